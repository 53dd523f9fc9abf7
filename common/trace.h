// Call tracing and the failure report, written to the debugger output.
//
// Every entry point writes a header, one record per parameter and a
// return-code record; they collect in TraceBuffer and leave in one debugger
// write.  Records are produced only while TraceEnabled is non-zero, and
// nothing in the driver sets it: it is exported as data so that a test can.
// The exception report is written whatever the switch says.
#pragma once

#include "odbc_api.h"

extern "C" volatile LONG TraceEnabled;

const int TraceBufferLength = 10000;
const int ExceptionTextLength = 2000;

// Appends "\n QelOdbcDriver: " and text (when not null).
int TraceHeader(const wchar_t* text);

// One writer per record kind; the C++ type of value picks the kind.
int TraceParameter(const wchar_t* label, const void* value);             // void*
int TraceParameter(const wchar_t* label, SQLSMALLINT value);             // short
int TraceParameter(const wchar_t* label, SQLUSMALLINT value);            // unsigned short
int TraceParameter(const wchar_t* label, const SQLSMALLINT* value);      // short*
int TraceParameter(const wchar_t* label, SQLINTEGER value);              // long
int TraceParameter(const wchar_t* label, const SQLINTEGER* value);       // long*
int TraceParameter(const wchar_t* label, SQLLEN value);                  // __int64
int TraceParameter(const wchar_t* label, const SQLLEN* value);           // __int64*
int TraceParameter(const wchar_t* label, SQLULEN value);                 // unsigned __int64
int TraceParameter(const wchar_t* label, const SQLWCHAR* value);         // TCHAR*
inline int TraceParameter(const wchar_t* label, SQLWCHAR* value) {
    return TraceParameter(label, static_cast<const SQLWCHAR*>(value));
}

// Appends the return-code record and "\n", writes the buffer and empties it.
int TraceResult(SQLRETURN result);

// Appends "\n *** QelOdbcDriver: " and ExceptionTextBuffer, writes the buffer
// and empties it, whatever the switch says.
int EmitExceptionReport();

// Formats the exception line for code into ExceptionTextBuffer and emits the
// report, as one step under the trace lock.
void ReportRemoteException(DWORD code);
