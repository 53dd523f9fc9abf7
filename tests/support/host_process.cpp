// driver_host processes for tests.
#include "host_process.h"

namespace {

void CloseHost(HostProcess& host) {
    // The input is already null when FinishHostProcess has closed it. Resetting the whole
    // structure afterwards drops the closed handles.
    if (host.input != nullptr) CloseHandle(host.input);
    if (host.output != nullptr) CloseHandle(host.output);
    CloseHandle(host.process.hProcess);
    CloseHandle(host.process.hThread);
    host = HostProcess();
}

}  // namespace

bool StartHostProcess(HostProcess& host, const DriverFolder& folder, const wchar_t* option) {
    // Both paths are quoted because they may contain spaces.
    std::wstring command = L"\"" + BuildFile(L"LUMETRA_DRIVER_HOST") + L"\" \"" + folder.path +
                           L"\\LumetraOdbcDriver.dll\" " + option;
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE childInput = nullptr, childOutput = nullptr;
    if (!CreatePipe(&childInput, &host.input, &inherit, 0)) return false;
    if (!CreatePipe(&host.output, &childOutput, &inherit, 0)) return false;
    // Both pipes were created inheritable at both ends. If the child inherited the write end of
    // its own input, closing host.input would never show it an end of file.
    SetHandleInformation(host.input, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(host.output, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // CreateProcessW may write into the command line, so it gets the string's own buffer.
    BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                  &host.process);
    // With this process's copies of the child's ends closed, a read from host.output ends once the
    // child is gone.
    CloseHandle(childInput);
    CloseHandle(childOutput);
    return started != FALSE;
}

std::string ReadHostProcessLine(HostProcess& host) {
    std::string line;
    char c;
    DWORD read = 0;
    // Reads one byte at a time, so that nothing after the line feed is lost to the next call. It
    // blocks until a line arrives or the pipe breaks.
    while (ReadFile(host.output, &c, 1, &read, nullptr) && read == 1 && c != '\n') {
        if (c != '\r') line += c;
    }
    return line;
}

bool FinishHostProcess(HostProcess& host) {
    // The end of input releases driver_host from its fgets. If the host has not ended after 20
    // seconds, its handles are closed all the same and the result is false.
    CloseHandle(host.input);
    host.input = nullptr;
    bool ended = WaitForSingleObject(host.process.hProcess, 20000) == WAIT_OBJECT_0;
    CloseHost(host);
    return ended;
}

void KillHostProcess(HostProcess& host) {
    TerminateProcess(host.process.hProcess, 9);
    // TerminateProcess only starts the ending, so the process is waited for before its handles are
    // closed.
    WaitForSingleObject(host.process.hProcess, 20000);
    CloseHost(host);
}
