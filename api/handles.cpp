// Handle allocation entry points: plain forwards whose new handle, the
// server's own value, goes straight into the application's 64-bit variable.
//
// The server may hand out the value of a statement it has dropped without
// the driver seeing it go (with its connection, say), and the bindings
// recorded under that value must not reach the new statement: a new
// statement's value has its leftover records released first.
#include "common/odbc_api.h"

#include "LumetraOdbcRpc.h"
#include "binding_release.h"
#include "call_diagnostics.h"
#include "common/guard.h"
#include "remote_handle.h"
#include "common/trace.h"

namespace {

// Inside the guarded section, after the server handed out a statement.
void ReleaseLeftoverBindings(SQLRETURN result, const SQLHANDLE* statement) {
    if (!SQL_SUCCEEDED(result) || *statement == SQL_NULL_HANDLE) return;
    ReleaseBindings(ColumnBindings, HandleValue(*statement));
    ReleaseBindings(ParameterBindings, HandleValue(*statement));
}

// The handle a new handle is allocated from, which holds the call's
// diagnostics; an environment is allocated from no handle at all, and a
// failed one's records are kept under the null environment handle.
SQLSMALLINT ParentHandleType(SQLSMALLINT handleType) {
    switch (handleType) {
        case SQL_HANDLE_DBC: return SQL_HANDLE_ENV;
        case SQL_HANDLE_STMT:
        case SQL_HANDLE_DESC: return SQL_HANDLE_DBC;
        default: return SQL_HANDLE_ENV;
    }
}

}  // namespace

extern "C" SQLRETURN SQL_API SQLAllocEnv(SQLHENV* EnvironmentHandle) {
    TraceHeader(L"SQLAllocEnv");
    CallTarget call = BeginCall(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
    TraceParameter(L"EnvironmentHandle", static_cast<const void*>(EnvironmentHandle));
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] { result = RpcSQLAllocEnv(RemoteHandleOutput(EnvironmentHandle)); });
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLAllocConnect(SQLHENV EnvironmentHandle, SQLHDBC* ConnectionHandle) {
    TraceHeader(L"SQLAllocConnect");
    CallTarget call = BeginCall(SQL_HANDLE_ENV, EnvironmentHandle);
    TraceParameter(L"EnvironmentHandle", static_cast<const void*>(EnvironmentHandle));
    TraceParameter(L"ConnectionHandle", static_cast<const void*>(ConnectionHandle));
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] {
        result = RpcSQLAllocConnect(RemoteHandle(EnvironmentHandle), RemoteHandleOutput(ConnectionHandle));
    });
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLFreeConnect(SQLHDBC ConnectionHandle) {
    TraceHeader(L"SQLFreeConnect");
    CallTarget call = BeginCall(SQL_HANDLE_DBC, ConnectionHandle);
    TraceParameter(L"ConnectionHandle", static_cast<const void*>(ConnectionHandle));
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] { result = RpcSQLFreeConnect(RemoteHandle(ConnectionHandle)); });
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLFreeEnv(SQLHENV EnvironmentHandle) {
    TraceHeader(L"SQLFreeEnv");
    CallTarget call = BeginCall(SQL_HANDLE_ENV, EnvironmentHandle);
    TraceParameter(L"EnvironmentHandle", static_cast<const void*>(EnvironmentHandle));
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] { result = RpcSQLFreeEnv(RemoteHandle(EnvironmentHandle)); });
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLAllocStmt(SQLHDBC ConnectionHandle, SQLHSTMT* StatementHandle) {
    TraceHeader(L"SQLAllocStmt");
    CallTarget call = BeginCall(SQL_HANDLE_DBC, ConnectionHandle);
    TraceParameter(L"ConnectionHandle", static_cast<const void*>(ConnectionHandle));
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] {
        result = RpcSQLAllocStmt(RemoteHandle(ConnectionHandle), RemoteHandleOutput(StatementHandle));
        ReleaseLeftoverBindings(result, StatementHandle);
    });
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle, SQLHANDLE* OutputHandle) {
    TraceHeader(L"SQLAllocHandle");
    CallTarget call = BeginCall(ParentHandleType(HandleType), InputHandle);
    TraceParameter(L"HandleType", HandleType);
    TraceParameter(L"InputHandle", static_cast<const void*>(InputHandle));
    TraceParameter(L"OutputHandle", static_cast<const void*>(OutputHandle));
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] {
        result = RpcSQLAllocHandle(HandleType, RemoteHandle(InputHandle), RemoteHandleOutput(OutputHandle));
        if (HandleType == SQL_HANDLE_STMT) ReleaseLeftoverBindings(result, OutputHandle);
    });
    TraceResult(result);
    return result;
}
