// Bound columns across the process boundary.
//
// The server's driver can only fetch into memory of the server process.
// With the extension's rowsets, SQLBindCol binds the hosted driver's column
// exactly as the application binds it (a null buffer or indicator stays
// null, BufferLength as given) to memory of the server's, and every fetch
// brings back what the hosted driver wrote (rowset_fetch.h).  On the first
// interface SQLBindCol has the server allocate a value buffer and a 32-bit
// indicator for the column and records them beside the application's
// buffer and indicator in ColumnBindings; the indicator is marked unwritten
// at once, so that a column the hosted driver leaves alone is told from one
// it wrote, and each fetch reads across the indicator and the value bytes
// it wrote.  A server pair stays with its column until the column is bound
// anew, unbound or its statement goes: a server in the field keeps the
// column bound to it whatever is freed.  Freeing or dropping the statement
// returns the server buffers of both registries (handles.cpp).
#include "common/odbc_api.h"

#include <string.h>

#include "LumetraOdbcExt.h"
#include "LumetraOdbcRpc.h"
#include "binding_registry.h"
#include "common/c_type_sizes.h"
#include "call_diagnostics.h"
#include "deferred_binds.h"
#include "extension_features.h"
#include "server_life.h"
#include "transport/remote_guard.h"
#include "entry_point.h"
#include "remote_handle.h"
#include "rowset_attributes.h"
#include "rowset_fetch.h"
#include "transport/extension.h"

namespace {

// The record of a column bound as the application asked; its server
// addresses are filled in by the caller.
BindingRecord ColumnRecord(SQLHSTMT statement, SQLUSMALLINT columnNumber, SQLSMALLINT targetType,
                           SQLPOINTER targetValue, long length, SQLLEN bufferLength, SQLLEN* indicator) {
    BindingRecord record;
    record.statement = HandleValue(statement);
    record.clientValue = targetValue;
    record.length = length;
    record.clientIndicator = indicator;
    record.number = columnNumber;
    record.column = true;
    record.targetType = targetType;
    record.bufferLength = static_cast<long>(bufferLength);
    return record;
}

// Stores a column's record in place of any earlier one of its number;
// false when memory ran out.
bool StoreColumn(const BindingRecord& record, BindingRecord* displaced) {
    return AddBinding(ColumnBindings, record, displaced) != BindingOutOfMemory;
}

// Marks the server's indicator unwritten (see the top of the file).
bool ArmIndicator(BindingRecord& record) {
    static const long unwritten = ExtUnwrittenIndicator;
    record.armed = CallGuarded([&] {
        RpcWriteServerMemory(reinterpret_cast<byte*>(const_cast<long*>(&unwritten)), record.serverIndicator,
                             sizeof(unwritten));
    });
    return record.armed;
}

void FreeServerPair(const BindingRecord& record) {
    if (record.serverValue == 0) return;
    CallReported([&] {
        RpcFreeServerMemory(record.serverValue);
        RpcFreeServerMemory(record.serverIndicator);
    });
}

// With the extension's rowsets: the hosted driver's column bound as the
// application binds it; the record keeps the application's side.
SQLRETURN BindCarried(const CallTarget& call, SQLHSTMT statement, BindingRecord record) {
    short given = GivenBuffers(record);
    // A column unbound goes to the hosted driver at once: what it makes of
    // a null buffer and indicator is its own (mdbtools binds them).
    bool deferred = BindsTravelWithFetch() && !call.target->explicitRowDescriptor && given != 0;
    SQLRETURN result = SQL_SUCCESS;
    if (deferred) {
        // As the Driver Manager refuses every other call then.
        if (call.target->awaitingData) return RefuseWhileAwaitingData(call);
        NoteBindsDeferred(call.target);
        record.waitsForFetch = true;
    } else {
        result = Remote(call, [&] {
            return RpcExtBindCol(ServerBinding, RemoteHandle(statement), static_cast<short>(record.number),
                                 record.targetType, record.bufferLength, given);
        });
    }
    // A bind the hosted driver refused leaves the column as it was.
    if (!SQL_SUCCEEDED(result)) return result;
    BindingRecord earlier;
    if (given == 0) {
        RemoveBinding(ColumnBindings, record.statement, record.number, &earlier);
        return result;
    }
    record.carried = true;
    if (!StoreColumn(record, &earlier)) {
        PostOutOfMemory(call);
        return SQL_ERROR;
    }
    return result;
}

// The first interface cannot unbind one column: the server's statement
// unbinds them all, and the others are bound again, each to a new pair
// (the old pairs go once nothing is bound to them).
SQLRETURN UnbindOnFirstInterface(const CallTarget& call, SQLHSTMT statement, SQLUSMALLINT columnNumber) {
    unsigned long long key = HandleValue(statement);
    BindingRecord unbound;
    if (!RemoveBinding(ColumnBindings, key, columnNumber, &unbound)) return SQL_SUCCESS;
    SQLRETURN result = Remote(call, [&] { return RpcSQLFreeStmt(RemoteHandle(statement), SQL_UNBIND); });
    if (!SQL_SUCCEEDED(result)) {
        // Still bound on the server: its record stays.
        BindingRecord none;
        StoreColumn(unbound, &none);
        return result;
    }
    FreeServerPair(unbound);
    int count = CountBindings(ColumnBindings, key);
    for (int index = 0; index < count; ++index) {
        BindingRecord record;
        if (!CopyBindingAt(ColumnBindings, key, index, &record)) break;
        BindingRecord before = record;
        ServerAddress value = 0, indicator = 0;
        SQLRETURN rebound = Remote(call, [&] {
            return RpcSQLBindCol(RemoteHandle(statement), static_cast<short>(record.number), record.targetType, &value,
                                 record.length, &indicator);
        });
        if (!SQL_SUCCEEDED(rebound) || value == 0 || indicator == 0) {
            // The column is no longer bound anywhere: its record goes.
            RemoveBinding(ColumnBindings, key, record.number, &before);
            FreeServerPair(before);
            --index;
            --count;
            result = SQL_ERROR;
            continue;
        }
        record.serverValue = value;
        record.serverIndicator = indicator;
        ArmIndicator(record);
        UpdateBinding(ColumnBindings, record);
        FreeServerPair(before);
    }
    return result;
}

// The first interface: a server pair for the column, recorded beside the
// application's buffers.
SQLRETURN BindRecorded(const CallTarget& call, SQLHSTMT statement, BindingRecord record) {
    ServerAddress valueAddress = 0;
    ServerAddress indicatorAddress = 0;
    SQLRETURN result = Remote(call, [&] {
        return RpcSQLBindCol(RemoteHandle(statement), static_cast<short>(record.number), record.targetType,
                             &valueAddress, record.length, &indicatorAddress);
    });
    BindingRecord earlier;
    if (!SQL_SUCCEEDED(result) || valueAddress == 0 || indicatorAddress == 0) {
        // No new pair: no transfer may touch the buffer the application
        // bound before, whose pair the server may still use.
        RemoveBinding(ColumnBindings, record.statement, record.number, &earlier);
        return result;
    }
    record.serverValue = valueAddress;
    record.serverIndicator = indicatorAddress;
    ArmIndicator(record);
    if (!StoreColumn(record, &earlier)) {
        // The server keeps the column bound to the new pair, which is then
        // never freed rather than freed while bound.
        RemoveBinding(ColumnBindings, record.statement, record.number, &earlier);
        PostOutOfMemory(call);
        result = SQL_ERROR;
    }
    // The server has rebound the column: the earlier pair is unused.
    if (earlier.serverValue != 0 && earlier.serverValue != valueAddress) FreeServerPair(earlier);
    return result;
}

// The column as SQLBindCol asks for it.
SQLRETURN BindColumn(const CallTarget& call, SQLHSTMT statement, SQLUSMALLINT columnNumber, SQLSMALLINT targetType,
                     SQLPOINTER targetValue, SQLLEN bufferLength, SQLLEN* indicator) {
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
    BindingRecord record =
        ColumnRecord(statement, columnNumber, targetType, targetValue, length < 0 ? 0 : length, bufferLength, indicator);
    if (ServerOffers(ExtFeatureRowsets)) return BindCarried(call, statement, record);
    // No buffer and no indicator unbind the column, whatever the type says.
    if (targetValue == nullptr && indicator == nullptr) return UnbindOnFirstInterface(call, statement, columnNumber);
    return BindRecorded(call, statement, record);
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
        .CallReadingRows(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            SQLRETURN result = FetchRowset(call, StatementHandle, ExtFetchByFetch, SQL_FETCH_NEXT, 0);
            // A result read to its end holds nothing the application could lose.
            if (result == SQL_NO_DATA) NoteStatementIdle(call.target);
            return result;
        });
}

extern "C" SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT StatementHandle, SQLSMALLINT FetchOrientation,
                                            SQLLEN FetchOffset) {
    return EntryPoint(L"SQLFetchScroll", TRACED(StatementHandle), TRACED(FetchOrientation), TRACED(FetchOffset))
        .CallReadingRows(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            SQLRETURN result =
                FetchRowset(call, StatementHandle, ExtFetchByFetchScroll, FetchOrientation, FetchOffset);
            if (result == SQL_NO_DATA && FetchOrientation == SQL_FETCH_NEXT) NoteStatementIdle(call.target);
            return result;
        });
}
