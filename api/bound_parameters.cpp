// Bound parameters across the process boundary.
//
// The server's driver reads parameter values from memory of the server
// process, so SQLSetParam has the server allocate a value buffer and a
// 32-bit indicator and records them, with the byte length the server chose,
// in ParameterBindings.  Around every SQLExecute and SQLExecDirectW each
// record's value and indicator are written to the server before the call
// and read back after it.  SQLBindParam is forwarded and records nothing.
#include "common/odbc_api.h"

#include "LumetraOdbcRpc.h"
#include "binding_release.h"
#include "c_types.h"
#include "call_diagnostics.h"
#include "common/guard.h"
#include "rowset_attributes.h"
#include "remote_handle.h"
#include "common/trace.h"
#include "trace_text.h"
#include "wire_arguments.h"

namespace {

// The value, then the low 32 bits of the application's indicator (its first
// four bytes).  Nothing on the debugger output; false with the exception's
// code when anything raised.
bool WriteParameter(const BindingRecord& record, DWORD* code) {
    auto body = [&] {
        RpcWriteServerMemory(static_cast<byte*>(record.clientValue), record.serverValue,
                             record.length);
        RpcWriteServerMemory(reinterpret_cast<byte*>(record.clientIndicator), record.serverIndicator,
                             sizeof(long));
    };
    return CallGuardedCode(body, code);
}

// The value, then the server's 32-bit indicator widened with its sign into
// the application's.  Nothing on the debugger output; false with the
// exception's code when anything raised.
bool ReadParameter(const BindingRecord& record, DWORD* code) {
    auto body = [&] {
        RpcReadServerMemory(static_cast<byte*>(record.clientValue), record.serverValue,
                            record.length);
        long indicator = static_cast<long>(*record.clientIndicator);
        RpcReadServerMemory(reinterpret_cast<byte*>(&indicator), record.serverIndicator,
                            sizeof(indicator));
        *record.clientIndicator = indicator;
    };
    return CallGuardedCode(body, code);
}

// Writes the statement's records in binding order and stops at the first
// that cannot be written: executing then would run the statement with that
// parameter's stale server value.  Returns how many records come before the
// stop (all of them when every write succeeded); *complete tells which.  The
// failed write is posted on the call.
int WriteParameters(const CallTarget& call, unsigned long long statement, bool* complete) {
    *complete = true;
    BindingRecord record;
    int index = 0;
    for (; CopyBindingAt(ParameterBindings, statement, index, &record); ++index) {
        if (!IsTransferable(record)) continue;
        DWORD code = 0;
        if (!WriteParameter(record, &code)) {
            PostRemoteFailure(call, code);
            *complete = false;
            break;
        }
    }
    return index;
}

// Reads back the statement's first count records (a fresh look at the list
// for each); a record that fails makes the result SQL_ERROR, and the first
// such failure is posted on the call.
void ReadParameters(const CallTarget& call, unsigned long long statement, int count, SQLRETURN* result) {
    BindingRecord record;
    bool posted = false;
    for (int index = 0; index < count && CopyBindingAt(ParameterBindings, statement, index, &record); ++index) {
        if (!IsTransferable(record)) continue;
        DWORD code = 0;
        if (ReadParameter(record, &code)) continue;
        *result = SQL_ERROR;
        if (!posted) PostRemoteFailure(call, code);
        posted = true;
    }
}

// Writes the parameters, runs execute when all of them arrived, and reads
// back those written, whatever execute returned.
template <typename Execute>
SQLRETURN ExecuteWithParameters(const CallTarget& call, unsigned long long statement, Execute execute) {
    SQLRETURN result = SQL_ERROR;
    bool complete = false;
    int written = WriteParameters(call, statement, &complete);
    if (complete) {
        CallReported(call, [&] { result = execute(); });
        written = INT_MAX;  // every record is read back, however many the list holds now
    }
    ReadParameters(call, statement, written, &result);
    return result;
}

void TraceBindParameters(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber, SQLSMALLINT ValueType,
                         SQLSMALLINT ParameterType, SQLULEN LengthPrecision, SQLSMALLINT ParameterScale,
                         SQLPOINTER ParameterValue, SQLLEN* StrLen_or_Ind) {
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceParameter(L"ParameterNumber", ParameterNumber);
    TraceParameter(L"ValueType", ValueType);
    TraceParameter(L"ParameterType", ParameterType);
    TraceParameter(L"LengthPrecision", LengthPrecision);
    TraceParameter(L"ParameterScale", ParameterScale);
    TraceParameter(L"ParameterValue", static_cast<const void*>(ParameterValue));
    TraceParameter(L"StrLen_or_Ind", static_cast<const SQLLEN*>(StrLen_or_Ind));
}

}  // namespace

extern "C" SQLRETURN SQL_API SQLSetParam(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber,
                                         SQLSMALLINT ValueType, SQLSMALLINT ParameterType, SQLULEN LengthPrecision,
                                         SQLSMALLINT ParameterScale, SQLPOINTER ParameterValue,
                                         SQLLEN* StrLen_or_Ind) {
    TraceHeader(L"SQLSetParam");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceBindParameters(StatementHandle, ParameterNumber, ValueType, ParameterType, LengthPrecision, ParameterScale,
                        ParameterValue, StrLen_or_Ind);
    ServerAddress valueAddress = 0;
    ServerAddress indicatorAddress = 0;
    long valueLength = 0;
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] {
        result = RpcSQLSetParam(RemoteHandle(StatementHandle), static_cast<short>(ParameterNumber), ValueType,
                                ParameterType, static_cast<long>(LengthPrecision), ParameterScale, &valueAddress,
                                &valueLength, &indicatorAddress);
    });

    BindingRecord record;
    record.statement = HandleValue(StatementHandle);
    record.clientValue = ParameterValue;
    record.serverValue = valueAddress;
    // A fixed-length C type's LengthPrecision is a precision, and the server
    // may size its buffer by it: no more than the type's size may move to or
    // from the application's variable.
    long fixedSize = FixedCTypeSize(ValueType);
    record.length = static_cast<int>(fixedSize > 0 && fixedSize < valueLength ? fixedSize : valueLength);
    record.clientIndicator = StrLen_or_Ind;
    record.serverIndicator = indicatorAddress;
    record.number = ParameterNumber;
    // Nothing is recorded for a null buffer or indicator (a parameter's
    // indicator is always written to the server), a missing address or a
    // length that is not a positive byte count; an earlier record of the
    // parameter goes all the same.
    if (StrLen_or_Ind == nullptr) record.clientValue = nullptr;
    if (!RecordBinding(ParameterBindings, record, SQL_SUCCEEDED(result))) {
        PostOutOfMemory(call);
        result = SQL_ERROR;
    }
    TraceParameter(L"pAddr", static_cast<const void*>(ParameterValue));
    TraceParameter(L"pServerAddr", reinterpret_cast<const void*>(static_cast<ULONG_PTR>(valueAddress)));
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLBindParam(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber,
                                          SQLSMALLINT ValueType, SQLSMALLINT ParameterType, SQLULEN LengthPrecision,
                                          SQLSMALLINT ParameterScale, SQLPOINTER ParameterValue,
                                          SQLLEN* StrLen_or_Ind) {
    TraceHeader(L"SQLBindParam");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceBindParameters(StatementHandle, ParameterNumber, ValueType, ParameterType, LengthPrecision, ParameterScale,
                        ParameterValue, StrLen_or_Ind);
    long indicator = 0;
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] {
        result = RpcSQLBindParam(RemoteHandle(StatementHandle), static_cast<short>(ParameterNumber), ValueType,
                                 ParameterType, 0, ParameterScale, static_cast<byte*>(ParameterValue), &indicator);
        if (StrLen_or_Ind != nullptr) *StrLen_or_Ind = indicator;
    });
    // The parameter is bound anew without a record: an earlier SQLSetParam
    // record of its number must no longer be written or read.
    BindingRecord unbound;
    unbound.statement = HandleValue(StatementHandle);
    unbound.number = ParameterNumber;
    RecordBinding(ParameterBindings, unbound, SQL_SUCCEEDED(result));
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLExecute(SQLHSTMT StatementHandle) {
    TraceHeader(L"SQLExecute");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    CursorChanged(HandleValue(StatementHandle));
    SQLRETURN result = ExecuteWithParameters(call, HandleValue(StatementHandle),
                                             [&] { return RpcSQLExecute(RemoteHandle(StatementHandle)); });
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT StatementHandle, SQLWCHAR* StatementText,
                                            SQLINTEGER TextLength) {
    TraceHeader(L"SQLExecDirectW");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceCountedText(L"StatementText", StatementText, TextLength);
    TraceParameter(L"TextLength", TextLength);
    unsigned long long statement = HandleValue(StatementHandle);
    TraceParameter(L"SetParam Items", static_cast<SQLINTEGER>(CountBindings(ParameterBindings, statement)));
    // There is no text to count: nothing is sent, the statement does not run.
    if (StatementText == nullptr && TextLength == SQL_NTS) {
        PostInvalidNull(call, L"the statement text is a null pointer");
        TraceResult(SQL_ERROR);
        return SQL_ERROR;
    }
    CursorChanged(HandleValue(StatementHandle));
    SQLRETURN result = ExecuteWithParameters(call, statement, [&]() -> SQLRETURN {
        long length = 0;
        if (!StatementTextLength(StatementText, TextLength, &length)) {
            PostInvalidLength(call, L"the statement text is longer than the server can receive");
            return SQL_ERROR;
        }
        return RpcSQLExecDirect(RemoteHandle(StatementHandle), reinterpret_cast<wchar_t*>(StatementText), length);
    });
    TraceResult(result);
    return result;
}
