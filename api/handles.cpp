// Handle allocation entry points: plain forwards whose new handle, the
// server's own value, goes straight into the application's 64-bit variable.
#include "odbc_api.h"

#include "LumetraOdbcRpc.h"
#include "guard.h"
#include "trace.h"

extern "C" SQLRETURN SQL_API SQLAllocEnv(SQLHENV* EnvironmentHandle) {
    TraceHeader(L"SQLAllocEnv");
    TraceParameter(L"EnvironmentHandle", static_cast<const void*>(EnvironmentHandle));
    SQLRETURN result = SQL_ERROR;
    CallReported([&] { result = RpcSQLAllocEnv(reinterpret_cast<hyper*>(EnvironmentHandle)); });
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLAllocConnect(SQLHENV EnvironmentHandle, SQLHDBC* ConnectionHandle) {
    TraceHeader(L"SQLAllocConnect");
    TraceParameter(L"EnvironmentHandle", static_cast<const void*>(EnvironmentHandle));
    TraceParameter(L"ConnectionHandle", static_cast<const void*>(ConnectionHandle));
    SQLRETURN result = SQL_ERROR;
    CallReported([&] {
        result = RpcSQLAllocConnect(reinterpret_cast<hyper>(EnvironmentHandle), reinterpret_cast<hyper*>(ConnectionHandle));
    });
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLFreeConnect(SQLHDBC ConnectionHandle) {
    TraceHeader(L"SQLFreeConnect");
    TraceParameter(L"ConnectionHandle", static_cast<const void*>(ConnectionHandle));
    SQLRETURN result = SQL_ERROR;
    CallReported([&] { result = RpcSQLFreeConnect(reinterpret_cast<hyper>(ConnectionHandle)); });
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLFreeEnv(SQLHENV EnvironmentHandle) {
    TraceHeader(L"SQLFreeEnv");
    TraceParameter(L"EnvironmentHandle", static_cast<const void*>(EnvironmentHandle));
    SQLRETURN result = SQL_ERROR;
    CallReported([&] { result = RpcSQLFreeEnv(reinterpret_cast<hyper>(EnvironmentHandle)); });
    TraceResult(result);
    return result;
}
