// Locating and starting the server process.
//
// The server is launched by its full path only.  A bare file name would be
// found first in the application's current directory, so any file of that
// name there would run in every process that loads the driver.  The search
// therefore mirrors the executable search order of CreateProcess (the
// application's directory, the system directory, the Windows directory, the
// PATH) without the current directory and without relative PATH entries.
#include "server_launch.h"

#include <windows.h>
#include <stdlib.h>
#include <wchar.h>

#include "common/format_wide.h"
#include "wire_names.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

const int PathLength = 2000;

bool IsFile(const wchar_t* path) {
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Removes the file name from a full path, leaving the directory.
void StripFileName(wchar_t* path) {
    wchar_t* lastSeparator = nullptr;
    for (wchar_t* p = path; *p != L'\0'; ++p) {
        if (*p == L'\\' || *p == L'/') lastSeparator = p;
    }
    if (lastSeparator != nullptr) *lastSeparator = L'\0';
}

bool IsAbsoluteDirectory(const wchar_t* directory, size_t length) {
    if (length >= 3 && directory[1] == L':' && (directory[2] == L'\\' || directory[2] == L'/')) return true;
    return length >= 2 && directory[0] == L'\\' && directory[1] == L'\\';
}

// Tries directory\WireServerFileName; the directory need not be terminated.
bool TryDirectory(const wchar_t* directory, size_t length, wchar_t* path, size_t capacity) {
    while (length > 0 && (directory[length - 1] == L'\\' || directory[length - 1] == L'/')) --length;
    if (length == 0 || length >= static_cast<size_t>(PathLength)) return false;
    wchar_t candidate[PathLength];
    for (size_t i = 0; i < length; ++i) candidate[i] = directory[i];
    candidate[length] = L'\0';
    wchar_t full[PathLength];
    if (FormatWide(full, PathLength, L"%s\\%s", candidate, WireServerFileName) < 0) return false;
    if (!IsFile(full)) return false;
    return FormatWide(path, capacity, L"%s", full) >= 0;
}

bool TryModuleDirectory(HMODULE module, wchar_t* path, size_t capacity) {
    wchar_t directory[PathLength];
    DWORD length = GetModuleFileNameW(module, directory, PathLength);
    if (length == 0 || length >= static_cast<DWORD>(PathLength)) return false;
    StripFileName(directory);
    return TryDirectory(directory, wcslen(directory), path, capacity);
}

bool TryPathVariable(wchar_t* path, size_t capacity) {
    DWORD needed = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (needed == 0) return false;
    wchar_t* value = static_cast<wchar_t*>(malloc(needed * sizeof(wchar_t)));
    if (value == nullptr) return false;
    bool found = false;
    DWORD length = GetEnvironmentVariableW(L"PATH", value, needed);
    if (length > 0 && length < needed) {
        const wchar_t* entry = value;
        while (!found && *entry != L'\0') {
            const wchar_t* end = entry;
            while (*end != L'\0' && *end != L';') ++end;
            const wchar_t* start = entry;
            size_t entryLength = end - entry;
            if (entryLength >= 2 && start[0] == L'"' && start[entryLength - 1] == L'"') {
                ++start;
                entryLength -= 2;
            }
            if (IsAbsoluteDirectory(start, entryLength)) {
                found = TryDirectory(start, entryLength, path, capacity);
            }
            entry = *end == L';' ? end + 1 : end;
        }
    }
    free(value);
    return found;
}

}  // namespace

bool FindReleaseServer(wchar_t* path, size_t capacity) {
    if (TryModuleDirectory(reinterpret_cast<HMODULE>(&__ImageBase), path, capacity)) return true;
    if (TryModuleDirectory(nullptr, path, capacity)) return true;
    wchar_t directory[PathLength];
    UINT length = GetSystemDirectoryW(directory, PathLength);
    if (length > 0 && length < static_cast<UINT>(PathLength) && TryDirectory(directory, length, path, capacity)) {
        return true;
    }
    length = GetWindowsDirectoryW(directory, PathLength);
    if (length > 0 && length < static_cast<UINT>(PathLength) && TryDirectory(directory, length, path, capacity)) {
        return true;
    }
    return TryPathVariable(path, capacity);
}

HANDLE LaunchServer(const wchar_t* executable, const wchar_t* processIdText) {
    wchar_t commandLine[PathLength];
    if (FormatWide(commandLine, PathLength, L"\"%s\" %s", executable, processIdText) < 0) return nullptr;
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof(process));
    if (!CreateProcessW(executable, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return nullptr;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}
