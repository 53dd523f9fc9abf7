// A start-up path that takes the driver's full 10 s wait.
#include <windows.h>
#include <sql.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug_output.h"
#include "driver_folder.h"
#include "start_up_texts.h"

using Strings = std::vector<std::string>;

// A server that listens but signals readiness only after the wait is still
// used: the time-out line is followed by a successful initialisation.
TEST(BridgeSlowStartUp, ServerLaterThanTheTimeoutIsStillUsed) {
    DriverFolder folder = PrepareDriverFolder("too-late");
    WriteScript(folder, "startup semaphore-delay-ms=11000\nRpcSQLAllocEnv result=0 EnvironmentHandle=9\n");
    LoadDriverModule(folder);
    ClearDebugOutput();
    auto allocEnv = DriverExport<AllocEnvFunction>(folder, "SQLAllocEnv");
    SQLHENV environment = nullptr;
    EXPECT_EQ(allocEnv(&environment), SQL_SUCCESS);
    EXPECT_EQ(TakeDebugOutput(), StartUpOutput(ReleaseStarting, NotCreatedInTime));
    folder.serverProcessId = LoggedServerProcessId(folder);
    // The environment carries the server's value.
    auto freeEnv = DriverExport<SQLRETURN(SQL_API*)(SQLHENV)>(folder, "SQLFreeEnv");
    EXPECT_EQ(freeEnv(environment), SQL_SUCCESS);
    EXPECT_EQ(ReadCalls(folder), (Strings{"RpcInitServer", "RpcSQLAllocEnv", "RpcSQLFreeEnv EnvironmentHandle=9"}));
    UnloadDriver(folder);
}
