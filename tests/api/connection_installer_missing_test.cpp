// Connections in a process where the installer library cannot be loaded:
// the user is told in a message box on each lookup, the lookup leaves the
// path as it was (the string's own Dbq, or none), and the connection goes
// on with the server's result.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "connection_support.h"
#include "driver_folder.h"
#include "message_box.h"
#include "scripted_handles.h"

using Strings = std::vector<std::string>;

namespace {

const wchar_t Caption[] = L"ODBC Installer Error";
const wchar_t NotInstalled[] = L"The ODBC installer DLL (ODBCCP32.DLL) is not installed on this system.";

TEST(ConnectionsWithoutInstaller, TellTheUserAndConnectWithThePathTheyHave) {
    DriverFolder folder = PrepareDriverFolder("connections-no-installer");
    LoadDriver(folder);
    ASSERT_NE(folder.module, nullptr);
    auto driverConnect = DriverExport<decltype(&SQLDriverConnectW)>(folder, "SQLDriverConnectW");
    auto connect = DriverExport<decltype(&SQLConnectW)>(folder, "SQLConnectW");
    ScriptedHandles handles(&folder);
    handles.Reset("RpcSQLDriverConnect result=1\n");
    SQLHDBC hdbc = handles.Handle(SQL_HANDLE_DBC, 7);
    ASSERT_NE(hdbc, nullptr);
    size_t before = ReadCalls(folder).size();

    // Each call's box is modal on this thread; a user answers it from another.
    std::vector<MessageBoxSeen> seen;
    std::thread user([&] {
        for (int box = 0; box < 3; ++box) seen.push_back(DismissMessageBox(Caption));
    });
    SQLWCHAR withDsn[] = L"DSN=Sales;DBQ=C:\\given.mdb;UID=u";
    SQLWCHAR withoutDsn[] = L"DBQ=C:\\given.mdb";
    SQLWCHAR server[] = L"Sales";
    SQLRETURN results[4];
    results[0] = driverConnect(hdbc, nullptr, withDsn, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    results[1] = connect(hdbc, server, SQL_NTS, nullptr, SQL_NTS, nullptr, SQL_NTS);
    results[2] = driverConnect(hdbc, nullptr, withDsn, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    // No data source, no lookup and no box.
    results[3] = driverConnect(hdbc, nullptr, withoutDsn, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    user.join();
    EXPECT_EQ(nullptr, FindWindowW(L"#32770", Caption));

    ASSERT_EQ(3u, seen.size());
    for (const MessageBoxSeen& box : seen) {
        EXPECT_EQ(Caption, box.caption);
        EXPECT_EQ(NotInstalled, box.text);
    }
    for (SQLRETURN result : results) EXPECT_EQ(SQL_SUCCESS_WITH_INFO, result);
    const std::string given = ComposedForDriverConnect("u", "", "C:\\given.mdb");
    EXPECT_EQ((Strings{DriverConnectLine("7", "0", given, true, 1999, SQL_DRIVER_NOPROMPT),
                       DriverConnectLine("7", "0", ComposedForConnect("", "", ""), false, 1024, SQL_DRIVER_COMPLETE),
                       DriverConnectLine("7", "0", given, true, 1999, SQL_DRIVER_NOPROMPT),
                       DriverConnectLine("7", "0", ComposedForDriverConnect("", "", "C:\\given.mdb"), true, 1999,
                                         SQL_DRIVER_NOPROMPT)}),
              CallsAfter(folder, before));
    UnloadDriver(folder);
}

}  // namespace
