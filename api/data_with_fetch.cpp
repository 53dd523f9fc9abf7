// SQLGetData answered from the fetch (see data_with_fetch.h).
#include "data_with_fetch.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "LumetraOdbcExt.h"
#include "extension_features.h"
#include "growable_array.h"
#include "remote_handle.h"
#include "transport/extension.h"
#include "transport/remote_guard.h"

struct RowDataCalls {
    GrowableArray<ExtColumn> row;            // the application's calls on the current row
    bool rowOverflowed = false;              // more of them than a fetch takes
    GrowableArray<ExtColumn> taken;          // the calls the last fetch took
    GrowableArray<unsigned char> answers;    // their answers, as the server laid them out
    long answered = 0;                       // how many calls the server made
    long served = 0;                         // how many of their answers the application had
    long next = 0;                           // where the next answer starts
};

namespace {

RowDataCalls* DataCallsOf(DriverHandle* statement) {
    if (statement->dataCalls == nullptr) {
        void* memory = calloc(1, sizeof(RowDataCalls));
        if (memory != nullptr) statement->dataCalls = new (memory) RowDataCalls();
    }
    return statement->dataCalls;
}

// The most value bytes a call's answer holds.
long AnswerRoom(const ExtColumn& call) { return (call.Given & ExtGivenData) != 0 ? call.BufferLength : 0; }

bool SameCall(const ExtColumn& a, const ExtColumn& b) {
    return a.Number == b.Number && a.TargetType == b.TargetType && a.BufferLength == b.BufferLength &&
           a.Given == b.Given;
}

void RecordCall(RowDataCalls* calls, const ExtColumn& shape) {
    if (calls->row.count >= ExtDataCallLimit || !Append(calls->row, shape)) calls->rowOverflowed = true;
}

bool NamesTwoColumns(const GrowableArray<ExtColumn>& calls) {
    for (int c = 1; c < calls.count; ++c) {
        if (calls.items[c].Number != calls.items[0].Number) return true;
    }
    return false;
}

// How many answers the application had; the answers left over are dropped,
// whatever catching up then comes to.
long TakeServed(RowDataCalls* calls) {
    long served = calls->served;
    calls->answered = 0;
    calls->served = 0;
    return served;
}

// The server brings the hosted driver to where the application stands.
bool CatchUp(const CallTarget& call, RowDataCalls* calls, long nextColumn) {
    long served = TakeServed(calls);
    return CallReported(call, [&] {
        RpcExtCatchUpData(ServerBinding, RemoteHandle(call.target), served, nextColumn);
    });
}

}  // namespace

bool TakeDataCalls(DriverHandle* statement, bool wanted, const ExtColumn** taken, long* count) {
    RowDataCalls* calls = statement->dataCalls;
    if (calls == nullptr) return false;
    calls->answered = 0;
    calls->served = 0;
    calls->taken.count = 0;
    bool usable = wanted && !calls->rowOverflowed && NamesTwoColumns(calls->row) &&
                  ServerOffers(ExtFeatureDataWithFetch) && SetCapacity(calls->taken, calls->row.count);
    if (usable) {
        memcpy(calls->taken.items, calls->row.items, static_cast<size_t>(calls->row.count) * sizeof(ExtColumn));
        calls->taken.count = calls->row.count;
    }
    calls->row.count = 0;
    calls->rowOverflowed = false;
    *taken = calls->taken.items;
    *count = calls->taken.count;
    return usable;
}

long DataAnswerCapacity(const ExtColumn* calls, long count) {
    long long bytes = 0;
    for (long c = 0; c < count; ++c) bytes += ExtDataAnswerBytes(AnswerRoom(calls[c]));
    return bytes < ExtValueLimit ? static_cast<long>(bytes) : ExtValueLimit;
}

bool KeepDataAnswers(DriverHandle* statement, const unsigned char* answers, long length, long answered) {
    RowDataCalls* calls = statement->dataCalls;
    if (calls == nullptr || answered < 0 || answered > calls->taken.count || length < 0) return false;
    long at = 0;
    for (long a = 0; a < answered; ++a) {
        long bytes = 0;
        if (at + ExtDataAnswerHeader > length) return false;
        memcpy(&bytes, answers + at + 8, 4);
        if (bytes < 0 || bytes > AnswerRoom(calls->taken.items[a]) ||
            at + ExtDataAnswerBytes(bytes) > length) {
            return false;
        }
        at += ExtDataAnswerBytes(bytes);
    }
    if (!SetCapacity(calls->answers, at > 0 ? at : 1)) return false;
    memcpy(calls->answers.items, answers, static_cast<size_t>(at));
    calls->answered = answered;
    calls->served = 0;
    calls->next = 0;
    return true;
}

bool AnswerDataFromFetch(const CallTarget& call, const ExtColumn& shape, SQLPOINTER targetValue,
                         SQLLEN* indicatorTarget, SQLRETURN* result) {
    RowDataCalls* calls = DataCallsOf(call.target);
    if (calls == nullptr) return false;
    bool ahead = calls->served < calls->answered;
    if (ahead && SameCall(shape, calls->taken.items[calls->served])) {
        const unsigned char* answer = calls->answers.items + calls->next;
        long answered = 0, indicator = 0, bytes = 0;
        memcpy(&answered, answer, 4);
        memcpy(&indicator, answer + 4, 4);
        memcpy(&bytes, answer + 8, 4);
        calls->served += 1;
        calls->next += ExtDataAnswerBytes(bytes);
        RecordCall(calls, shape);
        // The hosted driver answered it: its records are the call's.
        ServerServes(call);
        *result = static_cast<SQLRETURN>(answered);
        if (SQL_SUCCEEDED(*result) || *result == SQL_NO_DATA) {
            bool delivered = DeliveredLocally(call, [&] {
                if (bytes > 0 && targetValue != nullptr) {
                    memcpy(targetValue, answer + ExtDataAnswerHeader, static_cast<size_t>(bytes));
                }
                if (indicator != ExtUnwrittenIndicator && indicatorTarget != nullptr) *indicatorTarget = indicator;
            });
            if (!delivered) *result = SQL_ERROR;
        }
        return true;
    }
    RecordCall(calls, shape);
    if (ahead && !CatchUp(call, calls, shape.Number)) {
        *result = SQL_ERROR;
        return true;
    }
    return false;
}

bool CatchUpDataCalls(const CallTarget& call) {
    if (call.handleType != SQL_HANDLE_STMT || call.target == nullptr) return true;
    RowDataCalls* calls = call.target->dataCalls;
    if (calls == nullptr || calls->served >= calls->answered) return true;
    return CatchUp(call, calls, ExtCatchUpOtherCall);
}

void CatchUpBeforeDiagnostics(const CallTarget& call) {
    if (call.handleType != SQL_HANDLE_STMT || call.target == nullptr) return;
    RowDataCalls* calls = call.target->dataCalls;
    if (calls == nullptr || calls->served >= calls->answered) return;
    // The diagnostic functions hold no handle and never wait for one: a
    // statement that another thread's call holds is left as that call
    // leaves it.
    if (!TryEnterCriticalSection(&call.target->callLock)) return;
    if (calls->served < calls->answered) {
        long served = TakeServed(calls);
        // The diagnostic functions post nothing: a failure here shows in
        // what the records then say.
        CallGuarded([&] { RpcExtCatchUpData(ServerBinding, RemoteHandle(call.target), served, ExtCatchUpOtherCall); });
    }
    LeaveCriticalSection(&call.target->callLock);
}

void ReleaseDataCalls(DriverHandle* statement) {
    RowDataCalls* calls = statement->dataCalls;
    if (calls == nullptr) return;
    SetCapacity(calls->row, 0);
    SetCapacity(calls->taken, 0);
    SetCapacity(calls->answers, 0);
    calls->~RowDataCalls();
    free(calls);
    statement->dataCalls = nullptr;
}
