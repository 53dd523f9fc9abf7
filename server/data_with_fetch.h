// SQLGetData calls made with the fetch (RpcExtFetchWithData), and bringing
// the hosted driver back to where the application stands when it departs
// from them (RpcExtCatchUpData).
//
// After the fetch the server makes the calls the application made on the
// previous row, and the driver answers the application's calls from their
// answers while they are the same calls.  The hosted driver then stands
// further on than the application: it has read more columns, or more of
// one, and holds the records of a later call.  Before any other call the
// driver tells how many answers the application had, and the server makes
// the hosted driver's state the application's again.  That rests on
// SQL_GD_ANY_ORDER: reading another column ends the reading of the last
// one, and reading a column afresh starts it from its beginning.  So the
// server reads another column of the calls (the reset), then again the
// pieces of the column the application was reading, with their shapes.
// Records go with them: the last of those calls leaves the records its
// answer had.  Hosted drivers without SQL_GD_ANY_ORDER get no calls made
// ahead.
#pragma once

#include <windows.h>
#include <sql.h>

#include "LumetraOdbcExt.h"

// RpcExtGetData's call of the hosted driver: value gets the bytes it
// wrote (call.BufferLength at most), *valueLength their count,
// *indicator its indicator or ExtUnwrittenIndicator.
SQLRETURN HostedGetData(SQLHSTMT statement, const ExtColumn& call, unsigned char* value, long* valueLength,
                        long* indicator);

// Whether a SQLGetData call's arguments are within what the server serves.
bool ValidDataCall(const ExtColumn& call);

// A statement allocated with SQL_SUCCESS on the connection: whether its
// hosted driver reads in any order is asked now, while the connection has
// no records an application could still read.
void LearnDataOrder(SQLHANDLE connection, SQLHANDLE statement);

// The statement's cursor moved to another row: no calls stand ahead.
void ForgetDataCalls(SQLHSTMT statement);
// The statement is gone.
void ForgetDataState(SQLHANDLE statement);

// Before a SQLGetData of the column that the application makes itself:
// where the hosted driver was left reading that column while the
// application had read nothing, another column is read first.  After it,
// the call and its answer.
void PrepareLiveGetData(SQLHSTMT statement, long column);
void NoteLiveGetData(SQLHSTMT statement, const ExtColumn& call, SQLRETURN result);
