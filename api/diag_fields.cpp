// ODBC's diagnostic fields, reduced to the widths of the integer ones.
#include "diag_fields.h"

int DiagFieldWidth(SQLSMALLINT diagIdentifier) {
    switch (diagIdentifier) {
        case SQL_DIAG_RETURNCODE:
            return sizeof(SQLRETURN);
        case SQL_DIAG_NUMBER:
        case SQL_DIAG_NATIVE:
        case SQL_DIAG_COLUMN_NUMBER:
        case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
            return sizeof(SQLINTEGER);
        case SQL_DIAG_ROW_COUNT:
        case SQL_DIAG_CURSOR_ROW_COUNT:
        case SQL_DIAG_ROW_NUMBER:
            return sizeof(SQLLEN);
        default:
            return 0;
    }
}
