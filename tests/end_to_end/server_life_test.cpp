// The server's life as an unlucky application meets it: the real DLL, the
// real server and a writable hosted driver (SQLite's, registered under the
// Access driver's name through ODBCSYSINI).  A killed server leaves dead
// connections that say so and free cleanly, an idle connection is made
// again on the next server, a stopped server is cut short by a time-out or
// by SQLCancel, and reloading the driver after its server died works every
// time without leaving servers behind.  Each test loads a copy of the
// driver of its own.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <thread>
#include <vector>

#include "driver_folder.h"
#include "odbc_exports.h"
#include "real_server.h"
#include "stand_in_session.h"
#include "transport/wire_names.h"

namespace {

const int TableRows = 40;
const wchar_t Table[] = L"LifeItems";

// The servers of this process that are still running.
std::vector<unsigned long> RunningServers() {
    std::vector<unsigned long> servers;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return servers;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == GetCurrentProcessId() && _wcsicmp(entry.szExeFile, WireServerFileName) == 0) {
            servers.push_back(entry.th32ProcessID);
        }
    }
    CloseHandle(snapshot);
    return servers;
}

void KillProcess(unsigned long processId) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId);
    ASSERT_NE(process, nullptr);
    TerminateProcess(process, 9);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
}

// Stops or resumes every thread of the process, as a debugger does.
void SuspendProcess(unsigned long processId, bool suspend) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != processId) continue;
        HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
        if (thread == nullptr) continue;
        if (suspend) {
            SuspendThread(thread);
        } else {
            ResumeThread(thread);
        }
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
}

}  // namespace

class ServerLife : public testing::Test {
protected:
    void SetUp() override {
        folder_ = PrepareRealServerFolder("server-life");
        LoadDriverWithRealServer(folder_);
        odbc_ = FindOdbcExports(folder_.module);
        ASSERT_NE(folder_.serverProcessId, 0u);
        SQLHDBC connection = SQL_NULL_HDBC;
        ASSERT_NO_FATAL_FAILURE(ConnectToStandIn(odbc_, &environment_, &connection));
        SQLHSTMT statement = Statement(connection);
        ASSERT_TRUE(SQL_SUCCEEDED(Execute(statement, L"DROP TABLE IF EXISTS LifeItems")));
        ASSERT_TRUE(SQL_SUCCEEDED(Execute(statement, L"CREATE TABLE LifeItems (Id INTEGER, Name TEXT)")));
        ASSERT_TRUE(SQL_SUCCEEDED(Execute(statement, NumberedRowsInsert(Table, TableRows))));
        Close(connection, statement);
    }

    void TearDown() override {
        if (environment_ != SQL_NULL_HENV) EXPECT_EQ(odbc_.FreeHandle(SQL_HANDLE_ENV, environment_), SQL_SUCCESS);
        folder_.serverProcessId = FindServerOf(GetCurrentProcessId());
        UnloadDriver(folder_);
    }

    SQLHDBC Connect() { return ConnectToStandIn(odbc_, environment_); }

    SQLHSTMT Statement(SQLHDBC connection) {
        SQLHSTMT statement = SQL_NULL_HSTMT;
        EXPECT_EQ(odbc_.AllocHandle(SQL_HANDLE_STMT, connection, &statement), SQL_SUCCESS);
        return statement;
    }

    void Close(SQLHDBC connection, SQLHSTMT statement) {
        EXPECT_EQ(odbc_.FreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
        EXPECT_EQ(odbc_.Disconnect(connection), SQL_SUCCESS);
        EXPECT_EQ(odbc_.FreeHandle(SQL_HANDLE_DBC, connection), SQL_SUCCESS);
    }

    SQLRETURN Execute(SQLHSTMT statement, const std::wstring& sql) { return ExecuteText(odbc_, statement, sql); }

    std::string FirstState(SQLSMALLINT type, SQLHANDLE handle) { return ::FirstState(odbc_, type, handle); }

    SQLUINTEGER ConnectionDead(SQLHDBC connection) {
        SQLUINTEGER dead = 99;
        SQLINTEGER length = 0;
        SQLRETURN result = odbc_.GetConnectAttrW(connection, SQL_ATTR_CONNECTION_DEAD, &dead, sizeof(dead), &length);
        return SQL_SUCCEEDED(result) ? dead : 98;
    }

    int RowsReadWhole(SQLHDBC connection) { return ::RowsReadWhole(odbc_, connection, Table); }

    DriverFolder folder_;
    OdbcExports odbc_;
    SQLHENV environment_ = SQL_NULL_HENV;
};

// A connection in the middle of a read when its server is killed is dead
// (08S01, SQL_CD_TRUE) and frees without the server; one that was idle is
// made again on its next use; a new connection starts a new server.
TEST_F(ServerLife, AKilledServersConnectionsAreDeadOrMadeAgainAndANewConnectionReads) {
    SQLHDBC idle = Connect();
    ASSERT_EQ(RowsReadWhole(idle), TableRows);
    SQLHDBC reading = Connect();
    SQLHSTMT open = Statement(reading);
    ASSERT_TRUE(SQL_SUCCEEDED(Execute(open, L"SELECT Id FROM LifeItems ORDER BY Id")));
    ASSERT_EQ(odbc_.Fetch(open), SQL_SUCCESS);

    unsigned long killed = FindServerOf(GetCurrentProcessId());
    ASSERT_NO_FATAL_FAILURE(KillProcess(killed));

    EXPECT_EQ(odbc_.Fetch(open), SQL_ERROR);
    EXPECT_EQ(FirstState(SQL_HANDLE_STMT, open), "08S01");
    EXPECT_EQ(odbc_.Fetch(open), SQL_ERROR);
    EXPECT_EQ(FirstState(SQL_HANDLE_STMT, open), "08S01");
    EXPECT_EQ(ConnectionDead(reading), static_cast<SQLUINTEGER>(SQL_CD_TRUE));
    SQLHSTMT another = SQL_NULL_HSTMT;
    EXPECT_EQ(odbc_.AllocHandle(SQL_HANDLE_STMT, reading, &another), SQL_ERROR);
    EXPECT_EQ(FirstState(SQL_HANDLE_DBC, reading), "08S01");
    Close(reading, open);

    EXPECT_EQ(RowsReadWhole(idle), TableRows) << "the idle connection was not made again";
    EXPECT_EQ(odbc_.Disconnect(idle), SQL_SUCCESS);
    EXPECT_EQ(odbc_.FreeHandle(SQL_HANDLE_DBC, idle), SQL_SUCCESS);

    SQLHDBC fresh = Connect();
    EXPECT_EQ(RowsReadWhole(fresh), TableRows);
    EXPECT_EQ(odbc_.Disconnect(fresh), SQL_SUCCESS);
    EXPECT_EQ(odbc_.FreeHandle(SQL_HANDLE_DBC, fresh), SQL_SUCCESS);
    std::vector<unsigned long> servers = RunningServers();
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_NE(servers[0], killed);
}

// A server that stops answering (stopped as by a debugger): a statement
// with a query time-out gets HYT00 within it and a grace, and SQLCancel
// from another thread gets a call without one out with HY008; both
// connections are dead afterwards, and once that server is ended a new
// connection works.
TEST_F(ServerLife, AStoppedServerIsCutShortByTheTimeOutAndBySQLCancel) {
    SQLHDBC timed = Connect();
    SQLHSTMT withTimeOut = Statement(timed);
    ASSERT_EQ(odbc_.SetStmtAttrW(withTimeOut, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
    SQLHDBC waiting = Connect();
    SQLHSTMT withoutTimeOut = Statement(waiting);
    unsigned long server = FindServerOf(GetCurrentProcessId());
    ASSERT_NO_FATAL_FAILURE(SuspendProcess(server, true));

    DWORD start = GetTickCount();
    EXPECT_EQ(Execute(withTimeOut, L"SELECT Id FROM LifeItems"), SQL_ERROR);
    DWORD timedOutAfter = GetTickCount() - start;
    EXPECT_EQ(FirstState(SQL_HANDLE_STMT, withTimeOut), "HYT00");
    EXPECT_LT(timedOutAfter, 10000u);
    printf("time-out of 2 s answered after %lu ms\n", static_cast<unsigned long>(timedOutAfter));

    SQLRETURN blocked = SQL_SUCCESS;
    std::thread reader([&] { blocked = Execute(withoutTimeOut, L"SELECT Id FROM LifeItems"); });
    Sleep(500);
    start = GetTickCount();
    EXPECT_EQ(odbc_.Cancel(withoutTimeOut), SQL_SUCCESS);
    reader.join();
    DWORD cancelledAfter = GetTickCount() - start;
    EXPECT_EQ(blocked, SQL_ERROR);
    EXPECT_EQ(FirstState(SQL_HANDLE_STMT, withoutTimeOut), "HY008");
    EXPECT_LT(cancelledAfter, 10000u);
    printf("SQLCancel got the call out after %lu ms\n", static_cast<unsigned long>(cancelledAfter));

    // The stopped server would answer the calls it was sent once it goes
    // on; here it is ended instead, as a user would end a hung process.
    ASSERT_NO_FATAL_FAILURE(KillProcess(server));
    EXPECT_EQ(ConnectionDead(timed), static_cast<SQLUINTEGER>(SQL_CD_TRUE));
    EXPECT_EQ(ConnectionDead(waiting), static_cast<SQLUINTEGER>(SQL_CD_TRUE));
    Close(timed, withTimeOut);
    Close(waiting, withoutTimeOut);
    SQLHDBC fresh = Connect();
    EXPECT_EQ(RowsReadWhole(fresh), TableRows);
    EXPECT_EQ(odbc_.Disconnect(fresh), SQL_SUCCESS);
    EXPECT_EQ(odbc_.FreeHandle(SQL_HANDLE_DBC, fresh), SQL_SUCCESS);
}

// A fetch that waits for a stopped server (on the shared-memory channel
// with our server, over RPC with one of the first interface) is cut short
// by the time-out (HYT00) and by SQLCancel (HY008), and ends with its
// server (08S01).  Each case kills the server after it, and the next
// connects to a new one, which opens a channel of its own.
TEST_F(ServerLife, AWaitingFetchIsCutShortOrEndsWithItsServer) {
    struct Reader {
        SQLHDBC connection = SQL_NULL_HDBC;
        SQLHSTMT statement = SQL_NULL_HSTMT;
        SQLINTEGER id = 0;
        SQLLEN length = 0;
    };
    auto prepare = [&](Reader& r, SQLULEN timeout) {
        r.connection = Connect();
        r.statement = Statement(r.connection);
        if (timeout > 0) {
            EXPECT_EQ(odbc_.SetStmtAttrW(r.statement, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(timeout), 0),
                      SQL_SUCCESS);
        }
        EXPECT_TRUE(SQL_SUCCEEDED(Execute(r.statement, L"SELECT Id FROM LifeItems")));
        EXPECT_EQ(odbc_.BindCol(r.statement, 1, SQL_C_SLONG, &r.id, 0, &r.length), SQL_SUCCESS);
    };
    struct Case {
        const char* what;
        SQLULEN timeout;
        bool cancel;
        const char* state;
    };
    const Case cases[] = {{"the time-out", 2, false, "HYT00"},
                          {"SQLCancel", 0, true, "HY008"},
                          {"the server's end", 0, false, "08S01"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reader r;
        prepare(r, c.timeout);
        unsigned long server = FindServerOf(GetCurrentProcessId());
        ASSERT_NO_FATAL_FAILURE(SuspendProcess(server, true));
        SQLRETURN fetched = SQL_SUCCESS;
        DWORD start = GetTickCount();
        std::thread reader([&] { fetched = odbc_.Fetch(r.statement); });
        if (c.timeout == 0) {
            // Time for the fetch to start waiting, on a busy machine too.
            Sleep(1000);
            if (c.cancel) {
                EXPECT_EQ(odbc_.Cancel(r.statement), SQL_SUCCESS);
            } else {
                ASSERT_NO_FATAL_FAILURE(KillProcess(server));
            }
        }
        reader.join();
        EXPECT_EQ(fetched, SQL_ERROR);
        EXPECT_EQ(FirstState(SQL_HANDLE_STMT, r.statement), c.state);
        EXPECT_LT(GetTickCount() - start, 10000u);
        if (c.cancel || c.timeout > 0) ASSERT_NO_FATAL_FAILURE(KillProcess(server));
        Close(r.connection, r.statement);
    }
    SQLHDBC fresh = Connect();
    EXPECT_EQ(RowsReadWhole(fresh), TableRows);
    EXPECT_EQ(odbc_.Disconnect(fresh), SQL_SUCCESS);
    EXPECT_EQ(odbc_.FreeHandle(SQL_HANDLE_DBC, fresh), SQL_SUCCESS);
    // With our server the three fetches waited on the channel.
    auto* channelCalls = reinterpret_cast<volatile LONG*>(GetProcAddress(folder_.module, "ChannelCalls"));
    ASSERT_NE(channelCalls, nullptr);
    if (!FirstInterfaceOnly()) EXPECT_GE(*channelCalls, 3);
}

// This process's committed private memory in megabytes.
double OwnCommittedMegabytes() {
    unsigned long long committed = 0;
    MEMORY_BASIC_INFORMATION region;
    for (ULONG_PTR address = 0; VirtualQuery(reinterpret_cast<void*>(address), &region, sizeof(region)) != 0;
         address = reinterpret_cast<ULONG_PTR>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) committed += region.RegionSize;
    }
    return static_cast<double>(committed) / (1024.0 * 1024.0);
}

// Loading, connecting, killing the server and unloading, over and over:
// every load connects, at most one server is left, and the client's memory
// stays where it was.
TEST(ServerReload, ReloadingAfterTheServerDiedWorksEveryTimeAndLeavesNoServer) {
    const int Cycles = 100;
    const int WarmUp = 10;
    DriverFolder folder = PrepareRealServerFolder("server-reload");
    double before = 0;
    int connected = 0;
    for (int cycle = 0; cycle < Cycles; ++cycle) {
        if (cycle == WarmUp) before = OwnCommittedMegabytes();
        ASSERT_NO_FATAL_FAILURE(LoadDriverModule(folder));
        OdbcExports odbc = FindOdbcExports(folder.module);
        SQLHENV environment = SQL_NULL_HENV;
        SQLHDBC connection = SQL_NULL_HDBC;
        {
            SCOPED_TRACE("cycle " + std::to_string(cycle));
            ConnectToStandIn(odbc, &environment, &connection);
        }
        if (!HasFailure()) ++connected;
        unsigned long server = FindServerOf(GetCurrentProcessId());
        if (server != 0) ASSERT_NO_FATAL_FAILURE(KillProcess(server));
        // The application frees what it has, as a pool would.
        odbc.Disconnect(connection);
        odbc.FreeHandle(SQL_HANDLE_DBC, connection);
        odbc.FreeHandle(SQL_HANDLE_ENV, environment);
        FreeLibrary(folder.module);
        folder.module = nullptr;
    }
    double after = OwnCommittedMegabytes();
    printf("client committed memory: %.1f MB after %d cycles, %.1f MB after %d\n", before, WarmUp, after, Cycles);
    EXPECT_EQ(connected, Cycles);
    EXPECT_LE(RunningServers().size(), 1u);
    EXPECT_LT(after - before, 4.0) << "the client's memory grew with the cycles";
}
