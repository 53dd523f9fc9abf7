// The wire's view of the application's handles: each is a DriverHandle of
// ours that carries the server's value.  Only a handle the entry point has
// looked up (see entry_point.h) is ever given here.
#pragma once

#include "common/odbc_api.h"

#include "LumetraOdbcRpc.h"
#include "driver_handles.h"

// The server's value of a looked-up handle, in all 64 bits; 0 for a null one.
inline hyper RemoteHandle(SQLHANDLE handle) {
    return handle == SQL_NULL_HANDLE ? 0 : static_cast<const DriverHandle*>(handle)->serverValue;
}

// The key the driver's tables keep a statement's records under: the
// address of its DriverHandle, which no other live handle shares.
inline unsigned long long HandleValue(SQLHANDLE handle) {
    return static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(handle));
}
