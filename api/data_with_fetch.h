// SQLGetData answered from the fetch.
//
// The driver keeps the SQLGetData calls the application makes on each row
// of a statement.  When it reads one row at a time, the next fetch takes
// those calls to the server (RpcExtFetchWithData), which makes them on the
// new row in the same remote call; the application's calls are then
// answered from those answers while they are the same calls, in the same
// order, with the same shapes.  The first call that departs from them, and
// any other call on the statement while answers are left over, first has
// the server bring the hosted driver back to where the application stands
// (RpcExtCatchUpData): the hosted driver has made calls the application has
// not, and what it answers next depends on them.
#pragma once

#include "common/odbc_api.h"

#include "LumetraOdbcExt.h"
#include "call_diagnostics.h"
#include "driver_handles.h"

// The calls the application made on the row just left, to be made on the
// next one when the fetch `wanted` them; false when there are none to make
// (too few columns, too many calls, no feature).  The row's calls start
// afresh and the answers left over go, either way.
bool TakeDataCalls(DriverHandle* statement, bool wanted, const ExtColumn** calls, long* count);

// The room the answers of those calls take, up to what one reply holds
// (the server makes as many as fit).
long DataAnswerCapacity(const ExtColumn* calls, long count);

// The fetch brought the answers of the first `answered` calls of those
// taken: `length` bytes laid out as the extension has them.  False when
// they are malformed (nothing kept then).
bool KeepDataAnswers(DriverHandle* statement, const unsigned char* answers, long length, long answered);

// A SQLGetData of the application's: recorded as a call of the row, and
// answered from the fetch when it is the next call answered there (true,
// with *result; what the hosted driver wrote is laid into the application's
// buffers).  A call that is not caught the server up first (false: the
// call is to be made; also when catching up failed, which is posted).
bool AnswerDataFromFetch(const CallTarget& call, const ExtColumn& shape, SQLPOINTER targetValue,
                         SQLLEN* indicatorTarget, SQLRETURN* result);

// Any other call on the statement, before it runs: catches the server up
// when answers are left over.  False when that failed (posted on the call).
bool CatchUpDataCalls(const CallTarget& call);

// The same before a diagnostic function, which posts nothing itself.
void CatchUpBeforeDiagnostics(const CallTarget& call);

// Frees what the statement kept of its rows' calls.
void ReleaseDataCalls(DriverHandle* statement);
