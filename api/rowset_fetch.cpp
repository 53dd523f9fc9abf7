// Fetching rowsets into the application's buffers (see rowset_fetch.h).
#include "rowset_fetch.h"

#include <stdlib.h>
#include <string.h>

#include "LumetraOdbcExt.h"
#include "LumetraOdbcRpc.h"
#include "binding_registry.h"
#include "common/c_type_sizes.h"
#include "common/format_wide.h"
#include "data_with_fetch.h"
#include "deferred_binds.h"
#include "entry_point.h"
#include "extension_features.h"
#include "growable_array.h"
#include "remote_handle.h"
#include "rowset_attributes.h"
#include "rowset_cells.h"
#include "text_extent.h"
#include "transport/channel_client.h"
#include "transport/extension.h"
#include "transport/remote_guard.h"

namespace {

// The local buffers of one fetch; freed whatever happens.
struct FetchBuffers {
    GrowableArray<BindingRecord> records;
    GrowableArray<ExtTransfer> transfers;
    GrowableArray<ExtColumn> columns;
    GrowableArray<unsigned char> reply;
    GrowableArray<short> statuses;
    GrowableArray<unsigned char> answers;
    ~FetchBuffers() {
        SetCapacity(answers, 0);
        SetCapacity(records, 0);
        SetCapacity(transfers, 0);
        SetCapacity(columns, 0);
        SetCapacity(reply, 0);
        SetCapacity(statuses, 0);
    }
};

// How many bytes of a recorded column's value the hosted driver wrote, by
// ODBC's rules, given its indicator.
long WrittenExtent(const BindingRecord& record, long indicator) {
    return WrittenValueBytes(record.targetType, record.length, indicator);
}

// A cell whose value and indicator come from the server's block: a NULL
// leaves the value alone, and one without an indicator to report it in is
// the row's error; otherwise the bytes written by ODBC's rules.
CellOutcome LayBlockCell(const BindingRecord& record, const RowsetAttributes& attributes, SQLULEN row, long indicator,
                         const unsigned char* value, long available, DWORD* code) {
    if (indicator == SQL_NULL_DATA && record.clientIndicator == nullptr) return CellOutcome::NullWithoutIndicator;
    long bytes = 0;
    if (indicator != ExtUnwrittenIndicator && indicator != SQL_NULL_DATA && record.clientValue != nullptr) {
        bytes = WrittenExtent(record, indicator);
        if (bytes > available) bytes = available;
    }
    return LayCell(record, attributes, row, indicator, value, bytes, code);
}

// No rows: none fetched, and no row at any position of the rowset, as a
// driver that keeps the counters itself reports the end.
void ReportNoData(const RowsetAttributes& attributes) {
    DWORD code = 0;
    auto body = [&] {
        if (attributes.rowsFetched != nullptr) *attributes.rowsFetched = 0;
        if (attributes.rowStatus != nullptr) {
            for (SQLULEN row = 0; row < attributes.arraySize; ++row) attributes.rowStatus[row] = SQL_ROW_NOROW;
        }
    };
    CallGuardedLocally(body, &code);
}

// The result of a rowset whose rows each succeeded, warned or failed: an
// error when every row failed, a warning when any did not plainly succeed.
SQLRETURN RowsetResult(const short* statuses, long rows, SQLRETURN first) {
    bool anyLaid = false;
    bool anyShort = false;
    for (long row = 0; row < rows; ++row) {
        anyLaid = anyLaid || statuses[row] != SQL_ROW_ERROR;
        anyShort = anyShort || statuses[row] != SQL_ROW_SUCCESS;
    }
    if (!anyLaid) return SQL_ERROR;
    return anyShort || first == SQL_SUCCESS_WITH_INFO ? SQLRETURN(SQL_SUCCESS_WITH_INFO) : SQLRETURN(SQL_SUCCESS);
}

// How a rowset ended, for the end-of-data mark.
struct RowsetEnd {
    bool pastShortRowset = false;  // fetched one row at a time, and the end came before the rowset was full
};

// ---- Rowsets exact: RpcExtFetchRowset ----

SQLRETURN FetchExact(const CallTarget& call, SQLHSTMT statement, const RowsetAttributes& attributes, short mode,
                     SQLSMALLINT orientation, SQLLEN offset, RowsetEnd* end) {
    FetchBuffers buffers;
    long long rowBytes = 0;
    bool prepared = CollectColumnRecords(HandleValue(statement), &buffers.records);
    prepared = prepared && ColumnsAsBound(buffers.records, &buffers.columns, &rowBytes);
    long rows = static_cast<long>(attributes.arraySize);
    long long replyBytes = rowBytes * rows;
    // The statement's reply buffer, kept from one fetch to the next.
    GrowableArray<unsigned char>& replyBuffer = call.target->fetchReply;
    long replyCapacity = replyBytes > 0 && replyBytes <= ExtFetchReplyLimit ? static_cast<long>(replyBytes) : 1;
    // One row at a time forward: the SQLGetData calls of the last row are
    // made on this one with the fetch.
    bool forward = mode == ExtFetchByFetch || orientation == SQL_FETCH_NEXT;
    const ExtColumn* calls = nullptr;
    long callCount = 0;
    bool withData = TakeDataCalls(call.target, rows == 1 && forward, &calls, &callCount);
    long answerCapacity = withData ? DataAnswerCapacity(calls, callCount) : 0;
    if (!prepared || replyBytes > ExtFetchReplyLimit ||
        !SetCapacity(replyBuffer, replyCapacity) ||
        !SetCapacity(buffers.statuses, rows) ||
        !SetCapacity(buffers.answers, answerCapacity > 0 ? answerCapacity : 1)) {
        PostOutOfMemory(call);
        return SQL_ERROR;
    }
    ExtColumn none = {};
    ExtColumn* columns = buffers.columns.count > 0 ? buffers.columns.items : &none;
    long replyLength = 0, rowsInReply = 0, rowsFetched = ExtStatusUnset;
    long answerLength = 0, answered = 0;
    short emulated = 0;
    SQLRETURN result = SQL_ERROR;
    ChannelFetch fetch = {RemoteHandle(statement), mode, orientation, static_cast<long>(offset), rows,
                          buffers.columns.count, columns, replyCapacity, replyBuffer.items,
                          &replyLength, &rowsInReply, &rowsFetched, buffers.statuses.items, &emulated,
                          withData ? callCount : 0, calls, withData ? answerCapacity : 0, buffers.answers.items,
                          &answerLength, &answered};
    if (!CallReported(call, [&] {
            if (ChannelFetchCall(fetch, withData, &result)) return;
            if (withData) {
                result = RpcExtFetchWithData(ServerBinding, RemoteHandle(statement), mode, orientation,
                                             static_cast<long>(offset), buffers.columns.count, columns,
                                             replyCapacity, replyBuffer.items, &replyLength, &rowsInReply,
                                             &rowsFetched, buffers.statuses.items, &emulated, callCount,
                                             const_cast<ExtColumn*>(calls), answerCapacity, buffers.answers.items,
                                             &answerLength, &answered);
            } else {
                result = RpcExtFetchRowset(ServerBinding, RemoteHandle(statement), mode, orientation,
                                           static_cast<long>(offset), rows, buffers.columns.count, columns,
                                           replyCapacity, replyBuffer.items, &replyLength, &rowsInReply,
                                           &rowsFetched, buffers.statuses.items, &emulated);
            }
        })) {
        return SQL_ERROR;
    }
    // The server bound the hosted driver's columns as these.
    if (result != SQL_ERROR) NoteBindsSent(call.target);
    if (withData && (answerLength < 0 || answerLength > answerCapacity ||
                     !KeepDataAnswers(call.target, buffers.answers.items, answerLength, answered))) {
        PostGeneralError(call, L"the server's reply to the fetch is malformed");
        return SQL_ERROR;
    }
    bool faulted = false;
    RowsetReply reply = {replyBuffer.items, replyCapacity,          replyLength, rowsInReply,
                         rowsFetched,       buffers.statuses.items, rows};
    if (!LayRowsetReply(call, buffers.records, attributes, reply, L"the server's reply to the fetch is malformed",
                        &faulted) ||
        faulted) {
        return SQL_ERROR;
    }
    end->pastShortRowset = emulated != 0 && SQL_SUCCEEDED(result) && rowsFetched >= 0 && rowsFetched < rows;
    return result;
}

// ---- The first interface, and transfers in one call ----

// Marks the server's indicator of every record the hosted driver wrote
// since it was last marked: after the cursor changed, a column the new
// result lacks is then told from one it writes.
void RearmIndicators(unsigned long long statement, FetchBuffers& buffers) {
    static const long unwritten = ExtUnwrittenIndicator;
    for (int r = 0; r < buffers.records.count; ++r) {
        BindingRecord& record = buffers.records.items[r];
        if (record.armed || record.serverIndicator == 0) continue;
        if (!CallGuarded([&] {
                RpcWriteServerMemory(reinterpret_cast<byte*>(const_cast<long*>(&unwritten)), record.serverIndicator,
                                     sizeof(unwritten));
            })) {
            continue;
        }
        record.armed = true;
        UpdateBinding(ColumnBindings, record);
    }
}

// The hosted driver wrote the record's indicator: it is no longer marked.
void NoteWritten(BindingRecord& record, long indicator) {
    if (!record.armed || indicator == ExtUnwrittenIndicator) return;
    record.armed = false;
    UpdateBinding(ColumnBindings, record);
}

// Values read across up to this size sit on the stack.
const long StackValueBytes = 4096;

// One record of the row the server's blocks hold: its indicator, then as
// many bytes of its value as the hosted driver wrote.  False (and *code)
// when the server could not be read or the application's memory faulted.
CellOutcome TransferCell(BindingRecord& record, const RowsetAttributes& attributes, SQLULEN row, DWORD* code) {
    long indicator = 0;
    long readIndicator = 0;
    auto readIndicatorBody = [&] {
        readIndicator = RpcReadServerMemory(reinterpret_cast<byte*>(&indicator), record.serverIndicator,
                                            sizeof(indicator));
    };
    if (!CallGuardedCode(readIndicatorBody, code)) return CellOutcome::Faulted;
    if (readIndicator != 1) {
        *code = ERROR_READ_FAULT;
        return CellOutcome::Faulted;
    }
    NoteWritten(record, indicator);
    long bytes = 0;
    if (indicator != ExtUnwrittenIndicator && indicator != SQL_NULL_DATA && record.clientValue != nullptr) {
        bytes = WrittenExtent(record, indicator);
    }
    unsigned char local[StackValueBytes];
    unsigned char* value = bytes <= StackValueBytes ? local : static_cast<unsigned char*>(malloc(static_cast<size_t>(bytes)));
    if (value == nullptr) {
        *code = ERROR_NOT_ENOUGH_MEMORY;
        return CellOutcome::Faulted;
    }
    // The buffer travels to the server too: nothing of this process's goes with it.
    memset(value, 0, static_cast<size_t>(bytes));
    long readValue = 1;
    auto readValueBody = [&] { readValue = RpcReadServerMemory(value, record.serverValue, bytes); };
    bool read = bytes == 0 || CallGuardedCode(readValueBody, code);
    CellOutcome outcome = CellOutcome::Faulted;
    if (read && readValue != 1) {
        *code = ERROR_READ_FAULT;
    } else if (read) {
        outcome = LayBlockCell(record, attributes, row, indicator, value, bytes, code);
    }
    if (value != local) free(value);
    return outcome;
}

// A remote fetch of one row on the first interface.
SQLRETURN FetchOneRow(const CallTarget& call, SQLHSTMT statement, short mode, SQLSMALLINT orientation, SQLLEN offset) {
    return Remote(call, [&] {
        return mode == ExtFetchByFetch ? RpcSQLFetch(RemoteHandle(statement))
                                       : RpcSQLFetchScroll(RemoteHandle(statement), orientation,
                                                           static_cast<long>(offset));
    });
}

// The first interface: the rowset one remote fetch per row, each row's
// columns read across.  A row that fails to fetch ends the rowset; one
// whose columns fail is the row's error (SQL_ROW_ERROR).
SQLRETURN FetchByRows(const CallTarget& call, SQLHSTMT statement, const RowsetAttributes& attributes, short mode,
                      SQLSMALLINT orientation, SQLLEN offset, RowsetEnd* end) {
    long rows = static_cast<long>(attributes.arraySize);
    bool forward = mode == ExtFetchByFetch || orientation == SQL_FETCH_NEXT;
    // The rowsets that start from the current one would need the last
    // rowset's length on a cursor that moves one row at a time.
    if (rows > 1 && !forward && orientation != SQL_FETCH_FIRST && orientation != SQL_FETCH_ABSOLUTE) {
        return RefuseNotCarried(call, L"the server's interface scrolls one row at a time");
    }
    FetchBuffers buffers;
    if (!CollectColumnRecords(HandleValue(statement), &buffers.records) || !SetCapacity(buffers.statuses, rows)) {
        PostOutOfMemory(call);
        return SQL_ERROR;
    }
    if (TakeRearm(statement)) RearmIndicators(HandleValue(statement), buffers);
    short* statuses = buffers.statuses.items;
    RowFailures failures;
    SQLRETURN first = SQL_SUCCESS;
    long fetched = 0;
    for (; fetched < rows; ++fetched) {
        SQLRETURN result = fetched == 0 ? FetchOneRow(call, statement, mode, orientation, offset)
                                        : FetchOneRow(call, statement, mode, SQL_FETCH_NEXT, 0);
        if (fetched == 0) {
            first = result;
            if (!SQL_SUCCEEDED(result)) {
                if (result == SQL_NO_DATA) ReportNoData(attributes);
                return result;
            }
        } else if (result == SQL_NO_DATA) {
            end->pastShortRowset = rows > 1;
            break;
        } else if (!SQL_SUCCEEDED(result)) {
            statuses[fetched++] = SQL_ROW_ERROR;
            break;
        }
        bool laid = true;
        for (int r = 0; r < buffers.records.count; ++r) {
            BindingRecord& record = buffers.records.items[r];
            if (record.serverIndicator == 0) continue;
            DWORD code = 0;
            CellOutcome outcome = TransferCell(record, attributes, static_cast<SQLULEN>(fetched), &code);
            laid = NoteCell(call, outcome, code, static_cast<SQLULEN>(fetched), failures) && laid;
        }
        statuses[fetched] = !laid ? SQL_ROW_ERROR
                            : result == SQL_SUCCESS ? SQL_ROW_SUCCESS
                                                    : SQL_ROW_SUCCESS_WITH_INFO;
    }
    for (long row = fetched; row < rows; ++row) statuses[row] = SQL_ROW_NOROW;
    ReportRows(attributes, fetched, statuses, attributes.arraySize);
    return RowsetResult(statuses, fetched, first);
}

// Transfers in one call (RpcExtFetch): the server fetches row after row into
// its blocks and sends each row's values and indicators as the blocks held
// them; the driver keeps of each value what the hosted driver wrote.
SQLRETURN FetchTransfers(const CallTarget& call, SQLHSTMT statement, const RowsetAttributes& attributes, short mode,
                         SQLSMALLINT orientation, SQLLEN offset, RowsetEnd* end) {
    FetchBuffers buffers;
    bool prepared = CollectColumnRecords(HandleValue(statement), &buffers.records);
    long long rowBytes = 0;
    for (int r = 0; prepared && r < buffers.records.count; ++r) {
        const BindingRecord& record = buffers.records.items[r];
        // The server moves at least one value byte of each block.
        long length = record.length > 0 ? record.length : 1;
        ExtTransfer transfer = {record.serverValue, record.serverIndicator, length, 0};
        prepared = record.serverIndicator != 0 && Append(buffers.transfers, transfer);
        rowBytes += length + 4;
    }
    long rows = static_cast<long>(attributes.arraySize);
    if (!prepared || rowBytes * rows > ExtFetchReplyLimit ||
        !SetCapacity(buffers.reply, rowBytes * rows > 0 ? static_cast<int>(rowBytes * rows) : 1) ||
        !SetCapacity(buffers.statuses, rows)) {
        PostOutOfMemory(call);
        return SQL_ERROR;
    }
    if (TakeRearm(statement)) RearmIndicators(HandleValue(statement), buffers);
    long replyLength = 0;
    long rowsFetched = 0;
    // Every array travels by reference: with no column bound, an empty
    // array still needs an address.
    ExtTransfer none = {};
    ExtTransfer* transfers = buffers.transfers.count > 0 ? buffers.transfers.items : &none;
    SQLRETURN result = SQL_ERROR;
    if (!CallReported(call, [&] {
            result = RpcExtFetch(ServerBinding, RemoteHandle(statement), mode, orientation, static_cast<long>(offset),
                                 rows, buffers.transfers.count, transfers, buffers.reply.capacity, buffers.reply.items,
                                 &replyLength, &rowsFetched, buffers.statuses.items);
        })) {
        return SQL_ERROR;
    }
    if (!SQL_SUCCEEDED(result)) {
        if (result == SQL_NO_DATA) ReportNoData(attributes);
        return result;
    }
    if (rowsFetched < 0 || rowsFetched > rows || static_cast<long long>(rowsFetched) * rowBytes > replyLength) {
        PostGeneralError(call, L"the server's reply to the fetch is malformed");
        return SQL_ERROR;
    }
    RowFailures failures;
    short* statuses = buffers.statuses.items;
    // A short rowset without a failed row: the server met the end on its way.
    bool failedRow = false;
    for (long row = 0; row < rowsFetched; ++row) failedRow = failedRow || statuses[row] == SQL_ROW_ERROR;
    end->pastShortRowset = rows > 1 && rowsFetched < rows && !failedRow;
    for (long row = 0; row < rowsFetched; ++row) {
        if (statuses[row] == SQL_ROW_ERROR) continue;
        const unsigned char* source = buffers.reply.items + static_cast<size_t>(row) * static_cast<size_t>(rowBytes);
        bool laid = true;
        for (int r = 0; r < buffers.records.count; ++r) {
            BindingRecord& record = buffers.records.items[r];
            long length = buffers.transfers.items[r].Length;
            long indicator = 0;
            memcpy(&indicator, source + length, sizeof(indicator));
            NoteWritten(record, indicator);
            DWORD code = 0;
            CellOutcome outcome =
                LayBlockCell(record, attributes, static_cast<SQLULEN>(row), indicator, source, length, &code);
            laid = NoteCell(call, outcome, code, static_cast<SQLULEN>(row), failures) && laid;
            source += length + 4;
        }
        if (!laid) statuses[row] = SQL_ROW_ERROR;
    }
    for (long row = rowsFetched; row < rows; ++row) statuses[row] = SQL_ROW_NOROW;
    ReportRows(attributes, rowsFetched, statuses, attributes.arraySize);
    return rowsFetched > 0 ? RowsetResult(statuses, rowsFetched, result) : result;
}

}  // namespace

SQLRETURN FetchRowset(const CallTarget& call, SQLHSTMT statement, short mode, SQLSMALLINT orientation, SQLLEN offset) {
    RowsetAttributes attributes = FindRowsetAttributes(statement);
    bool forward = mode == ExtFetchByFetch || orientation == SQL_FETCH_NEXT;
    if (forward && attributes.endOfData) {
        ReportNoData(attributes);
        return SQL_NO_DATA;
    }
    RememberEndOfData(statement, false);
    RememberPastShortRowset(statement, false);
    RowsetEnd end;
    SQLRETURN result;
    if (ServerOffers(ExtFeatureRowsets)) {
        result = FetchExact(call, statement, attributes, mode, orientation, offset, &end);
    } else if (FetchesInOneCall()) {
        result = FetchTransfers(call, statement, attributes, mode, orientation, offset, &end);
    } else {
        result = FetchByRows(call, statement, attributes, mode, orientation, offset, &end);
    }
    if ((forward && result == SQL_NO_DATA) || end.pastShortRowset) RememberEndOfData(statement, true);
    if (end.pastShortRowset) RememberPastShortRowset(statement, true);
    return result;
}

SQLRETURN SetRowsetAttributeFor(const CallTarget& call, SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value) {
    if (SetRowsetAttribute(statement, attribute, value)) return SQL_SUCCESS;
    PostInvalidAttributeValue(call, L"a row array of no rows, or of more than a rowset of the server may hold");
    return SQL_ERROR;
}

bool StandsPastShortRowset(SQLHSTMT statement) { return FindRowsetAttributes(statement).pastShortRowset; }
