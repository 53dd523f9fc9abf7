// SQLCancel from a second thread racing the fetches of a result, as an
// application that cancels a long read meets it: the real DLL, the real
// server and a writable hosted driver (SQLite's, registered under the
// Access driver's name through ODBCSYSINI).  SQLite's driver is not safe
// against a cancel during a fetch: it may fault inside the server, or
// return garbage.  Whatever it does, every call answers with one of ODBC's
// return codes, a failure comes with a diagnostic record, and the server
// goes on serving: afterwards a new statement on the same connection reads
// the whole table.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

#include "driver_folder.h"
#include "odbc_exports.h"
#include "real_server.h"

namespace {

const int TableRows = 200;
const int Rounds = 300;
// Each row costs the hosted driver a few milliseconds (a count over every
// pair of rows), so that a cancel sent during a fetch arrives while the
// hosted driver is still working on it.
const wchar_t SlowRead[] =
    L"SELECT Id, Name, (SELECT count(*) FROM CancelItems a, CancelItems b WHERE a.Id + b.Id > t.Id) "
    L"FROM CancelItems t";
// ODBC 3.8's code, which mingw-w64's headers lack.
const SQLRETURN ParamDataAvailable = 101;

bool IsOdbcReturnCode(SQLRETURN result) {
    switch (result) {
        case SQL_SUCCESS:
        case SQL_SUCCESS_WITH_INFO:
        case SQL_ERROR:
        case SQL_INVALID_HANDLE:
        case SQL_STILL_EXECUTING:
        case SQL_NEED_DATA:
        case SQL_NO_DATA:
        case ParamDataAvailable:
            return true;
        default:
            return false;
    }
}

std::string Narrow(const SQLWCHAR* text) {
    std::string narrow;
    for (; *text != 0; ++text) narrow += *text < 128 ? static_cast<char>(*text) : '?';
    return narrow;
}

bool ServerRunning(unsigned long processId) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (process == nullptr) return false;
    bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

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
        ASSERT_NE(folder_.serverProcessId, 0u);
        ASSERT_EQ(odbc_.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment_), SQL_SUCCESS);
        ASSERT_EQ(odbc_.SetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(odbc_.AllocHandle(SQL_HANDLE_DBC, environment_, &connection_), SQL_SUCCESS);
        std::wstring text = L"DRIVER={Microsoft Access Driver (*.mdb)}";
        ASSERT_TRUE(SQL_SUCCEEDED(odbc_.DriverConnectW(connection_, nullptr, reinterpret_cast<SQLWCHAR*>(&text[0]),
                                                       SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
        SQLHSTMT statement = SQL_NULL_HSTMT;
        ASSERT_EQ(odbc_.AllocHandle(SQL_HANDLE_STMT, connection_, &statement), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(Execute(statement, L"DROP TABLE IF EXISTS CancelItems")));
        ASSERT_TRUE(SQL_SUCCEEDED(Execute(statement, L"CREATE TABLE CancelItems (Id INTEGER, Name TEXT)")));
        std::wstring insert = L"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                              std::to_wstring(TableRows) + L") INSERT INTO CancelItems SELECT i, 'row ' || i FROM n";
        ASSERT_TRUE(SQL_SUCCEEDED(Execute(statement, insert)));
        EXPECT_EQ(odbc_.FreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
    }

    void TearDown() override {
        EXPECT_EQ(odbc_.Disconnect(connection_), SQL_SUCCESS);
        EXPECT_EQ(odbc_.FreeHandle(SQL_HANDLE_DBC, connection_), SQL_SUCCESS);
        EXPECT_EQ(odbc_.FreeHandle(SQL_HANDLE_ENV, environment_), SQL_SUCCESS);
    }

    SQLRETURN Execute(SQLHSTMT statement, const std::wstring& sql) {
        std::wstring text = sql;
        return odbc_.ExecDirectW(statement, reinterpret_cast<SQLWCHAR*>(&text[0]), SQL_NTS);
    }

    // The handle's first diagnostic record as "STATE message", or empty.
    std::string FirstRecord(SQLSMALLINT type, SQLHANDLE handle) {
        SQLWCHAR state[6] = {}, message[512] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(odbc_.GetDiagRecW(type, handle, 1, state, &native, message, 512, &length))) return "";
        return Narrow(state) + " " + Narrow(message);
    }

    // Every row of the table, whole and in order, through a new statement.
    int RowsReadWhole() {
        SQLHSTMT statement = SQL_NULL_HSTMT;
        if (odbc_.AllocHandle(SQL_HANDLE_STMT, connection_, &statement) != SQL_SUCCESS) return -1;
        long id = 0;
        char name[32] = {};
        SQLLEN idIndicator = 0, nameIndicator = 0;
        int whole = 0;
        odbc_.BindCol(statement, 1, SQL_C_SLONG, &id, 0, &idIndicator);
        odbc_.BindCol(statement, 2, SQL_C_CHAR, name, sizeof(name), &nameIndicator);
        if (SQL_SUCCEEDED(Execute(statement, L"SELECT Id, Name FROM CancelItems ORDER BY Id"))) {
            while (SQL_SUCCEEDED(odbc_.Fetch(statement))) {
                if (id == whole + 1 && std::string(name) == "row " + std::to_string(id)) ++whole;
            }
        }
        odbc_.FreeHandle(SQL_HANDLE_STMT, statement);
        return whole;
    }

    static DriverFolder folder_;
    static OdbcExports odbc_;
    SQLHENV environment_ = SQL_NULL_HENV;
    SQLHDBC connection_ = SQL_NULL_HDBC;
};

DriverFolder CancelRace::folder_;
OdbcExports CancelRace::odbc_;

// Each round executes the read, fetches on this thread and cancels from
// another once the fetches have begun, a few rows later each round, so
// that the cancel meets the fetch at every stage.  The round's statement
// is freed afterwards, whatever the race left of it.
TEST_F(CancelRace, CancelRacingAFetchAnswersOnlyOdbcCodesAndTheServerGoesOnServing) {
    std::map<std::string, int> failures;  // first records of failed fetches, and how often
    int foreign = 0, unexplained = 0;
    for (int round = 0; round < Rounds; ++round) {
        SQLHSTMT statement = SQL_NULL_HSTMT;
        ASSERT_EQ(odbc_.AllocHandle(SQL_HANDLE_STMT, connection_, &statement), SQL_SUCCESS) << "round " << round;
        long id = 0;
        char name[32] = {};
        SQLLEN idIndicator = 0, nameIndicator = 0;
        odbc_.BindCol(statement, 1, SQL_C_SLONG, &id, 0, &idIndicator);
        odbc_.BindCol(statement, 2, SQL_C_CHAR, name, sizeof(name), &nameIndicator);
        SQLRETURN executed = Execute(statement, SlowRead);
        ASSERT_TRUE(SQL_SUCCEEDED(executed)) << "round " << round << ": " << executed << " "
                                             << FirstRecord(SQL_HANDLE_STMT, statement);

        std::atomic<int> fetching(0);  // the number of the row being fetched
        std::atomic<bool> done(false);
        SQLRETURN cancelled = SQL_SUCCESS;
        const int cancelAfter = 1 + round % 8;
        std::thread canceller([&] {
            while (fetching.load() < cancelAfter && !done.load()) Sleep(0);
            cancelled = odbc_.Cancel(statement);
        });
        SQLRETURN result = SQL_SUCCESS;
        int rows = 0;
        while (rows <= TableRows) {
            fetching.store(rows + 1);
            result = odbc_.Fetch(statement);
            if (!IsOdbcReturnCode(result)) ++foreign;
            if (!SQL_SUCCEEDED(result)) break;
            ++rows;
        }
        done.store(true);
        canceller.join();
        EXPECT_TRUE(IsOdbcReturnCode(result)) << "round " << round << ": SQLFetch answered " << result;
        EXPECT_TRUE(IsOdbcReturnCode(cancelled)) << "round " << round << ": SQLCancel answered " << cancelled;
        if (result == SQL_ERROR) {
            std::string record = FirstRecord(SQL_HANDLE_STMT, statement);
            if (record.empty()) ++unexplained;
            ++failures[record.substr(0, 60)];
        }
        SQLRETURN freed = odbc_.FreeHandle(SQL_HANDLE_STMT, statement);
        EXPECT_TRUE(IsOdbcReturnCode(freed)) << "round " << round << ": SQLFreeHandle answered " << freed;
        ASSERT_TRUE(ServerRunning(folder_.serverProcessId)) << "the server ended in round " << round;
    }
    for (const auto& failure : failures) printf("%4d failed fetches: %s\n", failure.second, failure.first.c_str());
    EXPECT_EQ(foreign, 0) << "answers that are not ODBC return codes";
    EXPECT_EQ(unexplained, 0) << "failed fetches without a diagnostic record";
    EXPECT_TRUE(ServerRunning(folder_.serverProcessId));
    EXPECT_EQ(RowsReadWhole(), TableRows) << "a new statement on the connection reads the whole table";
}
