// The cells of a rowset in the application's buffers: where each row of a
// bound buffer lies, laying one column's value and indicator there, and
// the rows, counts and statuses of a reply of the extension's rowset form
// (each cell's indicator, a count and the bytes the hosted driver wrote).
// Shared by the fetches and the positioned operations, whose replies have
// the same form.
#pragma once

#include "LumetraOdbcExt.h"
#include "binding_registry.h"
#include "call_diagnostics.h"
#include "common/odbc_api.h"
#include "growable_array.h"
#include "rowset_attributes.h"

// Where row `row` of a bound buffer lies: column-wise, `elementSize` apart;
// row-wise, the bind type (the row's size) apart; both after the bind offset.
void* RowAddress(void* base, const RowsetAttributes& attributes, SQLULEN row, size_t elementSize);

enum class CellOutcome { Laid, Faulted, NullWithoutIndicator };

// One column's cell of one row into the application: `bytes` value bytes
// (none for 0) and the indicator unless the hosted driver did not write it.
// A fault in the application's memory leaves the cell as far as it got.
CellOutcome LayCell(const BindingRecord& record, const RowsetAttributes& attributes, SQLULEN row, long indicator,
                    const unsigned char* value, long bytes, DWORD* code);

// What one row's columns came to, and the failures already posted.
struct RowFailures {
    bool faultPosted = false;
    int nullsPosted = 0;
};

// Counts a cell's outcome for its row: false when the row failed.
bool NoteCell(const CallTarget& call, CellOutcome outcome, DWORD code, SQLULEN row, RowFailures& failures);

// The rows fetched and the statuses where the application asked for them:
// rowsFetched ExtStatusUnset and statuses of ExtStatusUnset leave its
// variables alone.
void ReportRows(const RowsetAttributes& attributes, long rowsFetched, const short* statuses, SQLULEN count);

// The statement's column records (statement is its server handle value),
// in binding order; false when memory is short.
bool CollectColumnRecords(unsigned long long statement, GrowableArray<BindingRecord>* records);

// The statement's column records as the extension sends them, and the
// bytes a row of them takes in a reply at most.  False when memory is short.
bool ColumnsAsBound(const GrowableArray<BindingRecord>& records, GrowableArray<ExtColumn>* columns,
                    long long* rowBytes);

// A rowset reply of the extension as it came back: its bytes within the
// capacity asked for, the rows in it, the rows fetched and one status per
// row of the rowset.
struct RowsetReply {
    const unsigned char* bytes;
    long capacity;
    long length;
    long rowsInReply;
    long rowsFetched;
    const short* statuses;
    long rows;
};

// The reply's rows laid into the application's buffers, cell after cell
// in the records' order, then its count and statuses reported; *faulted
// when a cell could not be laid (its row's failure posted).  False, with
// the call's error posted (`malformed` its text), when the reply does not
// have the form.
bool LayRowsetReply(const CallTarget& call, const GrowableArray<BindingRecord>& records,
                    const RowsetAttributes& attributes, const RowsetReply& reply, const wchar_t* malformed,
                    bool* faulted);
