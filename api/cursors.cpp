// Statement entry points that forward to one remote procedure each: cancel,
// cursors and scrolling, result counts, cursor names, the type catalogue.
// Buffers that the wire carries as one element travel inward only: the
// server gets the first element, and nothing comes back through them, so
// reading a cursor name answers SQL_ERROR with HYC00 without calling.
#include "common/odbc_api.h"

#include <wchar.h>

#include "LumetraOdbcExt.h"
#include "LumetraOdbcRpc.h"
#include "call_diagnostics.h"
#include "counted_columns.h"
#include "deferred_frees.h"
#include "transport/remote_guard.h"
#include "entry_point.h"
#include "rowset_attributes.h"
#include "extension_values.h"
#include "extension_features.h"
#include "remote_handle.h"
#include "server_life.h"
#include "trace_text.h"
#include "wire_arguments.h"

// The server is asked to cancel; one that does not answer within
// CancelAnswerMs does not answer the statement's running call either, which
// is then cut short in the run time and ends with HY008.
namespace {

const DWORD CancelAnswerMs = 1000;

// Whether the statement's call that SQLCancel cuts short still runs.
bool RunningOn(const void* statement) { return static_cast<const DriverHandle*>(statement)->callThread != 0; }

}  // namespace

extern "C" SQLRETURN SQL_API SQLCancel(SQLHSTMT StatementHandle) {
    return EntryPoint(L"SQLCancel").Cancel(StatementHandle, [&](const CallTarget& call) {
        DriverHandle* statement = call.target;
        if (!OnLiveServer(statement)) {
            PostServerGone(call);
            return SQLRETURN(SQL_ERROR);
        }
        DWORD running = statement->callThread;
        ServerServes(call);
        SQLRETURN result = SQL_ERROR;
        auto cancel = [&] { result = RpcSQLCancel(RemoteHandle(StatementHandle)); };
        DWORD code = 0;
        bool unanswered = false;
        if (CallGuardedWithin(CancelAnswerMs, cancel, &code, &unanswered)) {
            // A cancel ends the wait for data at execution.
            if (SQL_SUCCEEDED(result)) statement->awaitingData = false;
            return result;
        }
        if (!unanswered) {
            ReportRemoteException(code);
            PostRemoteFailure(call, code);
            return SQLRETURN(SQL_ERROR);
        }
        if (running != 0 && statement->callThread == running &&
            InterlockedCompareExchange(&statement->interruption, CancelledByApplication, NotInterrupted) ==
                NotInterrupted) {
            CancelRemoteCallOf(running, RunningOn, statement);
            return SQLRETURN(SQL_SUCCESS);
        }
        // Nothing ran to cut short, and the server does not answer.
        statement->interruption = TimedOut;
        PostRemoteFailure(call, code);
        return SQLRETURN(SQL_ERROR);
    });
}

extern "C" SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT StatementHandle) {
    return EntryPoint(L"SQLCloseCursor", TRACED(StatementHandle))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            // Kept as SQL_CLOSE where the execute counted result columns, so
            // that a cursor is known open (the hosted driver answers 24000
            // otherwise).
            bool open = call.target->rowset.resultOpen;
            CursorChanged(StatementHandle);
            SQLRETURN result = SQL_ERROR;
            if (open && KeepFree(call, SQL_CLOSE, &result)) {
                NoteStatementIdle(call.target);
                return result;
            }
            result = Remote(call, [&] { return RpcSQLCloseCursor(RemoteHandle(StatementHandle)); });
            if (SQL_SUCCEEDED(result)) NoteStatementIdle(call.target);
            return result;
        });
}

extern "C" SQLRETURN SQL_API SQLMoreResults(SQLHSTMT hstmt) {
    return EntryPoint(L"SQLMoreResults", TRACED(hstmt)).Call(SQL_HANDLE_STMT, hstmt, [&](const CallTarget& call) {
        CursorChanged(hstmt);
        return Remote(call, [&] { return RpcSQLMoreResults(RemoteHandle(hstmt)); });
    });
}

extern "C" SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT StatementHandle, SQLSMALLINT* ColumnCount) {
    return EntryPoint(L"SQLNumResultCols", TRACED(StatementHandle), TRACED(ColumnCount))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            // The hosted driver takes a null ColumnCount; the wire does not.
            // A failed call writes nothing.
            SQLSMALLINT columnCount = 0;
            SQLRETURN result = SQL_SUCCESS;
            if (!TakeCountedColumns(call.target, &columnCount)) {
                result = Remote(call, [&] { return RpcSQLNumResultCols(RemoteHandle(StatementHandle), &columnCount); });
            }
            if (ColumnCount == nullptr || !SQL_SUCCEEDED(result)) return result;
            return DeliveredLocally(call, [&] { *ColumnCount = columnCount; }) ? result : SQLRETURN(SQL_ERROR);
        });
}

// The count travels as 32 bits and is widened with its sign, so that -1
// ("not known") stays -1.
extern "C" SQLRETURN SQL_API SQLRowCount(SQLHSTMT StatementHandle, SQLLEN* RowCount) {
    return EntryPoint(L"SQLRowCount", TRACED(StatementHandle), TRACED(RowCount))
        .Forward(SQL_HANDLE_STMT, StatementHandle, [&] {
            long count = 0;
            SQLRETURN result = RpcSQLRowCount(RemoteHandle(StatementHandle), &count);
            if (RowCount != nullptr && SQL_SUCCEEDED(result)) *RowCount = static_cast<SQLLEN>(count);
            return result;
        });
}

// The interface's procedure (RpcSQLGetCursorName) carries the name inward
// only: nothing would come back.
extern "C" SQLRETURN SQL_API SQLGetCursorNameW(SQLHSTMT StatementHandle, SQLWCHAR* CursorName,
                                               SQLSMALLINT BufferLength, SQLSMALLINT* NameLength) {
    return EntryPoint(L"SQLGetCursorNameW", TRACED(StatementHandle),
                      TracedOutput(L"CursorName", CursorName, BufferLength), TRACED(BufferLength), TRACED(NameLength))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            return GettersThroughExtension()
                       ? GetCursorNameThroughExtension(call, StatementHandle, CursorName, BufferLength, NameLength)
                       : RefuseNotCarried(call, L"the server's interface cannot return a cursor name");
        });
}

// The interface's procedure (RpcSQLSetCursorName) carries the name's first
// character only: through it a name of one character is sent as it is,
// a longer one is refused; with the extension the whole name travels.
extern "C" SQLRETURN SQL_API SQLSetCursorNameW(SQLHSTMT StatementHandle, SQLWCHAR* CursorName,
                                               SQLSMALLINT NameLength) {
    return EntryPoint(L"SQLSetCursorNameW", TRACED(StatementHandle),
                      TracedCounted(L"CursorName", CursorName, NameLength), TRACED(NameLength))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            // A null name meets the run time's check, as it always has.
            if (CursorName == nullptr) {
                return Remote(call, [&] { return RpcSQLSetCursorName(RemoteHandle(StatementHandle), nullptr, NameLength); });
            }
            if (NameLength < 0 && NameLength != SQL_NTS) {
                PostInvalidLength(call, L"NameLength is negative");
                return SQLRETURN(SQL_ERROR);
            }
            size_t length = 0;
            if (!DeliveredLocally(call, [&] {
                    length = NameLength == SQL_NTS ? wcslen(reinterpret_cast<const wchar_t*>(CursorName))
                                                   : static_cast<size_t>(NameLength);
                })) {
                return SQLRETURN(SQL_ERROR);
            }
            if (length > 0x7FFF) {
                PostInvalidLength(call, L"the cursor name is longer than the server can receive");
                return SQLRETURN(SQL_ERROR);
            }
            short count = static_cast<short>(length);
            if (ServerOffers(ExtFeatureCursorNames)) {
                return Remote(call, [&] {
                    return RpcExtSetCursorName(ServerBinding, RemoteHandle(StatementHandle),
                                               reinterpret_cast<wchar_t*>(CursorName), count);
                });
            }
            if (count > 1) {
                return RefuseNotCarried(call, L"the server's interface carries one character of a cursor name");
            }
            return Remote(call, [&] {
                return RpcSQLSetCursorName(RemoteHandle(StatementHandle), reinterpret_cast<wchar_t*>(CursorName),
                                           count);
            });
        });
}

extern "C" SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT StatementHandle, SQLSMALLINT DataType) {
    return EntryPoint(L"SQLGetTypeInfoW", TRACED(StatementHandle), TRACED(DataType))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            CursorChanged(StatementHandle);
            NoteStatementWork(call.target);
            return Remote(call, [&] { return RpcSQLGetTypeInfo(RemoteHandle(StatementHandle), DataType); });
        });
}
