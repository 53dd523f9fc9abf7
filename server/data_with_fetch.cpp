// SQLGetData calls made with the fetch, and the catching up after them
// (see data_with_fetch.h).
#include "data_with_fetch.h"

#include <sqlext.h>
#include <string.h>

#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "common/c_type_sizes.h"
#include "hosted_call.h"
#include "transport/extension.h"
#include "wire_values.h"

namespace {

// How the hosted driver keeps what SQLGetData has read of a row, as learned
// from its answers (see Learn).
enum class Reading {
    Unknown,
    // As ODBC has it: the column read last and how far; reading another
    // column ends that, and reading it afresh starts it from its beginning.
    LastColumn,
    // Each variable-length column keeps how far it was read, whatever was
    // read between; its SQL_NO_DATA after the last piece starts it afresh.
    // Fixed-length values read whole every time.
    EachColumn,
};

struct DataCalls {
    bool anyOrder = false;            // the hosted driver reads columns in any order
    Reading reading = Reading::Unknown;
    // The application's last SQLGetData on the current row, and its answer.
    bool lastLive = false;
    ExtColumn lastCall = {};
    SQLRETURN lastLiveResult = SQL_ERROR;
    std::vector<ExtColumn> pattern;   // the calls the last fetch was given
    std::vector<ExtColumn> made;      // those of them made since that fetch, in order
    SQLRETURN lastResult = SQL_SUCCESS;
    // The column the hosted driver was left reading while the application
    // had read none, and a call of another column that ends that reading.
    long resetBefore = 0;
    ExtColumn resetWith = {};
};

std::mutex DataLock;
std::map<SQLHSTMT, DataCalls> States;

// The statement's state, made on first use; it lives until the statement
// goes, and only the statement's own calls use it.
DataCalls& StateOf(SQLHSTMT statement) {
    std::lock_guard<std::mutex> hold(DataLock);
    return States[statement];
}

bool SameCall(const ExtColumn& a, const ExtColumn& b) {
    return a.Number == b.Number && a.TargetType == b.TargetType && a.BufferLength == b.BufferLength &&
           a.Given == b.Given;
}

// A value read in pieces: what EachColumn reading keeps per column.
bool ReadInPieces(const ExtColumn& call) { return FixedCTypeSize(static_cast<SQLSMALLINT>(call.TargetType)) == 0; }

// One call whose answer nobody reads: what it does to the hosted driver's
// reading and records is its purpose.
SQLRETURN MakeCall(SQLHSTMT statement, const ExtColumn& call) {
    std::vector<unsigned char> value(static_cast<size_t>(call.BufferLength > 0 ? call.BufferLength : 1));
    long length = 0, indicator = 0;
    return HostedGetData(statement, call, value.data(), &length, &indicator);
}

// A call of the pattern on another column than `column`; false when every
// call reads that one.
bool CallBesides(const DataCalls& state, long column, ExtColumn* call) {
    for (const ExtColumn& candidate : state.pattern) {
        if (candidate.Number != column) {
            *call = candidate;
            return true;
        }
    }
    return false;
}

// How the hosted driver keeps its reading, from the application's last
// call on the row it is leaving, which read a value whole (SQL_SUCCESS):
// read again, the value is over (SQL_NO_DATA) where the driver keeps the
// last column, and over once more; where it keeps each column, a fixed
// value reads whole again, and a variable one is over once and then starts
// afresh.  The row is left at once, so these calls change nothing the
// application sees: the fetch drops their records and their reading.
Reading Learn(SQLHSTMT statement, const ExtColumn& last) {
    SQLRETURN first = MakeCall(statement, last);
    if (first == SQL_SUCCESS) return Reading::EachColumn;
    if (first != SQL_NO_DATA) return Reading::Unknown;
    SQLRETURN second = MakeCall(statement, last);
    if (second == SQL_SUCCESS && ReadInPieces(last)) return Reading::EachColumn;
    if (second == SQL_NO_DATA) return Reading::LastColumn;
    return Reading::Unknown;
}

bool NamesTwoColumns(const ExtColumn* calls, long count) {
    for (long c = 1; c < count; ++c) {
        if (calls[c].Number != calls[0].Number) return true;
    }
    return false;
}

// Drops the records the last call left, as the application's last call
// (which answered SQL_SUCCESS) left none.
void DropRecords(SQLHSTMT statement) {
    SQLSMALLINT columns = 0;
    Hosted(SQL_HANDLE_STMT, statement, [&] { return SQLNumResultCols(statement, &columns); });
}

// LastColumn reading: the application read `served` of the calls made.
void CatchUpLastColumn(SQLHSTMT statement, DataCalls& state, size_t served, long nextColumn) {
    size_t made = state.made.size();
    bool read = served > 0;
    long reading = read ? state.made[served - 1].Number : 0;
    size_t pieces = 0;
    while (pieces < served && state.made[served - 1 - pieces].Number == reading) ++pieces;
    long hostedReading = state.made[made - 1].Number;
    ExtColumn other = {};
    if (nextColumn != ExtCatchUpOtherCall && !(read && nextColumn == reading)) {
        // The next call starts its column afresh: so must the hosted driver.
        if (hostedReading == nextColumn && CallBesides(state, nextColumn, &other)) MakeCall(statement, other);
    } else if (read) {
        // The column the application was reading, read as far again.
        if (CallBesides(state, reading, &other)) MakeCall(statement, other);
        for (size_t p = served - pieces; p < served; ++p) MakeCall(statement, state.made[p]);
    } else {
        // Nothing read yet, and not a read next: the records are the
        // fetch's, which were none; the reading ends before the column is
        // read again.
        if (state.lastResult != SQL_SUCCESS) DropRecords(statement);
        if (CallBesides(state, hostedReading, &state.resetWith)) state.resetBefore = hostedReading;
    }
}

// EachColumn reading: every variable-length column read past where the
// application stands is read to its end, which starts it afresh, and then
// as far as the application read it.
void CatchUpEachColumn(SQLHSTMT statement, DataCalls& state, size_t served) {
    std::set<long> ahead;
    for (size_t c = served; c < state.made.size(); ++c) {
        if (ReadInPieces(state.made[c])) ahead.insert(state.made[c].Number);
    }
    // A value is over within this many pieces of the largest buffer here.
    const int pieceLimit = 64;
    SQLRETURN last = state.lastResult;
    for (long column : ahead) {
        // Read as the last call that read it in pieces did.
        ExtColumn drain = {};
        for (const ExtColumn& call : state.made) {
            if (call.Number == column && ReadInPieces(call)) drain = call;
        }
        drain.BufferLength = drain.BufferLength > 65536 ? drain.BufferLength : 65536;
        drain.Given = ExtGivenData | ExtGivenIndicator;
        for (int piece = 0; piece < pieceLimit; ++piece) {
            last = MakeCall(statement, drain);
            if (last == SQL_NO_DATA || !SQL_SUCCEEDED(last)) break;
        }
        for (size_t c = 0; c < served; ++c) {
            if (state.made[c].Number == column) last = MakeCall(statement, state.made[c]);
        }
    }
    if (last != SQL_SUCCESS && last != SQL_NO_DATA) DropRecords(statement);
}

}  // namespace

void LearnDataOrder(SQLHANDLE connection, SQLHANDLE statement) {
    SQLUINTEGER extensions = 0;
    SQLRETURN result = HostedWithoutRecord([&] {
        return SQLGetInfoW(connection, SQL_GETDATA_EXTENSIONS, &extensions, sizeof(extensions), nullptr);
    });
    StateOf(statement).anyOrder = SQL_SUCCEEDED(result) && (extensions & SQL_GD_ANY_ORDER) != 0;
}

void ForgetDataCalls(SQLHSTMT statement) {
    DataCalls& state = StateOf(statement);
    state.made.clear();
    state.resetBefore = 0;
    state.lastLive = false;
}

void ForgetDataState(SQLHANDLE statement) {
    std::lock_guard<std::mutex> hold(DataLock);
    States.erase(statement);
}

void PrepareLiveGetData(SQLHSTMT statement, long column) {
    DataCalls& state = StateOf(statement);
    if (state.resetBefore != 0 && state.resetBefore == column) MakeCall(statement, state.resetWith);
    state.resetBefore = 0;
    state.made.clear();
}

void NoteLiveGetData(SQLHSTMT statement, const ExtColumn& call, SQLRETURN result) {
    DataCalls& state = StateOf(statement);
    state.lastLive = true;
    state.lastCall = call;
    state.lastLiveResult = result;
}

short RpcExtFetchWithData(handle_t Binding, hyper StatementHandle, short FetchMode, short FetchOrientation,
                          long FetchOffset, long ColumnCount, ExtColumn* Columns, long ReplyCapacity, byte* Reply,
                          long* ReplyLength, long* RowsInReply, long* RowsFetched, short* RowStatus, short* Emulated,
                          long CallCount, ExtColumn* Calls, long AnswerCapacity, byte* Answers, long* AnswerLength,
                          long* CallsAnswered) {
    *AnswerLength = 0;
    *CallsAnswered = 0;
    if (AnswerCapacity < 0 || AnswerCapacity > ExtFetchReplyLimit || CallCount < 0 || CallCount > ExtDataCallLimit) {
        *ReplyLength = 0;
        *RowsInReply = 0;
        *RowsFetched = ExtStatusUnset;
        *RowStatus = ExtStatusUnset;
        *Emulated = 0;
        return SQL_ERROR;
    }
    bool callsValid = NamesTwoColumns(Calls, CallCount);
    for (long c = 0; c < CallCount; ++c) callsValid = callsValid && ValidDataCall(Calls[c]);
    if (StatementHandle != 0 && callsValid) {
        // Before the cursor leaves the row the application read with these
        // calls, its last one tells how the hosted driver keeps its reading.
        DataCalls& state = StateOf(ToHandle(StatementHandle));
        if (state.anyOrder && state.reading == Reading::Unknown && state.lastLive &&
            state.lastLiveResult == SQL_SUCCESS && SameCall(state.lastCall, Calls[CallCount - 1])) {
            state.reading = Learn(ToHandle(StatementHandle), state.lastCall);
        }
    }
    short result = RpcExtFetchRowset(Binding, StatementHandle, FetchMode, FetchOrientation, FetchOffset, 1,
                                     ColumnCount, Columns, ReplyCapacity, Reply, ReplyLength, RowsInReply,
                                     RowsFetched, RowStatus, Emulated);
    // Calls after a fetch that posted records would take them away.
    if (result != SQL_SUCCESS || !callsValid) return result;
    SQLHSTMT statement = ToHandle(StatementHandle);
    DataCalls& state = StateOf(statement);
    if (!state.anyOrder || state.reading == Reading::Unknown) return result;
    state.pattern.assign(Calls, Calls + CallCount);
    long at = 0;
    for (long c = 0; c < CallCount; ++c) {
        const ExtColumn& call = Calls[c];
        long room = (call.Given & ExtGivenData) != 0 ? call.BufferLength : 0;
        if (static_cast<long long>(at) + ExtDataAnswerBytes(room) > AnswerCapacity) break;
        long length = 0, indicator = ExtUnwrittenIndicator;
        unsigned char* value = Answers + at + ExtDataAnswerHeader;
        long answer = HostedGetData(statement, call, value, &length, &indicator);
        memcpy(Answers + at, &answer, 4);
        memcpy(Answers + at + 4, &indicator, 4);
        memcpy(Answers + at + 8, &length, 4);
        memset(value + length, 0, static_cast<size_t>(ExtDataAnswerBytes(length) - ExtDataAnswerHeader - length));
        at += ExtDataAnswerBytes(length);
        state.made.push_back(call);
        state.lastResult = static_cast<SQLRETURN>(answer);
        // What the application does after an answer that is not plainly a
        // whole value (the next piece, its records) is not foreseen.
        if (answer != SQL_SUCCESS) break;
    }
    *AnswerLength = at;
    *CallsAnswered = static_cast<long>(state.made.size());
    return result;
}

short RpcExtCatchUpData(handle_t /*Binding*/, hyper StatementHandle, long CallsServed, long NextColumn) {
    REQUIRE_HANDLE(StatementHandle);
    SQLHSTMT statement = ToHandle(StatementHandle);
    DataCalls& state = StateOf(statement);
    size_t made = state.made.size();
    if (CallsServed < 0 || static_cast<size_t>(CallsServed) > made) return SQL_ERROR;
    size_t served = static_cast<size_t>(CallsServed);
    if (served < made) {
        if (state.reading == Reading::LastColumn) CatchUpLastColumn(statement, state, served, NextColumn);
        if (state.reading == Reading::EachColumn) CatchUpEachColumn(statement, state, served);
    }
    state.made.clear();
    return SQL_SUCCESS;
}
