// Exports the driver does not implement: they answer SQL_ERROR at once,
// make no remote call and touch none of their arguments.
#include "common/odbc_api.h"

#include "common/trace.h"

namespace {

SQLRETURN NotImplemented() {
    TraceHeader(L"  Not Impl");
    TraceResult(SQL_ERROR);
    return SQL_ERROR;
}

}  // namespace

extern "C" SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                           SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
    TraceHeader(L"SQLGetEnvAttr");
    TraceParameter(L"EnvironmentHandle", static_cast<const void*>(EnvironmentHandle));
    TraceParameter(L"Attribute", Attribute);
    TraceParameter(L"Value", static_cast<const void*>(Value));
    TraceParameter(L"BufferLength", BufferLength);
    TraceParameter(L"StringLength", static_cast<const SQLINTEGER*>(StringLength));
    return NotImplemented();
}

extern "C" SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT StatementHandle, SQLUSMALLINT Option, SQLPOINTER Value) {
    TraceHeader(L"SQLGetStmtOption");
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceParameter(L"Option", Option);
    TraceParameter(L"Value", static_cast<const void*>(Value));
    return NotImplemented();
}

extern "C" SQLRETURN SQL_API SQLTransact(SQLHENV EnvironmentHandle, SQLHDBC ConnectionHandle,
                                         SQLUSMALLINT CompletionType) {
    TraceHeader(L"SQLTransact");
    TraceParameter(L"EnvironmentHandle", static_cast<const void*>(EnvironmentHandle));
    TraceParameter(L"ConnectionHandle", static_cast<const void*>(ConnectionHandle));
    TraceParameter(L"CompletionType", CompletionType);
    return NotImplemented();
}

// Not even traced.
extern "C" SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC /*ConnectionHandle*/, SQLWCHAR* /*InStatementText*/,
                                           SQLINTEGER /*TextLength1*/, SQLWCHAR* /*OutStatementText*/,
                                           SQLINTEGER /*BufferLength*/, SQLINTEGER* /*TextLength2Ptr*/) {
    return SQL_ERROR;
}
