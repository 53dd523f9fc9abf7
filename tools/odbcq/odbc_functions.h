// The ODBC functions odbcq calls, looked up by name in a loaded module, the
// way a Driver Manager finds a driver's exports.  The module is either a
// driver DLL (LumetraOdbcDriver.dll) or the Driver Manager itself (odbc32).
// A function the module does not export stays null; odbcq then says which
// one it missed.
#pragma once

#include "odbc_exports.h"

// Loads the module from its path and looks up every function; false (with
// the system error) when the module cannot be loaded.
bool LoadOdbcFunctions(const wchar_t* modulePath, OdbcExports& functions);

// Writes "odbcq: <module> does not export <name>" to standard error and
// returns false when the function is null.
bool Require(const void* function, const char* name);
#define REQUIRE_FUNCTION(functions, member, name) Require(reinterpret_cast<const void*>((functions).member), name)
