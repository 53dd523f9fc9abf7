// The sizes ODBC gives its fixed-length C data types.  ODBC ignores the
// buffer length for them, and applications often pass 0; the wire, though,
// returns exactly as many bytes as the count it is given, so the driver
// gives it the type's size.
#pragma once

#include "common/odbc_api.h"

// The size of a fixed-length C type, or 0 for a variable-length one
// (character, binary) and for SQL_C_DEFAULT and SQL_ARD_TYPE, whose size
// depends on the column.
long FixedCTypeSize(SQLSMALLINT cType);
