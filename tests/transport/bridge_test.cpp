// Start-up and shutdown of the bridge: the driver launches its server,
// waits for the readiness semaphore, binds to the endpoint named after the
// client process and initialises the server; unloading asks it to stop.
#include <windows.h>
#include <sql.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "debug_output.h"
#include "driver_folder.h"
#include "host_process.h"
#include "start_up_texts.h"

using Strings = std::vector<std::string>;

namespace {

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::string Pid() { return std::to_string(GetCurrentProcessId()); }

// The line a host process prints once its environment is allocated: its
// process id and the result; the handle is the driver's own, never null.
void ExpectHostAllocated(const std::string& line, unsigned long pid, int result) {
    const std::string start = "pid=" + std::to_string(pid) + " result=" + std::to_string(result) + " handle=";
    EXPECT_EQ(line.compare(0, start.size(), start), 0) << line;
    EXPECT_NE(line.substr(start.size()), "0") << line;
}

}  // namespace

TEST(BridgeStartUp, LaunchesTheServerBesideTheDriverAndInitialisesIt) {
    DriverFolder folder = PrepareDriverFolder("present");
    ClearDebugOutput();
    LoadDriver(folder);

    EXPECT_EQ(TakeDebugOutput(), StartUpOutput(ReleaseStarting, CreatedInTime));
    Strings log = ReadLog(folder);
    ASSERT_GE(log.size(), 3u);
    // Started by its full path, quoted, with the client's process id.
    std::string command = "\"" + Narrow(folder.path) + "\\LumetraOdbcJetServer8x86.exe\" " + Pid();
    EXPECT_EQ(log[0], "# start server=" + std::to_string(folder.serverProcessId) + " client=" + Pid() +
                          " command=" + command);
    EXPECT_EQ(log[1], "# listening \\pipe\\OrvelOdbcJetRpc" + Pid());
    EXPECT_EQ(ReadCalls(folder), (Strings{"RpcInitServer"}));

    UnloadDriver(folder);
    EXPECT_EQ(ReadCalls(folder), (Strings{"RpcInitServer", "RpcShutdownServer"}));
    EXPECT_TRUE(TakeDebugOutput().empty());
}

TEST(BridgeStartUp, WaitsForAServerThatIsLateButWithinTheTimeout) {
    DriverFolder folder = PrepareDriverFolder("late");
    WriteScript(folder, "startup semaphore-delay-ms=1500\n");
    ClearDebugOutput();
    DWORD start = GetTickCount();
    LoadDriver(folder);
    EXPECT_GE(GetTickCount() - start, 1400u);

    EXPECT_EQ(TakeDebugOutput(), StartUpOutput(ReleaseStarting, CreatedInTime));
    EXPECT_EQ(ReadCalls(folder), (Strings{"RpcInitServer"}));
    UnloadDriver(folder);
}

TEST(BridgeStartUp, ReloadingStartsAFreshServerUnderTheSameNames) {
    DriverFolder folder = PrepareDriverFolder("reload");
    LoadDriver(folder);
    unsigned long first = folder.serverProcessId;
    UnloadDriver(folder);
    ClearLog(folder);

    ClearDebugOutput();
    LoadDriver(folder);
    EXPECT_NE(folder.serverProcessId, 0u);
    EXPECT_NE(folder.serverProcessId, first);
    EXPECT_EQ(TakeDebugOutput().back(), "  Server process created in time ");
    EXPECT_EQ(ReadCalls(folder), (Strings{"RpcInitServer"}));
    UnloadDriver(folder);
}

// Two copies of the DLL in one process (from two folders): the second uses
// the server the first started, both copies' calls reach it, and it stops
// only when the last copy goes, whichever unloads first.
TEST(BridgeStartUp, TwoCopiesOfTheDriverInOneProcessShareTheServerUntilTheLastGoes) {
    typedef SQLRETURN(SQL_API * AllocHandleFunction)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
    for (bool firstGoesFirst : {true, false}) {
        SCOPED_TRACE(firstGoesFirst ? "the first copy unloads first" : "the second copy unloads first");
        DriverFolder copies[2] = {PrepareDriverFolder("first-copy"), PrepareDriverFolder("second-copy")};
        LoadDriver(copies[0]);
        unsigned long server = copies[0].serverProcessId;
        ASSERT_NE(server, 0u);
        ClearDebugOutput();
        LoadDriver(copies[1]);
        ASSERT_NE(copies[1].module, copies[0].module);
        EXPECT_EQ(copies[1].serverProcessId, 0u) << "a second server was started";
        EXPECT_TRUE(TakeDebugOutput().empty()) << "the second copy launches nothing";

        auto allocHandle = [](const DriverFolder& folder) {
            SQLHANDLE environment = SQL_NULL_HANDLE;
            return DriverExport<AllocHandleFunction>(folder, "SQLAllocHandle")(SQL_HANDLE_ENV, SQL_NULL_HANDLE,
                                                                             &environment);
        };
        EXPECT_EQ(allocHandle(copies[0]), SQL_SUCCESS);
        EXPECT_EQ(allocHandle(copies[1]), SQL_SUCCESS);

        DriverFolder& goesFirst = copies[firstGoesFirst ? 0 : 1];
        DriverFolder& staysLonger = copies[firstGoesFirst ? 1 : 0];
        FreeLibrary(goesFirst.module);
        goesFirst.module = nullptr;
        EXPECT_FALSE(WaitForProcessExit(server, 300)) << "the server stopped while a copy still uses it";
        EXPECT_EQ(allocHandle(staysLonger), SQL_SUCCESS);
        Strings calls = ReadCalls(copies[0]);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "RpcInitServer"), 2);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "RpcShutdownServer"), 0);

        FreeLibrary(staysLonger.module);
        staysLonger.module = nullptr;
        EXPECT_TRUE(WaitForProcessExit(server, 10000)) << "the last copy did not stop the server";
        calls = ReadCalls(copies[0]);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "RpcShutdownServer"), 1);
    }
}

TEST(BridgeStartUp, PrefersTheDeveloperBuildOfTheServerWhenTheBuildNamesOne) {
    // This driver was built with the developer server path below.
    const std::wstring debugServer = L"C:\\lumetra-debug-server\\LumetraOdbcJetServer8x86d.exe";
    CreateDirectoryW(L"C:\\lumetra-debug-server", nullptr);
    ASSERT_TRUE(CopyFileW(BuildFile(L"LUMETRA_SERVER_DOUBLE").c_str(), debugServer.c_str(), FALSE));
    DriverFolder folder = PrepareDriverFolder("debug-server", true, L"LUMETRA_DEBUG_SERVER_DRIVER_DLL");

    ClearDebugOutput();
    LoadDriver(folder);
    EXPECT_EQ(TakeDebugOutput(), StartUpOutput(" Debug server starting... ", CreatedInTime));
    Strings log = ReadLog(folder);
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log[0].find(" command=\"" + Narrow(debugServer) + "\" " + Pid()), std::string::npos) << log[0];
    EXPECT_EQ(ReadCalls(folder), (Strings{"RpcInitServer"}));
    UnloadDriver(folder);

    // Without the developer build the release server beside the driver starts.
    ASSERT_TRUE(DeleteFileW(debugServer.c_str()));
    ClearLog(folder);
    ClearDebugOutput();
    LoadDriver(folder);
    EXPECT_EQ(TakeDebugOutput(), StartUpOutput(ReleaseStarting, CreatedInTime));
    EXPECT_EQ(ReadCalls(folder), (Strings{"RpcInitServer"}));
    UnloadDriver(folder);
}

TEST(BridgeStartUp, GoesOnWithoutTheSemaphoreWhenItsNameIsTaken) {
    // Another kind of object under the semaphore's name makes its creation fail.
    std::wstring name = L"QELServerStartedSemaphore" + std::to_wstring(GetCurrentProcessId());
    HANDLE squatter = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(squatter, nullptr);
    DriverFolder folder = PrepareDriverFolder("no-semaphore");
    WriteScript(folder, "RpcSQLAllocEnv result=0 EnvironmentHandle=3\n");

    ClearDebugOutput();
    DWORD start = GetTickCount();
    LoadDriver(folder);
    EXPECT_LT(GetTickCount() - start, 5000u) << "no wait without a semaphore";
    CloseHandle(squatter);
    EXPECT_EQ(TakeDebugOutput(), StartUpOutput(ReleaseStarting, "  Could Not create Semaphore ... "));

    // The server is used once it listens.
    auto allocEnv = DriverExport<AllocEnvFunction>(folder, "SQLAllocEnv");
    SQLHENV environment = nullptr;
    SQLRETURN result = SQL_ERROR;
    for (int attempt = 0; attempt < 50 && result != SQL_SUCCESS; ++attempt) {
        result = allocEnv(&environment);
        if (result != SQL_SUCCESS) Sleep(100);
    }
    EXPECT_EQ(result, SQL_SUCCESS);
    // The environment carries the server's value.
    auto freeEnv = DriverExport<SQLRETURN(SQL_API*)(SQLHENV)>(folder, "SQLFreeEnv");
    EXPECT_EQ(freeEnv(environment), SQL_SUCCESS);
    EXPECT_EQ(ReadCalls(folder).back(), "RpcSQLFreeEnv EnvironmentHandle=3");
    folder.serverProcessId = LoggedServerProcessId(folder);
    UnloadDriver(folder);
}

TEST(BridgeStartUp, TwoClientProcessesGetServersOfTheirOwn) {
    DriverFolder folder = PrepareDriverFolder("two-clients");
    // The scripted result shows that each host's call was its server's answer.
    WriteScript(folder, "RpcSQLAllocEnv result=1 EnvironmentHandle=4660\n");
    SetEnvironmentVariableW(L"LUMETRA_DOUBLE_DIR", folder.path.c_str());

    HostProcess hosts[2];
    for (HostProcess& host : hosts) ASSERT_TRUE(StartHostProcess(host, folder, L""));
    // Both hosts load the driver at the same time; each reports its first call.
    for (HostProcess& host : hosts) {
        ExpectHostAllocated(ReadHostProcessLine(host), host.process.dwProcessId, SQL_SUCCESS_WITH_INFO);
    }
    unsigned long clients[2], servers[2];
    for (int i = 0; i < 2; ++i) {
        clients[i] = hosts[i].process.dwProcessId;
        servers[i] = LoggedServerProcessId(folder, clients[i]);
        EXPECT_NE(servers[i], 0u);
        Strings log = ReadLog(folder, clients[i]);
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[1], "# listening \\pipe\\OrvelOdbcJetRpc" + std::to_string(clients[i]));
        EXPECT_EQ(ReadCalls(folder, clients[i]), (Strings{"RpcInitServer", "RpcSQLAllocEnv"}));
    }
    EXPECT_NE(servers[0], servers[1]);

    for (HostProcess& host : hosts) EXPECT_TRUE(FinishHostProcess(host));  // each host unloads the driver
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(WaitForProcessExit(servers[i], 10000));
        EXPECT_EQ(ReadCalls(folder, clients[i]).back(), "RpcShutdownServer");
    }
}

TEST(BridgeStartUp, AClientThatEndsWithTheDriverLoadedStillStopsItsServer) {
    DriverFolder folder = PrepareDriverFolder("exit-loaded");
    WriteScript(folder, "RpcSQLAllocEnv result=1 EnvironmentHandle=1\n");
    SetEnvironmentVariableW(L"LUMETRA_DOUBLE_DIR", folder.path.c_str());
    HostProcess host;
    ASSERT_TRUE(StartHostProcess(host, folder, L"--exit-loaded"));
    unsigned long client = host.process.dwProcessId;
    ExpectHostAllocated(ReadHostProcessLine(host), client, SQL_SUCCESS_WITH_INFO);
    unsigned long server = LoggedServerProcessId(folder, client);
    EXPECT_TRUE(FinishHostProcess(host));
    EXPECT_TRUE(WaitForProcessExit(server, 10000));
    EXPECT_EQ(ReadCalls(folder, client).back(), "RpcShutdownServer");
}

TEST(BridgeFailures, AnUnreachableServerYieldsOneReportPerFailedCall) {
    DriverFolder folder = PrepareDriverFolder("unreachable");
    // The double signals readiness but never listens: every call finds no pipe.
    WriteScript(folder, "startup listen=0\n");
    ClearDebugOutput();
    LoadDriver(folder);
    // The failed RpcInitServer is absorbed without a report.
    EXPECT_EQ(TakeDebugOutput(), StartUpOutput(ReleaseStarting, CreatedInTime));

    auto allocEnv = DriverExport<AllocEnvFunction>(folder, "SQLAllocEnv");
    ASSERT_NE(allocEnv, nullptr);
    for (int call = 0; call < 3; ++call) {
        SQLHENV environment = reinterpret_cast<SQLHENV>(0x5A5A);
        EXPECT_EQ(allocEnv(&environment), SQL_ERROR);
        EXPECT_EQ(environment, nullptr) << "a failed allocation hands out the null handle";
        EXPECT_EQ(TakeDebugOutput(), (Strings{UnavailableReport}));
    }
    UnloadDriver(folder);
    EXPECT_TRUE(TakeDebugOutput().empty());
}

TEST(BridgeFailures, AServerThatDiesMidSessionFailsEveryLaterCallWithOneReport) {
    DriverFolder folder = PrepareDriverFolder("dies");
    WriteScript(folder, "RpcSQLAllocEnv result=0 EnvironmentHandle=7\n");
    LoadDriver(folder);
    auto allocEnv = DriverExport<AllocEnvFunction>(folder, "SQLAllocEnv");
    SQLHENV environment = nullptr;
    ASSERT_EQ(allocEnv(&environment), SQL_SUCCESS);

    HANDLE server = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, folder.serverProcessId);
    ASSERT_NE(server, nullptr);
    TerminateProcess(server, 9);
    WaitForSingleObject(server, 10000);
    CloseHandle(server);

    ClearDebugOutput();
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(allocEnv(&environment), SQL_ERROR);
        Strings output = TakeDebugOutput();
        ASSERT_EQ(output.size(), 1u);
        EXPECT_EQ(output[0].rfind("\n *** QelOdbcDriver: \n *** Runtime reported exception 0x", 0), 0u) << output[0];
    }
    folder.serverProcessId = 0;  // already gone
    UnloadDriver(folder);
    EXPECT_TRUE(TakeDebugOutput().empty());
}
