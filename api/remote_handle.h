// A handle is the server's own value: it travels as the 64-bit integer the
// application's handle variable holds.  The driver keeps no handle table.
#pragma once

#include "common/odbc_api.h"

#include "LumetraOdbcRpc.h"

// A handle is the server's own value, carried in all 64 bits.
inline hyper RemoteHandle(SQLHANDLE handle) { return static_cast<hyper>(reinterpret_cast<INT_PTR>(handle)); }

// The application's handle variable, which the run time fills with the
// server's new value in all 64 bits.
inline hyper* RemoteHandleOutput(SQLHANDLE* handle) { return reinterpret_cast<hyper*>(handle); }

// The value the binding registries key a statement's records by.
inline unsigned long long HandleValue(SQLHANDLE handle) {
    return static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(handle));
}
