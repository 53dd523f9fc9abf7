// SQLSetPos and SQLBulkOperations through the extension (positioned_rows.cpp),
// and the row operation array they read.
#pragma once

#include "call_diagnostics.h"
#include "common/odbc_api.h"

// SQLSetStmtAttrW(SQL_ATTR_ROW_OPERATION_PTR) where the server carries the
// positioned operations: the hosted driver answers whether it takes an
// array (its own, which each operation fills from the application's), and
// the driver keeps the application's pointer only when it did.
SQLRETURN SetRowOperationsFor(const CallTarget& call, SQLHSTMT statement, SQLPOINTER value);
