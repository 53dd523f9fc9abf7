// SQLBindCol without a remote call of its own.
//
// With a server that binds at each fetch exactly the columns the fetch
// names (ExtFeatureBindsWithFetch), SQLBindCol only records the column:
// the next fetch takes every column's shape to the server, which binds the
// hosted driver's columns so and unbinds the others.  Until then the hosted
// driver's columns are bound as at the last fetch.  The calls whose answer
// depends on the hosted driver's bindings in between (SQLGetData, whose
// reading of a bound column the driver's SQL_GD_BOUND rules; a descriptor's
// fields) first have the columns bound since bound there, each as the
// application bound it last.  What only the hosted
// driver can refuse in a bind it then refuses at that call, or at the fetch.
#pragma once

#include "common/odbc_api.h"

#include "call_diagnostics.h"
#include "driver_handles.h"

// The statement's columns were recorded and wait for the next fetch.
inline void NoteBindsDeferred(DriverHandle* statement) { statement->bindsDeferred = true; }
// The hosted driver's columns are bound as the application's again (a
// fetch bound them, or they were all unbound).
void NoteBindsSent(DriverHandle* statement);

// Before SQLGetData: binds the hosted driver's columns as the application
// bound them, where they wait.  SQL_SUCCESS, or the failing call's result
// (its records are the statement's).
SQLRETURN SendDeferredBinds(const CallTarget& call, DriverHandle* statement);

// Before a call on a descriptor: the same for its statement.  Binds wait
// only while a statement's row descriptor is its own, so an explicit
// descriptor has none waiting.
SQLRETURN SendDeferredBindsBeforeDescriptor(const CallTarget& call, DriverHandle* descriptor);
