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
#include "common/c_type_sizes.h"
#include "call_diagnostics.h"
#include "server_life.h"
#include "carried_parameters.h"
#include "transport/remote_guard.h"
#include "entry_point.h"
#include "rowset_attributes.h"
#include "remote_handle.h"
#include "common/trace.h"
#include "trace_text.h"
#include "wire_arguments.h"

namespace {

// A parameter bound with a null buffer (a NULL, or data at execution with a
// null token) is recorded all the same, so that its indicator reaches the
// server: its record names the application's indicator in place of the
// buffer (the registry keeps no parameter without one), and its value never
// moves.
bool HasValueBuffer(const BindingRecord& record) { return record.clientValue != record.clientIndicator; }

// The indicator as it goes to the server: the application's, or the one
// implied when none was bound.
long long IndicatorToSend(const BindingRecord& record) {
    return record.clientIndicator != nullptr ? *record.clientIndicator : record.impliedIndicator;
}

// The marker of the index-th parameter given at execution (from 0): its
// place from 1, or 0, which names none, past the 255 the byte holds.
byte MarkerOf(int index) { return static_cast<byte>(index < 255 ? index + 1 : 0); }

// The value, then the low 32 bits of the application's indicator (its first
// four bytes), or the indicator implied when none was bound.  A value given
// at execution time is not in the application's buffer: the server's buffer
// gets the parameter's marker instead (its place among those given at
// execution), which SQLParamData hands back and the driver turns into the
// application's token.  *atExecution tells whether it was one.  Nothing on
// the debugger output; false with the exception's code when anything
// raised.
bool WriteParameter(const BindingRecord& record, int atExecutionBefore, bool* atExecution, DWORD* code) {
    auto body = [&] {
        long long indicator = IndicatorToSend(record);
        *atExecution = AtExecution(indicator);
        if (*atExecution) {
            byte marker = MarkerOf(atExecutionBefore);
            RpcWriteServerMemory(&marker, record.serverValue, 1);
        } else if (HasValueBuffer(record)) {
            RpcWriteServerMemory(static_cast<byte*>(record.clientValue), record.serverValue, record.length);
        }
        long low = static_cast<long>(indicator);
        RpcWriteServerMemory(reinterpret_cast<byte*>(&low), record.serverIndicator, sizeof(low));
    };
    return CallGuardedCode(body, code);
}

// The value, then the server's 32-bit indicator widened with its sign into
// the application's (when it bound one).  A token of data at execution is
// left alone, and so is a value the application gave no buffer for.
// Nothing on the debugger output; false with the exception's code when
// anything raised.
bool ReadParameter(const BindingRecord& record, DWORD* code) {
    auto body = [&] {
        long long before = IndicatorToSend(record);
        if (!AtExecution(before) && HasValueBuffer(record)) {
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
// failed write is reported on the debugger output and posted on the call.
int WriteParameters(const CallTarget& call, unsigned long long statement, bool* complete) {
    *complete = true;
    BindingRecord record;
    int index = 0, atExecutionBefore = 0;
    for (; CopyBindingAt(ParameterBindings, statement, index, &record); ++index) {
        if (!IsTransferable(record)) continue;
        DWORD code = 0;
        bool atExecution = false;
        if (!WriteParameter(record, atExecutionBefore, &atExecution, &code)) {
            ReportRemoteException(code);
            PostRemoteFailure(call, code);
            *complete = false;
            break;
        }
        if (atExecution) ++atExecutionBefore;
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
    if (ParameterValue == nullptr) record.clientValue = StrLen_or_Ind;  // (see HasValueBuffer)
    // Nothing is recorded without a buffer or an indicator, for a missing
    // address or a length that is not a positive byte count; an earlier
    // record of the parameter goes all the same.
    if (!RecordBinding(ParameterBindings, record, SQL_SUCCEEDED(result))) {
        PostOutOfMemory(call);
        result = SQL_ERROR;
    }
    return result;
}

// SQLSetParam and SQLBindParam: the same arguments, bound through the
// recorded path.
SQLRETURN SetParam(const wchar_t* function, SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber,
                   SQLSMALLINT ValueType, SQLSMALLINT ParameterType, SQLULEN LengthPrecision,
                   SQLSMALLINT ParameterScale, SQLPOINTER ParameterValue, SQLLEN* StrLen_or_Ind, bool traceAddresses) {
    return EntryPoint(function, TRACED(StatementHandle), TRACED(ParameterNumber), TRACED(ValueType),
                      TRACED(ParameterType), TRACED(LengthPrecision), TRACED(ParameterScale), TRACED(ParameterValue),
                      TRACED(StrLen_or_Ind))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            ServerAddress valueAddress = 0;
            SQLRETURN result = BindRecordedParameter(call, StatementHandle, ParameterNumber, ValueType, ParameterType,
                                                     LengthPrecision, ParameterScale, ParameterValue, 0,
                                                     StrLen_or_Ind, &valueAddress);
            if (traceAddresses) {
                TraceParameter(L"pAddr", static_cast<const void*>(ParameterValue));
                TraceParameter(L"pServerAddr", reinterpret_cast<const void*>(static_cast<ULONG_PTR>(valueAddress)));
            }
            return result;
        });
}

// SQLBindParameter on the first interface: input parameters only, through
// the recorded path of SQLSetParam; the server buffer must hold the
// application's whole buffer, so a text or binary parameter asks for the
// larger of its column size and buffer length.
SQLRETURN BindParameterRecorded(const CallTarget& call, SQLHSTMT statement, SQLUSMALLINT number,
                                SQLSMALLINT inputOutputType, SQLSMALLINT valueType, SQLSMALLINT parameterType,
                                SQLULEN columnSize, SQLSMALLINT decimalDigits, SQLPOINTER value,
                                SQLLEN bufferLength, SQLLEN* indicator) {
    if (inputOutputType != SQL_PARAM_INPUT) {
        PostNotCarried(call, L"the server's interface carries input parameters only");
        return SQL_ERROR;
    }
    if (bufferLength < 0) {
        PostInvalidLength(call, L"a negative buffer length");
        return SQL_ERROR;
    }
    SQLULEN lengthPrecision = columnSize;
    SQLULEN bufferUnits = valueType == SQL_C_WCHAR ? bufferLength / 2 : bufferLength;
    if (FixedCTypeSize(valueType) == 0 && bufferUnits > lengthPrecision) lengthPrecision = bufferUnits;
    ServerAddress valueAddress = 0;
    return BindRecordedParameter(call, statement, number, valueType, parameterType, lengthPrecision, decimalDigits,
                                 value, bufferLength, indicator, &valueAddress);
}

// The execute of either interface, with the statement's parameters: the
// prepared statement's (SQLExecute), or the text's (SQLExecDirectW).
SQLRETURN Execute(const CallTarget& call, SQLHSTMT statement, bool direct, SQLWCHAR* text, SQLINTEGER textLength) {
    CursorChanged(statement);
    NoteStatementWork(call.target);
    return ExecuteWithParameters(call, HandleValue(statement), [&]() -> SQLRETURN {
        if (!direct) {
            if (ParametersTravelWithExecute()) return ExecuteCarried(call, statement, nullptr, 0);
            return RpcSQLExecute(RemoteHandle(statement));
        }
        long length = 0;
        if (!StatementTextLength(text, textLength, &length)) {
            PostInvalidLength(call, L"the statement text is longer than the server can receive");
            return SQL_ERROR;
        }
        if (ParametersTravelWithExecute()) return ExecuteCarried(call, statement, text, length);
        return RpcSQLExecDirect(RemoteHandle(statement), reinterpret_cast<wchar_t*>(text), length);
    });
}

}  // namespace

bool RecordedToken(unsigned long long statement, unsigned char marker, SQLPOINTER* token) {
    *token = nullptr;
    BindingRecord record;
    int atExecutionBefore = 0;
    for (int index = 0; CopyBindingAt(ParameterBindings, statement, index, &record); ++index) {
        if (!IsTransferable(record)) continue;
        bool atExecution = false;
        DWORD code = 0;
        auto look = [&] { atExecution = AtExecution(IndicatorToSend(record)); };
        if (!CallGuardedLocally(look, &code) || !atExecution) continue;
        if (marker != 0 && MarkerOf(atExecutionBefore) == marker) {
            *token = HasValueBuffer(record) ? record.clientValue : nullptr;
            return true;
        }
        ++atExecutionBefore;
    }
    return false;
}

extern "C" SQLRETURN SQL_API SQLSetParam(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber,
                                         SQLSMALLINT ValueType, SQLSMALLINT ParameterType, SQLULEN LengthPrecision,
                                         SQLSMALLINT ParameterScale, SQLPOINTER ParameterValue,
                                         SQLLEN* StrLen_or_Ind) {
    return SetParam(L"SQLSetParam", StatementHandle, ParameterNumber, ValueType, ParameterType, LengthPrecision,
                    ParameterScale, ParameterValue, StrLen_or_Ind, true);
}

// The same recorded binding as SQLSetParam: the server's buffers are
// written before and read after every execute.
extern "C" SQLRETURN SQL_API SQLBindParam(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber,
                                          SQLSMALLINT ValueType, SQLSMALLINT ParameterType, SQLULEN LengthPrecision,
                                          SQLSMALLINT ParameterScale, SQLPOINTER ParameterValue,
                                          SQLLEN* StrLen_or_Ind) {
    return SetParam(L"SQLBindParam", StatementHandle, ParameterNumber, ValueType, ParameterType, LengthPrecision,
                    ParameterScale, ParameterValue, StrLen_or_Ind, false);
}

// ODBC 3's binding of a parameter.  With the extension's parameters the
// binding is kept here and travels with every execute (carried_parameters.h).
extern "C" SQLRETURN SQL_API SQLBindParameter(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber,
                                              SQLSMALLINT InputOutputType, SQLSMALLINT ValueType,
                                              SQLSMALLINT ParameterType, SQLULEN ColumnSize, SQLSMALLINT DecimalDigits,
                                              SQLPOINTER ParameterValuePtr, SQLLEN BufferLength,
                                              SQLLEN* StrLen_or_IndPtr) {
    return EntryPoint(L"SQLBindParameter", TRACED(StatementHandle), TRACED(ParameterNumber), TRACED(InputOutputType),
                      TRACED(ValueType), TRACED(ParameterType), TRACED(ColumnSize), TRACED(DecimalDigits),
                      TRACED(ParameterValuePtr), TRACED(BufferLength), TRACED(StrLen_or_IndPtr))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            if (ParametersTravelWithExecute()) {
                // Kept here, so the driver answers for the state the hosted
                // driver would refuse it in.
                if (call.target->awaitingData) return RefuseWhileAwaitingData(call);
                return KeepCarriedParameter(call, HandleValue(StatementHandle), ParameterNumber, InputOutputType,
                                            ValueType, ParameterType, ColumnSize, DecimalDigits, ParameterValuePtr,
                                            BufferLength, StrLen_or_IndPtr);
            }
            return BindParameterRecorded(call, StatementHandle, ParameterNumber, InputOutputType, ValueType,
                                         ParameterType, ColumnSize, DecimalDigits, ParameterValuePtr, BufferLength,
                                         StrLen_or_IndPtr);
        });
}

extern "C" SQLRETURN SQL_API SQLExecute(SQLHSTMT StatementHandle) {
    return EntryPoint(L"SQLExecute", TRACED(StatementHandle))
        .CallTakingFrees(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            SQLRETURN result = Execute(call, StatementHandle, false, nullptr, 0);
            NoteExecuted(call.target, result);
            return result;
        });
}

extern "C" SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT StatementHandle, SQLWCHAR* StatementText,
                                            SQLINTEGER TextLength) {
    SQLINTEGER recordedParameters = CountBindings(ParameterBindings, HandleValue(StatementHandle));
    return EntryPoint(L"SQLExecDirectW", TRACED(StatementHandle), TracedCounted(L"StatementText", StatementText, TextLength),
                      TRACED(TextLength), Traced(L"SetParam Items", recordedParameters))
        .CallTakingFrees(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) -> SQLRETURN {
            // There is no text to count: nothing is sent, the statement does not run.
            if (StatementText == nullptr && TextLength == SQL_NTS) {
                PostInvalidNull(call, L"the statement text is a null pointer");
                return SQL_ERROR;
            }
            SQLRETURN result = Execute(call, StatementHandle, true, StatementText, TextLength);
            NoteExecuted(call.target, result);
            return result;
        });
}
