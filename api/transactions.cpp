// Ending a transaction: a forward of SQLEndTran.  A connection's ended
// transaction no longer stands in the way of making it again on another
// server.
#include "common/odbc_api.h"

#include "LumetraOdbcRpc.h"
#include "call_diagnostics.h"
#include "transport/remote_guard.h"
#include "entry_point.h"
#include "remote_handle.h"

extern "C" SQLRETURN SQL_API SQLEndTran(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT CompletionType) {
    return EntryPoint(L"SQLEndTran", TRACED(HandleType), TRACED(Handle), TRACED(CompletionType))
        .Call(HandleType, Handle, [&](const CallTarget& call) {
            SQLRETURN result =
                Remote(call, [&] { return RpcSQLEndTran(HandleType, RemoteHandle(Handle), CompletionType); });
            if (SQL_SUCCEEDED(result) && HandleType == SQL_HANDLE_DBC) call.target->transactionOpen = false;
            return result;
        });
}
