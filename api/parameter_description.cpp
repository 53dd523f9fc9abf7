// SQLNumParams and SQLDescribeParam: what the hosted driver knows of a
// prepared statement's parameters.  Only the extension carries them; on
// the server's first interface they end in SQL_ERROR with a diagnostic.
#include "common/odbc_api.h"

#include "LumetraOdbcExt.h"
#include "call_diagnostics.h"
#include "carried_parameters.h"
#include "transport/remote_guard.h"
#include "entry_point.h"
#include "remote_handle.h"

namespace {

// The extension's answer, then the outputs delivered only when the hosted
// driver succeeded.
template <typename Procedure, typename Delivery>
SQLRETURN AskThenDeliver(const CallTarget& call, Procedure procedure, Delivery deliver) {
    if (!ParametersTravelWithExecute()) {
        return RefuseNotCarried(call, L"the server's interface does not describe parameters");
    }
    SQLRETURN result = SQL_ERROR;
    bool called = CallReported(call, [&] { result = procedure(); });
    if (called && SQL_SUCCEEDED(result)) CallReported(call, deliver);
    return result;
}

}  // namespace

extern "C" SQLRETURN SQL_API SQLNumParams(SQLHSTMT StatementHandle, SQLSMALLINT* ParameterCountPtr) {
    return EntryPoint(L"SQLNumParams", TRACED(StatementHandle), TRACED(ParameterCountPtr))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            short count = 0;
            return AskThenDeliver(
                call, [&] { return RpcExtNumParams(ServerBinding, RemoteHandle(StatementHandle), &count); },
                [&] {
                    if (ParameterCountPtr != nullptr) *ParameterCountPtr = count;
                });
        });
}

// Each output pointer may be null; what the hosted driver wrote goes into
// those that are not, and only when it succeeded.
extern "C" SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber,
                                              SQLSMALLINT* DataTypePtr, SQLULEN* ParameterSizePtr,
                                              SQLSMALLINT* DecimalDigitsPtr, SQLSMALLINT* NullablePtr) {
    return EntryPoint(L"SQLDescribeParam", TRACED(StatementHandle), TRACED(ParameterNumber))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            short dataType = 0, decimalDigits = 0, nullable = 0;
            long size = 0;
            return AskThenDeliver(
                call,
                [&] {
                    return RpcExtDescribeParam(ServerBinding, RemoteHandle(StatementHandle),
                                               static_cast<short>(ParameterNumber), &dataType, &size, &decimalDigits,
                                               &nullable);
                },
                [&] {
                    if (DataTypePtr != nullptr) *DataTypePtr = dataType;
                    // The size travels as 32 bits without sign.
                    if (ParameterSizePtr != nullptr) *ParameterSizePtr = static_cast<unsigned long>(size);
                    if (DecimalDigitsPtr != nullptr) *DecimalDigitsPtr = decimalDigits;
                    if (NullablePtr != nullptr) *NullablePtr = nullable;
                });
        });
}
