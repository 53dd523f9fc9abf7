// Data at execution: SQLParamData and SQLPutData.
//
// Before the execute, the server's buffer of a parameter given at execution
// time receives the parameter's number (see bound_parameters.cpp): the token
// the hosted driver hands back is the address of that buffer, whose first
// byte the interface returns, and the driver answers with the application's
// own token, its ParameterValuePtr.  The interface carries one byte of
// SQLPutData's value, so only values of at most one byte can be sent.  With
// the extension's parameters, parameters bound by SQLBindParameter go
// through it instead (carried_parameters.h).
#include "common/odbc_api.h"

#include "LumetraOdbcRpc.h"
#include "binding_registry.h"
#include "call_diagnostics.h"
#include "carried_parameters.h"
#include "common/guard.h"
#include "remote_handle.h"
#include "common/trace.h"

namespace {

// The application's buffer of the statement's parameter whose number the
// server's buffer held; null when no recorded parameter has that number.
SQLPOINTER ApplicationToken(unsigned long long statement, byte marker) {
    BindingRecord record;
    for (int index = 0; CopyBindingAt(ParameterBindings, statement, index, &record); ++index) {
        if (static_cast<byte>(record.number) == marker) return record.clientValue;
    }
    return nullptr;
}

}  // namespace

// The procedure's pointer output is either null or a fresh one-byte block
// allocated by the run time in this process, holding the first byte of the
// hosted driver's token.  A null Value still goes to the run time, which
// refuses it.
extern "C" SQLRETURN SQL_API SQLParamData(SQLHSTMT StatementHandle, SQLPOINTER* Value) {
    TraceHeader(L"SQLParamData");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceParameter(L"Value", static_cast<const void*>(Value));
    SQLRETURN result = SQL_ERROR;
    if (ParametersTravelWithExecute() && HasCarriedParameters(HandleValue(StatementHandle))) {
        result = ParamDataCarried(call, StatementHandle, Value);
        TraceResult(result);
        return result;
    }
    byte* received = nullptr;
    CallReported(call, [&] {
        result = RpcSQLParamData(RemoteHandle(StatementHandle), Value != nullptr ? &received : nullptr);
    });
    if (result == SQL_NEED_DATA) {
        SQLPOINTER token = received != nullptr ? ApplicationToken(HandleValue(StatementHandle), *received) : nullptr;
        if (token != nullptr) {
            if (!CallReported(call, [&] { *Value = token; })) result = SQL_ERROR;
        } else {
            PostNotCarried(call, L"the server asked for a parameter that was not bound here");
            result = SQL_ERROR;
        }
    } else if (SQL_SUCCEEDED(result)) {
        CallReported(call, [&] { *Value = nullptr; });  // no parameter is asked for
    }
    if (received != nullptr) MIDL_user_free(received);
    TraceResult(result);
    return result;
}

// One byte of Data travels; the length goes as its low 32 bits, which keep
// SQL_NULL_DATA as it is.  A longer value is refused before anything is
// sent: the hosted driver would read bytes that never arrived.
extern "C" SQLRETURN SQL_API SQLPutData(SQLHSTMT StatementHandle, SQLPOINTER Data, SQLLEN StrLen_or_Ind) {
    TraceHeader(L"SQLPutData");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceParameter(L"Data", static_cast<const void*>(Data));
    TraceParameter(L"StrLen_or_Ind", StrLen_or_Ind);
    SQLRETURN result = SQL_ERROR;
    if (ParametersTravelWithExecute() && HasCarriedParameters(HandleValue(StatementHandle))) {
        result = PutDataCarried(call, StatementHandle, Data, StrLen_or_Ind);
        TraceResult(result);
        return result;
    }
    if (StrLen_or_Ind != SQL_NULL_DATA && StrLen_or_Ind != 0 && StrLen_or_Ind != 1) {
        PostNotCarried(call, L"the server's interface carries one byte of data at execution");
        TraceResult(result);
        return result;
    }
    CallReported(call, [&] {
        result = RpcSQLPutData(RemoteHandle(StatementHandle), static_cast<byte*>(Data), static_cast<long>(StrLen_or_Ind));
    });
    TraceResult(result);
    return result;
}
