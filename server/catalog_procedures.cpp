// Catalog functions.  A name of length 0 (or an empty name) reaches the
// hosted driver as a null pointer, which is what the driver sends for a
// caller's null name: "any".
#include "LumetraOdbcRpc.h"
#include "hosted_call.h"
#include "wire_values.h"

// Runs the ODBC catalog functions on a statement of the hosted driver, one procedure for each
// function. Each procedure checks the handle first, turns the names that came over the wire into
// local texts, and makes the driver's call through Hosted under that statement handle. Only the
// return code goes back from here: the rows stay on the statement as its result set, to be fetched
// by later calls. No state is kept in this code between calls.
short RpcSQLColumns(hyper StatementHandle, wchar_t* CatalogName, short NameLength1, wchar_t* SchemaName,
                    short NameLength2, wchar_t* TableName, short NameLength3, wchar_t* ColumnName,
                    short NameLength4) {
    REQUIRE_HANDLE(StatementHandle);
    CountedText catalog = TakeText(CatalogName, NameLength1);
    CountedText schema = TakeText(SchemaName, NameLength2);
    CountedText table = TakeText(TableName, NameLength3);
    CountedText column = TakeText(ColumnName, NameLength4);
    // The lambda captures the texts by reference, so they must stay alive in this frame until
    // Hosted returns with the call's result.
    return Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle), [&] {
        return SQLColumnsW(ToHandle(StatementHandle), catalog.NameOrNull(), catalog.ShortLength(), schema.NameOrNull(),
                           schema.ShortLength(), table.NameOrNull(), table.ShortLength(), column.NameOrNull(),
                           column.ShortLength());
    });
}

// DataType stays signed all the way, because many ODBC type codes are negative: SQL_WVARCHAR, for
// example, is -9.
short RpcSQLGetTypeInfo(hyper StatementHandle, short DataType) {
    REQUIRE_HANDLE(StatementHandle);
    return Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle),
                  [&] { return SQLGetTypeInfoW(ToHandle(StatementHandle), DataType); });
}

short RpcSQLSpecialColumns(hyper StatementHandle, short IdentifierType, wchar_t* CatalogName, short NameLength1,
                           wchar_t* SchemaName, short NameLength2, wchar_t* TableName, short NameLength3,
                           short Scope, short Nullable) {
    REQUIRE_HANDLE(StatementHandle);
    // Only the first character of each name travels: the hosted driver gets
    // that one character as a terminated text, never a read beyond it.
    std::wstring catalog = FirstCharacterText(CatalogName);
    std::wstring schema = FirstCharacterText(SchemaName);
    std::wstring table = FirstCharacterText(TableName);
    // The pointer refers into the string itself, so the string must not change or go away before
    // the driver's call has returned.
    auto name = [](std::wstring& text) { return text.empty() ? nullptr : reinterpret_cast<SQLWCHAR*>(&text[0]); };
    // SQL_NTS makes the driver read up to the terminator that std::wstring keeps after its last
    // character: L"S" goes as a pointer to S and a zero with length SQL_NTS, an empty text as null
    // with length 0.
    auto length = [](const std::wstring& text) { return static_cast<SQLSMALLINT>(text.empty() ? 0 : SQL_NTS); };
    return Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle), [&] {
        return SQLSpecialColumnsW(ToHandle(StatementHandle), static_cast<SQLUSMALLINT>(IdentifierType), name(catalog),
                                  length(catalog), name(schema), length(schema), name(table), length(table),
                                  static_cast<SQLUSMALLINT>(Scope), static_cast<SQLUSMALLINT>(Nullable));
    });
}

// Unique and Reserved are signed on the wire but unsigned in ODBC; the casts keep their 16 bits,
// so SQL_INDEX_ALL (1) arrives as 1.
short RpcSQLStatistics(hyper StatementHandle, wchar_t* CatalogName, short NameLength1, wchar_t* SchemaName,
                       short NameLength2, wchar_t* TableName, short NameLength3, short Unique, short Reserved) {
    REQUIRE_HANDLE(StatementHandle);
    CountedText catalog = TakeText(CatalogName, NameLength1);
    CountedText schema = TakeText(SchemaName, NameLength2);
    CountedText table = TakeText(TableName, NameLength3);
    return Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle), [&] {
        return SQLStatisticsW(ToHandle(StatementHandle), catalog.NameOrNull(), catalog.ShortLength(),
                              schema.NameOrNull(), schema.ShortLength(), table.NameOrNull(), table.ShortLength(),
                              static_cast<SQLUSMALLINT>(Unique), static_cast<SQLUSMALLINT>(Reserved));
    });
}

// TableType is handled like the names, though ODBC lets it hold a comma-separated list of types,
// such as TABLE,VIEW; the list is passed on unsplit for the hosted driver to parse.
short RpcSQLTables(hyper StatementHandle, wchar_t* CatalogName, short NameLength1, wchar_t* SchemaName,
                   short NameLength2, wchar_t* TableName, short NameLength3, wchar_t* TableType,
                   short NameLength4) {
    REQUIRE_HANDLE(StatementHandle);
    CountedText catalog = TakeText(CatalogName, NameLength1);
    CountedText schema = TakeText(SchemaName, NameLength2);
    CountedText table = TakeText(TableName, NameLength3);
    CountedText type = TakeText(TableType, NameLength4);
    return Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle), [&] {
        return SQLTablesW(ToHandle(StatementHandle), catalog.NameOrNull(), catalog.ShortLength(), schema.NameOrNull(),
                          schema.ShortLength(), table.NameOrNull(), table.ShortLength(), type.NameOrNull(),
                          type.ShortLength());
    });
}
