// A scriptable stand-in for the server process, for tests only.
//
// It is started by the driver exactly like the real server (command line
// "<exe> <client pid>"), serves the whole interface at the client's endpoint,
// releases the client's readiness semaphore, records every call it receives
// in a log and answers as the script says (see call_record.h).  It ends on
// RpcShutdownServer or when its client process ends.
//
// Files live in the directory named by LUMETRA_DOUBLE_DIR, else beside the
// executable: script.txt (answers, and a "startup" line) and
// calls-<client pid>.log.  The startup line can hold:
//   semaphore-delay-ms=N   release the semaphore N ms after listening
//   release=0              never release it
//   listen=0               release the semaphore at once but never listen
//   quiet=1                log no calls and read no script after start-up
//                          (comment lines are still written), for timing
//   extension=1            serve the extension interface too
//   features=N             offer only these of the extension's features
//                          (a mask of transport/extension.h's bits)
//   keep-bound=1           behave as a server in the field: a block the
//                          client frees stays bound to its column, and the
//                          next fetch writes into it and says so in the log
#include <windows.h>
#include <rpc.h>

#include <stdlib.h>
#include <string>

#include "LumetraOdbcExt.h"
#include "LumetraOdbcRpc.h"
#include "call_record.h"
#include "transport/wire_names.h"

HANDLE ShutdownRequested = nullptr;

namespace {

std::wstring ExecutableDirectory() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring directory(path, length);
    return directory.substr(0, directory.find_last_of(L"\\/"));
}

long StartupValue(const ScriptLine& startup, const char* name, long fallback) {
    const std::string* value = startup.Find(name);
    return value != nullptr ? strtol(value->c_str(), nullptr, 0) : fallback;
}

void ReleaseClientSemaphore(const std::wstring& processId) {
    std::wstring name = WireReadySemaphoreStem + processId;
    HANDLE semaphore = OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, name.c_str());
    if (semaphore == nullptr) {
        WriteLogLine("# no semaphore");
        return;
    }
    ReleaseSemaphore(semaphore, 1, nullptr);
    CloseHandle(semaphore);
    WriteLogLine("# semaphore released");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    std::wstring processId = argv[1];
    Settings.clientProcessId = wcstoul(argv[1], nullptr, 10);
    wchar_t directory[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"LUMETRA_DOUBLE_DIR", directory, MAX_PATH);
    Settings.directory = length > 0 && length < MAX_PATH ? std::wstring(directory, length) : ExecutableDirectory();
    Settings.logPath = Settings.directory + L"\\calls-" + processId + L".log";

    WriteLogLine("# start server=" + std::to_string(GetCurrentProcessId()) + " client=" +
                 NarrowForLog(processId) + " command=" + NarrowForLog(GetCommandLineW()));

    ScriptLine startup = ReadScriptLine("startup");
    Settings.quiet = StartupValue(startup, "quiet", 0) != 0;
    Settings.features = StartupValue(startup, "features", -1);
    Settings.keepBound = StartupValue(startup, "keep-bound", 0) != 0;
    ShutdownRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE client = OpenProcess(SYNCHRONIZE, FALSE, Settings.clientProcessId);

    if (StartupValue(startup, "listen", 1) == 0) {
        ReleaseClientSemaphore(processId);
        WriteLogLine("# exit without listening");
        return 0;
    }

    std::wstring endpoint = WireEndpointStem + processId;
    RPC_STATUS status = RpcServerUseProtseqEpW(reinterpret_cast<RPC_WSTR>(const_cast<wchar_t*>(WireProtocolSequence)),
                                               RPC_C_PROTSEQ_MAX_REQS_DEFAULT,
                                               reinterpret_cast<RPC_WSTR>(&endpoint[0]), nullptr);
    if (status == RPC_S_OK) status = RpcServerRegisterIf(LumetraOdbcRpc_v1_0_s_ifspec, nullptr, nullptr);
    // The extension only when the script asks: by default the double is a
    // server in the field, which knows only the first interface.
    if (status == RPC_S_OK && StartupValue(startup, "extension", 0) != 0) {
        status = RpcServerRegisterIf(LumetraOdbcExt_v1_0_s_ifspec, nullptr, nullptr);
    }
    if (status == RPC_S_OK) status = RpcServerListen(1, RPC_C_LISTEN_MAX_CALLS_DEFAULT, TRUE);
    if (status != RPC_S_OK) {
        WriteLogLine("# listen failed " + std::to_string(status));
        return 1;
    }
    WriteLogLine("# listening " + NarrowForLog(endpoint));

    long delay = StartupValue(startup, "semaphore-delay-ms", 0);
    if (delay > 0) Sleep(static_cast<DWORD>(delay));
    if (StartupValue(startup, "release", 1) != 0) ReleaseClientSemaphore(processId);

    HANDLE waits[2] = {ShutdownRequested, client};
    DWORD which = WaitForMultipleObjects(client != nullptr ? 2 : 1, waits, FALSE, INFINITE);
    WriteLogLine(which == WAIT_OBJECT_0 + 1 ? "# client ended" : "# shutdown requested");

    RpcMgmtStopServerListening(nullptr);
    RpcMgmtWaitServerListen();
    WriteLogLine("# exit");
    return 0;
}
