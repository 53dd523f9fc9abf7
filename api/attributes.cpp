// Attribute calls.  Setting one picks the procedure that carries its value
// (see attribute_kinds.h): as a long, as the one byte at the value pointer,
// or, for the environment's driver-defined attributes, as a buffer the
// server fills; a value that cannot cross is refused without a remote call.
// Reading a statement attribute is carried only for a pointer-sized value,
// unless the server speaks the extension (extension_values.h).  The rowset
// attributes are the driver's own when fetches go through the extension
// (rowset_attributes.h); otherwise an array size other than 1 is refused.
#include "common/odbc_api.h"

#include "LumetraOdbcRpc.h"
#include "attribute_kinds.h"
#include "common/guard.h"
#include "extension_values.h"
#include "remote_handle.h"
#include "rowset_attributes.h"
#include "rowset_fetch.h"
#include "common/trace.h"
#include "wire_arguments.h"

namespace {

// The wire carries four bytes of the value.
const long WireValueBytes = 4;

}  // namespace

extern "C" SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                             SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
    TraceHeader(L"SQLGetStmtAttrW");
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceParameter(L"Attribute", Attribute);
    TraceParameter(L"Value", static_cast<const void*>(Value));
    TraceParameter(L"BufferLength", BufferLength);
    TraceParameter(L"StringLength", static_cast<const SQLINTEGER*>(StringLength));
    SQLRETURN result = SQL_ERROR;
    if (FetchesInOneCall() && IsRowsetAttribute(Attribute)) {
        // Kept by the driver: the pointers point into this process.
        SQLULEN value = RowsetAttributeValue(FindRowsetAttributes(HandleValue(StatementHandle)), Attribute);
        if (CallReported([&] {
                if (Value != nullptr) *static_cast<SQLULEN*>(Value) = value;
            })) {
            result = SQL_SUCCESS;
        }
    } else if (GettersThroughExtension()) {
        result = GetStmtAttrThroughExtension(StatementHandle, Attribute, Value, BufferLength, StringLength);
    } else if (BufferLength == SQL_IS_POINTER) {
        CallReported([&] {
            SQLINTEGER stringLength = 0;
            result = RpcSQLGetStmtAttr(RemoteHandle(StatementHandle), Attribute, static_cast<byte*>(Value),
                                       WireValueBytes, OutputOrSubstitute(StringLength, &stringLength));
            // The caller's variable is pointer-sized: no stale upper half may
            // be left in a returned handle.
            byte* upper = static_cast<byte*>(Value) + WireValueBytes;
            for (size_t i = WireValueBytes; i < sizeof(SQLPOINTER); ++i) *upper++ = 0;
        });
    }
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                                SQLINTEGER StringLength) {
    TraceHeader(L"SQLSetConnectAttrW");
    TraceParameter(L"ConnectionHandle", static_cast<const void*>(ConnectionHandle));
    TraceParameter(L"Attribute", Attribute);
    TraceParameter(L"Value", static_cast<const void*>(Value));
    TraceParameter(L"StringLength", StringLength);
    SQLRETURN result = SQL_ERROR;
    switch (ChooseConnectionVariant(Attribute, Value, StringLength)) {
        case AttributeVariant::IntegerValue:
            CallReported([&] {
                result = RpcSQLSetConnectAttrInt(RemoteHandle(ConnectionHandle), Attribute, LowWireLong(Value),
                                                 StringLength);
            });
            break;
        case AttributeVariant::PointerValue:
            CallReported([&] {
                result = RpcSQLSetConnectAttrPtr(RemoteHandle(ConnectionHandle), Attribute, static_cast<byte*>(Value),
                                                 StringLength);
            });
            break;
        case AttributeVariant::Refused:
            break;
    }
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                             SQLINTEGER StringLength) {
    TraceHeader(L"SQLSetStmtAttrW");
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceParameter(L"Attribute", Attribute);
    TraceParameter(L"Value", static_cast<const void*>(Value));
    TraceParameter(L"StringLength", StringLength);
    SQLRETURN result = SQL_ERROR;
    if (IsRowsetAttribute(Attribute)) {
        if (FetchesInOneCall()) {
            // The hosted driver fetches one row at a time; the rowset is the
            // driver's and the server's business.
            result = SetRowsetAttribute(HandleValue(StatementHandle), Attribute, Value) ? SQL_SUCCESS : SQL_ERROR;
            TraceResult(result);
            return result;
        }
        // The first interface moves one row per fetch: a larger array would
        // have the hosted driver write past the server's one-row blocks.
        if (Attribute == SQL_ATTR_ROW_ARRAY_SIZE && reinterpret_cast<SQLULEN>(Value) != 1) {
            TraceResult(result);
            return result;
        }
    }
    switch (ChooseStatementVariant(Attribute, Value, StringLength)) {
        case AttributeVariant::IntegerValue:
            CallReported([&] {
                result = RpcSQLSetStmtAttrInt(RemoteHandle(StatementHandle), Attribute, LowWireLong(Value),
                                              StringLength);
            });
            break;
        case AttributeVariant::PointerValue:
            CallReported([&] {
                result = RpcSQLSetStmtAttrPtr(RemoteHandle(StatementHandle), Attribute, static_cast<byte*>(Value),
                                              StringLength);
            });
            break;
        case AttributeVariant::Refused:
            break;
    }
    TraceResult(result);
    return result;
}

// The one entry point whose result is preset to SQL_SUCCESS: a call whose
// remote procedure raises still reports success.
extern "C" SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                           SQLINTEGER StringLength) {
    TraceHeader(L"SQLSetEnvAttr");
    TraceParameter(L"EnvironmentHandle", static_cast<const void*>(EnvironmentHandle));
    TraceParameter(L"Attribute", Attribute);
    TraceParameter(L"Value", static_cast<const void*>(Value));
    TraceParameter(L"StringLength", StringLength);
    SQLRETURN result = SQL_SUCCESS;
    switch (ChooseEnvironmentVariant(Attribute, Value, StringLength)) {
        case AttributeVariant::IntegerValue:
            CallReported([&] {
                result = RpcSQLSetEnvAttrInt(RemoteHandle(EnvironmentHandle), Attribute, LowWireLong(Value),
                                             StringLength);
            });
            break;
        case AttributeVariant::PointerValue:
            // No byte of the value is sent; the server fills the buffer.
            CallReported([&] {
                result = RpcSQLSetEnvAttrData(RemoteHandle(EnvironmentHandle), Attribute, static_cast<byte*>(Value),
                                              StringLength);
            });
            break;
        case AttributeVariant::Refused:
            result = SQL_ERROR;
            break;
    }
    TraceResult(result);
    return result;
}
