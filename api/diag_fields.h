// The widths ODBC gives the integer fields of a diagnostic record (the
// SQLGetDiagField reference).  ODBC ignores BufferLength for them; the wire
// returns exactly the count it is given, and the 32-bit server's SQLLEN is
// half the caller's, so these fields travel with the server's width and are
// widened into the caller's variable.
#pragma once

#include "common/odbc_api.h"

// The caller's width of an integer field: 2 (SQLRETURN), 4 (SQLINTEGER) or
// 8 (SQLLEN); 0 for a text field and for any field ODBC does not define.
int DiagFieldWidth(SQLSMALLINT diagIdentifier);

// The width the field has in the 32-bit server.
inline short ServerDiagFieldWidth(int callerWidth) { return callerWidth == 2 ? 2 : 4; }
