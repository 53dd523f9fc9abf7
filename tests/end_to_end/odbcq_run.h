// odbcq.exe run as a person runs it: a process of its own, with standard
// input given and standard output and error captured.
#pragma once

#include <windows.h>

#include <string>

#include "driver_folder.h"

struct OdbcqRun {
    DWORD exitCode = 0;
    std::string out;  // UTF-8, as odbcq writes to a pipe
    std::string err;
};

// Runs "<folder>\odbcq.exe <arguments>" with the given standard input and
// waits up to a minute for it to end.
OdbcqRun RunOdbcq(const DriverFolder& folder, const std::wstring& arguments, const std::string& input = "");
