// Descriptor entry points that forward to one remote procedure each: copying
// a descriptor and reading or setting one of its fields.  The value pointer
// travels as one byte read at it, inward only.
#include "common/odbc_api.h"

#include "LumetraOdbcRpc.h"
#include "descriptor_field_kinds.h"
#include "common/guard.h"
#include "extension_values.h"
#include "remote_handle.h"
#include "common/trace.h"

extern "C" SQLRETURN SQL_API SQLCopyDesc(SQLHDESC SourceDescHandle, SQLHDESC TargetDescHandle) {
    TraceHeader(L"SQLCopyDesc");
    TraceParameter(L"SourceDescHandle", static_cast<const void*>(SourceDescHandle));
    TraceParameter(L"TargetDescHandle", static_cast<const void*>(TargetDescHandle));
    SQLRETURN result = SQL_ERROR;
    CallReported([&] { result = RpcSQLCopyDesc(RemoteHandle(SourceDescHandle), RemoteHandle(TargetDescHandle)); });
    TraceResult(result);
    return result;
}

// The caller's buffer and length are sent, not filled: they are left as
// they were whatever the result.
extern "C" SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                              SQLSMALLINT FieldIdentifier, SQLPOINTER Value,
                                              SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
    TraceHeader(L"SQLGetDescFieldW");
    TraceParameter(L"DescriptorHandle", static_cast<const void*>(DescriptorHandle));
    TraceParameter(L"RecNumber", RecNumber);
    TraceParameter(L"FieldIdentifier", FieldIdentifier);
    TraceParameter(L"Value", static_cast<const void*>(Value));
    TraceParameter(L"BufferLength", BufferLength);
    TraceParameter(L"StringLength", static_cast<const SQLINTEGER*>(StringLength));
    SQLRETURN result = SQL_ERROR;
    if (GettersThroughExtension()) {
        result = GetDescFieldThroughExtension(DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength,
                                              StringLength);
    } else {
        CallReported([&] {
            result = RpcSQLGetDescField(RemoteHandle(DescriptorHandle), RecNumber, FieldIdentifier,
                                        static_cast<byte*>(Value), BufferLength, reinterpret_cast<long*>(StringLength));
        });
    }
    TraceResult(result);
    return result;
}

// A field that ODBC defines cannot travel as one byte (see
// descriptor_field_kinds.h): it ends in SQL_ERROR before Value is read.
extern "C" SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                              SQLSMALLINT FieldIdentifier, SQLPOINTER Value,
                                              SQLINTEGER BufferLength) {
    TraceHeader(L"SQLSetDescFieldW");
    TraceParameter(L"DescriptorHandle", static_cast<const void*>(DescriptorHandle));
    TraceParameter(L"RecNumber", RecNumber);
    TraceParameter(L"FieldIdentifier", FieldIdentifier);
    TraceParameter(L"Value", static_cast<const void*>(Value));
    TraceParameter(L"BufferLength", BufferLength);
    SQLRETURN result = SQL_ERROR;
    if (!IsOdbcDescriptorField(FieldIdentifier)) {
        CallReported([&] {
            result = RpcSQLSetDescField(RemoteHandle(DescriptorHandle), RecNumber, FieldIdentifier,
                                        static_cast<byte*>(Value), BufferLength);
        });
    }
    TraceResult(result);
    return result;
}
