// Start-up and shutdown of the bridge: loading the driver starts nothing;
// the first call that needs the server launches it, waits for the readiness
// semaphore, binds to the endpoint named after the client process and
// initialises the server; unloading asks it to stop.
#include <windows.h>
#include <sql.h>
#include <sqlext.h>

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

struct DiagnosticText {
    std::wstring sqlstate;
    std::wstring message;
};

// The handle's first diagnostic record, through the driver.
DiagnosticText FirstRecord(const DriverFolder& folder, SQLSMALLINT type, SQLHANDLE handle) {
    typedef SQLRETURN(SQL_API * GetDiagRecFunction)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*,
                                                     SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*);
    SQLWCHAR sqlstate[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR message[600] = {};
    DiagnosticText record;
    if (SQL_SUCCEEDED(DriverExport<GetDiagRecFunction>(folder, "SQLGetDiagRecW")(type, handle, 1, sqlstate, &native,
                                                                                 message, 600, nullptr))) {
        record.sqlstate = reinterpret_cast<wchar_t*>(sqlstate);
        record.message = reinterpret_cast<wchar_t*>(message);
    }
    return record;
}

}  // namespace

TEST(BridgeStartUp, LoadingStartsNothingAndTheFirstCallLaunchesTheServerBesideTheDriver) {
    DriverFolder folder = PrepareDriverFolder("present");
    WriteScript(folder, "RpcSQLAllocEnv result=0 EnvironmentHandle=5\n");
    ClearDebugOutput();
    LoadDriverModule(folder);
    EXPECT_TRUE(TakeDebugOutput().empty()) << "the load wrote start-up lines";
    EXPECT_TRUE(ReadLog(folder).empty()) << "the load started a server";

    SQLHENV environment = nullptr;
    ASSERT_EQ(DriverExport<AllocEnvFunction>(folder, "SQLAllocEnv")(&environment), SQL_SUCCESS);
    EXPECT_EQ(TakeDebugOutput(), StartUpOutput(ReleaseStarting, CreatedInTime));
    folder.serverProcessId = LoggedServerProcessId(folder);
    Strings log = ReadLog(folder);
    ASSERT_GE(log.size(), 3u);
    // Started by its full path, quoted, with the client's process id.
    std::string command = "\"" + Narrow(folder.path) + "\\LumetraOdbcJetServer8x86.exe\" " + Pid();
    EXPECT_EQ(log[0], "# start server=" + std::to_string(folder.serverProcessId) + " client=" + Pid() +
                          " command=" + command);
    EXPECT_EQ(log[1], "# listening \\pipe\\OrvelOdbcJetRpc" + Pid());
    EXPECT_EQ(ReadCalls(folder), (Strings{"RpcInitServer", "RpcSQLAllocEnv"}));

    // Later calls find it running.
    ASSERT_EQ(DriverExport<AllocEnvFunction>(folder, "SQLAllocEnv")(&environment), SQL_SUCCESS);
    EXPECT_TRUE(TakeDebugOutput().empty());
    UnloadDriver(folder);
    EXPECT_EQ(ReadCalls(folder), (Strings{"RpcInitServer", "RpcSQLAllocEnv", "RpcSQLAllocEnv", "RpcShutdownServer"}));
    EXPECT_TRUE(TakeDebugOutput().empty());
}

// A process that loads the driver only for setup, or not at all for ODBC,
// never has a server.
TEST(BridgeStartUp, ALoadWithoutAnyCallLeavesNoServer) {
    DriverFolder folder = PrepareDriverFolder("unused");
    LoadDriverModule(folder);
    UnloadDriver(folder);
    EXPECT_TRUE(ReadLog(folder).empty());
}

TEST(BridgeStartUp, WaitsForAServerThatIsLateButWithinTheTimeout) {
    DriverFolder folder = PrepareDriverFolder("late");
    WriteScript(folder, "startup semaphore-delay-ms=1500\n");
    LoadDriverModule(folder);
    ClearDebugOutput();
    DWORD start = GetTickCount();
    StartDriverServer(folder);
    EXPECT_GE(GetTickCount() - start, 1400u);

    EXPECT_EQ(TakeDebugOutput(), StartUpOutput(ReleaseStarting, CreatedInTime));
    EXPECT_EQ(ReadCalls(folder).front(), "RpcInitServer");
    UnloadDriver(folder);
}

// Without a server file the load and the allocations succeed at once; the
// connect says what is missing and where it was looked for, and the next
// call that needs the server looks again.  A server file in the current
// directory is never run.
TEST(BridgeStartUp, WithoutTheServerTheConnectFailsWith08001NamingTheFile) {
    typedef SQLRETURN(SQL_API * AllocHandleFunction)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
    typedef SQLRETURN(SQL_API * SetEnvAttrFunction)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
    typedef SQLRETURN(SQL_API * DriverConnectFunction)(SQLHDBC, SQLHWND, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                                        SQLSMALLINT, SQLSMALLINT*, SQLUSMALLINT);
    typedef SQLRETURN(SQL_API * GetDiagRecFunction)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*,
                                                     SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*);
    DriverFolder folder = PrepareDriverFolder("missing", false);
    DriverFolder decoy = PrepareDriverFolder("missing-decoy");
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(decoy.path.c_str()));

    ClearDebugOutput();
    DWORD start = GetTickCount();
    LoadDriverModule(folder);
    EXPECT_LT(GetTickCount() - start, 5000u);
    EXPECT_TRUE(TakeDebugOutput().empty());

    // What a Driver Manager does before it connects.
    SQLHANDLE environment = SQL_NULL_HANDLE;
    SQLHANDLE connection = SQL_NULL_HANDLE;
    auto allocHandle = DriverExport<AllocHandleFunction>(folder, "SQLAllocHandle");
    ASSERT_EQ(allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment), SQL_SUCCESS);
    EXPECT_EQ(DriverExport<SetEnvAttrFunction>(folder, "SQLSetEnvAttr")(
                  environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_SUCCESS);
    ASSERT_EQ(allocHandle(SQL_HANDLE_DBC, environment, &connection), SQL_SUCCESS);
    std::wstring text = L"DBQ=C:\\data\\sample.mdb";
    SQLWCHAR out[256];
    SQLSMALLINT outLength = 0;
    EXPECT_EQ(DriverExport<DriverConnectFunction>(folder, "SQLDriverConnectW")(
                  connection, nullptr, reinterpret_cast<SQLWCHAR*>(&text[0]), SQL_NTS, out, 256, &outLength,
                  SQL_DRIVER_NOPROMPT),
              SQL_ERROR);
    EXPECT_LT(GetTickCount() - start, 5000u) << "a missing file ends the start at once";
    SetCurrentDirectoryW(previous);
    EXPECT_TRUE(ReadLog(decoy).empty()) << "the server in the current directory was started";

    SQLWCHAR sqlstate[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR message[600] = {};
    ASSERT_EQ(DriverExport<GetDiagRecFunction>(folder, "SQLGetDiagRecW")(SQL_HANDLE_DBC, connection, 1, sqlstate,
                                                                         &native, message, 600, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(sqlstate)), L"08001");
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(message)),
              L"[Lumetra][Lumetra ODBC Driver]Client unable to establish connection: the server "
              L"LumetraOdbcJetServer8x86.exe was not found; it was looked for beside the driver (" +
                  folder.path + L"), beside the application, in the system and Windows directories and on the PATH");
    // Every call that needed the server tried to start it.
    Strings oneStart = StartUpOutput(" Server NOT STARTED", NotCreatedInTime);
    Strings output = TakeDebugOutput();
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(Strings(output.end() - 3, output.end()), oneStart);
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
    EXPECT_EQ(ReadCalls(folder).front(), "RpcInitServer");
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
    EXPECT_EQ(ReadCalls(folder).front(), "RpcInitServer");
    UnloadDriver(folder);

    // Without the developer build the release server beside the driver starts.
    ASSERT_TRUE(DeleteFileW(debugServer.c_str()));
    ClearLog(folder);
    ClearDebugOutput();
    LoadDriver(folder);
    EXPECT_EQ(TakeDebugOutput(), StartUpOutput(ReleaseStarting, CreatedInTime));
    EXPECT_EQ(ReadCalls(folder).front(), "RpcInitServer");
    UnloadDriver(folder);
}

// Without the semaphore there is nothing to wait on: the driver asks the
// server until it listens (or the start-up time is over).
TEST(BridgeStartUp, GoesOnWithoutTheSemaphoreWhenItsNameIsTaken) {
    // Another kind of object under the semaphore's name makes its creation fail.
    std::wstring name = L"QELServerStartedSemaphore" + std::to_wstring(GetCurrentProcessId());
    HANDLE squatter = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(squatter, nullptr);
    DriverFolder folder = PrepareDriverFolder("no-semaphore");
    WriteScript(folder, "RpcSQLAllocEnv result=0 EnvironmentHandle=3\n");
    LoadDriverModule(folder);

    ClearDebugOutput();
    auto allocEnv = DriverExport<AllocEnvFunction>(folder, "SQLAllocEnv");
    SQLHENV environment = nullptr;
    EXPECT_EQ(allocEnv(&environment), SQL_SUCCESS);
    CloseHandle(squatter);
    EXPECT_EQ(TakeDebugOutput(), StartUpOutput(ReleaseStarting, "  Could Not create Semaphore ... "));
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

// A server that says it listens but never does is not left running, and
// the application is told at its connect.
TEST(BridgeFailures, AServerThatNeverAnswersIsEndedAndTheConnectSaysSo) {
    typedef SQLRETURN(SQL_API * AllocHandleFunction)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
    DriverFolder folder = PrepareDriverFolder("unreachable");
    // The double signals readiness but never listens: every call finds no pipe.
    WriteScript(folder, "startup listen=0\n");
    LoadDriverModule(folder);
    ClearDebugOutput();
    SQLHANDLE environment = SQL_NULL_HANDLE;
    SQLHANDLE connection = SQL_NULL_HANDLE;
    auto allocHandle = DriverExport<AllocHandleFunction>(folder, "SQLAllocHandle");
    ASSERT_EQ(allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment), SQL_SUCCESS);
    // The failed RpcInitServer is absorbed without a report.
    EXPECT_EQ(TakeDebugOutput(), StartUpOutput(ReleaseStarting, CreatedInTime));
    unsigned long server = LoggedServerProcessId(folder);
    ASSERT_NE(server, 0u);
    EXPECT_TRUE(WaitForProcessExit(server, 5000)) << "the server that never answered was left running";

    ClearLog(folder);
    ASSERT_EQ(allocHandle(SQL_HANDLE_DBC, environment, &connection), SQL_SUCCESS);
    unsigned long second = LoggedServerProcessId(folder);
    EXPECT_NE(second, 0u) << "the next call did not try again";
    EXPECT_TRUE(WaitForProcessExit(second, 5000));
    typedef SQLRETURN(SQL_API * DriverConnectFunction)(SQLHDBC, SQLHWND, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                                        SQLSMALLINT, SQLSMALLINT*, SQLUSMALLINT);
    std::wstring text = L"DBQ=C:\\data\\sample.mdb";
    EXPECT_EQ(DriverExport<DriverConnectFunction>(folder, "SQLDriverConnectW")(
                  connection, nullptr, reinterpret_cast<SQLWCHAR*>(&text[0]), SQL_NTS, nullptr, 0, nullptr,
                  SQL_DRIVER_NOPROMPT),
              SQL_ERROR);
    DiagnosticText record = FirstRecord(folder, SQL_HANDLE_DBC, connection);
    EXPECT_EQ(record.sqlstate, L"08001");
    EXPECT_NE(record.message.find(L"LumetraOdbcJetServer8x86.exe did not answer when it was started"),
              std::wstring::npos)
        << std::string(record.message.begin(), record.message.end());
    UnloadDriver(folder);
}

// A server that dies is replaced for the next environment, while the
// handles it served answer 08S01 and free without it.
TEST(BridgeFailures, AServerThatDiesIsReplacedAndItsHandlesFreeWithoutIt) {
    typedef SQLRETURN(SQL_API * AllocHandleFunction)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
    typedef SQLRETURN(SQL_API * FreeHandleFunction)(SQLSMALLINT, SQLHANDLE);
    DriverFolder folder = PrepareDriverFolder("dies");
    WriteScript(folder,
                "RpcSQLAllocHandle result=0 OutputHandle=7\n"
                "RpcSQLSetEnvAttrInt result=0\n");
    LoadDriver(folder);
    auto allocHandle = DriverExport<AllocHandleFunction>(folder, "SQLAllocHandle");
    auto freeHandle = DriverExport<FreeHandleFunction>(folder, "SQLFreeHandle");
    SQLHANDLE environment = SQL_NULL_HANDLE;
    SQLHANDLE connection = SQL_NULL_HANDLE;
    SQLHANDLE statement = SQL_NULL_HANDLE;
    ASSERT_EQ(allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment), SQL_SUCCESS);
    ASSERT_EQ(allocHandle(SQL_HANDLE_DBC, environment, &connection), SQL_SUCCESS);
    ASSERT_EQ(allocHandle(SQL_HANDLE_STMT, connection, &statement), SQL_SUCCESS);

    HANDLE server = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, folder.serverProcessId);
    ASSERT_NE(server, nullptr);
    TerminateProcess(server, 9);
    WaitForSingleObject(server, 10000);
    CloseHandle(server);
    ClearLog(folder);

    ClearDebugOutput();
    // The statement's call finds the server gone: one report, 08S01.
    typedef SQLRETURN(SQL_API * NumResultColsFunction)(SQLHSTMT, SQLSMALLINT*);
    SQLSMALLINT columns = 0;
    EXPECT_EQ(DriverExport<NumResultColsFunction>(folder, "SQLNumResultCols")(statement, &columns), SQL_ERROR);
    Strings output = TakeDebugOutput();
    ASSERT_EQ(output.size(), 1u);
    EXPECT_EQ(output[0].rfind("\n *** QelOdbcDriver: \n *** Runtime reported exception 0x", 0), 0u) << output[0];
    EXPECT_EQ(FirstRecord(folder, SQL_HANDLE_STMT, statement).sqlstate, L"08S01");
    // Later calls on it answer without the server.
    EXPECT_EQ(DriverExport<NumResultColsFunction>(folder, "SQLNumResultCols")(statement, &columns), SQL_ERROR);
    EXPECT_EQ(FirstRecord(folder, SQL_HANDLE_STMT, statement).sqlstate, L"08S01");
    EXPECT_TRUE(TakeDebugOutput().empty());
    EXPECT_EQ(freeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);

    // The never connected connection is made again on a new server.
    SQLHANDLE second = SQL_NULL_HANDLE;
    ASSERT_EQ(allocHandle(SQL_HANDLE_STMT, connection, &second), SQL_SUCCESS);
    unsigned long replacement = LoggedServerProcessId(folder);
    EXPECT_NE(replacement, 0u);
    EXPECT_EQ(TakeDebugOutput(), StartUpOutput(ReleaseStarting, CreatedInTime));
    EXPECT_EQ(ReadCalls(folder), (Strings{"RpcInitServer", "RpcSQLAllocHandle HandleType=1 InputHandle=0",
                                          "RpcSQLAllocHandle HandleType=2 InputHandle=7",
                                          "RpcSQLAllocHandle HandleType=3 InputHandle=7"}));
    EXPECT_EQ(freeHandle(SQL_HANDLE_DBC, connection), SQL_SUCCESS);
    EXPECT_EQ(freeHandle(SQL_HANDLE_ENV, environment), SQL_SUCCESS);
    folder.serverProcessId = replacement;
    UnloadDriver(folder);
}
