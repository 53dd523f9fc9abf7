// Ending a transaction: a plain forward of SQLEndTran.
#include "common/odbc_api.h"

#include "LumetraOdbcRpc.h"
#include "call_diagnostics.h"
#include "common/guard.h"
#include "remote_handle.h"
#include "common/trace.h"

extern "C" SQLRETURN SQL_API SQLEndTran(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT CompletionType) {
    TraceHeader(L"SQLEndTran");
    CallTarget call = BeginCall(HandleType, Handle);
    TraceParameter(L"HandleType", HandleType);
    TraceParameter(L"Handle", static_cast<const void*>(Handle));
    TraceParameter(L"CompletionType", CompletionType);
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] { result = RpcSQLEndTran(HandleType, RemoteHandle(Handle), CompletionType); });
    TraceResult(result);
    return result;
}
