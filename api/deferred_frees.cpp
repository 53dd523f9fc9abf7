// SQLFreeStmt(SQL_CLOSE) and SQLFreeStmt(SQL_UNBIND) without a remote call
// of their own (see deferred_frees.h).
#include "deferred_frees.h"

#include <mutex>

#include "LumetraOdbcRpc.h"
#include "binding_registry.h"
#include "binding_release.h"
#include "deferred_binds.h"
#include "entry_point.h"
#include "extension_features.h"
#include "growable_array.h"
#include "remote_handle.h"
#include "server_life.h"
#include "transport/remote_guard.h"

namespace {

// The statements that may hold a kept close, by handle value: a statement
// is added when its close is kept and leaves when the close is made, taken
// or forgotten.  KeptCloses counts them, so that a call finds none without
// taking the lock.
std::mutex Lock;
GrowableArray<SQLHANDLE> Keeping;
volatile LONG KeptCloses = 0;

bool AddKeeping(SQLHANDLE statement) {
    std::lock_guard<std::mutex> hold(Lock);
    for (int index = 0; index < Keeping.count; ++index) {
        if (Keeping.items[index] == statement) return true;
    }
    if (!Append(Keeping, statement)) return false;
    InterlockedIncrement(&KeptCloses);
    return true;
}

void RemoveKeeping(SQLHANDLE statement) {
    std::lock_guard<std::mutex> hold(Lock);
    for (int index = 0; index < Keeping.count; ++index) {
        if (Keeping.items[index] != statement) continue;
        Keeping.items[index] = Keeping.items[Keeping.count - 1];
        --Keeping.count;
        InterlockedDecrement(&KeptCloses);
        return;
    }
}

SQLHANDLE ValueOf(DriverHandle* statement) { return reinterpret_cast<SQLHANDLE>(statement); }

// Whether every bound column lives in the driver only: a first-interface
// pair of server buffers is freed by a remote call, which an unbind kept
// here would not make.
bool ColumnsLiveHere(unsigned long long key) {
    BindingRecord record;
    for (int index = 0; CopyBindingAt(ColumnBindings, key, index, &record); ++index) {
        if (record.serverValue != 0 || record.serverIndicator != 0) return false;
    }
    return true;
}

}  // namespace

bool KeepFree(const CallTarget& call, SQLUSMALLINT option, SQLRETURN* result) {
    DriverHandle* statement = call.target;
    if (!ExecuteCountsColumns() || statement->awaitingData) return false;
    unsigned long long key = HandleKey(statement);
    if (option == SQL_CLOSE) {
        if (!AddKeeping(ValueOf(statement))) return false;
        statement->keptFrees |= ExtBeforeClose;
        statement->cursorWork = false;
    } else if (option == SQL_UNBIND) {
        if (!BindsTravelWithFetch() || statement->explicitRowDescriptor || !ColumnsLiveHere(key)) return false;
        statement->keptFrees |= ExtBeforeUnbind;
        ReleaseBindings(ColumnBindings, key);
        NoteBindsSent(statement);
    } else {
        return false;
    }
    *result = SQL_SUCCESS;
    return true;
}

short TakeKeptFrees(DriverHandle* statement) {
    short kept = statement->keptFrees;
    statement->keptFrees = 0;
    if ((kept & ExtBeforeClose) != 0) RemoveKeeping(ValueOf(statement));
    return kept;
}

SQLRETURN MakeKeptFrees(const CallTarget& call, DriverHandle* statement) {
    if (statement->keptFrees == 0) return SQL_SUCCESS;
    short kept = TakeKeptFrees(statement);
    const SQLUSMALLINT options[] = {SQL_CLOSE, SQL_UNBIND};
    const short bits[] = {ExtBeforeClose, ExtBeforeUnbind};
    for (int index = 0; index < 2; ++index) {
        if ((kept & bits[index]) == 0) continue;
        SQLRETURN result =
            Remote(call, [&] { return RpcSQLFreeStmt(RemoteHandle(ValueOf(statement)), static_cast<short>(options[index])); });
        if (!SQL_SUCCEEDED(result)) return result;
    }
    return SQL_SUCCESS;
}

void MakeKeptClosesOfOthers(SQLHANDLE except) {
    if (KeptCloses == 0) return;
    GrowableArray<SQLHANDLE> others;
    {
        std::lock_guard<std::mutex> hold(Lock);
        for (int index = 0; index < Keeping.count; ++index) {
            if (Keeping.items[index] != except) Append(others, Keeping.items[index]);
        }
    }
    for (int index = 0; index < others.count; ++index) {
        DriverHandle* statement = AcquireDriverHandle(SQL_HANDLE_STMT, others.items[index]);
        if (statement == nullptr) continue;
        // A statement another thread's call holds is left to that call,
        // which makes or takes the close before its own work; waiting for
        // it would hold this call up for as long as that one runs.
        if (!TryEnterCriticalSection(&statement->callLock)) {
            ReleaseDriverHandle(statement);
            continue;
        }
        if (statement->live && (statement->keptFrees & ExtBeforeClose) != 0) {
            statement->keptFrees &= ~ExtBeforeClose;
            RemoveKeeping(others.items[index]);
            // Nothing posts here: the close answered already, and a close
            // the hosted driver refuses leaves nothing the application
            // could read back on this call.
            if (OnLiveServer(statement)) {
                CallGuarded([&] { RpcSQLFreeStmt(RemoteHandle(others.items[index]), SQL_CLOSE); });
            }
        }
        LeaveCriticalSection(&statement->callLock);
        ReleaseDriverHandle(statement);
    }
    FreeArray(others);
}

void ForgetKeptFrees(DriverHandle* statement) { TakeKeptFrees(statement); }
