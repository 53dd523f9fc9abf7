// Call tracing and the failure report, written to the debugger output or to
// a trace file.
//
// Every entry point writes a header, one record per parameter and a
// return-code record; they collect in TraceBuffer and leave in one write.
// Records are produced only while TraceEnabled is non-zero.  A user turns it
// on by naming a trace file in the driver's settings: the layer that can
// read them registers a reader, which runs once, at the first header of the
// process, and starts the file.  Records then go to that file (UTF-8,
// appended, bounded in size) instead of the debugger output.  TraceEnabled
// is also exported as data, so that a test can turn records on without a
// file.  The exception report reaches the debugger output whatever the
// switch says.
#pragma once

#include "odbc_api.h"

extern "C" volatile LONG TraceEnabled;

const int TraceBufferLength = 10000;
const int ExceptionTextLength = 2000;

// Registers the function that reads the trace settings; it runs once, at
// the first TraceHeader after registration.
typedef void (*TraceSettingsReader)();
void SetTraceSettingsReader(TraceSettingsReader reader);

// Opens path for appending and turns the switch on: records go there until
// the file holds limitBytes, where a last line says the trace stopped.
// False when the file cannot be opened; the switch is then left as it was.
bool StartTraceFile(const wchar_t* path, unsigned long long limitBytes);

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
