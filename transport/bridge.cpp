// Start-up, replacement and shutdown of the bridge to the server process.
//
// One server serves one client process; the names of its readiness
// semaphore and of its endpoint carry the client's process id, so that every
// process that loads the driver gets a server of its own.  Nothing happens
// at load: the server is started by the first call that needs it, outside
// the loader lock, and again after it was lost.  A second copy of the DLL in
// the same process uses the server another copy started, and only the last
// copy to go stops it.
#include "bridge.h"

#include <rpc.h>

#include "LumetraOdbcRpc.h"
#include "bridge_users.h"
#include "channel_client.h"
#include "common/format_wide.h"
#include "common/trace.h"
#include "extension_client.h"
#include "remote_guard.h"
#include "server_endpoint.h"
#include "server_launch.h"
#include "wire_names.h"

#ifndef LUMETRA_DEBUG_SERVER_PATH
#define LUMETRA_DEBUG_SERVER_PATH L""
#endif

namespace {

const int TextLength = 2000;
const DWORD ServerStartTimeoutMs = 10000;
// How often a server that is running but not yet listening is asked again
// while the start-up time lasts (it had no semaphore to release).
const DWORD InitRetryMs = 100;
// How long a server that failed a call is given to end before it is still
// counted as the server in use.
const DWORD LossWaitMs = 1000;
// How long a server asked to stop is given to end before it is ended.
const DWORD StopWaitMs = 2000;

// Everything below is written under StartLock; Live is also read without it.
SRWLOCK StartLock = SRWLOCK_INIT;
BridgeStartUp Outcome;
HANDLE ServerProcess = nullptr;  // the server in use, held so that its id stays its own
volatile LONG Live = 0;          // the generation in use, 0 when none
LONG Generations = 0;

// Bindings to servers that were lost, freed once no remote section runs:
// a new binding must not share the run time's association with a server
// that has gone.
const int RetiredCapacity = 16;
handle_t Retired[RetiredCapacity] = {};
int RetiredCount = 0;

// The developer build of the server, tried before the release one when the
// build names it.
const wchar_t DebugServerPath[] = LUMETRA_DEBUG_SERVER_PATH;

void FreeRetiredBindings() {
    if (InterlockedCompareExchange(&RemoteCallsInFlight, 0, 0) != 0) return;
    for (int i = 0; i < RetiredCount; ++i) RpcBindingFree(&Retired[i]);
    RetiredCount = 0;
}

void RetireBinding() {
    if (ServerBinding == nullptr) return;
    handle_t old = ServerBinding;
    ServerBinding = nullptr;
    if (RetiredCount < RetiredCapacity) {
        Retired[RetiredCount++] = old;
    } else if (InterlockedCompareExchange(&RemoteCallsInFlight, 0, 0) == 0) {
        RpcBindingFree(&old);
    }
    FreeRetiredBindings();
}

// Starts the debug server when the build names one and it starts, else the
// release server, and writes which one started.  The path of the release
// server found is kept even when it would not start.
HANDLE LaunchAnyServer(const wchar_t* processIdText) {
    if (DebugServerPath[0] != L'\0') {
        HANDLE process = LaunchServer(DebugServerPath, processIdText);
        if (process != nullptr) {
            FormatWide(Outcome.serverPath, StartUpPathCapacity, L"%s", DebugServerPath);
            OutputDebugStringW(L" Debug server starting... ");
            return process;
        }
    }
    wchar_t releasePath[TextLength] = {};
    if (FindReleaseServer(releasePath, TextLength)) {
        FormatWide(Outcome.serverPath, StartUpPathCapacity, L"%s", releasePath);
        HANDLE process = LaunchServer(releasePath, processIdText);
        if (process != nullptr) {
            OutputDebugStringW(L" Release server starting... ");
            return process;
        }
        Outcome.failure = StartFailure::NotLaunched;
    } else {
        Outcome.failure = StartFailure::NotFound;
    }
    OutputDebugStringW(L" Server NOT STARTED");
    return nullptr;
}

// Launches the server and waits until it listens, it ends, or the start-up
// time is over; the launched process, or null.  *waitable is false when
// there was no semaphore to wait on.
HANDLE LaunchAndWait(bool* waitable) {
    wchar_t processIdText[TextLength] = {};
    FormatWide(processIdText, TextLength, L"%d", static_cast<int>(GetCurrentProcessId()));
    OutputDebugStringW(L"\n *** Start ODBC server ... ");

    // The semaphore exists before the server starts; the server releases it
    // once it listens.  An existing one of that name is simply reused.
    wchar_t semaphoreName[TextLength] = {};
    FormatWide(semaphoreName, TextLength, L"%s%s", WireReadySemaphoreStem, processIdText);
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, semaphoreName);

    HANDLE process = LaunchAnyServer(processIdText);

    *waitable = semaphore != nullptr;
    if (semaphore != nullptr) {
        DWORD waited = WAIT_FAILED;
        if (process != nullptr) {
            HANDLE watched[2] = {semaphore, process};
            waited = WaitForMultipleObjects(2, watched, FALSE, ServerStartTimeoutMs);
        }
        OutputDebugStringW(waited == WAIT_OBJECT_0 ? L"  Server process created in time "
                                                   : L"  Server process NOT created in time");
        CloseHandle(semaphore);
    } else {
        OutputDebugStringW(L"  Could Not create Semaphore ... ");
    }
    return process;
}

bool ProcessEnded(HANDLE process, DWORD waitMs) {
    return process == nullptr || WaitForSingleObject(process, waitMs) == WAIT_OBJECT_0;
}

bool AnswersInit() {
    long initialised = 0;
    if (!CallGuarded([&] { initialised = RpcInitServer(); })) initialised = 0;
    return initialised != 0;
}

// The endpoint's spelling for a server (server_endpoint.h): its process
// id, which no other server running now has (ids are multiples of 4).
unsigned long SpellingFor(unsigned long serverProcessId) { return serverProcessId >> 2; }

// Binds anew and initialises the server; a server that runs but does not
// listen yet is asked again until the deadline.
bool BindAndInitialise(unsigned long serverProcessId, HANDLE process, ULONGLONG deadline) {
    RetireBinding();
    BindToServerEndpoint(GetCurrentProcessId(), &ServerBinding, nullptr, SpellingFor(serverProcessId));
    bool initialised = AnswersInit();
    while (!initialised && process != nullptr && GetTickCount64() < deadline && !ProcessEnded(process, InitRetryMs)) {
        initialised = AnswersInit();
    }
    return initialised;
}

// The server another copy of the driver in this process started, when it
// still runs and answers.
bool AdoptSharedServer() {
    unsigned long processId = SharedServerProcessId();
    if (processId == 0) return false;
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_DUP_HANDLE,
                                 FALSE, processId);
    if (process == nullptr || ProcessEnded(process, 0) || !BindAndInitialise(processId, nullptr, 0)) {
        if (process != nullptr) CloseHandle(process);
        return false;
    }
    ServerProcess = process;
    return true;
}

bool StartOwnServer() {
    Outcome.failure = StartFailure::None;
    Outcome.serverPath[0] = L'\0';
    ULONGLONG deadline = GetTickCount64() + ServerStartTimeoutMs;
    bool waitable = false;
    HANDLE process = LaunchAndWait(&waitable);
    if (process == nullptr) return false;
    // Only a server that could not say it listens is asked more than once.
    if (!BindAndInitialise(GetProcessId(process), process, waitable ? 0 : deadline)) {
        // A server that never answered is not left behind.
        Outcome.failure = ProcessEnded(process, 0) ? StartFailure::EndedAtStart : StartFailure::NotAnswering;
        TerminateProcess(process, 1);
        CloseHandle(process);
        return false;
    }
    ServerProcess = process;
    ShareServerProcessId(GetProcessId(process));
    return true;
}

void ForgetServerProcess() {
    CloseChannel();
    if (ServerProcess == nullptr) return;
    if (SharedServerProcessId() == GetProcessId(ServerProcess)) ShareServerProcessId(0);
    CloseHandle(ServerProcess);
    ServerProcess = nullptr;
}

}  // namespace

BridgeStartUp StartUpOutcome() {
    AcquireSRWLockShared(&StartLock);
    BridgeStartUp copy = Outcome;
    ReleaseSRWLockShared(&StartLock);
    return copy;
}

bool LiveServerEnded() {
    AcquireSRWLockShared(&StartLock);
    bool ended = Live != 0 && ProcessEnded(ServerProcess, 0);
    ReleaseSRWLockShared(&StartLock);
    return ended;
}

unsigned long EnsureServer() {
    // A server that ended since the last call is noticed here, before a
    // call is sent to it.
    if (LiveServerEnded()) NoteTransportFailure(LiveServerGeneration());
    LONG live = InterlockedCompareExchange(&Live, 0, 0);
    if (live != 0) return static_cast<unsigned long>(live);
    AcquireSRWLockExclusive(&StartLock);
    if (Live == 0) {
        ForgetExtension();
        bool ready = AdoptSharedServer() || StartOwnServer();
        if (ready) {
            NegotiateExtension(SpellingFor(GetProcessId(ServerProcess)));
            OpenChannel(ServerProcess);
        }
        TraceHeader(ready ? L"QelOdbcJetRpcDriver init  OK" : L"QelOdbcJetRpcDriver init  NOT OK");
        if (ready) InterlockedExchange(&Live, ++Generations);
    }
    live = Live;
    ReleaseSRWLockExclusive(&StartLock);
    return static_cast<unsigned long>(live);
}

unsigned long LiveServerGeneration() { return static_cast<unsigned long>(InterlockedCompareExchange(&Live, 0, 0)); }

void NoteTransportFailure(unsigned long generation) {
    if (generation == 0 || LiveServerGeneration() != generation) return;
    AcquireSRWLockExclusive(&StartLock);
    if (static_cast<unsigned long>(Live) == generation && ProcessEnded(ServerProcess, LossWaitMs)) {
        InterlockedExchange(&Live, 0);
        ForgetServerProcess();
        RetireBinding();
    }
    ReleaseSRWLockExclusive(&StartLock);
}

void JoinBridge() { JoinBridgeUsers(); }

bool StopBridge() {
    unsigned long sharedServer = SharedServerProcessId();
    // Once counted out, this copy no longer sees the shared record, so
    // forgetting its server below leaves the record to the other copies.
    if (LeaveBridgeUsers() && (Live != 0 || sharedServer != 0)) {
        // The last copy stops the server even when another copy started it.
        if (ServerBinding == nullptr) {
            BindToServerEndpoint(GetCurrentProcessId(), &ServerBinding, nullptr,
                                 SpellingFor(sharedServer));
        }
        CallGuarded([] { RpcShutdownServer(); });
        // Only a server whose handle this copy holds since it started or
        // found it is ended by force: its id cannot have gone to another
        // process meanwhile.
        if (!ProcessEnded(ServerProcess, StopWaitMs)) TerminateProcess(ServerProcess, 1);
    }
    ForgetExtension();
    ForgetServerProcess();
    InterlockedExchange(&Live, 0);
    // The bindings go with the module: a process that loads the driver
    // again binds anew to its new server instead of keeping a binding (and
    // the run time's connections) to the server that has just ended.
    RetireBinding();
    for (int i = 0; i < RetiredCount; ++i) RpcBindingFree(&Retired[i]);
    RetiredCount = 0;
    return true;
}
