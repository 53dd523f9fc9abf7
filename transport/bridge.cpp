// Start-up and shutdown of the bridge to the server process.
//
// One server serves one client process; the names of its readiness
// semaphore and of its endpoint carry the client's process id, so that every
// process that loads the driver gets a server of its own.  A second copy of
// the DLL in the same process uses the server the first one started, and
// only the last copy to go stops it.  Nothing on this path stops the load: a
// missing or late server shows on the first call.
#include "bridge.h"

#include <rpc.h>

#include "LumetraOdbcRpc.h"
#include "bridge_users.h"
#include "common/format_wide.h"
#include "remote_guard.h"
#include "common/trace.h"
#include "extension_client.h"
#include "server_endpoint.h"
#include "server_launch.h"
#include "wire_names.h"

#ifndef LUMETRA_DEBUG_SERVER_PATH
#define LUMETRA_DEBUG_SERVER_PATH L""
#endif

namespace {

const int TextLength = 2000;
const DWORD ServerStartTimeoutMs = 10000;

BridgeStartUp Outcome;

// The developer build of the server, tried before the release one when the
// build names it.
const wchar_t DebugServerPath[] = LUMETRA_DEBUG_SERVER_PATH;

// Starts the debug server when the build names one and it starts, else the
// release server, and writes which one started.  The path of the release
// server found is kept even when it would not start.
void LaunchAnyServer(const wchar_t* processIdText) {
    if (DebugServerPath[0] != L'\0' && LaunchServer(DebugServerPath, processIdText)) {
        FormatWide(Outcome.serverPath, StartUpPathCapacity, L"%s", DebugServerPath);
        OutputDebugStringW(L" Debug server starting... ");
        return;
    }
    wchar_t releasePath[TextLength] = {};
    if (FindReleaseServer(releasePath, TextLength)) {
        FormatWide(Outcome.serverPath, StartUpPathCapacity, L"%s", releasePath);
        if (LaunchServer(releasePath, processIdText)) {
            OutputDebugStringW(L" Release server starting... ");
            return;
        }
    }
    OutputDebugStringW(L" Server NOT STARTED");
}

// Launches the server and waits until it listens.
void StartServer() {
    wchar_t processIdText[TextLength] = {};
    FormatWide(processIdText, TextLength, L"%d", static_cast<int>(GetCurrentProcessId()));
    OutputDebugStringW(L"\n *** Start ODBC server ... ");

    // The semaphore exists before the server starts; the server releases it
    // once it listens.  An existing one of that name is simply reused.
    wchar_t semaphoreName[TextLength] = {};
    FormatWide(semaphoreName, TextLength, L"%s%s", WireReadySemaphoreStem, processIdText);
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, semaphoreName);

    LaunchAnyServer(processIdText);

    if (semaphore != nullptr) {
        if (WaitForSingleObject(semaphore, ServerStartTimeoutMs) == WAIT_OBJECT_0) {
            OutputDebugStringW(L"  Server process created in time ");
        } else {
            OutputDebugStringW(L"  Server process NOT created in time");
        }
        CloseHandle(semaphore);
    } else {
        OutputDebugStringW(L"  Could Not create Semaphore ... ");
    }
}

}  // namespace

bool StartBridge() {
    // A copy that finds the server started by another copy only binds to it.
    if (JoinBridgeUsers() == 0) StartServer();

    BindToServerEndpoint(GetCurrentProcessId(), &ServerBinding);

    long initialised = 0;
    if (!CallGuarded([&] { initialised = RpcInitServer(); })) initialised = 0;
    if (initialised != 0) NegotiateExtension();

    Outcome.serverReady = initialised != 0;
    TraceHeader(initialised != 0 ? L"QelOdbcJetRpcDriver init  OK" : L"QelOdbcJetRpcDriver init  NOT OK");
    return initialised != 0;
}

const BridgeStartUp& StartUpOutcome() { return Outcome; }

bool StopBridge() {
    if (LeaveBridgeUsers()) CallGuarded([] { RpcShutdownServer(); });
    ForgetExtension();
    // The binding goes with the module: a process that loads the driver again
    // binds anew to its new server instead of keeping a binding (and the run
    // time's connections) to the server that has just ended.
    if (ServerBinding != nullptr) {
        RpcBindingFree(&ServerBinding);
        ServerBinding = nullptr;
    }
    return true;
}
