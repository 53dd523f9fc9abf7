// Sessions on the writable stand-in through the driver's exports: SQLite's
// ODBC driver registered under the Access driver's name (ODBCSYSINI names
// its configuration), which without a Database attribute opens one default
// database for the whole machine.
#pragma once

#include <windows.h>
#include <sql.h>

#include <string>

#include "odbc_exports.h"

// An ODBC 3 environment, a connection by the given string and a statement
// on it, through one module's functions (the driver, or odbc32 for the
// hosted driver in-process); failures are reported to the test.
struct OdbcSession {
    OdbcExports odbc;
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    SQLHSTMT statement = SQL_NULL_HSTMT;
};
void OpenOdbcSession(HMODULE module, const std::wstring& connectionString, OdbcSession* session);
// Frees what the session holds, disconnecting first.
void CloseOdbcSession(OdbcSession* session);

// An ODBC 3 environment and a connection to the stand-in; failures are
// reported to the test.
void ConnectToStandIn(const OdbcExports& odbc, SQLHENV* environment, SQLHDBC* connection);

// A connection to the stand-in in an existing environment (null when the
// allocation failed; a failed connect is reported to the test).
SQLHDBC ConnectToStandIn(const OdbcExports& odbc, SQLHENV environment);

SQLRETURN ExecuteText(const OdbcExports& odbc, SQLHSTMT statement, const std::wstring& sql);

// The statement text of a table of rows numbered 1..rows, "WITH ...
// INSERT INTO table SELECT i, 'row ' || i<extra> FROM n"; extra adds
// columns computed from i.
std::wstring NumberedRowsInsert(const std::wstring& table, int rows, const std::wstring& extra = L"");

// How many rows of table a new statement on the connection reads whole and
// in order (Id 1.., Name "row <Id>"); -1 when no statement was allocated.
int RowsReadWhole(const OdbcExports& odbc, SQLHDBC connection, const std::wstring& table);

// ASCII of an ODBC text, '?' for anything else.
std::string NarrowText(const SQLWCHAR* text);

// The SQLSTATEs of the handle's records in order, each followed by a space.
std::string RecordStates(const OdbcExports& odbc, SQLSMALLINT type, SQLHANDLE handle);

// The handle's first record's SQLSTATE, and "STATE message"; empty without one.
std::string FirstState(const OdbcExports& odbc, SQLSMALLINT type, SQLHANDLE handle);
std::string FirstRecordText(const OdbcExports& odbc, SQLSMALLINT type, SQLHANDLE handle);
