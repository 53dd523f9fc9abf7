// The entry points when the server speaks the extension, against the double
// started with extension=1: what each sends (one call per fetch or rowset,
// one per value) and what lands in the application's buffers, which must be
// what the row-by-row transfer of the first interface delivers.
#include <windows.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <string.h>

#include "binding_fixture.h"
#include "debug_output.h"
#include "start_up_texts.h"
#include "transport/extension.h"

namespace {

typedef SQLRETURN(SQL_API* FetchScrollFunction)(SQLHSTMT, SQLSMALLINT, SQLLEN);
typedef SQLRETURN(SQL_API* SetStmtAttrFunction)(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER);
typedef SQLRETURN(SQL_API* GetAttrFunction)(SQLHANDLE, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*);
typedef SQLRETURN(SQL_API* GetCursorNameFunction)(SQLHSTMT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*);
typedef SQLRETURN(SQL_API* GetDescFieldFunction)(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER,
                                                 SQLINTEGER*);
typedef SQLRETURN(SQL_API* GetDescRecFunction)(SQLHDESC, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*,
                                               SQLSMALLINT*, SQLSMALLINT*, SQLLEN*, SQLSMALLINT*, SQLSMALLINT*,
                                               SQLSMALLINT*);
typedef SQLRETURN(SQL_API* GetFunctionsFunction)(SQLHDBC, SQLUSMALLINT, SQLUSMALLINT*);

std::string BindLine(unsigned long long statement, int column, int type, long long length) {
    return "RpcSQLBindCol StatementHandle=" + std::to_string(statement) + " ColumnNumber=" +
           std::to_string(column) + " TargetType=" + std::to_string(type) + " BufferLength=" + std::to_string(length);
}

std::string FetchLine(unsigned long long statement, int mode, int orientation, long offset, long rows,
                      long capacity) {
    return "RpcExtFetch StatementHandle=" + std::to_string(statement) + " FetchMode=" + std::to_string(mode) +
           " FetchOrientation=" + std::to_string(orientation) + " FetchOffset=" + std::to_string(offset) +
           " RowArraySize=" + std::to_string(rows) + " ReplyCapacity=" + std::to_string(capacity);
}

std::string HexOfWide(const wchar_t* text) {
    return "hex:" + Hex(text, (wcslen(text) + 1) * sizeof(wchar_t));
}

// A bind of the first interface and the mark of its indicator.
Strings BindLines(unsigned long long statement, int column, int type, long long length, const ServerPair& pair) {
    return {BindLine(statement, column, type, length), ArmLine(pair)};
}

std::string ExtBindLine(unsigned long long statement, int column, int type, long long length, int given) {
    return "RpcExtBindCol StatementHandle=" + std::to_string(statement) + " ColumnNumber=" + std::to_string(column) +
           " TargetType=" + std::to_string(type) + " BufferLength=" + std::to_string(length) +
           " Given=" + std::to_string(given);
}

std::string RowsetLine(unsigned long long statement, int mode, int orientation, long offset, long rows,
                       long capacity) {
    return "RpcExtFetchRowset StatementHandle=" + std::to_string(statement) + " FetchMode=" + std::to_string(mode) +
           " FetchOrientation=" + std::to_string(orientation) + " FetchOffset=" + std::to_string(offset) +
           " RowArraySize=" + std::to_string(rows) + " ReplyCapacity=" + std::to_string(capacity);
}

// The driver loaded with the double serving the extension with the given
// features (all by default).
class ExtensionBase : public BindingTest {
protected:
    static void LoadWithFeatures(const std::string& name, long features) {
        ClearDebugOutput();
        LoadFixtureDriver(name, "extension=1 features=" + std::to_string(features));
        startUpOutput_ = TakeDebugOutput();
    }

    template <typename Function>
    static Function Export(const char* name) {
        return DriverExport<Function>(folder_, name);
    }

    // The statement's first two columns bound, a text and an integer; the
    // remote calls that made them are checked by the caller.
    void BindTwo(unsigned long long s, char* name, SQLLEN nameLength, SQLLEN* nameIndicator, long* id,
                 SQLLEN* idIndicator) {
        EXPECT_EQ(driver_.bindCol(Statement(s), 1, SQL_C_CHAR, name, nameLength, nameIndicator), SQL_SUCCESS);
        EXPECT_EQ(driver_.bindCol(Statement(s), 2, SQL_C_SLONG, id, 0, idIndicator), SQL_SUCCESS);
    }

    static std::vector<std::string> startUpOutput_;
};

std::vector<std::string> ExtensionBase::startUpOutput_;

// Binds at the bind: a server of ours before binds travelled with the
// fetch (ExtensionBindsWithFetch below has them).
class Extension : public ExtensionBase {
protected:
    static void SetUpTestSuite() { LoadWithFeatures("extension", ExtFeaturesOffered & ~ExtFeatureBindsWithFetch); }

    // Binds a text column and an integer column through the extension and
    // writes one row into their cells as the hosted driver would: the name
    // "Angela" with its terminator (the cell's last byte left unwritten),
    // the integer NULL (its value left unwritten).
    std::vector<ServerCell> BindTwoColumns(unsigned long long s, char* name, SQLLEN nameLength, SQLLEN* nameIndicator,
                                           long* id, SQLLEN* idIndicator) {
        BindTwo(s, name, nameLength, nameIndicator, id, idIndicator);
        EXPECT_EQ(NewCalls(), (Strings{ExtBindLine(s, 1, SQL_C_CHAR, nameLength, 5), ExtBindLine(s, 2, SQL_C_SLONG, 0, 5)}));
        std::vector<ServerCell> cells = NewCells();
        EXPECT_EQ(cells.size(), 2u);
        if (cells.size() == 2) {
            WriteServer(cells[0].value, "Angela", 7);
            WriteServerIndicator(cells[0].indicator, 6);
            WriteServerIndicator(cells[1].indicator, SQL_NULL_DATA);
        }
        return cells;
    }
};

TEST_F(Extension, IsAskedForOnceAtStartUpWhichWritesWhatItAlwaysWrote) {
    std::vector<std::string> calls = ReadCalls(folder_);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "RpcInitServer");
    EXPECT_EQ(calls[1], "RpcExtNegotiate ClientVersion=1 ClientFeatures=" + std::to_string(ExtFeaturesOffered));
    EXPECT_EQ(startUpOutput_, StartUpOutput(ReleaseStarting, CreatedInTime));
}

// SQLBindCol binds the hosted driver's column as the application binds it:
// Given says which buffers it gave (1 the value, 4 the indicator), and
// BufferLength travels as given.  No server buffer is handed out, and a
// column unbound is unbound whatever its type says.  A bind the hosted
// driver refuses leaves the column as it was.
TEST_F(Extension, ABindSendsTheApplicationsShape) {
    const unsigned long long s = 0x8000;
    char text[8];
    SQLLEN indicator = 7;
    EXPECT_EQ(driver_.bindCol(Statement(s), 1, SQL_C_CHAR, text, sizeof(text), &indicator), SQL_SUCCESS);
    EXPECT_EQ(indicator, 7) << "the bind writes nothing";
    EXPECT_EQ(driver_.bindCol(Statement(s), 2, SQL_C_CHAR, text, sizeof(text), nullptr), SQL_SUCCESS);
    EXPECT_EQ(driver_.bindCol(Statement(s), 3, SQL_C_WCHAR, nullptr, 64, &indicator), SQL_SUCCESS);
    EXPECT_EQ(driver_.bindCol(Statement(s), 4, SQL_C_BINARY, text, 0, &indicator), SQL_SUCCESS);
    EXPECT_EQ(driver_.bindCol(Statement(s), 4, 9999, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{ExtBindLine(s, 1, SQL_C_CHAR, 8, 5), ExtBindLine(s, 2, SQL_C_CHAR, 8, 1),
                                   ExtBindLine(s, 3, SQL_C_WCHAR, 64, 4), ExtBindLine(s, 4, SQL_C_BINARY, 0, 5),
                                   ExtBindLine(s, 4, 9999, 0, 0)}));
    EXPECT_TRUE(NewPairs().empty());
    Script("RpcExtBindCol result=-1");
    EXPECT_EQ(driver_.bindCol(Statement(s), 1, SQL_C_SLONG, text, 0, nullptr), SQL_ERROR);
    Script("");
    NewCalls();
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{RowsetLine(s, 0, SQL_FETCH_NEXT, 0, 1, (8 + 8) + (8 + 8) + 8)}));
    EXPECT_EQ(ReadLog(folder_).back(), "# columns [3]1:1:8:5,2:1:8:1,3:-8:0:4");
    EXPECT_EQ(driver_.freeStmt(Statement(s), SQL_UNBIND), SQL_SUCCESS);
}

// One call per fetch: what the hosted driver wrote lands in the
// application's buffers and nothing else (the bytes after the terminator,
// the value of a NULL keep the application's), and the counts and statuses
// are the ones it wrote.
TEST_F(Extension, ARowsetBringsWhatTheHostedDriverWroteAndNothingElse) {
    const unsigned long long s = 0x8100;
    auto setStmtAttr = Export<SetStmtAttrFunction>("SQLSetStmtAttrW");
    SQLULEN fetched = 99;
    SQLUSMALLINT statuses[3] = {77, 77, 77};
    EXPECT_EQ(setStmtAttr(Statement(s), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    EXPECT_EQ(setStmtAttr(Statement(s), SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    EXPECT_EQ(setStmtAttr(Statement(s), SQL_ATTR_ROW_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), Strings{}) << "the rowset attributes stay with the driver";
    char names[3][8];
    long ids[3] = {-1, -1, -1};
    SQLLEN nameIndicators[3] = {-7, -7, -7}, idIndicators[3] = {-7, -7, -7};
    std::vector<ServerCell> cells = BindTwoColumns(s, names[0], 8, nameIndicators, ids, idIndicators);
    ASSERT_EQ(cells.size(), 2u);
    memset(names, 0x55, sizeof(names));
    Script("RpcExtFetchRowset RowsFetched=2 RowStatus=0,6,3");
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{RowsetLine(s, 0, SQL_FETCH_NEXT, 0, 3, 3 * ((8 + 8) + (8 + 4)))}));
    EXPECT_EQ(ReadLog(folder_).back(), "# columns [2]1:1:8:5,2:-16:0:5");
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(statuses[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(statuses[1], SQL_ROW_SUCCESS_WITH_INFO);
    EXPECT_EQ(statuses[2], SQL_ROW_NOROW);
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(std::string(names[row], 8), std::string("Angela\0\x55", 8));
        EXPECT_EQ(nameIndicators[row], 6);
        EXPECT_EQ(ids[row], -1) << "a NULL's buffer keeps its value";
        EXPECT_EQ(idIndicators[row], SQL_NULL_DATA);
    }
    EXPECT_EQ(names[2][0], 0x55);
    EXPECT_EQ(nameIndicators[2], -7);
    EXPECT_EQ(idIndicators[2], -7);

    // What the hosted driver did not write stays as it was: a status, the
    // count, an indicator.
    fetched = 99;
    statuses[1] = 77;
    nameIndicators[0] = -7;
    WriteServerIndicator(cells[0].indicator, static_cast<long>(ExtUnwrittenIndicator));
    Script("RpcExtFetchRowset RowsFetched=-1 RowsInReply=1 RowStatus=0,-1,3");
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
    NewCalls();
    EXPECT_EQ(fetched, 99u);
    EXPECT_EQ(statuses[1], 77);
    EXPECT_EQ(nameIndicators[0], -7);
    Script("");
    EXPECT_EQ(driver_.freeHandle(SQL_HANDLE_STMT, Statement(s)), SQL_SUCCESS);
}

// Row-wise: each row is one structure; the bind offset moves the rowset.
TEST_F(Extension, ARowsetLandsRowWiseAfterTheBindOffset) {
    const unsigned long long s = 0x8200;
    struct Row {
        char name[8];
        SQLLEN nameIndicator;
        long id;
        SQLLEN idIndicator;
    };
    Row rows[3];
    SQLULEN offset = sizeof(Row);  // the rowset starts at rows[1]
    auto setStmtAttr = Export<SetStmtAttrFunction>("SQLSetStmtAttrW");
    EXPECT_EQ(setStmtAttr(Statement(s), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
    EXPECT_EQ(setStmtAttr(Statement(s), SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0),
              SQL_SUCCESS);
    EXPECT_EQ(setStmtAttr(Statement(s), SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    ASSERT_EQ(BindTwoColumns(s, rows[0].name, 8, &rows[0].nameIndicator, &rows[0].id, &rows[0].idIndicator).size(),
              2u);
    memset(rows, 0x55, sizeof(rows));
    Script("RpcExtFetchRowset RowsFetched=2");
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls().size(), 1u);
    unsigned char untouched[sizeof(Row)];
    memset(untouched, 0x55, sizeof(untouched));
    EXPECT_EQ(memcmp(&rows[0], untouched, sizeof(Row)), 0);
    for (int row = 1; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(std::string(rows[row].name, 8), std::string("Angela\0\x55", 8));
        EXPECT_EQ(rows[row].nameIndicator, 6);
        EXPECT_EQ(memcmp(&rows[row].id, untouched, sizeof(long)), 0);
        EXPECT_EQ(rows[row].idIndicator, SQL_NULL_DATA);
    }
    Script("");
    EXPECT_EQ(driver_.freeHandle(SQL_HANDLE_STMT, Statement(s)), SQL_SUCCESS);
}

// A row the hosted driver could not fetch whole is that row's error: the
// other rows arrive, the counts and statuses are written, and the call
// warns with the hosted driver's record for the row.
TEST_F(Extension, ARowErrorIsThatRowsAndTheRowsetGoesOn) {
    const unsigned long long s = 0x8300;
    auto setStmtAttr = Export<SetStmtAttrFunction>("SQLSetStmtAttrW");
    auto getDiagRec = Export<SQLRETURN(SQL_API*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*,
                                                 SQLSMALLINT, SQLSMALLINT*)>("SQLGetDiagRecW");
    SQLULEN fetched = 0;
    SQLUSMALLINT statuses[3] = {};
    ASSERT_EQ(setStmtAttr(Statement(s), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    ASSERT_EQ(setStmtAttr(Statement(s), SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(setStmtAttr(Statement(s), SQL_ATTR_ROW_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    char notes[3][8];
    memset(notes, 0x55, sizeof(notes));
    ASSERT_EQ(driver_.bindCol(Statement(s), 1, SQL_C_CHAR, notes, 8, nullptr), SQL_SUCCESS);
    std::vector<ServerCell> cells = NewCells();
    ASSERT_EQ(cells.size(), 1u);
    WriteServer(cells[0].value, "x", 2);
    Script("RpcExtFetchRowset result=1 RowsFetched=3 RowStatus=0,5,0\n"
           "RpcSQLGetDiagRec result=0 Sqlstate=\"22002\" MessageText=\"[hosted]row 2: indicator required\"\n");
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(statuses[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(statuses[1], SQL_ROW_ERROR);
    EXPECT_EQ(statuses[2], SQL_ROW_SUCCESS);
    EXPECT_EQ(std::string(notes[0], 2), std::string("x\0", 2));
    SQLWCHAR state[6] = {};
    EXPECT_EQ(getDiagRec(SQL_HANDLE_STMT, Statement(s), 1, state, nullptr, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(state)), L"22002");
    Script("");
    NewCalls();
    EXPECT_EQ(driver_.freeHandle(SQL_HANDLE_STMT, Statement(s)), SQL_SUCCESS);
}

// The end of the result is the driver's to remember: a fetch forward after
// it asks nothing, through either function; another orientation asks
// again.  A short rowset the server fetched row by row (Emulated) stands
// past the end, where SQLGetData answers SQL_NO_DATA without asking; one
// the hosted driver fetched whole stands on its rows.
TEST_F(Extension, TheEndOfTheResultIsAnsweredWithoutAsking) {
    const unsigned long long s = 0x8400;
    auto fetchScroll = Export<FetchScrollFunction>("SQLFetchScroll");
    auto setStmtAttr = Export<SetStmtAttrFunction>("SQLSetStmtAttrW");
    auto getData = Export<SQLRETURN(SQL_API*)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*)>(
        "SQLGetData");
    char name[8];
    long id = 0;
    SQLLEN nameIndicator = 0, idIndicator = 0;
    ASSERT_EQ(BindTwoColumns(s, name, sizeof(name), &nameIndicator, &id, &idIndicator).size(), 2u);
    Script("RpcExtFetchRowset result=100");
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_NO_DATA);
    EXPECT_EQ(NewCalls().size(), 1u);
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_NO_DATA);
    EXPECT_EQ(fetchScroll(Statement(s), SQL_FETCH_NEXT, 0), SQL_NO_DATA);
    EXPECT_EQ(NewCalls(), Strings{});
    Script("");
    EXPECT_EQ(fetchScroll(Statement(s), SQL_FETCH_PRIOR, 0), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{RowsetLine(s, 1, SQL_FETCH_PRIOR, 0, 1, 28)}));

    char text[8];
    SQLLEN length = 0;
    ASSERT_EQ(setStmtAttr(Statement(s), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    for (int emulated = 0; emulated < 2; ++emulated) {
        SCOPED_TRACE(emulated);
        Script("RpcExtFetchRowset RowsFetched=1 Emulated=" + std::to_string(emulated) + "\nRpcExtGetData result=100");
        EXPECT_EQ(fetchScroll(Statement(s), SQL_FETCH_FIRST, 0), SQL_SUCCESS);
        NewCalls();
        EXPECT_EQ(getData(Statement(s), 1, SQL_C_CHAR, text, sizeof(text), &length), SQL_NO_DATA);
        EXPECT_EQ(NewCalls().size(), emulated != 0 ? 0u : 1u);
        EXPECT_EQ(driver_.fetch(Statement(s)), emulated != 0 ? SQL_NO_DATA : SQL_SUCCESS);
        EXPECT_EQ(NewCalls().size(), emulated != 0 ? 0u : 1u) << "past a short rowset fetched row by row";
    }
    Script("");
    EXPECT_EQ(driver_.freeHandle(SQL_HANDLE_STMT, Statement(s)), SQL_SUCCESS);
}

// SQLGetData reaches the hosted driver with the application's shape and
// brings back only what it wrote: Given names the buffers the application
// gave, a value comes back as far as it was written, an indicator only when
// it was written.  On no data too; a failed call writes nothing.
TEST_F(Extension, GetDataBringsBackWhatTheHostedDriverWrote) {
    const unsigned long long s = 0x8480;
    auto getData = Export<SQLRETURN(SQL_API*)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*)>(
        "SQLGetData");
    const struct {
        const char* what;
        const char* script;
        bool indicatorGiven;
        SQLRETURN result;
        const char* value;  // the buffer afterwards, as hex
        SQLLEN indicator;
    } cases[] = {
        {"a text", "result=0 Value=hex:616200 ValueLength=3 Indicator=2", true, SQL_SUCCESS, "6162005555555555", 2},
        {"a NULL without an indicator", "result=0 Value=hex:00 ValueLength=1", false, SQL_SUCCESS,
         "0055555555555555", 77},
        {"no data with an indicator", "result=100 Indicator=-1", true, SQL_NO_DATA, "5555555555555555", SQL_NULL_DATA},
        {"a failure", "result=-1 Value=hex:6162 ValueLength=2 Indicator=2", true, SQL_ERROR, "5555555555555555", 77},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned char value[8];
        memset(value, 0x55, sizeof(value));
        SQLLEN indicator = 77;
        Script(std::string("RpcExtGetData ") + c.script);
        EXPECT_EQ(getData(Statement(s), 2, SQL_C_CHAR, value, sizeof(value), c.indicatorGiven ? &indicator : nullptr),
                  c.result);
        EXPECT_EQ(NewCalls(), (Strings{"RpcExtGetData StatementHandle=" + std::to_string(s) +
                                       " ColumnNumber=2 TargetType=1 BufferLength=8 Given=" +
                                       std::to_string(c.indicatorGiven ? 5 : 1)}));
        EXPECT_EQ(Hex(value, sizeof(value)), c.value);
        EXPECT_EQ(indicator, c.indicator);
    }
    Script("");
}

// A server of the extension without rowsets: a fetch and every bound
// column in one call (RpcExtFetch) from the one-row blocks of RpcSQLBindCol.
class ExtensionTransfers : public ExtensionBase {
protected:
    static void SetUpTestSuite() {
        LoadWithFeatures("extension-transfers", ExtFeaturesOffered & ~ExtFeatureRowsets);
    }

    // Binds a text column and an integer column and puts one row in the
    // double's blocks.
    std::vector<ServerPair> BindTwoColumns(unsigned long long s, char* name, SQLLEN nameLength, SQLLEN* nameIndicator,
                                           long* id, SQLLEN* idIndicator) {
        BindTwo(s, name, nameLength, nameIndicator, id, idIndicator);
        Strings calls = NewCalls();
        std::vector<ServerPair> pairs = NewPairs();
        EXPECT_EQ(pairs.size(), 2u);
        if (pairs.size() != 2) return pairs;
        EXPECT_EQ(calls, Join({BindLines(s, 1, SQL_C_CHAR, nameLength, pairs[0]), BindLines(s, 2, SQL_C_SLONG, 4, pairs[1])}));
        WriteServer(pairs[0].value, "Angela\0x", 8);
        WriteServerIndicator(pairs[0].indicator, 6);
        long serverId = 42;
        WriteServer(pairs[1].value, &serverId, 4);
        WriteServerIndicator(pairs[1].indicator, SQL_NULL_DATA);
        return pairs;
    }
};

TEST_F(ExtensionTransfers, AFetchBringsEveryBoundColumnInOneCall) {
    const unsigned long long s = 0x8500;
    char name[8];
    long id = -5;
    SQLLEN nameIndicator = 77, idIndicator = 77;
    std::vector<ServerPair> pairs = BindTwoColumns(s, name, sizeof(name), &nameIndicator, &id, &idIndicator);
    ASSERT_EQ(pairs.size(), 2u);
    memset(name, 0x55, sizeof(name));

    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{FetchLine(s, 0, SQL_FETCH_NEXT, 0, 1, 8 + 4 + 4 + 4)}));
    // The text up to its terminator, the indicators widened; a NULL's value
    // stays the application's.
    EXPECT_EQ(std::string(name, 8), std::string("Angela\0\x55", 8));
    EXPECT_EQ(nameIndicator, 6);
    EXPECT_EQ(id, -5);
    EXPECT_EQ(idIndicator, SQL_NULL_DATA);

    // Errors and no data transfer nothing, as on the first interface.
    const struct {
        const char* script;
        SQLRETURN result;
    } cases[] = {{"RpcExtFetch result=-1", SQL_ERROR}, {"RpcExtFetch result=100", SQL_NO_DATA}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Script(c.script);
        memset(name, 0x55, sizeof(name));
        EXPECT_EQ(driver_.fetch(Statement(s)), c.result);
        EXPECT_EQ(NewCalls().size(), 1u);
        EXPECT_EQ(name[0], 0x55);
    }
    Script("");
    EXPECT_EQ(driver_.freeStmt(Statement(s), SQL_UNBIND), SQL_SUCCESS);
}

TEST_F(ExtensionTransfers, AScrollingFetchCarriesItsOrientationAndTransfersTheRow) {
    const unsigned long long s = 0x8600;
    char name[8];
    long id = 0;
    SQLLEN nameIndicator = 0, idIndicator = 0;
    ASSERT_EQ(BindTwoColumns(s, name, sizeof(name), &nameIndicator, &id, &idIndicator).size(), 2u);
    auto fetchScroll = Export<FetchScrollFunction>("SQLFetchScroll");
    EXPECT_EQ(fetchScroll(Statement(s), SQL_FETCH_ABSOLUTE, (SQLLEN(1) << 32) + 3), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{FetchLine(s, 1, SQL_FETCH_ABSOLUTE, 3, 1, 20)}));
    EXPECT_EQ(std::string(name), "Angela");
    EXPECT_EQ(idIndicator, SQL_NULL_DATA);
    EXPECT_EQ(nameIndicator, 6);
    EXPECT_EQ(driver_.freeStmt(Statement(s), SQL_UNBIND), SQL_SUCCESS);
}

// A rowset of three, of which the double fetches two: column-wise arrays
// receive rows 0 and 1 and keep row 2; the counter and statuses are set; a
// NULL without an indicator to report it is the error of its row alone.
TEST_F(ExtensionTransfers, ARowsetLandsColumnWiseWithItsCountAndStatuses) {
    const unsigned long long s = 0x8700;
    auto setStmtAttr = Export<SetStmtAttrFunction>("SQLSetStmtAttrW");
    auto getStmtAttr = Export<GetAttrFunction>("SQLGetStmtAttrW");
    SQLULEN fetched = 99;
    SQLUSMALLINT statuses[3] = {77, 77, 77};
    EXPECT_EQ(setStmtAttr(Statement(s), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    EXPECT_EQ(setStmtAttr(Statement(s), SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    EXPECT_EQ(setStmtAttr(Statement(s), SQL_ATTR_ROW_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    EXPECT_EQ(setStmtAttr(Statement(s), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(0), 0), SQL_ERROR);
    EXPECT_EQ(NewCalls(), Strings{}) << "the rowset attributes stay with the driver";
    SQLULEN value = 0;
    EXPECT_EQ(getStmtAttr(Statement(s), SQL_ATTR_ROW_ARRAY_SIZE, &value, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(getStmtAttr(Statement(s), SQL_ATTR_ROWS_FETCHED_PTR, &value, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, reinterpret_cast<SQLULEN>(&fetched));
    EXPECT_EQ(NewCalls(), Strings{});

    char names[3][8];
    long ids[3] = {-1, -1, -1};
    SQLLEN nameIndicators[3] = {-7, -7, -7}, idIndicators[3] = {-7, -7, -7};
    memset(names, 0x55, sizeof(names));
    ASSERT_EQ(BindTwoColumns(s, names[0], 8, nameIndicators, ids, idIndicators).size(), 2u);
    Script("RpcExtFetch RowsFetched=2");
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{FetchLine(s, 0, SQL_FETCH_NEXT, 0, 3, 3 * 20)}));
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(statuses[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(statuses[1], SQL_ROW_SUCCESS);
    EXPECT_EQ(statuses[2], SQL_ROW_NOROW);
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(std::string(names[row], 8), std::string("Angela\0\x55", 8));
        EXPECT_EQ(nameIndicators[row], 6);
        EXPECT_EQ(ids[row], -1);
        EXPECT_EQ(idIndicators[row], SQL_NULL_DATA);
    }
    EXPECT_EQ(names[2][0], 0x55);
    EXPECT_EQ(nameIndicators[2], -7);
    // The short rowset met the end: the next fetch forward asks nothing.
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_NO_DATA);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(NewCalls(), Strings{});
    Script("");

    // Without an indicator, the NULL of the second column is each row's error.
    EXPECT_EQ(driver_.bindCol(Statement(s), 2, SQL_C_SLONG, ids, 0, nullptr), SQL_SUCCESS);
    std::vector<ServerPair> pairs = NewPairs();
    ASSERT_EQ(pairs.size(), 1u);
    WriteServerIndicator(pairs[0].indicator, SQL_NULL_DATA);
    auto fetchScroll = Export<FetchScrollFunction>("SQLFetchScroll");
    Script("RpcExtFetch RowsFetched=3");
    EXPECT_EQ(fetchScroll(Statement(s), SQL_FETCH_FIRST, 0), SQL_ERROR) << "every row failed";
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(statuses[0], SQL_ROW_ERROR);
    EXPECT_EQ(statuses[2], SQL_ROW_ERROR);
    Script("");
    NewCalls();

    auto freeHandle = driver_.freeHandle;
    EXPECT_EQ(freeHandle(SQL_HANDLE_STMT, Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(getStmtAttr(Statement(s), SQL_ATTR_ROW_ARRAY_SIZE, &value, 0, nullptr), SQL_INVALID_HANDLE);
    // A new statement that the server gives the same value starts afresh.
    SQLHANDLE again = nullptr;
    Script("RpcSQLAllocHandle result=0 OutputHandle=" + std::to_string(s) + "\n");
    ASSERT_EQ(driver_.allocHandle(SQL_HANDLE_STMT, ServerHandle(SQL_HANDLE_DBC, 0x8701), &again), SQL_SUCCESS);
    Script("");
    NewCalls();
    EXPECT_EQ(getStmtAttr(again, SQL_ATTR_ROW_ARRAY_SIZE, &value, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, 1u) << "a freed statement's attributes go with it";
    EXPECT_EQ(getStmtAttr(again, SQL_ATTR_ROWS_FETCHED_PTR, &value, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(NewCalls(), Strings{});
}

// The driver uses what the server offers and nothing else: each feature a
// server leaves out keeps its functions on the first interface.
class ExtensionRowsetsOnly : public ExtensionBase {
protected:
    static void SetUpTestSuite() { LoadWithFeatures("extension-rowsets", ExtFeatureRowsets); }
};

TEST_F(ExtensionRowsetsOnly, FetchesGoThroughRowsetsAndGettersStayOnTheFirstInterface) {
    const unsigned long long s = 0x8800;
    char name[8];
    long id = 0;
    SQLLEN nameIndicator = 0, idIndicator = 0;
    BindTwo(s, name, sizeof(name), &nameIndicator, &id, &idIndicator);
    EXPECT_EQ(NewCalls(), (Strings{ExtBindLine(s, 1, SQL_C_CHAR, 8, 5), ExtBindLine(s, 2, SQL_C_SLONG, 0, 5)}));
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{RowsetLine(s, 0, SQL_FETCH_NEXT, 0, 1, 28)}));
    auto getCursorName = Export<GetCursorNameFunction>("SQLGetCursorNameW");
    SQLWCHAR cursor[8];
    SQLSMALLINT length = 0;
    EXPECT_EQ(getCursorName(Statement(s), cursor, 8, &length), SQL_ERROR);
    EXPECT_EQ(NewCalls(), Strings{}) << "the getters were not offered";
    EXPECT_EQ(driver_.freeStmt(Statement(s), SQL_UNBIND), SQL_SUCCESS);
}

// A server that binds the hosted driver's columns at each fetch exactly as
// the fetch names them: SQLBindCol makes no remote call, a column unbound
// goes at once (what the hosted driver makes of a null buffer is its own),
// and SQLGetData, which reads bound columns by the hosted driver's rules,
// first has the columns bound since the fetch bound, as the application
// bound them last.
class ExtensionBindsWithFetch : public ExtensionBase {
protected:
    static void SetUpTestSuite() { LoadWithFeatures("extension-binds", ExtFeaturesOffered); }
};

TEST_F(ExtensionBindsWithFetch, ABindWaitsForTheFetchThatCarriesIt) {
    const unsigned long long s = 0x8900;
    char name[8];
    long id = 0;
    SQLLEN nameIndicator = 0, idIndicator = 0;
    BindTwo(s, name, sizeof(name), &nameIndicator, &id, &idIndicator);
    EXPECT_EQ(NewCalls(), Strings{});
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{RowsetLine(s, 0, SQL_FETCH_NEXT, 0, 1, 28)}));
    EXPECT_EQ(ReadLog(folder_).back(), "# columns [2]1:1:8:5,2:-16:0:5");
    EXPECT_EQ(driver_.bindCol(Statement(s), 3, SQL_C_CHAR, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{ExtBindLine(s, 3, SQL_C_CHAR, 0, 0)}));
    EXPECT_EQ(driver_.bindCol(Statement(s), 2, SQL_C_CHAR, name, sizeof(name), nullptr), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), Strings{});
    auto getData = Export<SQLRETURN(SQL_API*)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*)>(
        "SQLGetData");
    char value[4];
    SQLLEN indicator = 0;
    Script("RpcExtGetData result=0");
    EXPECT_EQ(getData(Statement(s), 1, SQL_C_CHAR, value, sizeof(value), &indicator), SQL_SUCCESS);
    Script("");
    EXPECT_EQ(NewCalls(), (Strings{ExtBindLine(s, 2, SQL_C_CHAR, 8, 1), "RpcExtGetData StatementHandle=" + std::to_string(s) +
                                       " ColumnNumber=1 TargetType=1 BufferLength=4 Given=5"}));
    EXPECT_EQ(driver_.freeStmt(Statement(s), SQL_UNBIND), SQL_SUCCESS);
}

// A server whose execute makes the frees kept before it and counts its
// result's columns: SQLFreeStmt(SQL_CLOSE) and (SQL_UNBIND) make no remote
// call of their own, and SQLNumResultCols right after the execute is
// answered from its count.
class ExtensionFreesWithExecute : public ExtensionBase {
protected:
    static void SetUpTestSuite() { LoadWithFeatures("extension-frees", ExtFeaturesOffered); }

    static std::string ExecuteLine(unsigned long long statement, int before) {
        return "RpcExtExecuteWithColumns Before=" + std::to_string(before) + " ValuesAtLength=[0] StatementHandle=" +
               std::to_string(statement) + " Text=[4]\"SEL\\0\" TextLength=4 ParamsetSize=1 ValuesLength=0 Values=[0]"
               " ReplyCapacity=0";
    }
    static std::string FreeStmtLine(unsigned long long statement, int option) {
        return "RpcSQLFreeStmt StatementHandle=" + std::to_string(statement) + " Option=" + std::to_string(option);
    }
    SQLRETURN Run(unsigned long long statement) {
        SQLWCHAR text[] = {'S', 'E', 'L', 0};
        return driver_.execDirect(Statement(statement), text, 4);
    }
};

TEST_F(ExtensionFreesWithExecute, CloseAndUnbindTravelWithTheNextExecute) {
    const unsigned long long s = 0x8a00, other = 0x8b00;
    auto numResultCols = Export<SQLRETURN(SQL_API*)(SQLHSTMT, SQLSMALLINT*)>("SQLNumResultCols");
    auto rowCount = Export<SQLRETURN(SQL_API*)(SQLHSTMT, SQLLEN*)>("SQLRowCount");
    Script("RpcExtExecuteWithColumns result=0 ColumnsResult=0 ColumnCount=3");
    EXPECT_EQ(Run(s), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{ExecuteLine(s, 0)}));
    SQLSMALLINT count = 0;
    EXPECT_EQ(numResultCols(Statement(s), &count), SQL_SUCCESS);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(numResultCols(Statement(s), nullptr), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), Strings{});

    // Kept, and taken by the next execute; any call between ends the count.
    char name[8];
    SQLLEN nameIndicator = 0;
    EXPECT_EQ(driver_.bindCol(Statement(s), 1, SQL_C_CHAR, name, sizeof(name), &nameIndicator), SQL_SUCCESS);
    EXPECT_EQ(driver_.freeStmt(Statement(s), SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(driver_.freeStmt(Statement(s), SQL_UNBIND), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), Strings{});
    EXPECT_EQ(Run(s), SQL_SUCCESS);
    SQLLEN rows = 0;
    EXPECT_EQ(rowCount(Statement(s), &rows), SQL_SUCCESS);
    EXPECT_EQ(numResultCols(Statement(s), &count), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{ExecuteLine(s, ExtBeforeClose | ExtBeforeUnbind),
                                   "RpcSQLRowCount StatementHandle=" + std::to_string(s),
                                   "RpcSQLNumResultCols StatementHandle=" + std::to_string(s)}));

    // A kept close is made alone before another call on the statement, and
    // before a call on any other handle.
    EXPECT_EQ(driver_.freeStmt(Statement(s), SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls().front(), FreeStmtLine(s, SQL_CLOSE));
    Statement(other);
    EXPECT_EQ(driver_.freeStmt(Statement(s), SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(Run(other), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{FreeStmtLine(s, SQL_CLOSE), ExecuteLine(other, 0)}));

    // An execute that answered with records, or a count that failed, leaves
    // SQLNumResultCols to the hosted driver.
    for (const char* answer : {"result=1 ColumnsResult=0", "result=0 ColumnsResult=-1"}) {
        Script(std::string("RpcExtExecuteWithColumns ") + answer + " ColumnCount=3");
        EXPECT_EQ(Run(s), SQL_SUCCESS_WITH_INFO - (answer[7] == '0'));
        EXPECT_EQ(numResultCols(Statement(s), &count), SQL_SUCCESS);
        EXPECT_EQ(NewCalls(), (Strings{ExecuteLine(s, 0), "RpcSQLNumResultCols StatementHandle=" + std::to_string(s)}))
            << answer;
    }

    // SQLCloseCursor is kept where the execute counted columns, so that a
    // cursor is open; on a closed one the hosted driver answers.
    auto closeCursor = Export<SQLRETURN(SQL_API*)(SQLHSTMT)>("SQLCloseCursor");
    Script("RpcExtExecuteWithColumns result=0 ColumnsResult=0 ColumnCount=3");
    EXPECT_EQ(Run(s), SQL_SUCCESS);
    EXPECT_EQ(closeCursor(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{ExecuteLine(s, 0)}));
    EXPECT_EQ(closeCursor(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{FreeStmtLine(s, SQL_CLOSE), "RpcSQLCloseCursor StatementHandle=" + std::to_string(s)}));
    Script("");
}

// Each value goes as the hosted driver reads it: a text through its
// terminator (one at or after its length too, for a driver that reads to
// it), binary data its length, a fixed type whole, a null nothing; the
// server lays them into whole buffers, zero beyond the value.
TEST_F(ExtensionFreesWithExecute, ValuesTravelAtTheirOwnLengths) {
    const unsigned long long s = 0x8c00;
    char terminated[8] = {'a', 'b', 0, 'j', 'u', 'n', 'k', 0};
    char counted[8] = {'x', 'y', 'z', 0, 'j', 'u', 'n', 'k'};
    unsigned char binary[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    long number = 7;
    char null[8] = {'n', 'o', 0};
    SQLLEN nts = SQL_NTS, one = 1, two = 2, four = 4, none = SQL_NULL_DATA;
    EXPECT_EQ(driver_.bindParameter(Statement(s), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, terminated, 8, &nts),
              SQL_SUCCESS);
    EXPECT_EQ(driver_.bindParameter(Statement(s), 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, counted, 8, &one),
              SQL_SUCCESS);
    EXPECT_EQ(driver_.bindParameter(Statement(s), 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 8, 0, binary, 8, &two),
              SQL_SUCCESS);
    EXPECT_EQ(driver_.bindParameter(Statement(s), 4, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0, &four),
              SQL_SUCCESS);
    EXPECT_EQ(driver_.bindParameter(Statement(s), 5, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, null, 8, &none),
              SQL_SUCCESS);
    EXPECT_EQ(Run(s), SQL_SUCCESS);
    const std::string atLengths = "fdffffff0300000061620000" "010000000400000078797a00" "020000000200000001020000"
                                  "040000000400000007000000" "ffffffff00000000";
    const std::string regions = "6162000000000000fdffffff" "78797a000000000001000000" "010200000000000002000000"
                                "0700000004000000" "0000000000000000ffffffff";
    EXPECT_EQ(NewCalls(), (Strings{"RpcExtExecuteWithColumns Before=0 ValuesAtLength=[56]" + atLengths +
                                   " StatementHandle=" + std::to_string(s) +
                                   " Text=[4]\"SEL\\0\" TextLength=4 ParamsetSize=1 ValuesLength=56 Values=[56]" +
                                   regions + " ReplyCapacity=0"}));
    EXPECT_EQ(driver_.freeStmt(Statement(s), SQL_RESET_PARAMS), SQL_SUCCESS);
}

class ExtensionGettersOnly : public ExtensionBase {
protected:
    static void SetUpTestSuite() { LoadWithFeatures("extension-getters", ExtFeatureGetValues); }
};

// Without the extension's procedures for them the catalog functions,
// SQLNativeSqlW, the positioned operations and SQLBrowseConnectW answer
// HYC00 with the driver's record, and nothing is sent.
TEST_F(ExtensionGettersOnly, FunctionsItCannotCarryAreRefused) {
    auto primaryKeys = Export<SQLRETURN(SQL_API*)(SQLHSTMT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                                  SQLSMALLINT)>("SQLPrimaryKeysW");
    auto getDiagRec = Export<SQLRETURN(SQL_API*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*,
                                                 SQLSMALLINT, SQLSMALLINT*)>("SQLGetDiagRecW");
    SQLWCHAR users[] = {'U', 's', 'e', 'r', 's', 0};
    EXPECT_EQ(primaryKeys(Statement(0x9590), nullptr, 0, nullptr, 0, users, SQL_NTS), SQL_ERROR);
    EXPECT_EQ(NewCalls(), Strings{});
    SQLWCHAR state[6] = {}, message[256] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    EXPECT_EQ(getDiagRec(SQL_HANDLE_STMT, Statement(0x9590), 1, state, &native, message, 256, &length), SQL_SUCCESS);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(state)), L"HYC00");
    auto nativeSql = Export<SQLRETURN(SQL_API*)(SQLHDBC, SQLWCHAR*, SQLINTEGER, SQLWCHAR*, SQLINTEGER, SQLINTEGER*)>(
        "SQLNativeSqlW");
    const SQLHDBC c = ServerHandle(SQL_HANDLE_DBC, 0x95b0);
    SQLWCHAR out[8];
    EXPECT_EQ(nativeSql(c, users, SQL_NTS, out, 8, nullptr), SQL_ERROR);
    EXPECT_EQ(NewCalls(), Strings{});
    EXPECT_EQ(getDiagRec(SQL_HANDLE_DBC, c, 1, state, &native, message, 256, &length), SQL_SUCCESS);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(state)), L"HYC00");
    auto browse = Export<SQLRETURN(SQL_API*)(SQLHDBC, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*)>(
        "SQLBrowseConnectW");
    EXPECT_EQ(browse(c, users, SQL_NTS, out, 8, nullptr), SQL_ERROR);
    EXPECT_EQ(getDiagRec(SQL_HANDLE_DBC, c, 1, state, &native, message, 256, &length), SQL_SUCCESS);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(state)), L"HYC00");
    auto setPos = Export<SQLRETURN(SQL_API*)(SQLHSTMT, SQLSETPOSIROW, SQLUSMALLINT, SQLUSMALLINT)>("SQLSetPos");
    auto bulkOperations = Export<SQLRETURN(SQL_API*)(SQLHSTMT, SQLSMALLINT)>("SQLBulkOperations");
    EXPECT_EQ(setPos(Statement(0x9590), 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(getDiagRec(SQL_HANDLE_STMT, Statement(0x9590), 1, state, &native, message, 256, &length), SQL_SUCCESS);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(state)), L"HYC00");
    EXPECT_EQ(bulkOperations(Statement(0x9590), SQL_ADD), SQL_ERROR);
    EXPECT_EQ(getDiagRec(SQL_HANDLE_STMT, Statement(0x9590), 1, state, &native, message, 256, &length), SQL_SUCCESS);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(state)), L"HYC00");
    EXPECT_EQ(NewCalls(), Strings{});
}

TEST_F(ExtensionGettersOnly, FetchesStayOnTheFirstInterfaceAndGettersGoThroughTheExtension) {
    const unsigned long long s = 0x8900;
    char name[8];
    long id = 0;
    SQLLEN nameIndicator = 0, idIndicator = 0;
    BindTwo(s, name, sizeof(name), &nameIndicator, &id, &idIndicator);
    Strings calls = NewCalls();
    std::vector<ServerPair> pairs = NewPairs();
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(calls, Join({BindLines(s, 1, SQL_C_CHAR, 8, pairs[0]), BindLines(s, 2, SQL_C_SLONG, 4, pairs[1])}));
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
    calls = NewCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "RpcSQLFetch StatementHandle=" + std::to_string(s));
    auto getCursorName = Export<GetCursorNameFunction>("SQLGetCursorNameW");
    SQLWCHAR cursor[8];
    SQLSMALLINT length = 0;
    Script("RpcExtGetValue result=0 Value=" + HexOfWide(L"C1") + " Length=4");
    EXPECT_EQ(getCursorName(Statement(s), cursor, 8, &length), SQL_SUCCESS);
    Script("");
    EXPECT_EQ(NewCalls(), (Strings{"RpcExtGetValue ValueKind=3 Handle=" + std::to_string(s) +
                                   " Record=0 Identifier=0 BufferLength=16"}));
    EXPECT_EQ(driver_.freeStmt(Statement(s), SQL_UNBIND), SQL_SUCCESS);
}

// Each getter: one RpcExtGetValue (or RpcExtGetDescRec), and only what the
// hosted driver wrote reaches the caller, at the width of its ODBC type.
TEST_F(Extension, GettersBringTheirValuesBackAtTheirWidths) {
    auto getConnectAttr = Export<GetAttrFunction>("SQLGetConnectAttrW");
    auto getStmtAttr = Export<GetAttrFunction>("SQLGetStmtAttrW");
    const SQLHANDLE c = ServerHandle(SQL_HANDLE_DBC, 0x9100);
    const SQLHANDLE st = Statement(0x9200);

    // A 32-bit connection attribute: four bytes, nothing beyond them.
    unsigned char wide[8];
    memset(wide, 0xAA, sizeof(wide));
    SQLINTEGER length = -9;
    Script("RpcExtGetValue result=0 Value=hex:1e000000 Length=4");
    EXPECT_EQ(getConnectAttr(c, SQL_ATTR_LOGIN_TIMEOUT, wide, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{"RpcExtGetValue ValueKind=1 Handle=37120 Record=0 Identifier=103 BufferLength=4"}));
    EXPECT_EQ(Hex(wide, 8), "1e000000aaaaaaaa");
    EXPECT_EQ(length, 4);
    // One ODBC returns in 64 bits: the upper half is cleared.
    memset(wide, 0xAA, sizeof(wide));
    Script("RpcExtGetValue result=0 Value=hex:02000000");
    EXPECT_EQ(getConnectAttr(c, SQL_ATTR_ODBC_CURSORS, wide, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(Hex(wide, 8), "0200000000000000");
    NewCalls();

    // A text: up to its terminator, never past the caller's length.
    wchar_t catalog[8];
    wmemset(catalog, L'#', 8);
    Script("RpcExtGetValue result=0 Value=" + HexOfWide(L"db") + " Length=4");
    EXPECT_EQ(getConnectAttr(c, SQL_ATTR_CURRENT_CATALOG, catalog, sizeof(catalog), &length), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{"RpcExtGetValue ValueKind=1 Handle=37120 Record=0 Identifier=109 BufferLength=16"}));
    EXPECT_EQ(std::wstring(catalog, 4), std::wstring(L"db\0#", 4));
    EXPECT_EQ(length, 4);

    // A descriptor handle of the statement: the caller gets the driver's
    // handle for it, which carries the server's value.
    SQLHANDLE descriptor = reinterpret_cast<SQLHANDLE>(~0ull);
    Script("RpcExtGetValue result=0 Value=hex:00ab0000");
    EXPECT_EQ(getStmtAttr(st, SQL_ATTR_APP_ROW_DESC, &descriptor, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(),
              (Strings{"RpcExtGetValue ValueKind=2 Handle=37376 Record=0 Identifier=10010 BufferLength=4"}));
    auto getDescField = Export<GetDescFieldFunction>("SQLGetDescFieldW");
    SQLSMALLINT descriptorType = 0;
    Script("RpcExtGetValue result=0 Value=hex:01000000");
    EXPECT_EQ(getDescField(descriptor, 1, SQL_DESC_TYPE, &descriptorType, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{"RpcExtGetValue ValueKind=4 Handle=43776 Record=1 Identifier=1002 BufferLength=4"}));

    // A cursor name cut by the hosted driver: its length is the whole name's.
    auto getCursorName = Export<GetCursorNameFunction>("SQLGetCursorNameW");
    SQLWCHAR name[4];
    wmemset(reinterpret_cast<wchar_t*>(name), L'#', 4);
    SQLSMALLINT nameLength = 0;
    Script("RpcExtGetValue result=1 Value=" + HexOfWide(L"SQL") + " Length=12");
    EXPECT_EQ(getCursorName(st, name, 4, &nameLength), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(NewCalls(), (Strings{"RpcExtGetValue ValueKind=3 Handle=37376 Record=0 Identifier=0 BufferLength=8"}));
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(name), 4), std::wstring(L"SQL\0", 4));
    EXPECT_EQ(nameLength, 12);
}

TEST_F(Extension, DescriptorFieldsAndRecordsComeBackAtTheirTypesWidths) {
    auto getDescField = Export<GetDescFieldFunction>("SQLGetDescFieldW");
    auto getDescRec = Export<GetDescRecFunction>("SQLGetDescRecW");
    const SQLHANDLE d = ServerHandle(SQL_HANDLE_DESC, 0x9300);
    unsigned char value[8];
    const struct {
        const char* what;
        SQLSMALLINT field;
        const char* reply;
        const char* expected;
    } cases[] = {
        {"a SQLSMALLINT field", SQL_DESC_TYPE, "e7ff0000", "e7ffaaaaaaaaaaaa"},
        {"a SQLINTEGER field", SQL_DESC_NUM_PREC_RADIX, "0a000000", "0a000000aaaaaaaa"},
        {"a SQLLEN field, sign-extended", SQL_DESC_OCTET_LENGTH, "fcffffff", "fcffffffffffffff"},
        {"a SQLULEN field", SQL_DESC_LENGTH, "ffffffff", "ffffffff00000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        memset(value, 0xAA, sizeof(value));
        Script(std::string("RpcExtGetValue result=0 Value=hex:") + c.reply);
        EXPECT_EQ(getDescField(d, 1, c.field, value, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(Hex(value, 8), c.expected);
        EXPECT_EQ(NewCalls(), (Strings{"RpcExtGetValue ValueKind=4 Handle=37632 Record=1 Identifier=" +
                                       std::to_string(c.field) + " BufferLength=4"}));
    }
    // An address inside the server is never handed over.
    EXPECT_EQ(getDescField(d, 1, SQL_DESC_DATA_PTR, value, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(NewCalls(), Strings{});

    SQLWCHAR name[8];
    SQLSMALLINT nameLength = 0, type = 0, subType = 0, precision = 0, scale = 0, nullable = 0;
    SQLLEN length = 0;
    Script("RpcExtGetDescRec result=0 Name=\"UserName\" StringLength=8 Type=-9 SubType=0 Length=-4 Precision=0 "
           "Scale=0 Nullable=1");
    EXPECT_EQ(getDescRec(d, 2, name, 8, &nameLength, &type, &subType, &length, &precision, &scale, &nullable),
              SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{"RpcExtGetDescRec DescriptorHandle=37632 RecNumber=2 BufferLength=8"}));
    EXPECT_EQ(nameLength, 8);
    EXPECT_EQ(type, -9);
    EXPECT_EQ(length, -4);
    EXPECT_EQ(nullable, 1);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(name), 8), std::wstring(L"UserName", 8));
}

// The bridge answers SQLGetFunctions for itself: what the hosted driver
// supports and this driver does not export (SQLSetPos, 68) is not
// supported; what it exports and the extension carries is
// (SQLBindParameter, 72; SQLNumParams, 63; SQLDescribeParam, 58).
TEST_F(Extension, GetFunctionsAnswersForTheBridge) {
    auto getFunctions = Export<GetFunctionsFunction>("SQLGetFunctions");
    const SQLHDBC c = ServerHandle(SQL_HANDLE_DBC, 0x9400);
    SQLUSMALLINT one = 7;
    Script("RpcExtGetValue result=0 Value=hex:0100");
    EXPECT_EQ(getFunctions(c, SQL_API_SQLBINDPARAMETER, &one), SQL_SUCCESS);
    EXPECT_EQ(one, SQL_TRUE);
    EXPECT_EQ(getFunctions(c, SQL_API_SQLFETCH, &one), SQL_SUCCESS);
    EXPECT_EQ(one, SQL_TRUE);
    EXPECT_EQ(NewCalls(), (Strings{"RpcExtGetValue ValueKind=5 Handle=37888 Record=0 Identifier=72 BufferLength=2",
                                   "RpcExtGetValue ValueKind=5 Handle=37888 Record=0 Identifier=13 BufferLength=2"}));

    SQLUSMALLINT bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE];
    Script("RpcExtGetValue result=0 Value=hex:" + std::string(SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 4, 'f'));
    EXPECT_EQ(getFunctions(c, SQL_API_ODBC3_ALL_FUNCTIONS, bitmap), SQL_SUCCESS);
    EXPECT_TRUE(SQL_FUNC_EXISTS(bitmap, SQL_API_SQLFETCH));
    EXPECT_TRUE(SQL_FUNC_EXISTS(bitmap, SQL_API_SQLFETCHSCROLL));
    EXPECT_TRUE(SQL_FUNC_EXISTS(bitmap, SQL_API_SQLGETDESCREC));
    EXPECT_TRUE(SQL_FUNC_EXISTS(bitmap, SQL_API_SQLBINDPARAMETER));
    EXPECT_TRUE(SQL_FUNC_EXISTS(bitmap, SQL_API_SQLNUMPARAMS));
    EXPECT_TRUE(SQL_FUNC_EXISTS(bitmap, SQL_API_SQLDESCRIBEPARAM));
    EXPECT_TRUE(SQL_FUNC_EXISTS(bitmap, SQL_API_SQLSETPOS));
    EXPECT_TRUE(SQL_FUNC_EXISTS(bitmap, SQL_API_SQLBROWSECONNECT));
    EXPECT_FALSE(SQL_FUNC_EXISTS(bitmap, SQL_API_SQLEXTENDEDFETCH)) << "not exported";
    EXPECT_TRUE(SQL_FUNC_EXISTS(bitmap, SQL_API_SQLNATIVESQL));
    EXPECT_TRUE(SQL_FUNC_EXISTS(bitmap, SQL_API_SQLPRIMARYKEYS));
    EXPECT_FALSE(SQL_FUNC_EXISTS(bitmap, SQL_API_SQLTRANSACT)) << "exported, but it does nothing";

    SQLUSMALLINT all[100];
    Script("RpcExtGetValue result=0 Value=hex:" + std::string(100 * 4, '1'));
    EXPECT_EQ(getFunctions(c, SQL_API_ALL_FUNCTIONS, all), SQL_SUCCESS);
    EXPECT_EQ(all[SQL_API_SQLFETCH], SQL_TRUE);
    EXPECT_EQ(all[SQL_API_SQLBINDPARAMETER], SQL_TRUE);
    EXPECT_EQ(all[SQL_API_SQLSETPOS], SQL_TRUE);
    EXPECT_EQ(all[SQL_API_SQLEXTENDEDFETCH], SQL_FALSE);
}

// Names of any length reach the hosted driver whole.
TEST_F(Extension, SpecialColumnsSendsItsNamesWhole) {
    typedef SQLRETURN(SQL_API * SpecialColumnsFunction)(SQLHSTMT, SQLUSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                                        SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLUSMALLINT,
                                                        SQLUSMALLINT);
    auto specialColumns = Export<SpecialColumnsFunction>("SQLSpecialColumnsW");
    std::wstring table = L"Users";
    EXPECT_EQ(specialColumns(Statement(0x9500), SQL_BEST_ROWID, nullptr, 0, nullptr, 0,
                             reinterpret_cast<SQLWCHAR*>(&table[0]), SQL_NTS, SQL_SCOPE_SESSION, SQL_NULLABLE),
              SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{"RpcExtSpecialColumns StatementHandle=38144 IdentifierType=1 CatalogName=[0]\"\" "
                                   "NameLength1=0 SchemaName=[0]\"\" NameLength2=0 TableName=[6]\"Users\\0\" "
                                   "NameLength3=6 Scope=2 Nullable=1"}));
}

// The catalog functions the first interface has no procedure for go as
// one procedure, each name whole in the function's order and the names it
// does not take empty.
TEST_F(Extension, CatalogFunctionsSendTheirNamesWhole) {
    auto foreignKeys = Export<SQLRETURN(SQL_API*)(SQLHSTMT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                                  SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                                  SQLWCHAR*, SQLSMALLINT)>("SQLForeignKeysW");
    auto columnPrivileges = Export<SQLRETURN(SQL_API*)(SQLHSTMT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                                       SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT)>(
        "SQLColumnPrivilegesW");
    SQLWCHAR users[] = {'U', 's', 'e', 'r', 's', 0}, orders[] = {'O', 'r', 'd', 'e', 'r', 's'}, all[] = {'%', 0};
    EXPECT_EQ(foreignKeys(Statement(0x9580), nullptr, 0, nullptr, 0, users, SQL_NTS, nullptr, 0, nullptr, 0, orders, 6),
              SQL_SUCCESS);
    EXPECT_EQ(columnPrivileges(Statement(0x9580), nullptr, 0, nullptr, 0, users, 5, all, SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{"RpcExtCatalog StatementHandle=38272 Function=60 Name1=[0]\"\" Name2=[0]\"\" "
                                   "Name3=[6]\"Users\\0\" Name4=[0]\"\" Name5=[0]\"\" Name6=[6]\"Orders\"",
                                   "RpcExtCatalog StatementHandle=38272 Function=56 Name1=[0]\"\" Name2=[0]\"\" "
                                   "Name3=[5]\"Users\" Name4=[2]\"%\\0\" Name5=[0]\"\" Name6=[0]\"\""}));
}

// SQLNativeSqlW sends the text and the application's output shape, and
// lays into its buffer only what the hosted driver wrote.
TEST_F(Extension, NativeSqlBringsBackWhatTheHostedDriverWrote) {
    auto nativeSql = Export<SQLRETURN(SQL_API*)(SQLHDBC, SQLWCHAR*, SQLINTEGER, SQLWCHAR*, SQLINTEGER, SQLINTEGER*)>(
        "SQLNativeSqlW");
    const SQLHDBC c = ServerHandle(SQL_HANDLE_DBC, 0x95a0);
    SQLWCHAR in[] = {'S', 'E', 'L', 0}, out[6];
    SQLINTEGER length = -9;
    wmemset(reinterpret_cast<wchar_t*>(out), L'#', 6);
    Script("RpcExtNativeSql result=1 ValueLength=4 Value=hex:53004500 TextLength2=3 Written=2");
    EXPECT_EQ(nativeSql(c, in, SQL_NTS, out, 6, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(out), 3), std::wstring(L"SE#"));
    EXPECT_EQ(length, 3);
    // Outputs left out reach the hosted driver as null, and a length it
    // did not write stays as it was.
    Script("RpcExtNativeSql result=0");
    EXPECT_EQ(nativeSql(c, in, 3, nullptr, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 3);
    Script("");
    EXPECT_EQ(NewCalls(), (Strings{"RpcExtNativeSql ConnectionHandle=38304 Text=[4]\"SEL\\0\" TextLength=4 Given=3 "
                                   "BufferLength=6 ReplyCapacity=12",
                                   "RpcExtNativeSql ConnectionHandle=38304 Text=[3]\"SEL\" TextLength=3 Given=2 "
                                   "BufferLength=0 ReplyCapacity=0"}));
}

// A positioned update sends the row's cells as the hosted driver reads
// them (a text through its terminator, an integer whole), a refresh none;
// what the hosted driver changed lands in the application's buffers and
// nothing else, and so do the statuses it wrote.  A value at execution is
// refused before anything is sent, and the row operation array goes with
// each operation once the hosted driver took one.
TEST_F(Extension, PositionedOperationsSendTheCellsTheyReadAndBringBackWhatChanged) {
    const unsigned long long s = 0x95c0;
    auto setStmtAttr = Export<SetStmtAttrFunction>("SQLSetStmtAttrW");
    auto setPos = Export<SQLRETURN(SQL_API*)(SQLHSTMT, SQLSETPOSIROW, SQLUSMALLINT, SQLUSMALLINT)>("SQLSetPos");
    SQLUSMALLINT statuses[2] = {77, 77};
    EXPECT_EQ(setStmtAttr(Statement(s), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
    EXPECT_EQ(setStmtAttr(Statement(s), SQL_ATTR_ROW_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    char names[2][8];
    long ids[2] = {5, 7};
    SQLLEN nameIndicators[2] = {SQL_NTS, SQL_NTS}, idIndicators[2] = {4, 4};
    memcpy(names[0], "ab\0junk", 8);
    memcpy(names[1], "xy\0junk", 8);
    EXPECT_EQ(driver_.bindCol(Statement(s), 1, SQL_C_CHAR, names[0], 8, nameIndicators), SQL_SUCCESS);
    EXPECT_EQ(driver_.bindCol(Statement(s), 2, SQL_C_SLONG, ids, 0, idIndicators), SQL_SUCCESS);
    NewCalls();
    const std::string head = "RpcExtSetPos StatementHandle=" + std::to_string(s) + " Function=68 ";
    const std::string tail = " ReplyCapacity=" + std::to_string(2 * ((8 + 8) + (8 + 4)));
    // Row 2's name rewritten as "q" (indicator 1, two bytes), its integer
    // left as laid; row 1 untouched.
    Script("RpcExtSetPos RowStatus=-1,2 RowsInReply=2 ReplyLength=34 "
           "Reply=hex:a5a5a5a500000000a5a5a5a50000000001000000020000007100a5a5a5a500000000");
    EXPECT_EQ(setPos(Statement(s), 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    EXPECT_EQ(std::string(names[1], 8), std::string("q\0\0junk", 8));
    EXPECT_EQ(nameIndicators[1], 1);
    EXPECT_EQ(ids[1], 7);
    EXPECT_EQ(idIndicators[1], 4);
    EXPECT_EQ(std::string(names[0], 8), std::string("ab\0junk", 8));
    EXPECT_EQ(statuses[0], 77) << "a status the hosted driver did not write";
    EXPECT_EQ(statuses[1], SQL_ROW_UPDATED);
    Script("");
    EXPECT_EQ(setPos(Statement(s), 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    // A row number past the 16 bits the hosted driver takes is past this
    // rowset as the largest is.
    EXPECT_EQ(setPos(Statement(s), 70000, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(),
              (Strings{head + "RowNumber=2 Operation=2 LockType=0 RowArraySize=2 FirstRow=1 ValueRows=1 "
                              "Values=[24]fdffffff0300000078790000040000000400000007000000 OperationCount=0" + tail,
                       head + "RowNumber=1 Operation=1 LockType=0 RowArraySize=2 FirstRow=0 ValueRows=0 Values=[0] "
                              "OperationCount=0" + tail,
                       head + "RowNumber=65535 Operation=0 LockType=0 RowArraySize=2 FirstRow=0 ValueRows=0 "
                              "Values=[0] OperationCount=0" + tail}));

    nameIndicators[0] = SQL_DATA_AT_EXEC;
    EXPECT_EQ(setPos(Statement(s), 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(NewCalls(), Strings{});
    nameIndicators[0] = SQL_NTS;

    SQLUSMALLINT operations[2] = {SQL_ROW_PROCEED, SQL_ROW_IGNORE};
    EXPECT_EQ(setStmtAttr(Statement(s), SQL_ATTR_ROW_OPERATION_PTR, operations, 0), SQL_SUCCESS);
    EXPECT_EQ(setPos(Statement(s), 0, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    Strings calls = NewCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "RpcExtSetRowOperations StatementHandle=" + std::to_string(s) + " Given=1");
    EXPECT_NE(calls[1].find("Operation=3 LockType=0 RowArraySize=2 FirstRow=0 ValueRows=0 Values=[0] OperationCount=2"),
              std::string::npos)
        << calls[1];
    EXPECT_EQ(ReadLog(folder_).back(), "# operations 0 1");
    EXPECT_EQ(setStmtAttr(Statement(s), SQL_ATTR_ROW_OPERATION_PTR, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(driver_.freeStmt(Statement(s), SQL_UNBIND), SQL_SUCCESS);
}

// SQLBrowseConnectW: the first request goes as the hosted driver's name
// with what the application gave (its data source, driver and other
// keywords are the bridge's), the browse result comes back as the hosted
// driver wrote it, a later request goes as it is, and once connected the
// application gets a string for this driver.
TEST_F(Extension, BrowseConnectAsksTheHostedDriverAndGivesBackAStringForThisOne) {
    auto browse = Export<SQLRETURN(SQL_API*)(SQLHDBC, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*)>(
        "SQLBrowseConnectW");
    auto disconnect = Export<SQLRETURN(SQL_API*)(SQLHDBC)>("SQLDisconnect");
    const SQLHDBC c = ServerHandle(SQL_HANDLE_DBC, 0x95d0);
    SQLWCHAR first[] = L"DRIVER={Any};UID=me;Other=1;", second[] = L"DBQ=C:\\data\\x.mdb";
    SQLWCHAR out[64];
    wmemset(reinterpret_cast<wchar_t*>(out), L'#', 64);
    SQLSMALLINT length = -9;
    Script("RpcExtBrowseConnect result=99 ValueLength=30 Value=hex:4400420051003a00440061007400610062006100730065003d003f003b00 StringLength2=15 Written=2");
    EXPECT_EQ(browse(c, first, SQL_NTS, out, 64, &length), SQL_NEED_DATA);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(out), 16), std::wstring(L"DBQ:Database=?;#"));
    EXPECT_EQ(length, 15);
    Script("RpcExtBrowseConnect result=0");
    EXPECT_EQ(browse(c, second, SQL_NTS, out, 64, &length), SQL_SUCCESS);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(out), length >= 0 ? length : 0),
              std::wstring(L"DRIVER={Lumetra ODBC Driver};DBQ=C:\\data\\x.mdb;UID=me;"));
    Script("");
    Strings calls = NewCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].find("RpcExtBrowseConnect ConnectionHandle=38352 Text="), 0u) << calls[0];
    EXPECT_NE(calls[0].find("\"DRIVER={Microsoft Access Driver"), std::string::npos) << calls[0];
    EXPECT_NE(calls[0].find("};UID=me;\" TextLength="), std::string::npos) << calls[0];
    EXPECT_NE(calls[0].find("Given=3 BufferLength=64 ReplyCapacity=128"), std::string::npos) << calls[0];
    EXPECT_NE(calls[1].find("Text=[17]\"DBQ=C:\\\\data\\\\x.mdb\" TextLength=17"), std::string::npos) << calls[1];
    EXPECT_EQ(disconnect(c), SQL_SUCCESS);
    NewCalls();
}

// The setters the first interface cannot carry send the application's bytes.
TEST_F(Extension, SettersSendTheApplicationsBytes) {
    typedef SQLRETURN(SQL_API * SetDescRecFunction)(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLLEN,
                                                    SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN*, SQLLEN*);
    typedef SQLRETURN(SQL_API * SetEnvAttrFunction)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
    auto setDescRec = Export<SetDescRecFunction>("SQLSetDescRec");
    auto setEnvAttr = Export<SetEnvAttrFunction>("SQLSetEnvAttr");
    char data[4] = {'a', 'b', 'c', 'd'};
    SQLLEN length = 3, indicator = 3;
    const SQLHDESC d = ServerHandle(SQL_HANDLE_DESC, 0x9600);
    EXPECT_EQ(setDescRec(d, 1, SQL_C_CHAR, 0, 4, 0, 0, data, &length, &indicator), SQL_SUCCESS);
    EXPECT_EQ(setDescRec(d, 2, SQL_C_SLONG, 0, 4, 0, 0, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{"RpcExtSetDescRec DescriptorHandle=38400 RecNumber=1 Type=1 SubType=0 Length=4 "
                                   "Precision=0 Scale=0 Given=7 Data=[4]61626364 DataLength=4 StringLength=3 "
                                   "Indicator=3",
                                   "RpcExtSetDescRec DescriptorHandle=38400 RecNumber=2 Type=-16 SubType=0 Length=4 "
                                   "Precision=0 Scale=0 Given=0 Data=[0] DataLength=0 StringLength=0 Indicator=0"}));
    EXPECT_EQ(length, 3) << "the application's variables are left as they were";
    EXPECT_EQ(indicator, 3);

    const SQLINTEGER DriverAttribute = 1234567;
    const SQLHENV environment = ServerHandle(SQL_HANDLE_ENV, 0x9700);
    EXPECT_EQ(setEnvAttr(environment, DriverAttribute, data, 4), SQL_SUCCESS);
    char text[] = "on";
    EXPECT_EQ(setEnvAttr(environment, DriverAttribute, text, SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{"RpcExtSetEnvAttr EnvironmentHandle=38656 Attribute=1234567 Value=[4]61626364 "
                                   "ValueLength=4 StringLength=4",
                                   "RpcExtSetEnvAttr EnvironmentHandle=38656 Attribute=1234567 Value=[3]6f6e00 "
                                   "ValueLength=3 StringLength=-3"}));
    EXPECT_EQ(std::string(data, 4), "abcd");
}

}  // namespace
