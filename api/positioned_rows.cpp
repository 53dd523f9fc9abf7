// SQLSetPos and SQLBulkOperations: the hosted driver makes them on its own
// rowset, in the server's buffers bound as the application bound its
// columns (the fetch laid them out).  The application's cells go to the
// server for the operations that read them (SQLSetPos's SQL_UPDATE, and
// every bulk operation, whose bookmarks at least are read), only as many
// bytes of each as the hosted driver may read; what the hosted driver then
// changed in those buffers (a refreshed row, the bookmark of a row added)
// comes back into the application's, and so do the row statuses it wrote.
// Only the extension carries them: on the first interface they answer
// HYC00 and nothing is sent.
#include "positioned_rows.h"

#include <string.h>

#include "LumetraOdbcExt.h"
#include "binding_registry.h"
#include "call_diagnostics.h"
#include "common/c_type_sizes.h"
#include "deferred_binds.h"
#include "entry_point.h"
#include "extension_features.h"
#include "growable_array.h"
#include "remote_handle.h"
#include "rowset_attributes.h"
#include "rowset_cells.h"
#include "text_extent.h"
#include "transport/extension.h"
#include "transport/remote_guard.h"
#include "transport/values_at_length.h"

namespace {

// The local buffers of one operation; freed whatever happens.
struct PositionedBuffers {
    GrowableArray<BindingRecord> records;
    GrowableArray<ExtColumn> columns;
    GrowableArray<unsigned char> values;
    GrowableArray<short> operations;
    GrowableArray<unsigned char> reply;
    GrowableArray<short> statuses;
    ~PositionedBuffers() {
        FreeArray(records);
        FreeArray(columns);
        FreeArray(values);
        FreeArray(operations);
        FreeArray(reply);
        FreeArray(statuses);
    }
};

// The largest row number a 32-bit driver's SQLSetPos takes (its
// SQLSETPOSIROW is 16 bits).
const long LargestHostedRow = 0xFFFF;

// Why a cell cannot go to the server.
enum class CellRefusal { None, AtExecution, WideIndicator };

// One cell of the application's row in the form of values at their own
// length: its indicator (ExtUnwrittenIndicator without one), the count of
// bytes the hosted driver may read and those bytes.  An access fault in the
// application's memory raises to the caller's guard.
bool AppendCell(const BindingRecord& record, const RowsetAttributes& attributes, SQLULEN row,
                GrowableArray<unsigned char>* values, CellRefusal* refusal) {
    long long indicator = ExtUnwrittenIndicator;
    if (record.clientIndicator != nullptr) {
        indicator = *static_cast<long long*>(RowAddress(record.clientIndicator, attributes, row, sizeof(SQLLEN)));
        if (AtExecution(indicator)) {
            *refusal = CellRefusal::AtExecution;
            return false;
        }
        if (indicator < -0x7FFFFFFFLL || indicator > 0x7FFFFFFFLL || indicator == ExtUnwrittenIndicator) {
            *refusal = CellRefusal::WideIndicator;
            return false;
        }
    }
    const unsigned char* value = nullptr;
    long count = 0;
    bool valueless = indicator == SQL_NULL_DATA || indicator == SQL_COLUMN_IGNORE;
    if (record.clientValue != nullptr && !valueless) {
        value = static_cast<const unsigned char*>(
            RowAddress(record.clientValue, attributes, row, static_cast<size_t>(record.length)));
        long long implied = record.clientIndicator != nullptr ? indicator : ImpliedIndicator(record.targetType);
        count = InputValueBytes(record.targetType, value, implied, record.length);
    }
    int at = values->count;
    long long needed = at + ValueAtLengthBytes(count);
    if (needed > ExtFetchReplyLimit) return false;
    if (needed > values->capacity && !SetCapacity(*values, static_cast<int>(needed > 2LL * values->capacity
                                                                                ? needed
                                                                                : 2LL * values->capacity))) {
        return false;
    }
    long indicator32 = static_cast<long>(indicator);
    unsigned char* cell = values->items + at;
    memset(cell, 0, static_cast<size_t>(ValueAtLengthBytes(count)));
    memcpy(cell, &indicator32, 4);
    memcpy(cell + 4, &count, 4);
    if (count > 0) memcpy(cell + 8, value, static_cast<size_t>(count));
    values->count = at + static_cast<int>(ValueAtLengthBytes(count));
    return true;
}

// The cells of rows [first, first + count) of the application's rowset.
// False with the call's diagnostic when one cannot go.
bool GatherCells(const CallTarget& call, const GrowableArray<BindingRecord>& records,
                 const RowsetAttributes& attributes, SQLULEN first, SQLULEN count,
                 GrowableArray<unsigned char>* values) {
    CellRefusal refusal = CellRefusal::None;
    bool gathered = true;
    bool read = DeliveredLocally(call, [&] {
        for (SQLULEN row = first; gathered && row < first + count; ++row) {
            for (int r = 0; gathered && r < records.count; ++r) {
                gathered = AppendCell(records.items[r], attributes, row, values, &refusal);
            }
        }
    });
    if (!read) return false;
    if (gathered) return true;
    switch (refusal) {
        case CellRefusal::AtExecution:
            PostNotCarried(call, L"a value at execution for a positioned operation is not carried");
            break;
        case CellRefusal::WideIndicator:
            PostInvalidLength(call, L"a length does not fit the 32 bits the server receives");
            break;
        case CellRefusal::None:
            PostOutOfMemory(call);
            break;
    }
    return false;
}

// The application's row operation array, one entry per row of the rowset.
bool GatherOperations(const CallTarget& call, const RowsetAttributes& attributes, long rows,
                      GrowableArray<short>* operations) {
    if (attributes.rowOperations == nullptr) return true;
    if (!SetCapacity(*operations, rows)) {
        PostOutOfMemory(call);
        return false;
    }
    return DeliveredLocally(call, [&] {
        for (long row = 0; row < rows; ++row) operations->items[row] = static_cast<short>(attributes.rowOperations[row]);
        operations->count = rows;
    });
}

// Which rows' cells the operation reads: SQLSetPos's update the row it
// names (every row for 0), each bulk operation the whole rowset; the
// others none.  A row outside the rowset sends none: the hosted driver
// answers for it.
void RowsRead(SQLUSMALLINT function, SQLSETPOSIROW rowNumber, SQLUSMALLINT operation, long rows, long* first,
              long* count) {
    *first = 0;
    *count = 0;
    if (function == SQL_API_SQLBULKOPERATIONS) {
        *count = rows;
    } else if (operation == SQL_UPDATE && rowNumber == 0) {
        *count = rows;
    } else if (operation == SQL_UPDATE && rowNumber <= static_cast<SQLSETPOSIROW>(rows)) {
        *first = static_cast<long>(rowNumber) - 1;
        *count = 1;
    }
}

SQLRETURN PositionedCall(const CallTarget& call, SQLHSTMT statement, SQLUSMALLINT function, SQLSETPOSIROW rowNumber,
                         SQLUSMALLINT operation, SQLUSMALLINT lockType) {
    if (!PositionedThroughExtension()) {
        return RefuseNotCarried(call, L"the server's interface has no procedure for positioned operations");
    }
    RowsetAttributes attributes = FindRowsetAttributes(statement);
    long rows = static_cast<long>(attributes.arraySize);
    PositionedBuffers buffers;
    long long rowBytes = 0;
    bool prepared = CollectColumnRecords(HandleValue(statement), &buffers.records) &&
                    ColumnsAsBound(buffers.records, &buffers.columns, &rowBytes);
    long long replyBytes = rowBytes * rows;
    if (!prepared || replyBytes > ExtFetchReplyLimit ||
        !SetCapacity(buffers.reply, replyBytes > 0 ? static_cast<int>(replyBytes) : 1) ||
        !SetCapacity(buffers.statuses, rows)) {
        PostOutOfMemory(call);
        return SQL_ERROR;
    }
    long first = 0, count = 0;
    RowsRead(function, rowNumber, operation, rows, &first, &count);
    if (!GatherCells(call, buffers.records, attributes, static_cast<SQLULEN>(first), static_cast<SQLULEN>(count),
                     &buffers.values) ||
        !GatherOperations(call, attributes, rows, &buffers.operations)) {
        return SQL_ERROR;
    }
    // The 32-bit hosted driver takes row numbers of 16 bits.  One past them
    // is past a rowset of fewer rows, and answered as the largest is; in a
    // rowset that long it would name another row.
    long wireRow = static_cast<long>(rowNumber);
    if (rowNumber > LargestHostedRow) {
        if (rows >= LargestHostedRow) {
            return RefuseNotCarried(call, L"the hosted driver takes row numbers up to 65535");
        }
        wireRow = LargestHostedRow;
    }
    ExtColumn noColumn = {};
    unsigned char noValue = 0;
    short noOperation = 0;
    long replyLength = 0, rowsInReply = 0, rowsFetched = ExtStatusUnset;
    short emulated = 0;
    SQLRETURN result = SQL_ERROR;
    if (!CallReported(call, [&] {
            result = RpcExtSetPos(ServerBinding, RemoteHandle(statement), static_cast<short>(function), wireRow,
                                  static_cast<short>(operation), static_cast<short>(lockType), rows,
                                  buffers.columns.count, buffers.columns.count > 0 ? buffers.columns.items : &noColumn,
                                  first, count, buffers.values.count,
                                  buffers.values.count > 0 ? buffers.values.items : &noValue, buffers.operations.count,
                                  buffers.operations.count > 0 ? buffers.operations.items : &noOperation,
                                  buffers.reply.capacity, buffers.reply.items, &replyLength, &rowsInReply,
                                  &rowsFetched, buffers.statuses.items, &emulated);
        })) {
        return SQL_ERROR;
    }
    if (emulated != 0) {
        // Answered here: the server's records of an earlier call are not this one's.
        call.target->serverServedLastCall = false;
        return RefuseNotCarried(call, L"the hosted driver fetches this rowset one row at a time, so its rowset is "
                                      L"not the application's");
    }
    // The server bound the hosted driver's columns as these.
    if (result != SQL_ERROR) NoteBindsSent(call.target);
    bool faulted = false;
    RowsetReply reply = {buffers.reply.items, buffers.reply.capacity, replyLength,           rowsInReply,
                         rowsFetched,         buffers.statuses.items, rows};
    if (!LayRowsetReply(call, buffers.records, attributes, reply,
                        L"the server's reply to the positioned operation is malformed", &faulted)) {
        return SQL_ERROR;
    }
    return faulted ? SQLRETURN(SQL_ERROR) : result;
}

}  // namespace

SQLRETURN SetRowOperationsFor(const CallTarget& call, SQLHSTMT statement, SQLPOINTER value) {
    SQLRETURN result = Remote(call, [&] {
        return RpcExtSetRowOperations(ServerBinding, RemoteHandle(statement), static_cast<short>(value != nullptr));
    });
    if (SQL_SUCCEEDED(result)) SetRowsetAttribute(statement, SQL_ATTR_ROW_OPERATION_PTR, value);
    return result;
}

extern "C" SQLRETURN SQL_API SQLSetPos(SQLHSTMT StatementHandle, SQLSETPOSIROW RowNumber, SQLUSMALLINT Operation,
                                       SQLUSMALLINT LockType) {
    return EntryPoint(L"SQLSetPos", TRACED(StatementHandle), TRACED(RowNumber), TRACED(Operation), TRACED(LockType))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            return PositionedCall(call, StatementHandle, SQL_API_SQLSETPOS, RowNumber, Operation, LockType);
        });
}

extern "C" SQLRETURN SQL_API SQLBulkOperations(SQLHSTMT StatementHandle, SQLSMALLINT Operation) {
    return EntryPoint(L"SQLBulkOperations", TRACED(StatementHandle), TRACED(Operation))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            return PositionedCall(call, StatementHandle, SQL_API_SQLBULKOPERATIONS, 0,
                                  static_cast<SQLUSMALLINT>(Operation), 0);
        });
}
