// Descriptor entry points that forward to one remote procedure each: copying
// a descriptor and reading or setting one of its fields.  The value pointer
// travels as one byte read at it, inward only.
#include "common/odbc_api.h"

#include "LumetraOdbcRpc.h"
#include "descriptor_field_kinds.h"
#include "call_diagnostics.h"
#include "common/guard.h"
#include "extension_values.h"
#include "remote_handle.h"
#include "common/trace.h"

extern "C" SQLRETURN SQL_API SQLCopyDesc(SQLHDESC SourceDescHandle, SQLHDESC TargetDescHandle) {
    TraceHeader(L"SQLCopyDesc");
    CallTarget call = BeginCall(SQL_HANDLE_DESC, TargetDescHandle);
    TraceParameter(L"SourceDescHandle", static_cast<const void*>(SourceDescHandle));
    TraceParameter(L"TargetDescHandle", static_cast<const void*>(TargetDescHandle));
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] { result = RpcSQLCopyDesc(RemoteHandle(SourceDescHandle), RemoteHandle(TargetDescHandle)); });
    TraceResult(result);
    return result;
}

// The caller's buffer and length would be sent, not filled: they are left
// as they were, and the call ends in SQL_ERROR with HYC00.
extern "C" SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                              SQLSMALLINT FieldIdentifier, SQLPOINTER Value,
                                              SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
    TraceHeader(L"SQLGetDescFieldW");
    CallTarget call = BeginCall(SQL_HANDLE_DESC, DescriptorHandle);
    TraceParameter(L"DescriptorHandle", static_cast<const void*>(DescriptorHandle));
    TraceParameter(L"RecNumber", RecNumber);
    TraceParameter(L"FieldIdentifier", FieldIdentifier);
    TraceParameter(L"Value", static_cast<const void*>(Value));
    TraceParameter(L"BufferLength", BufferLength);
    TraceParameter(L"StringLength", static_cast<const SQLINTEGER*>(StringLength));
    if (GettersThroughExtension()) {
        SQLRETURN result = GetDescFieldThroughExtension(call, DescriptorHandle, RecNumber, FieldIdentifier, Value,
                                                        BufferLength, StringLength);
        TraceResult(result);
        return result;
    }
    // The interface's procedure (RpcSQLGetDescField) carries both pointers
    // inward only: nothing of the field would come back.
    PostNotCarried(call, L"the server's interface cannot return a descriptor field");
    TraceResult(SQL_ERROR);
    return SQL_ERROR;
}

// A field that ODBC defines cannot travel as one byte (see
// descriptor_field_kinds.h): it ends in SQL_ERROR before Value is read.
extern "C" SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                              SQLSMALLINT FieldIdentifier, SQLPOINTER Value,
                                              SQLINTEGER BufferLength) {
    TraceHeader(L"SQLSetDescFieldW");
    CallTarget call = BeginCall(SQL_HANDLE_DESC, DescriptorHandle);
    TraceParameter(L"DescriptorHandle", static_cast<const void*>(DescriptorHandle));
    TraceParameter(L"RecNumber", RecNumber);
    TraceParameter(L"FieldIdentifier", FieldIdentifier);
    TraceParameter(L"Value", static_cast<const void*>(Value));
    TraceParameter(L"BufferLength", BufferLength);
    SQLRETURN result = SQL_ERROR;
    if (IsOdbcDescriptorField(FieldIdentifier)) {
        PostNotCarried(call, L"the server's interface carries one byte of a field's value");
    } else {
        CallReported(call, [&] {
            result = RpcSQLSetDescField(RemoteHandle(DescriptorHandle), RecNumber, FieldIdentifier,
                                        static_cast<byte*>(Value), BufferLength);
        });
    }
    TraceResult(result);
    return result;
}
