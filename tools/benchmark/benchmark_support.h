// What the benchmark programs share: a clock in seconds, the folder the
// program runs from (where the driver lies beside it), the driver loaded
// from there, and a statement text as the ODBC functions take it.
#pragma once

#include <windows.h>
#include <sql.h>

#include <stdio.h>

#include <string>

#include "remote_call_counter.h"

inline double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

inline std::wstring ProgramDirectory() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring directory(path, length);
    return directory.substr(0, directory.find_last_of(L"\\/") + 1);
}

// The driver beside the program, its remote calls counted; null (said on
// stderr, under the program's name) when it cannot be loaded.
inline HMODULE LoadDriverBeside(const char* program) {
    HMODULE driver = LoadLibraryW((ProgramDirectory() + L"LumetraOdbcDriver.dll").c_str());
    if (driver == nullptr) {
        fprintf(stderr, "%s: cannot load the driver\n", program);
        return nullptr;
    }
    CountRemoteCalls(driver);
    return driver;
}

inline SQLWCHAR* Sql(std::wstring& text) { return reinterpret_cast<SQLWCHAR*>(&text[0]); }
