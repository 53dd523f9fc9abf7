// SQLCancel from a second thread racing the fetches of a result, as an
// application that cancels a read meets it: the real DLL, the real server
// and a writable hosted driver (SQLite's, registered under the Access
// driver's name through ODBCSYSINI).  SQLite's driver is not safe against
// a cancel during a fetch: it may fault inside the server.  Whatever it
// does, every call answers with one of ODBC's return codes, a failed fetch
// comes with a diagnostic record, and the server goes on serving:
// afterwards a new statement on the same connection reads the whole table.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>

#include <atomic>
#include <climits>
#include <map>
#include <string>
#include <thread>

#include "common/return_codes.h"
#include "driver_folder.h"
#include "odbc_exports.h"
#include "real_server.h"
#include "stand_in_session.h"

namespace {

const int TableRows = 200;
const int Rounds = 300;
// Rows wide enough that the hosted driver spends a while copying each.
const int PadBytes = 2048;

bool ProcessRunning(unsigned long processId) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (process == nullptr) return false;
    bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

// Spins for the given microseconds: a sleep would be far coarser.
void Spin(long microseconds) {
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    do {
        QueryPerformanceCounter(&now);
    } while ((now.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart < microseconds);
}

// The thread that cancels: started once, so that starting a thread never
// delays a cancel.  Each round it waits until the fetches reach the given
// row, then for the given delay, and cancels the statement, unless the
// fetches ended first.
class Canceller {
public:
    explicit Canceller(const OdbcExports& odbc) : odbc_(odbc), thread_([this] { Run(); }) {}
    ~Canceller() {
        Start(SQL_NULL_HSTMT, -1, 0);
        thread_.join();
        CloseHandle(go_);
        CloseHandle(finished_);
    }

    void Start(SQLHSTMT statement, int row, long delayMicroseconds) {
        statement_ = statement;
        row_ = row;
        delay_ = delayMicroseconds;
        cancelled_ = false;
        stopped_.store(false);
        fetching.store(0);
        SetEvent(go_);
    }

    // Waits for the round's cancel, if it was made.
    void Finish() {
        stopped_.store(true);
        fetching.store(INT_MAX);
        WaitForSingleObject(finished_, INFINITE);
    }

    bool Cancelled() const { return cancelled_; }
    SQLRETURN Result() const { return result_; }
    // The fetch under way when SQLCancel returned.
    int ReturnedDuring() const { return returnedDuring_; }

    std::atomic<int> fetching{0};  // the number of the fetch under way

private:
    void Run() {
        for (;;) {
            WaitForSingleObject(go_, INFINITE);
            if (row_ < 0) return;
            while (fetching.load() < row_) YieldProcessor();
            Spin(delay_);
            cancelled_ = !stopped_.load();
            if (cancelled_) {
                result_ = odbc_.Cancel(statement_);
                returnedDuring_ = fetching.load();
            }
            SetEvent(finished_);
        }
    }

    const OdbcExports& odbc_;
    HANDLE go_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE finished_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    SQLHSTMT statement_ = SQL_NULL_HSTMT;
    int row_ = 0;
    long delay_ = 0;
    std::atomic<bool> stopped_{false};
    bool cancelled_ = false;
    SQLRETURN result_ = SQL_SUCCESS;
    int returnedDuring_ = 0;
    std::thread thread_;
};

}  // namespace

class CancelRace : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = PrepareRealServerFolder("cancel-race");
        LoadDriverWithRealServer(folder_);
        odbc_ = FindOdbcExports(folder_.module);
    }
    static void TearDownTestSuite() { UnloadDriver(folder_); }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ConnectToStandIn(odbc_, &environment_, &connection_));
        // Found once connected: the server may start with the first call.
        serverProcessId_ = FindServerOf(GetCurrentProcessId());
        ASSERT_NE(serverProcessId_, 0u);
        SQLHSTMT statement = SQL_NULL_HSTMT;
        ASSERT_EQ(odbc_.AllocHandle(SQL_HANDLE_STMT, connection_, &statement), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(Execute(statement, L"DROP TABLE IF EXISTS CancelItems")));
        ASSERT_TRUE(SQL_SUCCEEDED(Execute(statement, L"CREATE TABLE CancelItems (Id INTEGER, Name TEXT, Pad TEXT)")));
        std::wstring pad = L", printf('%.*c', " + std::to_wstring(PadBytes - 1) + L", 'x')";
        ASSERT_TRUE(SQL_SUCCEEDED(Execute(statement, NumberedRowsInsert(L"CancelItems", TableRows, pad))));
        EXPECT_EQ(odbc_.FreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
    }

    void TearDown() override {
        EXPECT_EQ(odbc_.Disconnect(connection_), SQL_SUCCESS);
        EXPECT_EQ(odbc_.FreeHandle(SQL_HANDLE_DBC, connection_), SQL_SUCCESS);
        EXPECT_EQ(odbc_.FreeHandle(SQL_HANDLE_ENV, environment_), SQL_SUCCESS);
    }

    SQLRETURN Execute(SQLHSTMT statement, const std::wstring& sql) { return ExecuteText(odbc_, statement, sql); }

    // The handle's first diagnostic record as "STATE message", or empty.
    std::string FirstRecord(SQLSMALLINT type, SQLHANDLE handle) { return FirstRecordText(odbc_, type, handle); }

    int RowsReadWhole() { return ::RowsReadWhole(odbc_, connection_, L"CancelItems"); }

    static DriverFolder folder_;
    static OdbcExports odbc_;
    SQLHENV environment_ = SQL_NULL_HENV;
    SQLHDBC connection_ = SQL_NULL_HDBC;
    unsigned long serverProcessId_ = 0;
};

DriverFolder CancelRace::folder_;
OdbcExports CancelRace::odbc_;

// Each round executes the read on a new statement, fetches on this thread
// and cancels from the other once the fetches have begun: at one of the
// first 16 fetches and up to a millisecond into it, a different pair each
// round, so that the cancel meets the fetch at every stage.  The round's
// statement is freed afterwards, whatever the race left of it.
TEST_F(CancelRace, CancelRacingAFetchAnswersOnlyOdbcCodesAndTheServerGoesOnServing) {
    std::map<std::string, int> endings;  // how the rounds' fetches ended, and how often
    int foreign = 0, unexplained = 0;
    long id = 0;
    char name[32] = {}, pad[PadBytes] = {};
    SQLLEN indicators[3] = {};
    Canceller canceller(odbc_);
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(round);
        SQLHSTMT statement = SQL_NULL_HSTMT;
        ASSERT_EQ(odbc_.AllocHandle(SQL_HANDLE_STMT, connection_, &statement), SQL_SUCCESS);
        odbc_.BindCol(statement, 1, SQL_C_SLONG, &id, 0, &indicators[0]);
        odbc_.BindCol(statement, 2, SQL_C_CHAR, name, sizeof(name), &indicators[1]);
        odbc_.BindCol(statement, 3, SQL_C_CHAR, pad, sizeof(pad), &indicators[2]);
        SQLRETURN executed = Execute(statement, L"SELECT Id, Name, Pad FROM CancelItems");
        ASSERT_TRUE(SQL_SUCCEEDED(executed)) << executed << " " << FirstRecord(SQL_HANDLE_STMT, statement);
        canceller.Start(statement, 1 + round % 16, round * 37 % 100 * 10);
        SQLRETURN result = SQL_SUCCESS;
        int fetch = 0;
        while (fetch <= TableRows && SQL_SUCCEEDED(result)) {
            canceller.fetching.store(++fetch);
            result = odbc_.Fetch(statement);
        }
        canceller.Finish();
        if (!IsOdbcReturnCode(result)) ++foreign;
        EXPECT_TRUE(IsOdbcReturnCode(result)) << "SQLFetch answered " << result;
        if (canceller.Cancelled()) {
            EXPECT_TRUE(IsOdbcReturnCode(canceller.Result())) << "SQLCancel answered " << canceller.Result();
        }
        std::string ending = std::to_string(result);
        if (result == SQL_ERROR) {
            // The last fetch's records, unless a cancel that returned after
            // it began replaced them (as every call on the statement does).
            std::string record = FirstRecord(SQL_HANDLE_STMT, statement);
            if (record.empty() && (!canceller.Cancelled() || canceller.ReturnedDuring() < fetch)) ++unexplained;
            ending += " " + record.substr(0, 80);
        }
        ++endings[ending];
        SQLRETURN freed = odbc_.FreeHandle(SQL_HANDLE_STMT, statement);
        EXPECT_TRUE(IsOdbcReturnCode(freed)) << "SQLFreeHandle answered " << freed;
        ASSERT_TRUE(ProcessRunning(serverProcessId_)) << "the server ended";
    }
    for (const auto& ending : endings) printf("%4d rounds ended with %s\n", ending.second, ending.first.c_str());
    EXPECT_EQ(foreign, 0) << "answers that are not ODBC return codes";
    EXPECT_EQ(unexplained, 0) << "failed fetches without a diagnostic record";
    EXPECT_TRUE(ProcessRunning(serverProcessId_));
    EXPECT_EQ(RowsReadWhole(), TableRows) << "a new statement on the connection reads the whole table";
}
