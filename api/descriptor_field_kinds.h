// Which descriptor fields can cross the wire of SQLSetDescFieldW, and the
// type of each field's value.
//
// The wire carries exactly one byte read at the application's Value.  For a
// field that ODBC defines that is never the field's value: an integer field
// carries its value in Value itself (reading memory there would read at an
// arbitrary address), a pointer field would point into the server's memory,
// and a string field would arrive as its first byte.  Only fields that ODBC
// does not define (driver-specific ones) are forwarded.
#pragma once

#include "common/odbc_api.h"

// True for every field identifier of ODBC's descriptor field table.
bool IsOdbcDescriptorField(SQLSMALLINT fieldIdentifier);

// The C type of a field's value as SQLGetDescField returns it, for bringing
// a value of the 32-bit server back at the application's width.
enum class DescriptorFieldType { SmallInt, Integer, Length, UnsignedLength, Pointer, Text, DriverDefined };
DescriptorFieldType DescriptorFieldTypeOf(SQLSMALLINT fieldIdentifier);
