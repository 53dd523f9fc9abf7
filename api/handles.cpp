// Allocating and freeing handles.  The server allocates its handle and the
// application receives a DriverHandle of ours that carries the server's
// value; freeing a handle releases what it owns (handle_state.h) and takes
// it, with its children, out of the application's reach.
//
// A statement's bound buffers go before SQLFreeHandle's remote call and
// after SQLFreeStmt's, whatever the server answers; the handle itself goes
// only once the server let its own go (or no longer knows it).
#include "common/odbc_api.h"

#include "LumetraOdbcRpc.h"
#include "binding_release.h"
#include "carried_parameters.h"
#include "call_diagnostics.h"
#include "entry_point.h"
#include "handle_state.h"
#include "remote_handle.h"
#include "rowset_attributes.h"
#include "server_life.h"
#include "transport/bridge.h"

namespace {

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

// The server handed out value for a new handle of type under the call's
// handle: the application receives our handle for it, or the null handle
// when the server failed.  Without memory for ours the server's handle is
// freed again and the call fails with HY001.
// The new handle carries the generation of the server that allocated it;
// with none (generation 0: no server could be started) it is the driver's
// alone until a later call brings it to one.
SQLRETURN HandOut(const CallTarget& call, SQLRETURN result, SQLSMALLINT type, hyper value, SQLHANDLE* output,
                  unsigned long generation) {
    bool onServer = generation != 0;
    DriverHandle* handle = nullptr;
    if (SQL_SUCCEEDED(result)) {
        DriverHandle* parent = type == SQL_HANDLE_ENV ? nullptr : call.target;
        handle = CreateDriverHandle(type, value, parent);
        if (handle == nullptr) {
            if (onServer) Remote(call, [&] { return RpcSQLFreeHandle(type, value); });
            PostOutOfMemory(call);
            result = SQL_ERROR;
        } else {
            handle->serverGeneration = generation;
        }
    }
    if (DeliveredLocally(call, [&] { *output = handle; })) return result;
    // The application's variable cannot take the handle: it is not kept.
    if (handle != nullptr) {
        RetireDriverHandle(handle, nullptr);
        if (onServer) Remote(call, [&] { return RpcSQLFreeHandle(type, value); });
    }
    return SQL_ERROR;
}

// The server a new environment or connection comes from, started when
// there is none; 0 when none can be.
unsigned long ServingGeneration(const CallTarget& call, SQLSMALLINT type) {
    if (type == SQL_HANDLE_ENV) return EnsureServer();
    return ReachServer(call) == ServerReach::Reached ? call.target->serverGeneration : 0;
}

// The server's answer to freeing it: the handle goes when the server let
// its own go, or never knew it.
void RetireIfFreed(SQLRETURN result, const CallTarget& call) {
    if (SQL_SUCCEEDED(result) || result == SQL_INVALID_HANDLE) RetireDriverHandle(call.target, ReleaseHandleState);
}

// One of the allocation procedures, which all fill one output handle.
template <typename Procedure>
SQLRETURN Allocate(const CallTarget& call, SQLSMALLINT type, SQLHANDLE* output, Procedure procedure) {
    // Without a variable for the new handle nothing is asked of the server,
    // as the run time refuses a null reference before sending.
    if (output == nullptr) {
        ReportRemoteException(RPC_X_NULL_REF_POINTER);
        PostRemoteFailure(call, RPC_X_NULL_REF_POINTER);
        return SQL_ERROR;
    }
    // An environment or a connection without a server waits for one as the
    // driver's own, and its connect says why none came; a statement or a
    // descriptor needs its connection's.
    unsigned long generation = 0;
    if (type == SQL_HANDLE_ENV || type == SQL_HANDLE_DBC) {
        generation = ServingGeneration(call, type);
        if (generation == 0) return HandOut(call, SQL_SUCCESS, type, 0, output, 0);
    } else {
        if (!BringToServer(call)) return SQL_ERROR;
        generation = call.target->serverGeneration;
    }
    hyper value = 0;
    SQLRETURN result = Remote(call, [&] { return procedure(&value); });
    return HandOut(call, result, type, value, output, generation);
}

// A handle the server in use knows is freed there first; one whose server
// is gone (or that never reached one) goes at once.
template <typename Procedure>
SQLRETURN Free(const CallTarget& call, Procedure procedure) {
    if (!OnLiveServer(call.target)) {
        RetireDriverHandle(call.target, ReleaseHandleState);
        return SQL_SUCCESS;
    }
    SQLRETURN result = Remote(call, procedure);
    RetireIfFreed(result, call);
    return result;
}

}  // namespace

extern "C" SQLRETURN SQL_API SQLAllocEnv(SQLHENV* EnvironmentHandle) {
    return EntryPoint(L"SQLAllocEnv", TRACED(EnvironmentHandle))
        .AllocatingEnvironment([&](const CallTarget& call) {
            return Allocate(call, SQL_HANDLE_ENV, EnvironmentHandle, [](hyper* value) { return RpcSQLAllocEnv(value); });
        });
}

extern "C" SQLRETURN SQL_API SQLAllocConnect(SQLHENV EnvironmentHandle, SQLHDBC* ConnectionHandle) {
    return EntryPoint(L"SQLAllocConnect", TRACED(EnvironmentHandle), TRACED(ConnectionHandle))
        .CallAnyState(SQL_HANDLE_ENV, EnvironmentHandle, [&](const CallTarget& call) {
            return Allocate(call, SQL_HANDLE_DBC, ConnectionHandle, [&](hyper* value) {
                return RpcSQLAllocConnect(RemoteHandle(EnvironmentHandle), value);
            });
        });
}

extern "C" SQLRETURN SQL_API SQLAllocStmt(SQLHDBC ConnectionHandle, SQLHSTMT* StatementHandle) {
    return EntryPoint(L"SQLAllocStmt", TRACED(ConnectionHandle), TRACED(StatementHandle))
        .CallAnyState(SQL_HANDLE_DBC, ConnectionHandle, [&](const CallTarget& call) {
            return Allocate(call, SQL_HANDLE_STMT, StatementHandle, [&](hyper* value) {
                return RpcSQLAllocStmt(RemoteHandle(ConnectionHandle), value);
            });
        });
}

extern "C" SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle, SQLHANDLE* OutputHandle) {
    // An environment comes from no handle: its input is ignored.
    SQLHANDLE parent = HandleType == SQL_HANDLE_ENV ? SQL_NULL_HANDLE : InputHandle;
    auto allocate = [&](const CallTarget& call) {
        return Allocate(call, HandleType, OutputHandle, [&](hyper* value) {
            return RpcSQLAllocHandle(HandleType, RemoteHandle(parent), value);
        });
    };
    auto frame = EntryPoint(L"SQLAllocHandle", TRACED(HandleType), TRACED(InputHandle), TRACED(OutputHandle));
    return HandleType == SQL_HANDLE_ENV ? frame.AllocatingEnvironment(allocate)
                                        : frame.CallAnyState(ParentHandleType(HandleType), parent, allocate);
}

extern "C" SQLRETURN SQL_API SQLFreeConnect(SQLHDBC ConnectionHandle) {
    return EntryPoint(L"SQLFreeConnect", TRACED(ConnectionHandle))
        .CallAnyState(SQL_HANDLE_DBC, ConnectionHandle, [&](const CallTarget& call) {
            return Free(call, [&] { return RpcSQLFreeConnect(RemoteHandle(ConnectionHandle)); });
        });
}

extern "C" SQLRETURN SQL_API SQLFreeEnv(SQLHENV EnvironmentHandle) {
    return EntryPoint(L"SQLFreeEnv", TRACED(EnvironmentHandle))
        .CallAnyState(SQL_HANDLE_ENV, EnvironmentHandle, [&](const CallTarget& call) {
            return Free(call, [&] { return RpcSQLFreeEnv(RemoteHandle(EnvironmentHandle)); });
        });
}

extern "C" SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT StatementHandle, SQLUSMALLINT Option) {
    return EntryPoint(L"SQLFreeStmt", TRACED(StatementHandle), TRACED(Option))
        .CallAnyState(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            unsigned long long statement = HandleValue(StatementHandle);
            // A statement whose server is gone can still be dropped.
            if (!OnLiveServer(call.target)) {
                if (Option != SQL_DROP) {
                    PostServerGone(call);
                    return SQLRETURN(SQL_ERROR);
                }
                RetireDriverHandle(call.target, ReleaseHandleState);
                return SQLRETURN(SQL_SUCCESS);
            }
            CursorChanged(StatementHandle);
            SQLRETURN result = SQL_ERROR;
            if (KeepFree(call, Option, &result)) return result;
            // A drop closes and unbinds itself; what was kept goes with the
            // statement once the server let it go.
            if (Option != SQL_DROP) {
                SQLRETURN made = MakeKeptFrees(call, call.target);
                if (!SQL_SUCCEEDED(made)) return made;
            }
            // The server drops, unbinds or resets its statement before its buffers go.
            CallReported(call, [&] {
                result = RpcSQLFreeStmt(RemoteHandle(StatementHandle), static_cast<short>(Option));
                if (Option == SQL_DROP || Option == SQL_UNBIND) ReleaseBindings(ColumnBindings, statement);
                if (Option == SQL_DROP || Option == SQL_RESET_PARAMS) ReleaseBindings(ParameterBindings, statement);
            });
            if (Option == SQL_RESET_PARAMS && SQL_SUCCEEDED(result)) ForgetCarriedParameters(statement);
            if (Option == SQL_CLOSE && SQL_SUCCEEDED(result)) call.target->cursorWork = false;
            if (Option == SQL_UNBIND && SQL_SUCCEEDED(result)) NoteBindsSent(call.target);
            if (Option == SQL_DROP) RetireIfFreed(result, call);
            return result;
        });
}

extern "C" SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle) {
    return EntryPoint(L"SQLFreeHandle", TRACED(HandleType), TRACED(Handle))
        .CallAnyState(HandleType, Handle, [&](const CallTarget& call) {
            // A statement's buffers go before the remote call, whatever it answers.
            if (HandleType == SQL_HANDLE_STMT && OnLiveServer(call.target)) {
                ReleaseStatementBindings(HandleValue(Handle));
                ForgetStatementAttributes(HandleValue(Handle));
            }
            return Free(call, [&] { return RpcSQLFreeHandle(HandleType, RemoteHandle(Handle)); });
        });
}
