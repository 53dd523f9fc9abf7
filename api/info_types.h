// The width ODBC gives each information type of SQLGetInfo, for the call
// that asks for an integer with BufferLength 0: the value then reaches the
// caller's variable with the width the caller declared it with.
#pragma once

#include "odbc_api.h"

// 2 for the SQLUSMALLINT types, 8 for the handle types (SQLULEN), 0 for the
// character-string types (a zero-length buffer has no room for them), 4 for
// every other type, the driver-defined ones included.
int InfoValueWidth(SQLUSMALLINT infoType);
