// End to end: the real driver DLL, its real server process over the real
// named pipe, the hosted Access driver (mdbtools) and the sample
// node-adodb.mdb, used as an application uses them through a Driver Manager.
//
// The same program also runs with LUMETRA_E2E_DIRECT=1: then it calls
// odbc32 on the hosted driver directly, in this one process, so that the
// bridge's answers can be read against the hosted driver's own (the cases
// that only the bridge can do, data source names among them, are skipped).
//
// A case needs the entry points it names; while the driver lacks one, the
// case is skipped and says which.
#include <windows.h>
#include <odbcinst.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "debug_output.h"
#include "driver_folder.h"
#include "odbc_exports.h"
#include "real_server.h"
#include "remote_call_counter.h"

using Strings = std::vector<std::string>;

namespace {

const wchar_t DataSourceName[] = L"Lumetra End To End";

bool Direct() {
    wchar_t value[8];
    return GetEnvironmentVariableW(L"LUMETRA_E2E_DIRECT", value, 8) > 0 && value[0] == L'1';
}

// Whether the server was told to know only the first interface, as servers
// in the field do (LUMETRA_SERVER_EXTENSION=0 reaches it from this process).
struct User {
    long id;
    std::wstring name;
    std::wstring sex;
    std::wstring birthday;
};
// The Users table of the sample, in its stored order.
const User SampleUsers[] = {
    {1, L"Nuintun", L"Male", L"1989-01-25 00:00:00"},
    {2, L"Angela", L"Female", L"1988-12-18 00:00:00"},
    {3, L"\u5F20\u4E09", L"\u7537", L"1986-12-18 00:00:00"},
};

std::wstring Wide(const SQLWCHAR* text) { return std::wstring(reinterpret_cast<const wchar_t*>(text)); }

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

}  // namespace

#define REQUIRE_EXPORTS(names)                                                         \
    do {                                                                               \
        std::string missing = MissingExports(module_, names);                          \
        if (!missing.empty()) GTEST_SKIP() << "the driver does not export " << missing; \
    } while (0)

class EndToEnd : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (Direct()) {
            module_ = LoadLibraryW(L"odbc32.dll");
        } else {
            folder_ = PrepareRealServerFolder("end-to-end");
            LoadDriverWithRealServer(folder_);
            module_ = folder_.module;
            EXPECT_TRUE(CountRemoteCalls(module_));
            // The data source, as its setup would leave it: the driver reads DBQ.
            std::wstring database = SampleDatabase();
            SQLWritePrivateProfileStringW(DataSourceName, L"DBQ", database.c_str(), L"ODBC.INI");
        }
        odbc_ = FindOdbcExports(module_);
    }

    static void TearDownTestSuite() {
        if (Direct()) {
            FreeLibrary(module_);
        } else {
            SQLWritePrivateProfileStringW(DataSourceName, nullptr, nullptr, L"ODBC.INI");
            UnloadDriver(folder_);
        }
        module_ = nullptr;
    }

    void SetUp() override { ASSERT_NE(module_, nullptr); }

    void TearDown() override {
        if (statement_ != SQL_NULL_HSTMT) EXPECT_EQ(odbc_.FreeHandle(SQL_HANDLE_STMT, statement_), SQL_SUCCESS);
        if (connection_ != SQL_NULL_HDBC) {
            EXPECT_EQ(odbc_.Disconnect(connection_), SQL_SUCCESS);
            EXPECT_EQ(odbc_.FreeHandle(SQL_HANDLE_DBC, connection_), SQL_SUCCESS);
        }
        if (environment_ != SQL_NULL_HENV) EXPECT_EQ(odbc_.FreeHandle(SQL_HANDLE_ENV, environment_), SQL_SUCCESS);
    }

    static std::wstring DirectConnectionString() { return SampleConnectionString(); }

    void AllocateConnection() {
        ASSERT_EQ(odbc_.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment_), SQL_SUCCESS);
        if (odbc_.SetEnvAttr != nullptr) {
            EXPECT_EQ(odbc_.SetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                                       0),
                      SQL_SUCCESS);
        }
        ASSERT_EQ(odbc_.AllocHandle(SQL_HANDLE_DBC, environment_, &connection_), SQL_SUCCESS);
    }

    // Connected with a connection string naming the database, and a statement.
    void Connect() {
        AllocateConnection();
        std::wstring text = DirectConnectionString();
        SQLWCHAR out[1024];
        SQLSMALLINT outLength = 0;
        SQLRETURN result = odbc_.DriverConnectW(connection_, nullptr, reinterpret_cast<SQLWCHAR*>(&text[0]), SQL_NTS,
                                                out, 1024, &outLength, SQL_DRIVER_NOPROMPT);
        ASSERT_TRUE(SQL_SUCCEEDED(result)) << Diagnostics(SQL_HANDLE_DBC, connection_);
        ASSERT_EQ(odbc_.AllocHandle(SQL_HANDLE_STMT, connection_, &statement_), SQL_SUCCESS);
    }

    SQLRETURN Execute(const wchar_t* sql) {
        std::wstring text = sql;
        return odbc_.ExecDirectW(statement_, reinterpret_cast<SQLWCHAR*>(&text[0]), SQL_NTS);
    }

    // The handle's diagnostic records as "STATE: message; ".
    std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
        std::string all;
        if (odbc_.GetDiagRecW == nullptr) return all;
        for (SQLSMALLINT record = 1; record < 10; ++record) {
            SQLWCHAR state[6] = {}, message[512] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            if (!SQL_SUCCEEDED(odbc_.GetDiagRecW(type, handle, record, state, &native, message, 512, &length))) break;
            all += Narrow(Wide(state)) + ": " + Narrow(Wide(message)) + "; ";
        }
        return all;
    }

    // The text of one column of the current row, through SQLGetData.
    std::wstring TextOf(SQLUSMALLINT column, SQLLEN* indicator = nullptr) {
        SQLWCHAR text[256] = {};
        SQLLEN length = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(odbc_.GetData(statement_, column, SQL_C_WCHAR, text, sizeof(text), &length)));
        if (indicator != nullptr) *indicator = length;
        return length == SQL_NULL_DATA ? L"NULL" : Wide(text);
    }

    static DriverFolder folder_;
    static HMODULE module_;
    static OdbcExports odbc_;
    SQLHENV environment_ = SQL_NULL_HENV;
    SQLHDBC connection_ = SQL_NULL_HDBC;
    SQLHSTMT statement_ = SQL_NULL_HSTMT;
};

DriverFolder EndToEnd::folder_;
HMODULE EndToEnd::module_ = nullptr;
OdbcExports EndToEnd::odbc_;

const char SessionExports[] =
    "SQLAllocHandle,SQLDriverConnectW,SQLExecDirectW,SQLFetch,SQLGetData,SQLFreeHandle,SQLDisconnect";

TEST_F(EndToEnd, ConnectsByDataSourceNameAndByConnectionString) {
    REQUIRE_EXPORTS(SessionExports);
    struct Case {
        const char* what;
        bool byName;  // SQLConnectW with the name, else SQLDriverConnectW with the text
        std::wstring text;
    };
    std::vector<Case> cases = {{"a connection string naming the database", false, DirectConnectionString()}};
    if (!Direct()) {
        cases.push_back({"a connection string naming the data source", false,
                         L"DSN=" + std::wstring(DataSourceName) + L";UID=;PWD=;"});
        if (odbc_.ConnectW != nullptr) cases.push_back({"SQLConnectW with the data source name", true, DataSourceName});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        AllocateConnection();
        SQLRETURN result;
        if (c.byName) {
            result = odbc_.ConnectW(connection_, reinterpret_cast<SQLWCHAR*>(&c.text[0]), SQL_NTS, nullptr, 0,
                                    nullptr, 0);
        } else {
            SQLWCHAR out[1024];
            SQLSMALLINT outLength = 0;
            result = odbc_.DriverConnectW(connection_, nullptr, reinterpret_cast<SQLWCHAR*>(&c.text[0]), SQL_NTS,
                                          out, 1024, &outLength, SQL_DRIVER_NOPROMPT);
        }
        ASSERT_TRUE(SQL_SUCCEEDED(result)) << Diagnostics(SQL_HANDLE_DBC, connection_);
        ASSERT_EQ(odbc_.AllocHandle(SQL_HANDLE_STMT, connection_, &statement_), SQL_SUCCESS);
        ASSERT_EQ(Execute(L"SELECT UserId FROM Users"), SQL_SUCCESS) << Diagnostics(SQL_HANDLE_STMT, statement_);
        int rows = 0;
        while (odbc_.Fetch(statement_) == SQL_SUCCESS) ++rows;
        EXPECT_EQ(rows, 3);
        TearDown();
        statement_ = SQL_NULL_HSTMT;
        connection_ = SQL_NULL_HDBC;
        environment_ = SQL_NULL_HENV;
    }
}

TEST_F(EndToEnd, ASelectReadWithGetDataKeepsUnicodeText) {
    REQUIRE_EXPORTS(SessionExports);
    Connect();
    ASSERT_EQ(Execute(L"SELECT UserId, UserName, UserSex, UserBirthday FROM Users"), SQL_SUCCESS)
        << Diagnostics(SQL_HANDLE_STMT, statement_);
    for (const User& user : SampleUsers) {
        ASSERT_EQ(odbc_.Fetch(statement_), SQL_SUCCESS);
        SQLINTEGER id = 0;
        SQLLEN indicator = 0;
        EXPECT_EQ(odbc_.GetData(statement_, 1, SQL_C_SLONG, &id, sizeof(id), &indicator), SQL_SUCCESS);
        EXPECT_EQ(id, user.id);
        SQLLEN nameIndicator = 0;
        EXPECT_EQ(TextOf(2, &nameIndicator), user.name);
        EXPECT_EQ(nameIndicator, static_cast<SQLLEN>(user.name.size() * sizeof(SQLWCHAR)));
        EXPECT_EQ(TextOf(3), user.sex);
        EXPECT_EQ(TextOf(4), user.birthday);
    }
    EXPECT_EQ(odbc_.Fetch(statement_), SQL_NO_DATA);
}

TEST_F(EndToEnd, BoundColumnsReceiveEveryRow) {
    REQUIRE_EXPORTS("SQLAllocHandle,SQLDriverConnectW,SQLExecDirectW,SQLBindCol,SQLFetch,SQLFreeStmt,SQLFreeHandle,"
                    "SQLDisconnect");
    Connect();
    SQLINTEGER id = 0;
    SQLWCHAR name[32];
    SQLWCHAR married[8];
    SQLLEN idIndicator = 0, nameIndicator = 0, marriedIndicator = 0;
    ASSERT_EQ(odbc_.BindCol(statement_, 1, SQL_C_SLONG, &id, sizeof(id), &idIndicator), SQL_SUCCESS);
    ASSERT_EQ(odbc_.BindCol(statement_, 2, SQL_C_WCHAR, name, sizeof(name), &nameIndicator), SQL_SUCCESS);
    ASSERT_EQ(odbc_.BindCol(statement_, 3, SQL_C_WCHAR, married, sizeof(married), &marriedIndicator), SQL_SUCCESS);
    ASSERT_EQ(Execute(L"SELECT UserId, UserName, UserMarried FROM Users"), SQL_SUCCESS);
    const wchar_t* marriedTexts[] = {L"1", L"0", L"1"};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        // Stale values would show: every buffer is overwritten before each fetch.
        id = -1;
        memset(name, 0xFF, sizeof(name));
        nameIndicator = 12345;
        ASSERT_EQ(odbc_.Fetch(statement_), SQL_SUCCESS);
        EXPECT_EQ(id, SampleUsers[row].id);
        EXPECT_EQ(idIndicator, 4);
        EXPECT_EQ(Wide(name), SampleUsers[row].name);
        EXPECT_EQ(nameIndicator, static_cast<SQLLEN>(SampleUsers[row].name.size() * sizeof(SQLWCHAR)));
        EXPECT_EQ(Wide(married), marriedTexts[row]);
    }
    EXPECT_EQ(odbc_.Fetch(statement_), SQL_NO_DATA);
    EXPECT_EQ(odbc_.FreeStmt(statement_, SQL_UNBIND), SQL_SUCCESS);
}

TEST_F(EndToEnd, BoundColumnsCarryNullIndicators) {
    REQUIRE_EXPORTS("SQLAllocHandle,SQLDriverConnectW,SQLColumnsW,SQLBindCol,SQLFetch,SQLFreeStmt,SQLFreeHandle,"
                    "SQLDisconnect");
    Connect();
    // The sample has no NULL values; the REMARKS column of its column list is NULL throughout.
    SQLWCHAR name[64], remarks[64];
    SQLLEN nameIndicator = 0, remarksIndicator = 0;
    ASSERT_EQ(odbc_.BindCol(statement_, 4, SQL_C_WCHAR, name, sizeof(name), &nameIndicator), SQL_SUCCESS);
    ASSERT_EQ(odbc_.BindCol(statement_, 12, SQL_C_WCHAR, remarks, sizeof(remarks), &remarksIndicator), SQL_SUCCESS);
    std::wstring table = L"Users";
    ASSERT_EQ(odbc_.ColumnsW(statement_, nullptr, 0, nullptr, 0, reinterpret_cast<SQLWCHAR*>(&table[0]), SQL_NTS,
                             nullptr, 0),
              SQL_SUCCESS);
    int rows = 0;
    for (;; ++rows) {
        remarksIndicator = 0;
        if (odbc_.Fetch(statement_) != SQL_SUCCESS) break;
        EXPECT_EQ(nameIndicator, static_cast<SQLLEN>(Wide(name).size() * sizeof(SQLWCHAR)));
        // The 64-bit mdbtools stores a 32-bit -1 into the 64-bit indicator;
        // through the bridge the driver widens the server's 32-bit value.
        SQLLEN expected = Direct() ? static_cast<SQLLEN>(0xFFFFFFFFu) : SQL_NULL_DATA;
        EXPECT_EQ(remarksIndicator, expected) << Narrow(Wide(name));
    }
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(odbc_.FreeStmt(statement_, SQL_UNBIND), SQL_SUCCESS);
}

TEST_F(EndToEnd, DescribesTheResultColumns) {
    REQUIRE_EXPORTS("SQLAllocHandle,SQLDriverConnectW,SQLExecDirectW,SQLNumResultCols,SQLDescribeColW,SQLFreeHandle,"
                    "SQLDisconnect");
    Connect();
    ASSERT_EQ(Execute(L"SELECT * FROM Users"), SQL_SUCCESS);
    SQLSMALLINT count = 0;
    EXPECT_EQ(odbc_.NumResultCols(statement_, &count), SQL_SUCCESS);
    ASSERT_EQ(count, 5);
    const wchar_t* names[] = {L"UserId", L"UserName", L"UserSex", L"UserBirthday", L"UserMarried"};
    for (SQLUSMALLINT column = 1; column <= 5; ++column) {
        SCOPED_TRACE(column);
        SQLWCHAR name[64] = {};
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        EXPECT_EQ(odbc_.DescribeColW(statement_, column, name, 64, &nameLength, &type, &size, &digits, &nullable),
                  SQL_SUCCESS);
        EXPECT_EQ(Wide(name), names[column - 1]);
        EXPECT_EQ(nameLength, static_cast<SQLSMALLINT>(wcslen(names[column - 1])));
        if (column == 1) EXPECT_EQ(type, SQL_INTEGER);
        if (column == 4) EXPECT_EQ(type, SQL_TYPE_TIMESTAMP);
    }
    if (Direct()) return;  // mdbtools writes one character past a short name buffer
    // A name longer than the buffer: nothing lands beyond the buffer.
    SQLWCHAR small[8];
    for (SQLWCHAR& c : small) c = L'Z';
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    EXPECT_TRUE(SQL_SUCCEEDED(odbc_.DescribeColW(statement_, 4, small, 5, &nameLength, &type, &size, &digits,
                                                 &nullable)));
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(small), 4), L"User");
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(small + 5), 3), L"ZZZ");
}

TEST_F(EndToEnd, CatalogFunctionsDescribeTheSample) {
    REQUIRE_EXPORTS("SQLAllocHandle,SQLDriverConnectW,SQLColumnsW,SQLTablesW,SQLFetch,SQLGetData,SQLFreeStmt,"
                    "SQLGetDiagRecW,SQLFreeHandle,SQLDisconnect");
    Connect();
    std::wstring table = L"Users";
    ASSERT_EQ(odbc_.ColumnsW(statement_, nullptr, 0, nullptr, 0, reinterpret_cast<SQLWCHAR*>(&table[0]), SQL_NTS,
                             nullptr, 0),
              SQL_SUCCESS)
        << Diagnostics(SQL_HANDLE_STMT, statement_);
    std::vector<std::wstring> columns;
    bool remarksNull = true;
    while (odbc_.Fetch(statement_) == SQL_SUCCESS) {
        EXPECT_EQ(TextOf(3), L"Users");
        columns.push_back(TextOf(4));
        SQLLEN indicator = 0;
        TextOf(12, &indicator);  // REMARKS: the sample has none
        remarksNull = remarksNull && indicator == SQL_NULL_DATA;
    }
    EXPECT_EQ(columns, (std::vector<std::wstring>{L"UserId", L"UserName", L"UserSex", L"UserBirthday", L"UserMarried"}));
    EXPECT_TRUE(remarksNull) << "REMARKS should come back as NULL";
    EXPECT_EQ(odbc_.FreeStmt(statement_, SQL_CLOSE), SQL_SUCCESS);

    // mdbtools' Unicode driver has no SQLTablesW; what the hosted side
    // answers arrives unchanged, its diagnostics included.
    SQLRETURN result = odbc_.TablesW(statement_, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
    if (result == SQL_ERROR) {
        EXPECT_NE(Diagnostics(SQL_HANDLE_STMT, statement_).find("IM001"), std::string::npos)
            << Diagnostics(SQL_HANDLE_STMT, statement_);
    } else {
        ASSERT_TRUE(SQL_SUCCEEDED(result));
        std::vector<std::wstring> tables;
        while (odbc_.Fetch(statement_) == SQL_SUCCESS) tables.push_back(TextOf(3));
        EXPECT_NE(std::find(tables.begin(), tables.end(), L"Users"), tables.end());
    }
}

TEST_F(EndToEnd, AFailingStatementReportsThroughGetDiagRec) {
    REQUIRE_EXPORTS("SQLAllocHandle,SQLDriverConnectW,SQLExecDirectW,SQLGetDiagRecW,SQLFreeHandle,SQLDisconnect");
    Connect();
    EXPECT_EQ(Execute(L"SELECT * FROM NoSuchTable"), SQL_ERROR);
    SQLWCHAR state[6] = {L'X'};
    SQLWCHAR message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    ASSERT_EQ(odbc_.GetDiagRecW(SQL_HANDLE_STMT, statement_, 1, state, &native, message, 512, &length), SQL_SUCCESS);
    EXPECT_LE(Wide(state).size(), 5u);
    EXPECT_GT(length, 0);
    EXPECT_EQ(static_cast<SQLSMALLINT>(Wide(message).size()), length);
    EXPECT_NE(Narrow(Wide(message)).find("parse"), std::string::npos) << Narrow(Wide(message));
    // The statement stays usable.
    EXPECT_EQ(Execute(L"SELECT UserId FROM Users"), SQL_SUCCESS);
}

// The server dies in the middle of a session: the statement's next call
// finds it gone (one report, 08S01 with the RPC status), later ones answer
// without asking, its handles free without it, the application goes on
// with a new server that reads the sample, and the driver still unloads.
TEST(EndToEndFaults, AServerKilledInTheMiddleOfASession) {
    if (Direct()) GTEST_SKIP() << "a bridge fault";
    DriverFolder folder = PrepareRealServerFolder("server-killed");
    LoadDriverWithRealServer(folder);
    ASSERT_NE(folder.module, nullptr);
    ASSERT_NE(folder.serverProcessId, 0u);
    OdbcExports odbc = FindOdbcExports(folder.module);
    SQLHENV environment = SQL_NULL_HENV;
    ASSERT_EQ(odbc.AllocEnv(&environment), SQL_SUCCESS);
    SQLHDBC connection = SQL_NULL_HDBC;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    ASSERT_EQ(odbc.AllocHandle(SQL_HANDLE_DBC, environment, &connection), SQL_SUCCESS);
    std::wstring text = SampleConnectionString();
    SQLSMALLINT outLength = 0;
    SQLWCHAR out[512];
    ASSERT_TRUE(SQL_SUCCEEDED(odbc.DriverConnectW(connection, nullptr, reinterpret_cast<SQLWCHAR*>(&text[0]), SQL_NTS,
                                                  out, 512, &outLength, SQL_DRIVER_NOPROMPT)));
    ASSERT_EQ(odbc.AllocHandle(SQL_HANDLE_STMT, connection, &statement), SQL_SUCCESS);
    std::wstring sql = L"SELECT * FROM Users";
    ASSERT_TRUE(SQL_SUCCEEDED(odbc.ExecDirectW(statement, reinterpret_cast<SQLWCHAR*>(&sql[0]), SQL_NTS)));

    HANDLE server = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, folder.serverProcessId);
    ASSERT_NE(server, nullptr);
    TerminateProcess(server, 9);
    EXPECT_EQ(WaitForSingleObject(server, 10000), WAIT_OBJECT_0);
    CloseHandle(server);
    ClearDebugOutput();

    auto firstRecord = [&](SQLSMALLINT type, SQLHANDLE handle, SQLINTEGER* native) {
        SQLWCHAR sqlstate[6] = {};
        SQLWCHAR message[512] = {};
        SQLSMALLINT length = 0;
        EXPECT_EQ(odbc.GetDiagRecW(type, handle, 1, sqlstate, native, message, 512, &length), SQL_SUCCESS);
        return std::wstring(reinterpret_cast<wchar_t*>(sqlstate)) + L" " + reinterpret_cast<wchar_t*>(message);
    };
    EXPECT_EQ(odbc.Fetch(statement), SQL_ERROR);
    Strings reports = TakeDebugOutput();
    ASSERT_EQ(reports.size(), 1u);
    const std::string reportStart = "\n *** QelOdbcDriver: \n *** Runtime reported exception 0x";
    EXPECT_EQ(reports[0].compare(0, reportStart.size(), reportStart), 0) << reports[0];
    SQLINTEGER native = 0;
    std::wstring record = firstRecord(SQL_HANDLE_STMT, statement, &native);
    EXPECT_GE(native, 1700);
    EXPECT_EQ(record, L"08S01 [Lumetra][Lumetra ODBC Driver]Communication link failure: the server stopped "
                      L"answering (RPC status " + std::to_wstring(native) + L")");

    EXPECT_EQ(odbc.Fetch(statement), SQL_ERROR);
    EXPECT_EQ(firstRecord(SQL_HANDLE_STMT, statement, &native),
              L"08S01 [Lumetra][Lumetra ODBC Driver]Communication link failure: the server stopped answering; "
              L"the connection and its statements are lost");
    EXPECT_TRUE(TakeDebugOutput().empty()) << "a call on a lost server's statement asked someone";
    EXPECT_EQ(odbc.FreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
    EXPECT_EQ(odbc.Disconnect(connection), SQL_SUCCESS);
    EXPECT_EQ(odbc.FreeHandle(SQL_HANDLE_DBC, connection), SQL_SUCCESS);
    EXPECT_EQ(odbc.FreeHandle(SQL_HANDLE_ENV, environment), SQL_SUCCESS);

    // The next environment comes from a new server, and reads the sample.
    SQLHENV another = SQL_NULL_HENV;
    EXPECT_EQ(odbc.AllocEnv(&another), SQL_SUCCESS);
    unsigned long replacement = FindServerOf(GetCurrentProcessId());
    EXPECT_NE(replacement, 0u);
    EXPECT_NE(replacement, folder.serverProcessId);
    SQLHDBC again = SQL_NULL_HDBC;
    SQLHSTMT reading = SQL_NULL_HSTMT;
    ASSERT_EQ(odbc.AllocHandle(SQL_HANDLE_DBC, another, &again), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(odbc.DriverConnectW(again, nullptr, reinterpret_cast<SQLWCHAR*>(&text[0]), SQL_NTS, out,
                                                  512, &outLength, SQL_DRIVER_NOPROMPT)));
    ASSERT_EQ(odbc.AllocHandle(SQL_HANDLE_STMT, again, &reading), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(odbc.ExecDirectW(reading, reinterpret_cast<SQLWCHAR*>(&sql[0]), SQL_NTS)));
    EXPECT_EQ(odbc.Fetch(reading), SQL_SUCCESS);
    EXPECT_EQ(odbc.FreeHandle(SQL_HANDLE_STMT, reading), SQL_SUCCESS);
    EXPECT_EQ(odbc.Disconnect(again), SQL_SUCCESS);
    EXPECT_EQ(odbc.FreeHandle(SQL_HANDLE_DBC, again), SQL_SUCCESS);
    EXPECT_EQ(odbc.FreeEnv(another), SQL_SUCCESS);
    folder.serverProcessId = replacement;
    // The driver unloads and stops its new server.
    UnloadDriver(folder);
    EXPECT_EQ(folder.module, nullptr);
}

// One fetch's remote calls: with the extension one, whatever the number of
// bound columns; on the first interface the fetch and two per column.
TEST_F(EndToEnd, AFetchCostsOneRemoteCallWithTheExtension) {
    if (Direct()) GTEST_SKIP() << "no remote calls in-process";
    Connect();
    SQLINTEGER ids[1] = {};
    SQLWCHAR texts[4][32];
    SQLLEN indicators[5] = {};
    ASSERT_EQ(odbc_.BindCol(statement_, 1, SQL_C_SLONG, ids, sizeof(SQLINTEGER), &indicators[0]), SQL_SUCCESS);
    ASSERT_EQ(Execute(L"SELECT UserId, UserName, UserSex, UserBirthday, UserMarried FROM Users"), SQL_SUCCESS);
    for (int k : {1, 5}) {
        SCOPED_TRACE(k);
        for (int c = 2; c <= k; ++c) {
            ASSERT_EQ(odbc_.BindCol(statement_, static_cast<SQLUSMALLINT>(c), SQL_C_WCHAR, texts[c - 2],
                                    sizeof(texts[0]), &indicators[c - 1]),
                      SQL_SUCCESS);
        }
        long long before = RemoteCallCount();
        ASSERT_EQ(odbc_.Fetch(statement_), SQL_SUCCESS);
        EXPECT_EQ(RemoteCallCount() - before, FirstInterfaceOnly() ? 1 + 2 * k : 1);
    }
    EXPECT_EQ(Wide(texts[0]), SampleUsers[1].name);
    EXPECT_EQ(odbc_.FreeStmt(statement_, SQL_UNBIND), SQL_SUCCESS);
}

// SQLFetchScroll delivers the bound columns as SQLFetch does, on either
// interface; a hosted driver without it (mdbtools) says so in every mode,
// and nothing lands in the buffers.
TEST_F(EndToEnd, AScrollingFetchDeliversTheBoundColumns) {
    Connect();
    SQLINTEGER id = 0;
    SQLWCHAR name[32];
    SQLLEN idIndicator = 0, nameIndicator = 0;
    ASSERT_EQ(odbc_.BindCol(statement_, 1, SQL_C_SLONG, &id, sizeof(id), &idIndicator), SQL_SUCCESS);
    ASSERT_EQ(odbc_.BindCol(statement_, 2, SQL_C_WCHAR, name, sizeof(name), &nameIndicator), SQL_SUCCESS);
    ASSERT_EQ(Execute(L"SELECT UserId, UserName FROM Users"), SQL_SUCCESS);
    id = -1;
    if (odbc_.FetchScroll(statement_, SQL_FETCH_NEXT, 0) == SQL_ERROR) {
        EXPECT_NE(Diagnostics(SQL_HANDLE_STMT, statement_).find("IM001"), std::string::npos);
        EXPECT_EQ(id, -1);
        return;
    }
    EXPECT_EQ(id, SampleUsers[0].id);
    for (const User& user : SampleUsers) {
        if (user.id == SampleUsers[0].id) continue;
        SCOPED_TRACE(user.id);
        id = -1;
        ASSERT_EQ(odbc_.FetchScroll(statement_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << Diagnostics(SQL_HANDLE_STMT, statement_);
        EXPECT_EQ(id, user.id);
        EXPECT_EQ(Wide(name), user.name);
    }
    EXPECT_EQ(odbc_.FetchScroll(statement_, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
    EXPECT_EQ(odbc_.FreeStmt(statement_, SQL_UNBIND), SQL_SUCCESS);
}

// A rowset of two over the three users: the first fetch brings two rows,
// the second one, the third none; column-wise, then row-wise.  On the first
// interface the array is refused; the hosted driver has no row arrays of its
// own (it ignores the attribute), so in-process there is nothing to compare.
TEST_F(EndToEnd, RowArraysBringTheRowsOfTheRowByRowRead) {
    if (Direct()) GTEST_SKIP() << "the hosted driver ignores row arrays";
    Connect();
    SQLULEN fetched = 0;
    SQLUSMALLINT statuses[2] = {};
    ASSERT_EQ(odbc_.SetStmtAttrW(statement_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
    ASSERT_EQ(odbc_.SetStmtAttrW(statement_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(odbc_.SetStmtAttrW(statement_, SQL_ATTR_ROW_STATUS_PTR, statuses, 0), SQL_SUCCESS);

    SQLINTEGER ids[2] = {};
    SQLWCHAR names[2][32];
    SQLLEN idIndicators[2] = {}, nameIndicators[2] = {};
    ASSERT_EQ(odbc_.BindCol(statement_, 1, SQL_C_SLONG, ids, sizeof(SQLINTEGER), idIndicators), SQL_SUCCESS);
    ASSERT_EQ(odbc_.BindCol(statement_, 2, SQL_C_WCHAR, names, sizeof(names[0]), nameIndicators), SQL_SUCCESS);
    ASSERT_EQ(Execute(L"SELECT UserId, UserName FROM Users"), SQL_SUCCESS);
    long long before = RemoteCallCount();
    ASSERT_EQ(odbc_.Fetch(statement_), SQL_SUCCESS);
    // Through a server of the first interface the driver fetches row by row.
    if (!FirstInterfaceOnly()) EXPECT_EQ(RemoteCallCount() - before, 1) << "a rowset in one call";
    EXPECT_EQ(fetched, 2u);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(statuses[row], SQL_ROW_SUCCESS);
        EXPECT_EQ(ids[row], SampleUsers[row].id);
        EXPECT_EQ(Wide(names[row]), SampleUsers[row].name);
        EXPECT_EQ(nameIndicators[row], static_cast<SQLLEN>(SampleUsers[row].name.size() * sizeof(SQLWCHAR)));
    }
    ASSERT_EQ(odbc_.Fetch(statement_), SQL_SUCCESS);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(statuses[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(statuses[1], SQL_ROW_NOROW);
    EXPECT_EQ(ids[0], SampleUsers[2].id);
    EXPECT_EQ(Wide(names[0]), SampleUsers[2].name);
    EXPECT_EQ(odbc_.Fetch(statement_), SQL_NO_DATA);
    EXPECT_EQ(fetched, 0u);
    ASSERT_EQ(odbc_.FreeStmt(statement_, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(odbc_.FreeStmt(statement_, SQL_UNBIND), SQL_SUCCESS);

    struct Row {
        SQLINTEGER id;
        SQLLEN idIndicator;
        SQLWCHAR name[32];
        SQLLEN nameIndicator;
    } rows[2];
    ASSERT_EQ(odbc_.SetStmtAttrW(statement_, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0),
              SQL_SUCCESS);
    ASSERT_EQ(odbc_.BindCol(statement_, 1, SQL_C_SLONG, &rows[0].id, sizeof(SQLINTEGER), &rows[0].idIndicator),
              SQL_SUCCESS);
    ASSERT_EQ(odbc_.BindCol(statement_, 2, SQL_C_WCHAR, rows[0].name, sizeof(rows[0].name), &rows[0].nameIndicator),
              SQL_SUCCESS);
    ASSERT_EQ(Execute(L"SELECT UserId, UserName FROM Users"), SQL_SUCCESS);
    ASSERT_EQ(odbc_.Fetch(statement_), SQL_SUCCESS);
    EXPECT_EQ(fetched, 2u);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(rows[row].id, SampleUsers[row].id);
        EXPECT_EQ(Wide(rows[row].name), SampleUsers[row].name);
    }
    EXPECT_EQ(odbc_.FreeStmt(statement_, SQL_UNBIND), SQL_SUCCESS);
}

// A thousand rounds of connect, bind, fetch and disconnect, the statement
// never freed: the disconnect takes the statement and its bound buffers
// with it, in the driver and on the server; the statement's handle is
// refused afterwards, and its buffers are never written again.  The hosted
// driver keeps a little of each statement its disconnect drops (about 4 KB
// under unixODBC and mdbtools, as in-process); a quarter of a megabyte bound
// each round and not given back would be 250 MB.
TEST_F(EndToEnd, DisconnectingWithoutFreeingStatementsKeepsTheServersMemoryFlat) {
    if (Direct()) GTEST_SKIP() << "the server's memory and the driver's handles are the bridge's";
    AllocateConnection();
    std::vector<SQLWCHAR> name(128 * 1024);
    SQLINTEGER id = 0;
    SQLLEN idIndicator = 0, nameIndicator = 0;
    SQLHSTMT previous = SQL_NULL_HSTMT;
    std::wstring text = DirectConnectionString();
    auto round = [&]() -> bool {
        SQLHDBC connection = SQL_NULL_HDBC;
        SQLHSTMT statement = SQL_NULL_HSTMT;
        SQLSMALLINT outLength = 0;
        bool ok = odbc_.AllocHandle(SQL_HANDLE_DBC, environment_, &connection) == SQL_SUCCESS &&
                  SQL_SUCCEEDED(odbc_.DriverConnectW(connection, nullptr, reinterpret_cast<SQLWCHAR*>(&text[0]),
                                                     SQL_NTS, nullptr, 0, &outLength, SQL_DRIVER_NOPROMPT)) &&
                  odbc_.AllocHandle(SQL_HANDLE_STMT, connection, &statement) == SQL_SUCCESS &&
                  odbc_.BindCol(statement, 1, SQL_C_SLONG, &id, sizeof(id), &idIndicator) == SQL_SUCCESS &&
                  odbc_.BindCol(statement, 2, SQL_C_WCHAR, name.data(), name.size() * sizeof(SQLWCHAR),
                                &nameIndicator) == SQL_SUCCESS &&
                  SQL_SUCCEEDED(odbc_.ExecDirectW(statement,
                                                  const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(
                                                      L"SELECT UserId, UserName FROM Users")),
                                                  SQL_NTS)) &&
                  odbc_.Fetch(statement) == SQL_SUCCESS && id == SampleUsers[0].id;
        ok = odbc_.Disconnect(connection) == SQL_SUCCESS && ok;
        ok = odbc_.FreeHandle(SQL_HANDLE_DBC, connection) == SQL_SUCCESS && ok;
        previous = statement;
        return ok;
    };
    // The first rounds let the heap grow to what one round needs.
    for (int warm = 0; warm < 20; ++warm) ASSERT_TRUE(round()) << "warm-up round " << warm;
    double before = ServerCommittedMegabytes(folder_.serverProcessId);
    ASSERT_GT(before, 0);
    for (int repeat = 0; repeat < 1000; ++repeat) ASSERT_TRUE(round()) << "round " << repeat;
    double after = ServerCommittedMegabytes(folder_.serverProcessId);
    EXPECT_LT(after - before, 24.0) << before << " MB before, " << after << " MB after";

    id = -7;
    EXPECT_EQ(odbc_.Fetch(previous), SQL_INVALID_HANDLE);
    EXPECT_EQ(odbc_.FreeHandle(SQL_HANDLE_STMT, previous), SQL_INVALID_HANDLE);
    Connect();
    ASSERT_EQ(Execute(L"SELECT UserId, UserName FROM Users"), SQL_SUCCESS);
    EXPECT_EQ(odbc_.Fetch(statement_), SQL_SUCCESS);
    EXPECT_EQ(id, -7) << "a disconnected statement's buffer is never written again";
}
