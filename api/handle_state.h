// What a handle owns beyond its own object, released in one place when the
// handle goes (freed, dropped, or with its connection at SQLDisconnect):
// a statement's bound columns and parameters with their server buffers,
// its row-array and parameter-set attributes, its carried parameters and
// its end-of-data mark.
#pragma once

#include "driver_handles.h"

// Everything the statement owns, in the driver and on the server; a
// release that raised is reported, and whatever is left of the records is
// dropped without a remote call, so that nothing reaches a later handle.
// Other handle types own nothing beyond their object.
void ReleaseHandleState(DriverHandle* handle);

// The statement's kept attributes and parameters only: what SQL_DROP and
// SQLFreeHandle forget once the server has let the statement go.
void ForgetStatementAttributes(unsigned long long statement);
