// The cells of a rowset in the application's buffers (see rowset_cells.h).
#include "rowset_cells.h"

#include <string.h>

#include "common/format_wide.h"
#include "transport/extension.h"
#include "transport/remote_guard.h"

// Column-wise with 4-byte elements and no offset, row 2 lies 8 bytes in; row-wise with a bind type
// of 24 and an offset of 100 it lies at 100 + 2 * 24 = 148. The bind offset is read from the
// application's memory, so a call belongs inside a guarded body.
void* RowAddress(void* base, const RowsetAttributes& attributes, SQLULEN row, size_t elementSize) {
    SQLULEN offset = attributes.bindOffset != nullptr ? *attributes.bindOffset : 0;
    SQLULEN stride = attributes.bindType == SQL_BIND_BY_COLUMN ? elementSize : attributes.bindType;
    return static_cast<unsigned char*>(base) + offset + row * stride;
}

CellOutcome LayCell(const BindingRecord& record, const RowsetAttributes& attributes, SQLULEN row, long indicator,
                    const unsigned char* value, long bytes, DWORD* code) {
    auto body = [&] {
        // The count is not compared with the record's length here; LayRowsetReply does that before
        // calling.
        if (bytes > 0 && record.clientValue != nullptr) {
            memcpy(RowAddress(record.clientValue, attributes, row, static_cast<size_t>(record.length)), value,
                   static_cast<size_t>(bytes));
        }
        // The 32-bit indicator is sign-extended to the 8 bytes of an SQLLEN, so SQL_NULL_DATA (-1)
        // is still -1 for the application.
        if (indicator != ExtUnwrittenIndicator && record.clientIndicator != nullptr) {
            *static_cast<long long*>(RowAddress(record.clientIndicator, attributes, row, sizeof(SQLLEN))) = indicator;
        }
    };
    return CallGuardedLocally(body, code) ? CellOutcome::Laid : CellOutcome::Faulted;
}

// The failures are shared by all rows of a rowset: a memory fault is posted once, however many
// cells meet it, and NULLs without an indicator until their limit is reached. The cell still
// counts as failed when nothing more is posted.
bool NoteCell(const CallTarget& call, CellOutcome outcome, DWORD code, SQLULEN row, RowFailures& failures) {
    if (outcome == CellOutcome::Laid) return true;
    if (outcome == CellOutcome::Faulted) {
        if (!failures.faultPosted) PostRemoteFailure(call, code);
        failures.faultPosted = true;
    } else if (failures.nullsPosted < DiagnosticRecordsPerHandle) {
        wchar_t detail[96];
        // Rows count from 0 in the code and from 1 in the message.
        FormatWide(detail, sizeof(detail) / sizeof(detail[0]), L"row %lu: a column bound without an indicator is NULL",
                   static_cast<unsigned long>(row + 1));
        PostIndicatorRequired(call, detail);
        ++failures.nullsPosted;
    }
    return false;
}

void ReportRows(const RowsetAttributes& attributes, long rowsFetched, const short* statuses, SQLULEN count) {
    DWORD code = 0;
    auto body = [&] {
        if (attributes.rowsFetched != nullptr && rowsFetched != ExtStatusUnset) {
            *attributes.rowsFetched = static_cast<SQLULEN>(rowsFetched);
        }
        if (attributes.rowStatus != nullptr && statuses != nullptr) {
            // Statuses form a plain array: neither the bind offset nor the row-wise stride applies
            // to them. The caller's array must hold at least count entries.
            for (SQLULEN row = 0; row < count; ++row) {
                if (statuses[row] != ExtStatusUnset) attributes.rowStatus[row] = static_cast<SQLUSMALLINT>(statuses[row]);
            }
        }
    };
    CallGuardedLocally(body, &code);
}

bool ColumnsAsBound(const GrowableArray<BindingRecord>& records, GrowableArray<ExtColumn>* columns,
                    long long* rowBytes) {
    *rowBytes = 0;
    // Each cell takes 4 bytes of indicator, 4 of count and at most the record's length. Two
    // columns of 4 and 20 bytes give 12 + 28 = 40 a row, so FetchExact reserves 400 for 10 rows.
    for (int r = 0; r < records.count; ++r) {
        const BindingRecord& record = records.items[r];
        // Without a value buffer the length means nothing to the server.
        ExtColumn column = {record.number, record.targetType, record.clientValue != nullptr ? record.bufferLength : 0,
                            GivenBuffers(record)};
        if (!Append(*columns, column)) return false;
        *rowBytes += 8 + (record.clientValue != nullptr ? record.length : 0);
    }
    return true;
}

bool CollectColumnRecords(unsigned long long statement, GrowableArray<BindingRecord>* records) {
    BindingRecord record;
    // The records are copies, so a caller that changes one has to store it back with
    // UpdateBinding.
    for (int index = 0; CopyBindingAt(ColumnBindings, statement, index, &record); ++index) {
        if (!Append(*records, record)) return false;
    }
    return true;
}

bool LayRowsetReply(const CallTarget& call, const GrowableArray<BindingRecord>& records,
                    const RowsetAttributes& attributes, const RowsetReply& reply, const wchar_t* malformed,
                    bool* faulted) {
    // These limits are checked before any cell is laid, so a reply refused here leaves the
    // application's buffers untouched. ExtStatusUnset is let through as a row count because
    // ReportRows skips it.
    if (reply.rowsInReply < 0 || reply.rowsInReply > reply.rows || reply.length < 0 || reply.length > reply.capacity ||
        reply.rowsFetched < ExtStatusUnset || reply.rowsFetched > reply.rows) {
        PostGeneralError(call, malformed);
        return false;
    }
    RowFailures failures;
    // Cells are packed with only the bytes sent, so a row's start cannot be computed; the position
    // must advance cell by cell in the order the columns were sent.
    long at = 0;
    for (long row = 0; row < reply.rowsInReply; ++row) {
        for (int c = 0; c < records.count; ++c) {
            const BindingRecord& record = records.items[c];
            long indicator = 0, bytes = 0;
            // The 8-byte header must fit before it is read: at position 16 of a 20-byte reply, 24
            // exceeds 20 and the reply is malformed.
            if (at + 8 > reply.length) {
                PostGeneralError(call, malformed);
                return false;
            }
            memcpy(&indicator, reply.bytes + at, 4);
            memcpy(&bytes, reply.bytes + at + 4, 4);
            long most = record.clientValue != nullptr ? record.length : 0;
            // A refusal at this point can follow cells already laid; the count and statuses are
            // then not reported.
            if (bytes < 0 || bytes > most || at + 8 + bytes > reply.length) {
                PostGeneralError(call, malformed);
                return false;
            }
            DWORD code = 0;
            // After a fault the remaining cells are still laid, and NoteCell runs for each of them
            // because it stands before the || that keeps an earlier fault.
            CellOutcome outcome =
                LayCell(record, attributes, static_cast<SQLULEN>(row), indicator, reply.bytes + at + 8, bytes, &code);
            *faulted = !NoteCell(call, outcome, code, static_cast<SQLULEN>(row), failures) || *faulted;
            at += 8 + bytes;
        }
    }
    // Reached even when cells faulted, so the application still gets the count and statuses. The
    // statuses must cover the whole array size, not just the rows in the reply.
    ReportRows(attributes, reply.rowsFetched, reply.statuses, attributes.arraySize);
    return true;
}
