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
