// Trace records of text that the driver may not read up to a terminator:
// strings given with an explicit length, and output buffers whose content
// before the call is whatever the application left there.
#pragma once

#include "common/odbc_api.h"

// Capacity of the copy a bounded record is made from; longer text is cut
// there (a trace record may be cut, never the text that travels).
const int TraceTextCapacity = 2000;

// The TCHAR* record of text, reading at most length characters (SQL_NTS:
// up to the terminator) and never past a terminator.  A null text is
// written as the null record; a negative length other than SQL_NTS reads
// nothing.
void TraceCountedText(const wchar_t* label, const SQLWCHAR* text, SQLINTEGER length);

// The TCHAR* record of an output buffer of capacity characters before the
// call: it holds whatever the application left there, so it is read within
// its size (a capacity below 1 reads nothing).
void TraceOutputText(const wchar_t* label, const SQLWCHAR* buffer, SQLINTEGER capacity);
