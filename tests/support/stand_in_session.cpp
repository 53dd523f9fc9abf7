/*
 * Opens, uses and closes ODBC handles through a table of one module's functions, so the same steps
 * run against the driver or odbc32. A session grows from environment to connection to statement
 * and is released in the reverse order. Failures go to GoogleTest with the text of the first
 * diagnostic record, which must be read while the handle still exists. The remaining helpers run
 * statements, count rows and turn diagnostic records into narrow strings that a test can compare.
 */
#include "stand_in_session.h"

#include <sqlext.h>

#include <gtest/gtest.h>

// A failed ASSERT returns from this function only, and the caller runs on. Handles allocated up to
// then stay in the session, where CloseOdbcSession finds them.
void OpenOdbcSession(HMODULE module, const std::wstring& connectionString, OdbcSession* session) {
    session->odbc = FindOdbcExports(module);
    const OdbcExports& odbc = session->odbc;
    ASSERT_EQ(odbc.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &session->environment), SQL_SUCCESS);
    odbc.SetEnvAttr(session->environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_EQ(odbc.AllocHandle(SQL_HANDLE_DBC, session->environment, &session->connection), SQL_SUCCESS);
    // The call takes a non-const pointer, so it gets a writable copy.
    std::wstring text = connectionString;
    ASSERT_TRUE(SQL_SUCCEEDED(odbc.DriverConnectW(session->connection, nullptr, reinterpret_cast<SQLWCHAR*>(&text[0]),
                                                  SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
        << FirstRecordText(odbc, SQL_HANDLE_DBC, session->connection);
    ASSERT_EQ(odbc.AllocHandle(SQL_HANDLE_STMT, session->connection, &session->statement), SQL_SUCCESS);
}

void CloseOdbcSession(OdbcSession* session) {
    const OdbcExports& odbc = session->odbc;
    // Children go before parents, since ODBC refuses to free a handle that is still in use. Null
    // handles are skipped, so a session that was only partly opened can be closed too.
    if (session->statement != SQL_NULL_HSTMT) odbc.FreeHandle(SQL_HANDLE_STMT, session->statement);
    if (session->connection != SQL_NULL_HDBC) {
        odbc.Disconnect(session->connection);
        odbc.FreeHandle(SQL_HANDLE_DBC, session->connection);
    }
    if (session->environment != SQL_NULL_HENV) odbc.FreeHandle(SQL_HANDLE_ENV, session->environment);
    *session = OdbcSession();
}

void ConnectToStandIn(const OdbcExports& odbc, SQLHENV* environment, SQLHDBC* connection) {
    ASSERT_EQ(odbc.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, environment), SQL_SUCCESS);
    ASSERT_EQ(odbc.SetEnvAttr(*environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_SUCCESS);
    *connection = ConnectToStandIn(odbc, *environment);
    ASSERT_TRUE(*connection != SQL_NULL_HDBC);
}

// Uses EXPECT because ASSERT cannot return a value. After a failed connect the allocated handle is
// still returned, so non-null does not mean connected, and the caller must free it.
SQLHDBC ConnectToStandIn(const OdbcExports& odbc, SQLHENV environment) {
    SQLHDBC connection = SQL_NULL_HDBC;
    EXPECT_EQ(odbc.AllocHandle(SQL_HANDLE_DBC, environment, &connection), SQL_SUCCESS);
    if (connection == SQL_NULL_HDBC) return connection;
    std::wstring text = L"DRIVER={Microsoft Access Driver (*.mdb)}";
    EXPECT_TRUE(SQL_SUCCEEDED(odbc.DriverConnectW(connection, nullptr, reinterpret_cast<SQLWCHAR*>(&text[0]), SQL_NTS,
                                                  nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
        << FirstRecordText(odbc, SQL_HANDLE_DBC, connection);
    return connection;
}

SQLRETURN ExecuteText(const OdbcExports& odbc, SQLHSTMT statement, const std::wstring& sql) {
    std::wstring text = sql;
    return odbc.ExecDirectW(statement, reinterpret_cast<SQLWCHAR*>(&text[0]), SQL_NTS);
}

// The recursion adds rows while i is below the limit: rows = 3 gives 1, 2, 3. The first row comes
// before the test, so 0 also inserts one. A non-empty extra must bring its own leading comma, as
// in ", i * 2".
std::wstring NumberedRowsInsert(const std::wstring& table, int rows, const std::wstring& extra) {
    return L"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_wstring(rows) +
           L") INSERT INTO " + table + L" SELECT i, 'row ' || i" + extra + L" FROM n";
}

int RowsReadWhole(const OdbcExports& odbc, SQLHDBC connection, const std::wstring& table) {
    SQLHSTMT statement = SQL_NULL_HSTMT;
    if (odbc.AllocHandle(SQL_HANDLE_STMT, connection, &statement) != SQL_SUCCESS) return -1;
    long id = 0;
    char name[32] = {};
    SQLLEN idIndicator = 0, nameIndicator = 0;
    int whole = 0;
    odbc.BindCol(statement, 1, SQL_C_SLONG, &id, 0, &idIndicator);
    odbc.BindCol(statement, 2, SQL_C_CHAR, name, sizeof(name), &nameIndicator);
    if (SQL_SUCCEEDED(ExecuteText(odbc, statement, L"SELECT Id, Name FROM " + table + L" ORDER BY Id"))) {
        while (SQL_SUCCEEDED(odbc.Fetch(statement))) {
            // The count doubles as the last Id accepted. Ids 1, 2, 4, 5 give 2, because after the
            // gap no later row equals whole + 1. A failed SELECT gives 0, not -1.
            if (id == whole + 1 && std::string(name) == "row " + std::to_string(id)) ++whole;
        }
    }
    EXPECT_EQ(odbc.FreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
    return whole;
}

std::string NarrowText(const SQLWCHAR* text) {
    std::string narrow;
    // Works by UTF-16 unit, so a character outside the basic plane becomes two question marks.
    for (; *text != 0; ++text) narrow += *text < 128 ? static_cast<char>(*text) : '?';
    return narrow;
}

namespace {

// The array references fix the buffer sizes at compile time: five SQLSTATE characters plus the
// terminator, and the 512 passed below. A longer message is cut but still counts as success.
bool FirstRecord(const OdbcExports& odbc, SQLSMALLINT type, SQLHANDLE handle, SQLWCHAR (&state)[6],
                 SQLWCHAR (&message)[512]) {
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    return SQL_SUCCEEDED(odbc.GetDiagRecW(type, handle, 1, state, &native, message, 512, &length));
}

}  // namespace

std::string FirstState(const OdbcExports& odbc, SQLSMALLINT type, SQLHANDLE handle) {
    SQLWCHAR state[6] = {}, message[512] = {};
    return FirstRecord(odbc, type, handle, state, message) ? NarrowText(state) : "";
}

std::string FirstRecordText(const OdbcExports& odbc, SQLSMALLINT type, SQLHANDLE handle) {
    SQLWCHAR state[6] = {}, message[512] = {};
    return FirstRecord(odbc, type, handle, state, message) ? NarrowText(state) + " " + NarrowText(message) : "";
}

std::string RecordStates(const OdbcExports& odbc, SQLSMALLINT type, SQLHANDLE handle) {
    std::string states;
    // Record numbers start at 1, and the first one that cannot be read ends the list. At most
    // seven states are returned.
    for (SQLSMALLINT record = 1; record < 8; ++record) {
        SQLWCHAR state[6] = {}, message[512] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(odbc.GetDiagRecW(type, handle, record, state, &native, message, 512, &length))) break;
        states += NarrowText(state) + " ";
    }
    return states;
}
