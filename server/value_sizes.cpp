// Sizes of the ODBC C data types.
#include "value_sizes.h"

#include <sqlext.h>
#include <sqlucode.h>

namespace {

// The widest fixed C type (SQL_INTERVAL_STRUCT) with room to spare.
const long DefaultValueSize = 64;
// Column sizes beyond this are not allocated per parameter.
const long LargestParameter = 16 * 1024 * 1024;
// A text or binary parameter declared without a size.
const long UndeclaredParameter = 255;

}  // namespace

long FixedValueSize(SQLSMALLINT cType) {
    switch (cType) {
        case SQL_C_CHAR:
        case SQL_C_WCHAR:
        case SQL_C_BINARY:
            return 0;
        case SQL_C_BIT:
        case SQL_C_TINYINT:
        case SQL_C_STINYINT:
        case SQL_C_UTINYINT:
            return 1;
        case SQL_C_SHORT:
        case SQL_C_SSHORT:
        case SQL_C_USHORT:
            return 2;
        case SQL_C_LONG:
        case SQL_C_SLONG:
        case SQL_C_ULONG:
        case SQL_C_FLOAT:
            return 4;
        case SQL_C_DOUBLE:
        case SQL_C_SBIGINT:
        case SQL_C_UBIGINT:
            return 8;
        case SQL_C_DATE:
        case SQL_C_TYPE_DATE:
        case SQL_C_TIME:
        case SQL_C_TYPE_TIME:
            return 6;
        case SQL_C_TIMESTAMP:
        case SQL_C_TYPE_TIMESTAMP:
        case SQL_C_GUID:
            return 16;
        case SQL_C_NUMERIC:
            return 19;
        default:
            return DefaultValueSize;
    }
}

long ParameterValueSize(SQLSMALLINT cType, long lengthPrecision) {
    long fixed = FixedValueSize(cType);
    if (fixed > 0) return fixed;
    long size = lengthPrecision <= 0 ? UndeclaredParameter
                : lengthPrecision < LargestParameter ? lengthPrecision : LargestParameter;
    if (cType == SQL_C_CHAR) return size + 1;
    if (cType == SQL_C_WCHAR) return (size + 1) * 2;
    return size;
}

long HostedBufferLength(SQLSMALLINT cType, long bufferLength) {
    if (cType == SQL_C_WCHAR && bufferLength > 0) return bufferLength & ~1L;
    return bufferLength;
}
