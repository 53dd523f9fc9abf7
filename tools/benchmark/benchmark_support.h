// What the benchmark programs share: a clock in seconds, the folder the
// program runs from (where the driver lies beside it), the driver loaded
// from there, a statement text as the ODBC functions take it, and copies
// of a program (their own 32-bit builds among them) run for their output.
#pragma once

#include <windows.h>
#include <sql.h>

#include <stdio.h>

#include <stdlib.h>

#include <string>
#include <vector>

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

inline std::wstring ProgramPath() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, length);
}

// A program started with `arguments`, its standard output on a pipe.
struct Copy {
    PROCESS_INFORMATION process = {};
    HANDLE output = nullptr;
};

inline bool StartCopy(const std::wstring& program, const std::wstring& arguments, Copy* copy) {
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE write = nullptr;
    if (!CreatePipe(&copy->output, &write, &inherit, 0)) return false;
    SetHandleInformation(copy->output, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {sizeof(startup)};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring line = L"\"" + program + L"\" " + arguments;
    bool started = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                  &copy->process) != FALSE;
    CloseHandle(write);
    if (!started) {
        CloseHandle(copy->output);
        copy->output = nullptr;
    }
    return started;
}

// What the program printed, once it ended.
inline std::string FinishCopy(Copy* copy) {
    std::string text;
    char part[256];
    DWORD got = 0;
    while (copy->output != nullptr && ReadFile(copy->output, part, sizeof(part), &got, nullptr) && got > 0) {
        text.append(part, got);
    }
    if (copy->process.hProcess != nullptr) {
        WaitForSingleObject(copy->process.hProcess, INFINITE);
        CloseHandle(copy->process.hProcess);
        CloseHandle(copy->process.hThread);
    }
    if (copy->output != nullptr) CloseHandle(copy->output);
    *copy = Copy();
    return text;
}

// The `count` numbers a program beside this one prints (a benchmark's
// 32-bit build run for the hosted driver's figures in a 32-bit process);
// 0 for each it did not print, or all when it is not there.
inline std::vector<double> FiguresOfCopy(const wchar_t* program, const std::wstring& arguments, int count) {
    std::vector<double> figures(static_cast<size_t>(count), 0.0);
    std::wstring path = ProgramDirectory() + program;
    Copy copy;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES || !StartCopy(path, arguments, &copy)) {
        return figures;
    }
    std::string text = FinishCopy(&copy);
    const char* at = text.c_str();
    for (double& figure : figures) {
        char* end = nullptr;
        figure = strtod(at, &end);
        if (end == at) break;
        at = end;
    }
    return figures;
}
