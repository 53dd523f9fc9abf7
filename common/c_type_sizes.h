// ODBC's rules about values that the driver and the server both apply: the
// sizes of the fixed-length C data types, the indicator a missing one
// stands for, and the indicators that ask for data at execution.  The
// structures have no pointers, so their sizes are the same in the 64-bit
// driver and the 32-bit server.  Inline, so that both word sizes build it
// from this one table.
#pragma once

#include "odbc_api.h"

// The size of a fixed-length C type, or 0 for a variable-length one
// (character, binary) and for SQL_C_DEFAULT, SQL_ARD_TYPE and types ODBC
// does not define, whose size depends on the column.  ODBC ignores the
// buffer length for the fixed ones, and applications often pass 0.
inline long FixedCTypeSize(SQLSMALLINT cType) {
    switch (cType) {
        case SQL_C_BIT:
        case SQL_C_TINYINT:
        case SQL_C_STINYINT:
        case SQL_C_UTINYINT:
            return 1;
        case SQL_C_SHORT:
        case SQL_C_SSHORT:
        case SQL_C_USHORT:
            return sizeof(SQLSMALLINT);
        case SQL_C_LONG:
        case SQL_C_SLONG:
        case SQL_C_ULONG:
            return sizeof(SQLINTEGER);
        case SQL_C_FLOAT:
            return sizeof(SQLREAL);
        case SQL_C_DOUBLE:
            return sizeof(SQLDOUBLE);
        case SQL_C_SBIGINT:
        case SQL_C_UBIGINT:
            return sizeof(SQLBIGINT);
        case SQL_C_NUMERIC:
            return sizeof(SQL_NUMERIC_STRUCT);
        case SQL_C_DATE:
        case SQL_C_TYPE_DATE:
            return sizeof(SQL_DATE_STRUCT);
        case SQL_C_TIME:
        case SQL_C_TYPE_TIME:
            return sizeof(SQL_TIME_STRUCT);
        case SQL_C_TIMESTAMP:
        case SQL_C_TYPE_TIMESTAMP:
            return sizeof(SQL_TIMESTAMP_STRUCT);
        case SQL_C_GUID:
            return sizeof(SQLGUID);
        case SQL_C_INTERVAL_YEAR:
        case SQL_C_INTERVAL_MONTH:
        case SQL_C_INTERVAL_DAY:
        case SQL_C_INTERVAL_HOUR:
        case SQL_C_INTERVAL_MINUTE:
        case SQL_C_INTERVAL_SECOND:
        case SQL_C_INTERVAL_YEAR_TO_MONTH:
        case SQL_C_INTERVAL_DAY_TO_HOUR:
        case SQL_C_INTERVAL_DAY_TO_MINUTE:
        case SQL_C_INTERVAL_DAY_TO_SECOND:
        case SQL_C_INTERVAL_HOUR_TO_MINUTE:
        case SQL_C_INTERVAL_HOUR_TO_SECOND:
        case SQL_C_INTERVAL_MINUTE_TO_SECOND:
            return sizeof(SQL_INTERVAL_STRUCT);
        default:
            return 0;
    }
}

// The indicator that stands for a parameter bound without one: ODBC then
// takes a fixed-length type at its size and text as terminated.
inline long ImpliedIndicator(SQLSMALLINT cType) {
    long fixedSize = FixedCTypeSize(cType);
    return fixedSize > 0 ? fixedSize : SQL_NTS;
}

// Whether an indicator asks for the value at execution time: the
// application's buffer then holds only its token for the parameter.
inline bool AtExecution(long long indicator) {
    return indicator == SQL_DATA_AT_EXEC || indicator <= SQL_LEN_DATA_AT_EXEC_OFFSET;
}
