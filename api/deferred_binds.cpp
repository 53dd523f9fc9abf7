// SQLBindCol without a remote call of its own (see deferred_binds.h).
#include "deferred_binds.h"

#include "LumetraOdbcExt.h"
#include "binding_registry.h"
#include "deferred_frees.h"
#include "entry_point.h"
#include "remote_handle.h"
#include "transport/extension.h"

void NoteBindsSent(DriverHandle* statement) {
    // Only a deferred bind marks a record.
    if (!statement->bindsDeferred) return;
    statement->bindsDeferred = false;
    unsigned long long key = HandleKey(statement);
    BindingRecord record;
    for (int index = 0; CopyBindingAt(ColumnBindings, key, index, &record); ++index) {
        if (!record.waitsForFetch) continue;
        record.waitsForFetch = false;
        UpdateBinding(ColumnBindings, record);
    }
}

SQLRETURN SendDeferredBinds(const CallTarget& call, DriverHandle* statement) {
    if (!statement->bindsDeferred) return SQL_SUCCESS;
    // Only the columns bound since, each as the application bound it last:
    // the hosted driver then sees the binds it would have seen, before the
    // first call whose answer they may change.
    unsigned long long key = HandleKey(statement);
    BindingRecord record;
    for (int index = 0; CopyBindingAt(ColumnBindings, key, index, &record); ++index) {
        if (!record.waitsForFetch) continue;
        SQLRETURN result = Remote(call, [&] {
            return RpcExtBindCol(ServerBinding, RemoteHandle(statement), static_cast<short>(record.number),
                                 record.targetType, record.bufferLength, GivenBuffers(record));
        });
        if (!SQL_SUCCEEDED(result)) return result;
        record.waitsForFetch = false;
        UpdateBinding(ColumnBindings, record);
    }
    statement->bindsDeferred = false;
    return SQL_SUCCESS;
}

SQLRETURN SendDeferredBindsBeforeDescriptor(const CallTarget& call, DriverHandle* descriptor) {
    // Only a statement's own descriptors: binds wait only while the
    // statement's row descriptor is its own.
    DriverHandle* owner = descriptor->parent;
    if (!descriptor->implicitDescriptor || owner == nullptr || owner->type != SQL_HANDLE_STMT) return SQL_SUCCESS;
    // A kept unbind first: the application's binds since came after it.
    SQLRETURN made = MakeKeptFrees(call, owner);
    if (!SQL_SUCCEEDED(made)) return made;
    return SendDeferredBinds(call, owner);
}
