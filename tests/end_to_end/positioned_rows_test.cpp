// Positioned operations end to end (SQLSetPos, SQLBulkOperations), against
// the hosted driver called in-process: a program modelled on an ADO client
// (a keyset-driven cursor, a row array of 10, positioning and SQLGetData,
// updates of a row and of the rowset, a column ignored, the row operation
// array, a delete, a refresh, rows added) runs the same calls through
// odbc32 in this process and through the real driver and its real server,
// each on its own copy of one database.  Return codes, SQLSTATEs, rows
// fetched, row statuses, every byte of the bound buffers, and then the
// table's rows as each copy holds them must be the same.
//
// The hosted driver is the writable stand-in (SQLite's ODBC driver behind
// tests/writable_driver), or with LUMETRA_POSITIONED_HOSTED=mdb mdbtools on
// the sample, which refuses them: there its own answers must arrive as they
// are.  Against a server of the first interface only
// (LUMETRA_SERVER_EXTENSION=0) the bridge answers HYC00 and says so.
#include <windows.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "driver_folder.h"
#include "odbc_exports.h"
#include "odbc_text.h"
#include "real_server.h"
#include "stand_in_session.h"

namespace {

bool OnMdbTools() {
    wchar_t value[16];
    return GetEnvironmentVariableW(L"LUMETRA_POSITIONED_HOSTED", value, 16) > 0 && wcscmp(value, L"mdb") == 0;
}

const int Rows = 10;
const int NameBytes = 40;

// The rowset as an ADO client binds it: column-wise arrays of the key, a
// name and a quantity, each with its indicators, and the row statuses.
struct Rowset {
    SQLINTEGER id[Rows];
    SQLLEN idLength[Rows];
    SQLWCHAR name[Rows][NameBytes / 2];
    SQLLEN nameLength[Rows];
    SQLINTEGER quantity[Rows];
    SQLLEN quantityLength[Rows];
    SQLUSMALLINT status[Rows];
    SQLULEN fetched;

    void Fill(unsigned char byte) { memset(this, byte, sizeof(*this)); }

    void SetName(int row, const wchar_t* text) {
        wcscpy(reinterpret_cast<wchar_t*>(name[row]), text);
        nameLength[row] = SQL_NTS;
    }
};

// A session whose every step is written down in the transcript.
struct Session : OdbcSession {
    std::string transcript;
    Rowset rowset;

    void Note(const char* what, SQLRETURN result) {
        transcript += std::string(what) + "=" + std::to_string(result) + " [" +
                      RecordStates(odbc, SQL_HANDLE_STMT, statement) + "]\n";
    }

    // A rowset attribute the driver keeps itself: mdbtools has no
    // SQLSetStmtAttr, so there its answer is the README's difference and
    // not noted.
    void NoteKept(const char* what, SQLRETURN result) {
        if (!OnMdbTools()) Note(what, result);
    }

    // The call's answer and the whole rowset as the application sees it.
    void NoteRowset(const char* what, SQLRETURN result) {
        Note(what, result);
        transcript += "  fetched " + Hex(&rowset.fetched, sizeof(rowset.fetched)) + "\n  status " +
                      Hex(rowset.status, sizeof(rowset.status)) + "\n";
        for (int row = 0; row < Rows; ++row) {
            transcript += "  " + Hex(&rowset.id[row], 4) + " " + Hex(&rowset.idLength[row], 8) + " " +
                          Hex(rowset.name[row], NameBytes) + " " + Hex(&rowset.nameLength[row], 8) + " " +
                          Hex(&rowset.quantity[row], 4) + " " + Hex(&rowset.quantityLength[row], 8) + "\n";
        }
    }

    SQLRETURN Set(SQLINTEGER attribute, SQLULEN value) {
        return odbc.SetStmtAttrW(statement, attribute, reinterpret_cast<SQLPOINTER>(value), 0);
    }
};

void Open(HMODULE module, const std::wstring& connectionString, Session* session) {
    OpenOdbcSession(module, connectionString, session);
}

// The ADO client's calls on the table's first three columns.
void AdoLikeCalls(Session& s, const std::wstring& table) {
    const OdbcExports& o = s.odbc;
    SQLHSTMT h = s.statement;
    Rowset& r = s.rowset;
    r.Fill(0x23);
    // Lengths an application would have: where no fetch wrote them (on
    // mdbtools), the operations then see lengths a 32-bit driver can take.
    for (int row = 0; row < Rows; ++row) r.idLength[row] = r.nameLength[row] = r.quantityLength[row] = 0;
    s.Note("keyset", s.Set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN));
    for (SQLULEN concurrency : {SQL_CONCUR_ROWVER, SQL_CONCUR_VALUES, SQL_CONCUR_LOCK}) {
        s.Note("concurrency", s.Set(SQL_ATTR_CONCURRENCY, concurrency));
    }
    s.NoteKept("array", s.Set(SQL_ATTR_ROW_ARRAY_SIZE, Rows));
    s.NoteKept("statuses", o.SetStmtAttrW(h, SQL_ATTR_ROW_STATUS_PTR, r.status, 0));
    s.NoteKept("fetched", o.SetStmtAttrW(h, SQL_ATTR_ROWS_FETCHED_PTR, &r.fetched, 0));
    std::wstring query = OnMdbTools() ? L"SELECT UserId, UserName, UserId FROM " + table
                                      : L"SELECT Id, Name, Quantity FROM " + table;
    s.Note("select", o.ExecDirectW(h, Sql(query), SQL_NTS));
    s.Note("bind id", o.BindCol(h, 1, SQL_C_SLONG, r.id, 0, r.idLength));
    s.Note("bind name", o.BindCol(h, 2, SQL_C_WCHAR, r.name, NameBytes, r.nameLength));
    s.Note("bind quantity", o.BindCol(h, 3, SQL_C_SLONG, r.quantity, 0, r.quantityLength));
    s.NoteRowset("first rowset", o.FetchScroll(h, SQL_FETCH_NEXT, 0));

    // Positioned on the third row, its name read with SQLGetData.
    s.Note("position", o.SetPos(h, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE));
    SQLWCHAR name[32];
    memset(name, 0x23, sizeof(name));
    SQLLEN length = -9;
    s.Note("get name", o.GetData(h, 2, SQL_C_WCHAR, name, sizeof(name), &length));
    s.transcript += "  " + Hex(name, sizeof(name)) + " " + std::to_string(length) + "\n";

    // The second row updated; the fourth with its quantity ignored.
    r.SetName(1, L"changed two");
    r.quantity[1] = 99;
    s.NoteRowset("update row 2", o.SetPos(h, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE));
    r.SetName(3, L"changed four");
    r.quantity[3] = 77;
    r.quantityLength[3] = SQL_COLUMN_IGNORE;
    s.NoteRowset("update row 4, quantity ignored", o.SetPos(h, 4, SQL_UPDATE, SQL_LOCK_NO_CHANGE));
    r.quantityLength[3] = 0;
    s.NoteRowset("delete row 5", o.SetPos(h, 5, SQL_DELETE, SQL_LOCK_NO_CHANGE));

    // Every row of the rowset updated where the row operation array says so.
    SQLUSMALLINT operations[Rows];
    for (int row = 0; row < Rows; ++row) {
        operations[row] = row == 6 || row == 8 ? SQL_ROW_PROCEED : SQL_ROW_IGNORE;
        r.quantity[row] = 1000 + row;
    }
    s.Note("operations", o.SetStmtAttrW(h, SQL_ATTR_ROW_OPERATION_PTR, operations, 0));
    s.NoteRowset("update the rowset, rows 7 and 9", o.SetPos(h, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE));
    s.Note("no operations", o.SetStmtAttrW(h, SQL_ATTR_ROW_OPERATION_PTR, nullptr, 0));

    // The buffers scribbled over, then refreshed from the table.
    r.Fill(0x5A);
    s.NoteRowset("refresh", o.SetPos(h, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE));
    s.NoteRowset("row out of range", o.SetPos(h, Rows + 1, SQL_POSITION, SQL_LOCK_NO_CHANGE));

    // Two rows added, as many as the array size then says.
    s.NoteKept("array of two", s.Set(SQL_ATTR_ROW_ARRAY_SIZE, 2));
    for (int row = 0; row < 2; ++row) {
        r.id[row] = 101 + row;
        r.idLength[row] = 4;
        r.SetName(row, row == 0 ? L"added one" : L"added two \x4E2D");
        r.quantity[row] = 5 + row;
        r.quantityLength[row] = row == 0 ? 4 : SQL_NULL_DATA;
    }
    s.NoteRowset("add", o.BulkOperations(h, SQL_ADD));
    s.Note("close", o.CloseCursor(h));

    // What the calls left in the table.
    s.Note("unbind", o.FreeStmt(h, SQL_UNBIND));
    s.Set(SQL_ATTR_ROW_ARRAY_SIZE, 1);
    std::wstring all = query + L" ORDER BY 1";
    s.Note("read back", o.ExecDirectW(h, Sql(all), SQL_NTS));
    while (SQL_SUCCEEDED(o.Fetch(h))) {
        s.transcript += " ";
        for (SQLUSMALLINT column = 1; column <= 3; ++column) {
            SQLWCHAR value[64] = {};
            SQLLEN valueLength = 0;
            o.GetData(h, column, SQL_C_WCHAR, value, sizeof(value), &valueLength);
            s.transcript += " " + (valueLength == SQL_NULL_DATA ? std::string("NULL") : Hex(value, valueLength));
        }
        s.transcript += "\n";
    }
    s.Note("end", SQL_SUCCESS);

    // What the bridge claims of them.
    for (SQLUSMALLINT function : {SQL_API_SQLSETPOS, SQL_API_SQLBULKOPERATIONS}) {
        SQLUSMALLINT supported = 99;
        SQLRETURN result = o.GetFunctions(s.connection, function, &supported);
        s.transcript += "function " + std::to_string(function) + "=" + std::to_string(result) + " " +
                        std::to_string(supported) + "\n";
    }
    // (mdbtools fails these, writing a terminator into the buffer, which
    // the bridge does not bring back from a failed call.)
    if (OnMdbTools()) return;
    for (SQLUSMALLINT info : {SQL_POS_OPERATIONS, SQL_LOCK_TYPES, SQL_GETDATA_EXTENSIONS, SQL_SCROLL_OPTIONS,
                              SQL_STATIC_CURSOR_ATTRIBUTES1, SQL_KEYSET_CURSOR_ATTRIBUTES1,
                              SQL_ODBC_INTERFACE_CONFORMANCE}) {
        SQLUINTEGER value = 0x23232323;
        SQLRETURN result = o.GetInfoW(s.connection, info, &value, sizeof(value), nullptr);
        s.transcript += "info " + std::to_string(info) + "=" + std::to_string(result) + " " + Hex(&value, 4) + "\n";
    }
}

// Rows bound row-wise after a bind offset, as OLE DB's provider for ODBC
// binds them: a fetch, a column bound anew between it and an update of one
// row, a refresh, and the rows read back.
void RowWiseCalls(Session& s, const std::wstring& table) {
    const OdbcExports& o = s.odbc;
    SQLHSTMT h = s.statement;
    struct Row {
        SQLLEN idLength;
        SQLINTEGER id;
        SQLCHAR name[24];
        SQLLEN nameLength;
    };
    Row rows[1 + 4];
    memset(rows, 0x23, sizeof(rows));
    for (Row& row : rows) row.idLength = row.nameLength = 0;
    SQLULEN offset = sizeof(Row);  // the rowset starts at the second element
    SQLUSMALLINT status[4];
    memset(status, 0x23, sizeof(status));
    auto note = [&](const char* what, SQLRETURN result) {
        s.Note(what, result);
        s.transcript += "  " + Hex(rows, sizeof(rows)) + "\n  " + Hex(status, sizeof(status)) + "\n";
    };
    s.Note("static", s.Set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC));
    s.Note("concurrency", s.Set(SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES));
    s.NoteKept("array", s.Set(SQL_ATTR_ROW_ARRAY_SIZE, 4));
    s.NoteKept("row-wise", s.Set(SQL_ATTR_ROW_BIND_TYPE, sizeof(Row)));
    s.NoteKept("offset", o.SetStmtAttrW(h, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0));
    s.NoteKept("statuses", o.SetStmtAttrW(h, SQL_ATTR_ROW_STATUS_PTR, status, 0));
    std::wstring query = OnMdbTools() ? L"SELECT UserId, UserName FROM " + table
                                      : L"SELECT Id, Name FROM " + table + L" WHERE Id > 20";
    s.Note("select", o.ExecDirectW(h, Sql(query), SQL_NTS));
    s.Note("bind id", o.BindCol(h, 1, SQL_C_SLONG, &rows[0].id, 0, &rows[0].idLength));
    s.Note("bind name", o.BindCol(h, 2, SQL_C_CHAR, rows[0].name, 16, &rows[0].nameLength));
    note("fetch", o.FetchScroll(h, SQL_FETCH_FIRST, 0));
    // Bound anew with the whole buffer: the update reads the new binding.
    s.Note("bind name again", o.BindCol(h, 2, SQL_C_CHAR, rows[0].name, sizeof(rows[0].name), &rows[0].nameLength));
    strcpy(reinterpret_cast<char*>(rows[3].name), "row-wise change");
    rows[3].nameLength = SQL_NTS;
    note("update row 3", o.SetPos(h, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE));
    memset(rows + 1, 0x5A, 4 * sizeof(Row));
    note("refresh", o.SetPos(h, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE));
    s.Note("close", o.CloseCursor(h));
}

}  // namespace

class PositionedRows : public testing::Test {
protected:
    static void SetUpTestSuite() { LoadComparedModules("positioned-rows", &modules_); }
    static void TearDownTestSuite() { UnloadComparedModules(&modules_); }

    void SetUp() override { ASSERT_NE(modules_.folder.module, nullptr); }

    void TearDown() override {
        for (const std::wstring& database : databases_) DeleteFileW((L"Z:" + database).c_str());
    }

    // A connection string to a new database of 25 rows (on mdbtools, the
    // sample, which nothing changes).
    std::wstring NewDatabase(const wchar_t* name) {
        if (OnMdbTools()) return SampleConnectionString();
        std::wstring sample = SampleDatabase();
        std::wstring database = sample.substr(0, sample.rfind(L'/')) + L"/positioned-" + name + L"-" +
                                std::to_wstring(GetCurrentProcessId()) + L".db";
        DeleteFileW((L"Z:" + database).c_str());
        databases_.push_back(database);
        std::wstring connectionString = L"DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" + database + L";";
        Session maker;
        Open(modules_.standIn, connectionString, &maker);
        if (maker.statement == SQL_NULL_HSTMT) return connectionString;
        EXPECT_TRUE(SQL_SUCCEEDED(ExecuteText(maker.odbc, maker.statement,
                                              L"CREATE TABLE Items (Id INTEGER PRIMARY KEY, Name TEXT, Quantity "
                                              L"INTEGER)")));
        EXPECT_TRUE(SQL_SUCCEEDED(ExecuteText(maker.odbc, maker.statement, NumberedRowsInsert(L"Items", 25, L", i * 10"))));
        CloseOdbcSession(&maker);
        return connectionString;
    }

    template <typename Calls>
    std::string Run(HMODULE module, const wchar_t* name, Calls calls) {
        Session session;
        Open(module, NewDatabase(name), &session);
        if (session.statement != SQL_NULL_HSTMT) calls(session, OnMdbTools() ? L"Users" : L"Items");
        CloseOdbcSession(&session);
        return session.transcript;
    }

    static ComparedModules modules_;
    std::vector<std::wstring> databases_;
};

ComparedModules PositionedRows::modules_;

TEST_F(PositionedRows, AnAdoClientMakesTheSameChangesAsInProcess) {
    if (FirstInterfaceOnly()) GTEST_SKIP() << "the first interface carries no positioned operation";
    std::string inProcess = Run(modules_.standIn, L"in-process", AdoLikeCalls);
    std::string bridged = Run(modules_.folder.module, L"bridged", AdoLikeCalls);
    EXPECT_FALSE(inProcess.empty());
    EXPECT_EQ(bridged, inProcess);
    // The calls changed the table where the hosted driver can.
    if (!OnMdbTools()) EXPECT_NE(inProcess.find("update row 2=0 "), std::string::npos) << inProcess;
}

TEST_F(PositionedRows, RowsBoundRowWiseAfterAnOffsetAreUpdatedAndRefreshedAsInProcess) {
    if (FirstInterfaceOnly()) GTEST_SKIP() << "the first interface carries no positioned operation";
    std::string inProcess = Run(modules_.standIn, L"row-wise-in-process", RowWiseCalls);
    EXPECT_EQ(Run(modules_.folder.module, L"row-wise-bridged", RowWiseCalls), inProcess);
    if (!OnMdbTools()) EXPECT_NE(inProcess.find("update row 3=0 "), std::string::npos) << inProcess;
}

// Without the extension both functions answer HYC00 with the driver's own
// record, and neither is claimed, nor what needs them.
TEST_F(PositionedRows, TheFirstInterfaceRefusesThemAndClaimsNothing) {
    if (!FirstInterfaceOnly()) GTEST_SKIP() << "the extension carries them";
    Session s;
    Open(modules_.folder.module, NewDatabase(L"first"), &s);
    ASSERT_NE(s.statement, nullptr);
    std::wstring query = L"SELECT Id, Name FROM Items";
    ASSERT_TRUE(SQL_SUCCEEDED(s.odbc.ExecDirectW(s.statement, Sql(query), SQL_NTS)));
    ASSERT_TRUE(SQL_SUCCEEDED(s.odbc.Fetch(s.statement)));
    EXPECT_EQ(s.odbc.SetPos(s.statement, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(FirstState(s.odbc, SQL_HANDLE_STMT, s.statement), "HYC00");
    EXPECT_EQ(s.odbc.BulkOperations(s.statement, SQL_ADD), SQL_ERROR);
    EXPECT_EQ(FirstState(s.odbc, SQL_HANDLE_STMT, s.statement), "HYC00");
    for (SQLUSMALLINT function : {SQL_API_SQLSETPOS, SQL_API_SQLBULKOPERATIONS}) {
        SQLUSMALLINT supported = 99;
        EXPECT_EQ(s.odbc.GetFunctions(s.connection, function, &supported), SQL_SUCCESS);
        EXPECT_EQ(supported, SQL_FALSE) << function;
    }
    SQLUINTEGER operations = 99;
    EXPECT_EQ(s.odbc.GetInfoW(s.connection, SQL_POS_OPERATIONS, &operations, sizeof(operations), nullptr), SQL_SUCCESS);
    EXPECT_EQ(operations, 0u);
    SQLUINTEGER conformance = 99;
    EXPECT_EQ(s.odbc.GetInfoW(s.connection, SQL_ODBC_INTERFACE_CONFORMANCE, &conformance, sizeof(conformance), nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(conformance, static_cast<SQLUINTEGER>(SQL_OIC_CORE));
    CloseOdbcSession(&s);
}
