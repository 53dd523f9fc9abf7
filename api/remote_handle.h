// A handle is the server's own value: it travels as the 64-bit integer the
// application's handle variable holds.  The driver keeps no handle table.
#pragma once

#include "odbc_api.h"

#include "LumetraOdbcRpc.h"

// A handle is the server's own value, carried in all 64 bits.
inline hyper RemoteHandle(SQLHANDLE handle) { return static_cast<hyper>(reinterpret_cast<INT_PTR>(handle)); }
