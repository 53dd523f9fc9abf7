// The extension interface (LumetraOdbcExt.idl): negotiation, a fetch with
// its transfers in one call, and the values the first interface cannot
// bring back.
//
// A rowset of more than one row is filled here, row after row, each row
// fetched by the hosted driver into the statement's one-row blocks and
// copied out at once, exactly as the row-by-row transfer reads them.  The
// hosted driver never sees an array size above 1, so it never writes past a
// block, whatever it supports.
#include "LumetraOdbcExt.h"
#include "hosted_call.h"
#include "server_blocks.h"
#include "statement_state.h"
#include "transport/extension.h"
#include "wire_values.h"

#include <string.h>

#include <map>
#include <mutex>

namespace {

std::mutex RowsetLock;
// Rows of each statement's last rowset: the hosted cursor stands on the
// last of them, which relative orientations must allow for.
std::map<SQLHSTMT, long> LastRowsetRows;

long TakeLastRowsetRows(SQLHSTMT statement) {
    std::lock_guard<std::mutex> hold(RowsetLock);
    auto found = LastRowsetRows.find(statement);
    return found != LastRowsetRows.end() ? found->second : 1;
}

}  // namespace

void ForgetLastRowset(SQLHANDLE statement) {
    std::lock_guard<std::mutex> hold(RowsetLock);
    LastRowsetRows.erase(statement);
}

namespace {

void StoreLastRowsetRows(SQLHSTMT statement, long rows) {
    std::lock_guard<std::mutex> hold(RowsetLock);
    if (rows > 1) {
        LastRowsetRows[statement] = rows;
    } else {
        LastRowsetRows.erase(statement);
    }
}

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
    *ServerFeatures = ClientVersion >= ExtensionVersion ? (ClientFeatures & ExtFeaturesOffered) : 0;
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
            SQLINTEGER length = 0;
            result = Hosted(SQL_HANDLE_DBC, handle,
                            [&] { return SQLGetConnectAttrW(handle, Identifier, Value, BufferLength, &length); });
            *Length = length;
            break;
        }
        case ExtValueStmtAttr: {
            SQLINTEGER length = 0;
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
            SQLINTEGER length = 0;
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
