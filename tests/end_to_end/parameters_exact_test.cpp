// Parameters end to end, against the hosted driver called in-process: each
// case runs the same calls twice, through odbc32 in this process and through
// the real driver and its real server, each on a database file of its own
// made alike, and the application's view of both must be the same: return
// codes, SQLSTATEs, the tokens SQLParamData hands back, every byte of the
// parameters' buffers and indicators afterwards, and the rows the file
// holds (read through the stand-in directly).
//
// The hosted driver is the writable stand-in, SQLite's ODBC driver behind
// tests/writable_driver, or with LUMETRA_PARAMETERS_HOSTED=mdb mdbtools on
// the sample, which takes no parameters: there only what any hosted driver
// answers is compared.  The program runs against a server that speaks the extension
// and against one that knows only the first interface
// (LUMETRA_SERVER_EXTENSION=0), which carries input parameters, one set per
// execute and data at execution of at most one byte; the cases beyond that
// run through the extension only.
#include <windows.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "driver_folder.h"
#include "odbc_exports.h"
#include "odbc_text.h"
#include "real_server.h"

namespace {

bool OnMdbTools() {
    wchar_t value[16];
    return GetEnvironmentVariableW(L"LUMETRA_PARAMETERS_HOSTED", value, 16) > 0 && wcscmp(value, L"mdb") == 0;
}

typedef SQLRETURN(SQL_API* SetParamFunction)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN, SQLSMALLINT,
                                             SQLPOINTER, SQLLEN*);

// A connection and a statement on one database through the functions of
// one module; every step of a case is written down in the transcript.
struct Session {
    OdbcExports odbc;
    SetParamFunction setParam = nullptr;
    SetParamFunction bindParam = nullptr;
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    std::string transcript;

    // The SQLSTATEs and native errors of the statement's records, in order.
    std::string Records() const {
        std::string records;
        for (SQLSMALLINT record = 1; record < 8; ++record) {
            SQLWCHAR state[6] = {}, message[256] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            if (!SQL_SUCCEEDED(odbc.GetDiagRecW(SQL_HANDLE_STMT, statement, record, state, &native, message, 256,
                                                &length))) {
                break;
            }
            // (Up to its terminator: mdbtools' states are empty, with bytes after.)
            for (int i = 0; i < 5 && state[i] != 0; ++i) records += static_cast<char>(state[i]);
            records += "/" + std::to_string(native) + " ";
        }
        return records;
    }

    // A step's return code and its records.
    SQLRETURN Note(const std::string& step, SQLRETURN result) {
        transcript += step + "=" + std::to_string(result) + " [" + Records() + "]\n";
        return result;
    }
    void Bytes(const std::string& what, const void* bytes, size_t count) {
        transcript += "  " + what + "=" + Hex(bytes, count) + "\n";
    }
    void Text(const std::string& what, const std::string& text) { transcript += "  " + what + "=" + text + "\n"; }

    SQLRETURN Execute(const std::wstring& sql) {
        std::wstring text = sql;
        return odbc.ExecDirectW(statement, Sql(text), SQL_NTS);
    }
    SQLRETURN Prepare(const std::wstring& sql) {
        std::wstring text = sql;
        return odbc.PrepareW(statement, Sql(text), SQL_NTS);
    }
    SQLRETURN SetAttribute(SQLINTEGER attribute, SQLULEN value) {
        return odbc.SetStmtAttrW(statement, attribute, reinterpret_cast<SQLPOINTER>(value), 0);
    }
    SQLRETURN SetPointer(SQLINTEGER attribute, void* pointer) {
        return odbc.SetStmtAttrW(statement, attribute, pointer, 0);
    }
    // The value SQLGetStmtAttrW answers for an integer attribute.
    void Attribute(const std::string& what, SQLINTEGER attribute) {
        SQLULEN value = 0x5A5A5A5A5A5A5A5AULL;
        SQLRETURN result = odbc.GetStmtAttrW(statement, attribute, &value, 0, nullptr);
        Note("get " + what, result);
        Bytes(what, &value, sizeof(value));
    }
    // Which of the application's buffers a token names ("none" for null).
    void Token(const std::string& what, SQLPOINTER token, const void* base, size_t bytes) {
        if (token == nullptr) {
            Text(what, "null");
        } else if (token >= base && static_cast<const char*>(token) < static_cast<const char*>(base) + bytes) {
            Text(what, "+" + std::to_string(static_cast<const char*>(token) - static_cast<const char*>(base)));
        } else {
            Text(what, "elsewhere");
        }
    }
};

void Open(HMODULE module, const std::wstring& connectionString, Session* session) {
    session->odbc = FindOdbcExports(module);
    session->setParam = reinterpret_cast<SetParamFunction>(reinterpret_cast<void*>(GetProcAddress(module, "SQLSetParam")));
    session->bindParam =
        reinterpret_cast<SetParamFunction>(reinterpret_cast<void*>(GetProcAddress(module, "SQLBindParam")));
    OdbcExports& odbc = session->odbc;
    ASSERT_EQ(odbc.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &session->environment), SQL_SUCCESS);
    odbc.SetEnvAttr(session->environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_EQ(odbc.AllocHandle(SQL_HANDLE_DBC, session->environment, &session->connection), SQL_SUCCESS);
    std::wstring text = connectionString;
    SQLWCHAR out[1024];
    SQLSMALLINT outLength = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(odbc.DriverConnectW(session->connection, nullptr, Sql(text), SQL_NTS, out, 1024,
                                                  &outLength, SQL_DRIVER_NOPROMPT)));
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
}

// Every row of a query through a session, its columns as text joined by
// '|' (NULL for a null).
std::string Rows(Session& session, const std::wstring& sql) {
    std::string rows;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    if (session.odbc.AllocHandle(SQL_HANDLE_STMT, session.connection, &statement) != SQL_SUCCESS) return "(none)";
    std::wstring text = sql;
    if (!SQL_SUCCEEDED(session.odbc.ExecDirectW(statement, Sql(text), SQL_NTS))) rows = "(failed)";
    SQLSMALLINT columns = 0;
    session.odbc.NumResultCols(statement, &columns);
    while (SQL_SUCCEEDED(session.odbc.Fetch(statement))) {
        for (SQLUSMALLINT column = 1; column <= columns; ++column) {
            char value[256] = {};
            SQLLEN length = 0;
            session.odbc.GetData(statement, column, SQL_C_CHAR, value, sizeof(value), &length);
            rows += (column > 1 ? "|" : "") + (length == SQL_NULL_DATA ? std::string("NULL") : std::string(value));
        }
        rows += ";";
    }
    session.odbc.FreeHandle(SQL_HANDLE_STMT, statement);
    return rows;
}

// One case: the statements that make its database, its steps, and the
// query whose rows it leaves.
typedef void (*Steps)(Session& session);
struct Case {
    const char* what;
    const wchar_t* schema;  // a statement run before the steps (null: none)
    Steps steps;
    const wchar_t* rows;  // read after the steps (null: nothing)
};

// A fixed pattern in the application's memory before a call, so that
// whatever is written shows.
const unsigned char Fill = 0x5A;

}  // namespace

class ParametersExact : public testing::Test {
protected:
    static void SetUpTestSuite() {
        standIn_ = LoadLibraryW(L"odbc32.dll");
        folder_ = PrepareRealServerFolder("parameters-exact");
        LoadDriverWithRealServer(folder_);
    }

    static void TearDownTestSuite() {
        UnloadDriver(folder_);
        FreeLibrary(standIn_);
        standIn_ = nullptr;
    }

    // The connection string of a fresh database (SQLite), or of the sample
    // (mdbtools, read-only).
    std::wstring FreshDatabase(const wchar_t* side) {
        if (OnMdbTools()) return SampleConnectionString();
        static int made = 0;
        std::wstring sample = SampleDatabase();
        std::wstring file = sample.substr(0, sample.rfind(L'/')) + L"/parameters-" +
                            std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++made) + side + L".db";
        DeleteFileW((L"Z:" + file).c_str());
        files_.push_back(file);
        return L"DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" + file + L";";
    }

    void TearDown() override {
        for (const std::wstring& file : files_) DeleteFileW((L"Z:" + file).c_str());
    }

    // The case's transcript through one module, on a database of its own.
    std::string Run(HMODULE module, const Case& c, const wchar_t* side) {
        std::wstring database = FreshDatabase(side);
        Session maker;
        Open(standIn_, database, &maker);
        if (c.schema != nullptr) EXPECT_TRUE(SQL_SUCCEEDED(maker.Execute(c.schema))) << c.what;
        Session session;
        Open(module, database, &session);
        if (session.statement != SQL_NULL_HSTMT) c.steps(session);
        Close(&session);
        if (c.rows != nullptr) session.Text("rows", Rows(maker, c.rows));
        Close(&maker);
        return session.transcript;
    }

    // The case through the bridge, which must read as it does in-process.
    void ExpectAsInProcess(const Case& c) {
        std::string inProcess = Run(standIn_, c, L"-in-process");
        std::string bridged = Run(folder_.module, c, L"-bridge");
        EXPECT_FALSE(inProcess.empty()) << c.what;
        EXPECT_EQ(bridged, inProcess) << c.what;
    }

    static DriverFolder folder_;
    static HMODULE standIn_;
    std::vector<std::wstring> files_;
};

DriverFolder ParametersExact::folder_;
HMODULE ParametersExact::standIn_ = nullptr;

// NULL values given every way ODBC has: an indicator of SQL_NULL_DATA on a
// binary or text value, with the application's buffer or with none, through
// SQLBindParameter, SQLSetParam and SQLBindParam.
TEST_F(ParametersExact, NullValuesArriveAsNull) {
    if (OnMdbTools()) GTEST_SKIP() << "mdbtools takes no parameters";
    const Case cases[] = {
        {"a NULL binary value", L"CREATE TABLE T (Id INTEGER, B BLOB)",
         [](Session& s) {
             unsigned char bytes[4] = {0xDE, 0xAD, 0xBE, 0xEF};
             SQLLEN indicator = SQL_NULL_DATA;
             long id = 1;
             s.Note("prepare", s.Prepare(L"INSERT INTO T VALUES (?, ?)"));
             s.Note("bind", s.odbc.BindParameter(s.statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id,
                                                 0, nullptr));
             s.Note("bind", s.odbc.BindParameter(s.statement, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 4, 0,
                                                 bytes, sizeof(bytes), &indicator));
             s.Note("execute", s.odbc.Execute(s.statement));
             s.Bytes("indicator", &indicator, sizeof(indicator));
             id = 2;
             indicator = 4;
             s.Note("execute", s.odbc.Execute(s.statement));
             s.Bytes("indicator", &indicator, sizeof(indicator));
             id = 3;
             s.Note("bind", s.odbc.BindParameter(s.statement, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 4, 0,
                                                 bytes, 0, &indicator));
             indicator = SQL_NULL_DATA;
             s.Note("execute", s.odbc.Execute(s.statement));
             // Without an indicator the hosted driver gets none; the first
             // interface always binds the server's, and sends SQL_NTS.
             if (FirstInterfaceOnly()) return;
             id = 4;
             s.Note("bind", s.odbc.BindParameter(s.statement, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 4, 0,
                                                 bytes, 4, nullptr));
             s.Note("execute", s.odbc.Execute(s.statement));
             id = 5;
             s.Note("bind", s.odbc.BindParameter(s.statement, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 4, 0,
                                                 bytes, 0, nullptr));
             s.Note("execute", s.odbc.Execute(s.statement));
         },
         L"SELECT Id, hex(B), B IS NULL FROM T ORDER BY Id"},
        {"NULLs with no buffer", L"CREATE TABLE T (Id INTEGER, A TEXT, N INTEGER, B BLOB)",
         [](Session& s) {
             SQLLEN nulls[3] = {SQL_NULL_DATA, SQL_NULL_DATA, SQL_NULL_DATA};
             long id = 1;
             s.Note("prepare", s.Prepare(L"INSERT INTO T VALUES (?, ?, ?, ?)"));
             s.Note("bind", s.odbc.BindParameter(s.statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id,
                                                 0, nullptr));
             s.Note("bind", s.odbc.BindParameter(s.statement, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0,
                                                 nullptr, 0, &nulls[0]));
             s.Note("bind", s.odbc.BindParameter(s.statement, 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                                 nullptr, 0, &nulls[1]));
             s.Note("bind", s.odbc.BindParameter(s.statement, 4, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 4, 0,
                                                 nullptr, 0, &nulls[2]));
             s.Note("execute", s.odbc.Execute(s.statement));
             s.Bytes("indicators", nulls, sizeof(nulls));
         },
         L"SELECT Id, A IS NULL, N IS NULL, B IS NULL FROM T ORDER BY Id"},
        {"NULLs through SQLSetParam and SQLBindParam", L"CREATE TABLE T (Id INTEGER, A TEXT, B BLOB)",
         [](Session& s) {
             long id = 1;
             SQLLEN idLength = 4, nullA = SQL_NULL_DATA, nullB = SQL_NULL_DATA;
             unsigned char bytes[4] = {1, 2, 3, 4};
             s.Note("prepare", s.Prepare(L"INSERT INTO T VALUES (?, ?, ?)"));
             s.Note("setparam", s.setParam(s.statement, 1, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, &idLength));
             s.Note("setparam", s.setParam(s.statement, 2, SQL_C_CHAR, SQL_VARCHAR, 10, 0, nullptr, &nullA));
             s.Note("setparam", s.setParam(s.statement, 3, SQL_C_BINARY, SQL_VARBINARY, 4, 0, bytes, &nullB));
             s.Note("execute", s.odbc.Execute(s.statement));
             id = 2;
             s.Note("bindparam", s.bindParam(s.statement, 3, SQL_C_BINARY, SQL_VARBINARY, 4, 0, bytes, &nullB));
             s.Note("execute", s.odbc.Execute(s.statement));
         },
         L"SELECT Id, A IS NULL, B IS NULL FROM T ORDER BY Id"},
    };
    for (const Case& c : cases) ExpectAsInProcess(c);
}

// Data at execution: a NULL sent by SQLPutData(NULL, SQL_NULL_DATA), and the
// tokens of parameters numbered past 255.
TEST_F(ParametersExact, DataAtExecution) {
    if (OnMdbTools()) GTEST_SKIP() << "mdbtools takes no parameters";
    const Case cases[] = {
        {"SQLPutData of a NULL", L"CREATE TABLE T (Id INTEGER, A TEXT)",
         [](Session& s) {
             long id = 1;
             int token = 0;
             SQLLEN indicator = SQL_DATA_AT_EXEC;
             s.Note("prepare", s.Prepare(L"INSERT INTO T VALUES (?, ?)"));
             s.Note("bind", s.odbc.BindParameter(s.statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id,
                                                 0, nullptr));
             s.Note("bind", s.odbc.BindParameter(s.statement, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0,
                                                 &token, 0, &indicator));
             s.Note("execute", s.odbc.Execute(s.statement));
             SQLPOINTER asked = nullptr;
             s.Note("paramdata", s.odbc.ParamData(s.statement, &asked));
             s.Token("asked", asked, &token, sizeof(token));
             s.Note("putdata", s.odbc.PutData(s.statement, nullptr, SQL_NULL_DATA));
             s.Note("paramdata", s.odbc.ParamData(s.statement, &asked));
         },
         L"SELECT Id, A IS NULL FROM T ORDER BY Id"},
        // What the driver keeps itself (bindings, the rowset's and the
        // parameter set's attributes) is refused while the data is awaited,
        // as the hosted driver refuses the rest.
        {"calls the statement refuses while it waits for data", L"CREATE TABLE T (Id INTEGER, A TEXT)",
         [](Session& s) {
             long id = 1;
             int token = 0;
             SQLLEN indicator = SQL_DATA_AT_EXEC;
             s.Note("prepare", s.Prepare(L"INSERT INTO T VALUES (?, ?)"));
             s.Note("bind", s.odbc.BindParameter(s.statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id,
                                                 0, nullptr));
             s.Note("bind", s.odbc.BindParameter(s.statement, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0,
                                                 &token, 0, &indicator));
             s.Note("execute", s.odbc.Execute(s.statement));
             s.Note("bind again", s.odbc.BindParameter(s.statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0,
                                                       0, &id, 0, nullptr));
             SQLULEN fetched = 0;
             s.Note("rows fetched pointer",
                    s.odbc.SetStmtAttrW(s.statement, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, SQL_IS_POINTER));
             s.Note("paramset size", s.odbc.SetStmtAttrW(s.statement, SQL_ATTR_PARAMSET_SIZE,
                                                         reinterpret_cast<SQLPOINTER>(1), 0));
             SQLPOINTER asked = nullptr;
             s.Note("paramdata", s.odbc.ParamData(s.statement, &asked));
             // Asked again before its data came: refused, and still waiting.
             s.Note("paramdata again", s.odbc.ParamData(s.statement, &asked));
             s.Note("bind while waiting", s.odbc.BindParameter(s.statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG,
                                                               SQL_INTEGER, 0, 0, &id, 0, nullptr));
             s.Note("putdata", s.odbc.PutData(s.statement, nullptr, SQL_NULL_DATA));
             s.Note("paramdata", s.odbc.ParamData(s.statement, &asked));
             s.Note("bind after", s.odbc.BindParameter(s.statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0,
                                                       0, &id, 0, nullptr));
         },
         L"SELECT Id, A IS NULL FROM T ORDER BY Id"},
        {"data at execution past parameter 255", nullptr,
         [](Session& s) {
             std::wstring create = L"CREATE TABLE W (C1 TEXT";
             std::wstring insert = L"INSERT INTO W VALUES (?";
             for (int i = 2; i <= 300; ++i) {
                 create += L", C" + std::to_wstring(i) + L" TEXT";
                 insert += L", ?";
             }
             s.Note("create", s.Execute(create + L")"));
             s.Note("prepare", s.Prepare(insert + L")"));
             static char tokens[300];
             static char values[300][2];
             static SQLLEN indicators[300];
             for (int i = 0; i < 300; ++i) {
                 bool atExecution = i == 0 || i == 256 || i == 299;
                 values[i][0] = static_cast<char>('a' + i % 26);
                 values[i][1] = 0;
                 indicators[i] = atExecution ? SQL_DATA_AT_EXEC : SQL_NTS;
                 SQLRETURN bound = s.odbc.BindParameter(s.statement, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                                                        SQL_C_CHAR, SQL_VARCHAR, 1, 0,
                                                        atExecution ? &tokens[i] : values[i], 2, &indicators[i]);
                 if (bound != SQL_SUCCESS) s.Note("bind " + std::to_string(i + 1), bound);
             }
             SQLRETURN result = s.Note("execute", s.odbc.Execute(s.statement));
             for (int round = 0; round < 5 && result == SQL_NEED_DATA; ++round) {
                 SQLPOINTER asked = nullptr;
                 result = s.Note("paramdata", s.odbc.ParamData(s.statement, &asked));
                 s.Token("asked", asked, tokens, sizeof(tokens));
                 if (result != SQL_NEED_DATA) break;
                 s.Note("putdata", s.odbc.PutData(s.statement, nullptr, SQL_NULL_DATA));
             }
         },
         L"SELECT C1 IS NULL, C2, C256, C257 IS NULL, C258, C300 IS NULL FROM W"},
    };
    for (const Case& c : cases) ExpectAsInProcess(c);
}

// Each piece of data at execution reaches the hosted driver with its length
// as the application gave it: after a piece given as SQL_NTS, SQLite
// refuses an empty one (and stored something else when that SQL_NTS came
// as a count), and the SQLParamData after it fails, which ends the wait.
TEST_F(ParametersExact, PiecesKeepTheirLengths) {
    if (OnMdbTools()) GTEST_SKIP() << "mdbtools takes no parameters";
    if (FirstInterfaceOnly()) GTEST_SKIP() << "the first interface carries one byte of a piece";
    const Case c =
        {"pieces with their lengths as given", L"CREATE TABLE T (Id INTEGER, A TEXT)",
         [](Session& s) {
             int token = 0;
             SQLLEN indicator = SQL_DATA_AT_EXEC;
             s.Note("prepare", s.Prepare(L"INSERT INTO T VALUES (1, ?)"));
             s.Note("bind", s.odbc.BindParameter(s.statement, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 200, 0,
                                                 &token, 402, &indicator));
             s.Note("execute", s.odbc.Execute(s.statement));
             SQLPOINTER asked = nullptr;
             s.Note("paramdata", s.odbc.ParamData(s.statement, &asked));
             std::wstring text(150, L'q');
             s.Note("putdata", s.odbc.PutData(s.statement, &text[0], 300));
             wchar_t empty[] = L"";
             s.Note("putdata terminated", s.odbc.PutData(s.statement, empty, SQL_NTS));
             s.Note("putdata empty", s.odbc.PutData(s.statement, empty, 0));
             s.Note("paramdata", s.odbc.ParamData(s.statement, &asked));
             // That failure ended the wait: the statement takes a row array again.
             s.Note("row array", s.odbc.SetStmtAttrW(s.statement, SQL_ATTR_ROW_ARRAY_SIZE,
                                                     reinterpret_cast<SQLPOINTER>(5), 0));
         },
         L"SELECT Id, A FROM T ORDER BY Id"};
    ExpectAsInProcess(c);
}

// An array of parameter sets, row-wise, whose second set gives its text
// at execution: the token is the application's own as the hosted driver
// answers it (SQLite's: the buffer as bound, whatever the set), and the
// processed count arrives with the SQLParamData that ends the statement.
// (SQLite leaves SQL_ATTR_PARAM_BIND_OFFSET_PTR aside, which the bridge
// follows: no offset here.)
TEST_F(ParametersExact, DataAtExecutionInRowWiseArrays) {
    if (OnMdbTools()) GTEST_SKIP() << "mdbtools takes no parameters";
    if (FirstInterfaceOnly()) GTEST_SKIP() << "the first interface executes one set at a time";
    ExpectAsInProcess({"row-wise sets at execution", L"CREATE TABLE T (Id INTEGER, A TEXT)",
                       [](Session& s) {
                           struct Row {
                               SQLINTEGER id;
                               SQLLEN idIndicator;
                               char text[6];
                               SQLLEN textIndicator;
                           };
                           static Row rows[3];
                           memset(rows, 0, sizeof(rows));
                           for (int i = 0; i < 3; ++i) {
                               rows[i].id = 10 * (i + 1);
                               rows[i].idIndicator = 4;
                               rows[i].textIndicator = i == 1 ? SQL_LEN_DATA_AT_EXEC(3) : SQL_NTS;
                               strcpy(rows[i].text, "row");
                           }
                           SQLULEN processed = 77;
                           SQLUSMALLINT statuses[3] = {77, 77, 77};
                           s.Note("prepare", s.Prepare(L"INSERT INTO T VALUES (?, ?)"));
                           s.Note("size", s.SetAttribute(SQL_ATTR_PARAMSET_SIZE, 3));
                           s.Note("type", s.SetAttribute(SQL_ATTR_PARAM_BIND_TYPE, sizeof(Row)));
                           s.Note("processed", s.SetPointer(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed));
                           s.Note("statuses", s.SetPointer(SQL_ATTR_PARAM_STATUS_PTR, statuses));
                           s.Note("bind", s.odbc.BindParameter(s.statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG,
                                                               SQL_INTEGER, 0, 0, &rows[0].id, 0, &rows[0].idIndicator));
                           s.Note("bind", s.odbc.BindParameter(s.statement, 2, SQL_PARAM_INPUT, SQL_C_CHAR,
                                                               SQL_VARCHAR, 5, 0, rows[0].text, 6,
                                                               &rows[0].textIndicator));
                           SQLRETURN result = s.Note("execute", s.odbc.Execute(s.statement));
                           for (int round = 0; round < 4 && result == SQL_NEED_DATA; ++round) {
                               SQLPOINTER asked = nullptr;
                               result = s.Note("paramdata", s.odbc.ParamData(s.statement, &asked));
                               s.Token("asked", asked, rows, sizeof(rows));
                               if (result == SQL_NEED_DATA) {
                                   s.Note("putdata", s.odbc.PutData(s.statement, const_cast<char*>("two"), 3));
                               }
                           }
                           s.Bytes("processed", &processed, sizeof(processed));
                           s.Bytes("statuses", statuses, sizeof(statuses));
                       },
                       L"SELECT Id, A FROM T ORDER BY Id"});
}

// The parameter-set size as the hosted driver takes it: what SQLSetStmtAttrW
// answers, what SQLGetStmtAttrW reads after it, and that an execute after a
// refusal runs as it would in-process.  mdbtools has no parameter sets at
// all; SQLite's changes a size of 0 (01S02).
TEST_F(ParametersExact, ParameterSetSizesAsTheHostedDriverTakesThem) {
    if (FirstInterfaceOnly()) GTEST_SKIP() << "the first interface executes one set at a time";
    ExpectAsInProcess({"parameter-set sizes", nullptr,
                       [](Session& s) {
                           for (SQLULEN size : {2, 0, 1, 3}) {
                               s.Note("size " + std::to_string(size), s.SetAttribute(SQL_ATTR_PARAMSET_SIZE, size));
                               // (mdbtools refuses the reading too, where the driver answers what it keeps.)
                               if (!OnMdbTools()) s.Attribute("size", SQL_ATTR_PARAMSET_SIZE);
                           }
                           SQLULEN processed = 0;
                           SQLUSMALLINT statuses[3] = {};
                           s.Note("bind type", s.SetAttribute(SQL_ATTR_PARAM_BIND_TYPE, 16));
                           s.Note("offset", s.SetPointer(SQL_ATTR_PARAM_BIND_OFFSET_PTR, &processed));
                           s.Note("offset", s.SetPointer(SQL_ATTR_PARAM_BIND_OFFSET_PTR, nullptr));
                           s.Note("processed", s.SetPointer(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed));
                           s.Note("statuses", s.SetPointer(SQL_ATTR_PARAM_STATUS_PTR, statuses));
                           s.Note("bind type", s.SetAttribute(SQL_ATTR_PARAM_BIND_TYPE, SQL_PARAM_BIND_BY_COLUMN));
                           s.Note("execute", s.Execute(OnMdbTools() ? L"SELECT UserId FROM Users" : L"SELECT 1"));
                       },
                       nullptr});
}

// Sizes no array can have (more sets than the server can receive, or than
// 32 bits hold) are refused at SQLSetStmtAttrW, as ODBC has it (HY024) or as
// the hosted driver does (01S02, keeping its own), never taken for an
// execute to fail on; the size the statement had stays, and executes.
TEST_F(ParametersExact, ParameterSetSizesNoArrayCanHaveAreRefusedWhenSet) {
    if (OnMdbTools()) GTEST_SKIP() << "mdbtools refuses every size";
    if (FirstInterfaceOnly()) GTEST_SKIP() << "the first interface executes one set at a time";
    std::wstring database = FreshDatabase(L"-bridge");
    Session s;
    ASSERT_NO_FATAL_FAILURE(Open(folder_.module, database, &s));
    ASSERT_EQ(s.SetAttribute(SQL_ATTR_PARAMSET_SIZE, 2), SQL_SUCCESS);
    for (SQLULEN size : {static_cast<SQLULEN>(-1), 0x80000001ULL, 0x100000001ULL, 64ULL * 1024 * 1024}) {
        SQLRETURN result = s.Note("size", s.SetAttribute(SQL_ATTR_PARAMSET_SIZE, size));
        EXPECT_TRUE(result == SQL_ERROR || result == SQL_SUCCESS_WITH_INFO) << s.transcript;
        std::string records = s.Records();
        EXPECT_TRUE(records.find(result == SQL_ERROR ? "HY024" : "01S02") == 0) << s.transcript;
        SQLULEN kept = 0;
        EXPECT_EQ(s.odbc.GetStmtAttrW(s.statement, SQL_ATTR_PARAMSET_SIZE, &kept, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(kept, 2u) << size;
    }
    long numbers[2] = {7, 8};
    ASSERT_EQ(s.odbc.BindParameter(s.statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, numbers, 0,
                                   nullptr),
              SQL_SUCCESS);
    EXPECT_TRUE(SQL_SUCCEEDED(s.Execute(L"SELECT ?"))) << s.Records();
    Close(&s);
}

// Input/output parameters: the application's buffers and indicators hold
// what the hosted driver left in them (SQLite's leaves them as they were),
// after an execute that succeeds, one that fails, one whose value went as
// a NULL, and one that waits for data at execution until the SQLParamData
// that ends it.  (Output-only parameters make SQLite's driver fault.)
TEST_F(ParametersExact, InputOutputParametersHoldWhatTheHostedDriverLeft) {
    if (OnMdbTools()) GTEST_SKIP() << "mdbtools takes no parameters";
    if (FirstInterfaceOnly()) GTEST_SKIP() << "the first interface carries input parameters only";
    const Case cases[] = {
        {"after success, failure and a NULL", L"CREATE TABLE T (Id INTEGER PRIMARY KEY, A TEXT)",
         [](Session& s) {
             long id = 0;
             char text[8];
             SQLLEN indicators[2];
             s.Note("prepare", s.Prepare(L"INSERT INTO T VALUES (?, ?)"));
             s.Note("bind", s.odbc.BindParameter(s.statement, 1, SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0,
                                                 0, &id, 0, &indicators[0]));
             s.Note("bind", s.odbc.BindParameter(s.statement, 2, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 7,
                                                 0, text, sizeof(text), &indicators[1]));
             const struct {
                 long id;
                 SQLLEN indicator;
             } rounds[] = {{1, SQL_NTS}, {1, SQL_NTS}, {2, SQL_NULL_DATA}, {3, 2}};
             for (const auto& round : rounds) {
                 memset(text, Fill, sizeof(text));
                 memcpy(text, "ab", 3);
                 memset(indicators, Fill, sizeof(indicators));
                 id = round.id;
                 indicators[0] = 4;
                 indicators[1] = round.indicator;
                 s.Note("execute " + std::to_string(round.id), s.odbc.Execute(s.statement));
                 s.Bytes("id", &id, sizeof(id));
                 s.Bytes("text", text, sizeof(text));
                 s.Bytes("indicators", indicators, sizeof(indicators));
             }
         },
         L"SELECT Id, A FROM T ORDER BY Id"},
        {"beside data at execution", L"CREATE TABLE T (Id INTEGER PRIMARY KEY, A TEXT, B TEXT)",
         [](Session& s) {
             long id;
             char text[8];
             int token = 0;
             SQLLEN indicators[3];
             memset(&id, Fill, sizeof(id));
             memset(text, Fill, sizeof(text));
             memset(indicators, Fill, sizeof(indicators));
             id = 5;
             indicators[0] = 4;
             indicators[1] = SQL_DATA_AT_EXEC;
             indicators[2] = SQL_DATA_AT_EXEC;
             s.Note("prepare", s.Prepare(L"INSERT INTO T VALUES (?, ?, ?)"));
             s.Note("bind", s.odbc.BindParameter(s.statement, 1, SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0,
                                                 0, &id, 0, &indicators[0]));
             s.Note("bind", s.odbc.BindParameter(s.statement, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 7, 0,
                                                 &token, 0, &indicators[1]));
             s.Note("bind", s.odbc.BindParameter(s.statement, 3, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 7,
                                                 0, text, sizeof(text), &indicators[2]));
             SQLRETURN result = s.Note("execute", s.odbc.Execute(s.statement));
             s.Bytes("id", &id, sizeof(id));
             s.Bytes("text", text, sizeof(text));
             s.Bytes("indicators", indicators, sizeof(indicators));
             for (int round = 0; round < 4 && result == SQL_NEED_DATA; ++round) {
                 SQLPOINTER asked = nullptr;
                 result = s.Note("paramdata", s.odbc.ParamData(s.statement, &asked));
                 s.Token("asked", asked, &token, sizeof(token));
                 if (result == SQL_NEED_DATA) s.Note("putdata", s.odbc.PutData(s.statement, const_cast<char*>("abc"), 3));
             }
             s.Bytes("id", &id, sizeof(id));
             s.Bytes("text", text, sizeof(text));
             s.Bytes("indicators", indicators, sizeof(indicators));
         },
         L"SELECT Id, A, B FROM T ORDER BY Id"},
    };
    for (const Case& c : cases) ExpectAsInProcess(c);
}

// A binding the hosted driver refuses (a C type it does not know) is its
// refusal: in-process at the SQLBindParameter, through the extension, which
// keeps bindings until the execute, at the execute with the same record,
// an input/output parameter's too.
TEST_F(ParametersExact, ABindingTheHostedDriverRefusesIsRefusedWithItsRecord) {
    if (OnMdbTools()) GTEST_SKIP() << "mdbtools takes no parameters";
    if (FirstInterfaceOnly()) GTEST_SKIP() << "the first interface binds at SQLBindParameter";
    Session direct, bridged;
    ASSERT_NO_FATAL_FAILURE(Open(standIn_, FreshDatabase(L"-in-process"), &direct));
    ASSERT_NO_FATAL_FAILURE(Open(folder_.module, FreshDatabase(L"-bridge"), &bridged));
    for (SQLSMALLINT io : {SQL_PARAM_INPUT, SQL_PARAM_INPUT_OUTPUT}) {
        long value = 0x5A5A5A5A;
        SQLLEN indicator = 4;
        SQLRETURN refused =
            direct.odbc.BindParameter(direct.statement, 1, io, 999, SQL_INTEGER, 0, 0, &value, 4, &indicator);
        std::string records = direct.Records();
        EXPECT_EQ(refused, SQL_ERROR) << io;
        ASSERT_EQ(bridged.odbc.BindParameter(bridged.statement, 1, io, 999, SQL_INTEGER, 0, 0, &value, 4, &indicator),
                  SQL_SUCCESS);
        EXPECT_EQ(bridged.Execute(L"SELECT ?"), SQL_ERROR) << io;
        EXPECT_EQ(bridged.Records(), records) << io;
        EXPECT_EQ(value, 0x5A5A5A5A);
        EXPECT_EQ(indicator, 4);
        bridged.odbc.FreeStmt(bridged.statement, SQL_RESET_PARAMS);
    }
    Close(&direct);
    Close(&bridged);
}
