// What a handle owns beyond its own object, released in one place when the
// handle goes (freed, dropped, or with its connection at SQLDisconnect):
// a statement's bound columns and parameters with their server buffers,
// its parameter-set attributes and its carried parameters, which the
// driver's tables keep under the statement's key.  (Its row-array
// attributes and end-of-data mark live in the handle and go with it.)
#pragma once

#include "driver_handles.h"

// Everything the statement owns, in the driver and on the server; a
// release that raised is reported, and whatever is left of the records is
// dropped without a remote call, so that nothing reaches a later handle.
// Other handle types own nothing beyond their object.
void ReleaseHandleState(DriverHandle* handle);

// The statement's carried parameters and parameter-set attributes only.
void ForgetStatementAttributes(unsigned long long statement);
