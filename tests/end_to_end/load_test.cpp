// The driver under load, as a threaded application meets it: the real DLL,
// the real server and a writable hosted driver (SQLite's, registered under
// the Access driver's name through ODBCSYSINI; without a Database attribute
// it opens one default database).  Two threads on
// one statement read each row once and whole; binding, unbinding and
// freeing leave the server's memory where it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "driver_folder.h"
#include "odbc_exports.h"
#include "real_server.h"
#include "stand_in_session.h"

namespace {

const int TableRows = 300;

}  // namespace

class UnderLoad : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = PrepareRealServerFolder("under-load");
        LoadDriverWithRealServer(folder_);
        odbc_ = FindOdbcExports(folder_.module);
    }
    static void TearDownTestSuite() { UnloadDriver(folder_); }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ConnectToStandIn(odbc_, &environment_, &connection_));
        ASSERT_EQ(odbc_.AllocHandle(SQL_HANDLE_STMT, connection_, &statement_), SQL_SUCCESS);
    }

    void TearDown() override {
        if (statement_ != SQL_NULL_HSTMT) EXPECT_EQ(odbc_.FreeHandle(SQL_HANDLE_STMT, statement_), SQL_SUCCESS);
        EXPECT_EQ(odbc_.Disconnect(connection_), SQL_SUCCESS);
        EXPECT_EQ(odbc_.FreeHandle(SQL_HANDLE_DBC, connection_), SQL_SUCCESS);
        EXPECT_EQ(odbc_.FreeHandle(SQL_HANDLE_ENV, environment_), SQL_SUCCESS);
    }

    SQLRETURN Execute(SQLHSTMT statement, const std::wstring& sql) { return ExecuteText(odbc_, statement, sql); }

    // A table of TableRows rows: Id 1.., and Name "row <Id>".
    void MakeTable() {
        ASSERT_TRUE(SQL_SUCCEEDED(Execute(statement_, L"DROP TABLE IF EXISTS Items")));
        ASSERT_TRUE(SQL_SUCCEEDED(Execute(statement_, L"CREATE TABLE Items (Id INTEGER, Name TEXT)")));
        ASSERT_TRUE(SQL_SUCCEEDED(Execute(statement_, NumberedRowsInsert(L"Items", TableRows))));
    }

    static DriverFolder folder_;
    static OdbcExports odbc_;
    SQLHENV environment_ = SQL_NULL_HENV;
    SQLHDBC connection_ = SQL_NULL_HDBC;
    SQLHSTMT statement_ = SQL_NULL_HSTMT;
};

DriverFolder UnderLoad::folder_;
OdbcExports UnderLoad::odbc_;

// Both threads fetch until the end of the result: between them they make
// one successful fetch per row, never two of one row.
TEST_F(UnderLoad, TwoThreadsOnOneStatementReadEachRowOnceAndWhole) {
    MakeTable();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(SQL_SUCCEEDED(Execute(statement_, L"SELECT Id, Name FROM Items")));
        struct Reader {
            int fetched = 0;
            int failed = 0;
        } readers[2];
        // The threads share the statement's bound buffers; only the number
        // of successful fetches is theirs.
        long id = 0;
        char name[32];
        SQLLEN idIndicator = 0, nameIndicator = 0;
        ASSERT_EQ(odbc_.BindCol(statement_, 1, SQL_C_SLONG, &id, 0, &idIndicator), SQL_SUCCESS);
        ASSERT_EQ(odbc_.BindCol(statement_, 2, SQL_C_CHAR, name, sizeof(name), &nameIndicator), SQL_SUCCESS);
        auto read = [&](Reader* reader) {
            for (;;) {
                SQLRETURN result = odbc_.Fetch(statement_);
                if (result == SQL_NO_DATA) break;
                if (!SQL_SUCCEEDED(result)) {
                    ++reader->failed;
                    break;
                }
                ++reader->fetched;
            }
        };
        std::thread first(read, &readers[0]);
        std::thread second(read, &readers[1]);
        first.join();
        second.join();
        EXPECT_EQ(readers[0].failed + readers[1].failed, 0);
        EXPECT_EQ(readers[0].fetched + readers[1].fetched, TableRows) << "one successful fetch per row";
        ASSERT_EQ(odbc_.FreeStmt(statement_, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_EQ(odbc_.FreeStmt(statement_, SQL_UNBIND), SQL_SUCCESS);
    }
}

// Each thread has a statement of its own on the one connection and binds
// its own buffers: every row of every read is whole and in order.
TEST_F(UnderLoad, ThreadsOnStatementsOfOneConnectionEachReadTheWholeTable) {
    MakeTable();
    const int threads = 4;
    int whole[threads] = {};
    auto read = [&](int index) {
        SQLHSTMT statement = SQL_NULL_HSTMT;
        if (odbc_.AllocHandle(SQL_HANDLE_STMT, connection_, &statement) != SQL_SUCCESS) return;
        long id = 0;
        char name[32] = {};
        SQLLEN idIndicator = 0, nameIndicator = 0;
        odbc_.BindCol(statement, 1, SQL_C_SLONG, &id, 0, &idIndicator);
        odbc_.BindCol(statement, 2, SQL_C_CHAR, name, sizeof(name), &nameIndicator);
        if (SQL_SUCCEEDED(Execute(statement, L"SELECT Id, Name FROM Items ORDER BY Id"))) {
            while (SQL_SUCCEEDED(odbc_.Fetch(statement))) {
                if (id == whole[index] + 1 && std::string(name) == "row " + std::to_string(id)) ++whole[index];
            }
        }
        odbc_.FreeHandle(SQL_HANDLE_STMT, statement);
    };
    std::vector<std::thread> running;
    for (int index = 0; index < threads; ++index) running.emplace_back(read, index);
    for (std::thread& thread : running) thread.join();
    for (int index = 0; index < threads; ++index) EXPECT_EQ(whole[index], TableRows) << "thread " << index;
}

// A megabyte column bound anew, over and over, without a buffer (the usual
// way to unbind one), without an indicator and with both, on a live
// statement and then on statements freed with their bindings: the server
// ends where it began.
TEST_F(UnderLoad, BindingAnewUnbindingAndFreeingKeepTheServersMemoryFlat) {
    MakeTable();
    ASSERT_NE(folder_.serverProcessId, 0u);
    std::vector<char> buffer(1 << 20);
    SQLLEN indicator = 0;
    auto bindAnew = [&](SQLHSTMT statement, int times) {
        for (int bind = 0; bind < times; ++bind) {
            EXPECT_EQ(odbc_.BindCol(statement, 2, SQL_C_CHAR, nullptr, buffer.size(), nullptr), SQL_SUCCESS);
            EXPECT_EQ(odbc_.BindCol(statement, 2, SQL_C_CHAR, buffer.data(), buffer.size(), nullptr), SQL_SUCCESS);
            EXPECT_EQ(odbc_.BindCol(statement, 2, SQL_C_CHAR, buffer.data(), buffer.size(), &indicator), SQL_SUCCESS);
        }
    };
    // One round first, so that the heap has what a round needs.
    bindAnew(statement_, 1);
    double before = ServerCommittedMegabytes(folder_.serverProcessId);
    ASSERT_GT(before, 0);
    bindAnew(statement_, 50);
    double live = ServerCommittedMegabytes(folder_.serverProcessId);
    for (int repeat = 0; repeat < 3; ++repeat) {
        SQLHSTMT statement = SQL_NULL_HSTMT;
        ASSERT_EQ(odbc_.AllocHandle(SQL_HANDLE_STMT, connection_, &statement), SQL_SUCCESS);
        bindAnew(statement, 20);
        ASSERT_TRUE(SQL_SUCCEEDED(Execute(statement, L"SELECT Id, Name FROM Items")));
        EXPECT_EQ(odbc_.Fetch(statement), SQL_SUCCESS);
        EXPECT_EQ(odbc_.FreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
    }
    double after = ServerCommittedMegabytes(folder_.serverProcessId);
    // 150 and 180 megabyte binds were made; what is left is the heap's slack.
    EXPECT_LT(live - before, 8.0) << before << " MB before, " << live << " MB after the binds on one statement";
    EXPECT_LT(after - before, 8.0) << before << " MB before, " << after << " MB after the freed statements";
}
