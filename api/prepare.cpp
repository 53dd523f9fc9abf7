// SQLPrepareW: the statement text travels as a counted array that exists
// even for an absent text, its count computed before the call.
#include "common/odbc_api.h"

#include "LumetraOdbcRpc.h"
#include "call_diagnostics.h"
#include "transport/remote_guard.h"
#include "entry_point.h"
#include "remote_handle.h"
#include "rowset_attributes.h"
#include "trace_text.h"
#include "wire_arguments.h"

extern "C" SQLRETURN SQL_API SQLPrepareW(SQLHSTMT StatementHandle, SQLWCHAR* StatementText, SQLINTEGER TextLength) {
    return EntryPoint(L"SQLPrepareW", TRACED(StatementHandle),
                      TracedCounted(L"StatementText", StatementText, TextLength), TRACED(TextLength))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            // A statement prepared anew has no result to stand at the end of.
            CursorChanged(StatementHandle);
            SQLRETURN result = SQL_ERROR;
            CallReported(call, [&] {
                SQLWCHAR empty[1] = {0};
                SQLWCHAR* text = nullptr;
                long length = 0;
                if (!PrepareStatementText(StatementText, TextLength, empty, &text, &length)) {
                    PostInvalidLength(call, L"the statement text is longer than the server can receive");
                    return;
                }
                result = RpcSQLPrepare(RemoteHandle(StatementHandle), text, length);
            });
            return result;
        });
}
