// Bound columns across the process boundary.
//
// The server's driver can only fetch into memory of the server process, so
// SQLBindCol has the server allocate a value buffer and a 32-bit indicator
// for the column and records them beside the application's buffer and
// indicator in ColumnBindings.  After every SQLFetch or SQLFetchScroll that
// succeeds (with or without information) each record's value and indicator
// are read across: one call each, or, when the server speaks the extension,
// all of them with the fetch in one call (rowset_fetch.h).
// Freeing or dropping the statement returns the server buffers of both
// registries (handles.cpp).
#include "common/odbc_api.h"

#include <string.h>

#include "LumetraOdbcRpc.h"
#include "binding_release.h"
#include "common/c_type_sizes.h"
#include "call_diagnostics.h"
#include "server_life.h"
#include "transport/remote_guard.h"
#include "entry_point.h"
#include "remote_handle.h"
#include "rowset_attributes.h"
#include "rowset_fetch.h"
#include "transport/extension.h"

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

// The column as SQLBindCol asks for it: bound on the server, then recorded.
SQLRETURN BindColumn(const CallTarget& call, SQLHSTMT statement, SQLUSMALLINT columnNumber, SQLSMALLINT targetType,
                     SQLPOINTER targetValue, SQLLEN bufferLength, SQLLEN* indicator) {
    if (indicator != nullptr) *indicator = 0;
    ServerAddress valueAddress = 0;
    ServerAddress indicatorAddress = 0;
    // ODBC ignores the buffer length of a fixed-length C type, so it can be
    // 0 or larger than the application's variable: the type's size is what
    // the server allocates and what every fetch writes.  Otherwise the low
    // 32 bits travel.
    long fixedSize = FixedCTypeSize(targetType);
    long length = fixedSize > 0 ? fixedSize : static_cast<long>(bufferLength);
    // A negative length is no buffer at all (and ODBC's HY090); the column
    // stays as the server had it.
    if (targetValue != nullptr && length < 0) {
        PostInvalidLength(call, L"BufferLength is negative");
        return SQL_ERROR;
    }
    SQLRETURN result = Remote(call, [&] {
        return RpcSQLBindCol(RemoteHandle(statement), static_cast<short>(columnNumber), targetType, &valueAddress,
                             length, &indicatorAddress);
    });
    BindingRecord record;
    record.statement = HandleValue(statement);
    record.clientValue = targetValue;
    record.serverValue = valueAddress;
    record.length = length;
    record.clientIndicator = indicator;
    record.serverIndicator = indicatorAddress;
    record.number = columnNumber;
    // A null TargetValue or a length of 0 records nothing, and unbinds an
    // earlier record of the column; a null StrLen_or_Ind is recorded as none.
    if (!RecordBinding(ColumnBindings, record, SQL_SUCCEEDED(result))) {
        PostOutOfMemory(call);
        result = SQL_ERROR;
    }
    return result;
}

// A fetch of the first interface, then the bound columns of the row.
template <typename Procedure>
SQLRETURN FetchThenTransfer(const CallTarget& call, SQLHSTMT statement, Procedure procedure) {
    SQLRETURN result = Remote(call, procedure);
    if (SQL_SUCCEEDED(result)) TransferRow(call, HandleValue(statement), &result);
    return result;
}

}  // namespace

extern "C" SQLRETURN SQL_API SQLBindCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType,
                                        SQLPOINTER TargetValue, SQLLEN BufferLength, SQLLEN* StrLen_or_Ind) {
    return EntryPoint(L"SQLBindCol", TRACED(StatementHandle), TRACED(ColumnNumber), TRACED(TargetType),
                      TRACED(TargetValue), TRACED(BufferLength), TRACED(StrLen_or_Ind))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            return BindColumn(call, StatementHandle, ColumnNumber, TargetType, TargetValue, BufferLength,
                              StrLen_or_Ind);
        });
}

extern "C" SQLRETURN SQL_API SQLFetch(SQLHSTMT StatementHandle) {
    return EntryPoint(L"SQLFetch", TRACED(StatementHandle))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            SQLRETURN result =
                FetchesInOneCall()
                    ? FetchRowset(call, StatementHandle, ExtFetchByFetch, SQL_FETCH_NEXT, 0)
                    : FetchThenTransfer(call, StatementHandle, [&] { return RpcSQLFetch(RemoteHandle(StatementHandle)); });
            // A result read to its end holds nothing the application could lose.
            if (result == SQL_NO_DATA) NoteStatementIdle(call.target);
            return result;
        });
}

extern "C" SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT StatementHandle, SQLSMALLINT FetchOrientation,
                                            SQLLEN FetchOffset) {
    return EntryPoint(L"SQLFetchScroll", TRACED(StatementHandle), TRACED(FetchOrientation), TRACED(FetchOffset))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            SQLRETURN result;
            if (FetchesInOneCall()) {
                result = FetchRowset(call, StatementHandle, ExtFetchByFetchScroll, FetchOrientation, FetchOffset);
            } else {
                // The bound columns arrive as after SQLFetch: the fetched row
                // is the one the server's blocks now hold.
                result = FetchThenTransfer(call, StatementHandle, [&] {
                    return RpcSQLFetchScroll(RemoteHandle(StatementHandle), FetchOrientation,
                                             static_cast<long>(FetchOffset));
                });
            }
            if (result == SQL_NO_DATA && FetchOrientation == SQL_FETCH_NEXT) NoteStatementIdle(call.target);
            return result;
        });
}
