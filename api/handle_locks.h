// One call at a time per handle.
//
// ODBC lets an application call one handle from several threads; the
// driver makes each call on a handle one step (a fetch with the transfer of
// its bound columns, an execute with its parameters), so a second thread's
// call on the same handle waits until the first has returned.  A call holds
// only the lock of its own handle, never while waiting for another's, and a
// thread may enter the handle it already holds again.  The locks live in
// this process only.
#pragma once

#include "common/odbc_api.h"

struct HandleLock;

// Waits until the calling thread holds the handle; null for a null handle,
// which has nothing to serialise.
HandleLock* HoldHandle(SQLSMALLINT handleType, SQLHANDLE handle);

// Gives the handle back; the lock's entry goes when nobody holds or waits.
void ReleaseHandle(HandleLock* lock);
