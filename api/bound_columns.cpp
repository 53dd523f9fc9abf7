// Bound columns across the process boundary.
//
// The server's driver can only fetch into memory of the server process, so
// SQLBindCol has the server allocate a value buffer and a 32-bit indicator
// for the column and records them beside the application's buffer and
// indicator in ColumnBindings.  After every SQLFetch or SQLFetchScroll that
// succeeds (with or without information) each record's value and indicator
// are read across: one call each, or, when the server speaks the extension,
// all of them with the fetch in one call (rowset_fetch.h).
// SQLFreeStmt and SQLFreeHandle return the server buffers of both
// registries when a statement's records go.
#include "common/odbc_api.h"

#include <string.h>

#include "LumetraOdbcRpc.h"
#include "binding_release.h"
#include "c_types.h"
#include "call_diagnostics.h"
#include "carried_parameters.h"
#include "common/guard.h"
#include "remote_handle.h"
#include "rowset_attributes.h"
#include "rowset_fetch.h"
#include "transport/extension.h"
#include "common/trace.h"

namespace {

// One record after a fetch: the application's buffer is zero-filled and
// filled from the server's, its indicator set to 0 and then to the server's
// 32-bit indicator widened with its sign (-1 stays SQL_NULL_DATA, -4
// SQL_NO_TOTAL).  A column bound without an indicator receives the value
// only, and *indicator tells the caller what the server's was.  In a guard
// of its own that writes nothing to the debugger output; false with the
// exception's code when anything raised, and the record is then left as far
// as it got.
bool TransferColumn(const BindingRecord& record, long* indicator, DWORD* code) {
    auto body = [&] {
        memset(record.clientValue, 0, static_cast<size_t>(record.length));
        RpcReadServerMemory(static_cast<byte*>(record.clientValue), record.serverValue,
                            record.length);
        if (record.clientIndicator != nullptr) *record.clientIndicator = 0;
        *indicator = 0;
        RpcReadServerMemory(reinterpret_cast<byte*>(indicator), record.serverIndicator,
                            sizeof(*indicator));
        if (record.clientIndicator != nullptr) *record.clientIndicator = *indicator;
    };
    return CallGuardedCode(body, code);
}

// Every record of the statement, in binding order.  A record that fails
// makes the result SQL_ERROR, and so does a NULL value in a column bound
// without an indicator (22002); the others still arrive.  The first failure
// of each kind is posted on the call.
void TransferRow(const CallTarget& call, unsigned long long statement, SQLRETURN* result) {
    BindingRecord record;
    bool failurePosted = false;
    bool nullPosted = false;
    for (int index = 0; CopyBindingAt(ColumnBindings, statement, index, &record); ++index) {
        if (!IsTransferable(record)) continue;
        long indicator = 0;
        DWORD code = 0;
        if (!TransferColumn(record, &indicator, &code)) {
            *result = SQL_ERROR;
            if (!failurePosted) PostRemoteFailure(call, code);
            failurePosted = true;
        } else if (record.clientIndicator == nullptr && indicator == SQL_NULL_DATA) {
            *result = SQL_ERROR;
            if (!nullPosted) PostIndicatorRequired(call, L"a column bound without an indicator is NULL");
            nullPosted = true;
        }
    }
}

}  // namespace

extern "C" SQLRETURN SQL_API SQLBindCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType,
                                        SQLPOINTER TargetValue, SQLLEN BufferLength, SQLLEN* StrLen_or_Ind) {
    TraceHeader(L"SQLBindCol");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceParameter(L"ColumnNumber", ColumnNumber);
    TraceParameter(L"TargetType", TargetType);
    TraceParameter(L"TargetValue", static_cast<const void*>(TargetValue));
    TraceParameter(L"BufferLength", BufferLength);
    TraceParameter(L"StrLen_or_Ind", static_cast<const SQLLEN*>(StrLen_or_Ind));
    if (StrLen_or_Ind != nullptr) *StrLen_or_Ind = 0;
    ServerAddress valueAddress = 0;
    ServerAddress indicatorAddress = 0;
    // ODBC ignores the buffer length of a fixed-length C type, so it can be
    // 0 or larger than the application's variable: the type's size is what
    // the server allocates and what every fetch writes.  Otherwise the low
    // 32 bits travel.
    long fixedSize = FixedCTypeSize(TargetType);
    long length = fixedSize > 0 ? fixedSize : static_cast<long>(BufferLength);
    // A negative length is no buffer at all (and ODBC's HY090); the column
    // stays as the server had it.
    if (TargetValue != nullptr && length < 0) {
        PostInvalidLength(call, L"BufferLength is negative");
        TraceResult(SQL_ERROR);
        return SQL_ERROR;
    }
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] {
        result = RpcSQLBindCol(RemoteHandle(StatementHandle), static_cast<short>(ColumnNumber), TargetType,
                               &valueAddress, length, &indicatorAddress);
    });

    BindingRecord record;
    record.statement = HandleValue(StatementHandle);
    record.clientValue = TargetValue;
    record.serverValue = valueAddress;
    record.length = length;
    record.clientIndicator = StrLen_or_Ind;
    record.serverIndicator = indicatorAddress;
    record.number = ColumnNumber;
    // A null TargetValue or a length of 0 records nothing, and unbinds an
    // earlier record of the column; a null StrLen_or_Ind is recorded as none.
    if (!RecordBinding(ColumnBindings, record, SQL_SUCCEEDED(result))) {
        PostOutOfMemory(call);
        result = SQL_ERROR;
    }
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLFetch(SQLHSTMT StatementHandle) {
    TraceHeader(L"SQLFetch");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    SQLRETURN result = SQL_ERROR;
    if (FetchesInOneCall()) {
        result = FetchRowset(call, StatementHandle, ExtFetchByFetch, SQL_FETCH_NEXT, 0);
    } else {
        CallReported(call, [&] { result = RpcSQLFetch(RemoteHandle(StatementHandle)); });
        if (SQL_SUCCEEDED(result)) TransferRow(call, HandleValue(StatementHandle), &result);
    }
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT StatementHandle, SQLSMALLINT FetchOrientation,
                                            SQLLEN FetchOffset) {
    TraceHeader(L"SQLFetchScroll");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceParameter(L"FetchOrientation", FetchOrientation);
    TraceParameter(L"FetchOffset", FetchOffset);
    SQLRETURN result = SQL_ERROR;
    if (FetchesInOneCall()) {
        result = FetchRowset(call, StatementHandle, ExtFetchByFetchScroll, FetchOrientation, FetchOffset);
    } else {
        // The bound columns arrive as after SQLFetch: the fetched row is the
        // one the server's blocks now hold.
        CallReported(call, [&] {
            result = RpcSQLFetchScroll(RemoteHandle(StatementHandle), FetchOrientation, static_cast<long>(FetchOffset));
        });
        if (SQL_SUCCEEDED(result)) TransferRow(call, HandleValue(StatementHandle), &result);
    }
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT StatementHandle, SQLUSMALLINT Option) {
    TraceHeader(L"SQLFreeStmt");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceParameter(L"Option", Option);
    unsigned long long statement = HandleValue(StatementHandle);
    CursorChanged(HandleValue(StatementHandle));
    SQLRETURN result = SQL_ERROR;
    // The server drops, unbinds or resets its statement before its buffers go.
    CallReported(call, [&] {
        result = RpcSQLFreeStmt(RemoteHandle(StatementHandle), static_cast<short>(Option));
        if (Option == SQL_DROP || Option == SQL_UNBIND) ReleaseBindings(ColumnBindings, statement);
        if (Option == SQL_DROP || Option == SQL_RESET_PARAMS) ReleaseBindings(ParameterBindings, statement);
    });
    if (Option == SQL_DROP && SQL_SUCCEEDED(result)) ForgetRowsetAttributes(statement);
    if ((Option == SQL_DROP || Option == SQL_RESET_PARAMS) && SQL_SUCCEEDED(result)) ForgetCarriedParameters(statement);
    if (Option == SQL_DROP && SQL_SUCCEEDED(result)) ForgetParameterSetAttributes(statement);
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle) {
    TraceHeader(L"SQLFreeHandle");
    CallTarget call = BeginCall(HandleType, Handle);
    TraceParameter(L"HandleType", HandleType);
    TraceParameter(L"Handle", static_cast<const void*>(Handle));
    // Released before the remote call: afterwards the server may already
    // hand the value to a new statement.
    if (HandleType == SQL_HANDLE_STMT || HandleType == SQL_HANDLE_DESC) ReleaseStatementBindings(HandleValue(Handle));
    if (HandleType == SQL_HANDLE_STMT) {
        ForgetRowsetAttributes(HandleValue(Handle));
        ForgetCarriedParameters(HandleValue(Handle));
        ForgetParameterSetAttributes(HandleValue(Handle));
    }
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] { result = RpcSQLFreeHandle(HandleType, RemoteHandle(Handle)); });
    TraceResult(result);
    return result;
}
