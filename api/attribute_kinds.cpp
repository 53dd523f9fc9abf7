// ODBC's attribute tables, reduced to the kind of each attribute's value,
// and the choice of procedure variant made from them.
#include "attribute_kinds.h"

#include "wire_arguments.h"

// ODBC 3.8 attributes that older headers lack, with their ODBC values.
#ifndef SQL_ATTR_RESET_CONNECTION
#define SQL_ATTR_RESET_CONNECTION 116
#endif
#ifndef SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE
#define SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE 117
#endif
#ifndef SQL_ATTR_DBC_INFO_TOKEN
#define SQL_ATTR_DBC_INFO_TOKEN 118
#endif
#ifndef SQL_ATTR_ASYNC_DBC_EVENT
#define SQL_ATTR_ASYNC_DBC_EVENT 119
#endif
#ifndef SQL_ATTR_ASYNC_STMT_EVENT
#define SQL_ATTR_ASYNC_STMT_EVENT 29
#endif

namespace {

// One row of the tables below: an attribute number and the kind its value has, whatever
// StringLength the application passes with it.
struct AttributeEntry {
    SQLINTEGER attribute;
    AttributeKind kind;
};

// Each entry here is an integer, so for an environment attribute listed here DefinedVariant
// refuses only a value that fails FitsWire32Bits.
const AttributeEntry EnvironmentAttributes[] = {
    {SQL_ATTR_CONNECTION_POOLING, AttributeKind::Integer},
    {SQL_ATTR_CP_MATCH, AttributeKind::Integer},
    {SQL_ATTR_ODBC_VERSION, AttributeKind::Integer},
    {SQL_ATTR_OUTPUT_NTS, AttributeKind::Integer},
};

// Statement attributes need no row here, because ConnectionAttributeKind looks in the statement
// table after this one. The two attributes listed in both, SQL_ATTR_ASYNC_ENABLE and
// SQL_ATTR_METADATA_ID, have the same kind in each, and the row here is the one found first for a
// connection.
const AttributeEntry ConnectionAttributes[] = {
    {SQL_ATTR_ACCESS_MODE, AttributeKind::Integer},
    {SQL_ATTR_ANSI_APP, AttributeKind::Integer},
    {SQL_ATTR_ASYNC_DBC_EVENT, AttributeKind::Pointer},
    {SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE, AttributeKind::Integer},
    {SQL_ATTR_ASYNC_ENABLE, AttributeKind::Integer},
    {SQL_ATTR_AUTO_IPD, AttributeKind::Integer},
    {SQL_ATTR_AUTOCOMMIT, AttributeKind::Integer},
    {SQL_ATTR_CONNECTION_DEAD, AttributeKind::Integer},
    {SQL_ATTR_CONNECTION_TIMEOUT, AttributeKind::Integer},
    {SQL_ATTR_CURRENT_CATALOG, AttributeKind::Text},
    {SQL_ATTR_DBC_INFO_TOKEN, AttributeKind::Pointer},
    {SQL_ATTR_DISCONNECT_BEHAVIOR, AttributeKind::Integer},
    {SQL_ATTR_ENLIST_IN_DTC, AttributeKind::Pointer},
    {SQL_ATTR_ENLIST_IN_XA, AttributeKind::Pointer},
    {SQL_ATTR_LOGIN_TIMEOUT, AttributeKind::Integer},
    {SQL_ATTR_METADATA_ID, AttributeKind::Integer},
    {SQL_ATTR_ODBC_CURSORS, AttributeKind::Integer},
    {SQL_ATTR_PACKET_SIZE, AttributeKind::Integer},
    {SQL_ATTR_QUIET_MODE, AttributeKind::Integer},  // a window handle, valid in every process
    {SQL_ATTR_RESET_CONNECTION, AttributeKind::Integer},
    {SQL_ATTR_TRACE, AttributeKind::Integer},
    {SQL_ATTR_TRACEFILE, AttributeKind::Text},
    {SQL_ATTR_TRANSLATE_LIB, AttributeKind::Text},
    {SQL_ATTR_TRANSLATE_OPTION, AttributeKind::Integer},
    {SQL_ATTR_TXN_ISOLATION, AttributeKind::Integer},
};

// A Pointer row makes ChooseStatementVariant answer Refused for every value, null included.
// SQLSetStmtAttrW therefore gives SetStatementAttributeHere its turn first, so the attributes the
// driver keeps itself never get as far as this table.
const AttributeEntry StatementAttributes[] = {
    // Descriptor handles are the server's own values, which fit 32 bits.
    {SQL_ATTR_APP_PARAM_DESC, AttributeKind::Integer},
    {SQL_ATTR_APP_ROW_DESC, AttributeKind::Integer},
    {SQL_ATTR_ASYNC_ENABLE, AttributeKind::Integer},
    {SQL_ATTR_ASYNC_STMT_EVENT, AttributeKind::Pointer},
    {SQL_ATTR_CONCURRENCY, AttributeKind::Integer},
    {SQL_ATTR_CURSOR_SCROLLABLE, AttributeKind::Integer},
    {SQL_ATTR_CURSOR_SENSITIVITY, AttributeKind::Integer},
    {SQL_ATTR_CURSOR_TYPE, AttributeKind::Integer},
    {SQL_ATTR_ENABLE_AUTO_IPD, AttributeKind::Integer},
    {SQL_ATTR_FETCH_BOOKMARK_PTR, AttributeKind::Pointer},
    {SQL_ATTR_IMP_PARAM_DESC, AttributeKind::Integer},
    {SQL_ATTR_IMP_ROW_DESC, AttributeKind::Integer},
    {SQL_ATTR_KEYSET_SIZE, AttributeKind::Integer},
    {SQL_ATTR_MAX_LENGTH, AttributeKind::Integer},
    {SQL_ATTR_MAX_ROWS, AttributeKind::Integer},
    {SQL_ATTR_METADATA_ID, AttributeKind::Integer},
    {SQL_ATTR_NOSCAN, AttributeKind::Integer},
    {SQL_ATTR_PARAM_BIND_OFFSET_PTR, AttributeKind::Pointer},
    {SQL_ATTR_PARAM_BIND_TYPE, AttributeKind::Integer},
    {SQL_ATTR_PARAM_OPERATION_PTR, AttributeKind::Pointer},
    {SQL_ATTR_PARAM_STATUS_PTR, AttributeKind::Pointer},
    {SQL_ATTR_PARAMS_PROCESSED_PTR, AttributeKind::Pointer},
    {SQL_ATTR_PARAMSET_SIZE, AttributeKind::Integer},
    {SQL_ATTR_QUERY_TIMEOUT, AttributeKind::Integer},
    {SQL_ATTR_RETRIEVE_DATA, AttributeKind::Integer},
    {SQL_ATTR_ROW_ARRAY_SIZE, AttributeKind::Integer},
    {SQL_ATTR_ROW_BIND_OFFSET_PTR, AttributeKind::Pointer},
    {SQL_ATTR_ROW_BIND_TYPE, AttributeKind::Integer},
    {SQL_ATTR_ROW_NUMBER, AttributeKind::Integer},
    {SQL_ATTR_ROW_OPERATION_PTR, AttributeKind::Pointer},
    {SQL_ATTR_ROW_STATUS_PTR, AttributeKind::Pointer},
    {SQL_ATTR_ROWS_FETCHED_PTR, AttributeKind::Pointer},
    {SQL_ATTR_SIMULATE_CURSOR, AttributeKind::Integer},
    {SQL_ATTR_USE_BOOKMARKS, AttributeKind::Integer},
    {SQL_GET_BOOKMARK, AttributeKind::Integer},
    {SQL_ROWSET_SIZE, AttributeKind::Integer},
};

// The array's length is deduced from the table, so a row can be added without updating a count.
// DriverDefined doubles as "not found": an attribute left out of its table is not rejected but
// goes on to be judged by StringLength, so a missing row changes how a value travels.
template <size_t Count>
AttributeKind FindKind(const AttributeEntry (&table)[Count], SQLINTEGER attribute) {
    for (const AttributeEntry& entry : table) {
        if (entry.attribute == attribute) return entry.kind;
    }
    return AttributeKind::DriverDefined;
}

// The variant for an attribute that ODBC defines.
AttributeVariant DefinedVariant(AttributeKind kind, SQLPOINTER value) {
    // An integer beyond 32 bits would arrive as a different value.
    if (kind == AttributeKind::Integer && FitsWire32Bits(value)) return AttributeVariant::IntegerValue;
    // Three cases end here: a Text value, a Pointer value, and an Integer too wide for the wire.
    // PostRefusedAttribute tells them apart again by the kind, which is why its callers pass the
    // kind along with the variant.
    return AttributeVariant::Refused;
}

// The comparison is unsigned, so null counts as below and an address in the upper half of the
// range does not. With the limit at 4096, a value of 4095 is below and 4096 is not.
bool BelowLowestAddress(SQLPOINTER value) { return reinterpret_cast<UINT_PTR>(value) < LowestValueAddress; }

}  // namespace

AttributeKind EnvironmentAttributeKind(SQLINTEGER attribute) { return FindKind(EnvironmentAttributes, attribute); }

AttributeKind ConnectionAttributeKind(SQLINTEGER attribute) {
    AttributeKind kind = FindKind(ConnectionAttributes, attribute);
    // The connection's own table wins, and only a miss falls through to the statement table.
    // SQL_ATTR_QUERY_TIMEOUT set on a connection, for instance, misses the first table and comes
    // back as Integer from the second; an attribute in neither stays DriverDefined.
    return kind != AttributeKind::DriverDefined ? kind : StatementAttributeKind(attribute);
}

AttributeKind StatementAttributeKind(SQLINTEGER attribute) { return FindKind(StatementAttributes, attribute); }

// The table is asked before StringLength, so a length passed with an attribute ODBC defines has no
// effect on the choice. The same order holds in the two functions below.
AttributeVariant ChooseEnvironmentVariant(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER stringLength) {
    AttributeKind kind = EnvironmentAttributeKind(attribute);
    if (kind != AttributeKind::DriverDefined) return DefinedVariant(kind, value);
    // For a driver-defined environment attribute only a length of exactly 0 marks an integer. Any
    // other length claims an address: 100 passed with length 4 is Refused, because 100 lies below
    // LowestValueAddress.
    if (stringLength == 0) return AttributeVariant::IntegerValue;
    return BelowLowestAddress(value) ? AttributeVariant::Refused : AttributeVariant::PointerValue;
}

AttributeVariant ChooseConnectionVariant(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER stringLength) {
    AttributeKind kind = ConnectionAttributeKind(attribute);
    if (kind != AttributeKind::DriverDefined) return DefinedVariant(kind, value);
    // On a connection the pointer has to be announced: only SQL_IS_POINTER together with a
    // plausible address gives PointerValue. Everything else is an integer, so SQL_IS_POINTER with
    // the value 5 goes as the number 5, and a driver-defined connection attribute is never
    // Refused.
    if (stringLength == SQL_IS_POINTER && !BelowLowestAddress(value)) return AttributeVariant::PointerValue;
    return AttributeVariant::IntegerValue;
}

AttributeVariant ChooseStatementVariant(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER stringLength) {
    AttributeKind kind = StatementAttributeKind(attribute);
    if (kind != AttributeKind::DriverDefined) return DefinedVariant(kind, value);
    // Here the default is the reverse of the connection's: an integer has to be announced by one
    // of these two codes, and any other length, 0 included, means an address. The value 5 with
    // length 0 is therefore Refused, where a connection would send it as an integer.
    if (stringLength == SQL_IS_UINTEGER || stringLength == SQL_IS_INTEGER) return AttributeVariant::IntegerValue;
    return BelowLowestAddress(value) ? AttributeVariant::Refused : AttributeVariant::PointerValue;
}
