// The codes an ODBC function may return: what the driver passes on to the
// application and the server passes on from the hosted driver.  Anything
// else (a crash's status cut to 16 bits, say) is turned into SQL_ERROR.
#pragma once

#include <windows.h>
#include <sql.h>

// SQL_PARAM_DATA_AVAILABLE of ODBC 3.8, which not every header names.
const SQLRETURN ParamDataAvailable = 101;

inline bool IsOdbcReturnCode(SQLRETURN result) {
    switch (result) {
        case SQL_SUCCESS:
        case SQL_SUCCESS_WITH_INFO:
        case SQL_ERROR:
        case SQL_INVALID_HANDLE:
        case SQL_STILL_EXECUTING:
        case SQL_NEED_DATA:
        case SQL_NO_DATA:
        case ParamDataAvailable:
            return true;
        default:
            return false;
    }
}
