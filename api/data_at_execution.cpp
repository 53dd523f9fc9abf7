// Data at execution: SQLParamData and SQLPutData.
//
// Before the execute, the server's buffer of a parameter given at execution
// time receives the parameter's marker, its place among those given at
// execution (see bound_parameters.cpp): the token the hosted driver hands
// back is the address of that buffer, whose first byte the interface
// returns, and the driver answers with the application's own token, its
// ParameterValuePtr.  The interface carries one byte of SQLPutData's value,
// so only values of at most one byte can be sent.  With the extension's
// parameters, parameters bound by SQLBindParameter go through it instead
// (carried_parameters.h).
#include "common/odbc_api.h"

#include "LumetraOdbcRpc.h"
#include "call_diagnostics.h"
#include "carried_parameters.h"
#include "transport/remote_guard.h"
#include "entry_point.h"
#include "remote_handle.h"

namespace {

// SQLParamData on the first interface.  The procedure's pointer output is
// either null or a fresh one-byte block allocated by the run time in this
// process, holding the first byte of the hosted driver's token.  A null
// Value still goes to the run time, which refuses it.
SQLRETURN ParamDataRecorded(const CallTarget& call, SQLHSTMT statement, SQLPOINTER* value) {
    SQLRETURN result = SQL_ERROR;
    byte* received = nullptr;
    CallReported(call, [&] { result = RpcSQLParamData(RemoteHandle(statement), value != nullptr ? &received : nullptr); });
    if (result == SQL_NEED_DATA) {
        SQLPOINTER token = nullptr;
        if (received != nullptr && RecordedToken(HandleValue(statement), *received, &token)) {
            if (!CallReported(call, [&] { *value = token; })) result = SQL_ERROR;
        } else {
            PostNotCarried(call, L"the server asked for a parameter that was not bound here");
            result = SQL_ERROR;
        }
    }
    // Otherwise no parameter is asked for, and ODBC has Value written only
    // when one is: it stays as the application left it.
    if (received != nullptr) MIDL_user_free(received);
    return result;
}

// SQLPutData on the first interface: one byte of Data travels; the length
// goes as its low 32 bits, which keep SQL_NULL_DATA as it is.  A longer
// value is refused before anything is sent: the hosted driver would read
// bytes that never arrived.  A NULL or an empty piece may come without
// Data: a zero byte travels in its place, which the hosted driver does not
// read.
SQLRETURN PutDataRecorded(const CallTarget& call, SQLHSTMT statement, SQLPOINTER data, SQLLEN length) {
    if (length != SQL_NULL_DATA && length != 0 && length != 1) {
        return RefuseNotCarried(call, L"the server's interface carries one byte of data at execution");
    }
    byte none = 0;
    byte* sent = data != nullptr || length == 1 ? static_cast<byte*>(data) : &none;
    return Remote(call, [&] { return RpcSQLPutData(RemoteHandle(statement), sent, static_cast<long>(length)); });
}

// Whether the statement's data at execution goes through the extension.
bool CarriedAtExecution(SQLHSTMT statement) {
    return ParametersTravelWithExecute() && HasCarriedParameters(HandleValue(statement));
}

}  // namespace

extern "C" SQLRETURN SQL_API SQLParamData(SQLHSTMT StatementHandle, SQLPOINTER* Value) {
    return EntryPoint(L"SQLParamData", TRACED(StatementHandle), TRACED(Value))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            SQLRETURN result = CarriedAtExecution(StatementHandle) ? ParamDataCarried(call, StatementHandle, Value)
                                                                   : ParamDataRecorded(call, StatementHandle, Value);
            NoteParamData(call.target, result);
            return result;
        });
}

extern "C" SQLRETURN SQL_API SQLPutData(SQLHSTMT StatementHandle, SQLPOINTER Data, SQLLEN StrLen_or_Ind) {
    return EntryPoint(L"SQLPutData", TRACED(StatementHandle), TRACED(Data), TRACED(StrLen_or_Ind))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            SQLRETURN result = CarriedAtExecution(StatementHandle)
                                   ? PutDataCarried(call, StatementHandle, Data, StrLen_or_Ind)
                                   : PutDataRecorded(call, StatementHandle, Data, StrLen_or_Ind);
            NotePutData(call.target, result);
            return result;
        });
}

