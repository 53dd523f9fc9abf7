// The driver's own diagnostic records, kept per handle.
//
// The server records what its ODBC driver reports; what the driver decides
// by itself (an argument it refuses, a value the wire cannot carry, a server
// it cannot reach) it records here, under the handle of the call, so that
// SQLGetDiagRecW and SQLGetDiagFieldW can return it ahead of the server's
// records.  A handle is the server's value: records are keyed by the handle
// type and that value.  The store is shared by every thread and bounded:
// a few records per handle, and when every slot holds records the handle
// that posted longest ago gives its slot up.
#pragma once

#include "common/odbc_api.h"

const int DiagnosticSqlstateLength = 6;      // five characters and the terminator
const int DiagnosticMessageCapacity = 600;   // characters, the terminator included
const int DiagnosticRecordsPerHandle = 4;     // further records of one call are dropped
const int DiagnosticHandleSlots = 64;

struct DriverDiagnostic {
    wchar_t sqlstate[DiagnosticSqlstateLength];
    SQLINTEGER nativeError;
    wchar_t message[DiagnosticMessageCapacity];  // with the driver's prefix
};

// Drops the handle's records: ODBC clears a handle's diagnostics at every
// call on it except the diagnostic functions themselves.
void ClearDriverDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// Adds a record; the message gets the driver's "[vendor][driver]" prefix and
// is cut at the record's capacity.
void PostDriverDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle, const wchar_t* sqlstate, SQLINTEGER nativeError,
                          const wchar_t* message);

// How many records the handle holds.
int CountDriverDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// A copy of record number (1 for the first); false when there is none.
bool CopyDriverDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle, int number, DriverDiagnostic* record);

// The return code the records stand for: SQL_SUCCESS_WITH_INFO when all of
// them are warnings (class 01), else SQL_ERROR.
SQLRETURN DriverDiagnosticsReturnCode(SQLSMALLINT handleType, SQLHANDLE handle);

// The driver's prefix of every message it composes itself.
extern const wchar_t DriverMessagePrefix[];
