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
#include "server_life.h"
#include "extension_features.h"
#include "transport/remote_guard.h"
#include "entry_point.h"
#include "remote_handle.h"
#include "rowset_attributes.h"
#include "trace_text.h"
#include "transport/extension.h"
#include "transport/extension_client.h"
#include "wire_arguments.h"

namespace {

// Whether SQLSpecialColumnsW's procedure delivers the name as it is: its one
// character, with the terminator counted or not, or nothing.
bool TravelsWhole(const WireName& name) {
    // A length of 0 passes before any character is read, and the second test accepts only one
    // character followed by its terminator. So "T" with length 1 and "T\0" with length 2 both
    // pass, while "AB" with length 2 does not. The length must already be counted, as it is in a
    // WireName that PrepareCatalogName filled.
    return name.length <= 1 || (name.length == 2 && name.text[1] == 0);
}

// A name the catalog function was given, with its length.
struct NameArgument {
    // The application's own pointer, not a copy. It may be null, and the text is read only when
    // PrepareCatalogName counts it.
    SQLWCHAR* text;
    // The length exactly as the application gave it, so SQL_NTS can still stand here. Nothing may
    // send it before it has been counted.
    SQLSMALLINT length;
};

// The two records of a name: its text within its length, then the length.
auto TracedName(const wchar_t* label, const SQLWCHAR* text, const wchar_t* lengthLabel, SQLSMALLINT length) {
    // The capture is by value because the lambda is handed back to the caller inside TracedWith's
    // result, when this function's parameters no longer exist. Only the pointer is copied, so the
    // text itself must stay valid until it is traced.
    return TracedWith([=] {
        TraceCountedText(label, text, length);
        TraceParameter(lengthLabel, length);
    });
}

// The labels come from the spelling of the arguments: TRACED_NAME(CatalogName, NameLength1)
// becomes TracedName(L"CatalogName", CatalogName, L"NameLength1", NameLength1). The leading L""
// makes the stringized name a wide literal. Pass plain parameter names, since an expression would
// appear in the trace as it is written.
#define TRACED_NAME(name, length) TracedName(L"" #name, name, L"" #length, length)

// The names counted for the wire (an absent one as an empty array), then
// the procedure with them; a name the wire cannot count ends the call with
// HY090.  The statement's cursor changes.
template <size_t Count, typename Procedure>
SQLRETURN CatalogCall(const CallTarget& call, SQLHSTMT statement, const NameArgument (&names)[Count],
                      Procedure procedure) {
    // Done before the names are counted, so the cursor counts as changed even when a name is then
    // refused and no procedure runs.
    CursorChanged(statement);
    NoteStatementWork(call.target);
    // Stays SQL_ERROR unless the procedure returns, which covers the early return for a refused
    // name.
    SQLRETURN result = SQL_ERROR;
    // The lambda hands its outcome back through the captured result, because the value of
    // CallReported is not used here.
    CallReported(call, [&] {
        // One shared array stands in for the absent names. It is declared beside the wire array so
        // that it outlives the procedure call that reads through those pointers.
        SQLWCHAR empty[1] = {0};
        WireName wire[Count];
        for (size_t i = 0; i < Count; ++i) {
            // Names are counted in order and the first one that fails ends the call. Since the
            // procedure runs only after the whole loop, a bad third name means that the first two
            // are not sent either.
            if (!PrepareCatalogName(names[i].text, names[i].length, empty, &wire[i])) {
                PostInvalidLength(call, L"a name is longer than the server can receive");
                return;
            }
        }
        // The procedure gets the counted names in the order of the caller's array and no count
        // with them. Each caller's lambda must therefore index only as many as it listed.
        result = procedure(wire);
    });
    return result;
}

// A catalog function that only the extension carries: its names whole, in
// its own order, the six of the procedure filled with empty ones; on the
// first interface HYC00 with the driver's record, and nothing is sent.
template <size_t Count>
SQLRETURN CatalogThroughExtension(const CallTarget& call, SQLHSTMT statement, SQLUSMALLINT function,
                                  const NameArgument (&names)[Count]) {
    // Without this check a seventh name would compile and then be dropped silently by the loop
    // below, which stops at ExtCatalogNames.
    static_assert(Count <= ExtCatalogNames, "the procedure carries six names");
    // Tested before CatalogCall, so a refusal leaves the statement's cursor state as it was.
    if (!CatalogFunctionsThroughExtension()) {
        return RefuseNotCarried(call, L"the server's interface has no procedure for this catalog function");
    }
    return CatalogCall(call, statement, names, [&](const WireName* given) {
        // The array inside CatalogCall cannot be reached from here, so the padding needs one of
        // its own. It lives until the procedure has returned.
        SQLWCHAR empty[1] = {0};
        WireName n[ExtCatalogNames];
        // For SQLPrimaryKeysW, Count is 3: n[0] to n[2] are the given names and n[3] to n[5] are
        // empty with length 0. The test against Count also keeps the loop from reading past the
        // end of given.
        for (size_t i = 0; i < ExtCatalogNames; ++i) n[i] = i < Count ? given[i] : WireName{empty, 0};
        // One procedure serves several catalog functions, and the function number tells them
        // apart. The meaning of a position depends on it: n[3] is a column name for
        // SQLColumnPrivilegesW but the foreign key's catalog for SQLForeignKeysW.
        return RpcExtCatalog(ServerBinding, RemoteHandle(statement), static_cast<short>(function), n[0].text,
                             n[0].length, n[1].text, n[1].length, n[2].text, n[2].length, n[3].text, n[3].length,
                             n[4].text, n[4].length, n[5].text, n[5].length);
    });
}

}  // namespace

// Runs only through the extension, with three names. Their number is deduced from the array, so
// adding or removing an entry also changes the padding.
extern "C" SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT StatementHandle, SQLWCHAR* CatalogName, SQLSMALLINT NameLength1,
                                             SQLWCHAR* SchemaName, SQLSMALLINT NameLength2, SQLWCHAR* TableName,
                                             SQLSMALLINT NameLength3) {
    // The shape shared by the entry points here: the function's name and its traced arguments
    // first, then Call with the handle type, the handle and the work. The CallTarget given to the
    // lambda must be passed on, because refusals are posted against it.
    return EntryPoint(L"SQLPrimaryKeysW", TRACED(StatementHandle), TRACED_NAME(CatalogName, NameLength1),
                      TRACED_NAME(SchemaName, NameLength2), TRACED_NAME(TableName, NameLength3))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            // The order of this array is the order on the wire. Names of the same type could be
            // swapped here without any complaint from the compiler.
            const NameArgument names[] = {{CatalogName, NameLength1}, {SchemaName, NameLength2}, {TableName, NameLength3}};
            return CatalogThroughExtension(call, StatementHandle, SQL_API_SQLPRIMARYKEYS, names);
        });
}

// The one function here that fills all six names, so nothing is padded. The primary key's table
// comes first and the foreign key's second; exchanging the two groups would ask for a different
// relation.
extern "C" SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT StatementHandle, SQLWCHAR* PKCatalogName, SQLSMALLINT NameLength1,
                                             SQLWCHAR* PKSchemaName, SQLSMALLINT NameLength2, SQLWCHAR* PKTableName,
                                             SQLSMALLINT NameLength3, SQLWCHAR* FKCatalogName, SQLSMALLINT NameLength4,
                                             SQLWCHAR* FKSchemaName, SQLSMALLINT NameLength5, SQLWCHAR* FKTableName,
                                             SQLSMALLINT NameLength6) {
    return EntryPoint(L"SQLForeignKeysW", TRACED(StatementHandle), TRACED_NAME(PKCatalogName, NameLength1),
                      TRACED_NAME(PKSchemaName, NameLength2), TRACED_NAME(PKTableName, NameLength3),
                      TRACED_NAME(FKCatalogName, NameLength4), TRACED_NAME(FKSchemaName, NameLength5),
                      TRACED_NAME(FKTableName, NameLength6))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            const NameArgument names[] = {{PKCatalogName, NameLength1}, {PKSchemaName, NameLength2},
                                          {PKTableName, NameLength3},   {FKCatalogName, NameLength4},
                                          {FKSchemaName, NameLength5},  {FKTableName, NameLength6}};
            return CatalogThroughExtension(call, StatementHandle, SQL_API_SQLFOREIGNKEYS, names);
        });
}

// Same path as SQLPrimaryKeysW, with a procedure name in third place; the function number alone
// separates the two requests.
extern "C" SQLRETURN SQL_API SQLProceduresW(SQLHSTMT StatementHandle, SQLWCHAR* CatalogName, SQLSMALLINT NameLength1,
                                            SQLWCHAR* SchemaName, SQLSMALLINT NameLength2, SQLWCHAR* ProcName,
                                            SQLSMALLINT NameLength3) {
    return EntryPoint(L"SQLProceduresW", TRACED(StatementHandle), TRACED_NAME(CatalogName, NameLength1),
                      TRACED_NAME(SchemaName, NameLength2), TRACED_NAME(ProcName, NameLength3))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            const NameArgument names[] = {{CatalogName, NameLength1}, {SchemaName, NameLength2}, {ProcName, NameLength3}};
            return CatalogThroughExtension(call, StatementHandle, SQL_API_SQLPROCEDURES, names);
        });
}

// Four names are given, so the extension's fifth and sixth travel empty.
extern "C" SQLRETURN SQL_API SQLProcedureColumnsW(SQLHSTMT StatementHandle, SQLWCHAR* CatalogName,
                                                  SQLSMALLINT NameLength1, SQLWCHAR* SchemaName,
                                                  SQLSMALLINT NameLength2, SQLWCHAR* ProcName, SQLSMALLINT NameLength3,
                                                  SQLWCHAR* ColumnName, SQLSMALLINT NameLength4) {
    return EntryPoint(L"SQLProcedureColumnsW", TRACED(StatementHandle), TRACED_NAME(CatalogName, NameLength1),
                      TRACED_NAME(SchemaName, NameLength2), TRACED_NAME(ProcName, NameLength3),
                      TRACED_NAME(ColumnName, NameLength4))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            const NameArgument names[] = {
                {CatalogName, NameLength1}, {SchemaName, NameLength2}, {ProcName, NameLength3}, {ColumnName, NameLength4}};
            return CatalogThroughExtension(call, StatementHandle, SQL_API_SQLPROCEDURECOLUMNS, names);
        });
}

// Carries the same three names as SQLPrimaryKeysW and differs from it on the wire only in the
// function number.
extern "C" SQLRETURN SQL_API SQLTablePrivilegesW(SQLHSTMT StatementHandle, SQLWCHAR* CatalogName,
                                                 SQLSMALLINT NameLength1, SQLWCHAR* SchemaName, SQLSMALLINT NameLength2,
                                                 SQLWCHAR* TableName, SQLSMALLINT NameLength3) {
    return EntryPoint(L"SQLTablePrivilegesW", TRACED(StatementHandle), TRACED_NAME(CatalogName, NameLength1),
                      TRACED_NAME(SchemaName, NameLength2), TRACED_NAME(TableName, NameLength3))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            const NameArgument names[] = {{CatalogName, NameLength1}, {SchemaName, NameLength2}, {TableName, NameLength3}};
            return CatalogThroughExtension(call, StatementHandle, SQL_API_SQLTABLEPRIVILEGES, names);
        });
}

// The column name takes the fourth place, as in SQLProcedureColumnsW, and the last two places are
// padded.
extern "C" SQLRETURN SQL_API SQLColumnPrivilegesW(SQLHSTMT StatementHandle, SQLWCHAR* CatalogName,
                                                  SQLSMALLINT NameLength1, SQLWCHAR* SchemaName,
                                                  SQLSMALLINT NameLength2, SQLWCHAR* TableName, SQLSMALLINT NameLength3,
                                                  SQLWCHAR* ColumnName, SQLSMALLINT NameLength4) {
    return EntryPoint(L"SQLColumnPrivilegesW", TRACED(StatementHandle), TRACED_NAME(CatalogName, NameLength1),
                      TRACED_NAME(SchemaName, NameLength2), TRACED_NAME(TableName, NameLength3),
                      TRACED_NAME(ColumnName, NameLength4))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            const NameArgument names[] = {
                {CatalogName, NameLength1}, {SchemaName, NameLength2}, {TableName, NameLength3}, {ColumnName, NameLength4}};
            return CatalogThroughExtension(call, StatementHandle, SQL_API_SQLCOLUMNPRIVILEGES, names);
        });
}

// The first interface has a procedure of its own for this function, so it goes straight to
// CatalogCall and does not ask whether the extension is there.
extern "C" SQLRETURN SQL_API SQLColumnsW(SQLHSTMT StatementHandle, SQLWCHAR* CatalogName, SQLSMALLINT NameLength1,
                                         SQLWCHAR* SchemaName, SQLSMALLINT NameLength2, SQLWCHAR* TableName,
                                         SQLSMALLINT NameLength3, SQLWCHAR* ColumnName, SQLSMALLINT NameLength4) {
    return EntryPoint(L"SQLColumnsW", TRACED(StatementHandle), TRACED_NAME(CatalogName, NameLength1),
                      TRACED_NAME(SchemaName, NameLength2), TRACED_NAME(TableName, NameLength3),
                      TRACED_NAME(ColumnName, NameLength4))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            const NameArgument names[] = {
                {CatalogName, NameLength1}, {SchemaName, NameLength2}, {TableName, NameLength3}, {ColumnName, NameLength4}};
            // The indexes n[0] to n[3] follow the four entries of names above; both must be
            // changed together.
            return CatalogCall(call, StatementHandle, names, [&](const WireName* n) {
                return RpcSQLColumns(RemoteHandle(StatementHandle), n[0].text, n[0].length, n[1].text, n[1].length,
                                     n[2].text, n[2].length, n[3].text, n[3].length);
            });
        });
}

// The table type is counted and sent like a name, so a type list that cannot be counted is refused
// with the same diagnostic as a name that is too long.
extern "C" SQLRETURN SQL_API SQLTablesW(SQLHSTMT StatementHandle, SQLWCHAR* CatalogName, SQLSMALLINT NameLength1,
                                        SQLWCHAR* SchemaName, SQLSMALLINT NameLength2, SQLWCHAR* TableName,
                                        SQLSMALLINT NameLength3, SQLWCHAR* TableType, SQLSMALLINT NameLength4) {
    return EntryPoint(L"SQLTablesW", TRACED(StatementHandle), TRACED_NAME(CatalogName, NameLength1),
                      TRACED_NAME(SchemaName, NameLength2), TRACED_NAME(TableName, NameLength3),
                      TRACED_NAME(TableType, NameLength4))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            const NameArgument names[] = {
                {CatalogName, NameLength1}, {SchemaName, NameLength2}, {TableName, NameLength3}, {TableType, NameLength4}};
            return CatalogCall(call, StatementHandle, names, [&](const WireName* n) {
                return RpcSQLTables(RemoteHandle(StatementHandle), n[0].text, n[0].length, n[1].text, n[1].length,
                                    n[2].text, n[2].length, n[3].text, n[3].length);
            });
        });
}

// Only three arguments are names. Unique and Reserved bypass the counting and reach the lambda by
// capture.
extern "C" SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT StatementHandle, SQLWCHAR* CatalogName, SQLSMALLINT NameLength1,
                                            SQLWCHAR* SchemaName, SQLSMALLINT NameLength2, SQLWCHAR* TableName,
                                            SQLSMALLINT NameLength3, SQLUSMALLINT Unique, SQLUSMALLINT Reserved) {
    return EntryPoint(L"SQLStatisticsW", TRACED(StatementHandle), TRACED_NAME(CatalogName, NameLength1),
                      TRACED_NAME(SchemaName, NameLength2), TRACED_NAME(TableName, NameLength3), TRACED(Unique),
                      TRACED(Reserved))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            const NameArgument names[] = {{CatalogName, NameLength1}, {SchemaName, NameLength2}, {TableName, NameLength3}};
            return CatalogCall(call, StatementHandle, names, [&](const WireName* n) {
                // The casts only fit the procedure's signed parameters. ODBC's values for both
                // arguments are 0 and 1, which a short holds unchanged.
                return RpcSQLStatistics(RemoteHandle(StatementHandle), n[0].text, n[0].length, n[1].text, n[1].length,
                                        n[2].text, n[2].length, static_cast<short>(Unique),
                                        static_cast<short>(Reserved));
            });
        });
}

// The only function here that chooses its procedure per call. The choice is made inside
// CatalogCall's lambda, so both ways work on names that are already counted.
extern "C" SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT StatementHandle, SQLUSMALLINT IdentifierType,
                                                SQLWCHAR* CatalogName, SQLSMALLINT NameLength1, SQLWCHAR* SchemaName,
                                                SQLSMALLINT NameLength2, SQLWCHAR* TableName, SQLSMALLINT NameLength3,
                                                SQLUSMALLINT Scope, SQLUSMALLINT Nullable) {
    return EntryPoint(L"SQLSpecialColumnsW", TRACED(StatementHandle), TRACED(IdentifierType),
                      TRACED_NAME(CatalogName, NameLength1), TRACED_NAME(SchemaName, NameLength2),
                      TRACED_NAME(TableName, NameLength3), TRACED(Scope), TRACED(Nullable))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            const NameArgument names[] = {{CatalogName, NameLength1}, {SchemaName, NameLength2}, {TableName, NameLength3}};
            // The return type is written out because the branches return both SQL_ERROR, an int
            // constant, and the results of procedures, from which a single type might not be
            // deduced.
            return CatalogCall(call, StatementHandle, names, [&](const WireName* n) -> SQLRETURN {
                // With the extension the length check below does not apply, and names of more than
                // one character are sent as they are.
                if (NamesTravelWhole()) {
                    return RpcExtSpecialColumns(ServerBinding, RemoteHandle(StatementHandle),
                                                static_cast<short>(IdentifierType), n[0].text, n[0].length, n[1].text,
                                                n[1].length, n[2].text, n[2].length, static_cast<short>(Scope),
                                                static_cast<short>(Nullable));
                }
                // The procedure's names are references to one character
                // each: a longer name would reach the hosted driver as
                // another one.
                if (!TravelsWhole(n[0]) || !TravelsWhole(n[1]) || !TravelsWhole(n[2])) {
                    // Reached for a table "ORDERS", whose length of 6 is more than one character.
                    // One long name is enough to refuse the call, even when the other two are
                    // empty. The record is posted first, so that the SQL_ERROR has a diagnostic.
                    PostNotCarried(call, L"the server's interface carries one character of each name");
                    return SQL_ERROR;
                }
                // Here each name has at most one character besides a counted terminator, so the
                // single character that travels and the count beside it agree.
                return RpcSQLSpecialColumns(RemoteHandle(StatementHandle), static_cast<short>(IdentifierType),
                                            n[0].text, n[0].length, n[1].text, n[1].length, n[2].text, n[2].length,
                                            static_cast<short>(Scope), static_cast<short>(Nullable));
            });
        });
}
