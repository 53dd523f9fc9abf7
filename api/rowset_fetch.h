// SQLFetch and SQLFetchScroll with the statement's bound columns and rowset
// attributes, on whichever interface the server speaks, laid into the
// application's buffers as the attributes say (column-wise or row-wise
// binding, the bind offset), with the rows fetched and the row statuses
// where the application asked for them.  What lands in its memory is what
// the hosted driver wrote and nothing else: a value it left alone (a NULL's,
// a column the result lacks) keeps the application's bytes.
//
// - Rowsets exact (the extension's RpcExtFetchRowset): one call; the hosted
//   driver fetches the rowset itself into buffers the server laid out as
//   the application bound them, and its counts, statuses and diagnostics
//   are its own.
// - Transfers in one call (RpcExtFetch, a server of an earlier extension):
//   the server fetches row after row into its one-row blocks.
// - The first interface: one remote fetch per row, each row's columns read
//   across (indicator first, then the bytes the indicator says were
//   written); the rowset's count and statuses are the driver's.
//
// A fetch forward after the end of the result answers SQL_NO_DATA without
// asking, whatever the interface.
#pragma once

#include "call_diagnostics.h"
#include "common/odbc_api.h"

// mode is ExtFetchByFetch or ExtFetchByFetchScroll (transport/extension.h).
SQLRETURN FetchRowset(const CallTarget& call, SQLHSTMT statement, short mode, SQLSMALLINT orientation, SQLLEN offset);

// SQLSetStmtAttrW of a rowset attribute (rowset_attributes.h), which the
// driver keeps on either interface: SQL_SUCCESS, or SQL_ERROR with HY024
// for an array size of no rows or of more than a rowset may hold.
SQLRETURN SetRowsetAttributeFor(const CallTarget& call, SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value);

// Whether the statement stands past a short rowset fetched one row at a
// time, where SQLGetData answers SQL_NO_DATA without asking.
bool StandsPastShortRowset(SQLHSTMT statement);
