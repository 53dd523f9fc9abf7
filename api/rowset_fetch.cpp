// One remote call per rowset, its reply scattered into the application.
//
// Each row of the reply holds, for every column record in binding order, the
// record's length of value bytes and the 32-bit indicator, read by the
// server from the blocks of SQLBindCol right after the hosted driver fetched
// the row.  Laying it out repeats the row-by-row transfer byte for byte: the
// application's buffer receives the record's length of bytes, its indicator
// the server's widened with its sign, each record in a guard of its own (a
// record that faults makes the result SQL_ERROR; the others still arrive).
#include "rowset_fetch.h"

#include <string.h>

#include "LumetraOdbcExt.h"
#include "binding_registry.h"
#include "transport/remote_guard.h"
#include "growable_array.h"
#include "remote_handle.h"
#include "rowset_attributes.h"
#include "transport/extension.h"
#include "transport/extension_client.h"

namespace {

// The local buffers of one fetch; freed whatever happens.
struct FetchBuffers {
    GrowableArray<BindingRecord> records;
    GrowableArray<ExtTransfer> transfers;
    GrowableArray<unsigned char> reply;
    GrowableArray<short> statuses;
    ~FetchBuffers() {
        SetCapacity(records, 0);
        SetCapacity(transfers, 0);
        SetCapacity(reply, 0);
        SetCapacity(statuses, 0);
    }
};

// The statement's column records and their transfers; false when the
// rowset's reply would not fit the limit or memory runs out.
bool PrepareTransfers(unsigned long long statement, SQLULEN arraySize, FetchBuffers& buffers, long* rowBytes) {
    long long total = 0;
    BindingRecord record;
    for (int index = 0; CopyBindingAt(ColumnBindings, statement, index, &record); ++index) {
        if (!IsTransferable(record)) continue;
        ExtTransfer transfer = {record.serverValue, record.serverIndicator, record.length, 0};
        if (!Append(buffers.records, record) || !Append(buffers.transfers, transfer)) return false;
        total += static_cast<long long>(record.length) + 4;
    }
    if (arraySize > static_cast<SQLULEN>(ExtFetchReplyLimit) ||
        total * static_cast<long long>(arraySize) > ExtFetchReplyLimit) {
        return false;
    }
    *rowBytes = static_cast<long>(total);
    int replyBytes = static_cast<int>(total * static_cast<long long>(arraySize));
    return SetCapacity(buffers.reply, replyBytes > 0 ? replyBytes : 1) &&
           SetCapacity(buffers.statuses, static_cast<int>(arraySize));
}

// Where row `row` of a bound buffer lies: column-wise, `elementSize` apart;
// row-wise, the bind type (the row's size) apart; both after the bind offset.
void* RowAddress(void* base, const RowsetAttributes& attributes, SQLULEN row, size_t elementSize) {
    SQLULEN offset = attributes.bindOffset != nullptr ? *attributes.bindOffset : 0;
    SQLULEN stride = attributes.bindType == SQL_BIND_BY_COLUMN ? elementSize : attributes.bindType;
    return static_cast<unsigned char*>(base) + offset + row * stride;
}

// One row of the reply into the application.  A record that faults makes
// the result SQL_ERROR, and so does a NULL value in a column bound without
// an indicator (22002); the others still arrive.  The first failure of each
// kind is posted on the call.
struct RowFailures {
    bool faultPosted = false;
    bool nullPosted = false;
};

bool LayOutRow(const CallTarget& call, const FetchBuffers& buffers, const RowsetAttributes& attributes, SQLULEN row,
               const unsigned char* source, RowFailures& failures) {
    bool intact = true;
    for (int t = 0; t < buffers.records.count; ++t) {
        const BindingRecord& record = buffers.records.items[t];
        const unsigned char* value = source;
        source += record.length + 4;
        long serverIndicator = 0;
        memcpy(&serverIndicator, value + record.length, sizeof(serverIndicator));
        auto body = [&] {
            void* target = RowAddress(record.clientValue, attributes, row, static_cast<size_t>(record.length));
            memcpy(target, value, static_cast<size_t>(record.length));
            if (record.clientIndicator == nullptr) return;
            long long* indicator = static_cast<long long*>(
                RowAddress(record.clientIndicator, attributes, row, sizeof(SQLLEN)));
            *indicator = 0;
            *indicator = serverIndicator;
        };
        DWORD code = 0;
        if (!CallGuardedCode(body, &code)) {
            intact = false;
            if (!failures.faultPosted) PostRemoteFailure(call, code);
            failures.faultPosted = true;
        } else if (record.clientIndicator == nullptr && serverIndicator == SQL_NULL_DATA) {
            intact = false;
            if (!failures.nullPosted) PostIndicatorRequired(call, L"a column bound without an indicator is NULL");
            failures.nullPosted = true;
        }
    }
    return intact;
}

// The rows fetched and the statuses, where the application asked for them.
void ReportRows(const RowsetAttributes& attributes, const FetchBuffers& buffers, long rowsFetched, SQLRETURN result) {
    CallGuarded([&] {
        if (attributes.rowsFetched != nullptr && (SQL_SUCCEEDED(result) || result == SQL_NO_DATA)) {
            *attributes.rowsFetched = SQL_SUCCEEDED(result) ? static_cast<SQLULEN>(rowsFetched) : 0;
        }
        if (attributes.rowStatus != nullptr && SQL_SUCCEEDED(result)) {
            for (SQLULEN row = 0; row < attributes.arraySize; ++row) {
                attributes.rowStatus[row] = static_cast<SQLUSMALLINT>(buffers.statuses.items[row]);
            }
        }
    });
}

}  // namespace


SQLRETURN FetchRowset(const CallTarget& call, SQLHSTMT statement, short mode, SQLSMALLINT orientation, SQLLEN offset) {
    unsigned long long key = HandleValue(statement);
    RowsetAttributes attributes = FindRowsetAttributes(statement);
    bool forward = mode == ExtFetchByFetch || orientation == SQL_FETCH_NEXT;
    if (attributes.endOfData && forward) {
        FetchBuffers none;
        ReportRows(attributes, none, 0, SQL_NO_DATA);
        return SQL_NO_DATA;
    }
    FetchBuffers buffers;
    long rowBytes = 0;
    if (!PrepareTransfers(key, attributes.arraySize, buffers, &rowBytes)) {
        PostOutOfMemory(call);
        return SQL_ERROR;
    }
    long replyLength = 0;
    long rowsFetched = 0;
    // Every array travels by reference: with no column bound, an empty
    // array still needs an address.
    ExtTransfer none = {};
    ExtTransfer* transfers = buffers.transfers.count > 0 ? buffers.transfers.items : &none;
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] {
        result = RpcExtFetch(ServerBinding, RemoteHandle(statement), mode, orientation, static_cast<long>(offset),
                             static_cast<long>(attributes.arraySize), buffers.transfers.count, transfers,
                             buffers.reply.capacity, buffers.reply.items, &replyLength, &rowsFetched,
                             buffers.statuses.items);
    });
    bool failedRow = false;
    if (SQL_SUCCEEDED(result)) {
        if (rowsFetched < 0 || static_cast<SQLULEN>(rowsFetched) > attributes.arraySize ||
            static_cast<long long>(rowsFetched) * rowBytes > replyLength) {
            return SQL_ERROR;
        }
        RowFailures failures;
        for (long row = 0; row < rowsFetched; ++row) {
            if (buffers.statuses.items[row] == SQL_ROW_ERROR) {
                failedRow = true;
                continue;
            }
            if (!LayOutRow(call, buffers, attributes, static_cast<SQLULEN>(row),
                           buffers.reply.items + static_cast<size_t>(row) * rowBytes, failures)) {
                result = SQL_ERROR;
            }
        }
    }
    // A short rowset without a failed row: the server met the end.
    if (SQL_SUCCEEDED(result) && !failedRow && static_cast<SQLULEN>(rowsFetched) < attributes.arraySize) {
        RememberEndOfData(statement, true);
    } else if (!forward) {
        RememberEndOfData(statement, false);
    }
    ReportRows(attributes, buffers, rowsFetched, result);
    return result;
}
