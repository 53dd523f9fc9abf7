// Bound parameters across the process boundary.
//
// The server's driver reads parameter values from memory of the server
// process, so SQLSetParam has the server allocate a value buffer and a
// 32-bit indicator and records them, with the byte length the server chose,
// in ParameterBindings.  Around every SQLExecute and SQLExecDirectW each
// record's value and indicator are written to the server before the call
// and read back after it.  SQLBindParam, and SQLBindParameter for input
// parameters, take the same recorded path; a parameter bound without an
// indicator sends the one ODBC implies (a fixed type's size, or SQL_NTS).
#include "common/odbc_api.h"

#include "LumetraOdbcRpc.h"
#include "binding_release.h"
#include "c_types.h"
#include "call_diagnostics.h"
#include "carried_parameters.h"
#include "common/guard.h"
#include "rowset_attributes.h"
#include "remote_handle.h"
#include "common/trace.h"
#include "trace_text.h"
#include "wire_arguments.h"

namespace {

// Whether an indicator asks for the value at execution time: the
// application's buffer then holds only its token for the parameter.
bool AtExecution(long long indicator) {
    return indicator == SQL_DATA_AT_EXEC || indicator <= SQL_LEN_DATA_AT_EXEC_OFFSET;
}

// The value, then the low 32 bits of the application's indicator (its first
// four bytes), or the indicator implied when none was bound.  A value given
// at execution time is not in the application's buffer: the server's buffer
// gets the parameter's number instead, which SQLParamData hands back and the
// driver turns into the application's token.  Nothing on the debugger
// output; false with the exception's code when anything raised.
bool WriteParameter(const BindingRecord& record, DWORD* code) {
    auto body = [&] {
        long long indicator = record.clientIndicator != nullptr ? *record.clientIndicator : record.impliedIndicator;
        if (AtExecution(indicator)) {
            byte marker = static_cast<byte>(record.number);
            RpcWriteServerMemory(&marker, record.serverValue, 1);
        } else {
            RpcWriteServerMemory(static_cast<byte*>(record.clientValue), record.serverValue, record.length);
        }
        long low = static_cast<long>(indicator);
        RpcWriteServerMemory(reinterpret_cast<byte*>(&low), record.serverIndicator, sizeof(low));
    };
    return CallGuardedCode(body, code);
}

// The value, then the server's 32-bit indicator widened with its sign into
// the application's (when it bound one).  A token of data at execution is
// left alone.  Nothing on the debugger output; false with the exception's
// code when anything raised.
bool ReadParameter(const BindingRecord& record, DWORD* code) {
    auto body = [&] {
        long long before = record.clientIndicator != nullptr ? *record.clientIndicator : record.impliedIndicator;
        if (!AtExecution(before)) {
            RpcReadServerMemory(static_cast<byte*>(record.clientValue), record.serverValue, record.length);
        }
        long indicator = static_cast<long>(before);
        RpcReadServerMemory(reinterpret_cast<byte*>(&indicator), record.serverIndicator, sizeof(indicator));
        if (record.clientIndicator != nullptr) *record.clientIndicator = indicator;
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


// The indicator that stands for a null StrLen_or_Ind: ODBC then takes a
// fixed-length type at its size and text as terminated.
long ImpliedIndicator(SQLSMALLINT valueType) {
    long fixedSize = FixedCTypeSize(valueType);
    if (fixedSize > 0) return fixedSize;
    return SQL_NTS;
}

// Has the server allocate and bind a buffer pair for the parameter
// (RpcSQLSetParam) and records it beside the application's buffer and
// indicator.  bufferLength is the application's buffer size when it gave
// one (SQLBindParameter), 0 otherwise; no more than it, nor than a fixed
// type's size, ever moves to or from the application's buffer.
SQLRETURN BindRecordedParameter(const CallTarget& call, SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber,
                                SQLSMALLINT ValueType, SQLSMALLINT ParameterType, SQLULEN LengthPrecision,
                                SQLSMALLINT ParameterScale, SQLPOINTER ParameterValue, SQLLEN bufferLength,
                                SQLLEN* StrLen_or_Ind, ServerAddress* valueAddress) {
    ServerAddress indicatorAddress = 0;
    long valueLength = 0;
    SQLRETURN result = SQL_ERROR;
    ForgetCarriedParameter(HandleValue(StatementHandle), ParameterNumber);
    CallReported(call, [&] {
        result = RpcSQLSetParam(RemoteHandle(StatementHandle), static_cast<short>(ParameterNumber), ValueType,
                                ParameterType, static_cast<long>(LengthPrecision), ParameterScale, valueAddress,
                                &valueLength, &indicatorAddress);
    });

    BindingRecord record;
    record.statement = HandleValue(StatementHandle);
    record.clientValue = ParameterValue;
    record.serverValue = *valueAddress;
    // A fixed-length C type's LengthPrecision is a precision, and the server
    // may size its buffer by it: no more than the type's size may move to or
    // from the application's variable.
    long fixedSize = FixedCTypeSize(ValueType);
    long length = valueLength;
    if (fixedSize > 0 && fixedSize < length) length = fixedSize;
    if (fixedSize == 0 && bufferLength > 0 && bufferLength < length) length = static_cast<long>(bufferLength);
    record.length = static_cast<int>(length);
    record.clientIndicator = StrLen_or_Ind;
    record.impliedIndicator = ImpliedIndicator(ValueType);
    record.serverIndicator = indicatorAddress;
    record.number = ParameterNumber;
    // Nothing is recorded for a null buffer, a missing address or a length
    // that is not a positive byte count; an earlier record of the parameter
    // goes all the same.
    if (!RecordBinding(ParameterBindings, record, SQL_SUCCEEDED(result))) {
        PostOutOfMemory(call);
        result = SQL_ERROR;
    }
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
    SQLRETURN result = BindRecordedParameter(call, StatementHandle, ParameterNumber, ValueType, ParameterType,
                                             LengthPrecision, ParameterScale, ParameterValue, 0, StrLen_or_Ind,
                                             &valueAddress);
    TraceParameter(L"pAddr", static_cast<const void*>(ParameterValue));
    TraceParameter(L"pServerAddr", reinterpret_cast<const void*>(static_cast<ULONG_PTR>(valueAddress)));
    TraceResult(result);
    return result;
}

// The same recorded binding as SQLSetParam: the server's buffers are
// written before and read after every execute.
extern "C" SQLRETURN SQL_API SQLBindParam(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber,
                                          SQLSMALLINT ValueType, SQLSMALLINT ParameterType, SQLULEN LengthPrecision,
                                          SQLSMALLINT ParameterScale, SQLPOINTER ParameterValue,
                                          SQLLEN* StrLen_or_Ind) {
    TraceHeader(L"SQLBindParam");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceBindParameters(StatementHandle, ParameterNumber, ValueType, ParameterType, LengthPrecision, ParameterScale,
                        ParameterValue, StrLen_or_Ind);
    ServerAddress valueAddress = 0;
    SQLRETURN result = BindRecordedParameter(call, StatementHandle, ParameterNumber, ValueType, ParameterType,
                                             LengthPrecision, ParameterScale, ParameterValue, 0, StrLen_or_Ind,
                                             &valueAddress);
    TraceResult(result);
    return result;
}

// ODBC 3's binding of a parameter.  With the extension's parameters the
// binding is kept here and travels with every execute (carried_parameters.h).
// The server's first interface binds input parameters only, through the
// recorded path of SQLSetParam; the server buffer must hold the
// application's whole buffer, so a text or binary parameter asks for the
// larger of its column size and buffer length.
extern "C" SQLRETURN SQL_API SQLBindParameter(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber,
                                              SQLSMALLINT InputOutputType, SQLSMALLINT ValueType,
                                              SQLSMALLINT ParameterType, SQLULEN ColumnSize, SQLSMALLINT DecimalDigits,
                                              SQLPOINTER ParameterValuePtr, SQLLEN BufferLength,
                                              SQLLEN* StrLen_or_IndPtr) {
    TraceHeader(L"SQLBindParameter");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceParameter(L"ParameterNumber", ParameterNumber);
    TraceParameter(L"InputOutputType", InputOutputType);
    TraceParameter(L"ValueType", ValueType);
    TraceParameter(L"ParameterType", ParameterType);
    TraceParameter(L"ColumnSize", ColumnSize);
    TraceParameter(L"DecimalDigits", DecimalDigits);
    TraceParameter(L"ParameterValuePtr", static_cast<const void*>(ParameterValuePtr));
    TraceParameter(L"BufferLength", BufferLength);
    TraceParameter(L"StrLen_or_IndPtr", static_cast<const SQLLEN*>(StrLen_or_IndPtr));
    SQLRETURN result = SQL_ERROR;
    if (ParametersTravelWithExecute()) {
        result = KeepCarriedParameter(call, HandleValue(StatementHandle), ParameterNumber, InputOutputType, ValueType,
                                      ParameterType, ColumnSize, DecimalDigits, ParameterValuePtr, BufferLength,
                                      StrLen_or_IndPtr);
        TraceResult(result);
        return result;
    }
    if (InputOutputType != SQL_PARAM_INPUT) {
        PostNotCarried(call, L"the server's interface carries input parameters only");
        TraceResult(result);
        return result;
    }
    if (BufferLength < 0) {
        PostInvalidLength(call, L"a negative buffer length");
        TraceResult(result);
        return result;
    }
    SQLULEN lengthPrecision = ColumnSize;
    SQLULEN bufferUnits = ValueType == SQL_C_WCHAR ? BufferLength / 2 : BufferLength;
    if (FixedCTypeSize(ValueType) == 0 && bufferUnits > lengthPrecision) lengthPrecision = bufferUnits;
    ServerAddress valueAddress = 0;
    result = BindRecordedParameter(call, StatementHandle, ParameterNumber, ValueType, ParameterType, lengthPrecision,
                                   DecimalDigits, ParameterValuePtr, BufferLength, StrLen_or_IndPtr, &valueAddress);
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLExecute(SQLHSTMT StatementHandle) {
    TraceHeader(L"SQLExecute");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    CursorChanged(HandleValue(StatementHandle));
    SQLRETURN result = ExecuteWithParameters(call, HandleValue(StatementHandle), [&] {
        if (ParametersTravelWithExecute()) return ExecuteCarried(call, StatementHandle, nullptr, 0);
        return RpcSQLExecute(RemoteHandle(StatementHandle));
    });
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
        if (ParametersTravelWithExecute()) return ExecuteCarried(call, StatementHandle, StatementText, length);
        return RpcSQLExecDirect(RemoteHandle(StatementHandle), reinterpret_cast<wchar_t*>(StatementText), length);
    });
    TraceResult(result);
    return result;
}
