// Sessions on the real server for its tests.
#include "remote_session.h"

#include <windows.h>
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include "real_server.h"
#include "remote_call.h"

// Drives the server's procedures to open, use and close an ODBC session, with
// OpenFreshDatabaseSession putting a new database file under it. Opening keeps the order ODBC
// requires: environment, its version, connection, connect, statement. Handles are written straight
// through the caller's pointers, so after a failed step CloseRemoteSession can free those already
// made, provided the caller set them to 0 beforehand. A failed ASSERT returns just from the
// function it stands in, so callers have to check for a fatal failure themselves.
void OpenRemoteSession(const std::wstring& connectionString, hyper* environment, hyper* connection,
                       hyper* statement) {
    ASSERT_EQ(Remote([&] { return RpcSQLAllocHandle(SQL_HANDLE_ENV, 0, environment); }), SQL_SUCCESS);
    ASSERT_EQ(Remote([&] { return RpcSQLSetEnvAttrInt(*environment, SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC3, 0); }),
              SQL_SUCCESS);
    ASSERT_EQ(Remote([&] { return RpcSQLAllocHandle(SQL_HANDLE_DBC, *environment, connection); }), SQL_SUCCESS);
    std::wstring in = connectionString;
    wchar_t out[512];
    short outLength = 0;
    short result = Remote([&] {
        return RpcSQLDriverConnect(*connection, 0, &in[0], static_cast<short>(in.size() + 1), out, 512, &outLength,
                                   SQL_DRIVER_NOPROMPT);
    });
    ASSERT_TRUE(SQL_SUCCEEDED(result)) << "connect: " << RemoteDiagnostics(SQL_HANDLE_DBC, *connection);
    ASSERT_EQ(Remote([&] { return RpcSQLAllocHandle(SQL_HANDLE_STMT, *connection, statement); }), SQL_SUCCESS);
}

// Children go before their parents, as ODBC demands. The disconnect's answer is ignored because a
// connection handle whose connect failed still has to be freed.
void CloseRemoteSession(hyper environment, hyper connection, hyper statement) {
    if (statement != 0) Remote([&] { return RpcSQLFreeHandle(SQL_HANDLE_STMT, statement); });
    if (connection != 0) {
        Remote([&] { return RpcSQLDisconnect(connection); });
        Remote([&] { return RpcSQLFreeHandle(SQL_HANDLE_DBC, connection); });
    }
    if (environment != 0) Remote([&] { return RpcSQLFreeHandle(SQL_HANDLE_ENV, environment); });
}

short RemoteExecDirect(hyper statement, const std::wstring& sql) {
    std::wstring text = sql;
    return Remote([&] { return RpcSQLExecDirect(statement, &text[0], static_cast<long>(text.size() + 1)); });
}

// A message cut to the buffer still counts as success and is kept. The loop ends at the first
// number without a record, or after nine.
std::string RemoteDiagnostics(short type, hyper handle) {
    std::string all;
    for (short record = 1; record < 10; ++record) {
        wchar_t state[6] = {};
        wchar_t message[512] = {};
        long native = 0;
        short length = 0;
        short result =
            Remote([&] { return RpcSQLGetDiagRec(type, handle, record, state, &native, message, 512, &length); });
        if (!SQL_SUCCEEDED(result)) break;
        for (const wchar_t* c = state; *c; ++c) all += static_cast<char>(*c);
        all += ": ";
        for (const wchar_t* c = message; *c; ++c) all += *c < 128 ? static_cast<char>(*c) : '?';
        all += "; ";
    }
    return all;
}

void OpenFreshDatabaseSession(const std::wstring& stem, std::wstring* windowsPath, hyper* environment,
                              hyper* connection, hyper* statement) {
    std::wstring database = SampleDatabase();
    database = database.substr(0, database.find_last_of(L'/')) + L"/" + stem + L"-" +
               std::to_wstring(GetCurrentProcessId()) + L".db";
    *windowsPath = L"Z:" + database;
    DeleteFileW(windowsPath->c_str());
    OpenRemoteSession(L"DRIVER={Microsoft Access Driver (*.mdb)};Database=" + database + L";", environment, connection,
                      statement);
}
