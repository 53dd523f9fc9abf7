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
// wide-character buffer counts whole characters only.  Given an odd length
// (1 in particular, no room even for the terminator), the hosted platform
// here wrote the whole value past the buffer.
long HostedBufferLength(SQLSMALLINT cType, long bufferLength);

// The value buffer for a parameter of SQLSetParam: the fixed size, or the
// column size (plus a terminator for texts) for the variable types.
long ParameterValueSize(SQLSMALLINT cType, long lengthPrecision);
