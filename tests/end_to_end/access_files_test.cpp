// Access files of both generations through the bridge, against the hosted
// driver called in-process: the real DLL and server, mdbtools registered as
// Jet's "Microsoft Access Driver (*.mdb)", as the Access Database Engine's
// "Microsoft Access Driver (*.mdb, *.accdb)", or as both (the environment
// variable LUMETRA_HOSTED_DRIVERS says which: jet, engine or both), and the
// files of the workplace's test data (LUMETRA_TESTDATA; the tests skip where
// it is absent).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odbc_exports.h"
#include "real_server.h"

namespace {

const wchar_t Jet[] = L"Microsoft Access Driver (*.mdb)";
const wchar_t Engine[] = L"Microsoft Access Driver (*.mdb, *.accdb)";

std::wstring Environment(const wchar_t* name) {
    wchar_t value[1024];
    DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

// The Unix path of a test data file, which the hosted driver opens; empty
// where the test data is absent.
std::wstring TestDataFile(const wchar_t* name) {
    std::wstring folder = Environment(L"LUMETRA_TESTDATA");
    return folder.empty() ? folder : folder + L"/" + name;
}

#define REQUIRE_TEST_DATA(path)                                                                             \
    do {                                                                                                    \
        if ((path).empty()) GTEST_SKIP() << "the test data folder ../shared/testdata is absent from this machine"; \
    } while (0)

std::string Narrow(const std::wstring& text) {
    std::string narrow;
    for (wchar_t c : text) narrow += c < 128 ? static_cast<char>(c) : '?';
    return narrow;
}

// What an application learns of a table: each column's description and
// every value as text.
struct TableRead {
    SQLRETURN connected = SQL_ERROR;
    std::wstring firstRecord;  // "STATE message" of a failed connection
    std::vector<std::wstring> columns;
    std::vector<std::vector<std::wstring>> rows;
};

std::wstring FirstRecord(const OdbcExports& odbc, SQLHDBC connection) {
    SQLWCHAR state[6] = {};
    SQLWCHAR message[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(odbc.GetDiagRecW(SQL_HANDLE_DBC, connection, 1, state, &native, message, 1024, &length))) {
        return L"";
    }
    return std::wstring(reinterpret_cast<wchar_t*>(state)) + L" " + reinterpret_cast<wchar_t*>(message);
}

// Connects with the string and reads the whole table through SQLGetData.
TableRead ReadTable(const OdbcExports& odbc, const std::wstring& connectionString, const std::wstring& table) {
    TableRead read;
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    EXPECT_EQ(odbc.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment), SQL_SUCCESS);
    EXPECT_EQ(odbc.SetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_SUCCESS);
    EXPECT_EQ(odbc.AllocHandle(SQL_HANDLE_DBC, environment, &connection), SQL_SUCCESS);
    std::wstring text = connectionString;
    SQLWCHAR out[1024];
    SQLSMALLINT outLength = 0;
    read.connected = odbc.DriverConnectW(connection, nullptr, reinterpret_cast<SQLWCHAR*>(&text[0]), SQL_NTS, out,
                                         1024, &outLength, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(read.connected)) {
        read.firstRecord = FirstRecord(odbc, connection);
    } else {
        EXPECT_EQ(odbc.AllocHandle(SQL_HANDLE_STMT, connection, &statement), SQL_SUCCESS);
        std::wstring select = L"SELECT * FROM [" + table + L"]";
        EXPECT_TRUE(SQL_SUCCEEDED(odbc.ExecDirectW(statement, reinterpret_cast<SQLWCHAR*>(&select[0]), SQL_NTS)));
        SQLSMALLINT count = 0;
        EXPECT_EQ(odbc.NumResultCols(statement, &count), SQL_SUCCESS);
        for (SQLUSMALLINT column = 1; column <= count; ++column) {
            SQLWCHAR name[256] = {};
            SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            EXPECT_TRUE(SQL_SUCCEEDED(
                odbc.DescribeColW(statement, column, name, 256, &nameLength, &type, &size, &digits, &nullable)));
            read.columns.push_back(std::wstring(reinterpret_cast<wchar_t*>(name)) + L" type " +
                                   std::to_wstring(type) + L" size " + std::to_wstring(size) + L" digits " +
                                   std::to_wstring(digits) + L" nullable " + std::to_wstring(nullable));
        }
        while (SQL_SUCCEEDED(odbc.Fetch(statement))) {
            std::vector<std::wstring> row;
            for (SQLUSMALLINT column = 1; column <= count; ++column) {
                SQLWCHAR value[4096] = {};
                SQLLEN indicator = 0;
                SQLRETURN got = odbc.GetData(statement, column, SQL_C_WCHAR, value, sizeof(value), &indicator);
                row.push_back(!SQL_SUCCEEDED(got)           ? L"(failed)"
                              : indicator == SQL_NULL_DATA ? L"NULL"
                                                           : std::wstring(reinterpret_cast<wchar_t*>(value)));
            }
            read.rows.push_back(row);
        }
        EXPECT_EQ(odbc.FreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
        EXPECT_EQ(odbc.Disconnect(connection), SQL_SUCCESS);
    }
    EXPECT_EQ(odbc.FreeHandle(SQL_HANDLE_DBC, connection), SQL_SUCCESS);
    EXPECT_EQ(odbc.FreeHandle(SQL_HANDLE_ENV, environment), SQL_SUCCESS);
    return read;
}

void ExpectSameRead(const TableRead& bridge, const TableRead& hosted) {
    ASSERT_TRUE(SQL_SUCCEEDED(bridge.connected)) << Narrow(bridge.firstRecord);
    ASSERT_TRUE(SQL_SUCCEEDED(hosted.connected)) << Narrow(hosted.firstRecord);
    EXPECT_EQ(bridge.columns, hosted.columns);
    EXPECT_EQ(bridge.rows, hosted.rows);
    EXPECT_FALSE(hosted.rows.empty()) << "the table has rows";
}

class AccessFiles : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = PrepareRealServerFolder("access-files");
        LoadDriverWithRealServer(folder_);
        bridge_ = FindOdbcExports(folder_.module);
        hostedModule_ = LoadLibraryW(L"odbc32.dll");
        hosted_ = FindOdbcExports(hostedModule_);
    }
    static void TearDownTestSuite() {
        UnloadDriver(folder_);
        FreeLibrary(hostedModule_);
    }

    static bool Registered(const wchar_t* driver) {
        std::wstring drivers = Environment(L"LUMETRA_HOSTED_DRIVERS");
        return drivers == L"both" || (drivers == L"jet" && driver == Jet) || (drivers == L"engine" && driver == Engine);
    }

    // The file through the bridge, asked for as the application would.
    static TableRead ThroughBridge(const std::wstring& path, const std::wstring& table,
                                   const std::wstring& extra = L"") {
        return ReadTable(bridge_, L"DBQ=" + path + L";" + extra, table);
    }
    // The file through the hosted driver of that name, in-process.
    static TableRead InProcess(const wchar_t* driver, const std::wstring& path, const std::wstring& table) {
        return ReadTable(hosted_, std::wstring(L"DRIVER={") + driver + L"};DBQ=" + path + L";", table);
    }

    static DriverFolder folder_;
    static OdbcExports bridge_;
    static HMODULE hostedModule_;
    static OdbcExports hosted_;
};

DriverFolder AccessFiles::folder_;
OdbcExports AccessFiles::bridge_;
HMODULE AccessFiles::hostedModule_ = nullptr;
OdbcExports AccessFiles::hosted_;

}  // namespace

// An .accdb goes to the engine's driver: with it installed the rows and
// types are those of that driver in-process; without it (Jet's cannot open
// the file) the record names the driver and where it comes from.
TEST_F(AccessFiles, AnAccdbFileIsReadThroughTheEnginesDriverOrItIsNamed) {
    std::wstring path = TestDataFile(L"ASampleDatabase.accdb");
    REQUIRE_TEST_DATA(path);
    TableRead bridge = ThroughBridge(path, L"Asset Items");
    if (Registered(Engine)) {
        ExpectSameRead(bridge, InProcess(Engine, path, L"Asset Items"));
    } else {
        EXPECT_EQ(bridge.connected, SQL_ERROR);
        EXPECT_EQ(bridge.firstRecord,
                  L"IM002 [Lumetra][Lumetra ODBC Driver]Data source name not found and no default driver specified: "
                  L"the hosted driver \"Microsoft Access Driver (*.mdb, *.accdb)\" is not installed for 32-bit "
                  L"programs; it comes with the Microsoft Access Database Engine redistributable, 32-bit");
    }
}

// An .mdb goes to Jet's driver, or to the engine's, which opens .mdb files
// too, where Jet's is missing; asked for with HostedDriver=, the engine's
// reads it wherever it is installed.
TEST_F(AccessFiles, AnMdbFileIsReadThroughJetsDriverOrTheEngines) {
    std::wstring path = TestDataFile(L"DateTestDatabase.mdb");
    REQUIRE_TEST_DATA(path);
    const wchar_t* expected = Registered(Jet) ? Jet : Engine;
    ExpectSameRead(ThroughBridge(path, L"DateTest"), InProcess(expected, path, L"DateTest"));
    if (Registered(Engine)) {
        ExpectSameRead(ThroughBridge(path, L"DateTest", L"HostedDriver={Microsoft Access Driver (*.mdb, *.accdb)}"),
                       InProcess(Engine, path, L"DateTest"));
    }
}
