// SQLNumParams and SQLDescribeParam: what the hosted driver knows of a
// prepared statement's parameters.  Only the extension carries them; on
// the server's first interface they end in SQL_ERROR with a diagnostic.
#include "common/odbc_api.h"

#include "LumetraOdbcExt.h"
#include "call_diagnostics.h"
#include "carried_parameters.h"
#include "common/guard.h"
#include "common/trace.h"
#include "remote_handle.h"

extern "C" SQLRETURN SQL_API SQLNumParams(SQLHSTMT StatementHandle, SQLSMALLINT* ParameterCountPtr) {
    TraceHeader(L"SQLNumParams");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceParameter(L"ParameterCountPtr", static_cast<const SQLSMALLINT*>(ParameterCountPtr));
    SQLRETURN result = SQL_ERROR;
    if (!ParametersTravelWithExecute()) {
        PostNotCarried(call, L"the server's interface does not describe parameters");
    } else {
        short count = 0;
        bool called = CallReported(call, [&] {
            result = RpcExtNumParams(ServerBinding, RemoteHandle(StatementHandle), &count);
        });
        if (called && SQL_SUCCEEDED(result) && ParameterCountPtr != nullptr) {
            CallReported(call, [&] { *ParameterCountPtr = count; });
        }
    }
    TraceResult(result);
    return result;
}

// Each output pointer may be null; what the hosted driver wrote goes into
// those that are not, and only when it succeeded.
extern "C" SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber,
                                              SQLSMALLINT* DataTypePtr, SQLULEN* ParameterSizePtr,
                                              SQLSMALLINT* DecimalDigitsPtr, SQLSMALLINT* NullablePtr) {
    TraceHeader(L"SQLDescribeParam");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceParameter(L"ParameterNumber", ParameterNumber);
    SQLRETURN result = SQL_ERROR;
    if (!ParametersTravelWithExecute()) {
        PostNotCarried(call, L"the server's interface does not describe parameters");
    } else {
        short dataType = 0, decimalDigits = 0, nullable = 0;
        long size = 0;
        bool called = CallReported(call, [&] {
            result = RpcExtDescribeParam(ServerBinding, RemoteHandle(StatementHandle),
                                         static_cast<short>(ParameterNumber), &dataType, &size, &decimalDigits,
                                         &nullable);
        });
        if (called && SQL_SUCCEEDED(result)) {
            CallReported(call, [&] {
                if (DataTypePtr != nullptr) *DataTypePtr = dataType;
                // The size travels as 32 bits without sign.
                if (ParameterSizePtr != nullptr) *ParameterSizePtr = static_cast<unsigned long>(size);
                if (DecimalDigitsPtr != nullptr) *DecimalDigitsPtr = decimalDigits;
                if (NullablePtr != nullptr) *NullablePtr = nullable;
            });
        }
    }
    TraceResult(result);
    return result;
}
