// Rowsets and bound columns end to end, against the hosted driver called
// in-process: each case runs the same calls on the writable stand-in
// (SQLite's ODBC driver behind tests/writable_driver, registered through
// ODBCSYSINI) twice, through odbc32 in this process and through the real
// driver and its real server, and the application's view of both must be
// the same: return codes, rows fetched, row statuses, SQLSTATEs and every
// byte of the bound buffers.
//
// The program runs against a server that speaks the extension and against
// one that knows only the first interface (LUMETRA_SERVER_EXTENSION=0).
// There the hosted driver fetches one row per call into the server's
// blocks, which always have an indicator: what it cannot show (a NULL's
// bytes, another row's warning) the driver answers by ODBC's rules, and the
// cases say so.
#include <windows.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "driver_folder.h"
#include "odbc_exports.h"
#include "odbc_text.h"
#include "real_server.h"
#include "remote_call_counter.h"

namespace {

// What text buffers hold before a fetch.  Through the first interface the
// driver brings a text up to its terminator, all that ODBC says a driver
// writes; SQLite also pads the rest of the buffer with zeros, so there the
// buffers start as zeros, which the padding leaves as they are.
unsigned char TextFill() { return FirstInterfaceOnly() ? 0 : 0x23; }

// A connection and a statement on one database file, through the functions
// of one module (the driver, or odbc32 for the stand-in itself); every step
// of a case is written down in the transcript.
struct Session {
    OdbcExports odbc;
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    std::string transcript;

    // The SQLSTATEs of the statement's records, in order.
    std::string States() const {
        std::string states;
        for (SQLSMALLINT record = 1; record < 8; ++record) {
            SQLWCHAR state[6] = {}, message[256] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            if (!SQL_SUCCEEDED(odbc.GetDiagRecW(SQL_HANDLE_STMT, statement, record, state, &native, message, 256,
                                                &length))) {
                break;
            }
            for (int i = 0; i < 5; ++i) states += static_cast<char>(state[i]);
            states += ' ';
        }
        return states;
    }

    // A step's return code and, unless told not to, its records.
    void Note(const char* step, SQLRETURN result, bool withStates = true) {
        transcript += std::string(step) + "=" + std::to_string(result);
        if (withStates) transcript += " [" + States() + "]";
        transcript += "\n";
    }
    void Bytes(const char* what, const void* bytes, size_t count) {
        transcript += std::string("  ") + what + "=" + Hex(bytes, count) + "\n";
    }
    template <typename T>
    void Value(const char* what, T value) {
        transcript += std::string("  ") + what + "=" + std::to_string(value) + "\n";
    }

    SQLRETURN Execute(const std::wstring& sql) {
        std::wstring text = sql;
        return odbc.ExecDirectW(statement, Sql(text), SQL_NTS);
    }
    SQLRETURN SetAttribute(SQLINTEGER attribute, SQLULEN value) {
        return odbc.SetStmtAttrW(statement, attribute, reinterpret_cast<SQLPOINTER>(value), 0);
    }
    SQLRETURN SetPointer(SQLINTEGER attribute, void* pointer) {
        return odbc.SetStmtAttrW(statement, attribute, pointer, 0);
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

// The rows every case reads.
const wchar_t TableRows[] =
    L"INSERT INTO Items VALUES (1, 'a', 'x'), (2, 'abcdefghij', NULL), (3, 'c', 'z'), (4, 'd', 'w'), (5, 'e', 'v')";

typedef void (*Case)(Session& session);

}  // namespace

class Rowsets : public testing::Test {
protected:
    static void SetUpTestSuite() {
        standIn_ = LoadLibraryW(L"odbc32.dll");
        folder_ = PrepareRealServerFolder("rowsets");
        LoadDriverWithRealServer(folder_);
        EXPECT_TRUE(CountRemoteCalls(folder_.module));
    }

    static void TearDownTestSuite() {
        UnloadDriver(folder_);
        FreeLibrary(standIn_);
        standIn_ = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(folder_.module, nullptr);
        ASSERT_NE(standIn_, nullptr);
        static int made = 0;
        std::wstring sample = SampleDatabase();
        database_ = sample.substr(0, sample.rfind(L'/')) + L"/rowsets-" + std::to_wstring(GetCurrentProcessId()) +
                    L"-" + std::to_wstring(++made) + L".db";
        DeleteFileW((L"Z:" + database_).c_str());
        Session maker;
        ASSERT_NO_FATAL_FAILURE(Open(standIn_, database_, &maker));
        EXPECT_TRUE(SQL_SUCCEEDED(maker.Execute(L"CREATE TABLE Items (Id INTEGER, Name TEXT, Note TEXT)")));
        EXPECT_TRUE(SQL_SUCCEEDED(maker.Execute(TableRows)));
        Close(&maker);
    }

    void TearDown() override { DeleteFileW((L"Z:" + database_).c_str()); }

    // The case's transcript through one module.
    std::string Run(HMODULE module, Case steps) {
        Session session;
        Open(module, database_, &session);
        if (session.statement != SQL_NULL_HSTMT) steps(session);
        Close(&session);
        return session.transcript;
    }

    // The case through the bridge, which must read as it does in-process.
    void ExpectAsInProcess(Case steps) {
        std::string inProcess = Run(standIn_, steps);
        std::string bridged = Run(folder_.module, steps);
        EXPECT_FALSE(inProcess.empty());
        EXPECT_EQ(bridged, inProcess);
    }

    static DriverFolder folder_;
    static HMODULE standIn_;
    std::wstring database_;
};

DriverFolder Rowsets::folder_;
HMODULE Rowsets::standIn_ = nullptr;

namespace {

// Rowsets of three over the five rows, column-wise, a name cut to three
// characters in the second row; then the short rowset, SQLGetData standing
// on it, and the end.
void TruncatedRowset(Session& s, bool withStates) {
    SQLULEN fetched = 99;
    SQLUSMALLINT statuses[3] = {77, 77, 77};
    s.Note("array", s.SetAttribute(SQL_ATTR_ROW_ARRAY_SIZE, 3));
    s.Note("fetched", s.SetPointer(SQL_ATTR_ROWS_FETCHED_PTR, &fetched));
    s.Note("statuses", s.SetPointer(SQL_ATTR_ROW_STATUS_PTR, statuses));
    SQLINTEGER ids[3];
    char names[3][4];
    SQLLEN idIndicators[3], nameIndicators[3];
    s.Note("bind", s.odbc.BindCol(s.statement, 1, SQL_C_SLONG, ids, 0, idIndicators));
    s.Note("bind", s.odbc.BindCol(s.statement, 2, SQL_C_CHAR, names, 4, nameIndicators));
    s.Note("execute", s.Execute(L"SELECT Id, Name FROM Items ORDER BY Id"));
    for (int rowset = 0; rowset < 3; ++rowset) {
        memset(ids, 0x23, sizeof(ids));
        memset(names, TextFill(), sizeof(names));
        memset(idIndicators, 0x23, sizeof(idIndicators));
        memset(nameIndicators, 0x23, sizeof(nameIndicators));
        s.Note("fetch", s.odbc.Fetch(s.statement), withStates);
        s.Value("fetched", fetched);
        s.Bytes("statuses", statuses, sizeof(statuses));
        s.Bytes("ids", ids, sizeof(ids));
        s.Bytes("idIndicators", idIndicators, sizeof(idIndicators));
        s.Bytes("names", names, sizeof(names));
        s.Bytes("nameIndicators", nameIndicators, sizeof(nameIndicators));
        if (rowset == 1) {
            SQLWCHAR text[16];
            SQLLEN length = 0;
            s.Note("getdata", s.odbc.GetData(s.statement, 2, SQL_C_WCHAR, text, sizeof(text), &length));
        }
    }
}

}  // namespace

// With the extension the hosted driver fetches the rowset itself, and its
// warning for the second row comes with it.  Fetching one row at a time,
// the first interface keeps the last row's records only.
TEST_F(Rowsets, ATruncatedValueWarnsForItsRowAndTheShortRowsetEndsTheResult) {
    if (FirstInterfaceOnly()) {
        ExpectAsInProcess([](Session& s) { TruncatedRowset(s, false); });
    } else {
        ExpectAsInProcess([](Session& s) { TruncatedRowset(s, true); });
    }
}

// Each case that reads the same through either interface.
TEST_F(Rowsets, BoundColumnsGetWhatTheHostedDriverWritesAndNothingElse) {
    const struct {
        const char* what;
        Case steps;
    } cases[] = {
        {"a bound column the result lacks is left alone",
         [](Session& s) {
             char name[8], missing[8];
             SQLLEN nameIndicator = 0, missingIndicator = 0;
             memset(missing, 0x23, sizeof(missing));
             memset(name, TextFill(), sizeof(name));
             s.Note("bind", s.odbc.BindCol(s.statement, 2, SQL_C_CHAR, name, sizeof(name), &nameIndicator));
             s.Note("bind", s.odbc.BindCol(s.statement, 3, SQL_C_CHAR, missing, sizeof(missing), &missingIndicator));
             s.Note("execute", s.Execute(L"SELECT Id, Name FROM Items ORDER BY Id"));
             for (int row = 0; row < 2; ++row) {
                 missingIndicator = 0x2323;
                 s.Note("fetch", s.odbc.Fetch(s.statement));
                 s.Bytes("name", name, sizeof(name));
                 s.Bytes("missing", missing, sizeof(missing));
                 s.Value("missingIndicator", missingIndicator);
             }
         }},
        {"a buffer length of 0 reports the length only",
         [](Session& s) {
             char text[4];
             SQLWCHAR wide[4];
             unsigned char bytes[4];
             SQLLEN indicators[3] = {5, 5, 5};
             memset(text, 0x23, sizeof(text));
             memset(wide, 0x23, sizeof(wide));
             memset(bytes, 0x23, sizeof(bytes));
             s.Note("bind", s.odbc.BindCol(s.statement, 1, SQL_C_CHAR, text, 0, &indicators[0]));
             s.Note("bind", s.odbc.BindCol(s.statement, 2, SQL_C_WCHAR, wide, 0, &indicators[1]));
             s.Note("bind", s.odbc.BindCol(s.statement, 3, SQL_C_BINARY, bytes, 0, &indicators[2]));
             s.Note("execute", s.Execute(L"SELECT '0123456789abcdef0123456789abcdef0123', "
                                         L"'0123456789abcdef0123456789abcdef0123', "
                                         L"X'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20212223'"));
             s.Note("fetch", s.odbc.Fetch(s.statement));
             s.Bytes("indicators", indicators, sizeof(indicators));
             s.Bytes("text", text, sizeof(text));
             s.Bytes("wide", wide, sizeof(wide));
             s.Bytes("bytes", bytes, sizeof(bytes));
         }},
        {"unbinding a column with a type that is none",
         [](Session& s) {
             char name[8];
             SQLLEN nameIndicator = 0;
             s.Note("bind", s.odbc.BindCol(s.statement, 2, SQL_C_CHAR, name, sizeof(name), &nameIndicator));
             s.Note("unbind", s.odbc.BindCol(s.statement, 2, 9999, nullptr, 0, nullptr));
             s.Note("execute", s.Execute(L"SELECT Id, Name FROM Items ORDER BY Id"));
             memset(name, 0x23, sizeof(name));
             s.Note("fetch", s.odbc.Fetch(s.statement));
             s.Bytes("name", name, sizeof(name));
         }},
        {"rows fetched and statuses with a row array of one",
         [](Session& s) {
             SQLULEN fetched = 99;
             SQLUSMALLINT status = 77;
             SQLINTEGER id = 0;
             SQLLEN idIndicator = 0;
             s.Note("fetched", s.SetPointer(SQL_ATTR_ROWS_FETCHED_PTR, &fetched));
             s.Note("statuses", s.SetPointer(SQL_ATTR_ROW_STATUS_PTR, &status));
             s.Note("bind", s.odbc.BindCol(s.statement, 1, SQL_C_SLONG, &id, 0, &idIndicator));
             s.Note("execute", s.Execute(L"SELECT Id FROM Items WHERE Id > 3 ORDER BY Id"));
             for (int row = 0; row < 3; ++row) {
                 fetched = 99;
                 status = 77;
                 s.Note("fetch", s.odbc.Fetch(s.statement));
                 s.Value("fetched", fetched);
                 s.Value("status", status);
                 s.Value("id", id);
             }
         }},
        {"a fetch forward after the end stays at the end",
         [](Session& s) {
             SQLINTEGER id = 0;
             SQLLEN idIndicator = 0;
             s.Note("bind", s.odbc.BindCol(s.statement, 1, SQL_C_SLONG, &id, 0, &idIndicator));
             s.Note("execute", s.Execute(L"SELECT Id FROM Items WHERE Id > 3 ORDER BY Id"));
             for (int fetch = 0; fetch < 5; ++fetch) {
                 id = -1;
                 s.Note("fetch", fetch % 2 == 0 ? s.odbc.Fetch(s.statement)
                                                : s.odbc.FetchScroll(s.statement, SQL_FETCH_NEXT, 0));
                 s.Value("id", id);
             }
             // A statement prepared anew stands at the end of nothing.
             std::wstring text = L"SELECT NoSuchColumn FROM Items";
             s.Note("prepare", s.odbc.PrepareW(s.statement, Sql(text), SQL_NTS));
             s.Note("fetch", s.odbc.Fetch(s.statement));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectAsInProcess(c.steps);
    }
}

// What the hosted driver writes for a NULL and for a NULL with no indicator
// to put it in.  With the extension the hosted driver gets the
// application's bindings as they are and the bridge brings back what it
// wrote (SQLite writes a zero value and takes a missing indicator for a
// NULL in stride).  On the first interface the driver cannot see what the
// hosted driver wrote for a NULL: the buffer keeps its bytes, and a NULL
// without an indicator is that row's error (22002) with the other rows
// fetched, as ODBC has it.
TEST_F(Rowsets, ANullLeavesOnlyWhatTheHostedDriverWrote) {
    auto nullRow = [](Session& s) {
        SQLINTEGER number = 0;
        char note[8];
        SQLLEN numberIndicator = 0, noteIndicator = 0;
        s.Note("bind", s.odbc.BindCol(s.statement, 1, SQL_C_SLONG, &number, 0, &numberIndicator));
        s.Note("bind", s.odbc.BindCol(s.statement, 2, SQL_C_CHAR, note, sizeof(note), &noteIndicator));
        s.Note("execute", s.Execute(L"SELECT CASE WHEN Id = 2 THEN NULL ELSE Id END, Note FROM Items ORDER BY Id"));
        for (int row = 0; row < 2; ++row) {
            number = 0x23232323;
            memset(note, 0x23, sizeof(note));
            s.Note("fetch", s.odbc.Fetch(s.statement));
            s.Bytes("number", &number, sizeof(number));
            s.Value("numberIndicator", numberIndicator);
            s.Bytes("note", note, sizeof(note));
            s.Value("noteIndicator", noteIndicator);
        }
    };
    auto withoutIndicator = [](Session& s) {
        SQLULEN fetched = 99;
        SQLUSMALLINT statuses[3] = {77, 77, 77};
        char notes[3][8];
        memset(notes, 0x23, sizeof(notes));
        s.Note("array", s.SetAttribute(SQL_ATTR_ROW_ARRAY_SIZE, 3));
        s.Note("fetched", s.SetPointer(SQL_ATTR_ROWS_FETCHED_PTR, &fetched));
        s.Note("statuses", s.SetPointer(SQL_ATTR_ROW_STATUS_PTR, statuses));
        s.Note("bind", s.odbc.BindCol(s.statement, 1, SQL_C_CHAR, notes, 8, nullptr));
        s.Note("execute", s.Execute(L"SELECT Note FROM Items ORDER BY Id"));
        s.Note("fetch", s.odbc.Fetch(s.statement));
        s.Value("fetched", fetched);
        s.Bytes("statuses", statuses, sizeof(statuses));
        s.Bytes("notes", notes, sizeof(notes));
    };
    if (!FirstInterfaceOnly()) {
        ExpectAsInProcess(nullRow);
        ExpectAsInProcess(withoutIndicator);
        return;
    }
    std::string bridged = Run(folder_.module, nullRow);
    EXPECT_NE(bridged.find("fetch=0 []\n  number=23232323\n  numberIndicator=-1\n  note=2323232323232323\n  "
                           "noteIndicator=-1\n"),
              std::string::npos)
        << bridged;
    bridged = Run(folder_.module, withoutIndicator);
    SQLUSMALLINT statuses[3] = {SQL_ROW_SUCCESS, SQL_ROW_ERROR, SQL_ROW_SUCCESS};
    EXPECT_NE(bridged.find("fetch=1 [22002 ]\n  fetched=3\n  statuses=" + Hex(statuses, sizeof(statuses)) +
                           "\n  notes=7800232323232323" + "2323232323232323" + "7a00232323232323\n"),
              std::string::npos)
        << bridged;
}

// SQLGetData with the extension: the hosted driver gets the application's
// buffer and indicator as they are (a null indicator stays null) and the
// bridge brings back what it wrote, for a NULL too.  The first interface
// always has an indicator and cannot tell what was written: there the
// driver keeps to ODBC's rules (a NULL leaves the buffer, and without an
// indicator it is 22002), which these cases do not compare.
TEST_F(Rowsets, GetDataBringsWhatTheHostedDriverWrote) {
    if (FirstInterfaceOnly()) GTEST_SKIP() << "the first interface answers by ODBC's rules";
    ExpectAsInProcess([](Session& s) {
        s.Note("execute", s.Execute(L"SELECT CASE WHEN Id = 2 THEN NULL ELSE Id END, Name, Note FROM Items ORDER BY Id"));
        for (int row = 0; row < 2; ++row) {
            s.Note("fetch", s.odbc.Fetch(s.statement));
            SQLINTEGER number = 0x23232323;
            SQLLEN indicator = 0x2323;
            s.Note("number", s.odbc.GetData(s.statement, 1, SQL_C_SLONG, &number, 0, &indicator));
            s.Bytes("value", &number, sizeof(number));
            s.Value("indicator", indicator);
            SQLWCHAR wide[4];
            memset(wide, 0x23, sizeof(wide));
            indicator = 0x2323;
            s.Note("name", s.odbc.GetData(s.statement, 2, SQL_C_WCHAR, wide, 1, &indicator));
            s.Bytes("value", wide, 1);
            s.Value("indicator", indicator);
            char note[8];
            memset(note, 0x23, sizeof(note));
            s.Note("note", s.odbc.GetData(s.statement, 3, SQL_C_CHAR, note, sizeof(note), nullptr));
            s.Bytes("value", note, sizeof(note));
        }
    });
}

namespace {

// One SQLGetData and what it wrote.  The records are not asked after it,
// as applications ask them only after an answer that has any.
void ReadColumn(Session& s, const char* step, SQLUSMALLINT column, SQLSMALLINT type, SQLLEN length) {
    unsigned char value[64];
    memset(value, 0x23, sizeof(value));
    SQLLEN indicator = 0x2323;
    s.Note(step, s.odbc.GetData(s.statement, column, type, value, length, &indicator), false);
    s.Bytes("value", value, sizeof(value));
    s.Value("indicator", indicator);
}

// A row read as applications read every row: each column once, whole, in
// order.
void ReadRow(Session& s) {
    ReadColumn(s, "id", 1, SQL_C_SLONG, 0);
    ReadColumn(s, "name", 2, SQL_C_WCHAR, 64);
    ReadColumn(s, "note", 3, SQL_C_CHAR, 16);
}

// How the third row departs from the calls of the rows before.
enum Departure { ColumnAgain, OtherType, OtherOrder, RecordsBetween, CallBetween, InPieces, FewerCalls };

Departure Departing;

void ReadDeparting(Session& s) {
    s.Note("execute", s.Execute(L"SELECT Id, Name, Note FROM Items ORDER BY Id"));
    for (int row = 1; row <= 6; ++row) {
        s.Note("fetch", s.odbc.Fetch(s.statement), false);
        if (row == 6) break;
        if (row != 3) {
            ReadRow(s);
            continue;
        }
        switch (Departing) {
        case ColumnAgain:
            ReadColumn(s, "id", 1, SQL_C_SLONG, 0);
            ReadColumn(s, "name", 2, SQL_C_WCHAR, 64);
            ReadColumn(s, "name again", 2, SQL_C_WCHAR, 64);
            ReadColumn(s, "note", 3, SQL_C_CHAR, 16);
            break;
        case OtherType:
            ReadColumn(s, "id", 1, SQL_C_SLONG, 0);
            ReadColumn(s, "name as 8-bit", 2, SQL_C_CHAR, 32);
            ReadColumn(s, "note", 3, SQL_C_CHAR, 16);
            break;
        case OtherOrder:
            ReadColumn(s, "note", 3, SQL_C_CHAR, 16);
            ReadColumn(s, "id", 1, SQL_C_SLONG, 0);
            ReadColumn(s, "name", 2, SQL_C_WCHAR, 64);
            break;
        case RecordsBetween:
            ReadColumn(s, "id", 1, SQL_C_SLONG, 0);
            s.transcript += "records [" + s.States() + "]\n";
            ReadColumn(s, "name", 2, SQL_C_WCHAR, 64);
            ReadColumn(s, "name again", 2, SQL_C_WCHAR, 64);
            break;
        case CallBetween: {
            ReadColumn(s, "id", 1, SQL_C_SLONG, 0);
            SQLSMALLINT columns = 0;
            s.Note("columns", s.odbc.NumResultCols(s.statement, &columns));
            ReadColumn(s, "name", 2, SQL_C_WCHAR, 64);
            ReadColumn(s, "note", 3, SQL_C_CHAR, 16);
            ReadColumn(s, "note again", 3, SQL_C_CHAR, 16);
            break;
        }
        case InPieces:
            ReadColumn(s, "id", 1, SQL_C_SLONG, 0);
            ReadColumn(s, "name", 2, SQL_C_WCHAR, 64);
            ReadColumn(s, "note piece", 3, SQL_C_CHAR, 1);
            ReadColumn(s, "note piece", 3, SQL_C_CHAR, 1);
            ReadColumn(s, "note piece", 3, SQL_C_CHAR, 1);
            break;
        case FewerCalls:
            ReadColumn(s, "id", 1, SQL_C_SLONG, 0);
            break;
        }
    }
}

}  // namespace

// SQLGetData of the calls the row before made comes with the fetch: after
// the first row, one remote call a row.  A row that departs from those
// calls (a column read again, another C type, another order, its records
// asked or another call between, a value in pieces, fewer calls) still gets
// the hosted driver's own answers, and so do the rows after it.
TEST_F(Rowsets, GetDataOfEachRowComesWithItsFetch) {
    if (FirstInterfaceOnly()) GTEST_SKIP() << "the first interface reads every value with a call of its own";
    Session s;
    ASSERT_NO_FATAL_FAILURE(Open(folder_.module, database_, &s));
    ASSERT_EQ(s.Execute(L"SELECT Id, Name, Note FROM Items ORDER BY Id"), SQL_SUCCESS);
    std::vector<long long> calls;
    for (int row = 1; row <= 5; ++row) {
        long long before = RemoteCallCount();
        ASSERT_EQ(s.odbc.Fetch(s.statement), SQL_SUCCESS);
        ReadRow(s);
        calls.push_back(RemoteCallCount() - before);
    }
    EXPECT_EQ(calls, (std::vector<long long>{4, 1, 1, 1, 1})) << s.transcript;
    Close(&s);

    const Departure departures[] = {ColumnAgain, OtherType, OtherOrder, RecordsBetween, CallBetween, InPieces,
                                    FewerCalls};
    for (Departure departure : departures) {
        SCOPED_TRACE("departure " + std::to_string(departure));
        Departing = departure;
        ExpectAsInProcess(ReadDeparting);
    }
}

// With our server SQLBindCol makes no remote call: the next fetch carries
// every bound column.  A column bound while a row is read goes to the
// hosted driver before the next SQLGetData, which reads bound columns by
// its own rules; the rows read are the same as in-process.
TEST_F(Rowsets, BindsTravelWithTheNextFetch) {
    if (FirstInterfaceOnly()) GTEST_SKIP() << "the first interface binds each column with a call of its own";
    Session s;
    ASSERT_NO_FATAL_FAILURE(Open(folder_.module, database_, &s));
    SQLINTEGER id = 0;
    SQLLEN idIndicator = 0, nameIndicator = 0;
    char name[16];
    long long before = RemoteCallCount();
    EXPECT_EQ(s.odbc.BindCol(s.statement, 1, SQL_C_SLONG, &id, 0, &idIndicator), SQL_SUCCESS);
    EXPECT_EQ(s.odbc.BindCol(s.statement, 2, SQL_C_CHAR, name, sizeof(name), &nameIndicator), SQL_SUCCESS);
    EXPECT_EQ(RemoteCallCount() - before, 0);
    ASSERT_EQ(s.Execute(L"SELECT Id, Name FROM Items ORDER BY Id"), SQL_SUCCESS);
    before = RemoteCallCount();
    ASSERT_EQ(s.odbc.Fetch(s.statement), SQL_SUCCESS);
    EXPECT_EQ(RemoteCallCount() - before, 1);
    EXPECT_EQ(id, 1);
    EXPECT_STREQ(name, "a");
    Close(&s);

    ExpectAsInProcess([](Session& s) {
        SQLINTEGER id = 0x23232323;
        SQLLEN indicator = 0x2323;
        s.Note("bind", s.odbc.BindCol(s.statement, 1, SQL_C_SLONG, &id, 0, &indicator));
        s.Note("execute", s.Execute(L"SELECT Id, Name, Note FROM Items ORDER BY Id"));
        s.Note("fetch", s.odbc.Fetch(s.statement), false);
        ReadColumn(s, "name", 2, SQL_C_CHAR, 2);
        char note[8];
        memset(note, 0x23, sizeof(note));
        SQLLEN noteIndicator = 0x2323;
        s.Note("bind", s.odbc.BindCol(s.statement, 3, SQL_C_CHAR, note, sizeof(note), &noteIndicator), false);
        ReadColumn(s, "name again", 2, SQL_C_CHAR, 2);
        ReadColumn(s, "note", 3, SQL_C_CHAR, 8);
        s.Note("fetch", s.odbc.Fetch(s.statement), false);
        s.Bytes("id", &id, sizeof(id));
        s.Bytes("note", note, sizeof(note));
        s.Value("note indicator", noteIndicator);
    });
}

// With our server a query read whole again is three remote calls: the
// execute, which makes the close and unbind the application made after the
// last read and counts the result's columns; the fetch carrying the binds;
// the fetch that meets the end.  A close kept so is made before the
// statement's next call of another kind, which then answers as in-process.
TEST_F(Rowsets, AQueryReadAgainTakesItsCloseAndUnbindAlong) {
    if (FirstInterfaceOnly()) GTEST_SKIP() << "the first interface makes every call alone";
    Session s;
    ASSERT_NO_FATAL_FAILURE(Open(folder_.module, database_, &s));
    SQLINTEGER ids[8];
    SQLLEN indicators[8];
    SQLULEN fetched = 0;
    ASSERT_EQ(s.SetAttribute(SQL_ATTR_ROW_ARRAY_SIZE, 8), SQL_SUCCESS);
    ASSERT_EQ(s.SetPointer(SQL_ATTR_ROWS_FETCHED_PTR, &fetched), SQL_SUCCESS);
    std::vector<long long> calls;
    for (int read = 0; read < 3; ++read) {
        long long before = RemoteCallCount();
        ASSERT_EQ(s.Execute(L"SELECT Id FROM Items ORDER BY Id"), SQL_SUCCESS);
        SQLSMALLINT columns = 0;
        EXPECT_EQ(s.odbc.NumResultCols(s.statement, &columns), SQL_SUCCESS);
        EXPECT_EQ(columns, 1);
        EXPECT_EQ(s.odbc.BindCol(s.statement, 1, SQL_C_SLONG, ids, 0, indicators), SQL_SUCCESS);
        EXPECT_EQ(s.odbc.Fetch(s.statement), SQL_SUCCESS);
        EXPECT_EQ(fetched, 5u);
        EXPECT_EQ(ids[4], 5);
        EXPECT_EQ(s.odbc.Fetch(s.statement), SQL_NO_DATA);
        EXPECT_EQ(read == 1 ? s.odbc.CloseCursor(s.statement) : s.odbc.FreeStmt(s.statement, SQL_CLOSE), SQL_SUCCESS);
        EXPECT_EQ(s.odbc.FreeStmt(s.statement, SQL_UNBIND), SQL_SUCCESS);
        calls.push_back(RemoteCallCount() - before);
    }
    EXPECT_EQ(calls, (std::vector<long long>{3, 3, 3}));
    Close(&s);

    ExpectAsInProcess([](Session& s) {
        SQLINTEGER id = 0;
        SQLLEN indicator = 0;
        s.Note("bind", s.odbc.BindCol(s.statement, 1, SQL_C_SLONG, &id, 0, &indicator));
        s.Note("execute", s.Execute(L"SELECT Id FROM Items ORDER BY Id"));
        s.Note("fetch", s.odbc.Fetch(s.statement));
        s.Note("close", s.odbc.CloseCursor(s.statement));
        s.Note("unbind", s.odbc.FreeStmt(s.statement, SQL_UNBIND));
        s.Note("columns", s.odbc.NumResultCols(s.statement, nullptr));
        s.Note("close again", s.odbc.CloseCursor(s.statement));
        s.Note("fetch after close", s.odbc.Fetch(s.statement));
    });
}

// A static cursor moved by rowsets of two: every orientation lands where
// the hosted driver puts it in-process.  The first interface moves the
// hosted cursor one row at a time and cannot count back from a rowset.
TEST_F(Rowsets, ScrollingByRowsetsLandsWhereTheHostedDriverDoes) {
    auto scroll = [](Session& s) {
        SQLULEN fetched = 99;
        SQLUSMALLINT statuses[2];
        SQLINTEGER ids[2];
        SQLLEN indicators[2];
        s.Note("cursor", s.SetAttribute(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC));
        s.Note("array", s.SetAttribute(SQL_ATTR_ROW_ARRAY_SIZE, 2));
        s.Note("fetched", s.SetPointer(SQL_ATTR_ROWS_FETCHED_PTR, &fetched));
        s.Note("statuses", s.SetPointer(SQL_ATTR_ROW_STATUS_PTR, statuses));
        s.Note("bind", s.odbc.BindCol(s.statement, 1, SQL_C_SLONG, ids, 0, indicators));
        s.Note("execute", s.Execute(L"SELECT Id FROM Items ORDER BY Id"));
        const struct {
            SQLSMALLINT orientation;
            SQLLEN offset;
        } moves[] = {{SQL_FETCH_NEXT, 0},     {SQL_FETCH_NEXT, 0},     {SQL_FETCH_PRIOR, 0}, {SQL_FETCH_RELATIVE, 2},
                     {SQL_FETCH_LAST, 0},     {SQL_FETCH_PRIOR, 0},    {SQL_FETCH_RELATIVE, -1},
                     {SQL_FETCH_FIRST, 0},    {SQL_FETCH_PRIOR, 0},    {SQL_FETCH_ABSOLUTE, 4},
                     {SQL_FETCH_NEXT, 0},     {SQL_FETCH_PRIOR, 0},    {SQL_FETCH_ABSOLUTE, -1}};
        for (const auto& move : moves) {
            memset(ids, 0x23, sizeof(ids));
            memset(statuses, 0x23, sizeof(statuses));
            fetched = 99;
            s.Note("scroll", s.odbc.FetchScroll(s.statement, move.orientation, move.offset));
            s.Value("fetched", fetched);
            s.Bytes("statuses", statuses, sizeof(statuses));
            s.Bytes("ids", ids, sizeof(ids));
        }
    };
    if (!FirstInterfaceOnly()) {
        ExpectAsInProcess(scroll);
        return;
    }
    std::string bridged = Run(folder_.module, scroll);
    EXPECT_NE(bridged.find("scroll=-1 [HYC00 ]"), std::string::npos) << bridged;
}

// The bridge answers a fetch forward after the end itself, through either
// function: a hosted driver that starts the result again when asked once
// more (mdbtools does) is never asked.
TEST_F(Rowsets, AFetchForwardAfterTheEndMakesNoRemoteCall) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(Open(folder_.module, database_, &s));
    SQLINTEGER id = 0;
    SQLLEN idIndicator = 0;
    ASSERT_EQ(s.odbc.BindCol(s.statement, 1, SQL_C_SLONG, &id, 0, &idIndicator), SQL_SUCCESS);
    ASSERT_EQ(s.Execute(L"SELECT Id FROM Items"), SQL_SUCCESS);
    while (s.odbc.Fetch(s.statement) == SQL_SUCCESS) {
    }
    long long before = RemoteCallCount();
    EXPECT_EQ(s.odbc.Fetch(s.statement), SQL_NO_DATA);
    EXPECT_EQ(s.odbc.FetchScroll(s.statement, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
    EXPECT_EQ(RemoteCallCount() - before, 0);
    // A new execute reads the result again.
    ASSERT_EQ(s.odbc.FreeStmt(s.statement, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(s.Execute(L"SELECT Id FROM Items ORDER BY Id"), SQL_SUCCESS);
    EXPECT_EQ(s.odbc.Fetch(s.statement), SQL_SUCCESS);
    EXPECT_EQ(id, 1);
    Close(&s);
}

// Row arrays the bridge cannot carry are refused when they are set, with
// HY024, and the statement keeps its array.
TEST_F(Rowsets, ARowArrayBeyondWhatARowsetMayHoldIsRefusedWhenSet) {
    Session s;
    ASSERT_NO_FATAL_FAILURE(Open(folder_.module, database_, &s));
    for (SQLULEN size : {~SQLULEN(0), (SQLULEN(1) << 31) + 1}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(s.SetAttribute(SQL_ATTR_ROW_ARRAY_SIZE, size), SQL_ERROR);
        EXPECT_EQ(s.States(), "HY024 ");
        SQLULEN kept = 0;
        EXPECT_EQ(s.odbc.GetStmtAttrW(s.statement, SQL_ATTR_ROW_ARRAY_SIZE, &kept, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(kept, 1u);
    }
    Close(&s);
}
