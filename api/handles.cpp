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
SQLRETURN HandOut(const CallTarget& call, SQLRETURN result, SQLSMALLINT type, hyper value, SQLHANDLE* output) {
    DriverHandle* handle = nullptr;
    if (SQL_SUCCEEDED(result)) {
        DriverHandle* parent = type == SQL_HANDLE_ENV ? nullptr : call.target;
        handle = CreateDriverHandle(type, value, parent);
        if (handle == nullptr) {
            Remote(call, [&] { return RpcSQLFreeHandle(type, value); });
            PostOutOfMemory(call);
            result = SQL_ERROR;
        }
    }
    if (DeliveredLocally(call, [&] { *output = handle; })) return result;
    // The application's variable cannot take the handle: it is not kept.
    if (handle != nullptr) {
        RetireDriverHandle(handle, nullptr);
        Remote(call, [&] { return RpcSQLFreeHandle(type, value); });
    }
    return SQL_ERROR;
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
    hyper value = 0;
    SQLRETURN result = Remote(call, [&] { return procedure(&value); });
    return HandOut(call, result, type, value, output);
}

template <typename Procedure>
SQLRETURN Free(const CallTarget& call, Procedure procedure) {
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
        .Call(SQL_HANDLE_ENV, EnvironmentHandle, [&](const CallTarget& call) {
            return Allocate(call, SQL_HANDLE_DBC, ConnectionHandle, [&](hyper* value) {
                return RpcSQLAllocConnect(RemoteHandle(EnvironmentHandle), value);
            });
        });
}

extern "C" SQLRETURN SQL_API SQLAllocStmt(SQLHDBC ConnectionHandle, SQLHSTMT* StatementHandle) {
    return EntryPoint(L"SQLAllocStmt", TRACED(ConnectionHandle), TRACED(StatementHandle))
        .Call(SQL_HANDLE_DBC, ConnectionHandle, [&](const CallTarget& call) {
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
                                        : frame.Call(ParentHandleType(HandleType), parent, allocate);
}

extern "C" SQLRETURN SQL_API SQLFreeConnect(SQLHDBC ConnectionHandle) {
    return EntryPoint(L"SQLFreeConnect", TRACED(ConnectionHandle))
        .Call(SQL_HANDLE_DBC, ConnectionHandle, [&](const CallTarget& call) {
            return Free(call, [&] { return RpcSQLFreeConnect(RemoteHandle(ConnectionHandle)); });
        });
}

extern "C" SQLRETURN SQL_API SQLFreeEnv(SQLHENV EnvironmentHandle) {
    return EntryPoint(L"SQLFreeEnv", TRACED(EnvironmentHandle))
        .Call(SQL_HANDLE_ENV, EnvironmentHandle, [&](const CallTarget& call) {
            return Free(call, [&] { return RpcSQLFreeEnv(RemoteHandle(EnvironmentHandle)); });
        });
}

extern "C" SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT StatementHandle, SQLUSMALLINT Option) {
    return EntryPoint(L"SQLFreeStmt", TRACED(StatementHandle), TRACED(Option))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            unsigned long long statement = HandleValue(StatementHandle);
            CursorChanged(StatementHandle);
            SQLRETURN result = SQL_ERROR;
            // The server drops, unbinds or resets its statement before its buffers go.
            CallReported(call, [&] {
                result = RpcSQLFreeStmt(RemoteHandle(StatementHandle), static_cast<short>(Option));
                if (Option == SQL_DROP || Option == SQL_UNBIND) ReleaseBindings(ColumnBindings, statement);
                if (Option == SQL_DROP || Option == SQL_RESET_PARAMS) ReleaseBindings(ParameterBindings, statement);
            });
            if (Option == SQL_RESET_PARAMS && SQL_SUCCEEDED(result)) ForgetCarriedParameters(statement);
            if (Option == SQL_DROP) RetireIfFreed(result, call);
            return result;
        });
}

extern "C" SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle) {
    return EntryPoint(L"SQLFreeHandle", TRACED(HandleType), TRACED(Handle))
        .Call(HandleType, Handle, [&](const CallTarget& call) {
            // A statement's buffers go before the remote call, whatever it answers.
            if (HandleType == SQL_HANDLE_STMT) {
                ReleaseStatementBindings(HandleValue(Handle));
                ForgetStatementAttributes(HandleValue(Handle));
            }
            return Free(call, [&] { return RpcSQLFreeHandle(HandleType, RemoteHandle(Handle)); });
        });
}
