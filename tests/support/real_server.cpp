// Test folders with the real server, and the sample database.
#include "real_server.h"

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <wchar.h>

#include "transport/wire_names.h"

namespace {

// Unlike BuildFile, this reports no failure and leaves the path as it is; an unset or overlong
// value gives an empty string.
std::wstring EnvironmentText(const wchar_t* name) {
    wchar_t value[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

}  // namespace

DriverFolder PrepareRealServerFolder(const std::string& name) {
    // Prepared without the double, so that the real server can take the file name under which the
    // driver looks for its server.
    DriverFolder folder = PrepareDriverFolder(name, false);
    EXPECT_TRUE(CopyFileW(BuildFile(L"LUMETRA_SERVER").c_str(),
                          (folder.path + L"\\" + WireServerFileName).c_str(), FALSE));
    return folder;
}

void LoadDriverWithRealServer(DriverFolder& folder) {
    ASSERT_NO_FATAL_FAILURE(LoadDriverModule(folder));
    StartDriverServer(folder);
    // Replaces the id that StartDriverServer took from the double's log. It has to come after the
    // start, because it searches the running processes.
    folder.serverProcessId = FindServerOf(GetCurrentProcessId());
}

bool FirstInterfaceOnly() {
    wchar_t value[8];
    // The length must be exactly 1, so "0" gives true, while "00" or an unset variable gives
    // false.
    return GetEnvironmentVariableW(L"LUMETRA_SERVER_EXTENSION", value, 8) == 1 && value[0] == L'0';
}

void LoadComparedModules(const std::string& name, ComparedModules* modules) {
    modules->standIn = LoadLibraryW(L"odbc32.dll");
    modules->folder = PrepareRealServerFolder(name);
    // A fatal failure inside leaves the module null, which UnloadDriver accepts, so
    // UnloadComparedModules can still be called.
    LoadDriverWithRealServer(modules->folder);
}

void UnloadComparedModules(ComparedModules* modules) {
    UnloadDriver(modules->folder);
    FreeLibrary(modules->standIn);
    modules->standIn = nullptr;
}

std::wstring SampleDatabase() {
    std::wstring path = EnvironmentText(L"LUMETRA_SAMPLE_MDB");
    EXPECT_FALSE(path.empty()) << "LUMETRA_SAMPLE_MDB is not set";
    return path;
}

std::wstring SampleConnectionString() {
    return L"DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" + SampleDatabase() + L";";
}

unsigned long FindServerOf(unsigned long clientProcessId) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    unsigned long found = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        // Both the parent and the file name must match, since this process may have started other
        // children; with no match the result is 0.
        if (entry.th32ParentProcessID == clientProcessId &&
            _wcsicmp(entry.szExeFile, WireServerFileName) == 0) {
            // Process ids grow under Wine and are not reused at once: the
            // highest is the newest.
            if (entry.th32ProcessID > found) found = entry.th32ProcessID;
        }
    }
    CloseHandle(snapshot);
    return found;
}

// Walks the server's address space region by region and adds up the sizes; returns -1 when the
// process cannot be opened. The walk ends when VirtualQueryEx returns 0 for an address past the
// last region.
double ServerCommittedMegabytes(unsigned long serverProcessId) {
    HANDLE server = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, serverProcessId);
    if (server == nullptr) return -1;
    unsigned long long committed = 0;
    MEMORY_BASIC_INFORMATION region;
    for (ULONG_PTR address = 0; VirtualQueryEx(server, reinterpret_cast<void*>(address), &region, sizeof(region)) != 0;
         address = reinterpret_cast<ULONG_PTR>(region.BaseAddress) + region.RegionSize) {
        // Private memory only, so loaded modules and mapped files are left out. A total of 1572864
        // bytes gives 1.5.
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) committed += region.RegionSize;
        // In 32 bits, the end of the topmost region wraps to 0 (0xFFFF0000 + 0x10000), and the
        // walk would start over.
        if (address >= 0xFFFF0000UL) break;
    }
    CloseHandle(server);
    return committed / 1048576.0;
}

