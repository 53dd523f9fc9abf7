// The real server at the wire: its procedures called directly through the
// program's own client stubs, over the real named pipe, on the real hosted
// Access driver (mdbtools) and the sample node-adodb.mdb.  Covers what the
// driver's entry points cannot reach or must rely on: results of the hosted
// driver coming back unchanged, handles as 64-bit values, the block layout
// of bound buffers, and memory procedures that fail instead of faulting.
#include <windows.h>
#include <rpc.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <functional>
#include <string>
#include <vector>

#include "LumetraOdbcExt.h"  // ServerAddress, beside the first interface
#include "LumetraOdbcRpc.h"
#include "driver_folder.h"
#include "host_process.h"
#include "real_server.h"
#include "remote_call.h"
#include "remote_session.h"

namespace {

// The Users table of the sample, in its stored order.
struct User {
    long id;
    std::wstring name;
};
const User SampleUsers[] = {{1, L"Nuintun"}, {2, L"Angela"}, {3, L"\u5F20\u4E09"}};

std::wstring Text(const wchar_t* characters) { return std::wstring(characters); }

}  // namespace

class Server : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = PrepareRealServerFolder("real-server");
        LoadDriverWithRealServer(folder_);
        BindToDriverServer(folder_, &ServerBinding);
    }

    static void TearDownTestSuite() { UnbindAndUnloadDriver(folder_, &ServerBinding); }

    void SetUp() override {
        // A call through a null binding corrupts Wine's exception frames: never make one.
        ASSERT_NE(ServerBinding, nullptr) << "no binding to the server";
        ASSERT_NE(folder_.serverProcessId, 0u) << "no server process";
    }

    void TearDown() override { CloseRemoteSession(environment_, connection_, statement_); }

    // An ODBC 3 environment, a connection to the sample and a statement.
    void Connect() { OpenRemoteSession(SampleConnectionString(), &environment_, &connection_, &statement_); }

    short Execute(const std::wstring& sql) { return RemoteExecDirect(statement_, sql); }

    static DriverFolder folder_;
    hyper environment_ = 0;
    hyper connection_ = 0;
    hyper statement_ = 0;
};

DriverFolder Server::folder_;

TEST_F(Server, InitServerSaysItCanServe) { EXPECT_NE(Remote([] { return RpcInitServer(); }), 0); }

TEST_F(Server, AConnectedStatementDescribesAndReadsTheUsersTableWithGetData) {
    Connect();
    ASSERT_EQ(Execute(L"SELECT UserId, UserName FROM Users"), SQL_SUCCESS)
        << RemoteDiagnostics(SQL_HANDLE_STMT, statement_);
    short columns = 0;
    EXPECT_EQ(Remote([&] { return RpcSQLNumResultCols(statement_, &columns); }), SQL_SUCCESS);
    EXPECT_EQ(columns, 2);

    wchar_t name[32];
    short nameLength = 0, type = 0, digits = 0, nullable = 0;
    long size = 0;
    EXPECT_EQ(Remote([&] {
                  return RpcSQLDescribeCol(statement_, 2, name, 32, &nameLength, &type, &size, &digits, &nullable);
              }),
              SQL_SUCCESS);
    EXPECT_EQ(Text(name), L"UserName");
    EXPECT_EQ(nameLength, 8);

    for (const User& user : SampleUsers) {
        ASSERT_EQ(Remote([&] { return RpcSQLFetch(statement_); }), SQL_SUCCESS);
        long id = 0;
        long indicator = 0;
        EXPECT_EQ(Remote([&] {
                      return RpcSQLGetData(statement_, 1, SQL_C_SLONG, reinterpret_cast<byte*>(&id), sizeof(id),
                                           &indicator);
                  }),
                  SQL_SUCCESS);
        EXPECT_EQ(id, user.id);
        wchar_t text[64];
        EXPECT_EQ(Remote([&] {
                      return RpcSQLGetData(statement_, 2, SQL_C_WCHAR, reinterpret_cast<byte*>(text), sizeof(text),
                                           &indicator);
                  }),
                  SQL_SUCCESS);
        EXPECT_EQ(Text(text), user.name);
        EXPECT_EQ(indicator, static_cast<long>(user.name.size() * sizeof(wchar_t)));
    }
    EXPECT_EQ(Remote([&] { return RpcSQLFetch(statement_); }), SQL_NO_DATA);
}

TEST_F(Server, BoundColumnsFillServerBlocksThatTheMemoryProceduresRead) {
    Connect();
    struct Binding {
        short column;
        short type;
        long length;
        ServerAddress value = 0;
        ServerAddress indicator = 0;
    } bindings[] = {{1, SQL_C_SLONG, 0}, {2, SQL_C_WCHAR, 42}};
    for (Binding& b : bindings) {
        ASSERT_EQ(Remote([&] { return RpcSQLBindCol(statement_, b.column, b.type, &b.value, b.length, &b.indicator); }),
                  SQL_SUCCESS);
        ASSERT_NE(b.value, 0);
    }
    // One block each: the indicator right after the value, at a 4-byte boundary;
    // a fixed type gets room for its value even with a length of 0.
    EXPECT_EQ(bindings[0].indicator, bindings[0].value + 4);
    EXPECT_EQ(bindings[1].indicator, bindings[1].value + 44);

    ASSERT_EQ(Execute(L"SELECT UserId, UserName FROM Users"), SQL_SUCCESS);
    for (const User& user : SampleUsers) {
        ASSERT_EQ(Remote([&] { return RpcSQLFetch(statement_); }), SQL_SUCCESS);
        long id = 0, idIndicator = 0, nameIndicator = 0;
        wchar_t name[21] = {};
        EXPECT_EQ(Remote([&] { return RpcReadServerMemory(reinterpret_cast<byte*>(&id), bindings[0].value, 4); }), 1);
        EXPECT_EQ(Remote([&] {
                      return RpcReadServerMemory(reinterpret_cast<byte*>(&idIndicator), bindings[0].indicator, 4);
                  }),
                  1);
        EXPECT_EQ(Remote([&] { return RpcReadServerMemory(reinterpret_cast<byte*>(name), bindings[1].value, 42); }), 1);
        EXPECT_EQ(Remote([&] {
                      return RpcReadServerMemory(reinterpret_cast<byte*>(&nameIndicator), bindings[1].indicator, 4);
                  }),
                  1);
        EXPECT_EQ(id, user.id);
        EXPECT_EQ(idIndicator, 4);
        EXPECT_EQ(Text(name), user.name);
        EXPECT_EQ(nameIndicator, static_cast<long>(user.name.size() * sizeof(wchar_t)));
    }
    for (Binding& b : bindings) {
        EXPECT_EQ(Remote([&] { return RpcFreeServerMemory(b.value); }), 1);
        EXPECT_EQ(Remote([&] { return RpcFreeServerMemory(b.indicator); }), 1);
    }
    // A freed block is out of reach, and the columns it served were unbound
    // first: fetching again writes into no freed memory (mdbtools answers
    // SQL_ERROR for columns unbound this way), and the server goes on.
    long probe = 0;
    EXPECT_EQ(Remote([&] { return RpcReadServerMemory(reinterpret_cast<byte*>(&probe), bindings[0].value, 4); }), 0);
    EXPECT_EQ(Remote([&] { return RpcSQLFreeStmt(statement_, SQL_CLOSE); }), SQL_SUCCESS);
    ASSERT_EQ(Execute(L"SELECT UserId, UserName FROM Users"), SQL_SUCCESS);
    Remote([&] { return RpcSQLFetch(statement_); });
    EXPECT_NE(Remote([] { return RpcInitServer(); }), 0);
}

TEST_F(Server, ACutTextLeavesTheIndicatorAfterItIntact) {
    Connect();
    ServerAddress value = 0, indicator = 0;
    // Room for one character and the terminator: the name is cut.
    ASSERT_EQ(Remote([&] { return RpcSQLBindCol(statement_, 2, SQL_C_WCHAR, &value, 4, &indicator); }), SQL_SUCCESS);
    EXPECT_EQ(indicator, value + 4);
    ASSERT_EQ(Execute(L"SELECT UserId, UserName FROM Users"), SQL_SUCCESS);
    EXPECT_EQ(Remote([&] { return RpcSQLFetch(statement_); }), SQL_SUCCESS_WITH_INFO);
    wchar_t text[2] = {L'?', L'?'};
    long length = 0;
    EXPECT_EQ(Remote([&] { return RpcReadServerMemory(reinterpret_cast<byte*>(text), value, 4); }), 1);
    EXPECT_EQ(Remote([&] { return RpcReadServerMemory(reinterpret_cast<byte*>(&length), indicator, 4); }), 1);
    EXPECT_EQ(text[0], L'N');
    EXPECT_EQ(text[1], L'\0');
    EXPECT_EQ(length, 14);  // "Nuintun": the full length, not a stray terminator
    EXPECT_EQ(Remote([&] { return RpcFreeServerMemory(value); }), 1);
}

// The client returns a block's value address and then its indicator
// address: the block must stay until both came back, or a binding made by
// another thread in between could be given the freed address and then lose
// its block to the second return.
TEST_F(Server, ABlockStaysUntilBothItsAddressesAreReturned) {
    Connect();
    ServerAddress value = 0, indicator = 0;
    // A length of 0 for a text: the value part still has room of its own.
    ASSERT_EQ(Remote([&] { return RpcSQLBindCol(statement_, 2, SQL_C_CHAR, &value, 0, &indicator); }), SQL_SUCCESS);
    EXPECT_NE(indicator, value);
    EXPECT_EQ(Remote([&] { return RpcFreeServerMemory(value); }), 1);
    ServerAddress other = 0, otherIndicator = 0;
    ASSERT_EQ(Remote([&] { return RpcSQLBindCol(statement_, 1, SQL_C_CHAR, &other, 0, &otherIndicator); }),
              SQL_SUCCESS);
    EXPECT_NE(other, value);
    EXPECT_EQ(Remote([&] { return RpcFreeServerMemory(indicator); }), 1);
    // The second block was not touched by the first one's returns.
    long probe = 0;
    EXPECT_EQ(Remote([&] { return RpcReadServerMemory(reinterpret_cast<byte*>(&probe), otherIndicator, 4); }), 1);
    EXPECT_EQ(Remote([&] { return RpcFreeServerMemory(other); }), 1);
    EXPECT_EQ(Remote([&] { return RpcFreeServerMemory(otherIndicator); }), 1);
}

// A statement's blocks go with the statement, and the client returns their
// addresses afterwards: by then a new block may lie at the same place, and
// the late return must leave it alone.
TEST_F(Server, AnAddressReturnedAfterItsBlockWentTouchesNoNewerBlock) {
    Connect();
    hyper dropped = 0;
    ASSERT_EQ(Remote([&] { return RpcSQLAllocHandle(SQL_HANDLE_STMT, connection_, &dropped); }), SQL_SUCCESS);
    ServerAddress value = 0, indicator = 0;
    ASSERT_EQ(Remote([&] { return RpcSQLBindCol(dropped, 1, SQL_C_SLONG, &value, 0, &indicator); }), SQL_SUCCESS);
    ASSERT_EQ(Remote([&] { return RpcSQLFreeStmt(dropped, SQL_DROP); }), SQL_SUCCESS);
    ServerAddress newer = 0, newerIndicator = 0;
    ASSERT_EQ(Remote([&] { return RpcSQLBindCol(statement_, 1, SQL_C_SLONG, &newer, 0, &newerIndicator); }),
              SQL_SUCCESS);
    EXPECT_NE(newer, value);
    EXPECT_EQ(Remote([&] { return RpcFreeServerMemory(value); }), 1);
    EXPECT_EQ(Remote([&] { return RpcFreeServerMemory(indicator); }), 1);
    ASSERT_EQ(Execute(L"SELECT UserId FROM Users"), SQL_SUCCESS);
    ASSERT_EQ(Remote([&] { return RpcSQLFetch(statement_); }), SQL_SUCCESS);
    long id = 0;
    EXPECT_EQ(Remote([&] { return RpcReadServerMemory(reinterpret_cast<byte*>(&id), newer, 4); }), 1);
    EXPECT_EQ(id, SampleUsers[0].id);
    EXPECT_EQ(Remote([&] { return RpcFreeServerMemory(newer); }), 1);
    EXPECT_EQ(Remote([&] { return RpcFreeServerMemory(newerIndicator); }), 1);
}

// A wide text asked for into less than one character: the hosted driver is
// given no room at all (given the odd byte, the hosted platform here wrote
// the whole value past the server's buffer), and the call says how long
// the value is.
TEST_F(Server, AWideTextAskedForIntoOneByteGetsItsLengthAndNothingElse) {
    Connect();
    ASSERT_EQ(Execute(L"SELECT UserName FROM Users"), SQL_SUCCESS);
    for (const User& user : SampleUsers) {
        ASSERT_EQ(Remote([&] { return RpcSQLFetch(statement_); }), SQL_SUCCESS);
        byte one[1] = {0xAA};
        long length = 0;
        EXPECT_EQ(Remote([&] { return RpcSQLGetData(statement_, 1, SQL_C_WCHAR, one, 1, &length); }),
                  SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(length, static_cast<long>(user.name.size() * sizeof(wchar_t)));
    }
    EXPECT_NE(Remote([] { return RpcInitServer(); }), 0);
}

TEST_F(Server, MemoryProceduresRefuseAnythingOutsideALiveBlockAndKeepServing) {
    ServerAddress value = 0, indicator = 0;
    // A statement handle is not needed for the layout: the bind fails on the
    // hosted driver, and a failed bind hands out nothing.
    EXPECT_EQ(Remote([&] { return RpcSQLBindCol(0x12345, 1, SQL_C_CHAR, &value, 8, &indicator); }),
              SQL_INVALID_HANDLE);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(indicator, 0);

    Connect();
    ASSERT_EQ(Remote([&] { return RpcSQLBindCol(statement_, 2, SQL_C_CHAR, &value, 6, &indicator); }), SQL_SUCCESS);
    EXPECT_EQ(indicator, value + 8);
    const byte pattern[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    byte buffer[16];
    const struct {
        const char* what;
        ServerAddress address;
        long count;
        long expected;
    } cases[] = {
        {"the value buffer", value, 8, 1},
        {"the whole block", value, 12, 1},
        {"the indicator", indicator, 4, 1},
        {"one byte past the block", value, 13, 0},
        {"the indicator and one byte past it", indicator, 5, 0},
        {"address 0", 0, 4, 0},
        {"an unmapped address", 0x10, 4, 0},
        {"an address outside any block", value + 0x100000, 4, 0},
        {"an address beyond 32 bits", value + (static_cast<ServerAddress>(1) << 32), 4, 0},
        {"a count of 0", value, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        memcpy(buffer, pattern, sizeof(buffer));
        EXPECT_EQ(Remote([&] { return RpcWriteServerMemory(buffer, c.address, c.count); }), c.expected);
        memset(buffer, 0xEE, sizeof(buffer));
        EXPECT_EQ(Remote([&] { return RpcReadServerMemory(buffer, c.address, c.count); }), c.expected);
        for (long i = 0; i < c.count; ++i) {
            // A refused read leaves the client's bytes as they were.
            EXPECT_EQ(buffer[i], c.expected == 1 ? pattern[i] : 0xEE) << "byte " << i;
        }
    }
    // A refused write stored nothing: the block still holds the last good one.
    EXPECT_EQ(Remote([&] { return RpcReadServerMemory(buffer, value, 12); }), 1);
    EXPECT_EQ(memcmp(buffer, pattern, 8), 0);
    EXPECT_EQ(memcmp(buffer + 8, pattern, 4), 0);
    // Freeing address 0, an indicator address or an unknown address does nothing.
    EXPECT_EQ(Remote([] { return RpcFreeServerMemory(0); }), 1);
    EXPECT_EQ(Remote([&] { return RpcFreeServerMemory(indicator); }), 1);
    EXPECT_EQ(Remote([] { return RpcFreeServerMemory(0x10); }), 1);
    EXPECT_EQ(Remote([&] { return RpcReadServerMemory(buffer, value, 4); }), 1);
    EXPECT_EQ(Remote([&] { return RpcFreeServerMemory(value); }), 1);
    EXPECT_EQ(Remote([&] { return RpcFreeServerMemory(value); }), 1);  // twice: ignored
    EXPECT_EQ(Remote([&] { return RpcReadServerMemory(buffer, value, 4); }), 0);
    EXPECT_NE(Remote([] { return RpcInitServer(); }), 0);
}

TEST_F(Server, SetParamHandsOutABlockSizedForTheParameter) {
    Connect();
    const struct {
        short valueType;
        short parameterType;
        long precision;
        long expectedLength;
    } cases[] = {
        {SQL_C_SLONG, SQL_INTEGER, 0, 4},
        {SQL_C_CHAR, SQL_VARCHAR, 10, 11},
        {SQL_C_WCHAR, SQL_WVARCHAR, 10, 22},
        {SQL_C_DOUBLE, SQL_DOUBLE, 0, 8},
    };
    short number = 1;
    for (const auto& c : cases) {
        ServerAddress value = 0, indicator = 0;
        long length = 0;
        short result = Remote([&] {
            return RpcSQLSetParam(statement_, number, c.valueType, c.parameterType, c.precision, 0, &value, &length,
                                  &indicator);
        });
        if (!SQL_SUCCEEDED(result)) {
            // mdbtools takes no parameters; then nothing is handed out.
            EXPECT_EQ(value, 0);
            EXPECT_EQ(indicator, 0);
            EXPECT_EQ(length, 0);
            continue;
        }
        EXPECT_EQ(length, c.expectedLength);
        EXPECT_EQ(indicator, value + ((c.expectedLength + 3) & ~3L));
        long minusThree = SQL_NTS;
        EXPECT_EQ(Remote([&] { return RpcWriteServerMemory(reinterpret_cast<byte*>(&minusThree), indicator, 4); }), 1);
        EXPECT_EQ(Remote([&] { return RpcFreeServerMemory(value); }), 1);
        ++number;
    }
}

TEST_F(Server, HandlesTravelAs64BitValuesAndForeignOnesAreRefused) {
    Connect();
    // The server's handles fit 32 bits; one with its upper half set cannot be
    // a handle of the 32-bit server and is refused, not truncated onto a real one.
    EXPECT_EQ(static_cast<unsigned long long>(statement_) >> 32, 0u);
    hyper foreign = statement_ | (static_cast<hyper>(1) << 40);
    short columns = 7;
    EXPECT_EQ(Remote([&] { return RpcSQLNumResultCols(foreign, &columns); }), SQL_INVALID_HANDLE);
    EXPECT_EQ(Remote([&] { return RpcSQLFetch(foreign); }), SQL_INVALID_HANDLE);
    EXPECT_EQ(Remote([&] { return RpcSQLFreeHandle(SQL_HANDLE_STMT, foreign); }), SQL_INVALID_HANDLE);
    // The real handle still works.
    ASSERT_EQ(Execute(L"SELECT UserId FROM Users"), SQL_SUCCESS);
    EXPECT_EQ(Remote([&] { return RpcSQLFetch(statement_); }), SQL_SUCCESS);
}

TEST_F(Server, AFailingStatementLeavesTheHostedDriversDiagnostics) {
    Connect();
    short result = Execute(L"SELECT * FROM NoSuchTable");
    EXPECT_EQ(result, SQL_ERROR);
    wchar_t state[6];
    wchar_t message[300];
    long native = 0;
    short length = 0;
    EXPECT_EQ(Remote([&] {
                  return RpcSQLGetDiagRec(SQL_HANDLE_STMT, statement_, 1, state, &native, message, 300, &length);
              }),
              SQL_SUCCESS);
    // mdbtools records its message with an empty state.
    EXPECT_LE(wcslen(state), 5u);
    EXPECT_GT(length, 0);
    EXPECT_EQ(static_cast<short>(wcslen(message)), length);
    // A small capacity: the message comes back cut and terminated.
    wchar_t small[8];
    EXPECT_EQ(Remote([&] {
                  return RpcSQLGetDiagRec(SQL_HANDLE_STMT, statement_, 1, state, &native, small, 8, &length);
              }),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(wcslen(small), 7u);
    EXPECT_EQ(Remote([&] {
                  return RpcSQLGetDiagRec(SQL_HANDLE_STMT, statement_, 2, state, &native, message, 300, &length);
              }),
              SQL_NO_DATA);
}

TEST_F(Server, CatalogFunctionsAnswerAsTheHostedDriverDoes) {
    Connect();
    wchar_t table[] = L"Users";
    wchar_t empty[] = L"";
    short result = Remote([&] { return RpcSQLColumns(statement_, empty, 0, empty, 0, table, 6, empty, 0); });
    ASSERT_TRUE(SQL_SUCCEEDED(result)) << RemoteDiagnostics(SQL_HANDLE_STMT, statement_);
    std::vector<std::wstring> names;
    while (Remote([&] { return RpcSQLFetch(statement_); }) == SQL_SUCCESS) {
        wchar_t name[64];
        long indicator = 0;
        Remote([&] {
            return RpcSQLGetData(statement_, 4, SQL_C_WCHAR, reinterpret_cast<byte*>(name), sizeof(name), &indicator);
        });
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{L"UserId", L"UserName", L"UserSex", L"UserBirthday", L"UserMarried"}));

    // mdbtools' Unicode driver has no SQLTablesW: its Driver Manager's answer
    // comes back unchanged, with the diagnostics to go with it.
    EXPECT_EQ(Remote([&] { return RpcSQLFreeStmt(statement_, SQL_CLOSE); }), SQL_SUCCESS);
    result = Remote([&] { return RpcSQLTables(statement_, empty, 0, empty, 0, empty, 0, empty, 0); });
    if (result == SQL_ERROR) {
        EXPECT_NE(RemoteDiagnostics(SQL_HANDLE_STMT, statement_).find("IM001"), std::string::npos);
    } else {
        EXPECT_TRUE(SQL_SUCCEEDED(result));
    }
}

TEST_F(Server, OutputsLargerThanTheirCountDoNotOverrunTheServer) {
    Connect();
    // Integer-valued outputs are written whole by the hosted driver; asked
    // for with tiny counts, the server must not let them overrun its buffers.
    short length = 0;
    byte one[1] = {0xAA};
    short result = Remote([&] { return RpcSQLGetInfoData(connection_, SQL_MAX_CONCURRENT_ACTIVITIES, one, 1, &length); });
    EXPECT_TRUE(result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO || result == SQL_ERROR);
    short supported = 0;
    result = Remote([&] { return RpcSQLGetFunctions(connection_, SQL_API_ODBC3_ALL_FUNCTIONS, &supported); });
    EXPECT_TRUE(SQL_SUCCEEDED(result));
    ASSERT_EQ(Execute(L"SELECT UserId FROM Users"), SQL_SUCCESS);
    ASSERT_EQ(Remote([&] { return RpcSQLFetch(statement_); }), SQL_SUCCESS);
    long indicator = 0;
    byte two[2] = {0, 0};
    Remote([&] { return RpcSQLGetData(statement_, 1, SQL_C_SLONG, two, 1, &indicator); });
    EXPECT_NE(Remote([] { return RpcInitServer(); }), 0);
}

// A client that ends without a word: its server must not outlive it.
TEST(ServerProcess, EndsWhenItsClientEnds) {
    DriverFolder folder = PrepareRealServerFolder("client-killed");
    HostProcess host;
    ASSERT_TRUE(StartHostProcess(host, folder, L""));
    unsigned long client = host.process.dwProcessId;
    EXPECT_EQ(ReadHostProcessLine(host).compare(0, 4, "pid="), 0);
    unsigned long server = FindServerOf(client);
    ASSERT_NE(server, 0u);
    KillHostProcess(host);
    EXPECT_TRUE(WaitForProcessExit(server, 5000)) << "the server outlived its client";
}

TEST(ServerProcess, TwoClientsEachGetAServerOfTheirOwn) {
    DriverFolder folder = PrepareRealServerFolder("two-real-clients");
    HostProcess hosts[2];
    for (HostProcess& host : hosts) ASSERT_TRUE(StartHostProcess(host, folder, L""));
    unsigned long servers[2];
    for (int i = 0; i < 2; ++i) {
        std::string line = ReadHostProcessLine(hosts[i]);
        // The environment came from each client's own server: a real handle.
        EXPECT_EQ(line.find("pid=" + std::to_string(hosts[i].process.dwProcessId) + " result=0 handle="), 0u) << line;
        EXPECT_EQ(line.find("handle=0"), std::string::npos) << line;
        servers[i] = FindServerOf(hosts[i].process.dwProcessId);
        EXPECT_NE(servers[i], 0u);
    }
    EXPECT_NE(servers[0], servers[1]);
    for (HostProcess& host : hosts) EXPECT_TRUE(FinishHostProcess(host));
    for (unsigned long server : servers) EXPECT_TRUE(WaitForProcessExit(server, 10000));
}

TEST(ServerProcess, RefusesABadCommandLineAndAMissingClient) {
    const struct {
        const wchar_t* arguments;
        DWORD exitCode;
    } cases[] = {{L"", 2}, {L" abc", 2}, {L" 12x", 2}, {L" 4000000", 3}};
    for (const auto& c : cases) {
        std::wstring command = L"\"" + BuildFile(L"LUMETRA_SERVER") + L"\"" + c.arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                   &process));
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 10000), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        EXPECT_EQ(code, c.exitCode);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
}

// Every ODBC procedure once, with the smallest and oddest arguments the wire
// allows (counts of 0 and 1, SQL_NTS lengths beside one-element references,
// the "all functions" ids, huge lengths): whatever the hosted driver answers,
// the server must answer without faulting and go on serving.
TEST_F(Server, EveryProcedureSurvivesItsOddestArguments) {
    Connect();
    hyper h = statement_;
    hyper c = connection_;
    byte one[1] = {0x41};
    byte bytes[64] = {};
    wchar_t wide[64] = {};
    wchar_t letter[1] = {L'U'};
    short s = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0;
    long l = SQL_NTS, l2 = 0, l3 = 0;
    hyper out = 0, out2 = 0;
    short all[250] = {};
    const struct {
        const char* name;
        std::function<short()> call;
    } calls[] = {
        {"SetEnvAttrData", [&] { return RpcSQLSetEnvAttrData(environment_, SQL_ATTR_OUTPUT_NTS, bytes, 0); }},
        {"GetInfoData 0", [&] { return RpcSQLGetInfoData(c, SQL_DRIVER_ODBC_VER, bytes, 0, &s); }},
        {"GetInfoData 1", [&] { return RpcSQLGetInfoData(c, SQL_MAX_CONCURRENT_ACTIVITIES, one, 1, &s); }},
        {"GetInfoInt", [&] { return RpcSQLGetInfoInt(c, SQL_TXN_CAPABLE, &l2, 0, &s); }},
        {"GetFunctions all", [&] { return RpcSQLGetFunctions(c, SQL_API_ALL_FUNCTIONS, &s); }},
        {"GetAllFunctions", [&] { return RpcSQLGetAllFunctions(c, SQL_API_ODBC3_ALL_FUNCTIONS, all); }},
        {"GetConnectAttr", [&] { return RpcSQLGetConnectAttr(c, SQL_ATTR_CURRENT_CATALOG, one, 0x7FFFFFFF, &l); }},
        {"SetConnectAttrPtr", [&] { return RpcSQLSetConnectAttrPtr(c, SQL_ATTR_CURRENT_CATALOG, one, SQL_NTS); }},
        {"SetConnectAttrInt", [&] { return RpcSQLSetConnectAttrInt(c, SQL_ATTR_AUTOCOMMIT, 1, 0); }},
        {"Prepare", [&] { wchar_t t[] = L"SELECT UserId FROM Users"; return RpcSQLPrepare(h, t, 25); }},
        {"Execute", [&] { return RpcSQLExecute(h); }},
        {"RowCount", [&] { return RpcSQLRowCount(h, &l2); }},
        {"ColAttributeText 0", [&] { return RpcSQLColAttributeText(h, 1, SQL_DESC_NAME, bytes, 0, &s, &l2); }},
        {"ColAttributeText 1", [&] { return RpcSQLColAttributeText(h, 1, SQL_DESC_TYPE, one, 1, &s, &l2); }},
        {"ColAttributeNumeric", [&] { return RpcSQLColAttributeNumeric(h, 1, SQL_DESC_TYPE, 0, 0, &s, &l2); }},
        {"DescribeCol 0", [&] { return RpcSQLDescribeCol(h, 1, wide, 0, &s, &s2, &l2, &s3, &s4); }},
        {"DescribeCol 1", [&] { return RpcSQLDescribeCol(h, 1, wide, 1, &s, &s2, &l2, &s3, &s4); }},
        {"FetchScroll", [&] { return RpcSQLFetchScroll(h, SQL_FETCH_NEXT, 0); }},
        {"GetData 0", [&] { return RpcSQLGetData(h, 1, SQL_C_SLONG, bytes, 0, &l2); }},
        {"GetData bad column", [&] { return RpcSQLGetData(h, 999, SQL_C_WCHAR, bytes, 64, &l2); }},
        {"GetStmtAttr 0", [&] { return RpcSQLGetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, bytes, 0, &l); }},
        {"GetStmtAttrAlt", [&] { return RpcSQLGetStmtAttrAlt(h, SQL_ATTR_QUERY_TIMEOUT, bytes, 1, &l); }},
        {"SetStmtAttrInt", [&] { return RpcSQLSetStmtAttrInt(h, SQL_ATTR_QUERY_TIMEOUT, 5, 0); }},
        {"SetStmtAttrPtr", [&] { return RpcSQLSetStmtAttrPtr(h, SQL_ATTR_ROWS_FETCHED_PTR, one, 0); }},
        {"Fetch after a kept pointer", [&] { return RpcSQLFetch(h); }},
        {"GetCursorName", [&] { return RpcSQLGetCursorName(h, letter, 0x7FFF, &s); }},
        {"SetCursorName", [&] { return RpcSQLSetCursorName(h, letter, SQL_NTS); }},
        {"MoreResults", [&] { return RpcSQLMoreResults(h); }},
        {"CloseCursor", [&] { return RpcSQLCloseCursor(h); }},
        {"Cancel", [&] { return RpcSQLCancel(h); }},
        {"SpecialColumns", [&] {
             return RpcSQLSpecialColumns(h, SQL_BEST_ROWID, letter, SQL_NTS, letter, 500, letter, SQL_NTS,
                                         SQL_SCOPE_SESSION, SQL_NULLABLE);
         }},
        {"FreeStmt close", [&] { return RpcSQLFreeStmt(h, SQL_CLOSE); }},
        {"Statistics", [&] { wchar_t t[] = L"Users"; return RpcSQLStatistics(h, wide, 0, wide, 0, t, 5, 0, 0); }},
        {"FreeStmt close again", [&] { return RpcSQLFreeStmt(h, SQL_CLOSE); }},
        {"GetTypeInfo", [&] { return RpcSQLGetTypeInfo(h, SQL_ALL_TYPES); }},
        {"FreeStmt close once more", [&] { return RpcSQLFreeStmt(h, SQL_CLOSE); }},
        {"BindParam", [&] { return RpcSQLBindParam(h, 1, SQL_C_CHAR, SQL_VARCHAR, 0, 0, one, &l); }},
        {"PutData", [&] { return RpcSQLPutData(h, one, 0x10000); }},
        {"ParamData", [&] { byte* value = nullptr; short r = RpcSQLParamData(h, &value); free(value); return r; }},
        {"FreeStmt reset params", [&] { return RpcSQLFreeStmt(h, SQL_RESET_PARAMS); }},
        {"GetStmtAttr descriptor", [&] { return RpcSQLGetStmtAttr(h, SQL_ATTR_APP_ROW_DESC, reinterpret_cast<byte*>(&out), 4, &l); }},
        {"GetDescField", [&] { return RpcSQLGetDescField(out, 0, SQL_DESC_COUNT, one, 0, &l); }},
        {"GetDescRec", [&] {
             return RpcSQLGetDescRec(out, 1, letter, 0x7FFF, &s, &s2, &s3, &l2, &s4, &s5, &s6);
         }},
        {"SetDescField", [&] { return RpcSQLSetDescField(out, 1, SQL_DESC_DATA_PTR, one, 0); }},
        {"SetDescRec", [&] { return RpcSQLSetDescRec(out, 1, SQL_C_CHAR, 0, 100, 0, 0, one, &l, &l3); }},
        {"CopyDesc", [&] { return RpcSQLCopyDesc(out, out); }},
        {"GetDiagField 0", [&] { return RpcSQLGetDiagField(SQL_HANDLE_STMT, h, 0, SQL_DIAG_NUMBER, bytes, 0, &s); }},
        {"GetDiagField 1", [&] { return RpcSQLGetDiagField(SQL_HANDLE_STMT, h, 1, SQL_DIAG_NATIVE, one, 1, &s); }},
        {"GetDiagRec 1", [&] {
             wchar_t state[6], message[1];
             return RpcSQLGetDiagRec(SQL_HANDLE_STMT, h, 1, state, &l2, message, 1, &s);
         }},
        {"EndTran", [&] { return RpcSQLEndTran(SQL_HANDLE_DBC, c, SQL_COMMIT); }},
        {"Connect on a connected handle", [&] {
             wchar_t name[] = L"x";
             return RpcSQLConnect(c, name, 1, name, 1, name, 1);
         }},
        {"AllocStmt", [&] { return RpcSQLAllocStmt(c, &out2); }},
        {"FreeStmt drop", [&] { return RpcSQLFreeStmt(out2, SQL_DROP); }},
        {"AllocConnect", [&] { return RpcSQLAllocConnect(environment_, &out2); }},
        {"FreeConnect", [&] { return RpcSQLFreeConnect(out2); }},
        {"AllocEnv", [&] { return RpcSQLAllocEnv(&out2); }},
        {"FreeEnv", [&] { return RpcSQLFreeEnv(out2); }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.name);
        Remote(call.call);
        ASSERT_NE(Remote([] { return RpcInitServer(); }), 0) << "the server stopped serving after " << call.name;
    }
    // The statement still works after all of it.
    EXPECT_EQ(Remote([&] { return RpcSQLFreeStmt(h, SQL_UNBIND); }), SQL_SUCCESS);
    ASSERT_EQ(Execute(L"SELECT UserId FROM Users"), SQL_SUCCESS) << RemoteDiagnostics(SQL_HANDLE_STMT, h);
    EXPECT_EQ(Remote([&] { return RpcSQLFetch(h); }), SQL_SUCCESS);
}

// The server serves only the process that started it: another process that
// binds to its endpoint is refused on every call (RPC_S_ACCESS_DENIED), and
// the client itself is still served.
TEST_F(Server, ACallFromAProcessOtherThanItsClientIsRefused) {
    HostProcess host;
    ASSERT_TRUE(StartHostProcess(host, folder_, L""));
    std::string line = ReadHostProcessLine(host);
    ASSERT_EQ(line.find("pid="), 0u) << line;
    std::wstring endpoint = L"\\pipe\\OrvelOdbcJetRpc" + std::to_wstring(host.process.dwProcessId);
    RPC_WSTR text = nullptr;
    ASSERT_EQ(RpcStringBindingComposeW(nullptr, reinterpret_cast<RPC_WSTR>(const_cast<wchar_t*>(L"ncacn_np")),
                                       nullptr, reinterpret_cast<RPC_WSTR>(&endpoint[0]), nullptr, &text),
              RPC_S_OK);
    RPC_BINDING_HANDLE foreign = nullptr;
    ASSERT_EQ(RpcBindingFromStringBindingW(text, &foreign), RPC_S_OK);
    RpcStringFreeW(&text);

    RPC_BINDING_HANDLE own = ServerBinding;
    ServerBinding = foreign;
    DWORD initialise = Raised([] { RpcInitServer(); });
    // Wine 8's run time serves the call whatever the interface's security
    // callback would say: there the check cannot be shown (see README).
    bool underWine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    if (underWine && initialise == 0) {
        ServerBinding = own;
        RpcBindingFree(&foreign);
        FinishHostProcess(host);
        GTEST_SKIP() << "Wine served a call from another process: the peer check shows only on Windows";
    }
    DWORD shutdown = Raised([] { RpcShutdownServer(); });
    ServerBinding = own;
    RpcBindingFree(&foreign);
    EXPECT_EQ(initialise, static_cast<DWORD>(RPC_S_ACCESS_DENIED));
    EXPECT_EQ(shutdown, static_cast<DWORD>(RPC_S_ACCESS_DENIED));
    EXPECT_TRUE(FinishHostProcess(host)) << "the host's server was stopped by a stranger";
    EXPECT_NE(Remote([] { return RpcInitServer(); }), 0);
}
