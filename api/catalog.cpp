// Catalog functions: each name travels as a counted array that exists even
// for an absent name, its count computed before the call (SQL_NTS is never a
// count on the wire).  SQLSpecialColumnsW's procedure carries only the first
// character of each name, beside the full count: a longer name is refused
// with HYC00 rather than sent as another one, unless the server speaks the
// extension, whose procedure carries the names whole.
#include "common/odbc_api.h"

#include "LumetraOdbcExt.h"
#include "LumetraOdbcRpc.h"
#include "call_diagnostics.h"
#include "common/guard.h"
#include "remote_handle.h"
#include "rowset_attributes.h"
#include "common/trace.h"
#include "trace_text.h"
#include "transport/extension.h"
#include "transport/extension_client.h"
#include "wire_arguments.h"

namespace {

// Whether SQLSpecialColumnsW's procedure delivers the name as it is: its one
// character, with the terminator counted or not, or nothing.
bool TravelsWhole(const WireName& name) {
    return name.length <= 1 || (name.length == 2 && name.text[1] == 0);
}

}  // namespace

extern "C" SQLRETURN SQL_API SQLColumnsW(SQLHSTMT StatementHandle, SQLWCHAR* CatalogName, SQLSMALLINT NameLength1,
                                         SQLWCHAR* SchemaName, SQLSMALLINT NameLength2, SQLWCHAR* TableName,
                                         SQLSMALLINT NameLength3, SQLWCHAR* ColumnName, SQLSMALLINT NameLength4) {
    TraceHeader(L"SQLColumnsW");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceCountedText(L"CatalogName", CatalogName, NameLength1);
    TraceParameter(L"NameLength1", NameLength1);
    TraceCountedText(L"SchemaName", SchemaName, NameLength2);
    TraceParameter(L"NameLength2", NameLength2);
    TraceCountedText(L"TableName", TableName, NameLength3);
    TraceParameter(L"NameLength3", NameLength3);
    TraceCountedText(L"ColumnName", ColumnName, NameLength4);
    TraceParameter(L"NameLength4", NameLength4);
    CursorChanged(HandleValue(StatementHandle));
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] {
        SQLWCHAR empty[1] = {0};
        WireName catalog, schema, table, column;
        if (!PrepareCatalogName(CatalogName, NameLength1, empty, &catalog) ||
            !PrepareCatalogName(SchemaName, NameLength2, empty, &schema) ||
            !PrepareCatalogName(TableName, NameLength3, empty, &table) ||
            !PrepareCatalogName(ColumnName, NameLength4, empty, &column)) {
            PostInvalidLength(call, L"a name is longer than the server can receive");
            return;
        }
        result = RpcSQLColumns(RemoteHandle(StatementHandle), catalog.text, catalog.length, schema.text,
                               schema.length, table.text, table.length, column.text, column.length);
    });
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLTablesW(SQLHSTMT StatementHandle, SQLWCHAR* CatalogName, SQLSMALLINT NameLength1,
                                        SQLWCHAR* SchemaName, SQLSMALLINT NameLength2, SQLWCHAR* TableName,
                                        SQLSMALLINT NameLength3, SQLWCHAR* TableType, SQLSMALLINT NameLength4) {
    TraceHeader(L"SQLTablesW");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceCountedText(L"CatalogName", CatalogName, NameLength1);
    TraceParameter(L"NameLength1", NameLength1);
    TraceCountedText(L"SchemaName", SchemaName, NameLength2);
    TraceParameter(L"NameLength2", NameLength2);
    TraceCountedText(L"TableName", TableName, NameLength3);
    TraceParameter(L"NameLength3", NameLength3);
    TraceCountedText(L"TableType", TableType, NameLength4);
    TraceParameter(L"NameLength4", NameLength4);
    CursorChanged(HandleValue(StatementHandle));
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] {
        SQLWCHAR empty[1] = {0};
        WireName catalog, schema, table, type;
        if (!PrepareCatalogName(CatalogName, NameLength1, empty, &catalog) ||
            !PrepareCatalogName(SchemaName, NameLength2, empty, &schema) ||
            !PrepareCatalogName(TableName, NameLength3, empty, &table) ||
            !PrepareCatalogName(TableType, NameLength4, empty, &type)) {
            PostInvalidLength(call, L"a name is longer than the server can receive");
            return;
        }
        result = RpcSQLTables(RemoteHandle(StatementHandle), catalog.text, catalog.length, schema.text, schema.length,
                              table.text, table.length, type.text, type.length);
    });
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT StatementHandle, SQLWCHAR* CatalogName, SQLSMALLINT NameLength1,
                                            SQLWCHAR* SchemaName, SQLSMALLINT NameLength2, SQLWCHAR* TableName,
                                            SQLSMALLINT NameLength3, SQLUSMALLINT Unique, SQLUSMALLINT Reserved) {
    TraceHeader(L"SQLStatisticsW");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceCountedText(L"CatalogName", CatalogName, NameLength1);
    TraceParameter(L"NameLength1", NameLength1);
    TraceCountedText(L"SchemaName", SchemaName, NameLength2);
    TraceParameter(L"NameLength2", NameLength2);
    TraceCountedText(L"TableName", TableName, NameLength3);
    TraceParameter(L"NameLength3", NameLength3);
    TraceParameter(L"Unique", Unique);
    TraceParameter(L"Reserved", Reserved);
    CursorChanged(HandleValue(StatementHandle));
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] {
        SQLWCHAR empty[1] = {0};
        WireName catalog, schema, table;
        if (!PrepareCatalogName(CatalogName, NameLength1, empty, &catalog) ||
            !PrepareCatalogName(SchemaName, NameLength2, empty, &schema) ||
            !PrepareCatalogName(TableName, NameLength3, empty, &table)) {
            PostInvalidLength(call, L"a name is longer than the server can receive");
            return;
        }
        result = RpcSQLStatistics(RemoteHandle(StatementHandle), catalog.text, catalog.length, schema.text,
                                  schema.length, table.text, table.length, static_cast<short>(Unique),
                                  static_cast<short>(Reserved));
    });
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT StatementHandle, SQLUSMALLINT IdentifierType,
                                                SQLWCHAR* CatalogName, SQLSMALLINT NameLength1, SQLWCHAR* SchemaName,
                                                SQLSMALLINT NameLength2, SQLWCHAR* TableName, SQLSMALLINT NameLength3,
                                                SQLUSMALLINT Scope, SQLUSMALLINT Nullable) {
    TraceHeader(L"SQLSpecialColumnsW");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceParameter(L"IdentifierType", IdentifierType);
    TraceCountedText(L"CatalogName", CatalogName, NameLength1);
    TraceParameter(L"NameLength1", NameLength1);
    TraceCountedText(L"SchemaName", SchemaName, NameLength2);
    TraceParameter(L"NameLength2", NameLength2);
    TraceCountedText(L"TableName", TableName, NameLength3);
    TraceParameter(L"NameLength3", NameLength3);
    TraceParameter(L"Scope", Scope);
    TraceParameter(L"Nullable", Nullable);
    CursorChanged(HandleValue(StatementHandle));
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] {
        SQLWCHAR empty[1] = {0};
        WireName catalog, schema, table;
        if (!PrepareCatalogName(CatalogName, NameLength1, empty, &catalog) ||
            !PrepareCatalogName(SchemaName, NameLength2, empty, &schema) ||
            !PrepareCatalogName(TableName, NameLength3, empty, &table)) {
            PostInvalidLength(call, L"a name is longer than the server can receive");
            return;
        }
        if (ServerOffers(ExtFeatureWholeNames)) {
            result = RpcExtSpecialColumns(ServerBinding, RemoteHandle(StatementHandle),
                                          static_cast<short>(IdentifierType), catalog.text, catalog.length,
                                          schema.text, schema.length, table.text, table.length,
                                          static_cast<short>(Scope), static_cast<short>(Nullable));
            return;
        }
        // The procedure's names are references to one character each: a
        // longer name would reach the hosted driver as another one.
        if (!TravelsWhole(catalog) || !TravelsWhole(schema) || !TravelsWhole(table)) {
            PostNotCarried(call, L"the server's interface carries one character of each name");
            return;
        }
        result = RpcSQLSpecialColumns(RemoteHandle(StatementHandle), static_cast<short>(IdentifierType), catalog.text,
                                      catalog.length, schema.text, schema.length, table.text, table.length,
                                      static_cast<short>(Scope), static_cast<short>(Nullable));
    });
    TraceResult(result);
    return result;
}
