// Running odbcq.exe of a test folder as a separate process, its standard
// streams through pipes.
#include "odbcq_run.h"

#include <gtest/gtest.h>

namespace {

// Reads a pipe to its end on a thread of its own, so that neither pipe fills.
DWORD WINAPI Drain(void* context) {
    // The pair and its string belong to RunOdbcq's frame. Each thread appends to its own string,
    // so no lock is needed.
    auto* target = static_cast<std::pair<HANDLE, std::string*>*>(context);
    char buffer[4096];
    DWORD read = 0;
    // ReadFile fails once the last write handle is closed and the pipe is empty; that is the
    // normal end.
    while (ReadFile(target->first, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
        target->second->append(buffer, read);
    }
    return 0;
}

}  // namespace

OdbcqRun RunOdbcq(const DriverFolder& folder, const std::wstring& arguments, const std::string& input) {
    OdbcqRun run;
    std::wstring command = L"\"" + folder.path + L"\\odbcq.exe\" " + arguments;
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
    CreatePipe(&inRead, &inWrite, &inherit, 0);
    CreatePipe(&outRead, &outWrite, &inherit, 0);
    CreatePipe(&errRead, &errWrite, &inherit, 0);
    // The parent's ends must not be inherited: a child holding a copy of inWrite would never see
    // its standard input end.
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write to the command line, hence the mutable buffer.
    BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                  &process);
    // Taken before the CloseHandle calls, which could overwrite it.
    DWORD startError = started ? 0 : GetLastError();
    // With the parent's copies closed, the child's exit closes the last write ends and lets both
    // drains finish. If the start failed, they finish at once.
    CloseHandle(inRead);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    EXPECT_TRUE(started) << "CreateProcessW failed with error " << startError;
    std::pair<HANDLE, std::string*> outTarget(outRead, &run.out), errTarget(errRead, &run.err);
    // Reading starts before the input is written, or a child blocked on full output could stop
    // reading its input and stall both sides.
    HANDLE drains[2] = {CreateThread(nullptr, 0, Drain, &outTarget, 0, nullptr),
                        CreateThread(nullptr, 0, Drain, &errTarget, 0, nullptr)};
    DWORD written = 0;
    if (!input.empty()) WriteFile(inWrite, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    // Ends the child's input, also when none was given.
    CloseHandle(inWrite);
    if (started) {
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    // The process can exit with output still in the pipes, so the strings are complete only when
    // both drains have ended.
    WaitForMultipleObjects(2, drains, TRUE, 10000);
    CloseHandle(drains[0]);
    CloseHandle(drains[1]);
    CloseHandle(outRead);
    CloseHandle(errRead);
    return run;
}

