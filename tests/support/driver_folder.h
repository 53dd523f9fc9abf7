// A private copy of the driver for one test, beside the server double.
//
// Each test runs the driver DLL from a folder of its own, with the double
// copied in under the server's file name, so that the driver's own launch
// rules find the double and never a real server.  The double keeps its
// script and call log in the same folder.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct DriverFolder {
    std::wstring path;
    HMODULE module = nullptr;
    unsigned long serverProcessId = 0;  // the double serving this process, once loaded
};

// Makes a fresh folder named after the test holding the driver and, when
// withServer is set, the double as LumetraOdbcJetServer8x86.exe.  The driver
// is the build named by the environment variable driverVariable.
DriverFolder PrepareDriverFolder(const std::string& name, bool withServer = true,
                                 const wchar_t* driverVariable = L"LUMETRA_DRIVER_DLL");

// Replaces the double's script (see tests/double/call_record.h).
void WriteScript(const DriverFolder& folder, const std::string& text);

// Loads the folder's driver, which starts nothing; its first call that
// needs the server starts it.  StartDriverServer makes such a call (an
// environment allocated and freed) and notes the server's process id.
void LoadDriverModule(DriverFolder& folder);
void StartDriverServer(DriverFolder& folder);

// Both, and the driver unloaded again; unloading waits until the server
// process has ended.
void LoadDriver(DriverFolder& folder);
void UnloadDriver(DriverFolder& folder);

// The double's call log for the given client process (this one by default),
// and its removal, so that a test can load the driver again with a fresh log.
std::wstring LogPath(const DriverFolder& folder, unsigned long clientProcessId = 0);
void ClearLog(const DriverFolder& folder);

// Every line of the double's log for the given client process (this one by
// default), and only the call lines of it (those that name a procedure).
std::vector<std::string> ReadLog(const DriverFolder& folder, unsigned long clientProcessId = 0);
std::vector<std::string> ReadCalls(const DriverFolder& folder, unsigned long clientProcessId = 0);

// The calls logged after the first skip lines of ReadCalls.
std::vector<std::string> CallsAfter(const DriverFolder& folder, size_t skip);

// The calls logged after the first *seen ones; *seen then counts them too,
// so that each look returns only what came since the last.
std::vector<std::string> TakeCallsAfter(const DriverFolder& folder, size_t* seen);

// The server process id that the double logged for the client, or 0.
unsigned long LoggedServerProcessId(const DriverFolder& folder, unsigned long clientProcessId = 0);

// Waits until the process has ended; false after timeoutMs.
bool WaitForProcessExit(unsigned long processId, DWORD timeoutMs);

// A Windows path for a file of the build (given as a Unix path in env).
std::wstring BuildFile(const wchar_t* environmentVariable);

template <typename Function>
Function DriverExport(const DriverFolder& folder, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(folder.module, name)));
}
