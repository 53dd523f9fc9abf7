// SQLFreeStmt(SQL_CLOSE) and SQLFreeStmt(SQL_UNBIND) without a remote call
// of their own.
//
// With a server whose execute makes the frees kept before it
// (ExtFeatureExecuteWithColumns), the driver keeps the application's close,
// and, where the next fetch binds exactly the columns it names
// (ExtFeatureBindsWithFetch), its unbind: the statement's next execute
// takes them to the server.  Any other call on the statement makes them
// first, alone, as the application made them.  A cursor left open holds the
// hosted driver's locks (SQLite's shared lock, Jet's read locks), which
// another statement's or connection's work would meet, so a call on any
// other handle first makes every kept close.  The kept free answers as the
// hosted driver's does for a statement not waiting for data; one the hosted
// driver refuses later answers for the call that takes it.
#pragma once

#include "common/odbc_api.h"

#include "call_diagnostics.h"
#include "driver_handles.h"

// In SQLFreeStmt: keeps the option for the statement's next call where it
// can be kept, and then answers for it (SQL_SUCCESS); false where the free
// must go now.
bool KeepFree(const CallTarget& call, SQLUSMALLINT option, SQLRETURN* result);

// The frees kept for the statement (ExtBeforeClose, ExtBeforeUnbind), taken
// by an execute that makes them.
short TakeKeptFrees(DriverHandle* statement);

// Before any other call on the statement: its kept frees, made alone.
// SQL_SUCCESS, or the failing free's result (its records are the
// statement's, and the call is not made).
SQLRETURN MakeKeptFrees(const CallTarget& call, DriverHandle* statement);

// Before a call on a handle other than `except` (a statement, or null):
// every other statement's kept close, made alone, each under its
// statement's call lock where no other thread's call holds it.
void MakeKeptClosesOfOthers(SQLHANDLE except);

// The statement goes (dropped or freed): what was kept goes with it.
void ForgetKeptFrees(DriverHandle* statement);
