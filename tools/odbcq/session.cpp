// The ODBC calls of odbcq.
#include "session.h"

#include <stdio.h>

#include <vector>

#include "console_text.h"

namespace {

// Columns up to this many characters are bound; longer ones (and every one
// after the first long one, as ODBC allows SQLGetData only after the last
// bound column) are read with SQLGetData.
const SQLULEN LongestBoundColumn = 255;
const SQLLEN GetDataChunk = 1024;  // characters per SQLGetData call

// One column of the current result set. The size is what SQLDescribeColW reports, with 0 where the
// driver cannot tell. The buffer is filled in for a bound column; for the others it stays empty
// and ReadLongValue fetches the value.
struct Column {
    std::wstring name;
    SQLULEN size = 0;
    bool bound = false;
    std::vector<SQLWCHAR> buffer;
    SQLLEN indicator = 0;
};

// Prefers the ODBC 3 SQLAllocHandle and falls back to the ODBC 2 function for the handle type, as
// a driver loaded directly may export just the older ones. The outcome is in result, which callers
// must test; the handle stays null when no function was there to call.
SQLHANDLE NewHandle(const OdbcExports& odbc, SQLSMALLINT type, SQLHANDLE parent, SQLRETURN& result) {
    SQLHANDLE handle = SQL_NULL_HANDLE;
    if (odbc.AllocHandle != nullptr) {
        result = odbc.AllocHandle(type, parent, &handle);
    } else if (type == SQL_HANDLE_ENV && odbc.AllocEnv != nullptr) {
        result = odbc.AllocEnv(reinterpret_cast<SQLHENV*>(&handle));
    } else if (type == SQL_HANDLE_DBC && odbc.AllocConnect != nullptr) {
        result = odbc.AllocConnect(parent, reinterpret_cast<SQLHDBC*>(&handle));
    } else if (type == SQL_HANDLE_STMT && odbc.AllocStmt != nullptr) {
        result = odbc.AllocStmt(parent, reinterpret_cast<SQLHSTMT*>(&handle));
    } else {
        // Called with null for its message alone, which names the missing function.
        Require(nullptr, type == SQL_HANDLE_ENV ? "SQLAllocEnv" : type == SQL_HANDLE_DBC ? "SQLAllocConnect"
                                                                                        : "SQLAllocStmt");
        result = SQL_ERROR;
    }
    return handle;
}

// Widens byte by byte, which is right for the ASCII function names passed here but not for UTF-8
// text.
std::wstring WideText(const char* text) { return std::wstring(text, text + strlen(text)); }

// The text in a buffer of capacity characters, up to its terminator.
std::wstring CellText(const SQLWCHAR* text, size_t capacity) {
    size_t length = 0;
    while (length < capacity && text[length] != 0) ++length;
    return std::wstring(reinterpret_cast<const wchar_t*>(text), length);
}

// The whole value of an unbound column, in chunks.
bool ReadLongValue(Session& session, SQLUSMALLINT number, Cell& value) {
    // The extra character is for the terminator that the driver writes after each piece.
    std::vector<SQLWCHAR> chunk(GetDataChunk + 1);
    value = Cell{};
    for (;;) {
        SQLLEN indicator = 0;
        SQLRETURN result = session.odbc->GetData(session.statement, number, SQL_C_WCHAR, chunk.data(),
                                                 static_cast<SQLLEN>(chunk.size() * sizeof(SQLWCHAR)), &indicator);
        if (result == SQL_NO_DATA) return true;
        if (!SQL_SUCCEEDED(result)) {
            ReportFailure(session, "SQLGetData", result, SQL_HANDLE_STMT, session.statement);
            return false;
        }
        if (indicator == SQL_NULL_DATA) {
            value.isNull = true;
            return true;
        }
        // Each call continues where the last one stopped. A value of 2500 characters arrives as
        // 1024, 1024 and 452: the first two calls return SQL_SUCCESS_WITH_INFO for the truncation,
        // and the third returns SQL_SUCCESS, which ends the loop.
        value.text += CellText(chunk.data(), chunk.size());
        if (result == SQL_SUCCESS) return true;
    }
}

bool DescribeColumns(Session& session, SQLSMALLINT count, std::vector<Column>& columns) {
    // Without SQLBindCol the message is printed, but the work goes on with all columns left to
    // SQLGetData.
    bool binding = REQUIRE_FUNCTION(*session.odbc, BindCol, "SQLBindCol");
    for (SQLSMALLINT i = 1; i <= count; ++i) {
        Column column;
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        // The name's capacity is given in characters, whereas SQLBindCol and SQLGetData take
        // theirs in bytes.
        SQLRETURN result = session.odbc->DescribeColW(session.statement, i, name, 256, &nameLength, &type,
                                                      &column.size, &digits, &nullable);
        if (!SQL_SUCCEEDED(result)) {
            ReportFailure(session, "SQLDescribeColW", result, SQL_HANDLE_STMT, session.statement);
            return false;
        }
        column.name = CellText(name, 256);
        // Numbers and dates print in fewer than 64 characters.
        SQLULEN characters = column.size == 0 ? 64 : column.size < 64 ? 64 : column.size;
        // Once false, this stays false for the remaining columns. Sizes of 10, 4000 and 20 give
        // one bound column and two read with SQLGetData, although the third is short. A size of 0
        // also stops the binding.
        binding = binding && column.size > 0 && column.size <= LongestBoundColumn;
        if (binding) {
            // The size of a number counts its digits but not the sign or decimal point, hence the
            // minimum of 64. A size of 10 gets 65 characters and a size of 200 gets 201,
            // terminator included.
            column.buffer.assign(characters + 1, 0);
            result = session.odbc->BindCol(session.statement, i, SQL_C_WCHAR, column.buffer.data(),
                                           static_cast<SQLLEN>(column.buffer.size() * sizeof(SQLWCHAR)),
                                           &column.indicator);
            if (!SQL_SUCCEEDED(result)) {
                ReportFailure(session, "SQLBindCol", result, SQL_HANDLE_STMT, session.statement);
                return false;
            }
            column.bound = true;
        }
        columns.push_back(std::move(column));
    }
    return true;
}

bool ReadRows(Session& session, std::vector<Column>& columns, ResultTable& table) {
    for (const Column& column : columns) table.columns.push_back(column.name);
    bool needsGetData = false;
    for (const Column& column : columns) needsGetData = needsGetData || !column.bound;
    // Tested before the first fetch, as ReadLongValue calls SQLGetData without a test of its own.
    if (needsGetData && !REQUIRE_FUNCTION(*session.odbc, GetData, "SQLGetData")) return false;
    for (;;) {
        SQLRETURN result = session.odbc->Fetch(session.statement);
        // Running out of rows is the one successful way out; an error in any row gives up the
        // whole result set.
        if (result == SQL_NO_DATA) return true;
        if (!SQL_SUCCEEDED(result)) {
            ReportFailure(session, "SQLFetch", result, SQL_HANDLE_STMT, session.statement);
            return false;
        }
        std::vector<Cell> row;
        for (size_t i = 0; i < columns.size(); ++i) {
            Column& column = columns[i];
            // The text is copied into the row because the next SQLFetch writes to the same buffer.
            if (column.bound) {
                row.push_back(column.indicator == SQL_NULL_DATA
                                  ? Cell{L"", true}
                                  : Cell{CellText(column.buffer.data(), column.buffer.size()), false});
                continue;
            }
            Cell value;
            // ODBC numbers columns from 1. Going through them in ascending order also suits
            // drivers that allow SQLGetData in no other order.
            if (!ReadLongValue(session, static_cast<SQLUSMALLINT>(i + 1), value)) return false;
            row.push_back(value);
        }
        table.rows.push_back(std::move(row));
    }
}

// One statement handle serves the whole session. It is allocated on first use, reused after
// EndStatement has cleared it, and freed in CloseSession.
bool EnsureStatement(Session& session) {
    if (session.statement != SQL_NULL_HSTMT) return true;
    SQLRETURN result = SQL_ERROR;
    session.statement = NewHandle(*session.odbc, SQL_HANDLE_STMT, session.connection, result);
    if (SQL_SUCCEEDED(result)) return true;
    // A failed allocation leaves no statement to ask, so the diagnostics are read from its parent,
    // the connection.
    ReportFailure(session, "allocating a statement", result, SQL_HANDLE_DBC, session.connection);
    return false;
}

// A count of 0 means that the statement gave no result set, as after an INSERT; RunStatement then
// reports affected rows instead.
bool CountResultColumns(Session& session, SQLSMALLINT& count) {
    if (!REQUIRE_FUNCTION(*session.odbc, NumResultCols, "SQLNumResultCols")) return false;
    SQLRETURN result = session.odbc->NumResultCols(session.statement, &count);
    if (SQL_SUCCEEDED(result)) return true;
    ReportFailure(session, "SQLNumResultCols", result, SQL_HANDLE_STMT, session.statement);
    return false;
}

// Reads the statement's result set of count columns and prints it in the
// session's format.
bool PrintResultSet(Session& session, SQLSMALLINT count) {
    std::vector<Column> columns;
    ResultTable table;
    // The order matters: DescribeColumns and ReadRows call SQLDescribeColW and SQLFetch without
    // testing them. Output waits until the last row is read, so a failure midway prints the error
    // and no partial table.
    bool ok = REQUIRE_FUNCTION(*session.odbc, DescribeColW, "SQLDescribeColW") &&
              REQUIRE_FUNCTION(*session.odbc, Fetch, "SQLFetch") && DescribeColumns(session, count, columns) &&
              ReadRows(session, columns, table);
    if (ok) WriteOut(session.format == OutputFormat::Csv ? FormatCsv(table) : FormatTable(table));
    return ok;
}

// The buffers bound for a result set end with it: unbind and close before
// the next statement.
void EndStatement(Session& session) {
    if (session.odbc->FreeStmt == nullptr) return;
    // SQL_CLOSE discards an open cursor and is accepted when there is none, so this also suits
    // statements without a result set. None of the three options frees the handle itself.
    session.odbc->FreeStmt(session.statement, SQL_CLOSE);
    session.odbc->FreeStmt(session.statement, SQL_UNBIND);
    // Parameter bindings point at an indicator list local to RunStatement, so they must not
    // outlast that call.
    session.odbc->FreeStmt(session.statement, SQL_RESET_PARAMS);
}

// "SQL_ERROR" and the like for an ODBC return code; the number for others.
std::wstring ReturnCodeName(SQLRETURN result) {
    switch (result) {
        case SQL_SUCCESS: return L"SQL_SUCCESS";
        case SQL_SUCCESS_WITH_INFO: return L"SQL_SUCCESS_WITH_INFO";
        case SQL_NO_DATA: return L"SQL_NO_DATA";
        case SQL_ERROR: return L"SQL_ERROR";
        case SQL_INVALID_HANDLE: return L"SQL_INVALID_HANDLE";
        case SQL_STILL_EXECUTING: return L"SQL_STILL_EXECUTING";
        case SQL_NEED_DATA: return L"SQL_NEED_DATA";
        default: return std::to_wstring(result);
    }
}

}  // namespace

// Prints the failed call and the diagnostic records of the handle, and returns the SQLSTATE of the
// first record, or an empty string if there is none. Call it right after the failure and before
// another call on the same handle, which would discard the records.
std::wstring ReportFailure(const Session& session, const char* what, SQLRETURN result, SQLSMALLINT handleType,
                           SQLHANDLE handle) {
    WriteError(L"odbcq: " + WideText(what) + L" failed (" + ReturnCodeName(result) + L")\n");
    std::wstring firstState;
    // With no handle or no SQLGetDiagRecW, the line above is all that can be told.
    if (session.odbc->GetDiagRecW == nullptr || handle == SQL_NULL_HANDLE) return firstState;
    for (SQLSMALLINT record = 1; record <= 20; ++record) {
        SQLWCHAR state[6] = {};
        SQLWCHAR message[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        // Records are numbered from 1, and asking past the last one gives SQL_NO_DATA, which ends
        // the loop. The message size is in characters.
        SQLRETURN found = session.odbc->GetDiagRecW(handleType, handle, record, state, &native, message, 1024, &length);
        if (!SQL_SUCCEEDED(found)) break;
        std::wstring text = CellText(message, 1024);
        while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
        if (record == 1) firstState = CellText(state, 6);
        WriteError(L"[" + CellText(state, 6) + L"] " + text + L" (native " + std::to_wstring(native) + L")\n");
    }
    return firstState;
}

bool OpenSession(Session& session, const OdbcExports& odbc, const std::wstring& dataSource,
                 const std::wstring& connectionString) {
    // Set before anything can fail, because ReportFailure and CloseSession both go through this
    // pointer, and wmain closes the session even when opening it failed.
    session.odbc = &odbc;
    SQLRETURN result = SQL_ERROR;
    session.environment = NewHandle(odbc, SQL_HANDLE_ENV, SQL_NULL_HANDLE, result);
    if (!SQL_SUCCEEDED(result)) {
        ReportFailure(session, "allocating the environment", result, SQL_HANDLE_ENV, session.environment);
        return false;
    }
    if (odbc.SetEnvAttr != nullptr) {
        // The version has to be declared before a connection is allocated; a Driver Manager
        // refuses the allocation otherwise. A module without this function is used as it is.
        odbc.SetEnvAttr(session.environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
    session.connection = NewHandle(odbc, SQL_HANDLE_DBC, session.environment, result);
    if (!SQL_SUCCEEDED(result)) {
        ReportFailure(session, "allocating the connection", result, SQL_HANDLE_ENV, session.environment);
        return false;
    }
    std::wstring text = connectionString;
    // A module without SQLConnectW can still reach a data source: the name "Sales" becomes the
    // connection string "DSN=Sales;" for SQLDriverConnectW below.
    if (!dataSource.empty() && odbc.ConnectW != nullptr) {
        std::wstring name = dataSource;
        result = odbc.ConnectW(session.connection, reinterpret_cast<SQLWCHAR*>(&name[0]), SQL_NTS, nullptr, 0,
                               nullptr, 0);
        if (!SQL_SUCCEEDED(result)) {
            ReportFailure(session, "SQLConnectW", result, SQL_HANDLE_DBC, session.connection);
            return false;
        }
        return true;
    }
    if (!dataSource.empty()) text = L"DSN=" + dataSource + L";";
    if (!REQUIRE_FUNCTION(odbc, DriverConnectW, "SQLDriverConnectW")) return false;
    SQLWCHAR out[1024] = {};
    SQLSMALLINT outLength = 0;
    // With no window and SQL_DRIVER_NOPROMPT, an incomplete connection string fails instead of
    // opening a dialog. The completed string returned in out is not used.
    result = odbc.DriverConnectW(session.connection, nullptr, reinterpret_cast<SQLWCHAR*>(&text[0]), SQL_NTS, out,
                                 1024, &outLength, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(result)) {
        ReportFailure(session, "SQLDriverConnectW", result, SQL_HANDLE_DBC, session.connection);
        return false;
    }
    return true;
}

// Binds the session's parameters as wide text; the values and indicators
// must stay in place until the statement has run.
bool BindParameters(Session& session, std::vector<SQLLEN>& indicators) {
    const OdbcExports& odbc = *session.odbc;
    if (session.parameters.empty()) return true;
    if (!REQUIRE_FUNCTION(odbc, BindParameter, "SQLBindParameter")) return false;
    // Sized in full before the first binding, since the driver keeps the address of each element
    // and a growing vector would move them. SQL_NTS marks the values as null-terminated.
    indicators.assign(session.parameters.size(), SQL_NTS);
    for (size_t i = 0; i < session.parameters.size(); ++i) {
        // Bound in place, not copied, so session.parameters must not change before the statement
        // has run. Each statement is given the whole list from its first value.
        std::wstring& value = session.parameters[i];
        if (session.nulls[i]) indicators[i] = SQL_NULL_DATA;
        // An empty text is declared with size 1, as a column size of 0 can be rejected as invalid.
        // For "abc" the size is 3 characters and the buffer length below is 8 bytes, terminator
        // included.
        SQLULEN size = value.empty() ? 1 : value.size();
        SQLRETURN result = odbc.BindParameter(session.statement, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                                              SQL_C_WCHAR, SQL_WVARCHAR, size, 0, &value[0],
                                              static_cast<SQLLEN>((value.size() + 1) * sizeof(wchar_t)),
                                              &indicators[i]);
        if (!SQL_SUCCEEDED(result)) {
            ReportFailure(session, "SQLBindParameter", result, SQL_HANDLE_STMT, session.statement);
            return false;
        }
    }
    return true;
}

bool RunStatement(Session& session, const std::wstring& sql) {
    const OdbcExports& odbc = *session.odbc;
    if (!REQUIRE_FUNCTION(odbc, ExecDirectW, "SQLExecDirectW") || !EnsureStatement(session)) return false;
    std::vector<SQLLEN> indicators;
    if (!BindParameters(session, indicators)) return false;
    // A copy, because SQLExecDirectW takes a pointer to non-const text.
    std::wstring text = sql;
    SQLRETURN result = odbc.ExecDirectW(session.statement, reinterpret_cast<SQLWCHAR*>(&text[0]), SQL_NTS);
    // SQL_NO_DATA is how ODBC 3 reports an UPDATE or DELETE that matched no rows, so it counts as
    // success.
    bool ok = SQL_SUCCEEDED(result) || result == SQL_NO_DATA;
    if (!ok) ReportFailure(session, "SQLExecDirectW", result, SQL_HANDLE_STMT, session.statement);
    SQLSMALLINT count = 0;
    ok = ok && CountResultColumns(session, count);
    if (ok && count > 0) {
        ok = PrintResultSet(session, count);
    } else if (ok) {
        // Stays -1 when the module has no SQLRowCount; ODBC uses the same value for a count that
        // is not known.
        SQLLEN rows = -1;
        if (odbc.RowCount != nullptr) odbc.RowCount(session.statement, &rows);
        std::wstring affected = L"(" + std::to_wstring(static_cast<long long>(rows)) +
                                (rows == 1 ? L" row affected)\n" : L" rows affected)\n");
        // Sent to standard error to keep the count out of the CSV on standard output.
        if (session.format == OutputFormat::Csv) {
            WriteError(affected);
        } else {
            WriteOut(affected);
        }
    }
    EndStatement(session);
    return ok;
}

bool ListTables(Session& session) {
    const OdbcExports& odbc = *session.odbc;
    if (!REQUIRE_FUNCTION(odbc, TablesW, "SQLTablesW") || !EnsureStatement(session)) return false;
    // Null for catalog, schema, table and type sets no restriction, so all that the driver lists
    // comes back. The answer is an ordinary result set and is printed like that of a query.
    SQLRETURN result = odbc.TablesW(session.statement, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
    bool ok = SQL_SUCCEEDED(result);
    if (!ok) {
        std::wstring state = ReportFailure(session, "SQLTablesW", result, SQL_HANDLE_STMT, session.statement);
        // IM001: the Driver Manager (or the driver behind a bridge) has no
        // such function.
        if (state == L"IM001") {
            WriteError(L"odbcq: the driver behind this connection does not support SQLTablesW, so --tables cannot "
                       L"list its tables\n");
        }
    }
    SQLSMALLINT count = 0;
    ok = ok && CountResultColumns(session, count) && PrintResultSet(session, count);
    EndStatement(session);
    return ok;
}

void CloseSession(Session& session) {
    const OdbcExports& odbc = *session.odbc;
    // Handles go in the reverse order of their allocation, since a parent cannot be freed while a
    // child is in use, and a connection has to be disconnected first. Null handles are skipped,
    // which lets this run after an OpenSession that stopped halfway.
    if (session.statement != SQL_NULL_HSTMT) {
        if (odbc.FreeHandle != nullptr) {
            odbc.FreeHandle(SQL_HANDLE_STMT, session.statement);
        } else if (odbc.FreeStmt != nullptr) {
            odbc.FreeStmt(session.statement, SQL_DROP);
        }
    }
    if (session.connection != SQL_NULL_HDBC) {
        if (odbc.Disconnect != nullptr) odbc.Disconnect(session.connection);
        if (odbc.FreeHandle != nullptr) {
            odbc.FreeHandle(SQL_HANDLE_DBC, session.connection);
        } else if (odbc.FreeConnect != nullptr) {
            odbc.FreeConnect(session.connection);
        }
    }
    if (session.environment != SQL_NULL_HENV) {
        if (odbc.FreeHandle != nullptr) {
            odbc.FreeHandle(SQL_HANDLE_ENV, session.environment);
        } else if (odbc.FreeEnv != nullptr) {
            odbc.FreeEnv(session.environment);
        }
    }
    // Just the function table is carried over; handles, parameters and format return to the
    // defaults of a new Session.
    session = Session{session.odbc};
}
