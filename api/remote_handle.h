// A handle is the server's own value: it travels as the 64-bit integer the
// application's handle variable holds.
#pragma once

#include "odbc_api.h"

#include "LumetraOdbcRpc.h"

inline hyper RemoteHandle(SQLHANDLE handle) { return reinterpret_cast<hyper>(handle); }
