// Attribute calls.  Setting one picks the procedure that carries its value
// (see attribute_kinds.h): as a long or as the one byte at the value
// pointer; a value that cannot cross is refused without a remote call, with
// the driver's record saying why.
// Reading a statement attribute is carried only for a pointer-sized value,
// unless the server speaks the extension (extension_values.h); whatever the
// interface cannot carry ends in SQL_ERROR with HYC00.  The rowset
// attributes are the driver's own when fetches go through the extension
// (rowset_attributes.h); otherwise an array size other than 1 is refused.
#include "common/odbc_api.h"

#include "LumetraOdbcRpc.h"
#include "attribute_kinds.h"
#include "call_diagnostics.h"
#include "carried_parameters.h"
#include "common/guard.h"
#include "extension_values.h"
#include "remote_handle.h"
#include "rowset_attributes.h"
#include "rowset_fetch.h"
#include "transport/extension.h"
#include "transport/extension_client.h"
#include "common/trace.h"
#include "wire_arguments.h"

namespace {

// The wire carries four bytes of the value.
const long WireValueBytes = 4;

// Why a set-attribute call was refused, posted on its handle.
void PostRefusedAttribute(const CallTarget& call, AttributeKind kind) {
    switch (kind) {
        case AttributeKind::Integer:
            PostInvalidAttributeValue(call, L"the value does not fit the 32 bits the server receives");
            break;
        case AttributeKind::Text:
        case AttributeKind::Pointer:
            PostNotCarried(call, L"the server's interface cannot carry a string or pointer value of this attribute");
            break;
        case AttributeKind::DriverDefined:
            PostInvalidAttributeValue(call, L"the value of a driver-defined attribute is not an address");
            break;
    }
}

// What SQLGetStmtAttrW can deliver: the server's interface returns a
// pointer-sized value only, four bytes of it.
bool StatementAttributeTravels(SQLINTEGER bufferLength) { return bufferLength == SQL_IS_POINTER; }

}  // namespace

extern "C" SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                             SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
    TraceHeader(L"SQLGetStmtAttrW");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceParameter(L"Attribute", Attribute);
    TraceParameter(L"Value", static_cast<const void*>(Value));
    TraceParameter(L"BufferLength", BufferLength);
    TraceParameter(L"StringLength", static_cast<const SQLINTEGER*>(StringLength));
    SQLRETURN result = SQL_ERROR;
    bool parameterSet = ParametersTravelWithExecute() && IsParameterSetAttribute(Attribute);
    if ((FetchesInOneCall() && IsRowsetAttribute(Attribute)) || parameterSet) {
        // Kept by the driver: the pointers point into this process.
        SQLULEN value = parameterSet
                            ? ParameterSetAttributeValue(HandleValue(StatementHandle), Attribute)
                            : RowsetAttributeValue(FindRowsetAttributes(HandleValue(StatementHandle)), Attribute);
        if (CallReported(call, [&] {
                if (Value != nullptr) *static_cast<SQLULEN*>(Value) = value;
            })) {
            result = SQL_SUCCESS;
        }
    } else if (GettersThroughExtension()) {
        result = GetStmtAttrThroughExtension(call, StatementHandle, Attribute, Value, BufferLength, StringLength);
    } else if (!StatementAttributeTravels(BufferLength)) {
        PostNotCarried(call, L"the server's interface returns pointer-sized statement attributes only");
    } else {
        CallReported(call, [&] {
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
    CallTarget call = BeginCall(SQL_HANDLE_DBC, ConnectionHandle);
    TraceParameter(L"ConnectionHandle", static_cast<const void*>(ConnectionHandle));
    TraceParameter(L"Attribute", Attribute);
    TraceParameter(L"Value", static_cast<const void*>(Value));
    TraceParameter(L"StringLength", StringLength);
    SQLRETURN result = SQL_ERROR;
    switch (ChooseConnectionVariant(Attribute, Value, StringLength)) {
        case AttributeVariant::IntegerValue:
            CallReported(call, [&] {
                result = RpcSQLSetConnectAttrInt(RemoteHandle(ConnectionHandle), Attribute, LowWireLong(Value),
                                                 StringLength);
            });
            break;
        case AttributeVariant::PointerValue:
            CallReported(call, [&] {
                result = RpcSQLSetConnectAttrPtr(RemoteHandle(ConnectionHandle), Attribute, static_cast<byte*>(Value),
                                                 StringLength);
            });
            break;
        case AttributeVariant::Refused:
            PostRefusedAttribute(call, ConnectionAttributeKind(Attribute));
            break;
    }
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                             SQLINTEGER StringLength) {
    TraceHeader(L"SQLSetStmtAttrW");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceParameter(L"Attribute", Attribute);
    TraceParameter(L"Value", static_cast<const void*>(Value));
    TraceParameter(L"StringLength", StringLength);
    SQLRETURN result = SQL_ERROR;
    if (IsRowsetAttribute(Attribute)) {
        if (FetchesInOneCall()) {
            // The hosted driver fetches one row at a time; the rowset is the
            // driver's and the server's business.
            if (SetRowsetAttribute(HandleValue(StatementHandle), Attribute, Value)) {
                result = SQL_SUCCESS;
            } else {
                PostInvalidAttributeValue(call, L"a row array of no rows");
            }
            TraceResult(result);
            return result;
        }
        // The first interface moves one row per fetch: a larger array would
        // have the hosted driver write past the server's one-row blocks.
        if (Attribute == SQL_ATTR_ROW_ARRAY_SIZE && reinterpret_cast<SQLULEN>(Value) != 1) {
            PostNotCarried(call, L"the server's interface fetches one row at a time");
            TraceResult(result);
            return result;
        }
    }
    if (ParametersTravelWithExecute() && IsParameterSetAttribute(Attribute)) {
        // Kept by the driver: the arrays are laid out here, and the
        // pointers point into this process.
        if (SetParameterSetAttribute(HandleValue(StatementHandle), Attribute, Value)) {
            result = SQL_SUCCESS;
        } else {
            PostInvalidAttributeValue(call, L"a parameter array of no sets");
        }
        TraceResult(result);
        return result;
    }
    // Likewise the server's parameter buffers hold one value each.
    if (Attribute == SQL_ATTR_PARAMSET_SIZE && reinterpret_cast<SQLULEN>(Value) != 1) {
        PostNotCarried(call, L"the server's interface executes one set of parameters at a time");
        TraceResult(result);
        return result;
    }
    switch (ChooseStatementVariant(Attribute, Value, StringLength)) {
        case AttributeVariant::IntegerValue:
            CallReported(call, [&] {
                result = RpcSQLSetStmtAttrInt(RemoteHandle(StatementHandle), Attribute, LowWireLong(Value),
                                              StringLength);
            });
            break;
        case AttributeVariant::PointerValue:
            CallReported(call, [&] {
                result = RpcSQLSetStmtAttrPtr(RemoteHandle(StatementHandle), Attribute, static_cast<byte*>(Value),
                                              StringLength);
            });
            break;
        case AttributeVariant::Refused:
            PostRefusedAttribute(call, StatementAttributeKind(Attribute));
            break;
    }
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                           SQLINTEGER StringLength) {
    TraceHeader(L"SQLSetEnvAttr");
    CallTarget call = BeginCall(SQL_HANDLE_ENV, EnvironmentHandle);
    TraceParameter(L"EnvironmentHandle", static_cast<const void*>(EnvironmentHandle));
    TraceParameter(L"Attribute", Attribute);
    TraceParameter(L"Value", static_cast<const void*>(Value));
    TraceParameter(L"StringLength", StringLength);
    SQLRETURN result = SQL_ERROR;
    switch (ChooseEnvironmentVariant(Attribute, Value, StringLength)) {
        case AttributeVariant::IntegerValue:
            CallReported(call, [&] {
                result = RpcSQLSetEnvAttrInt(RemoteHandle(EnvironmentHandle), Attribute, LowWireLong(Value),
                                             StringLength);
            });
            break;
        case AttributeVariant::PointerValue:
            if (ServerOffers(ExtFeatureWholeValues)) {
                result = SetEnvAttrThroughExtension(call, EnvironmentHandle, Attribute, Value, StringLength);
                break;
            }
            // The interface's buffer procedure (RpcSQLSetEnvAttrData) sends
            // no byte of the value and writes the server's bytes back over
            // the application's input: it is not called.
            PostNotCarried(call, L"the server's interface cannot carry the value of a driver-defined attribute");
            break;
        case AttributeVariant::Refused:
            PostRefusedAttribute(call, EnvironmentAttributeKind(Attribute));
            break;
    }
    TraceResult(result);
    return result;
}
