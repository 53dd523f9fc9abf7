// Data at execution: SQLParamData and SQLPutData, plain forwards.
#include "common/odbc_api.h"

#include "LumetraOdbcRpc.h"
#include "call_diagnostics.h"
#include "common/guard.h"
#include "remote_handle.h"
#include "common/trace.h"

// The procedure's pointer output is either null or a fresh one-byte block
// allocated by the run time in this process.  It is received into a null
// local first: given the application's variable, the run time would write
// the byte wherever that (output-only, so possibly uninitialised) variable
// happened to point.  A null Value still goes to the run time, which
// refuses it.
extern "C" SQLRETURN SQL_API SQLParamData(SQLHSTMT StatementHandle, SQLPOINTER* Value) {
    TraceHeader(L"SQLParamData");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceParameter(L"Value", static_cast<const void*>(Value));
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] {
        byte* received = nullptr;
        result = RpcSQLParamData(RemoteHandle(StatementHandle), Value != nullptr ? &received : nullptr);
        *Value = received;
    });
    TraceResult(result);
    return result;
}

// One byte of Data travels; the length goes as its low 32 bits, which keep
// SQL_NTS and SQL_NULL_DATA as they are.
extern "C" SQLRETURN SQL_API SQLPutData(SQLHSTMT StatementHandle, SQLPOINTER Data, SQLLEN StrLen_or_Ind) {
    TraceHeader(L"SQLPutData");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceParameter(L"Data", static_cast<const void*>(Data));
    TraceParameter(L"StrLen_or_Ind", StrLen_or_Ind);
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] {
        result = RpcSQLPutData(RemoteHandle(StatementHandle), static_cast<byte*>(Data), static_cast<long>(StrLen_or_Ind));
    });
    TraceResult(result);
    return result;
}
