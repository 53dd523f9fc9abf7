// A session on the real server through the program's own client stubs: an
// ODBC 3 environment, a connection and one statement, opened and closed by
// the server's procedures as the driver would call them.
#pragma once

#include <string>

#include "LumetraOdbcRpc.h"

// Allocates an ODBC 3 environment, connects with the connection string
// (no prompt) and allocates a statement; the test fails at the first step
// that does not succeed, keeping the handles made until then.
void OpenRemoteSession(const std::wstring& connectionString, hyper* environment, hyper* connection,
                       hyper* statement);

// A session on a fresh SQLite database of the stand-in, beside the sample
// and named after stem and this process; *windowsPath names the file for
// deleting it afterwards.
void OpenFreshDatabaseSession(const std::wstring& stem, std::wstring* windowsPath, hyper* environment,
                              hyper* connection, hyper* statement);

// Frees the statement, disconnects and frees the connection and the
// environment: those of the handles that are not 0.
void CloseRemoteSession(hyper environment, hyper connection, hyper statement);

// RpcSQLExecDirect with the statement text.
short RemoteExecDirect(hyper statement, const std::wstring& sql);

// The diagnostic records of a handle, "STATE: message" each, for failure output.
std::string RemoteDiagnostics(short type, hyper handle);
