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

}  // namespace

extern "C" SQLRETURN SQL_API SQLAllocEnv(SQLHENV* EnvironmentHandle) {
    TraceHeader(L"SQLAllocEnv");
    TraceParameter(L"EnvironmentHandle", static_cast<const void*>(EnvironmentHandle));
    SQLRETURN result = SQL_ERROR;
    CallReported([&] { result = RpcSQLAllocEnv(RemoteHandleOutput(EnvironmentHandle)); });
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLAllocConnect(SQLHENV EnvironmentHandle, SQLHDBC* ConnectionHandle) {
    TraceHeader(L"SQLAllocConnect");
    TraceParameter(L"EnvironmentHandle", static_cast<const void*>(EnvironmentHandle));
    TraceParameter(L"ConnectionHandle", static_cast<const void*>(ConnectionHandle));
    SQLRETURN result = SQL_ERROR;
    CallReported([&] {
        result = RpcSQLAllocConnect(RemoteHandle(EnvironmentHandle), RemoteHandleOutput(ConnectionHandle));
    });
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLFreeConnect(SQLHDBC ConnectionHandle) {
    TraceHeader(L"SQLFreeConnect");
    TraceParameter(L"ConnectionHandle", static_cast<const void*>(ConnectionHandle));
    SQLRETURN result = SQL_ERROR;
    CallReported([&] { result = RpcSQLFreeConnect(RemoteHandle(ConnectionHandle)); });
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLFreeEnv(SQLHENV EnvironmentHandle) {
    TraceHeader(L"SQLFreeEnv");
    TraceParameter(L"EnvironmentHandle", static_cast<const void*>(EnvironmentHandle));
    SQLRETURN result = SQL_ERROR;
    CallReported([&] { result = RpcSQLFreeEnv(RemoteHandle(EnvironmentHandle)); });
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLAllocStmt(SQLHDBC ConnectionHandle, SQLHSTMT* StatementHandle) {
    TraceHeader(L"SQLAllocStmt");
    TraceParameter(L"ConnectionHandle", static_cast<const void*>(ConnectionHandle));
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    SQLRETURN result = SQL_ERROR;
    CallReported([&] {
        result = RpcSQLAllocStmt(RemoteHandle(ConnectionHandle), RemoteHandleOutput(StatementHandle));
        ReleaseLeftoverBindings(result, StatementHandle);
    });
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle, SQLHANDLE* OutputHandle) {
    TraceHeader(L"SQLAllocHandle");
    TraceParameter(L"HandleType", HandleType);
    TraceParameter(L"InputHandle", static_cast<const void*>(InputHandle));
    TraceParameter(L"OutputHandle", static_cast<const void*>(OutputHandle));
    SQLRETURN result = SQL_ERROR;
    CallReported([&] {
        result = RpcSQLAllocHandle(HandleType, RemoteHandle(InputHandle), RemoteHandleOutput(OutputHandle));
        if (HandleType == SQL_HANDLE_STMT) ReleaseLeftoverBindings(result, OutputHandle);
    });
    TraceResult(result);
    return result;
}
