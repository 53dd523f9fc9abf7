// The width ODBC gives each information type of SQLGetInfo.  An integer
// asked with BufferLength 0 reaches the caller's variable with that width,
// and a 16-bit answer is never asked with a larger buffer than its own.
#pragma once

#include "common/odbc_api.h"

// 2 for the SQLUSMALLINT types, 8 for the handle types (SQLULEN), 0 for the
// character-string types (a zero-length buffer has no room for them), 4 for
// every other type, the driver-defined ones included.
int InfoValueWidth(SQLUSMALLINT infoType);

// Whether ODBC defines the type: below the drivers' own range
// (SQL_INFO_DRIVER_START), or in the X/Open range from SQL_XOPEN_CLI_YEAR.
// The width of such a type is known; a driver-defined type's is not.
bool IsOdbcInfoType(SQLUSMALLINT infoType);
