// Attribute calls.  Setting one picks the procedure that carries its value
// (see attribute_kinds.h): as a long or as the one byte at the value
// pointer; a value that cannot cross is refused without a remote call, with
// the driver's record saying why.
// Reading a statement attribute is carried only for a pointer-sized value,
// unless the server speaks the extension (extension_values.h); whatever the
// interface cannot carry ends in SQL_ERROR with HYC00.  The rowset
// attributes are the driver's own on either interface (rowset_attributes.h).
#include "common/odbc_api.h"

#include "LumetraOdbcRpc.h"
#include "attribute_kinds.h"
#include "handle_replay.h"
#include "server_life.h"
#include "call_diagnostics.h"
#include "extension_features.h"
#include "carried_parameters.h"
#include "transport/remote_guard.h"
#include "entry_point.h"
#include "extension_values.h"
#include "remote_handle.h"
#include "rowset_attributes.h"
#include "positioned_rows.h"
#include "rowset_fetch.h"
#include "transport/extension.h"
#include "transport/extension_client.h"
#include "wire_arguments.h"

namespace {

// The statement attributes the driver answers itself (kept_attributes.h).
bool KeptHere(SQLINTEGER attribute) {
    return IsRowsetAttribute(attribute) || (ParametersTravelWithExecute() && IsParameterSetAttribute(attribute)) ||
           (PositionedThroughExtension() && attribute == SQL_ATTR_ROW_OPERATION_PTR);
}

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

// The statement attributes whose value is a descriptor handle.
bool IsDescriptorAttribute(SQLINTEGER attribute) {
    return attribute == SQL_ATTR_APP_ROW_DESC || attribute == SQL_ATTR_APP_PARAM_DESC ||
           attribute == SQL_ATTR_IMP_ROW_DESC || attribute == SQL_ATTR_IMP_PARAM_DESC;
}

// The server answered with its descriptor's value: the application receives
// ours for it (the statement's implicit one, or the explicit one it set).
SQLRETURN HandOutDescriptor(const CallTarget& call, SQLPOINTER value, SQLRETURN result) {
    if (!SQL_SUCCEEDED(result) || value == nullptr) return result;
    SQLRETURN delivered = result;
    bool written = DeliveredLocally(call, [&] {
        hyper serverValue = static_cast<hyper>(*static_cast<SQLLEN*>(value));
        DriverHandle* descriptor = DescriptorHandleFor(call.target, serverValue);
        if (descriptor == nullptr) {
            PostOutOfMemory(call);
            delivered = SQL_ERROR;
            return;
        }
        *static_cast<SQLHANDLE*>(value) = descriptor;
    });
    return written ? delivered : SQLRETURN(SQL_ERROR);
}

// A statement attribute kept by the driver (the rowset's and the parameter
// set's, whose pointers point into this process), through SQLULEN.
SQLRETURN GetKeptStatementAttribute(const CallTarget& call, SQLHSTMT statement, SQLINTEGER attribute,
                                    SQLPOINTER value, SQLINTEGER* stringLength, bool parameterSet) {
    SQLULEN kept = parameterSet ? ParameterSetAttributeValue(HandleValue(statement), attribute)
                                : RowsetAttributeValue(FindRowsetAttributes(statement), attribute);
    // Only the hosted driver can tell what it writes into StringLength (a
    // length asked for costs the call; the value is the driver's all the same).
    if (GettersThroughExtension() && stringLength != nullptr) {
        SQLRETURN hosted = GetKeptStmtAttrThroughExtension(call, statement, attribute, kept, value, stringLength);
        if (SQL_SUCCEEDED(hosted)) return hosted;
        // A hosted driver without the attribute (mdbtools has no
        // SQLGetStmtAttr): the driver's own answer alone.
        if (call.target != nullptr) {
            call.target->serverServedLastCall = false;
            ClearDriverDiagnostics(call.target->diagnostics);
        }
    }
    // Answered here: the server's records of an earlier call are not this one's.
    return DeliveredLocally(call, [&] {
               if (value != nullptr) *static_cast<SQLULEN*>(value) = kept;
           })
               ? SQLRETURN(SQL_SUCCESS)
               : SQLRETURN(SQL_ERROR);
}

// SQLGetStmtAttrW on the first interface: a pointer-sized value only.
SQLRETURN GetStatementAttributeOnFirstInterface(const CallTarget& call, SQLHSTMT statement, SQLINTEGER attribute,
                                                SQLPOINTER value, SQLINTEGER bufferLength,
                                                SQLINTEGER* stringLength) {
    if (!StatementAttributeTravels(bufferLength)) {
        return RefuseNotCarried(call, L"the server's interface returns pointer-sized statement attributes only");
    }
    // The value arrives in a variable of the driver's and reaches the
    // caller's only when the call succeeds.
    byte received[WireValueBytes] = {};
    SQLRETURN result = Remote(call, [&] {
        SQLINTEGER substituteLength = 0;
        return RpcSQLGetStmtAttr(RemoteHandle(statement), attribute, received, WireValueBytes,
                                 OutputOrSubstitute(stringLength, &substituteLength));
    });
    if (!SQL_SUCCEEDED(result) || value == nullptr) return result;
    // The caller's variable is pointer-sized: no stale upper half may be
    // left in a returned handle.
    return DeliveredLocally(call, [&] {
               byte* target = static_cast<byte*>(value);
               for (size_t i = 0; i < sizeof(SQLPOINTER); ++i) target[i] = i < WireValueBytes ? received[i] : 0;
           })
               ? result
               : SQLRETURN(SQL_ERROR);
}

SQLRETURN GetStatementAttribute(const CallTarget& call, SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value,
                                SQLINTEGER bufferLength, SQLINTEGER* stringLength) {
    if (KeptHere(attribute)) {
        if (call.target->awaitingData) return RefuseWhileAwaitingData(call);
        bool parameterSet = IsParameterSetAttribute(attribute);
        return GetKeptStatementAttribute(call, statement, attribute, value, stringLength, parameterSet);
    }
    return GettersThroughExtension()
               ? GetStmtAttrThroughExtension(call, statement, attribute, value, bufferLength, stringLength)
               : GetStatementAttributeOnFirstInterface(call, statement, attribute, value, bufferLength, stringLength);
}

// One of the two procedures that carry a set attribute's value, as the
// attribute's kind chooses; a value that cannot cross is refused.
template <typename IntegerProcedure, typename PointerProcedure>
SQLRETURN SetAttribute(const CallTarget& call, AttributeVariant variant, AttributeKind kind,
                       IntegerProcedure integerProcedure, PointerProcedure pointerProcedure) {
    switch (variant) {
        case AttributeVariant::IntegerValue:
            return Remote(call, integerProcedure);
        case AttributeVariant::PointerValue:
            return Remote(call, pointerProcedure);
        case AttributeVariant::Refused:
            break;
    }
    PostRefusedAttribute(call, kind);
    return SQL_ERROR;
}

// What the driver itself follows of an accepted attribute, and what it
// keeps to set it again on another server: integers only (a text or a
// pointer makes a connection that cannot be made again).
void KeepAttribute(DriverHandle* handle, AttributeVariant variant, SQLINTEGER attribute, SQLPOINTER value,
                   SQLINTEGER stringLength) {
    if (variant != AttributeVariant::IntegerValue) {
        RememberUnrepeatable(handle);
        return;
    }
    SQLULEN number = reinterpret_cast<SQLULEN>(value);
    if (handle->type == SQL_HANDLE_DBC) {
        if (attribute == SQL_ATTR_CONNECTION_TIMEOUT) handle->connectionTimeout = static_cast<SQLUINTEGER>(number);
        if (attribute == SQL_ATTR_LOGIN_TIMEOUT) handle->loginTimeout = static_cast<SQLUINTEGER>(number);
        if (attribute == SQL_ATTR_AUTOCOMMIT) {
            handle->manualCommit = number == SQL_AUTOCOMMIT_OFF;
            // Switching autocommit on commits what was open.
            if (!handle->manualCommit) handle->transactionOpen = false;
        }
    }
    RememberAttribute(handle, attribute, LowWireLong(value), stringLength);
}

// An environment or a connection not yet on a server when none can be
// started: an integer attribute is kept and set when the server comes (a
// refusal then fails the call that brought it there); anything else
// fails with the reason no server came.  False when the handle is on a
// server: the attribute goes there.
bool SetBeforeAnyServer(const CallTarget& call, AttributeVariant variant, SQLINTEGER attribute, SQLPOINTER value,
                        SQLINTEGER stringLength, SQLRETURN* result) {
    ServerReach reach = ReachServer(call);
    if (reach == ServerReach::Reached) return false;
    if (reach == ServerReach::Dead) {
        PostServerGone(call);
        *result = SQL_ERROR;
    } else if (variant == AttributeVariant::IntegerValue && !call.target->connected) {
        KeepAttribute(call.target, variant, attribute, value, stringLength);
        *result = SQL_SUCCESS;
    } else {
        PostNoServer(call);
        *result = SQL_ERROR;
    }
    return true;
}

// The attributes the driver keeps or refuses before the server is asked;
// false when the attribute goes on to the server.
bool SetStatementAttributeHere(const CallTarget& call, SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value,
                               SQLRETURN* result) {
    *result = SQL_ERROR;
    if (KeptHere(attribute) && call.target->awaitingData) {
        *result = RefuseWhileAwaitingData(call);
        return true;
    }
    // The rowset attributes are the driver's on either interface: their
    // pointers point into this process, and the rowset is laid out here
    // (rowset_fetch.h).
    if (IsRowsetAttribute(attribute)) {
        *result = SetRowsetAttributeFor(call, statement, attribute, value);
        return true;
    }
    // The row operation array goes to the server with each positioned
    // operation; the hosted driver is told whether there is one.
    if (PositionedThroughExtension() && attribute == SQL_ATTR_ROW_OPERATION_PTR) {
        *result = SetRowOperationsFor(call, statement, value);
        return true;
    }
    if (ParametersTravelWithExecute() && IsParameterSetAttribute(attribute)) {
        // Kept by the driver once the hosted driver took it: the arrays are
        // laid out here, and the pointers point into this process.
        *result = SetParameterSetAttribute(call, statement, attribute, value);
        return true;
    }
    // Likewise the server's parameter buffers hold one value each.
    if (attribute == SQL_ATTR_PARAMSET_SIZE && reinterpret_cast<SQLULEN>(value) != 1) {
        PostNotCarried(call, L"the server's interface executes one set of parameters at a time");
        return true;
    }
    return false;
}

}  // namespace

extern "C" SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                             SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
    return EntryPoint(L"SQLGetStmtAttrW", TRACED(StatementHandle), TRACED(Attribute), TRACED(Value),
                      TRACED(BufferLength), TRACED(StringLength))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            SQLRETURN result = GetStatementAttribute(call, StatementHandle, Attribute, Value, BufferLength,
                                                     StringLength);
            return IsDescriptorAttribute(Attribute) ? HandOutDescriptor(call, Value, result) : result;
        });
}

extern "C" SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                                SQLINTEGER StringLength) {
    return EntryPoint(L"SQLSetConnectAttrW", TRACED(ConnectionHandle), TRACED(Attribute), TRACED(Value),
                      TRACED(StringLength))
        .CallAnyState(SQL_HANDLE_DBC, ConnectionHandle, [&](const CallTarget& call) {
            AttributeVariant variant = ChooseConnectionVariant(Attribute, Value, StringLength);
            SQLRETURN result = SQL_ERROR;
            if (SetBeforeAnyServer(call, variant, Attribute, Value, StringLength, &result)) return result;
            hyper connection = RemoteHandle(ConnectionHandle);
            result = SetAttribute(
                call, variant, ConnectionAttributeKind(Attribute),
                [&] { return RpcSQLSetConnectAttrInt(connection, Attribute, LowWireLong(Value), StringLength); },
                [&] { return RpcSQLSetConnectAttrPtr(connection, Attribute, static_cast<byte*>(Value), StringLength); });
            if (SQL_SUCCEEDED(result)) KeepAttribute(call.target, variant, Attribute, Value, StringLength);
            return result;
        });
}

// A descriptor set as the statement's travels as the server's value of it.
extern "C" SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                             SQLINTEGER StringLength) {
    return EntryPoint(L"SQLSetStmtAttrW", TRACED(StatementHandle), TRACED(Attribute), TRACED(Value),
                      TRACED(StringLength))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            SQLRETURN result = SQL_ERROR;
            if (SetStatementAttributeHere(call, StatementHandle, Attribute, Value, &result)) return result;
            SQLPOINTER value = Value;
            // Binds waiting go to the row descriptor they were made on.
            if (Attribute == SQL_ATTR_APP_ROW_DESC) {
                SQLRETURN sent = SendDeferredBinds(call, call.target);
                if (!SQL_SUCCEEDED(sent)) return sent;
            }
            if (IsDescriptorAttribute(Attribute) && Value != nullptr) {
                NamedHandle descriptor(SQL_HANDLE_DESC, Value);
                if (!descriptor.found()) {
                    PostInvalidAttributeValue(call, L"the value is not a descriptor handle");
                    return SQLRETURN(SQL_ERROR);
                }
                value = reinterpret_cast<SQLPOINTER>(static_cast<ULONG_PTR>(descriptor.get()->serverValue));
            }
            hyper statement = RemoteHandle(StatementHandle);
            result = SetAttribute(
                call, ChooseStatementVariant(Attribute, value, StringLength), StatementAttributeKind(Attribute),
                [&] { return RpcSQLSetStmtAttrInt(statement, Attribute, LowWireLong(value), StringLength); },
                [&] { return RpcSQLSetStmtAttrPtr(statement, Attribute, static_cast<byte*>(value), StringLength); });
            if (SQL_SUCCEEDED(result) && Attribute == SQL_ATTR_APP_ROW_DESC) {
                call.target->explicitRowDescriptor = Value != nullptr;
            }
            // The query time-out also bounds the driver's wait for the server.
            if (SQL_SUCCEEDED(result) && Attribute == SQL_ATTR_QUERY_TIMEOUT) {
                call.target->queryTimeout = reinterpret_cast<SQLULEN>(value);
            }
            return result;
        });
}

// The interface's buffer procedure (RpcSQLSetEnvAttrData) sends no byte of
// a driver-defined value and writes the server's bytes back over the
// application's input: it is not called.
extern "C" SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                           SQLINTEGER StringLength) {
    return EntryPoint(L"SQLSetEnvAttr", TRACED(EnvironmentHandle), TRACED(Attribute), TRACED(Value),
                      TRACED(StringLength))
        .CallAnyState(SQL_HANDLE_ENV, EnvironmentHandle, [&](const CallTarget& call) {
            AttributeVariant variant = ChooseEnvironmentVariant(Attribute, Value, StringLength);
            SQLRETURN kept = SQL_ERROR;
            if (SetBeforeAnyServer(call, variant, Attribute, Value, StringLength, &kept)) return kept;
            if (variant == AttributeVariant::PointerValue) {
                return WholeValuesThroughExtension()
                           ? SetEnvAttrThroughExtension(call, EnvironmentHandle, Attribute, Value, StringLength)
                           : RefuseNotCarried(call, L"the server's interface cannot carry the value of a "
                                                    L"driver-defined attribute");
            }
            SQLRETURN result = SetAttribute(
                call, variant, EnvironmentAttributeKind(Attribute),
                [&] {
                    return RpcSQLSetEnvAttrInt(RemoteHandle(EnvironmentHandle), Attribute, LowWireLong(Value),
                                               StringLength);
                },
                [] { return SQLRETURN(SQL_ERROR); });
            if (SQL_SUCCEEDED(result)) KeepAttribute(call.target, variant, Attribute, Value, StringLength);
            return result;
        });
}
