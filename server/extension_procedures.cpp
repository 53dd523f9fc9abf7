// The extension interface (LumetraOdbcExt.idl): negotiation, fetches with
// their transfers in one call, and the values the first interface cannot
// bring back.
//
// A rowset (RpcExtFetchRowset) is fetched by the hosted driver itself, in
// one call, into buffers the server lays out for the columns as the
// application bound them: its BufferLength for each value, no value buffer
// or no indicator where the application gave none.  Every buffer is filled
// with ExtUnwrittenByte before the call, so that the reply carries what the
// hosted driver wrote and nothing else; its rows fetched and row statuses
// are its own, and so are its diagnostics, row by row.  A hosted driver
// that takes no row arrays gets the rowset fetched row after row.
//
// The older RpcExtFetch fills a rowset row after row from the one-row
// blocks of RpcSQLBindCol.  The hosted driver never sees an array size
// above 1 for those blocks, so it never writes past one.
#include "LumetraOdbcExt.h"
#include "channel_server.h"
#include "common/c_type_sizes.h"
#include "data_with_fetch.h"
#include "hosted_call.h"
#include "server_blocks.h"
#include "statement_state.h"
#include "transport/extension.h"
#include "transport/values_at_length.h"
#include "value_sizes.h"
#include "wire_values.h"

#include <string.h>

#include <map>
#include <mutex>
#include <vector>

namespace {

// Where one column's cells lie in a row of a rowset buffer: the 32-bit
// indicator, then the value, each 8-aligned; room past the value takes a
// terminator the hosted driver writes beyond the length it was given.
struct ColumnPlace {
    ExtColumn column;
    long indicatorOffset = 0;
    long valueOffset = 0;
    long valueBytes = 0;  // the application's value: what may come back
};

struct RowsetLayout {
    std::vector<ColumnPlace> places;
    long rowBytes = 0;
    long rows = 0;
};

// A statement's rowset as the server set it up in the hosted driver.  The
// count and status buffers stay where the hosted driver was told they are
// until the statement goes.
struct RowsetState {
    // Rows of the last rowset fetched row by row: the hosted cursor stands
    // on the last of them, which relative orientations must allow for.
    long lastRows = 1;
    // The hosted driver refused a row-array attribute: rowsets of more
    // than one row go row by row, and counts and statuses are the server's.
    bool arraysRefused = false;
    bool countersSet = false;      // ROWS_FETCHED_PTR and ROW_STATUS_PTR point here
    SQLULEN arraySize = 1;         // the hosted ROW_ARRAY_SIZE
    SQLULEN bindType = 0;          // the hosted ROW_BIND_TYPE
    SQLULEN fetched = 0;           // where it writes the rows it fetched
    SQLUSMALLINT* statuses = nullptr;
    long statusCapacity = 0;
    // The columns bound to buffer in this layout (valid while bound).
    bool bound = false;
    std::vector<ExtColumn> columns;
    long boundRows = 0;
    unsigned char* buffer = nullptr;
    // The application's SQL_ATTR_ROW_OPERATION_PTR entries, where the
    // hosted driver was told they are.
    std::vector<SQLUSMALLINT> operations;
    bool operationsSet = false;
};

std::mutex RowsetLock;
std::map<SQLHSTMT, RowsetState> Rowsets;

// The statement's state, made on first use; it lives until the statement
// goes (ForgetLastRowset), and only the statement's own calls use it.
RowsetState& RowsetOf(SQLHSTMT statement) {
    std::lock_guard<std::mutex> hold(RowsetLock);
    return Rowsets[statement];
}

long TakeLastRowsetRows(SQLHSTMT statement) { return RowsetOf(statement).lastRows; }

}  // namespace

void ForgetLastRowset(SQLHANDLE statement) {
    std::lock_guard<std::mutex> hold(RowsetLock);
    auto found = Rowsets.find(statement);
    if (found == Rowsets.end()) return;
    HeapFree(GetProcessHeap(), 0, found->second.statuses);
    Rowsets.erase(found);
}

void ForgetRowsetLayout(SQLHANDLE statement, bool singleRows) {
    RowsetState* state = nullptr;
    {
        std::lock_guard<std::mutex> hold(RowsetLock);
        auto found = Rowsets.find(statement);
        if (found == Rowsets.end()) return;
        state = &found->second;
    }
    state->bound = false;
    state->buffer = nullptr;
    if (singleRows && state->arraySize != 1) {
        SQLRETURN result = HostedWithoutRecord(
            [&] { return SQLSetStmtAttrW(statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0); });
        if (SQL_SUCCEEDED(result)) state->arraySize = 1;
    }
}

namespace {

void StoreLastRowsetRows(SQLHSTMT statement, long rows) { RowsetOf(statement).lastRows = rows > 1 ? rows : 1; }

// The first row of a rowset.  With one-row rowsets the hosted driver gets
// the application's call unchanged; with longer ones the orientations that
// count from the current rowset are turned into offsets from the row the
// hosted cursor stands on.
SQLRETURN FetchFirstRow(SQLHSTMT statement, short mode, short orientation, long offset, long arraySize) {
    if (mode == ExtFetchByFetch) return Hosted(SQL_HANDLE_STMT, statement, [&] { return SQLFetch(statement); });
    long lastRows = TakeLastRowsetRows(statement);
    if (arraySize > 1 || lastRows > 1) {
        switch (orientation) {
            case SQL_FETCH_PRIOR:
                orientation = SQL_FETCH_RELATIVE;
                offset = -(lastRows - 1) - arraySize;
                break;
            case SQL_FETCH_RELATIVE:
                offset -= lastRows - 1;
                break;
            case SQL_FETCH_LAST:
                orientation = SQL_FETCH_ABSOLUTE;
                offset = -arraySize;
                break;
            default:
                break;
        }
    }
    return Hosted(SQL_HANDLE_STMT, statement, [&] { return SQLFetchScroll(statement, orientation, offset); });
}

SQLRETURN FetchNextRow(SQLHSTMT statement, short mode) {
    return Hosted(SQL_HANDLE_STMT, statement, [&] {
        return mode == ExtFetchByFetch ? SQLFetch(statement) : SQLFetchScroll(statement, SQL_FETCH_NEXT, 0);
    });
}

// Bytes of one row in the reply, or -1 when a transfer is malformed or the
// total does not fit.
long RowBytes(const ExtTransfer* transfers, long count) {
    long long total = 0;
    for (long t = 0; t < count; ++t) {
        if (transfers[t].Length <= 0) return -1;
        total += static_cast<long long>(transfers[t].Length) + 4;
        if (total > ExtFetchReplyLimit) return -1;
    }
    return static_cast<long>(total);
}

// One row's transfers into the reply.  A range that is not inside a live
// block leaves zeros, as a refused read leaves the row-by-row transfer's
// zero-filled buffer and indicator.
void CopyRow(const ExtTransfer* transfers, long count, unsigned char* row) {
    for (long t = 0; t < count; ++t) {
        ReadHandedOutMemory(transfers[t].Value, row, transfers[t].Length);
        row += transfers[t].Length;
        ReadHandedOutMemory(transfers[t].Indicator, row, 4);
        row += 4;
    }
}

SQLUSMALLINT RowStatusOf(SQLRETURN result) {
    if (result == SQL_SUCCESS) return SQL_ROW_SUCCESS;
    return result == SQL_SUCCESS_WITH_INFO ? SQL_ROW_SUCCESS_WITH_INFO : SQL_ROW_ERROR;
}

}  // namespace

long RpcExtNegotiate(handle_t /*Binding*/, long ClientVersion, long ClientFeatures, long* ServerVersion,
                     long* ServerFeatures) {
    *ServerVersion = ExtensionVersion;
    long offered = (ExtFeaturesOffered & ~ExtFeatureChannel) | ChannelFeatures();
    *ServerFeatures = ClientVersion >= ExtensionVersion ? (ClientFeatures & offered) : 0;
    return 1;
}

short RpcExtFetch(handle_t /*Binding*/, hyper StatementHandle, short FetchMode, short FetchOrientation,
                  long FetchOffset, long RowArraySize, long TransferCount, ExtTransfer* Transfers,
                  long ReplyCapacity, byte* Reply, long* ReplyLength, long* RowsFetched, short* RowStatus) {
    *ReplyLength = 0;
    *RowsFetched = 0;
    for (long row = 0; row < RowArraySize; ++row) RowStatus[row] = SQL_ROW_NOROW;
    REQUIRE_HANDLE(StatementHandle);
    long rowBytes = RowBytes(Transfers, TransferCount);
    if (RowArraySize < 1 || rowBytes < 0 || (FetchMode != ExtFetchByFetch && FetchMode != ExtFetchByFetchScroll) ||
        static_cast<long long>(rowBytes) * RowArraySize > ReplyCapacity) {
        return SQL_ERROR;
    }
    memset(Reply, 0, static_cast<size_t>(ReplyCapacity));
    SQLHSTMT statement = ToHandle(StatementHandle);
    SQLRETURN first = FetchFirstRow(statement, FetchMode, FetchOrientation, FetchOffset, RowArraySize);
    if (!SQL_SUCCEEDED(first)) {
        StoreLastRowsetRows(statement, 1);
        return first;
    }
    SQLRETURN result = first;
    long rows = 0;
    for (SQLRETURN fetched = first;;) {
        RowStatus[rows] = static_cast<short>(RowStatusOf(fetched));
        if (SQL_SUCCEEDED(fetched)) CopyRow(Transfers, TransferCount, Reply + static_cast<size_t>(rows) * rowBytes);
        ++rows;
        // Any row short of plain success makes the rowset's result
        // SQL_SUCCESS_WITH_INFO; a row that failed ends the rowset.
        if (fetched != SQL_SUCCESS) result = SQL_SUCCESS_WITH_INFO;
        if (!SQL_SUCCEEDED(fetched) || rows == RowArraySize) break;
        fetched = FetchNextRow(statement, FetchMode);
        if (fetched == SQL_NO_DATA) break;
    }
    StoreLastRowsetRows(statement, rows);
    *RowsFetched = rows;
    *ReplyLength = rows * rowBytes;
    return result;
}

// An attribute's or a descriptor field's length the hosted driver leaves
// alone comes back as ExtUnwrittenIndicator, which the driver does not pass on.
short RpcExtGetValue(handle_t /*Binding*/, short ValueKind, hyper Handle, short Record, long Identifier,
                     long BufferLength, byte* Value, long* Length) {
    *Length = 0;
    if (BufferLength < 0) return SQL_ERROR;
    memset(Value, 0, static_cast<size_t>(BufferLength));
    REQUIRE_HANDLE(Handle);
    SQLHANDLE handle = ToHandle(Handle);
    SQLRETURN result = SQL_ERROR;
    switch (ValueKind) {
        case ExtValueConnectAttr: {
            SQLINTEGER length = ExtUnwrittenIndicator;
            result = Hosted(SQL_HANDLE_DBC, handle,
                            [&] { return SQLGetConnectAttrW(handle, Identifier, Value, BufferLength, &length); });
            *Length = length;
            break;
        }
        case ExtValueStmtAttr: {
            SQLINTEGER length = ExtUnwrittenIndicator;
            result = Hosted(SQL_HANDLE_STMT, handle,
                            [&] { return SQLGetStmtAttrW(handle, Identifier, Value, BufferLength, &length); });
            *Length = length;
            break;
        }
        case ExtValueCursorName: {
            SQLSMALLINT length = 0;
            long characters = BufferLength / static_cast<long>(sizeof(SQLWCHAR));
            if (characters > 0x7FFF) characters = 0x7FFF;
            result = Hosted(SQL_HANDLE_STMT, handle, [&] {
                return SQLGetCursorNameW(handle, reinterpret_cast<SQLWCHAR*>(Value),
                                         static_cast<SQLSMALLINT>(characters), &length);
            });
            *Length = length;
            break;
        }
        case ExtValueDescField: {
            SQLINTEGER length = ExtUnwrittenIndicator;
            result = Hosted(SQL_HANDLE_DESC, handle, [&] {
                return SQLGetDescFieldW(handle, Record, static_cast<SQLSMALLINT>(Identifier), Value, BufferLength,
                                        &length);
            });
            *Length = length;
            break;
        }
        case ExtValueFunctions: {
            // The hosted driver writes one word, or the whole array for the
            // two "all functions" identifiers.
            long words = Identifier == SQL_API_ODBC3_ALL_FUNCTIONS ? SQL_API_ODBC3_ALL_FUNCTIONS_SIZE
                         : Identifier == SQL_API_ALL_FUNCTIONS     ? 100
                                                                   : 1;
            if (BufferLength < words * static_cast<long>(sizeof(SQLUSMALLINT))) return SQL_ERROR;
            result = Hosted(SQL_HANDLE_DBC, handle, [&] {
                return SQLGetFunctions(handle, static_cast<SQLUSMALLINT>(Identifier),
                                       reinterpret_cast<SQLUSMALLINT*>(Value));
            });
            *Length = words * static_cast<long>(sizeof(SQLUSMALLINT));
            break;
        }
        default:
            break;
    }
    return result;
}

short RpcExtGetDescRec(handle_t /*Binding*/, hyper DescriptorHandle, short RecNumber, short BufferLength,
                       wchar_t* Name, short* StringLength, short* Type, short* SubType, long* Length,
                       short* Precision, short* Scale, short* Nullable) {
    *StringLength = *Type = *SubType = *Precision = *Scale = *Nullable = 0;
    *Length = 0;
    if (BufferLength < 0) return SQL_ERROR;
    memset(Name, 0, static_cast<size_t>(BufferLength) * sizeof(wchar_t));
    REQUIRE_HANDLE(DescriptorHandle);
    SQLSMALLINT stringLength = 0, type = 0, subType = 0, precision = 0, scale = 0, nullable = 0;
    SQLLEN length = 0;
    SQLRETURN result = Hosted(SQL_HANDLE_DESC, ToHandle(DescriptorHandle), [&] {
        return SQLGetDescRecW(ToHandle(DescriptorHandle), RecNumber, reinterpret_cast<SQLWCHAR*>(Name), BufferLength,
                              &stringLength, &type, &subType, &length, &precision, &scale, &nullable);
    });
    *StringLength = stringLength;
    *Type = type;
    *SubType = subType;
    *Length = length;
    *Precision = precision;
    *Scale = scale;
    *Nullable = nullable;
    return result;
}

short RpcExtSpecialColumns(handle_t /*Binding*/, hyper StatementHandle, short IdentifierType, wchar_t* CatalogName,
                           short NameLength1, wchar_t* SchemaName, short NameLength2, wchar_t* TableName,
                           short NameLength3, short Scope, short Nullable) {
    REQUIRE_HANDLE(StatementHandle);
    CountedText catalog = TakeText(CatalogName, NameLength1);
    CountedText schema = TakeText(SchemaName, NameLength2);
    CountedText table = TakeText(TableName, NameLength3);
    return Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle), [&] {
        return SQLSpecialColumnsW(ToHandle(StatementHandle), static_cast<SQLUSMALLINT>(IdentifierType),
                                  catalog.NameOrNull(), catalog.ShortLength(), schema.NameOrNull(),
                                  schema.ShortLength(), table.NameOrNull(), table.ShortLength(),
                                  static_cast<SQLUSMALLINT>(Scope), static_cast<SQLUSMALLINT>(Nullable));
    });
}

short RpcExtCatalog(handle_t /*Binding*/, hyper StatementHandle, short Function, wchar_t* Name1, short NameLength1,
                    wchar_t* Name2, short NameLength2, wchar_t* Name3, short NameLength3, wchar_t* Name4,
                    short NameLength4, wchar_t* Name5, short NameLength5, wchar_t* Name6, short NameLength6) {
    REQUIRE_HANDLE(StatementHandle);
    SQLHSTMT statement = ToHandle(StatementHandle);
    CountedText n[] = {TakeText(Name1, NameLength1), TakeText(Name2, NameLength2), TakeText(Name3, NameLength3),
                       TakeText(Name4, NameLength4), TakeText(Name5, NameLength5), TakeText(Name6, NameLength6)};
    return Hosted(SQL_HANDLE_STMT, statement, [&]() -> SQLRETURN {
        switch (Function) {
            case SQL_API_SQLPRIMARYKEYS:
                return SQLPrimaryKeysW(statement, n[0].NameOrNull(), n[0].ShortLength(), n[1].NameOrNull(),
                                       n[1].ShortLength(), n[2].NameOrNull(), n[2].ShortLength());
            case SQL_API_SQLFOREIGNKEYS:
                return SQLForeignKeysW(statement, n[0].NameOrNull(), n[0].ShortLength(), n[1].NameOrNull(),
                                       n[1].ShortLength(), n[2].NameOrNull(), n[2].ShortLength(), n[3].NameOrNull(),
                                       n[3].ShortLength(), n[4].NameOrNull(), n[4].ShortLength(), n[5].NameOrNull(),
                                       n[5].ShortLength());
            case SQL_API_SQLPROCEDURES:
                return SQLProceduresW(statement, n[0].NameOrNull(), n[0].ShortLength(), n[1].NameOrNull(),
                                      n[1].ShortLength(), n[2].NameOrNull(), n[2].ShortLength());
            case SQL_API_SQLPROCEDURECOLUMNS:
                return SQLProcedureColumnsW(statement, n[0].NameOrNull(), n[0].ShortLength(), n[1].NameOrNull(),
                                            n[1].ShortLength(), n[2].NameOrNull(), n[2].ShortLength(),
                                            n[3].NameOrNull(), n[3].ShortLength());
            case SQL_API_SQLTABLEPRIVILEGES:
                return SQLTablePrivilegesW(statement, n[0].NameOrNull(), n[0].ShortLength(), n[1].NameOrNull(),
                                           n[1].ShortLength(), n[2].NameOrNull(), n[2].ShortLength());
            case SQL_API_SQLCOLUMNPRIVILEGES:
                return SQLColumnPrivilegesW(statement, n[0].NameOrNull(), n[0].ShortLength(), n[1].NameOrNull(),
                                            n[1].ShortLength(), n[2].NameOrNull(), n[2].ShortLength(),
                                            n[3].NameOrNull(), n[3].ShortLength());
            default:
                return SQL_ERROR;
        }
    });
}

short RpcExtSetDescRec(handle_t /*Binding*/, hyper DescriptorHandle, short RecNumber, short Type, short SubType,
                       long Length, short Precision, short Scale, short Given, byte* Data, long DataLength,
                       long StringLength, long Indicator) {
    REQUIRE_HANDLE(DescriptorHandle);
    if (DataLength < 0 || DataLength > ExtValueLimit) return SQL_ERROR;
    // The bytes, then the length and the indicator, in one block kept with
    // the record: the hosted driver reads them at execute or fetch time.
    size_t dataBytes = (static_cast<size_t>(DataLength) + 3) & ~static_cast<size_t>(3);
    unsigned char* kept = static_cast<unsigned char*>(KeepBlock(
        ToHandle(DescriptorHandle), KeptUse::DescriptorRecord, RecNumber, dataBytes + 2 * sizeof(SQLLEN)));
    if (kept == nullptr) return SQL_ERROR;
    memcpy(kept, Data, static_cast<size_t>(DataLength));
    SQLLEN* length = reinterpret_cast<SQLLEN*>(kept + dataBytes);
    SQLLEN* indicator = length + 1;
    *length = StringLength;
    *indicator = Indicator;
    return Hosted(SQL_HANDLE_DESC, ToHandle(DescriptorHandle), [&] {
        return SQLSetDescRec(ToHandle(DescriptorHandle), RecNumber, Type, SubType, Length, Precision, Scale,
                             (Given & ExtGivenData) != 0 ? kept : nullptr,
                             (Given & ExtGivenStringLength) != 0 ? length : nullptr,
                             (Given & ExtGivenIndicator) != 0 ? indicator : nullptr);
    });
}

short RpcExtSetEnvAttr(handle_t /*Binding*/, hyper EnvironmentHandle, long Attribute, byte* Value, long ValueLength,
                       long StringLength) {
    REQUIRE_HANDLE(EnvironmentHandle);
    if (ValueLength < 0 || ValueLength > ExtValueLimit) return SQL_ERROR;
    void* kept = KeepBlock(ToHandle(EnvironmentHandle), KeptUse::Attribute, Attribute,
                           static_cast<size_t>(ValueLength) + sizeof(SQLWCHAR));
    if (kept == nullptr) return SQL_ERROR;
    memcpy(kept, Value, static_cast<size_t>(ValueLength));
    return Hosted(SQL_HANDLE_ENV, ToHandle(EnvironmentHandle),
                  [&] { return SQLSetEnvAttr(ToHandle(EnvironmentHandle), Attribute, kept, StringLength); });
}

namespace {

// Room past each value for what a hosted driver writes beyond the length
// it was given (a terminator), which never comes back.
const long CellSlack = 8;

long RoundUp8(long bytes) { return (bytes + 7) & ~7L; }

// The layout of a rowset of the columns: false when a column is malformed,
// a row would not fit, or the reply could not hold the rowset.
bool PlanRowset(const ExtColumn* columns, long count, long rows, long replyCapacity, RowsetLayout* layout) {
    long long offset = 0;
    long long replyRow = 0;
    for (long c = 0; c < count; ++c) {
        const ExtColumn& column = columns[c];
        bool value = (column.Given & ExtGivenData) != 0;
        if (column.Number < 0 || column.Number > 0x7FFF || (column.Given & ~(ExtGivenData | ExtGivenIndicator)) != 0 ||
            (value && (column.BufferLength < 0 || column.BufferLength > ExtFetchReplyLimit))) {
            return false;
        }
        ColumnPlace place;
        place.column = column;
        long fixed = FixedCTypeSize(static_cast<SQLSMALLINT>(column.TargetType));
        place.valueBytes = value ? (fixed > 0 ? fixed : column.BufferLength) : 0;
        long allocated = value ? RoundUp8(column.BufferLength > FixedValueSize(static_cast<SQLSMALLINT>(column.TargetType))
                                              ? column.BufferLength
                                              : FixedValueSize(static_cast<SQLSMALLINT>(column.TargetType))) +
                                     CellSlack
                               : 0;
        place.indicatorOffset = static_cast<long>(offset);
        place.valueOffset = static_cast<long>(offset + 8);
        offset += 8 + allocated;
        replyRow += 8 + place.valueBytes;
        if (offset > ExtFetchReplyLimit) return false;
        layout->places.push_back(place);
    }
    if (rows < 1 || rows > ExtRowArrayLimit || replyRow * rows > replyCapacity ||
        (offset > 0 ? offset : 8) * rows > 2LL * ExtFetchReplyLimit) {
        return false;
    }
    layout->rowBytes = offset > 0 ? static_cast<long>(offset) : 8;
    layout->rows = rows;
    return true;
}

bool SameColumns(const std::vector<ExtColumn>& bound, const RowsetLayout& layout) {
    if (bound.size() != layout.places.size()) return false;
    for (size_t c = 0; c < bound.size(); ++c) {
        const ExtColumn& a = bound[c];
        const ExtColumn& b = layout.places[c].column;
        if (a.Number != b.Number || a.TargetType != b.TargetType || a.BufferLength != b.BufferLength ||
            a.Given != b.Given) {
            return false;
        }
    }
    return true;
}

SQLRETURN SetStatementAttribute(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value) {
    return HostedWithoutRecord([&] { return SQLSetStmtAttrW(statement, attribute, value, 0); });
}

// The hosted statement's row-array attributes for a rowset of rows rows
// bound rowBytes apart.  A hosted driver that refuses one gets one row at
// a time from then on, and counts and statuses are the server's.
void SetRowArrays(SQLHSTMT statement, RowsetState& state, long rows, long rowBytes) {
    if (state.arraysRefused) return;
    bool refused = false;
    if (state.bindType != static_cast<SQLULEN>(rowBytes)) {
        refused = !SQL_SUCCEEDED(SetStatementAttribute(statement, SQL_ATTR_ROW_BIND_TYPE,
                                                       reinterpret_cast<SQLPOINTER>(static_cast<ULONG_PTR>(rowBytes))));
        if (!refused) state.bindType = static_cast<SQLULEN>(rowBytes);
    }
    if (!refused && state.statusCapacity < rows) {
        SQLUSMALLINT* statuses = static_cast<SQLUSMALLINT*>(
            HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, static_cast<size_t>(rows) * sizeof(SQLUSMALLINT)));
        refused = statuses == nullptr || !SQL_SUCCEEDED(SetStatementAttribute(statement, SQL_ATTR_ROW_STATUS_PTR, statuses));
        if (refused) {
            HeapFree(GetProcessHeap(), 0, statuses);
        } else {
            // The hosted driver writes into the new statuses from now on.
            HeapFree(GetProcessHeap(), 0, state.statuses);
            state.statuses = statuses;
            state.statusCapacity = rows;
        }
    }
    if (!refused && !state.countersSet) {
        refused = !SQL_SUCCEEDED(SetStatementAttribute(statement, SQL_ATTR_ROWS_FETCHED_PTR, &state.fetched));
        state.countersSet = !refused;
    }
    if (!refused && state.arraySize != static_cast<SQLULEN>(rows)) {
        SQLULEN size = static_cast<SQLULEN>(rows);
        refused = !SQL_SUCCEEDED(SetStatementAttribute(statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(size)));
        // A driver that takes a smaller size than asked gives fewer rows
        // than the application's array holds: row by row instead.
        SQLULEN taken = 0;
        if (!refused) {
            HostedWithoutRecord([&] { return SQLGetStmtAttrW(statement, SQL_ATTR_ROW_ARRAY_SIZE, &taken, 0, nullptr); });
            refused = taken != size;
        }
        if (!refused) state.arraySize = size;
    }
    if (!refused) return;
    state.arraysRefused = true;
    if (state.arraySize != 1 || rows != 1) {
        SetStatementAttribute(statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1));
        state.arraySize = 1;
    }
}

// The statement's columns bound in the hosted driver to a rowset buffer of
// the layout, unless they already are; SQL_ERROR when one cannot be.
SQLRETURN BindRowset(SQLHSTMT statement, RowsetState& state, const RowsetLayout& layout, long bufferRows) {
    if (state.bound && state.boundRows >= bufferRows && SameColumns(state.columns, layout)) return SQL_SUCCESS;
    state.bound = false;
    unsigned char* buffer =
        AllocateColumnMemory(static_cast<size_t>(layout.rowBytes) * static_cast<size_t>(bufferRows));
    if (buffer == nullptr) return SQL_ERROR;
    // A column bound before and not now is unbound: what the hosted driver
    // does with it (a warning, a row's error) would be this fetch's.
    for (int column : ColumnsBoundToMemory(statement)) {
        bool kept = false;
        for (const ColumnPlace& place : layout.places) kept = kept || place.column.Number == column;
        if (kept) continue;
        HostedWithoutRecord([&] {
            return SQLBindCol(statement, static_cast<SQLUSMALLINT>(column), SQL_C_CHAR, nullptr, 0, nullptr);
        });
        ColumnMemoryBound(statement, column, nullptr);
    }
    // Columns bound to blocks of one row would be written past by a rowset.
    for (int column : TakeHandedOutColumns(statement)) {
        HostedWithoutRecord([&] {
            return SQLBindCol(statement, static_cast<SQLUSMALLINT>(column), SQL_C_CHAR, nullptr, 0, nullptr);
        });
    }
    for (const ColumnPlace& place : layout.places) {
        const ExtColumn& column = place.column;
        SQLSMALLINT type = static_cast<SQLSMALLINT>(column.TargetType);
        bool value = (column.Given & ExtGivenData) != 0;
        bool indicator = (column.Given & ExtGivenIndicator) != 0;
        SQLRETURN bound = HostedWithoutRecord([&] {
            return SQLBindCol(statement, static_cast<SQLUSMALLINT>(column.Number), type,
                              value ? buffer + place.valueOffset : nullptr,
                              value ? HostedBufferLength(type, column.BufferLength) : column.BufferLength,
                              indicator ? reinterpret_cast<SQLLEN*>(buffer + place.indicatorOffset) : nullptr);
        });
        if (!SQL_SUCCEEDED(bound)) {
            DiscardColumnMemory(buffer);
            return SQL_ERROR;
        }
        ColumnMemoryBound(statement, column.Number, buffer);
    }
    DiscardColumnMemory(buffer);  // (when no column took it)
    state.columns.clear();
    for (const ColumnPlace& place : layout.places) state.columns.push_back(place.column);
    state.boundRows = bufferRows;
    state.buffer = layout.places.empty() ? nullptr : buffer;
    state.bound = !layout.places.empty();
    return SQL_SUCCESS;
}

// Where the run of unwritten bytes that ends the value starts: looked at
// eight bytes at a time (a text is mostly shorter than its buffer).
long UnwrittenTailStart(const unsigned char* value, long bytes) {
    const unsigned long long unwritten = 0x0101010101010101ULL * ExtUnwrittenByte;
    long last = bytes;
    while (last >= 8) {
        unsigned long long word;
        memcpy(&word, value + last - 8, 8);
        if (word != unwritten) break;
        last -= 8;
    }
    while (last > 0 && value[last - 1] == ExtUnwrittenByte) --last;
    return last;
}

// How many bytes of a value the hosted driver wrote, from the first: up to
// the last byte it changed, a fixed-size value whole, and binary data as
// long as its indicator says where that is longer.
long WrittenBytes(const unsigned char* value, const ColumnPlace& place, bool indicatorWritten, long indicator) {
    long last = UnwrittenTailStart(value, place.valueBytes);
    if (indicatorWritten && indicator == SQL_NULL_DATA) return last;
    SQLSMALLINT type = static_cast<SQLSMALLINT>(place.column.TargetType);
    if (FixedCTypeSize(type) > 0) {
        // A driver that reports the value's own size (or reports no length)
        // wrote all of it, whatever its last bytes are (a GUID's may equal the
        // pattern); one that reports another length wrote what it changed
        // (mdbtools puts a text into an integer's buffer).
        if (indicatorWritten && indicator >= 0 && indicator != FixedCTypeSize(type)) return last;
        return last > 0 || indicatorWritten ? place.valueBytes : 0;
    }
    if (indicatorWritten && type == SQL_C_BINARY) {
        long claimed = indicator >= 0 && indicator < place.valueBytes ? indicator : place.valueBytes;
        if (claimed > last) last = claimed;
    }
    return last;
}

// The statement's rowset state for a call on a rowset of `rows` rows of
// the layout: the SQLGetData calls made ahead are forgotten (the cursor
// moves, or the rows change), and the hosted row arrays are set.
RowsetState& StartRowsetCall(SQLHSTMT statement, long rows, const RowsetLayout& layout) {
    ForgetDataCalls(statement);
    RowsetState& state = RowsetOf(statement);
    SetRowArrays(statement, state, rows, layout.rowBytes);
    return state;
}

// A rowset reply before anything is known: nothing in it, no count and no
// status written.
void ClearRowsetReply(long rows, long* replyLength, long* rowsInReply, long* rowsFetched, short* rowStatus,
                      short* emulated) {
    *replyLength = 0;
    *rowsInReply = 0;
    *rowsFetched = ExtStatusUnset;
    *emulated = 0;
    for (long row = 0; row < rows; ++row) rowStatus[row] = ExtStatusUnset;
}

// One row of the buffer into the reply: for each column its indicator
// (ExtUnwrittenIndicator when none was written), the count of value bytes
// the hosted driver wrote and those bytes.  False when it wrote nothing.
bool AppendRow(const RowsetLayout& layout, const unsigned char* row, unsigned char* reply, long* length) {
    bool written = false;
    for (const ColumnPlace& place : layout.places) {
        long indicator = ExtUnwrittenIndicator;
        if ((place.column.Given & ExtGivenIndicator) != 0) memcpy(&indicator, row + place.indicatorOffset, 4);
        bool indicatorWritten = indicator != ExtUnwrittenIndicator;
        long bytes = (place.column.Given & ExtGivenData) != 0
                         ? WrittenBytes(row + place.valueOffset, place, indicatorWritten, indicator)
                         : 0;
        unsigned char* target = reply + *length;
        memcpy(target, &indicator, 4);
        memcpy(target + 4, &bytes, 4);
        if (bytes > 0) memcpy(target + 8, row + place.valueOffset, static_cast<size_t>(bytes));
        *length += 8 + bytes;
        written = written || indicatorWritten || bytes > 0;
    }
    return written;
}

// The rowset in one hosted call.  Its rows fetched and statuses come back
// where the hosted driver wrote them.
SQLRETURN FetchWholeRowset(SQLHSTMT statement, RowsetState& state, const RowsetLayout& layout, short mode,
                           short orientation, long offset, byte* reply, long* replyLength, long* rowsInReply,
                           long* rowsFetched, short* rowStatus, short* emulated) {
    if (state.buffer != nullptr) {
        memset(state.buffer, ExtUnwrittenByte, static_cast<size_t>(layout.rowBytes) * static_cast<size_t>(layout.rows));
    }
    const SQLULEN unwrittenCount = static_cast<SQLULEN>(static_cast<unsigned long>(ExtUnwrittenIndicator));
    const SQLUSMALLINT unwrittenStatus = static_cast<SQLUSMALLINT>(ExtUnwrittenByte * 0x101);
    if (state.countersSet) {
        state.fetched = unwrittenCount;
        for (long row = 0; row < state.statusCapacity; ++row) state.statuses[row] = unwrittenStatus;
    }
    SQLRETURN result = Hosted(SQL_HANDLE_STMT, statement, [&] {
        return mode == ExtFetchByFetch ? SQLFetch(statement) : SQLFetchScroll(statement, orientation, offset);
    });
    if (state.countersSet) {
        if (state.fetched != unwrittenCount && state.fetched <= static_cast<SQLULEN>(layout.rows)) {
            *rowsFetched = static_cast<long>(state.fetched);
        }
        for (long row = 0; row < layout.rows; ++row) {
            if (state.statuses[row] != unwrittenStatus) rowStatus[row] = static_cast<short>(state.statuses[row]);
        }
    } else {
        // One row, and a hosted driver that keeps no counters: the
        // server's, from the result.
        *emulated = 1;
        if (SQL_SUCCEEDED(result) || result == SQL_NO_DATA) *rowsFetched = SQL_SUCCEEDED(result) ? 1 : 0;
        if (SQL_SUCCEEDED(result)) {
            rowStatus[0] = result == SQL_SUCCESS ? SQL_ROW_SUCCESS : SQL_ROW_SUCCESS_WITH_INFO;
        }
    }
    if (state.buffer == nullptr) return result;
    long length = 0;
    for (long row = 0; row < layout.rows; ++row) {
        if (AppendRow(layout, state.buffer + static_cast<size_t>(row) * layout.rowBytes, reply, &length)) {
            *rowsInReply = row + 1;
            *replyLength = length;
        }
    }
    return result;
}

// The rowset row after row, for a hosted driver without row arrays: each
// row fetched into the buffer's first row and appended to the reply.  A
// row that fails ends the rowset; the counts and statuses are the server's.
SQLRETURN FetchRowByRow(SQLHSTMT statement, RowsetState& state, const RowsetLayout& layout, short mode,
                        short orientation, long offset, byte* reply, long* replyLength, long* rowsInReply,
                        long* rowsFetched, short* rowStatus, short* emulated) {
    *emulated = 1;
    long length = 0;
    long rows = 0;
    SQLRETURN result = SQL_SUCCESS;
    for (;;) {
        if (state.buffer != nullptr) memset(state.buffer, ExtUnwrittenByte, static_cast<size_t>(layout.rowBytes));
        SQLRETURN fetched = rows == 0 ? FetchFirstRow(statement, mode, orientation, offset, layout.rows)
                                      : FetchNextRow(statement, mode);
        if (rows == 0 && !SQL_SUCCEEDED(fetched)) {
            StoreLastRowsetRows(statement, 1);
            if (fetched == SQL_NO_DATA) *rowsFetched = 0;
            return fetched;
        }
        if (rows > 0 && fetched == SQL_NO_DATA) break;
        rowStatus[rows] = static_cast<short>(RowStatusOf(fetched));
        if (state.buffer != nullptr && SQL_SUCCEEDED(fetched)) {
            AppendRow(layout, state.buffer, reply, &length);
        } else {
            // A failed row brings nothing: every column unwritten.
            static const unsigned char nothing[8] = {0xA5, 0xA5, 0xA5, 0xA5, 0, 0, 0, 0};
            for (size_t c = 0; c < layout.places.size(); ++c) {
                memcpy(reply + length, nothing, 8);
                length += 8;
            }
        }
        ++rows;
        if (fetched != SQL_SUCCESS) result = SQL_SUCCESS_WITH_INFO;
        if (!SQL_SUCCEEDED(fetched) || rows == layout.rows) break;
    }
    for (long row = rows; row < layout.rows; ++row) rowStatus[row] = SQL_ROW_NOROW;
    StoreLastRowsetRows(statement, rows);
    *rowsFetched = rows;
    *rowsInReply = rows;
    *replyLength = length;
    return result;
}

}  // namespace

short RpcExtBindCol(handle_t /*Binding*/, hyper StatementHandle, short ColumnNumber, short TargetType,
                    long BufferLength, short Given) {
    REQUIRE_HANDLE(StatementHandle);
    bool value = (Given & ExtGivenData) != 0;
    bool indicator = (Given & ExtGivenIndicator) != 0;
    if ((Given & ~(ExtGivenData | ExtGivenIndicator)) != 0 ||
        (value && (BufferLength < 0 || BufferLength > ExtFetchReplyLimit))) {
        return SQL_ERROR;
    }
    SQLHSTMT statement = ToHandle(StatementHandle);
    // A cell holds one row: the hosted driver is told to fetch one row at a
    // time again before it is bound (the next rowset binds every column anew).
    ForgetRowsetLayout(statement, true);
    // The indicator, then the value with room past it, as in a rowset row.
    long allocated = 0;
    if (value) {
        long fixed = FixedValueSize(TargetType);
        allocated = RoundUp8(BufferLength > fixed ? BufferLength : fixed) + CellSlack;
    }
    unsigned char* memory = nullptr;
    if (value || indicator) {
        memory = AllocateColumnMemory(static_cast<size_t>(8 + allocated));
        if (memory == nullptr) return SQL_ERROR;
    }
    SQLRETURN result = Hosted(SQL_HANDLE_STMT, statement, [&] {
        return SQLBindCol(statement, static_cast<SQLUSMALLINT>(ColumnNumber), TargetType,
                          value ? memory + 8 : nullptr, value ? HostedBufferLength(TargetType, BufferLength) : BufferLength,
                          indicator ? reinterpret_cast<SQLLEN*>(memory) : nullptr);
    });
    if (!SQL_SUCCEEDED(result)) {
        DiscardColumnMemory(memory);
        return result;
    }
    ColumnMemoryBound(statement, ColumnNumber, memory);
    return result;
}

short RpcExtFetchRowset(handle_t /*Binding*/, hyper StatementHandle, short FetchMode, short FetchOrientation,
                        long FetchOffset, long RowArraySize, long ColumnCount, ExtColumn* Columns, long ReplyCapacity,
                        byte* Reply, long* ReplyLength, long* RowsInReply, long* RowsFetched, short* RowStatus,
                        short* Emulated) {
    ClearRowsetReply(RowArraySize, ReplyLength, RowsInReply, RowsFetched, RowStatus, Emulated);
    REQUIRE_HANDLE(StatementHandle);
    RowsetLayout layout;
    if ((FetchMode != ExtFetchByFetch && FetchMode != ExtFetchByFetchScroll) || ColumnCount < 0 ||
        !PlanRowset(Columns, ColumnCount, RowArraySize, ReplyCapacity, &layout)) {
        return SQL_ERROR;
    }
    SQLHSTMT statement = ToHandle(StatementHandle);
    RowsetState& state = StartRowsetCall(statement, RowArraySize, layout);
    bool byRows = RowArraySize > 1 && state.arraysRefused;
    if (!SQL_SUCCEEDED(BindRowset(statement, state, layout, byRows ? 1 : RowArraySize))) return SQL_ERROR;
    if (byRows) {
        return FetchRowByRow(statement, state, layout, FetchMode, FetchOrientation, FetchOffset, Reply, ReplyLength,
                             RowsInReply, RowsFetched, RowStatus, Emulated);
    }
    StoreLastRowsetRows(statement, 1);
    return FetchWholeRowset(statement, state, layout, FetchMode, FetchOrientation, FetchOffset, Reply, ReplyLength,
                            RowsInReply, RowsFetched, RowStatus, Emulated);
}

namespace {

// The application's cells of ValueRows rows from FirstRow laid into the
// rowset buffer, in the form of values at their own lengths: each column's
// indicator (into the row's indicator when the column has one), a count and
// the bytes, padded to 4; zeros past each value, as a parameter's.  False
// when the form does not fit the layout.
bool LayPositionedValues(const RowsetLayout& layout, unsigned char* buffer, long firstRow, long valueRows,
                         const unsigned char* values, long length) {
    long long at = 0;
    for (long row = firstRow; row < firstRow + valueRows; ++row) {
        unsigned char* cells = buffer + static_cast<size_t>(row) * static_cast<size_t>(layout.rowBytes);
        memset(cells, 0, static_cast<size_t>(layout.rowBytes));
        for (const ColumnPlace& place : layout.places) {
            if (length - at < 8) return false;
            long indicator = 0, count = 0;
            memcpy(&indicator, values + at, 4);
            memcpy(&count, values + at + 4, 4);
            bool hasIndicator = (place.column.Given & ExtGivenIndicator) != 0;
            if (count < 0 || count > place.valueBytes || ValueAtLengthBytes(count) > length - at ||
                (!hasIndicator && indicator != ExtUnwrittenIndicator)) {
                return false;
            }
            if (hasIndicator) {
                SQLLEN hosted = indicator;
                memcpy(cells + place.indicatorOffset, &hosted, sizeof(hosted));
            }
            memcpy(cells + place.valueOffset, values + at + 8, static_cast<size_t>(count));
            at += ValueAtLengthBytes(count);
        }
    }
    return at == length;
}

// One row the hosted driver may have changed after its cells were laid
// into it, into the reply as AppendRow's: its indicator where it differs
// from the laid one, and the value up to the last byte that differs (a
// fixed-size value whole).  False when it changed nothing.
bool AppendChangedRow(const RowsetLayout& layout, const unsigned char* laid, const unsigned char* row,
                      unsigned char* reply, long* length) {
    bool changed = false;
    for (const ColumnPlace& place : layout.places) {
        long indicator = ExtUnwrittenIndicator;
        if ((place.column.Given & ExtGivenIndicator) != 0 &&
            memcmp(row + place.indicatorOffset, laid + place.indicatorOffset, sizeof(SQLLEN)) != 0) {
            SQLLEN hosted = 0;
            memcpy(&hosted, row + place.indicatorOffset, sizeof(hosted));
            indicator = static_cast<long>(hosted);
        }
        long bytes = 0;
        if ((place.column.Given & ExtGivenData) != 0) {
            const unsigned char* value = row + place.valueOffset;
            const unsigned char* before = laid + place.valueOffset;
            bytes = place.valueBytes;
            while (bytes > 0 && value[bytes - 1] == before[bytes - 1]) --bytes;
            if (bytes > 0 && FixedCTypeSize(static_cast<SQLSMALLINT>(place.column.TargetType)) > 0) {
                bytes = place.valueBytes;
            }
        }
        unsigned char* target = reply + *length;
        memcpy(target, &indicator, 4);
        memcpy(target + 4, &bytes, 4);
        if (bytes > 0) memcpy(target + 8, row + place.valueOffset, static_cast<size_t>(bytes));
        *length += 8 + bytes;
        changed = changed || indicator != ExtUnwrittenIndicator || bytes > 0;
    }
    return changed;
}

// The application's row operations into the server's array, where the
// hosted driver was pointed (RpcExtSetRowOperations); pointed there again
// when the array moved.
void FillRowOperations(SQLHSTMT statement, RowsetState& state, const short* operations, long count) {
    if (count == 0) return;
    const SQLUSMALLINT* before = state.operations.data();
    state.operations.assign(operations, operations + count);
    if (state.operationsSet && state.operations.data() != before) {
        SQLPOINTER pointer = state.operations.data();
        HostedWithoutRecord([&] { return SQLSetStmtAttrW(statement, SQL_ATTR_ROW_OPERATION_PTR, pointer, 0); });
    }
}

// Whether the hosted driver says it has the function; a driver that
// cannot say is taken to have it.
bool HostedHasFunction(SQLHSTMT statement, SQLUSMALLINT function) {
    SQLHANDLE connection = ConnectionOfStatement(statement);
    SQLUSMALLINT supported = SQL_TRUE;
    if (connection == nullptr) return true;
    SQLRETURN result = HostedWithoutRecord([&] { return SQLGetFunctions(connection, function, &supported); });
    return !SQL_SUCCEEDED(result) || supported != SQL_FALSE;
}

bool ValidPositionedCall(short function, long rowNumber, long rowArraySize, long firstRow, long valueRows, long operationCount) {
    return (function == SQL_API_SQLSETPOS || function == SQL_API_SQLBULKOPERATIONS) && rowNumber >= 0 &&
           rowNumber <= 0xFFFF && firstRow >= 0 &&
           valueRows >= 0 && firstRow <= rowArraySize - valueRows &&
           (operationCount == 0 || operationCount == rowArraySize);
}

}  // namespace

short RpcExtSetRowOperations(handle_t /*Binding*/, hyper StatementHandle, short Given) {
    REQUIRE_HANDLE(StatementHandle);
    if (Given != 0 && Given != 1) return SQL_ERROR;
    SQLHSTMT statement = ToHandle(StatementHandle);
    RowsetState& state = RowsetOf(statement);
    if (Given != 0 && state.operations.empty()) state.operations.assign(1, SQL_ROW_PROCEED);
    SQLPOINTER pointer = Given != 0 ? state.operations.data() : nullptr;
    SQLRETURN result = Hosted(SQL_HANDLE_STMT, statement, [&] {
        return SQLSetStmtAttrW(statement, SQL_ATTR_ROW_OPERATION_PTR, pointer, 0);
    });
    if (SQL_SUCCEEDED(result)) state.operationsSet = Given != 0;
    return result;
}

short RpcExtSetPos(handle_t /*Binding*/, hyper StatementHandle, short Function, long RowNumber, short Operation,
                   short LockType, long RowArraySize, long ColumnCount, ExtColumn* Columns, long FirstRow,
                   long ValueRows, long ValuesLength, byte* Values, long OperationCount, short* RowOperations,
                   long ReplyCapacity, byte* Reply, long* ReplyLength, long* RowsInReply, long* RowsFetched,
                   short* RowStatus, short* Emulated) {
    ClearRowsetReply(RowArraySize, ReplyLength, RowsInReply, RowsFetched, RowStatus, Emulated);
    REQUIRE_HANDLE(StatementHandle);
    RowsetLayout layout;
    if (ColumnCount < 0 || ValuesLength < 0 ||
        !ValidPositionedCall(Function, RowNumber, RowArraySize, FirstRow, ValueRows, OperationCount) ||
        !PlanRowset(Columns, ColumnCount, RowArraySize, ReplyCapacity, &layout)) {
        return SQL_ERROR;
    }
    SQLHSTMT statement = ToHandle(StatementHandle);
    RowsetState& state = StartRowsetCall(statement, RowArraySize, layout);
    auto operation = [&] {
        if (Function == SQL_API_SQLBULKOPERATIONS) return SQLBulkOperations(statement, Operation);
        return SQLSetPos(statement, static_cast<SQLSETPOSIROW>(RowNumber), static_cast<SQLUSMALLINT>(Operation),
                         static_cast<SQLUSMALLINT>(LockType));
    };
    if (RowArraySize > 1 && state.arraysRefused) {
        // A hosted driver without row arrays holds one row of the rowset,
        // not the application's: one that has the function would make it on
        // the wrong rows.  One that lacks it answers for itself.
        if (HostedHasFunction(statement, static_cast<SQLUSMALLINT>(Function))) {
            *Emulated = 1;
            return SQL_ERROR;
        }
        return Hosted(SQL_HANDLE_STMT, statement, operation);
    }
    if (!SQL_SUCCEEDED(BindRowset(statement, state, layout, RowArraySize))) return SQL_ERROR;
    size_t bufferBytes = static_cast<size_t>(layout.rowBytes) * static_cast<size_t>(RowArraySize);
    // A copy of the rows laid, to tell what the hosted driver changed in them.
    std::vector<unsigned char> laid;
    size_t laidFrom = static_cast<size_t>(FirstRow) * static_cast<size_t>(layout.rowBytes);
    if (state.buffer != nullptr) {
        memset(state.buffer, ExtUnwrittenByte, bufferBytes);
        if (!LayPositionedValues(layout, state.buffer, FirstRow, ValueRows, Values, ValuesLength)) return SQL_ERROR;
        laid.assign(state.buffer + laidFrom,
                    state.buffer + laidFrom + static_cast<size_t>(ValueRows) * static_cast<size_t>(layout.rowBytes));
    } else if (ValuesLength != 0) {
        return SQL_ERROR;
    }
    FillRowOperations(statement, state, RowOperations, OperationCount);
    const SQLULEN unwrittenCount = static_cast<SQLULEN>(static_cast<unsigned long>(ExtUnwrittenIndicator));
    const SQLUSMALLINT unwrittenStatus = static_cast<SQLUSMALLINT>(ExtUnwrittenByte * 0x101);
    if (state.countersSet) {
        state.fetched = unwrittenCount;
        for (long row = 0; row < state.statusCapacity; ++row) state.statuses[row] = unwrittenStatus;
    }
    SQLRETURN result = Hosted(SQL_HANDLE_STMT, statement, operation);
    if (state.countersSet) {
        if (state.fetched != unwrittenCount && state.fetched <= static_cast<SQLULEN>(RowArraySize)) {
            *RowsFetched = static_cast<long>(state.fetched);
        }
        for (long row = 0; row < RowArraySize && row < state.statusCapacity; ++row) {
            if (state.statuses[row] != unwrittenStatus) RowStatus[row] = static_cast<short>(state.statuses[row]);
        }
    }
    if (state.buffer == nullptr) return result;
    long length = 0;
    for (long row = 0; row < RowArraySize; ++row) {
        size_t offset = static_cast<size_t>(row) * static_cast<size_t>(layout.rowBytes);
        bool changed = row >= FirstRow && row < FirstRow + ValueRows
                           ? AppendChangedRow(layout, laid.data() + (offset - laidFrom), state.buffer + offset, Reply,
                                              &length)
                           : AppendRow(layout, state.buffer + offset, Reply, &length);
        if (changed) {
            *RowsInReply = row + 1;
            *ReplyLength = length;
        }
    }
    return result;
}

SQLRETURN HostedGetData(SQLHSTMT statement, const ExtColumn& call, unsigned char* value, long* valueLength,
                        long* indicatorValue) {
    *valueLength = 0;
    *indicatorValue = ExtUnwrittenIndicator;
    SQLSMALLINT targetType = static_cast<SQLSMALLINT>(call.TargetType);
    bool given = (call.Given & ExtGivenData) != 0;
    ColumnPlace place;
    place.column = call;
    place.valueBytes = given ? call.BufferLength : 0;
    long fixed = FixedValueSize(targetType);
    size_t allocated =
        static_cast<size_t>(RoundUp8(call.BufferLength > fixed ? call.BufferLength : fixed) + CellSlack);
    unsigned char* cell = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), 0, allocated));
    if (cell == nullptr) return SQL_ERROR;
    memset(cell, ExtUnwrittenByte, allocated);
    SQLLEN indicator = static_cast<SQLLEN>(ExtUnwrittenIndicator);
    SQLRETURN result = Hosted(SQL_HANDLE_STMT, statement, [&] {
        return SQLGetData(statement, static_cast<SQLUSMALLINT>(call.Number), targetType, given ? cell : nullptr,
                          given ? HostedBufferLength(targetType, call.BufferLength) : call.BufferLength,
                          (call.Given & ExtGivenIndicator) != 0 ? &indicator : nullptr);
    });
    bool indicatorWritten = indicator != static_cast<SQLLEN>(ExtUnwrittenIndicator);
    long bytes = place.valueBytes > 0 ? WrittenBytes(cell, place, indicatorWritten, static_cast<long>(indicator)) : 0;
    memcpy(value, cell, static_cast<size_t>(bytes));
    *valueLength = bytes;
    if (indicatorWritten) *indicatorValue = static_cast<long>(indicator);
    HeapFree(GetProcessHeap(), 0, cell);
    return result;
}

bool ValidDataCall(const ExtColumn& call) {
    return call.BufferLength >= 0 && call.BufferLength <= ExtFetchReplyLimit &&
           (call.Given & ~(ExtGivenData | ExtGivenIndicator)) == 0 && call.Number >= 0 && call.Number <= 0xFFFF;
}

short RpcExtGetData(handle_t /*Binding*/, hyper StatementHandle, short ColumnNumber, short TargetType,
                    long BufferLength, short Given, byte* Value, long* ValueLength, long* Indicator) {
    *ValueLength = 0;
    *Indicator = ExtUnwrittenIndicator;
    REQUIRE_HANDLE(StatementHandle);
    ExtColumn call = {static_cast<unsigned short>(ColumnNumber), TargetType, BufferLength, Given};
    if (!ValidDataCall(call)) return SQL_ERROR;
    SQLHSTMT statement = ToHandle(StatementHandle);
    PrepareLiveGetData(statement, call.Number);
    SQLRETURN result = HostedGetData(statement, call, Value, ValueLength, Indicator);
    NoteLiveGetData(statement, call, result);
    return result;
}
