// Exports the driver does not implement: they answer SQL_ERROR at once with
// the driver's HYC00 record, make no remote call and touch none of their
// arguments.
#include "common/odbc_api.h"

#include "call_diagnostics.h"
#include "common/trace.h"

namespace {

SQLRETURN NotImplemented(const CallTarget& call) {
    PostNotCarried(call, L"the driver does not implement this function");
    TraceHeader(L"  Not Impl");
    TraceResult(SQL_ERROR);
    return SQL_ERROR;
}

}  // namespace

extern "C" SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                           SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
    TraceHeader(L"SQLGetEnvAttr");
    CallTarget call = BeginCall(SQL_HANDLE_ENV, EnvironmentHandle);
    TraceParameter(L"EnvironmentHandle", static_cast<const void*>(EnvironmentHandle));
    TraceParameter(L"Attribute", Attribute);
    TraceParameter(L"Value", static_cast<const void*>(Value));
    TraceParameter(L"BufferLength", BufferLength);
    TraceParameter(L"StringLength", static_cast<const SQLINTEGER*>(StringLength));
    return NotImplemented(call);
}

extern "C" SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT StatementHandle, SQLUSMALLINT Option, SQLPOINTER Value) {
    TraceHeader(L"SQLGetStmtOption");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceParameter(L"Option", Option);
    TraceParameter(L"Value", static_cast<const void*>(Value));
    return NotImplemented(call);
}

extern "C" SQLRETURN SQL_API SQLTransact(SQLHENV EnvironmentHandle, SQLHDBC ConnectionHandle,
                                         SQLUSMALLINT CompletionType) {
    TraceHeader(L"SQLTransact");
    // ODBC posts on the connection when one is given, else on the environment.
    CallTarget call = ConnectionHandle != SQL_NULL_HDBC ? BeginCall(SQL_HANDLE_DBC, ConnectionHandle)
                                                        : BeginCall(SQL_HANDLE_ENV, EnvironmentHandle);
    TraceParameter(L"EnvironmentHandle", static_cast<const void*>(EnvironmentHandle));
    TraceParameter(L"ConnectionHandle", static_cast<const void*>(ConnectionHandle));
    TraceParameter(L"CompletionType", CompletionType);
    return NotImplemented(call);
}

// Not even traced; only its diagnostic says why it fails.
extern "C" SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC ConnectionHandle, SQLWCHAR* /*InStatementText*/,
                                           SQLINTEGER /*TextLength1*/, SQLWCHAR* /*OutStatementText*/,
                                           SQLINTEGER /*BufferLength*/, SQLINTEGER* /*TextLength2Ptr*/) {
    PostNotCarried(BeginCall(SQL_HANDLE_DBC, ConnectionHandle), L"the driver does not implement this function");
    return SQL_ERROR;
}
