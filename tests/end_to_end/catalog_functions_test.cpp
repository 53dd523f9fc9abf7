// The catalog functions the first interface has no procedure for (primary
// and foreign keys, procedures and their columns, table and column
// privileges), SQLNativeSqlW and SQLBrowseConnectW end to end, against the
// hosted driver called in-process: each
// case makes the same call through odbc32 in this process and through the
// real driver and its real server, and reads the whole result back; return
// codes, SQLSTATEs, the result's columns and every row's values must be the
// same, and so must SQLGetFunctions' answer for each function.
//
// The hosted driver is the writable stand-in (SQLite's ODBC driver behind
// tests/writable_driver) on a database of keys made for the run, or with
// LUMETRA_CATALOG_HOSTED=mdb mdbtools on the sample, which lacks some of
// them: there its own answer must arrive as it is.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_folder.h"
#include "odbc_exports.h"
#include "odbc_text.h"
#include "real_server.h"
#include "stand_in_session.h"

namespace {

bool OnMdbTools() {
    wchar_t value[16];
    return GetEnvironmentVariableW(L"LUMETRA_CATALOG_HOSTED", value, 16) > 0 && wcscmp(value, L"mdb") == 0;
}

// A session whose every step is written down in the transcript.
struct Session : OdbcSession {
    std::string transcript;

    std::string States() const { return RecordStates(odbc, SQL_HANDLE_STMT, statement); }

    // A catalog call's answer, then its whole result: each column's name
    // and each row's values as text.
    void NoteResult(const char* what, SQLRETURN result) {
        transcript += std::string(what) + "=" + std::to_string(result) + " [" + States() + "]\n";
        if (!SQL_SUCCEEDED(result)) return;
        SQLSMALLINT columns = 0;
        odbc.NumResultCols(statement, &columns);
        for (SQLUSMALLINT column = 1; column <= static_cast<SQLUSMALLINT>(columns); ++column) {
            SQLWCHAR name[128] = {};
            SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            odbc.DescribeColW(statement, column, name, 128, &nameLength, &type, &size, &digits, &nullable);
            transcript += "  column " + Text(name, nameLength * 2) + " type " + std::to_string(type) + "\n";
        }
        SQLRETURN fetched;
        while (SQL_SUCCEEDED(fetched = odbc.Fetch(statement))) {
            transcript += "  row";
            for (SQLUSMALLINT column = 1; column <= static_cast<SQLUSMALLINT>(columns); ++column) {
                SQLWCHAR value[256] = {};
                SQLLEN length = 0;
                SQLRETURN got = odbc.GetData(statement, column, SQL_C_WCHAR, value, sizeof(value), &length);
                transcript += " " + std::to_string(got) + ":" +
                              (length == SQL_NULL_DATA ? std::string("NULL") : Text(value, length));
            }
            transcript += "\n";
        }
        transcript += "  end=" + std::to_string(fetched) + "\n";
        odbc.FreeStmt(statement, SQL_CLOSE);
    }

    static std::string Text(const SQLWCHAR* text, SQLLEN bytes) {
        std::string out;
        for (SQLLEN i = 0; i < bytes / 2 && i < 255; ++i) out += text[i] < 128 ? static_cast<char>(text[i]) : '?';
        return out;
    }
};

void Open(HMODULE module, const std::wstring& connectionString, Session* session) {
    OpenOdbcSession(module, connectionString, session);
}

void Close(Session* session) { CloseOdbcSession(session); }

// The calls of the cases, on the tables of the run's database (Items, and
// Orders whose Item refers to it) or of the sample (Users).
void CatalogCalls(Session& s) {
    const OdbcExports& o = s.odbc;
    SQLHSTMT h = s.statement;
    std::wstring table = OnMdbTools() ? L"Users" : L"Items", referring = OnMdbTools() ? L"Users" : L"Orders",
                 all = L"%", empty = L"";
    s.NoteResult("primary keys", o.PrimaryKeysW(h, nullptr, 0, nullptr, 0, Sql(table), SQL_NTS));
    s.NoteResult("primary keys, counted name", o.PrimaryKeysW(h, nullptr, 0, nullptr, 0, Sql(table), 3));
    s.NoteResult("primary keys, no table", o.PrimaryKeysW(h, nullptr, 0, nullptr, 0, nullptr, 0));
    s.NoteResult("foreign keys from the referring table",
                 o.ForeignKeysW(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, Sql(referring), SQL_NTS));
    s.NoteResult("foreign keys to the table",
                 o.ForeignKeysW(h, nullptr, 0, nullptr, 0, Sql(table), SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0));
    s.NoteResult("procedures", o.ProceduresW(h, nullptr, 0, nullptr, 0, Sql(all), SQL_NTS));
    s.NoteResult("procedure columns", o.ProcedureColumnsW(h, nullptr, 0, nullptr, 0, Sql(all), SQL_NTS, Sql(all), SQL_NTS));
    s.NoteResult("table privileges", o.TablePrivilegesW(h, nullptr, 0, nullptr, 0, Sql(table), SQL_NTS));
    s.NoteResult("table privileges, empty catalog",
                 o.TablePrivilegesW(h, Sql(empty), SQL_NTS, nullptr, 0, Sql(table), SQL_NTS));
    s.NoteResult("column privileges",
                 o.ColumnPrivilegesW(h, nullptr, 0, nullptr, 0, Sql(table), SQL_NTS, Sql(all), SQL_NTS));
    for (SQLUSMALLINT function : {SQL_API_SQLPRIMARYKEYS, SQL_API_SQLFOREIGNKEYS, SQL_API_SQLPROCEDURES,
                                  SQL_API_SQLPROCEDURECOLUMNS, SQL_API_SQLTABLEPRIVILEGES,
                                  SQL_API_SQLCOLUMNPRIVILEGES}) {
        SQLUSMALLINT supported = 99;
        SQLRETURN result = o.GetFunctions(s.connection, function, &supported);
        s.transcript += "functions " + std::to_string(function) + "=" + std::to_string(result) + " " +
                        std::to_string(supported) + "\n";
    }
}

}  // namespace

class CatalogFunctions : public testing::Test {
protected:
    static void SetUpTestSuite() { LoadComparedModules("catalog-functions", &modules_); }
    static void TearDownTestSuite() { UnloadComparedModules(&modules_); }

    void SetUp() override {
        ASSERT_NE(modules_.folder.module, nullptr);
        if (OnMdbTools()) {
            connectionString_ = SampleConnectionString();
            return;
        }
        std::wstring sample = SampleDatabase();
        database_ = sample.substr(0, sample.rfind(L'/')) + L"/catalog-" + std::to_wstring(GetCurrentProcessId()) +
                    L".db";
        DeleteFileW((L"Z:" + database_).c_str());
        connectionString_ = L"DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" + database_ + L";";
        Session maker;
        ASSERT_NO_FATAL_FAILURE(Open(modules_.standIn, connectionString_, &maker));
        for (std::wstring sql : {std::wstring(L"CREATE TABLE Items (Id INTEGER PRIMARY KEY, Name TEXT)"),
                                 std::wstring(L"CREATE TABLE Orders (No INTEGER PRIMARY KEY, Item INTEGER "
                                              L"REFERENCES Items(Id))")}) {
            EXPECT_TRUE(SQL_SUCCEEDED(maker.odbc.ExecDirectW(maker.statement, Sql(sql), SQL_NTS)));
        }
        Close(&maker);
    }

    void TearDown() override {
        if (!database_.empty()) DeleteFileW((L"Z:" + database_).c_str());
    }

    std::string Run(HMODULE module) {
        Session session;
        Open(module, connectionString_, &session);
        if (session.statement != SQL_NULL_HSTMT) CatalogCalls(session);
        Close(&session);
        return session.transcript;
    }

    static ComparedModules modules_;
    std::wstring database_, connectionString_;
};

ComparedModules CatalogFunctions::modules_;

TEST_F(CatalogFunctions, EachAnswersThroughTheBridgeAsInProcess) {
    std::string inProcess = Run(modules_.standIn);
    std::string bridged = Run(modules_.folder.module);
    EXPECT_FALSE(inProcess.empty());
    EXPECT_EQ(bridged, inProcess);
    // The cases read real rows where the hosted driver has them.
    if (!OnMdbTools()) EXPECT_NE(inProcess.find("  row"), std::string::npos) << inProcess;
}

// SQLNativeSqlW's translation, whole, cut short by a buffer too small,
// with its outputs left out, and of an escape clause.  (Given one
// character, SQLite's stack in-process writes past it, which the bridge's
// server keeps to itself: not a case.)
TEST_F(CatalogFunctions, NativeSqlAnswersAsInProcess) {
    struct Shape {
        SQLINTEGER buffer;
        bool text, length;
    };
    auto translate = [&](HMODULE module) {
        Session s;
        Open(module, connectionString_, &s);
        for (std::wstring in : {std::wstring(L"SELECT Id FROM Items"), std::wstring(L"SELECT {fn UCASE(Name)} FROM Items")}) {
            for (Shape shape : {Shape{64, true, true}, Shape{7, true, true}, Shape{64, true, false}, Shape{0, false, true}}) {
                SQLINTEGER buffer = shape.buffer;
                SQLWCHAR out[64];
                wmemset(reinterpret_cast<wchar_t*>(out), L'#', 64);
                SQLINTEGER length = -9;
                SQLRETURN result = s.odbc.NativeSqlW(s.connection, Sql(in), SQL_NTS, shape.text ? out : nullptr, buffer,
                                                     shape.length ? &length : nullptr);
                SQLWCHAR state[6] = {}, message[256] = {};
                SQLINTEGER native = 0;
                SQLSMALLINT messageLength = 0;
                s.odbc.GetDiagRecW(SQL_HANDLE_DBC, s.connection, 1, state, &native, message, 256, &messageLength);
                s.transcript += std::to_string(buffer) + ": " + std::to_string(result) + " " + Session::Text(state, 10) +
                                " " + std::to_string(length) + " " + Session::Text(out, 128) + "\n";
            }
        }
        Close(&s);
        return s.transcript;
    };
    std::string inProcess = translate(modules_.standIn);
    EXPECT_EQ(translate(modules_.folder.module), inProcess);
    EXPECT_FALSE(inProcess.empty());
}

// SQLBrowseConnectW: the hosted driver's answer to the application's
// request, with a buffer for the browse result and without, and the
// connection usable for a connect afterwards.  (Neither stand-in browses:
// SQLite's driver lacks it, mdbtools answers SQL_SUCCESS at once.)  What a
// failed call leaves in the outputs is not compared (in-process unixODBC
// writes some bytes there, the bridge nothing); a browse that connects
// gives back, as SQLDriverConnectW does, a string for this driver.
TEST_F(CatalogFunctions, BrowseConnectAnswersAsInProcess) {
    std::vector<std::wstring> returned;
    auto browse = [&](HMODULE module) {
        OdbcExports odbc = FindOdbcExports(module);
        std::string transcript;
        SQLHENV environment = SQL_NULL_HENV;
        SQLHDBC connection = SQL_NULL_HDBC;
        odbc.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
        odbc.SetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        odbc.AllocHandle(SQL_HANDLE_DBC, environment, &connection);
        returned.clear();
        for (bool buffer : {true, false}) {
            std::wstring request = connectionString_;
            SQLWCHAR out[256];
            wmemset(reinterpret_cast<wchar_t*>(out), L'#', 256);
            SQLSMALLINT length = -9;
            SQLRETURN result = odbc.BrowseConnectW(connection, Sql(request), SQL_NTS, buffer ? out : nullptr,
                                                   buffer ? 256 : 0, &length);
            transcript += std::to_string(result) + " [" + RecordStates(odbc, SQL_HANDLE_DBC, connection) + "]\n";
            if (!SQL_SUCCEEDED(result)) continue;
            if (buffer) returned.push_back(std::wstring(reinterpret_cast<wchar_t*>(out), length >= 0 && length < 256 ? length : 0));
            odbc.Disconnect(connection);
        }
        std::wstring text = connectionString_;
        SQLRETURN connected =
            odbc.DriverConnectW(connection, nullptr, Sql(text), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        transcript += "connect " + std::to_string(connected) + "\n";
        SQLUSMALLINT supported = 99;
        odbc.GetFunctions(connection, SQL_API_SQLBROWSECONNECT, &supported);
        transcript += "function " + std::to_string(supported) + "\n";
        odbc.Disconnect(connection);
        odbc.FreeHandle(SQL_HANDLE_DBC, connection);
        odbc.FreeHandle(SQL_HANDLE_ENV, environment);
        return transcript;
    };
    std::string inProcess = browse(modules_.standIn);
    EXPECT_EQ(browse(modules_.folder.module), inProcess);
    EXPECT_NE(inProcess.find("connect 0"), std::string::npos) << inProcess;
    for (const std::wstring& text : returned) {
        EXPECT_EQ(text.find(L"DRIVER={"), 0u);
        EXPECT_NE(text.find(L";DBQ="), std::wstring::npos);
        EXPECT_EQ(text.find(L"Microsoft Access Driver"), std::wstring::npos) << "never the hosted driver's name";
    }
}
