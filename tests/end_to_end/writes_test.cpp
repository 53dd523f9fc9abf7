// Writes end to end: the real driver DLL and its real server on a writable
// stand-in for the hosted Access driver (SQLite's ODBC driver behind the
// adapter of tests/writable_driver, registered for this program through
// ODBCSYSINI), used as an application uses them.  What each write left in
// the file is read back through the stand-in directly, in this process
// (odbc32), never through the bridge that wrote it.
//
// The same program runs against a server that knows only the first
// interface (LUMETRA_SERVER_EXTENSION=0) and with LUMETRA_E2E_DIRECT=1, when
// it writes through odbc32 itself, so that the bridge's results can be read
// against the stand-in's own.
#include <windows.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "driver_folder.h"
#include "odbc_exports.h"
#include "odbc_text.h"
#include "real_server.h"

using Rows = std::vector<std::wstring>;

namespace {

bool Direct() {
    wchar_t value[8];
    return GetEnvironmentVariableW(L"LUMETRA_E2E_DIRECT", value, 8) > 0 && value[0] == L'1';
}

// Whether the writer carries data at execution and parameter arrays: the
// stand-in itself, and a server that speaks the extension; a server that
// knows only the first interface (LUMETRA_SERVER_EXTENSION=0) does not.
bool CarriesWholeParameters() {
    wchar_t value[8];
    bool firstInterfaceOnly = GetEnvironmentVariableW(L"LUMETRA_SERVER_EXTENSION", value, 8) == 1 && value[0] == L'0';
    return Direct() || !firstInterfaceOnly;
}

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// An environment, a connection to one database file and a statement,
// through the functions of one module.
struct Session {
    OdbcExports odbc;
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    SQLHSTMT statement = SQL_NULL_HSTMT;

    std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) const {
        std::string all;
        for (SQLSMALLINT record = 1; record < 5; ++record) {
            SQLWCHAR state[6] = {}, message[512] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            if (!SQL_SUCCEEDED(odbc.GetDiagRecW(type, handle, record, state, &native, message, 512, &length))) break;
            all += Narrow(reinterpret_cast<wchar_t*>(state)) + ": " + Narrow(reinterpret_cast<wchar_t*>(message)) + "; ";
        }
        return all;
    }
    std::string StatementDiagnostics() const { return Diagnostics(SQL_HANDLE_STMT, statement); }

    SQLRETURN Execute(const std::wstring& sql) {
        std::wstring text = sql;
        SQLRETURN result = odbc.ExecDirectW(statement, Sql(text), SQL_NTS);
        return result;
    }

    // Every row of a query, its columns as text joined by '|' (NULL for a
    // null), through SQLGetData.
    Rows Query(const std::wstring& sql) {
        Rows rows;
        odbc.FreeStmt(statement, SQL_CLOSE);
        EXPECT_TRUE(SQL_SUCCEEDED(Execute(sql))) << StatementDiagnostics();
        SQLSMALLINT columns = 0;
        odbc.NumResultCols(statement, &columns);
        while (SQL_SUCCEEDED(odbc.Fetch(statement))) {
            std::wstring row;
            for (SQLUSMALLINT column = 1; column <= columns; ++column) {
                SQLWCHAR text[4096] = {};
                SQLLEN length = 0;
                EXPECT_TRUE(SQL_SUCCEEDED(odbc.GetData(statement, column, SQL_C_WCHAR, text, sizeof(text), &length)));
                if (column > 1) row += L"|";
                row += length == SQL_NULL_DATA ? L"NULL" : std::wstring(reinterpret_cast<wchar_t*>(text));
            }
            rows.push_back(row);
        }
        odbc.FreeStmt(statement, SQL_CLOSE);
        return rows;
    }
};

void Open(HMODULE module, const std::wstring& database, Session* session) {
    session->odbc = FindOdbcExports(module);
    OdbcExports& odbc = session->odbc;
    ASSERT_EQ(odbc.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &session->environment), SQL_SUCCESS);
    odbc.SetEnvAttr(session->environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_EQ(odbc.AllocHandle(SQL_HANDLE_DBC, session->environment, &session->connection), SQL_SUCCESS);
    std::wstring text = L"DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" + database + L";";
    SQLWCHAR out[1024];
    SQLSMALLINT outLength = 0;
    SQLRETURN result =
        odbc.DriverConnectW(session->connection, nullptr, Sql(text), SQL_NTS, out, 1024, &outLength, SQL_DRIVER_NOPROMPT);
    ASSERT_TRUE(SQL_SUCCEEDED(result)) << session->Diagnostics(SQL_HANDLE_DBC, session->connection);
    ASSERT_EQ(odbc.AllocHandle(SQL_HANDLE_STMT, session->connection, &session->statement), SQL_SUCCESS);
}

void Close(Session* session) {
    OdbcExports& odbc = session->odbc;
    if (session->statement != SQL_NULL_HSTMT) odbc.FreeHandle(SQL_HANDLE_STMT, session->statement);
    if (session->connection != SQL_NULL_HDBC) {
        odbc.Disconnect(session->connection);
        odbc.FreeHandle(SQL_HANDLE_DBC, session->connection);
    }
    if (session->environment != SQL_NULL_HENV) odbc.FreeHandle(SQL_HANDLE_ENV, session->environment);
    *session = Session();
}

}  // namespace

class Writes : public testing::Test {
protected:
    static void SetUpTestSuite() {
        standIn_ = LoadLibraryW(L"odbc32.dll");
        if (Direct()) {
            module_ = standIn_;
        } else {
            folder_ = PrepareRealServerFolder("writes");
            LoadDriverWithRealServer(folder_);
            module_ = folder_.module;
        }
    }

    static void TearDownTestSuite() {
        if (!Direct()) UnloadDriver(folder_);
        FreeLibrary(standIn_);
        module_ = standIn_ = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(module_, nullptr);
        // A fresh database file beside the sample, by its Unix path.
        static int made = 0;
        std::wstring sample = SampleDatabase();
        database_ = sample.substr(0, sample.rfind(L'/')) + L"/writes-" + std::to_wstring(GetCurrentProcessId()) +
                    L"-" + std::to_wstring(++made) + L".db";
        DeleteFileW((L"Z:" + database_).c_str());
        ASSERT_NO_FATAL_FAILURE(Open(module_, database_, &session_));
    }

    void TearDown() override {
        Close(&session_);
        DeleteFileW((L"Z:" + database_).c_str());
    }

    // What the file holds, read through the stand-in in a session of its
    // own that ends before the call returns (so that it holds no lock).
    Rows InFile(const std::wstring& sql) {
        Session reader;
        Open(standIn_, database_, &reader);
        Rows rows = reader.statement != SQL_NULL_HSTMT ? reader.Query(sql) : Rows{L"(no session)"};
        Close(&reader);
        return rows;
    }

    void Run(const std::wstring& sql) { ASSERT_TRUE(SQL_SUCCEEDED(session_.Execute(sql))) << session_.StatementDiagnostics(); }

    SQLLEN RowCount() {
        SQLLEN count = -2;
        EXPECT_EQ(session_.odbc.RowCount(session_.statement, &count), SQL_SUCCESS);
        return count;
    }

    void Prepare(const std::wstring& sql) {
        std::wstring text = sql;
        ASSERT_EQ(session_.odbc.PrepareW(session_.statement, Sql(text), SQL_NTS), SQL_SUCCESS)
            << session_.StatementDiagnostics();
    }

    static DriverFolder folder_;
    static HMODULE module_;   // what writes: the driver, or odbc32 in the direct run
    static HMODULE standIn_;  // odbc32, for reading the file directly
    std::wstring database_;
    Session session_;
};

DriverFolder Writes::folder_;
HMODULE Writes::module_ = nullptr;
HMODULE Writes::standIn_ = nullptr;

TEST_F(Writes, LiteralStatementsChangeTheFileAndCountTheirRows) {
    Run(L"CREATE TABLE People (Id INTEGER, Name TEXT)");
    Run(L"INSERT INTO People VALUES (1, 'Nuintun')");
    Run(L"INSERT INTO People VALUES (2, '\u5F20\u4E09')");
    Run(L"INSERT INTO People VALUES (3, 'Angela')");
    EXPECT_EQ(RowCount(), 1);
    Run(L"UPDATE People SET Name = Name || '!' WHERE Id > 1");
    EXPECT_EQ(RowCount(), 2);
    Run(L"DELETE FROM People WHERE Id = 1");
    EXPECT_EQ(RowCount(), 1);
    const Rows expected = {L"2|\u5F20\u4E09!", L"3|Angela!"};
    EXPECT_EQ(session_.Query(L"SELECT Id, Name FROM People ORDER BY Id"), expected);
    EXPECT_EQ(InFile(L"SELECT Id, Name FROM People ORDER BY Id"), expected);
}

// One prepared INSERT executed twice with the application's variables
// changed in between: each execute takes the values they hold then.  The
// integer and the text go without an indicator (a fixed type's size, a
// terminated text).
TEST_F(Writes, ParametersOfEveryCommonTypeLandInTheFile) {
    Run(L"CREATE TABLE Items (I INTEGER, Big INTEGER, D DOUBLE, T TEXT, W TEXT, Day DATE, Bin BLOB)");
    Prepare(L"INSERT INTO Items VALUES (?, ?, ?, ?, ?, ?, ?)");
    long i = 1;
    SQLBIGINT big = 9000000000LL;
    double d = 2.5;
    char text[32] = "plain text";
    SQLWCHAR wide[32] = {0x5F20, 0x4E09, L' ', L'w', 0};
    SQL_DATE_STRUCT day = {2026, 12, 24};
    unsigned char bytes[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    SQLLEN bigLength = 0, dLength = 0, wideLength = SQL_NTS, dayLength = 0, bytesLength = 4;
    OdbcExports& odbc = session_.odbc;
    SQLHSTMT s = session_.statement;
    ASSERT_EQ(odbc.BindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &i, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(odbc.BindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &big, 0, &bigLength),
              SQL_SUCCESS);
    ASSERT_EQ(odbc.BindParameter(s, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &d, 0, &dLength), SQL_SUCCESS);
    ASSERT_EQ(odbc.BindParameter(s, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 31, 0, text, sizeof(text), nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(odbc.BindParameter(s, 5, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 31, 0, wide, sizeof(wide),
                                 &wideLength),
              SQL_SUCCESS);
    ASSERT_EQ(odbc.BindParameter(s, 6, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &day, 0, &dayLength),
              SQL_SUCCESS);
    ASSERT_EQ(odbc.BindParameter(s, 7, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 4, 0, bytes, sizeof(bytes),
                                 &bytesLength),
              SQL_SUCCESS);
    ASSERT_EQ(odbc.Execute(s), SQL_SUCCESS) << session_.StatementDiagnostics();
    EXPECT_EQ(RowCount(), 1);

    i = 2;
    strcpy(text, "second");
    bigLength = dLength = wideLength = dayLength = bytesLength = SQL_NULL_DATA;
    ASSERT_EQ(odbc.Execute(s), SQL_SUCCESS) << session_.StatementDiagnostics();
    EXPECT_EQ(bigLength, SQL_NULL_DATA) << "an input indicator is the application's";

    const Rows expected = {L"1|9000000000|2.5|plain text|\u5F20\u4E09 w|2026-12-24|DEADBEEF",
                           L"2|NULL|NULL|second|NULL|NULL|"};
    EXPECT_EQ(InFile(L"SELECT I, Big, D, T, W, Day, hex(Bin) FROM Items ORDER BY I"), expected);
}

// Long text given at execution time, in pieces.  Through a server that
// knows only the first interface, which carries one byte of SQLPutData, the
// first piece is refused, and the statement, cancelled, leaves the file as
// it was.
TEST_F(Writes, LongTextByDataAtExecution) {
    Run(L"CREATE TABLE Notes (Id INTEGER, Body TEXT)");
    Prepare(L"INSERT INTO Notes VALUES (7, ?)");
    std::string body(3000, 'x');
    for (size_t k = 0; k < body.size(); k += 100) body[k] = static_cast<char>('a' + (k / 100) % 26);
    int token = 0;  // what identifies the parameter to the application
    SQLLEN indicator = SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(body.size()));
    OdbcExports& odbc = session_.odbc;
    SQLHSTMT s = session_.statement;
    ASSERT_EQ(odbc.BindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, body.size(), 0, &token, 0,
                                 &indicator),
              SQL_SUCCESS);
    ASSERT_EQ(odbc.Execute(s), SQL_NEED_DATA) << session_.StatementDiagnostics();
    SQLPOINTER asked = nullptr;
    ASSERT_EQ(odbc.ParamData(s, &asked), SQL_NEED_DATA) << session_.StatementDiagnostics();
    EXPECT_EQ(asked, static_cast<SQLPOINTER>(&token));
    bool carried = true;
    for (size_t at = 0; at < body.size() && carried; at += 1000) {
        SQLRETURN put = odbc.PutData(s, &body[at], 1000);
        carried = SQL_SUCCEEDED(put);
        if (!carried) {
            EXPECT_EQ(put, SQL_ERROR);
            EXPECT_NE(session_.StatementDiagnostics(), "") << "a refusal says why";
        }
    }
    EXPECT_EQ(carried, CarriesWholeParameters());
    if (carried) {
        EXPECT_EQ(odbc.ParamData(s, &asked), SQL_SUCCESS) << session_.StatementDiagnostics();
        EXPECT_EQ(InFile(L"SELECT Id, Body FROM Notes"), (Rows{L"7|" + std::wstring(body.begin(), body.end())}));
    } else {
        EXPECT_FALSE(CarriesWholeParameters()) << session_.StatementDiagnostics();
        EXPECT_TRUE(SQL_SUCCEEDED(odbc.Cancel(s))) << session_.StatementDiagnostics();
        EXPECT_EQ(InFile(L"SELECT COUNT(*) FROM Notes"), (Rows{L"0"}));
    }
}

// Three rows in one execute, column-wise arrays.  Through a server that
// knows only the first interface, whose buffers hold one value per
// parameter, the array size is refused and nothing is written.
TEST_F(Writes, ParameterArrays) {
    Run(L"CREATE TABLE Numbers (N INTEGER, Name TEXT)");
    Prepare(L"INSERT INTO Numbers VALUES (?, ?)");
    long numbers[3] = {10, 20, 30};
    SQLLEN numberLengths[3] = {4, 4, 4};
    char names[3][8] = {"ten", "twenty", "thirty"};
    SQLLEN nameLengths[3] = {SQL_NTS, SQL_NULL_DATA, SQL_NTS};
    SQLULEN processed = 0;
    OdbcExports& odbc = session_.odbc;
    SQLHSTMT s = session_.statement;
    SQLRETURN sized = odbc.SetStmtAttrW(s, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0);
    if (!SQL_SUCCEEDED(sized)) {
        EXPECT_FALSE(CarriesWholeParameters()) << session_.StatementDiagnostics();
        EXPECT_EQ(sized, SQL_ERROR);
        EXPECT_NE(session_.StatementDiagnostics(), "") << "a refusal says why";
        EXPECT_EQ(InFile(L"SELECT COUNT(*) FROM Numbers"), (Rows{L"0"}));
        return;
    }
    ASSERT_EQ(odbc.SetStmtAttrW(s, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    ASSERT_EQ(odbc.BindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, numbers, 0, numberLengths),
              SQL_SUCCESS);
    ASSERT_EQ(odbc.BindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 7, 0, names, 8, nameLengths),
              SQL_SUCCESS);
    ASSERT_EQ(odbc.Execute(s), SQL_SUCCESS) << session_.StatementDiagnostics();
    EXPECT_EQ(processed, 3u);
    EXPECT_EQ(InFile(L"SELECT N, Name FROM Numbers ORDER BY N"), (Rows{L"10|ten", L"20|NULL", L"30|thirty"}));
}

TEST_F(Writes, ManualCommitAndRollback) {
    Run(L"CREATE TABLE Ledger (Entry INTEGER)");
    OdbcExports& odbc = session_.odbc;
    ASSERT_EQ(odbc.SetConnectAttrW(session_.connection, SQL_ATTR_AUTOCOMMIT,
                                   reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    Run(L"INSERT INTO Ledger VALUES (1)");
    ASSERT_EQ(odbc.EndTran(SQL_HANDLE_DBC, session_.connection, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(InFile(L"SELECT COUNT(*) FROM Ledger"), (Rows{L"0"})) << "rolled back";
    Run(L"INSERT INTO Ledger VALUES (2)");
    ASSERT_EQ(odbc.EndTran(SQL_HANDLE_DBC, session_.connection, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(InFile(L"SELECT Entry FROM Ledger"), (Rows{L"2"})) << "committed";
}
