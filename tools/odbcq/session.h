// One ODBC session of odbcq: environment, connection, statement, in the
// order a Driver Manager and an application make them.
#pragma once

#include <string>
#include <vector>

#include "odbc_functions.h"
#include "result_table.h"

// How result sets are printed: aligned tables for people, or CSV (RFC 4180)
// for other programs.
enum class OutputFormat { Table, Csv };

struct Session {
    const OdbcExports* odbc = nullptr;
    OutputFormat format = OutputFormat::Table;
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    // Values for the statements' ? markers, in order, as text; a null
    // pointer's place (nulls[i]) binds NULL.
    std::vector<std::wstring> parameters;
    std::vector<bool> nulls;
};

// Allocates the environment and connection and connects: by data source
// name (SQLConnectW, or SQLDriverConnectW with "DSN=...;") or by connection
// string (SQLDriverConnectW).  False after printing the diagnostics.
bool OpenSession(Session& session, const OdbcExports& odbc, const std::wstring& dataSource,
                 const std::wstring& connectionString);

// Runs one statement, with the session's parameters bound as wide text
// (SQLBindParameter), and prints its result set, or the number of rows it
// affected (on standard error with CSV, which keeps standard output to the
// data).  False after printing the diagnostics.
bool RunStatement(Session& session, const std::wstring& sql);

// Prints the result set of SQLTablesW for every table.  False after printing
// the diagnostics, with a plain explanation when the driver does not support
// the function.
bool ListTables(Session& session);

// Frees the statement, disconnects and frees the connection and environment.
void CloseSession(Session& session);

// Prints "odbcq: <what> failed (<result's name>)" and the handle's
// diagnostic records, "[STATE] message (native n)" each.  Returns the first
// record's SQLSTATE (empty when there is none).
std::wstring ReportFailure(const Session& session, const char* what, SQLRETURN result, SQLSMALLINT handleType,
                           SQLHANDLE handle);
