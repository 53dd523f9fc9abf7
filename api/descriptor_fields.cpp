// Descriptor entry points that forward to one remote procedure each: copying
// a descriptor and reading or setting one of its fields.  The value pointer
// travels as one byte read at it, inward only.
#include "common/odbc_api.h"

#include "LumetraOdbcRpc.h"
#include "descriptor_field_kinds.h"
#include "call_diagnostics.h"
#include "transport/remote_guard.h"
#include "entry_point.h"
#include "extension_values.h"
#include "remote_handle.h"

extern "C" SQLRETURN SQL_API SQLCopyDesc(SQLHDESC SourceDescHandle, SQLHDESC TargetDescHandle) {
    return EntryPoint(L"SQLCopyDesc", TRACED(SourceDescHandle), TRACED(TargetDescHandle))
        .Call(SQL_HANDLE_DESC, TargetDescHandle, [&](const CallTarget& call) {
            NamedHandle source(SQL_HANDLE_DESC, SourceDescHandle);
            if (!source.found()) return SQLRETURN(SQL_INVALID_HANDLE);
            return Remote(call, [&] { return RpcSQLCopyDesc(RemoteHandle(SourceDescHandle), RemoteHandle(TargetDescHandle)); });
        });
}

// The interface's procedure (RpcSQLGetDescField) carries both pointers
// inward only: nothing of the field would come back, and the caller's
// buffer and length are left as they were.
extern "C" SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                              SQLSMALLINT FieldIdentifier, SQLPOINTER Value,
                                              SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
    return EntryPoint(L"SQLGetDescFieldW", TRACED(DescriptorHandle), TRACED(RecNumber), TRACED(FieldIdentifier),
                      TRACED(Value), TRACED(BufferLength), TRACED(StringLength))
        .Call(SQL_HANDLE_DESC, DescriptorHandle, [&](const CallTarget& call) {
            return GettersThroughExtension()
                       ? GetDescFieldThroughExtension(call, DescriptorHandle, RecNumber, FieldIdentifier, Value,
                                                      BufferLength, StringLength)
                       : RefuseNotCarried(call, L"the server's interface cannot return a descriptor field");
        });
}

// A field that ODBC defines cannot travel as one byte (see
// descriptor_field_kinds.h): it ends in SQL_ERROR before Value is read.
extern "C" SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                              SQLSMALLINT FieldIdentifier, SQLPOINTER Value,
                                              SQLINTEGER BufferLength) {
    return EntryPoint(L"SQLSetDescFieldW", TRACED(DescriptorHandle), TRACED(RecNumber), TRACED(FieldIdentifier),
                      TRACED(Value), TRACED(BufferLength))
        .Call(SQL_HANDLE_DESC, DescriptorHandle, [&](const CallTarget& call) {
            if (IsOdbcDescriptorField(FieldIdentifier)) {
                return RefuseNotCarried(call, L"the server's interface carries one byte of a field's value");
            }
            return Remote(call, [&] {
                return RpcSQLSetDescField(RemoteHandle(DescriptorHandle), RecNumber, FieldIdentifier,
                                          static_cast<byte*>(Value), BufferLength);
            });
        });
}
