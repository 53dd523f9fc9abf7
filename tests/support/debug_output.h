// Captures what the process writes to the debugger output.
//
// OutputDebugString raises DBG_PRINTEXCEPTION_C (and, on Windows, first the
// wide DBG_PRINTEXCEPTION_WIDE_C); a vectored handler installed before the
// driver is loaded sees every string.
#pragma once

#include <string>
#include <vector>

void InstallDebugOutputCapture();

// The strings written since the last call, one entry per OutputDebugString.
std::vector<std::string> TakeDebugOutput();

// Throws away what was captured so far.
void ClearDebugOutput();

// While one lives, what its thread writes to the debugger output is not
// captured (the test framework's own messages).
struct PauseDebugOutputCapture {
    PauseDebugOutputCapture();
    ~PauseDebugOutputCapture();
    PauseDebugOutputCapture(const PauseDebugOutputCapture&) = delete;
    PauseDebugOutputCapture& operator=(const PauseDebugOutputCapture&) = delete;
};
