// Exports the driver does not implement: they answer SQL_ERROR at once with
// the driver's HYC00 record, make no remote call and touch none of their
// arguments.
#include "common/odbc_api.h"

#include "call_diagnostics.h"
#include "entry_point.h"

namespace {

SQLRETURN NotImplemented(const CallTarget& call) {
    PostNotCarried(call, L"the driver does not implement this function");
    TraceHeader(L"  Not Impl");
    return SQL_ERROR;
}

}  // namespace

extern "C" SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                           SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
    return EntryPoint(L"SQLGetEnvAttr", TRACED(EnvironmentHandle), TRACED(Attribute), TRACED(Value),
                      TRACED(BufferLength), TRACED(StringLength))
        .Call(SQL_HANDLE_ENV, EnvironmentHandle, NotImplemented);
}

extern "C" SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT StatementHandle, SQLUSMALLINT Option, SQLPOINTER Value) {
    return EntryPoint(L"SQLGetStmtOption", TRACED(StatementHandle), TRACED(Option), TRACED(Value))
        .Call(SQL_HANDLE_STMT, StatementHandle, NotImplemented);
}

// ODBC posts on the connection when one is given, else on the environment.
extern "C" SQLRETURN SQL_API SQLTransact(SQLHENV EnvironmentHandle, SQLHDBC ConnectionHandle,
                                         SQLUSMALLINT CompletionType) {
    auto frame = EntryPoint(L"SQLTransact", TRACED(EnvironmentHandle), TRACED(ConnectionHandle), TRACED(CompletionType));
    return ConnectionHandle != SQL_NULL_HDBC ? frame.Call(SQL_HANDLE_DBC, ConnectionHandle, NotImplemented)
                                             : frame.Call(SQL_HANDLE_ENV, EnvironmentHandle, NotImplemented);
}
