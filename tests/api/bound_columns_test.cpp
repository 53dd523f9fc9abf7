// Bound columns as an application meets them on the first interface: what
// SQLBindCol sends and records, what each SQLFetch reads across and puts
// into the application's buffers (only what the hosted driver wrote), and
// how SQLFreeStmt and SQLFreeHandle return the server's buffers.  The double
// behaves as a server in the field (keep-bound=1): the fixture fails a test
// in which a fetch wrote into a block the driver had freed.  Each test uses
// statement handle values of its own.
#include "binding_fixture.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <thread>

#include "debug_output.h"

namespace {

std::string BindLine(unsigned long long statement, int column, int type, long long length) {
    return "RpcSQLBindCol StatementHandle=" + std::to_string(statement) + " ColumnNumber=" + std::to_string(column) +
           " TargetType=" + std::to_string(type) + " BufferLength=" + std::to_string(length);
}

std::string FetchLine(unsigned long long statement) { return "RpcSQLFetch StatementHandle=" + std::to_string(statement); }

// A bind and the mark of its new indicator as unwritten.
Strings BindLines(unsigned long long statement, int column, int type, long long length, const ServerPair& pair) {
    return {BindLine(statement, column, type, length), ArmLine(pair)};
}

// The reads of one record after a fetch: the indicator, then as many bytes
// of the value as the indicator says the hosted driver wrote (none for a
// NULL or an indicator it left unwritten).
Strings ReadLines(const ServerPair& pair, int written) {
    Strings lines = {ReadLine(Zeros(4), pair.indicator, 4)};
    if (written > 0) lines.push_back(ReadLine(Zeros(written), pair.value, written));
    return lines;
}

}  // namespace

class BoundColumns : public BindingTest {
protected:
    // Binds columns 1..n of statement, each to an 8-byte buffer and indicator.
    std::vector<ServerPair> BindColumns(unsigned long long statement, int n, char (*buffers)[8], SQLLEN* indicators) {
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(driver_.bindCol(Statement(statement), static_cast<SQLUSMALLINT>(i + 1), SQL_C_BINARY, buffers[i],
                                      8, &indicators[i]),
                      SQL_SUCCESS);
        }
        return NewPairs();
    }
};

// Each record's indicator, then the bytes of its value the hosted driver
// wrote by that indicator: text up to its terminator, a fixed type whole,
// nothing of a NULL, whose buffer keeps the application's bytes.
TEST_F(BoundColumns, AFetchReadsEachIndicatorThenTheBytesItSaysWereWritten) {
    const unsigned long long s = 0x5100;
    char name[16];
    long id = 0;
    double price = 0;
    SQLLEN nameIndicator = 77, idIndicator = 77, priceIndicator = 77;
    EXPECT_EQ(driver_.bindCol(Statement(s), 2, SQL_C_CHAR, name, sizeof(name), &nameIndicator), SQL_SUCCESS);
    EXPECT_EQ(driver_.bindCol(Statement(s), 1, SQL_C_SLONG, &id, sizeof(id), &idIndicator), SQL_SUCCESS);
    EXPECT_EQ(driver_.bindCol(Statement(s), 3, SQL_C_DOUBLE, &price, sizeof(price), &priceIndicator), SQL_SUCCESS);
    EXPECT_EQ(nameIndicator, 77) << "the bind writes nothing";
    EXPECT_EQ(idIndicator, 77);
    Strings calls = NewCalls();
    std::vector<ServerPair> pairs = NewPairs();
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(calls, Join({BindLines(s, 2, SQL_C_CHAR, 16, pairs[0]), BindLines(s, 1, SQL_C_SLONG, 4, pairs[1]),
                           BindLines(s, 3, SQL_C_DOUBLE, 8, pairs[2])}));

    WriteServer(pairs[0].value, "Lumetra", 8);
    WriteServerIndicator(pairs[0].indicator, 7);
    long serverId = 42;
    WriteServer(pairs[1].value, &serverId, 4);
    WriteServerIndicator(pairs[1].indicator, 4);
    double serverPrice = 2.5;
    WriteServer(pairs[2].value, &serverPrice, 8);
    WriteServerIndicator(pairs[2].indicator, SQL_NULL_DATA);
    memset(name, 0xAA, sizeof(name));
    id = -5;
    price = -1;

    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), Join({{FetchLine(s)}, ReadLines(pairs[0], 8), ReadLines(pairs[1], 4),
                                ReadLines(pairs[2], 0)}));
    EXPECT_EQ(std::string(name, 16), std::string("Lumetra\0\xAA\xAA\xAA\xAA\xAA\xAA\xAA\xAA", 16))
        << "the bytes after the terminator are the application's";
    EXPECT_EQ(nameIndicator, 7);
    EXPECT_EQ(id, 42);
    EXPECT_EQ(idIndicator, 4);
    EXPECT_EQ(price, -1) << "a NULL column's buffer is left as it was";
    EXPECT_EQ(priceIndicator, SQL_NULL_DATA);
    EXPECT_TRUE(TakeDebugOutput().empty());
}

// The extent the indicator gives, type by type: a text with its terminator
// (cut to the buffer), a wide text in whole characters, binary data up to
// its length, the whole buffer for SQL_NO_TOTAL; an indicator the hosted
// driver left unwritten (a column the result lacks) moves nothing at all.
TEST_F(BoundColumns, OnlyTheBytesTheHostedDriverWroteArrive) {
    const struct {
        const char* what;
        SQLSMALLINT type;
        long serverIndicator;
        int written;
        bool indicatorArrives;
    } cases[] = {
        {"a text", SQL_C_CHAR, 3, 4, true},         {"a text cut to the buffer", SQL_C_CHAR, 20, 8, true},
        {"an empty text", SQL_C_CHAR, 0, 1, true},   {"a wide text", SQL_C_WCHAR, 4, 6, true},
        {"a wide text cut", SQL_C_WCHAR, 20, 8, true}, {"binary data", SQL_C_BINARY, 5, 5, true},
        {"binary data cut", SQL_C_BINARY, 20, 8, true}, {"no total", SQL_C_CHAR, SQL_NO_TOTAL, 8, true},
        {"unwritten", SQL_C_CHAR, static_cast<long>(0xA5A5A5A5u), 0, false},
    };
    unsigned long long s = 0x5F00;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++s;
        unsigned char buffer[8];
        SQLLEN indicator = 0;
        ASSERT_EQ(driver_.bindCol(Statement(s), 1, c.type, buffer, sizeof(buffer), &indicator), SQL_SUCCESS);
        std::vector<ServerPair> pairs = NewPairs();
        ASSERT_EQ(pairs.size(), 1u);
        WriteServer(pairs[0].value, "ABCDEFGH", 8);
        WriteServerIndicator(pairs[0].indicator, c.serverIndicator);
        memset(buffer, 0x55, sizeof(buffer));
        indicator = 77;
        Script(c.indicatorArrives ? "" : "RpcSQLFetch unwritten=1\n");
        EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
        EXPECT_EQ(NewCalls(), Join({{FetchLine(s)}, ReadLines(pairs[0], c.written)}));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 8),
                  std::string("ABCDEFGH", c.written) + std::string(8 - c.written, '\x55'));
        EXPECT_EQ(indicator, c.indicatorArrives ? static_cast<SQLLEN>(c.serverIndicator) : 77);
    }
}

// ODBC ignores BufferLength for a fixed-length C type, and applications
// often pass 0 there: such a column is bound and transferred with the
// type's own size, whatever the length given.
TEST_F(BoundColumns, AFixedLengthTypeIsBoundAndTransferredWithItsOwnSize) {
    const unsigned long long s = 0x5A00;
    long id = -5;
    double price = 0;
    SQLLEN idIndicator = 77, priceIndicator = 77;
    EXPECT_EQ(driver_.bindCol(Statement(s), 1, SQL_C_SLONG, &id, 0, &idIndicator), SQL_SUCCESS);
    EXPECT_EQ(driver_.bindCol(Statement(s), 2, SQL_C_DOUBLE, &price, 100, &priceIndicator), SQL_SUCCESS);
    Strings calls = NewCalls();
    std::vector<ServerPair> pairs = NewPairs();
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(calls, Join({BindLines(s, 1, SQL_C_SLONG, 4, pairs[0]), BindLines(s, 2, SQL_C_DOUBLE, 8, pairs[1])}));
    long serverId = 42;
    WriteServer(pairs[0].value, &serverId, 4);
    WriteServerIndicator(pairs[0].indicator, 4);
    double serverPrice = 2.5;
    WriteServer(pairs[1].value, &serverPrice, 8);
    WriteServerIndicator(pairs[1].indicator, 8);

    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), Join({{FetchLine(s)}, ReadLines(pairs[0], 4), ReadLines(pairs[1], 8)}));
    EXPECT_EQ(id, 42);
    EXPECT_EQ(idIndicator, 4);
    EXPECT_EQ(price, 2.5);
    EXPECT_EQ(priceIndicator, 8);
}

TEST_F(BoundColumns, TheServersIndicatorIsWidenedWithItsSign) {
    const unsigned long long s = 0x5200;
    char buffer[1][8];
    SQLLEN indicator[1];
    std::vector<ServerPair> pairs = BindColumns(s, 1, buffer, indicator);
    ASSERT_EQ(pairs.size(), 1u);
    const long cases[] = {SQL_NULL_DATA, SQL_NTS, SQL_NO_TOTAL, 0, 5, 0x7FFFFFFF};
    for (long serverIndicator : cases) {
        WriteServerIndicator(pairs[0].indicator, serverIndicator);
        indicator[0] = 0x1234567812345678;
        EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
        EXPECT_EQ(indicator[0], static_cast<SQLLEN>(serverIndicator)) << serverIndicator;
    }
}

// No data comes last: the statement then stands at the end of its result,
// where every later fetch forward answers SQL_NO_DATA without asking
// (some hosted drivers start the result again when asked once more).
TEST_F(BoundColumns, OnlyAFetchThatSucceedsTransfers) {
    const unsigned long long s = 0x5300;
    char buffer[1][8];
    SQLLEN indicator[1];
    std::vector<ServerPair> pairs = BindColumns(s, 1, buffer, indicator);
    ASSERT_EQ(pairs.size(), 1u);
    WriteServer(pairs[0].value, "rowdata", 8);
    WriteServerIndicator(pairs[0].indicator, 7);
    const struct {
        const char* script;
        SQLRETURN result;
        bool transfers;
    } cases[] = {
        {"result=1", SQL_SUCCESS_WITH_INFO, true},
        {"result=-1", SQL_ERROR, false},
        {"result=2", SQL_STILL_EXECUTING, false},
        {"result=-2", SQL_INVALID_HANDLE, false},
        {"raise=1722", SQL_ERROR, false},
        {"result=100", SQL_NO_DATA, false},
    };
    for (const auto& c : cases) {
        Script(std::string("RpcSQLFetch ") + c.script + "\n");
        memset(buffer[0], 0x55, 8);
        indicator[0] = 99;
        EXPECT_EQ(driver_.fetch(Statement(s)), c.result) << c.script;
        Strings calls = NewCalls();
        if (c.transfers) {
            EXPECT_EQ(calls, Join({{FetchLine(s)}, ReadLines(pairs[0], 7)})) << c.script;
            EXPECT_EQ(std::string(buffer[0], 8), std::string("rowdata\x55", 8)) << c.script;
            EXPECT_EQ(indicator[0], 7) << c.script;
        } else {
            EXPECT_EQ(calls, (Strings{FetchLine(s)})) << c.script;
            EXPECT_EQ(std::string(buffer[0], 8), std::string(8, '\x55')) << c.script;
            EXPECT_EQ(indicator[0], 99) << c.script;
        }
    }
    EXPECT_EQ(TakeDebugOutput(), (Strings{"\n *** QelOdbcDriver: \n *** Runtime reported exception 0x6ba = 1722\n"}));
    typedef SQLRETURN(SQL_API * FetchScrollFunction)(SQLHSTMT, SQLSMALLINT, SQLLEN);
    auto fetchScroll = DriverExport<FetchScrollFunction>(folder_, "SQLFetchScroll");
    Script("");
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_NO_DATA);
    EXPECT_EQ(fetchScroll(Statement(s), SQL_FETCH_NEXT, 0), SQL_NO_DATA);
    EXPECT_EQ(NewCalls(), Strings{}) << "past the end nothing is asked";
    // Any other orientation moves the cursor: the server is asked again.
    EXPECT_EQ(fetchScroll(Statement(s), SQL_FETCH_FIRST, 0), SQL_SUCCESS);
    EXPECT_EQ(NewCalls().size(), 3u);
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls().size(), 3u);
}

TEST_F(BoundColumns, AColumnWhoseBufferFaultsFailsTheFetchAndTheOthersStillArrive) {
    const unsigned long long s = 0x5400;
    char* readOnly = static_cast<char*>(ProtectedPage(PAGE_READONLY));
    ASSERT_NE(readOnly, nullptr);
    const struct {
        const char* what;
        bool valueFaults;
    } cases[] = {{"value buffer", true}, {"indicator", false}};
    for (const auto& c : cases) {
        const unsigned long long statement = s + (c.valueFaults ? 0 : 0x10);
        char first[8], third[8];
        char middle[8];
        SQLLEN firstIndicator = 0, middleIndicator = 0, thirdIndicator = 0;
        void* middleValue = c.valueFaults ? static_cast<void*>(readOnly) : static_cast<void*>(middle);
        SQLLEN* middleIndicatorPointer = c.valueFaults ? &middleIndicator : reinterpret_cast<SQLLEN*>(readOnly);
        ASSERT_EQ(driver_.bindCol(Statement(statement), 1, SQL_C_BINARY, first, 8, &firstIndicator), SQL_SUCCESS);
        // (The driver sets the indicator to 0 before the call: here it faults
        // when the indicator is the read-only page, so it is bound by hand.)
        if (c.valueFaults) {
            ASSERT_EQ(driver_.bindCol(Statement(statement), 2, SQL_C_BINARY, middleValue, 8, middleIndicatorPointer),
                      SQL_SUCCESS);
        } else {
            DWORD old = 0;
            VirtualProtect(readOnly, 4096, PAGE_READWRITE, &old);
            ASSERT_EQ(driver_.bindCol(Statement(statement), 2, SQL_C_BINARY, middleValue, 8, middleIndicatorPointer),
                      SQL_SUCCESS);
            VirtualProtect(readOnly, 4096, PAGE_READONLY, &old);
        }
        ASSERT_EQ(driver_.bindCol(Statement(statement), 3, SQL_C_BINARY, third, 8, &thirdIndicator), SQL_SUCCESS);
        std::vector<ServerPair> pairs = NewPairs();
        ASSERT_EQ(pairs.size(), 3u);
        WriteServer(pairs[0].value, "first..", 8);
        WriteServerIndicator(pairs[0].indicator, 7);
        WriteServer(pairs[1].value, "middle.", 8);
        WriteServerIndicator(pairs[1].indicator, 7);
        WriteServer(pairs[2].value, "third..", 8);
        WriteServerIndicator(pairs[2].indicator, 7);
        NewCalls();
        memset(first, 0x55, 8);
        memset(third, 0x55, 8);

        EXPECT_EQ(driver_.fetch(Statement(statement)), SQL_ERROR) << c.what;
        EXPECT_EQ(std::string(first, 8), std::string("first..\x55", 8)) << c.what;
        EXPECT_EQ(firstIndicator, 7) << c.what;
        EXPECT_EQ(std::string(third, 8), std::string("third..\x55", 8)) << c.what;
        EXPECT_EQ(thirdIndicator, 7) << c.what;
        // Every column is read across; the fault comes as its bytes land.
        EXPECT_EQ(NewCalls(), Join({{FetchLine(statement)}, ReadLines(pairs[0], 7), ReadLines(pairs[1], 7),
                                    ReadLines(pairs[2], 7)}));
        if (c.valueFaults) {
            EXPECT_EQ(middleIndicator, 0) << "the indicator after the value is not reached";
        } else {
            EXPECT_EQ(std::string(middle, 7), std::string("middle.", 7)) << "the value arrived before the fault";
        }
        EXPECT_TRUE(TakeDebugOutput().empty()) << "a failed transfer writes no report";
    }
    VirtualFree(readOnly, 0, MEM_RELEASE);
}

// A column bound with a length of 0 or with no buffer but an indicator
// still reports the value's length, as ODBC has it, and its bytes never
// arrive; the pair stays with the column.
TEST_F(BoundColumns, AColumnWithoutRoomForItsValueStillReportsItsLength) {
    char buffer[8] = "keep..";
    SQLLEN indicator = 5;
    const struct {
        const char* what;
        SQLSMALLINT type;
        SQLPOINTER value;
        SQLLEN length;
    } cases[] = {
        {"BufferLength 0 of a text", SQL_C_CHAR, buffer, 0},
        {"BufferLength 0 of a wide text", SQL_C_WCHAR, buffer, 0},
        {"BufferLength 0 of binary data", SQL_C_BINARY, buffer, 0},
        {"null TargetValue", SQL_C_BINARY, nullptr, 8},
    };
    unsigned long long s = 0x5500;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++s;
        indicator = 5;
        EXPECT_EQ(driver_.bindCol(Statement(s), 1, c.type, c.value, c.length, &indicator), SQL_SUCCESS);
        EXPECT_EQ(indicator, 5);
        Strings calls = NewCalls();
        std::vector<ServerPair> pairs = NewPairs();
        ASSERT_EQ(pairs.size(), 1u);
        EXPECT_EQ(calls, BindLines(s, 1, c.type, c.length, pairs[0])) << "nothing is freed while it is bound";
        WriteServerIndicator(pairs[0].indicator, 36);
        EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
        EXPECT_EQ(NewCalls(), Join({{FetchLine(s)}, ReadLines(pairs[0], 0)}));
        EXPECT_EQ(std::string(buffer), "keep..");
        EXPECT_EQ(indicator, 36);
        EXPECT_EQ(driver_.freeStmt(Statement(s), SQL_UNBIND), SQL_SUCCESS);
        EXPECT_EQ(NewCalls(), Join({{"RpcSQLFreeStmt StatementHandle=" + std::to_string(s) + " Option=2"},
                                    FreeLines(pairs[0])}));
    }
    // A negative length (or one whose low 32 bits are) is no buffer: HY090,
    // and the server is not asked.
    auto getDiagRec = DriverExport<SQLRETURN(SQL_API*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*,
                                                       SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*)>(folder_, "SQLGetDiagRecW");
    ASSERT_NE(getDiagRec, nullptr);
    for (SQLLEN length : {SQLLEN(-8), SQLLEN(0x1FFFFFFF8)}) {
        SCOPED_TRACE(length);
        ++s;
        EXPECT_EQ(driver_.bindCol(Statement(s), 1, SQL_C_BINARY, buffer, length, &indicator), SQL_ERROR);
        EXPECT_EQ(NewCalls(), Strings{});
        SQLWCHAR sqlstate[6] = {};
        EXPECT_EQ(getDiagRec(SQL_HANDLE_STMT, Statement(s), 1, sqlstate, nullptr, nullptr, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(sqlstate)), L"HY090");
    }
    // Only the low 32 bits of a larger length travel and are recorded.
    ++s;
    NewPairs();
    char wide[16];
    EXPECT_EQ(driver_.bindCol(Statement(s), 1, SQL_C_BINARY, wide, 0x100000010, &indicator), SQL_SUCCESS);
    std::vector<ServerPair> pairs = NewPairs();
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), Join({{FetchLine(s)}, ReadLines(pairs[0], 16)}));
}

// A column unbound (no buffer and no indicator): the first interface
// cannot unbind one column, so the server's statement unbinds them all and
// the others are bound again, each to a new pair; the unbound column's pair
// and the others' old pairs go only then.  Its type is never sent, so a
// type that is none unbinds as well.
TEST_F(BoundColumns, UnbindingAColumnUnbindsAllAndBindsTheOthersAgain) {
    const unsigned long long s = 0x5580;
    char first[8], second[8];
    SQLLEN firstIndicator = 0, secondIndicator = 0;
    ASSERT_EQ(driver_.bindCol(Statement(s), 1, SQL_C_BINARY, first, 8, &firstIndicator), SQL_SUCCESS);
    ASSERT_EQ(driver_.bindCol(Statement(s), 2, SQL_C_CHAR, second, 8, &secondIndicator), SQL_SUCCESS);
    std::vector<ServerPair> pairs = NewPairs();
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(driver_.bindCol(Statement(s), 1, 9999, nullptr, 0, nullptr), SQL_SUCCESS);
    Strings calls = NewCalls();
    std::vector<ServerPair> again = NewPairs();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(calls, Join({{"RpcSQLFreeStmt StatementHandle=" + std::to_string(s) + " Option=2"}, FreeLines(pairs[0]),
                           BindLines(s, 2, SQL_C_CHAR, 8, again[0]), FreeLines(pairs[1])}));
    WriteServer(again[0].value, "two", 4);
    WriteServerIndicator(again[0].indicator, 3);
    memset(first, 0x11, sizeof(first));
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), Join({{FetchLine(s)}, ReadLines(again[0], 4)}));
    EXPECT_EQ(std::string(first, 8), std::string(8, '\x11'));
    EXPECT_EQ(std::string(second), "two");
    // A column that is not bound is unbound already: nothing is sent.
    EXPECT_EQ(driver_.bindCol(Statement(s), 5, SQL_C_CHAR, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), Strings{});
    EXPECT_EQ(driver_.freeStmt(Statement(s), SQL_UNBIND), SQL_SUCCESS);
    NewCalls();
}

// SQLBindCol only records the indicator: nothing is written into it.
TEST_F(BoundColumns, TheIndicatorIsLeftAloneAndAFailedBindRecordsNothing) {
    const unsigned long long s = 0x5600;
    Script("RpcSQLBindCol raise=1722\n");
    char buffer[8];
    SQLLEN indicator = 1234;
    EXPECT_EQ(driver_.bindCol(Statement(s), 1, SQL_C_BINARY, buffer, 8, &indicator), SQL_ERROR);
    EXPECT_EQ(indicator, 1234);
    EXPECT_EQ(TakeDebugOutput(), (Strings{"\n *** QelOdbcDriver: \n *** Runtime reported exception 0x6ba = 1722\n"}));
    Script("");
    NewCalls();
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{FetchLine(s)})) << "no record without server addresses";
}

TEST_F(BoundColumns, AColumnBoundAgainReplacesItsRecordAndItsServerBuffersGo) {
    const unsigned long long s = 0x5700;
    char first[8], second[8], again[8], later[8];
    SQLLEN firstIndicator, secondIndicator, againIndicator, laterIndicator;
    ASSERT_EQ(driver_.bindCol(Statement(s), 1, SQL_C_BINARY, first, 8, &firstIndicator), SQL_SUCCESS);
    ASSERT_EQ(driver_.bindCol(Statement(s), 2, SQL_C_BINARY, second, 8, &secondIndicator), SQL_SUCCESS);
    std::vector<ServerPair> pairs = NewPairs();
    ASSERT_EQ(pairs.size(), 2u);

    ASSERT_EQ(driver_.bindCol(Statement(s), 1, SQL_C_BINARY, again, 8, &againIndicator), SQL_SUCCESS);
    Strings calls = NewCalls();
    std::vector<ServerPair> againPairs = NewPairs();
    ASSERT_EQ(againPairs.size(), 1u);
    EXPECT_EQ(calls, Join({BindLines(s, 1, SQL_C_BINARY, 8, againPairs[0]), FreeLines(pairs[0])}))
        << "the earlier pair goes once the server has bound the column anew";

    memset(first, 0x11, 8);
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), Join({{FetchLine(s)}, ReadLines(againPairs[0], 8), ReadLines(pairs[1], 8)}))
        << "the column keeps its place";
    EXPECT_EQ(std::string(first, 8), std::string(8, '\x11')) << "the buffer bound before is never written";

    // A rebind the server refuses drops the earlier record, but leaves its
    // buffers to the server, which may still be using them.
    Script("RpcSQLBindCol result=-1\n");
    EXPECT_EQ(driver_.bindCol(Statement(s), 1, SQL_C_BINARY, later, 8, &laterIndicator), SQL_ERROR);
    std::vector<ServerPair> laterPairs = NewPairs();
    ASSERT_EQ(laterPairs.size(), 1u);
    Script("");
    memset(again, 0x22, 8);
    memset(later, 0x33, 8);
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), Join({{FetchLine(s)}, ReadLines(pairs[1], 8)}));
    EXPECT_EQ(std::string(again, 8), std::string(8, '\x22'));
    EXPECT_EQ(std::string(later, 8), std::string(8, '\x33'));
}

// After the cursor changed, the server's indicators of the columns the
// last result wrote are marked unwritten again, once, before the next
// fetch: a column the new result lacks keeps the application's bytes and
// indicator.
TEST_F(BoundColumns, ANewResultMarksTheWrittenIndicatorsUnwrittenAgain) {
    const unsigned long long s = 0x6100;
    char buffers[2][8];
    SQLLEN indicators[2] = {};
    std::vector<ServerPair> pairs = BindColumns(s, 2, buffers, indicators);
    ASSERT_EQ(pairs.size(), 2u);
    Script("");
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), Join({{FetchLine(s)}, ReadLines(pairs[0], 8), ReadLines(pairs[1], 8)}));
    EXPECT_EQ(driver_.execute(Statement(s)), SQL_SUCCESS);
    NewCalls();
    // The new result lacks both columns: the double writes neither.
    memset(buffers, 0x55, sizeof(buffers));
    indicators[0] = indicators[1] = 77;
    Script("RpcSQLFetch unwritten=1\n");
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), Join({{WriteLine("a5a5a5a5", pairs[0].indicator, 4), WriteLine("a5a5a5a5", pairs[1].indicator, 4),
                                 FetchLine(s)},
                                ReadLines(pairs[0], 0), ReadLines(pairs[1], 0)}));
    EXPECT_EQ(indicators[0], 77);
    EXPECT_EQ(indicators[1], 77);
    EXPECT_EQ(std::string(buffers[0], 8) + std::string(buffers[1], 8), std::string(16, '\x55'));
    // A second fetch of the same result marks nothing.
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), Join({{FetchLine(s)}, ReadLines(pairs[0], 0), ReadLines(pairs[1], 0)}));
    Script("");
    EXPECT_EQ(driver_.freeStmt(Statement(s), SQL_UNBIND), SQL_SUCCESS);
    NewCalls();
}

// The first interface fetches one row per remote call: a rowset of three is
// three fetches, each row's columns read across and laid where the row's
// binding is; the count and the statuses are the driver's, a NULL without
// an indicator is its row's error (22002) and the other rows arrive, and a
// short rowset stands past the end.  (The rowset attributes stay with the
// driver on this interface too.)
TEST_F(BoundColumns, ARowsetOnTheFirstInterfaceIsOneFetchPerRow) {
    typedef SQLRETURN(SQL_API * SetStmtAttrFunction)(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER);
    auto setStmtAttr = DriverExport<SetStmtAttrFunction>(folder_, "SQLSetStmtAttrW");
    auto getData = DriverExport<SQLRETURN(SQL_API*)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*)>(
        folder_, "SQLGetData");
    const unsigned long long s = 0x6200;
    SQLULEN fetched = 99;
    SQLUSMALLINT statuses[3] = {77, 77, 77};
    ASSERT_EQ(setStmtAttr(Statement(s), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    ASSERT_EQ(setStmtAttr(Statement(s), SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(setStmtAttr(Statement(s), SQL_ATTR_ROW_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), Strings{});
    char names[3][8];
    long ids[3] = {-1, -1, -1};
    SQLLEN nameIndicators[3] = {};
    memset(names, 0x55, sizeof(names));
    ASSERT_EQ(driver_.bindCol(Statement(s), 1, SQL_C_CHAR, names, 8, nameIndicators), SQL_SUCCESS);
    ASSERT_EQ(driver_.bindCol(Statement(s), 2, SQL_C_SLONG, ids, 0, nullptr), SQL_SUCCESS);
    std::vector<ServerPair> pairs = NewPairs();
    ASSERT_EQ(pairs.size(), 2u);
    WriteServer(pairs[0].value, "row", 4);
    WriteServerIndicator(pairs[0].indicator, 3);
    long id = 7;
    WriteServer(pairs[1].value, &id, 4);
    WriteServerIndicator(pairs[1].indicator, SQL_NULL_DATA);
    Script("RpcSQLFetch result=1\n");
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_ERROR) << "every row failed";
    Strings oneRow = Join({{FetchLine(s)}, ReadLines(pairs[0], 4), ReadLines(pairs[1], 0)});
    EXPECT_EQ(NewCalls(), Join({oneRow, oneRow, oneRow}));
    EXPECT_EQ(fetched, 3u);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(statuses[row], SQL_ROW_ERROR) << "the NULL without an indicator";
        EXPECT_EQ(std::string(names[row]), "row");
        EXPECT_EQ(nameIndicators[row], 3);
        EXPECT_EQ(ids[row], -1);
    }
    // Now the integer has a value, and the hosted driver warns for each row.
    WriteServerIndicator(pairs[1].indicator, 4);
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS_WITH_INFO);
    NewCalls();
    Script("");
    EXPECT_EQ(statuses[0], SQL_ROW_SUCCESS_WITH_INFO);
    EXPECT_EQ(ids[2], 7);
    // A short rowset: the second fetch finds no more rows.
    Script("RpcSQLFetch result=100\n");
    memset(statuses, 0x77, sizeof(statuses));
    ids[0] = -1;
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_NO_DATA) << "no row at all";
    NewCalls();
    Script("");
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(ids[0], -1);
    EXPECT_EQ(driver_.execute(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
    NewCalls();
    EXPECT_EQ(getData(Statement(s), 1, SQL_C_CHAR, names[0], 8, nameIndicators), SQL_SUCCESS);
    EXPECT_EQ(NewCalls().size(), 1u) << "standing on a whole rowset, SQLGetData asks";
    EXPECT_EQ(driver_.freeStmt(Statement(s), SQL_UNBIND), SQL_SUCCESS);
    NewCalls();
}

class FreeStatement : public BindingTest {
protected:
    // Two column records and two parameter records on statement.
    void BindTwoOfEach(unsigned long long statement) {
        for (SQLUSMALLINT n = 1; n <= 2; ++n) {
            ASSERT_EQ(driver_.bindCol(Statement(statement), n, SQL_C_BINARY, columns_[n - 1], 8, &columnIndicators_[n - 1]),
                      SQL_SUCCESS);
        }
        for (SQLUSMALLINT n = 1; n <= 2; ++n) {
            ASSERT_EQ(driver_.setParam(Statement(statement), n, SQL_C_BINARY, SQL_BINARY, 8, 0, parameters_[n - 1],
                                       &parameterIndicators_[n - 1]),
                      SQL_SUCCESS);
        }
        std::vector<ServerPair> pairs = NewPairs();
        ASSERT_EQ(pairs.size(), 4u);
        columnPairs_.assign(pairs.begin(), pairs.begin() + 2);
        parameterPairs_.assign(pairs.begin() + 2, pairs.end());
    }

    // The memory calls a fetch and an execute make for the records left.
    Strings TransferCalls(unsigned long long statement) {
        EXPECT_EQ(driver_.fetch(Statement(statement)), SQL_SUCCESS);
        EXPECT_EQ(driver_.execute(Statement(statement)), SQL_SUCCESS);
        Strings memory;
        for (const std::string& call : NewCalls()) {
            if (call.compare(0, 9, "RpcSQLFet") != 0 && call.compare(0, 12, "RpcSQLExecut") != 0) {
                memory.push_back(call.substr(0, call.find(' ')) + " " +
                                 call.substr(call.find("ServerAddress=")));
            }
        }
        return memory;
    }

    // A statement that went answers SQL_INVALID_HANDLE to a fetch and an
    // execute without a remote call, so nothing moves for its records.
    void ExpectGone(unsigned long long statement) {
        EXPECT_EQ(driver_.fetch(Statement(statement)), SQL_INVALID_HANDLE);
        EXPECT_EQ(driver_.execute(Statement(statement)), SQL_INVALID_HANDLE);
        EXPECT_EQ(NewCalls(), Strings());
    }

    static std::string Memory(const char* procedure, unsigned long long address, int count) {
        return std::string(procedure) + " ServerAddress=" + std::to_string(address) +
               " ByteCount=" + std::to_string(count);
    }
    Strings ColumnReads() {
        Strings lines;
        for (const ServerPair& pair : columnPairs_) {
            lines.push_back(Memory("RpcReadServerMemory", pair.indicator, 4));
            lines.push_back(Memory("RpcReadServerMemory", pair.value, 8));
        }
        return lines;
    }
    Strings ParameterTransfers() {
        Strings lines;
        for (const char* procedure : {"RpcWriteServerMemory", "RpcReadServerMemory"}) {
            for (const ServerPair& pair : parameterPairs_) {
                lines.push_back(Memory(procedure, pair.value, 8));
                lines.push_back(Memory(procedure, pair.indicator, 4));
            }
        }
        return lines;
    }

    char columns_[2][8] = {};
    SQLLEN columnIndicators_[2] = {};
    char parameters_[2][8] = {};
    SQLLEN parameterIndicators_[2] = {};
    std::vector<ServerPair> columnPairs_;
    std::vector<ServerPair> parameterPairs_;
};

TEST_F(FreeStatement, EachOptionReleasesItsRecordsAfterTheRemoteCall) {
    const struct {
        SQLUSMALLINT option;
        bool columns;
        bool parameters;
    } cases[] = {
        {SQL_CLOSE, false, false}, {SQL_DROP, true, true}, {SQL_UNBIND, true, false},
        {SQL_RESET_PARAMS, false, true}, {7, false, false},
    };
    unsigned long long s = 0x5800;
    for (const auto& c : cases) {
        s += 0x10;
        BindTwoOfEach(s);
        EXPECT_EQ(driver_.freeStmt(Statement(s), c.option), SQL_SUCCESS) << c.option;
        Strings expected = {"RpcSQLFreeStmt StatementHandle=" + std::to_string(s) + " Option=" + std::to_string(c.option)};
        if (c.columns) expected = Join({expected, FreeLines(columnPairs_[0]), FreeLines(columnPairs_[1])});
        if (c.parameters) expected = Join({expected, FreeLines(parameterPairs_[0]), FreeLines(parameterPairs_[1])});
        EXPECT_EQ(NewCalls(), expected) << c.option;
        if (c.option == SQL_DROP) {
            ExpectGone(s);
            continue;
        }
        EXPECT_EQ(TransferCalls(s), Join({c.columns ? Strings() : ColumnReads(),
                                          c.parameters ? Strings() : ParameterTransfers()}))
            << c.option;
    }
}

TEST_F(FreeStatement, ReleasesWhateverTheServerAnswersButNothingWhenTheCallRaises) {
    const unsigned long long s = 0x5900;
    BindTwoOfEach(s);
    Script("RpcSQLFreeStmt raise=1722\n");
    EXPECT_EQ(driver_.freeStmt(Statement(s), SQL_DROP), SQL_ERROR);
    EXPECT_EQ(TakeDebugOutput(), (Strings{"\n *** QelOdbcDriver: \n *** Runtime reported exception 0x6ba = 1722\n"}));
    Script("");
    NewCalls();
    EXPECT_EQ(TransferCalls(s), Join({ColumnReads(), ParameterTransfers()})) << "the records stay";

    Script("RpcSQLFreeStmt result=-1\n");
    EXPECT_EQ(driver_.freeStmt(Statement(s), SQL_DROP), SQL_ERROR);
    EXPECT_EQ(NewCalls(), Join({{"RpcSQLFreeStmt StatementHandle=" + std::to_string(s) + " Option=1"},
                                FreeLines(columnPairs_[0]), FreeLines(columnPairs_[1]),
                                FreeLines(parameterPairs_[0]), FreeLines(parameterPairs_[1])}));
    Script("");
    EXPECT_EQ(TransferCalls(s), Strings());
}

TEST_F(FreeStatement, AReleaseThatFailsKeepsTheRestAndNeverFreesAnAddressTwice) {
    const unsigned long long s = 0x5A00;
    BindTwoOfEach(s);
    Script("RpcFreeServerMemory raise=1722\n");
    EXPECT_EQ(driver_.freeStmt(Statement(s), SQL_UNBIND), SQL_SUCCESS) << "the server's result";
    EXPECT_EQ(TakeDebugOutput(), (Strings{"\n *** QelOdbcDriver: \n *** Runtime reported exception 0x6ba = 1722\n"}));
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLFreeStmt StatementHandle=" + std::to_string(s) + " Option=2",
                                   FreeLine(columnPairs_[0].value)}));
    Script("");
    EXPECT_EQ(driver_.freeStmt(Statement(s), SQL_UNBIND), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), Join({{"RpcSQLFreeStmt StatementHandle=" + std::to_string(s) + " Option=2"},
                                FreeLines(columnPairs_[1])}))
        << "the first column's record went with its first free";
}

TEST_F(FreeStatement, FreeingAStatementHandleReleasesBeforeTheRemoteCall) {
    const unsigned long long s = 0x5B00;
    BindTwoOfEach(s);
    Script("RpcSQLFreeHandle result=-2\n");
    EXPECT_EQ(driver_.freeHandle(SQL_HANDLE_STMT, Statement(s)), SQL_INVALID_HANDLE);
    EXPECT_EQ(NewCalls(), Join({FreeLines(columnPairs_[0]), FreeLines(columnPairs_[1]), FreeLines(parameterPairs_[0]),
                                FreeLines(parameterPairs_[1]),
                                {"RpcSQLFreeHandle HandleType=3 Handle=" + std::to_string(s)}}));
    Script("");
    ExpectGone(s);
    EXPECT_TRUE(TakeDebugOutput().empty());
}

// Neither a connection or environment whose server value is the
// statement's, nor the statement's own handle given as one of them, takes
// the statement's records.
TEST_F(FreeStatement, FreeingAConnectionOrEnvironmentReleasesNothing) {
    unsigned long long s = 0x5C00;
    for (SQLSMALLINT type : {SQL_HANDLE_DBC, SQL_HANDLE_ENV}) {
        s += 0x10;
        BindTwoOfEach(s);
        EXPECT_EQ(driver_.freeHandle(type, ServerHandle(type, s)), SQL_SUCCESS);
        EXPECT_EQ(NewCalls(), (Strings{"RpcSQLFreeHandle HandleType=" + std::to_string(type) +
                                       " Handle=" + std::to_string(s)}));
        EXPECT_EQ(driver_.freeHandle(type, Statement(s)), SQL_INVALID_HANDLE) << "a statement of the wrong type";
        EXPECT_EQ(NewCalls(), Strings());
        EXPECT_EQ(TransferCalls(s), Join({ColumnReads(), ParameterTransfers()}));
    }
}

TEST_F(BoundColumns, WhileTheSwitchIsOnEachCallTracesItsParametersInOneString) {
    const unsigned long long s = 0x5D00;
    char buffer[16];
    SQLLEN indicator = 0;
    auto pointer = [](const void* p) {
        char text[32];
        snprintf(text, sizeof(text), "[0x%016llX]", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
        return std::string(text);
    };
    const std::string handle = pointer(Statement(s));
    *driver_.traceEnabled = 1;
    EXPECT_EQ(driver_.bindCol(Statement(s), 1, SQL_C_CHAR, buffer, 16, &indicator), SQL_SUCCESS);
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(driver_.freeStmt(Statement(s), SQL_UNBIND), SQL_SUCCESS);
    EXPECT_EQ(driver_.freeHandle(SQL_HANDLE_STMT, Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(TakeDebugOutput(),
              (Strings{"\n QelOdbcDriver: SQLBindCol\n   StatementHandle ( void*) " + handle + "\n   ColumnNumber "
                       "( unsigned short)  1\n   TargetType ( short)  1\n   TargetValue ( void*) " +
                           pointer(buffer) + "\n   BufferLength ( __int64) 16\n   StrLen_or_Ind ( __int64*) " +
                           pointer(&indicator) + "\n     RET:  SQL_SUCCESS\n",
                       "\n QelOdbcDriver: SQLFetch\n   StatementHandle ( void*) " + handle + "\n     RET:  "
                       "SQL_SUCCESS\n",
                       "\n QelOdbcDriver: SQLFreeStmt\n   StatementHandle ( void*) " + handle + "\n   Option ( "
                       "unsigned short)  2\n     RET:  SQL_SUCCESS\n",
                       "\n QelOdbcDriver: SQLFreeHandle\n   HandleType ( short)  3\n   Handle ( void*) " + handle +
                           "\n     RET:  SQL_SUCCESS\n"}));
}

// A column bound without an indicator (legal, and common for fixed-length
// types) receives its value on every fetch; a NULL value there has no
// indicator to report it in, and the fetch fails with 22002.
TEST_F(BoundColumns, AColumnBoundWithoutAnIndicatorReceivesItsValue) {
    const unsigned long long s = 0x7E00;
    long id = 0;
    char name[8] = {};
    EXPECT_EQ(driver_.bindCol(Statement(s), 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(driver_.bindCol(Statement(s), 2, SQL_C_CHAR, name, sizeof(name), nullptr), SQL_SUCCESS);
    Strings calls = NewCalls();
    std::vector<ServerPair> pairs = NewPairs();
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(calls, Join({BindLines(s, 1, SQL_C_SLONG, 4, pairs[0]), BindLines(s, 2, SQL_C_CHAR, 8, pairs[1])}));
    long serverId = 42;
    WriteServer(pairs[0].value, &serverId, 4);
    WriteServerIndicator(pairs[0].indicator, 4);
    WriteServer(pairs[1].value, "abc", 4);
    WriteServerIndicator(pairs[1].indicator, 3);
    Script("RpcSQLFetch result=0\n");
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(id, 42);
    EXPECT_EQ(std::string(name), "abc");
    NewCalls();

    WriteServerIndicator(pairs[1].indicator, SQL_NULL_DATA);
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_ERROR);
    EXPECT_EQ(id, 42);
    auto getDiagRec = DriverExport<SQLRETURN(SQL_API*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*,
                                                       SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*)>(folder_, "SQLGetDiagRecW");
    ASSERT_NE(getDiagRec, nullptr);
    SQLWCHAR sqlstate[6] = {};
    EXPECT_EQ(getDiagRec(SQL_HANDLE_STMT, Statement(s), 1, sqlstate, nullptr, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(sqlstate)), L"22002");
    EXPECT_EQ(driver_.freeStmt(Statement(s), SQL_UNBIND), SQL_SUCCESS);
    NewCalls();
    EXPECT_TRUE(TakeDebugOutput().empty());
}

// A scrolling fetch moves the bound columns exactly as SQLFetch does: the
// fetch, then value and indicator of each record; no data moves nothing.
TEST_F(BoundColumns, AScrollingFetchTransfersTheBoundColumnsAsAFetchDoes) {
    typedef SQLRETURN(SQL_API * FetchScrollFunction)(SQLHSTMT, SQLSMALLINT, SQLLEN);
    auto fetchScroll = DriverExport<FetchScrollFunction>(folder_, "SQLFetchScroll");
    const unsigned long long s = 0x5E00;
    char buffers[2][8];
    SQLLEN indicators[2] = {};
    std::vector<ServerPair> pairs = BindColumns(s, 2, buffers, indicators);
    ASSERT_EQ(pairs.size(), 2u);
    NewCalls();
    memset(buffers, 0, sizeof(buffers));
    WriteServer(pairs[1].value, "scroll!", 8);
    WriteServerIndicator(pairs[1].indicator, 7);
    const std::string scroll = "RpcSQLFetchScroll StatementHandle=" + std::to_string(s) + " FetchOrientation=5 FetchOffset=2";
    EXPECT_EQ(fetchScroll(Statement(s), SQL_FETCH_ABSOLUTE, 2), SQL_SUCCESS);
    Strings calls = NewCalls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0], scroll);
    EXPECT_EQ(std::string(buffers[1], 8), std::string("scroll!\0", 8));
    EXPECT_EQ(indicators[1], 7);
    Script("RpcSQLFetchScroll result=100");
    EXPECT_EQ(fetchScroll(Statement(s), SQL_FETCH_ABSOLUTE, 2), SQL_NO_DATA);
    EXPECT_EQ(NewCalls(), Strings{scroll});
    Script("");
    EXPECT_EQ(driver_.freeStmt(Statement(s), SQL_UNBIND), SQL_SUCCESS);
}

// Two threads fetching on one statement while the server is slow with every
// read: each fetch and the reads of its columns are one step (the log shows
// each fetch followed by its own reads, never another fetch between them),
// and SQLCancel from a third thread reaches the server meanwhile.
TEST_F(BoundColumns, EachFetchOfTwoThreadsOnOneStatementIsOneStepAndCancelStillArrives) {
    const unsigned long long s = 0x5A00;
    char buffers[2][8];
    SQLLEN indicators[2];
    std::vector<ServerPair> pairs = BindColumns(s, 2, buffers, indicators);
    ASSERT_EQ(pairs.size(), 2u);
    auto cancel = DriverExport<SQLRETURN(SQL_API*)(SQLHSTMT)>(folder_, "SQLCancel");
    ASSERT_NE(cancel, nullptr);
    NewCalls();
    Script("RpcReadServerMemory delay-ms=10\n");
    const int fetchesPerThread = 4;
    volatile LONG fetched = 0;
    auto fetch = [&] {
        for (int i = 0; i < fetchesPerThread; ++i) {
            EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
            InterlockedIncrement(&fetched);
        }
    };
    std::thread first(fetch);
    std::thread second(fetch);
    Sleep(30);
    EXPECT_EQ(cancel(Statement(s)), SQL_SUCCESS);
    LONG fetchedAtCancel = fetched;
    first.join();
    second.join();
    Script("");
    EXPECT_LT(fetchedAtCancel, 2 * fetchesPerThread) << "SQLCancel waited for the fetches";

    Strings calls = NewCalls();
    const std::string cancelLine = "RpcSQLCancel StatementHandle=" + std::to_string(s);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), cancelLine), 1);
    calls.erase(std::remove(calls.begin(), calls.end(), cancelLine), calls.end());
    Strings oneFetch = Join({{FetchLine(s)}, ReadLines(pairs[0], 8), ReadLines(pairs[1], 8)});
    ASSERT_EQ(calls.size(), 2 * fetchesPerThread * oneFetch.size());
    for (size_t at = 0; at < calls.size(); at += oneFetch.size()) {
        EXPECT_EQ(Strings(calls.begin() + at, calls.begin() + at + oneFetch.size()), oneFetch) << "line " << at;
    }
}
