// SQLBindCol without a remote call of its own (see deferred_binds.h).
#include "deferred_binds.h"

#include "LumetraOdbcExt.h"
#include "LumetraOdbcRpc.h"
#include "binding_registry.h"
#include "entry_point.h"
#include "remote_handle.h"
#include "transport/extension.h"

SQLRETURN SendDeferredBinds(const CallTarget& call, DriverHandle* statement) {
    if (!statement->bindsDeferred) return SQL_SUCCESS;
    // Unbound first: a column the application unbound since is unbound there too.
    SQLRETURN result = Remote(call, [&] { return RpcSQLFreeStmt(RemoteHandle(statement), SQL_UNBIND); });
    if (!SQL_SUCCEEDED(result)) return result;
    unsigned long long key = HandleKey(statement);
    BindingRecord record;
    for (int index = 0; CopyBindingAt(ColumnBindings, key, index, &record); ++index) {
        short given = static_cast<short>((record.clientValue != nullptr ? ExtGivenData : 0) |
                                         (record.clientIndicator != nullptr ? ExtGivenIndicator : 0));
        result = Remote(call, [&] {
            return RpcExtBindCol(ServerBinding, RemoteHandle(statement), static_cast<short>(record.number),
                                 record.targetType, record.bufferLength, given);
        });
        if (!SQL_SUCCEEDED(result)) return result;
    }
    NoteBindsSent(statement);
    return SQL_SUCCESS;
}

SQLRETURN SendDeferredBindsBeforeDescriptor(const CallTarget& call, DriverHandle* descriptor) {
    // Only a statement's own descriptors: binds wait only while the
    // statement's row descriptor is its own.
    DriverHandle* owner = descriptor->parent;
    if (!descriptor->implicitDescriptor || owner == nullptr || owner->type != SQL_HANDLE_STMT) return SQL_SUCCESS;
    return SendDeferredBinds(call, owner);
}
