// Test folders holding a driver copy and the server double.
#include "driver_folder.h"

#include <sql.h>

#include <gtest/gtest.h>

#include "file_text.h"
#include "transport/wire_names.h"

namespace {

// Turns each byte into one wide character, which is right for ASCII names only.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring TestRoot() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its path with a backslash, so the name follows directly. The folder may
    // exist already, which is why the result of creating it is not checked.
    std::wstring root = std::wstring(temp) + L"lumetra-tests";
    CreateDirectoryW(root.c_str(), nullptr);
    return root;
}

void RemoveFolderFiles(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        // Skipping directories also skips the "." and ".." entries; subfolders stay in place.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            DeleteFileW((folder + L"\\" + found.cFileName).c_str());
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace

std::wstring BuildFile(const wchar_t* environmentVariable) {
    wchar_t value[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(environmentVariable, value, MAX_PATH);
    // The call returns 0 for an unset variable and the size it needs when the buffer is too small,
    // so both cases end here. The failure is not fatal: the caller goes on with an empty path.
    if (length == 0 || length >= MAX_PATH) {
        ADD_FAILURE() << "environment variable not set";
        return std::wstring();
    }
    std::wstring path(value, length);
    if (!path.empty() && path[0] == L'/') {
        // A Unix path of the build tree: Wine shows the root as drive Z.
        for (wchar_t& c : path) {
            if (c == L'/') c = L'\\';
        }
        // For example, /build/driver.dll becomes Z:\build\driver.dll. A path that does not start
        // with a slash is returned unchanged.
        path = L"Z:" + path;
    }
    return path;
}

DriverFolder PrepareDriverFolder(const std::string& name, bool withServer, const wchar_t* driverVariable) {
    DriverFolder folder;
    // The process id keeps test processes that run at the same time out of each other's folders.
    folder.path = TestRoot() + L"\\" + std::to_wstring(GetCurrentProcessId()) + L"-" + Widen(name);
    CreateDirectoryW(folder.path.c_str(), nullptr);
    // A folder left by an earlier process with the same id may still hold a script or a log, which
    // must not be taken for this test's.
    RemoveFolderFiles(folder.path);
    EXPECT_TRUE(CopyFileW(BuildFile(driverVariable).c_str(), (folder.path + L"\\LumetraOdbcDriver.dll").c_str(), FALSE));
    if (withServer) {
        EXPECT_TRUE(CopyFileW(BuildFile(L"LUMETRA_SERVER_DOUBLE").c_str(),
                              (folder.path + L"\\" + WireServerFileName).c_str(), FALSE));
    }
    return folder;
}

void WriteScript(const DriverFolder& folder, const std::string& text) {
    std::wstring path = folder.path + L"\\script.txt";
    // The temporary file lies in the same folder, so the move below is a rename within one volume.
    std::wstring temporary = path + L".new";
    ASSERT_NO_FATAL_FAILURE(WriteFileText(temporary, text));
    // Replaced in one step, so that the double never reads half a script.
    ASSERT_TRUE(MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
}

void LoadDriverModule(DriverFolder& folder) {
    // Set before the load, so that the variable is in place before any driver code runs.
    SetEnvironmentVariableW(L"LUMETRA_DOUBLE_DIR", folder.path.c_str());
    folder.module = LoadLibraryW((folder.path + L"\\LumetraOdbcDriver.dll").c_str());
    ASSERT_NE(folder.module, nullptr) << "LoadLibrary failed: " << GetLastError();
}

// Needs a loaded module. The process id comes from the log that the double writes, so it stays 0
// when no start line is found there.
void StartDriverServer(DriverFolder& folder) {
    typedef SQLRETURN(SQL_API * AllocHandleFunction)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
    typedef SQLRETURN(SQL_API * FreeHandleFunction)(SQLSMALLINT, SQLHANDLE);
    SQLHANDLE environment = SQL_NULL_HANDLE;
    if (DriverExport<AllocHandleFunction>(folder, "SQLAllocHandle")(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment) ==
        SQL_SUCCESS) {
        DriverExport<FreeHandleFunction>(folder, "SQLFreeHandle")(SQL_HANDLE_ENV, environment);
    }
    folder.serverProcessId = LoggedServerProcessId(folder);
}

void LoadDriver(DriverFolder& folder) {
    // An ASSERT in LoadDriverModule leaves only that function; without this check the next step
    // would go on with a null module.
    ASSERT_NO_FATAL_FAILURE(LoadDriverModule(folder));
    StartDriverServer(folder);
}

void UnloadDriver(DriverFolder& folder) {
    // Makes a second call harmless, since the module is cleared after the first.
    if (folder.module == nullptr) return;
    FreeLibrary(folder.module);
    folder.module = nullptr;
    if (folder.serverProcessId != 0) {
        // Waits up to 10 seconds; a server that outlives its client fails the test without
        // stopping it.
        EXPECT_TRUE(WaitForProcessExit(folder.serverProcessId, 10000)) << "the server did not end";
    }
}

std::wstring LogPath(const DriverFolder& folder, unsigned long clientProcessId) {
    if (clientProcessId == 0) clientProcessId = GetCurrentProcessId();
    return folder.path + L"\\calls-" + std::to_wstring(clientProcessId) + L".log";
}

void ClearLog(const DriverFolder& folder) { DeleteFileW(LogPath(folder).c_str()); }

// Splits at line feeds: "a\nb\n" gives two lines, with no empty one at the end. A last line
// without its line feed is still returned, and a missing log gives no lines.
std::vector<std::string> ReadLog(const DriverFolder& folder, unsigned long clientProcessId) {
    std::string text = ReadFileText(LogPath(folder, clientProcessId));
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> ReadCalls(const DriverFolder& folder, unsigned long clientProcessId) {
    std::vector<std::string> calls;
    for (const std::string& line : ReadLog(folder, clientProcessId)) {
        // Lines starting with '#' are notes, such as the one that LoggedServerProcessId looks for.
        if (!line.empty() && line[0] != '#') calls.push_back(line);
    }
    return calls;
}

std::vector<std::string> CallsAfter(const DriverFolder& folder, size_t skip) {
    std::vector<std::string> calls = ReadCalls(folder);
    // Without this check, a skip beyond the end would form an invalid iterator.
    if (skip >= calls.size()) return {};
    return std::vector<std::string>(calls.begin() + skip, calls.end());
}

std::vector<std::string> TakeCallsAfter(const DriverFolder& folder, size_t* seen) {
    // With 3 calls seen and 5 logged, this returns the last 2 and *seen becomes 5. After ClearLog
    // the caller must set *seen back to 0, or the first new calls are skipped.
    std::vector<std::string> calls = CallsAfter(folder, *seen);
    *seen += calls.size();
    return calls;
}

unsigned long LoggedServerProcessId(const DriverFolder& folder, unsigned long clientProcessId) {
    // The first start line wins, so after the driver is loaded again the new id is found only if
    // the old log was cleared.
    for (const std::string& line : ReadLog(folder, clientProcessId)) {
        const std::string start = "# start server=";
        // Parsing stops at the first character that is not a digit, so text after the number does
        // no harm.
        if (line.compare(0, start.size(), start) == 0) return strtoul(line.c_str() + start.size(), nullptr, 10);
    }
    return 0;
}

bool WaitForProcessExit(unsigned long processId, DWORD timeoutMs) {
    // Any failure to open the process counts as ended. SYNCHRONIZE is the only right that the wait
    // needs.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (process == nullptr) return true;  // already gone
    bool ended = WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}
