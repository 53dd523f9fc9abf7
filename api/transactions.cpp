// Ending a transaction: a plain forward of SQLEndTran.
#include "common/odbc_api.h"

#include "LumetraOdbcRpc.h"
#include "call_diagnostics.h"
#include "transport/remote_guard.h"
#include "entry_point.h"
#include "remote_handle.h"

extern "C" SQLRETURN SQL_API SQLEndTran(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT CompletionType) {
    return EntryPoint(L"SQLEndTran", TRACED(HandleType), TRACED(Handle), TRACED(CompletionType))
        .Forward(HandleType, Handle, [&] { return RpcSQLEndTran(HandleType, RemoteHandle(Handle), CompletionType); });
}
