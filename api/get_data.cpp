// SQLGetData: the column's data is written by the RPC run time straight
// into the caller's buffer, as many bytes as the count sent: the buffer
// length, or for a fixed-length C type (whose buffer length ODBC ignores)
// the type's size.  The 32-bit indicator is widened with its sign, so
// SQL_NULL_DATA and SQL_NO_TOTAL keep their meaning.  SQLGetData has no part
// in the binding registry.
#include "common/odbc_api.h"

#include "LumetraOdbcRpc.h"
#include "c_types.h"
#include "common/guard.h"
#include "common/trace.h"
#include "wire_arguments.h"

extern "C" SQLRETURN SQL_API SQLGetData(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType,
                                        SQLPOINTER TargetValue, SQLLEN BufferLength, SQLLEN* StrLen_or_Ind) {
    TraceHeader(L"SQLGetData");
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceParameter(L"ColumnNumber", ColumnNumber);
    TraceParameter(L"TargetType", TargetType);
    TraceParameter(L"TargetValue", static_cast<const void*>(TargetValue));
    TraceParameter(L"BufferLength", BufferLength);
    TraceParameter(L"StrLen_or_Ind", static_cast<const SQLLEN*>(StrLen_or_Ind));
    SQLRETURN result = SQL_ERROR;
    long fixedSize = FixedCTypeSize(TargetType);
    // Otherwise the buffer length is the count of the wire's array: one
    // beyond 32 bits would size a different array.
    if (fixedSize > 0 || FitsWireLong(BufferLength)) {
        long count = fixedSize > 0 ? fixedSize : static_cast<long>(BufferLength);
        CallReported([&] {
            long indicator = 0;
            result = RpcSQLGetData(RemoteHandle(StatementHandle), static_cast<short>(ColumnNumber), TargetType,
                                   static_cast<byte*>(TargetValue), count, &indicator);
            if (StrLen_or_Ind != nullptr) *StrLen_or_Ind = indicator;
        });
    }
    TraceResult(result);
    return result;
}
