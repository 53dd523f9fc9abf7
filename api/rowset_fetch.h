// SQLFetch and SQLFetchScroll through the extension: one remote call fetches
// the rowset and brings back every bound column of every row, which is then
// laid into the application's buffers as the statement's rowset attributes
// say (column-wise or row-wise binding, the bind offset), with the rows
// fetched and the row statuses where the application asked for them.
#pragma once

#include "call_diagnostics.h"
#include "common/odbc_api.h"
#include "extension_features.h"


// mode is ExtFetchByFetch or ExtFetchByFetchScroll (transport/extension.h).
SQLRETURN FetchRowset(const CallTarget& call, SQLHSTMT statement, short mode, SQLSMALLINT orientation, SQLLEN offset);
