// A fault inside the hosted driver, through the server's procedures on the
// real server: SQLite's ODBC driver (registered under the Access driver's
// name through this program's ODBCSYSINI) told to count the rows it fetches
// at an address where nothing is mapped (the integer procedure of the first
// interface hands a pointer attribute's value over as the address itself)
// writes there and faults.  The fetch answers SQL_ERROR with the server's own
// record ahead of the hosted driver's, the server goes on serving, and the
// statement's next call reaching the hosted driver drops the record.
//
// Under Wine a fault inside a Linux hosted driver reaches the server not as
// an exception but as the low half of its status returned by odbc32 (5 for
// an access fault), which the server reports as a code that is not ODBC's.
#include <windows.h>
#include <rpc.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <string.h>
#include <wchar.h>

#include <string>

#include "LumetraOdbcExt.h"  // ServerAddress, beside the first interface
#include "LumetraOdbcRpc.h"
#include "driver_folder.h"
#include "real_server.h"
#include "remote_call.h"
#include "remote_session.h"

namespace {

const wchar_t NotAnOdbcCode[] = L"the Access driver returned 5, which is not an ODBC return code";
const wchar_t Faulted[] = L"the Access driver faulted (0xc0000005)";

struct Record {
    short result = SQL_ERROR;
    std::wstring state;
    long native = 0;
    std::wstring message;
};

Record DiagnosticRecord(short type, hyper handle, short number) {
    Record record;
    wchar_t state[6] = {};
    wchar_t message[256] = {};
    short length = 0;
    record.result =
        Remote([&] { return RpcSQLGetDiagRec(type, handle, number, state, &record.native, message, 256, &length); });
    record.state = state;
    record.message = message;
    return record;
}

}  // namespace

class HostedFault : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = PrepareRealServerFolder("hosted-fault");
        LoadDriverWithRealServer(folder_);
        BindToDriverServer(folder_, &ServerBinding);
    }

    static void TearDownTestSuite() { UnbindAndUnloadDriver(folder_, &ServerBinding); }

    void SetUp() override {
        ASSERT_NE(ServerBinding, nullptr);
        ASSERT_NO_FATAL_FAILURE(
            OpenFreshDatabaseSession(L"hosted-fault", &database_, &environment_, &connection_, &statement_));
        ASSERT_EQ(Execute(L"CREATE TABLE Items (Id INTEGER)"), SQL_SUCCESS);
        ASSERT_EQ(Execute(L"INSERT INTO Items VALUES (1), (2), (3)"), SQL_SUCCESS);
    }

    void TearDown() override {
        CloseRemoteSession(environment_, connection_, statement_);
        DeleteFileW(database_.c_str());
    }

    short Execute(const std::wstring& sql) { return RemoteExecDirect(statement_, sql); }

    short SetAttribute(long attribute, long value) {
        return Remote([&] { return RpcSQLSetStmtAttrInt(statement_, attribute, value, 0); });
    }

    // Binds column 1 and has the hosted driver count the rows it fetches at
    // 0x100, at the bottom of the address space; the fetch's answer.
    short FetchIntoUnmappedMemory() {
        EXPECT_EQ(Execute(L"SELECT Id FROM Items ORDER BY Id"), SQL_SUCCESS);
        ServerAddress value = 0, indicator = 0;
        EXPECT_EQ(Remote([&] { return RpcSQLBindCol(statement_, 1, SQL_C_SLONG, &value, 4, &indicator); }),
                  SQL_SUCCESS);
        EXPECT_EQ(SetAttribute(SQL_ATTR_ROWS_FETCHED_PTR, 0x100), SQL_SUCCESS);
        return Remote([&] { return RpcSQLFetch(statement_); });
    }

    static DriverFolder folder_;
    hyper environment_ = 0, connection_ = 0, statement_ = 0;
    std::wstring database_;
};

DriverFolder HostedFault::folder_;

TEST_F(HostedFault, TheFaultingCallFailsWithTheServersRecordFirstAndTheServerGoesOnServing) {
    ASSERT_EQ(FetchIntoUnmappedMemory(), SQL_ERROR);

    Record first = DiagnosticRecord(SQL_HANDLE_STMT, statement_, 1);
    EXPECT_EQ(first.result, SQL_SUCCESS);
    EXPECT_EQ(first.state, L"HY000");
    // A Windows hosted driver's fault arrives as the exception; a Linux one
    // under Wine as its status's low half.
    EXPECT_TRUE(first.message == NotAnOdbcCode || first.message == Faulted)
        << std::string(first.message.begin(), first.message.end());
    EXPECT_EQ(first.native, first.message == Faulted ? static_cast<long>(0xC0000005u) : 5L);
    // The same record field by field, and the header counts it.
    wchar_t text[256] = {};
    short length = 0;
    EXPECT_EQ(Remote([&] {
                  return RpcSQLGetDiagField(SQL_HANDLE_STMT, statement_, 1, SQL_DIAG_MESSAGE_TEXT,
                                            reinterpret_cast<byte*>(text), sizeof(text), &length);
              }),
              SQL_SUCCESS);
    EXPECT_EQ(first.message, text);
    EXPECT_EQ(length, static_cast<short>(first.message.size() * sizeof(wchar_t)));
    long native = 0;
    EXPECT_EQ(Remote([&] {
                  return RpcSQLGetDiagField(SQL_HANDLE_STMT, statement_, 1, SQL_DIAG_NATIVE,
                                            reinterpret_cast<byte*>(&native), sizeof(native), &length);
              }),
              SQL_SUCCESS);
    EXPECT_EQ(native, first.native);
    long count = 0;
    EXPECT_EQ(Remote([&] {
                  return RpcSQLGetDiagField(SQL_HANDLE_STMT, statement_, 0, SQL_DIAG_NUMBER,
                                            reinterpret_cast<byte*>(&count), sizeof(count), &length);
              }),
              SQL_SUCCESS);
    long hostedCount = 0;
    while (DiagnosticRecord(SQL_HANDLE_STMT, statement_, static_cast<short>(hostedCount + 2)).result == SQL_SUCCESS) {
        ++hostedCount;
    }
    EXPECT_EQ(count, hostedCount + 1) << "the server's record and the hosted driver's";
    // Asked again, the record is still there: it goes with the next call.
    EXPECT_EQ(DiagnosticRecord(SQL_HANDLE_STMT, statement_, 1).message, first.message);

    // The statement's next call reaches the hosted driver and drops it; the
    // statement and the server work on.
    EXPECT_TRUE(SQL_SUCCEEDED(Remote([&] { return RpcSQLFreeStmt(statement_, SQL_CLOSE); })));
    EXPECT_NE(DiagnosticRecord(SQL_HANDLE_STMT, statement_, 1).state, L"HY000");
    EXPECT_EQ(Remote([&] { return RpcSQLFreeStmt(statement_, SQL_UNBIND); }), SQL_SUCCESS);
    EXPECT_EQ(SetAttribute(SQL_ATTR_ROWS_FETCHED_PTR, 0), SQL_SUCCESS);
    ASSERT_EQ(Execute(L"SELECT count(*) FROM Items"), SQL_SUCCESS);
    ASSERT_EQ(Remote([&] { return RpcSQLFetch(statement_); }), SQL_SUCCESS);
    long rows = 0, indicator = 0;
    EXPECT_EQ(Remote([&] {
                  return RpcSQLGetData(statement_, 1, SQL_C_SLONG, reinterpret_cast<byte*>(&rows), 4, &indicator);
              }),
              SQL_SUCCESS);
    EXPECT_EQ(rows, 3);
}

// The blocks of RpcSQLBindCol hold one row: a row array, or a bind offset
// that moves every write, never reaches the hosted driver through the first
// interface's procedures, whose fetches would write past them.
TEST_F(HostedFault, RowArraysThatWouldWritePastTheOneRowBlocksAreRefused) {
    EXPECT_EQ(SetAttribute(SQL_ATTR_ROW_ARRAY_SIZE, 2), SQL_ERROR);
    EXPECT_EQ(SetAttribute(SQL_ATTR_ROW_BIND_OFFSET_PTR, 0x100), SQL_ERROR);
    long offset = 0;
    EXPECT_EQ(Remote([&] {
                  return RpcSQLSetStmtAttrPtr(statement_, SQL_ATTR_ROW_BIND_OFFSET_PTR, reinterpret_cast<byte*>(&offset),
                                              SQL_IS_POINTER);
              }),
              SQL_ERROR);
    EXPECT_EQ(SetAttribute(SQL_ATTR_ROW_ARRAY_SIZE, 1), SQL_SUCCESS);
    ASSERT_EQ(Execute(L"SELECT Id FROM Items ORDER BY Id"), SQL_SUCCESS);
    ServerAddress value = 0, indicator = 0;
    ASSERT_EQ(Remote([&] { return RpcSQLBindCol(statement_, 1, SQL_C_SLONG, &value, 4, &indicator); }), SQL_SUCCESS);
    EXPECT_EQ(Remote([&] { return RpcSQLFetch(statement_); }), SQL_SUCCESS);
    long id = 0;
    EXPECT_EQ(Remote([&] { return RpcReadServerMemory(reinterpret_cast<byte*>(&id), value, 4); }), 1);
    EXPECT_EQ(id, 1);
}
