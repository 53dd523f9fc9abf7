// odbcq as a person uses it: the real tool in its own process, loading the
// driver beside it, which starts the real server on the hosted driver and
// the sample.  Checks what it prints and how it exits.
#include <windows.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <string>

#include "driver_folder.h"
#include "odbcq_run.h"
#include "real_server.h"

namespace {

std::wstring ConnectOption() { return L"--connect \"DBQ=" + SampleDatabase() + L"\""; }

const char UsersTable[] =
    "UserId | UserName | UserSex | UserBirthday        | UserMarried\n"
    "-------+----------+---------+---------------------+------------\n"
    "1      | Nuintun  | Male    | 1989-01-25 00:00:00 | 1\n"
    "2      | Angela   | Female  | 1988-12-18 00:00:00 | 0\n"
    "3      | \xE5\xBC\xA0\xE4\xB8\x89     | \xE7\x94\xB7      | 1986-12-18 00:00:00 | 1\n"
    "(3 rows)\n";

}  // namespace

class Odbcq : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = PrepareRealServerFolder("odbcq");
        EXPECT_TRUE(CopyFileW(BuildFile(L"LUMETRA_ODBCQ").c_str(), (folder_.path + L"\\odbcq.exe").c_str(), FALSE));
    }
    static DriverFolder folder_;
};

DriverFolder Odbcq::folder_;

TEST_F(Odbcq, PrintsTheUsersTableAlignedWithItsChineseNames) {
    OdbcqRun run = RunOdbcq(folder_, ConnectOption() + L" \"SELECT * FROM Users\"");
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.out, UsersTable);
}

TEST_F(Odbcq, TakesStatementsFromStandardInputOnePerLine) {
    OdbcqRun run = RunOdbcq(folder_, ConnectOption(), "SELECT UserId FROM Users;\r\n\nSELECT UserSex FROM Users\n");
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.out,
              "UserId\n------\n1\n2\n3\n(3 rows)\n\n"
              "UserSex\n-------\nMale\nFemale\n\xE7\x94\xB7\n(3 rows)\n");
}

TEST_F(Odbcq, AFailingStatementPrintsItsDiagnosticsAndExitsWithOne) {
    OdbcqRun run = RunOdbcq(folder_, ConnectOption() + L" \"SELECT * FROM NoSuchTable\" \"SELECT * FROM Users\"");
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.err.find("odbcq: SQLExecDirectW failed (SQL_ERROR)\n["), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Couldn't parse SQL (native 1)"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << "nothing runs after the failure";
}

TEST_F(Odbcq, ABadCommandLineOrAMissingDatabaseFails) {
    const struct {
        const wchar_t* arguments;
        DWORD exitCode;
        const char* error;
    } cases[] = {
        {L"", 2, "odbcq: give --dsn or --connect\nusage: odbcq"},
        {L"--dsn a --connect b", 2, "odbcq: give --dsn or --connect, not both\nusage: odbcq"},
        {L"--bogus", 2, "odbcq: unknown option --bogus\nusage: odbcq"},
        {L"--dsn", 2, "odbcq: --dsn needs a value\nusage: odbcq"},
        // The stand-in opens Unix paths, which the driver leaves to it; it
        // gives no reason of its own, so the driver's record says what to check.
        {L"--connect \"DBQ=/no/such/file.mdb\" \"SELECT 1\"", 1,
         "odbcq: SQLDriverConnectW failed (SQL_ERROR)\n[HY000] [Lumetra][Lumetra ODBC Driver]General error: the "
         "Access driver could not open /no/such/file.mdb and gave no reason; check that the file exists and is an "
         "Access database (.mdb or .accdb) (native 0)"},
        {L"--dsn \"odbcq no such source\" \"SELECT 1\"", 1,
         "[IM002] [Lumetra][Lumetra ODBC Driver]Data source name not found and no default driver specified: there "
         "is no data source \"odbcq no such source\""},
        // A Windows path the driver can look at itself.
        {L"--connect \"DBQ=C:\\no\\such\\file.mdb\" \"SELECT 1\"", 1,
         "odbcq: SQLDriverConnectW failed (SQL_ERROR)\n[08001] [Lumetra][Lumetra ODBC Driver]Client unable to "
         "establish connection: the file C:\\no\\such\\file.mdb does not exist; give the full path of an Access "
         "database in DBQ (native 0)"},
        {L"--driver C:\\no\\such.dll --connect x \"SELECT 1\"", 1,
         "odbcq: cannot load C:\\no\\such.dll: the file, or a DLL it needs, was not found (error 126)"},
        // The installer's own refusal, with its error record.
        {L"--configure add \"No Such Driver\" \"DSN=x;DBQ=y\"", 1, "odbcq: SQLConfigDataSourceW failed\n[installer error"},
        {L"--configure append \"Lumetra ODBC Driver\" \"DSN=x\"", 2, "odbcq: unknown request append\nusage: odbcq"},
        {L"--configure add \"Lumetra ODBC Driver\"", 2, "usage: odbcq"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.error);
        OdbcqRun run = RunOdbcq(folder_, c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
}

// Without the server beside the driver, the connect says which file is
// missing and where it was looked for.
TEST_F(Odbcq, WithoutTheServerTheConnectNamesTheMissingFile) {
    DriverFolder bare = PrepareDriverFolder("odbcq-no-server", false);
    ASSERT_TRUE(CopyFileW(BuildFile(L"LUMETRA_ODBCQ").c_str(), (bare.path + L"\\odbcq.exe").c_str(), FALSE));
    OdbcqRun run = RunOdbcq(bare, ConnectOption() + L" \"SELECT * FROM Users\"");
    EXPECT_EQ(run.exitCode, 1u);
    std::string folder(bare.path.begin(), bare.path.end());
    EXPECT_NE(run.err.find("odbcq: SQLDriverConnectW failed (SQL_ERROR)\n[08001] [Lumetra][Lumetra ODBC Driver]Client "
                           "unable to establish connection: the server LumetraOdbcJetServer8x86.exe was not found; it "
                           "was looked for beside the driver (" +
                           folder + ")"),
              std::string::npos)
        << run.err;
}

// A file that is no Access database: the stand-in refuses it without a
// reason, and the driver's record names the file.
TEST_F(Odbcq, AFileThatIsNoAccessDatabaseIsNamedInTheDriversRecord) {
    std::wstring sample = SampleDatabase();
    std::wstring junk = sample.substr(0, sample.find_last_of(L'/')) + L"/odbcq-junk.mdb";
    std::string bytes(200 * 1024, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    HANDLE file = CreateFileW((L"Z:" + junk).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);

    OdbcqRun run = RunOdbcq(folder_, L"--connect \"DBQ=" + junk + L"\" \"SELECT 1\"");
    DeleteFileW((L"Z:" + junk).c_str());
    EXPECT_EQ(run.exitCode, 1u);
    std::string expected = "[HY000] [Lumetra][Lumetra ODBC Driver]General error: the Access driver could not open " +
                           std::string(junk.begin(), junk.end()) + " and gave no reason";
    EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
}

TEST_F(Odbcq, HelpPrintsTheUsageAndEveryOptionAndExitsWithZero) {
    OdbcqRun run = RunOdbcq(folder_, L"--help");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.out.rfind("usage: odbcq", 0), 0u) << run.out;
    for (const char* option : {"--driver", "--odbc32", "--dsn", "--connect", "--tables", "--csv", "--configure"}) {
        EXPECT_NE(run.out.find(std::string("  ") + option), std::string::npos) << option;
    }
    EXPECT_EQ(run.err, "");
}

TEST_F(Odbcq, CsvPrintsTheUsersTableAsRfc4180Lines) {
    OdbcqRun run = RunOdbcq(folder_, L"--csv " + ConnectOption() + L" \"SELECT * FROM Users\"");
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.out,
              "UserId,UserName,UserSex,UserBirthday,UserMarried\r\n"
              "1,Nuintun,Male,1989-01-25 00:00:00,1\r\n"
              "2,Angela,Female,1988-12-18 00:00:00,0\r\n"
              "3,\xE5\xBC\xA0\xE4\xB8\x89,\xE7\x94\xB7,1986-12-18 00:00:00,1\r\n");
}

TEST_F(Odbcq, TablesThroughTheBridgeSayPlainlyThatTheAccessDriverLacksSQLTablesW) {
    // mdbtools, the hosted driver here, has no SQLTablesW: the server's
    // Driver Manager answers IM001, which the bridge returns unchanged.
    OdbcqRun run = RunOdbcq(folder_, ConnectOption() + L" --tables");
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.err.find("odbcq: SQLTablesW failed (SQL_ERROR)\n[IM001] "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("odbcq: the driver behind this connection does not support SQLTablesW"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
}

// A data source that exists is not added over unless --replace says so,
// and one that does not exist cannot be removed; nothing reaches the
// installer then.
TEST_F(Odbcq, ConfigureRefusesToAddOverAnExistingDataSourceOrRemoveAMissingOne) {
    const wchar_t key[] = L"Software\\ODBC\\ODBC.INI\\odbcq existing";
    HKEY created = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &created,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(created);
    OdbcqRun added = RunOdbcq(folder_, L"--configure add-sys \"Lumetra ODBC Driver\" \"DSN=odbcq existing;DBQ=x\"");
    EXPECT_EQ(added.exitCode, 1u);
    EXPECT_EQ(added.err, "odbcq: the data source \"odbcq existing\" exists already; give --replace to replace it, "
                         "or use config to change it\n");
    OdbcqRun removed = RunOdbcq(folder_, L"--configure remove-sys \"Lumetra ODBC Driver\" \"DSN=odbcq missing\"");
    EXPECT_EQ(removed.exitCode, 1u);
    EXPECT_EQ(removed.err, "odbcq: there is no system data source \"odbcq missing\"\n");
    // With --replace the request goes to the installer (which knows no
    // such driver in this prefix, and says so).
    OdbcqRun replaced =
        RunOdbcq(folder_, L"--configure add --replace \"No Such Driver\" \"DSN=odbcq existing;DBQ=x\"");
    EXPECT_EQ(replaced.exitCode, 1u);
    EXPECT_NE(replaced.err.find("odbcq: SQLConfigDataSourceW failed\n[installer error"), std::string::npos)
        << replaced.err;
    RegDeleteKeyExW(HKEY_CURRENT_USER, key, KEY_WOW64_64KEY, 0);
}

namespace {

// The driver's own exports, for an application in this process.
struct DriverCalls {
    decltype(&SQLAllocHandle) allocHandle;
    decltype(&SQLSetEnvAttr) setEnvAttr;
    decltype(&SQLDriverConnectW) driverConnect;
    decltype(&SQLDisconnect) disconnect;
    decltype(&SQLFreeHandle) freeHandle;
    decltype(&SQLExecDirectW) execDirect;
    decltype(&SQLFetch) fetch;
    decltype(&SQLGetData) getData;
};

DriverCalls FindDriverCalls(const DriverFolder& folder) {
    return {DriverExport<decltype(&SQLAllocHandle)>(folder, "SQLAllocHandle"),
            DriverExport<decltype(&SQLSetEnvAttr)>(folder, "SQLSetEnvAttr"),
            DriverExport<decltype(&SQLDriverConnectW)>(folder, "SQLDriverConnectW"),
            DriverExport<decltype(&SQLDisconnect)>(folder, "SQLDisconnect"),
            DriverExport<decltype(&SQLFreeHandle)>(folder, "SQLFreeHandle"),
            DriverExport<decltype(&SQLExecDirectW)>(folder, "SQLExecDirectW"),
            DriverExport<decltype(&SQLFetch)>(folder, "SQLFetch"),
            DriverExport<decltype(&SQLGetData)>(folder, "SQLGetData")};
}

// Connects with the string, takes the string the driver returns and, when
// asked, the first user's name through the connection; then disconnects.
struct Connected {
    SQLRETURN result = SQL_ERROR;
    std::wstring returned;
    SQLSMALLINT returnedLength = -1;
    std::wstring firstUser;
};

Connected ConnectAndRead(const DriverCalls& odbc, const std::wstring& text) {
    Connected connected;
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    EXPECT_EQ(SQL_SUCCESS, odbc.allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment));
    odbc.setEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    EXPECT_EQ(SQL_SUCCESS, odbc.allocHandle(SQL_HANDLE_DBC, environment, &connection));
    std::wstring in = text;
    SQLWCHAR out[1024] = {};
    connected.result = odbc.driverConnect(connection, nullptr, reinterpret_cast<SQLWCHAR*>(&in[0]), SQL_NTS, out, 1024,
                                          &connected.returnedLength, SQL_DRIVER_NOPROMPT);
    if (SQL_SUCCEEDED(connected.result)) {
        connected.returned = reinterpret_cast<wchar_t*>(out);
        SQLHSTMT statement = SQL_NULL_HSTMT;
        EXPECT_EQ(SQL_SUCCESS, odbc.allocHandle(SQL_HANDLE_STMT, connection, &statement));
        std::wstring sql = L"SELECT UserName FROM Users";
        EXPECT_TRUE(SQL_SUCCEEDED(odbc.execDirect(statement, reinterpret_cast<SQLWCHAR*>(&sql[0]), SQL_NTS)));
        SQLWCHAR name[64] = {};
        SQLLEN indicator = 0;
        if (SQL_SUCCEEDED(odbc.fetch(statement)) &&
            SQL_SUCCEEDED(odbc.getData(statement, 1, SQL_C_WCHAR, name, sizeof(name), &indicator))) {
            connected.firstUser = reinterpret_cast<wchar_t*>(name);
        }
        EXPECT_EQ(SQL_SUCCESS, odbc.freeHandle(SQL_HANDLE_STMT, statement));
        EXPECT_EQ(SQL_SUCCESS, odbc.disconnect(connection));
    }
    EXPECT_EQ(SQL_SUCCESS, odbc.freeHandle(SQL_HANDLE_DBC, connection));
    EXPECT_EQ(SQL_SUCCESS, odbc.freeHandle(SQL_HANDLE_ENV, environment));
    return connected;
}

std::string Narrow(const std::wstring& text) {
    std::string narrow;
    for (wchar_t c : text) narrow += c < 128 ? static_cast<char>(c) : '?';
    return narrow;
}

}  // namespace

// An application that saves the string SQLDriverConnectW returns connects
// with it again later, here or in another program: the string names this
// driver (or the data source), never the hosted 32-bit driver, and reaches
// the same file.  Through a server that speaks the extension and through one
// that knows only the first interface; and given to odbcq, a process of its
// own.
TEST_F(Odbcq, TheReturnedConnectionStringConnectsAgainToTheSameFile) {
    const wchar_t dataSource[] = L"odbcq returned string";
    typedef BOOL(WINAPI * WriteProfileFunction)(LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR);
    HMODULE installer = LoadLibraryW(L"odbccp32.dll");
    ASSERT_NE(installer, nullptr);
    auto writeProfile = reinterpret_cast<WriteProfileFunction>(
        reinterpret_cast<void*>(GetProcAddress(installer, "SQLWritePrivateProfileStringW")));
    ASSERT_NE(writeProfile, nullptr);
    ASSERT_TRUE(writeProfile(dataSource, L"DBQ", SampleDatabase().c_str(), L"ODBC.INI"));

    const struct {
        std::wstring in;
        std::wstring returned;
    } cases[] = {
        {SampleConnectionString() + L"UID=admin;", L"DRIVER={Lumetra ODBC Driver};DBQ=" + SampleDatabase() + L";UID=admin;"},
        {std::wstring(L"DSN=") + dataSource, std::wstring(L"DSN=") + dataSource + L";"},
    };
    for (const wchar_t* extension : {static_cast<const wchar_t*>(nullptr), L"0"}) {
        SCOPED_TRACE(extension == nullptr ? "through the extension" : "through the first interface only");
        // The server started next reads this from the environment it inherits.
        SetEnvironmentVariableW(L"LUMETRA_SERVER_EXTENSION", extension);
        DriverFolder folder = PrepareRealServerFolder(extension == nullptr ? "odbcq-returned" : "odbcq-returned-first");
        LoadDriverWithRealServer(folder);
        DriverCalls odbc = FindDriverCalls(folder);
        for (const auto& c : cases) {
            SCOPED_TRACE(Narrow(c.in));
            Connected first = ConnectAndRead(odbc, c.in);
            ASSERT_EQ(SQL_SUCCESS, first.result);
            EXPECT_EQ(c.returned, first.returned);
            EXPECT_EQ(static_cast<SQLSMALLINT>(c.returned.size()), first.returnedLength);
            EXPECT_EQ(L"Nuintun", first.firstUser);

            Connected again = ConnectAndRead(odbc, first.returned);
            EXPECT_EQ(SQL_SUCCESS, again.result);
            EXPECT_EQ(first.returned, again.returned);
            EXPECT_EQ(L"Nuintun", again.firstUser);
        }
        UnloadDriver(folder);
    }
    SetEnvironmentVariableW(L"LUMETRA_SERVER_EXTENSION", nullptr);

    OdbcqRun run = RunOdbcq(folder_, L"--connect \"" + cases[0].returned + L"\" \"SELECT UserName FROM Users\"");
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.out.find("UserName\n--------\nNuintun\n"), 0u) << run.out;

    writeProfile(dataSource, nullptr, nullptr, L"ODBC.INI");
    FreeLibrary(installer);
}
