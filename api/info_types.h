// The width ODBC gives each information type of SQLGetInfo.  An integer
// asked with BufferLength 0 reaches the caller's variable with that width,
// and a 16-bit answer is never asked with a larger buffer than its own.
#pragma once

#include "common/odbc_api.h"

// 2 for the SQLUSMALLINT types, 8 for the handle types (SQLULEN), 0 for the
// character-string types (a zero-length buffer has no room for them), 4 for
// every other type, the driver-defined ones included.
int InfoValueWidth(SQLUSMALLINT infoType);
