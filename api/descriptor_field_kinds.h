// Which descriptor fields can cross the wire of SQLSetDescFieldW.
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
