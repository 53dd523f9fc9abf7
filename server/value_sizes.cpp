// Sizes of the ODBC C data types.
#include "value_sizes.h"

#include <sqlext.h>
#include <sqlucode.h>

#include "common/c_type_sizes.h"

namespace {

// The widest fixed C type (SQL_INTERVAL_STRUCT) with room to spare.
const long DefaultValueSize = 64;
// Column sizes beyond this are not allocated per parameter.
const long LargestParameter = 16 * 1024 * 1024;
// A text or binary parameter declared without a size.
const long UndeclaredParameter = 255;

}  // namespace

long FixedValueSize(SQLSMALLINT cType) {
    if (cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_BINARY) return 0;
    long fixed = FixedCTypeSize(cType);
    return fixed > 0 ? fixed : DefaultValueSize;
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
    if (cType != SQL_C_WCHAR || bufferLength <= 0) return bufferLength;
    return bufferLength == 1 ? 2 : bufferLength & ~1L;
}
