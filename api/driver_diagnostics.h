// The driver's own diagnostic records, kept in each handle.
//
// The server records what its ODBC driver reports; what the driver decides
// by itself (an argument it refuses, a value the wire cannot carry, a server
// it cannot reach) it records in the handle of the call, so that
// SQLGetDiagRecW and SQLGetDiagFieldW can return it ahead of the server's
// records.  Every thread may read a handle's records while its call runs:
// one lock guards them all.
#pragma once

#include "common/odbc_api.h"

const int DiagnosticSqlstateLength = 6;      // five characters and the terminator
const int DiagnosticMessageCapacity = 600;   // characters, the terminator included
const int DiagnosticRecordsPerHandle = 4;     // further records of one call are dropped

struct DriverDiagnostic {
    wchar_t sqlstate[DiagnosticSqlstateLength];
    SQLINTEGER nativeError;
    wchar_t message[DiagnosticMessageCapacity];  // with the driver's prefix
};

struct DriverDiagnostics {
    int count = 0;
    DriverDiagnostic records[DiagnosticRecordsPerHandle];
};

// Drops the records: ODBC clears a handle's diagnostics at every call on it
// except the diagnostic functions themselves.
void ClearDriverDiagnostics(DriverDiagnostics& diagnostics);

// Adds a record; the message gets the driver's "[vendor][driver]" prefix and
// is cut at the record's capacity.
void PostDriverDiagnostic(DriverDiagnostics& diagnostics, const wchar_t* sqlstate, SQLINTEGER nativeError,
                          const wchar_t* message);

// How many records there are.
int CountDriverDiagnostics(const DriverDiagnostics& diagnostics);

// A copy of record number (1 for the first); false when there is none.
bool CopyDriverDiagnostic(const DriverDiagnostics& diagnostics, int number, DriverDiagnostic* record);

// The return code the records stand for: SQL_SUCCESS_WITH_INFO when all of
// them are warnings (class 01), else SQL_ERROR; SQL_SUCCESS without any.
SQLRETURN DriverDiagnosticsReturnCode(const DriverDiagnostics& diagnostics);

// The driver's prefix of every message it composes itself.
extern const wchar_t DriverMessagePrefix[];
