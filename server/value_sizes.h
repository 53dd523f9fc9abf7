// Byte sizes of ODBC C data types, for buffers the server allocates itself.
#pragma once

#include <windows.h>
#include <sql.h>

// Bytes the hosted driver writes for a C type whatever the buffer length:
// 0 for the variable-length types (character, wide character, binary), the
// structure's size for fixed types, and a safe size for SQL_C_DEFAULT and
// unknown types (whose size follows the column).
long FixedValueSize(SQLSMALLINT cType);

// The buffer length the hosted driver is given for a value it writes: a
// wide-character buffer counts whole characters only, as ODBC has a driver
// fill it (a conforming driver answers an odd length as the even one below
// it); one of a single byte, which holds no character, gets the
// terminator's two inside the room behind every value.  Given an odd length
// the hosted platform here wrote past the buffer: its terminator one byte
// beyond it, leaving the character before it unwritten, and for a length of
// 1 the whole value (given 0, SQLite answers as a length query).
long HostedBufferLength(SQLSMALLINT cType, long bufferLength);

// The value buffer for a parameter of SQLSetParam: the fixed size, or the
// column size (plus a terminator for texts) for the variable types.
long ParameterValueSize(SQLSMALLINT cType, long lengthPrecision);
