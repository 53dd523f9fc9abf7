// Start-up paths that take the driver's full 10 s wait.
#include <windows.h>
#include <sql.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug_output.h"
#include "driver_folder.h"
#include "start_up_texts.h"

using Strings = std::vector<std::string>;

// With no server beside the driver the load still succeeds after the wait,
// and a server file in the current directory is never run.
TEST(BridgeSlowStartUp, MissingServerLoadsAnywayAndIgnoresTheCurrentDirectory) {
    DriverFolder folder = PrepareDriverFolder("missing", false);
    DriverFolder decoy = PrepareDriverFolder("missing-decoy");
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(decoy.path.c_str()));

    ClearDebugOutput();
    DWORD start = GetTickCount();
    LoadDriver(folder);
    DWORD elapsed = GetTickCount() - start;
    SetCurrentDirectoryW(previous);

    EXPECT_GE(elapsed, 9900u);
    EXPECT_EQ(TakeDebugOutput(), StartUpOutput(" Server NOT STARTED", NotCreatedInTime));
    EXPECT_TRUE(ReadLog(decoy).empty()) << "the server in the current directory was started";

    auto allocEnv = DriverExport<AllocEnvFunction>(folder, "SQLAllocEnv");
    SQLHENV environment = nullptr;
    EXPECT_EQ(allocEnv(&environment), SQL_ERROR);
    EXPECT_EQ(TakeDebugOutput(),
              (Strings{UnavailableReport}));
    // The application learns why, from the driver itself.
    typedef SQLRETURN(SQL_API * GetDiagRecFunction)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*,
                                                     SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*);
    auto getDiagRec = DriverExport<GetDiagRecFunction>(folder, "SQLGetDiagRecW");
    ASSERT_NE(getDiagRec, nullptr);
    SQLWCHAR sqlstate[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR message[400] = {};
    EXPECT_EQ(getDiagRec(SQL_HANDLE_ENV, SQL_NULL_HANDLE, 1, sqlstate, &native, message, 400, nullptr), SQL_SUCCESS);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(sqlstate)), L"08S01");
    EXPECT_EQ(native, 1722);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(message)),
              L"[Lumetra][Lumetra ODBC Driver]Communication link failure: no server LumetraOdbcJetServer8x86.exe "
              L"was found beside the driver or on the search path at start-up (RPC status 1722)");
    EXPECT_TRUE(TakeDebugOutput().empty());
    UnloadDriver(folder);
}

// A server that listens but signals readiness only after the wait is still
// used: the time-out line is followed by a successful initialisation.
TEST(BridgeSlowStartUp, ServerLaterThanTheTimeoutIsStillUsed) {
    DriverFolder folder = PrepareDriverFolder("too-late");
    WriteScript(folder, "startup semaphore-delay-ms=11000\nRpcSQLAllocEnv result=0 EnvironmentHandle=9\n");
    ClearDebugOutput();
    LoadDriver(folder);
    EXPECT_EQ(TakeDebugOutput(), StartUpOutput(ReleaseStarting, NotCreatedInTime));
    EXPECT_EQ(ReadCalls(folder), (Strings{"RpcInitServer"}));

    auto allocEnv = DriverExport<AllocEnvFunction>(folder, "SQLAllocEnv");
    SQLHENV environment = nullptr;
    EXPECT_EQ(allocEnv(&environment), SQL_SUCCESS);
    // The environment carries the server's value.
    auto freeEnv = DriverExport<SQLRETURN(SQL_API*)(SQLHENV)>(folder, "SQLFreeEnv");
    EXPECT_EQ(freeEnv(environment), SQL_SUCCESS);
    EXPECT_EQ(ReadCalls(folder), (Strings{"RpcInitServer", "RpcSQLAllocEnv", "RpcSQLFreeEnv EnvironmentHandle=9"}));
    UnloadDriver(folder);
}
