// What kind of value each ODBC attribute takes, from ODBC's attribute tables
// (the SQLSetEnvAttr, SQLSetConnectAttr and SQLSetStmtAttr references), and
// the procedure variant that carries a value of that kind.
//
// The wire carries an attribute value either as a long or as the one byte at
// the value pointer.  An integer (a handle or window handle of the server's
// or the system's, which fits 32 bits, counts as one) goes as a long,
// whatever StringLength says: ODBC ignores StringLength for integers.  A
// string, or a pointer into the application's memory, cannot cross as one
// byte or as half an address, so it is refused without a remote call.  An
// attribute that ODBC does not define is the driver's own, and its value is
// told apart by StringLength as the driver always has.
#pragma once

#include "common/odbc_api.h"

enum class AttributeKind { Integer, Text, Pointer, DriverDefined };

AttributeKind EnvironmentAttributeKind(SQLINTEGER attribute);
AttributeKind ConnectionAttributeKind(SQLINTEGER attribute);  // statement attributes included (ODBC 2 style)
AttributeKind StatementAttributeKind(SQLINTEGER attribute);

// The procedure that carries one set-attribute call, or none.
enum class AttributeVariant { IntegerValue, PointerValue, Refused };

// No pointer variant reads below this address: such a Value is an integer.
const UINT_PTR LowestValueAddress = 4096;

AttributeVariant ChooseEnvironmentVariant(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER stringLength);
AttributeVariant ChooseConnectionVariant(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER stringLength);
AttributeVariant ChooseStatementVariant(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER stringLength);
