// One ODBC session of odbcq: environment, connection, statement, in the
// order a Driver Manager and an application make them.
#pragma once

#include <string>

#include "odbc_functions.h"
#include "result_table.h"

struct Session {
    const OdbcExports* odbc = nullptr;
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    SQLHSTMT statement = SQL_NULL_HSTMT;
};

// Allocates the environment and connection and connects: by data source
// name (SQLConnectW, or SQLDriverConnectW with "DSN=...;") or by connection
// string (SQLDriverConnectW).  False after printing the diagnostics.
bool OpenSession(Session& session, const OdbcExports& odbc, const std::wstring& dataSource,
                 const std::wstring& connectionString);

// Runs one statement and prints its result set as a table, or the number of
// rows it affected.  False after printing the diagnostics.
bool RunStatement(Session& session, const std::wstring& sql);

// Frees the statement, disconnects and frees the connection and environment.
void CloseSession(Session& session);

// Prints "odbcq: <what> failed (<result>)" and the handle's diagnostic
// records, "[STATE] message (native n)" each.
void ReportFailure(const Session& session, const char* what, SQLRETURN result, SQLSMALLINT handleType,
                   SQLHANDLE handle);
