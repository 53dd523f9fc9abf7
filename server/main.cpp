// LumetraOdbcJetServer8x86.exe: the 32-bit companion process of the driver.
//
// Started by the driver with the command line "<exe> <client pid>", it hosts
// the 32-bit Access driver the connection names ("Microsoft Access Driver
// (*.mdb)", or the Access Database Engine's "Microsoft Access Driver (*.mdb,
// *.accdb)") through odbc32 and serves the
// remote interface for that one client at "\pipe\OrvelOdbcJetRpc<pid>".
// Once listening it releases the client's semaphore
// "QELServerStartedSemaphore<pid>".  It ends on RpcShutdownServer, and also
// when the client process ends, so that no server outlives its client.
#include <windows.h>
#include <rpc.h>

#include <stdlib.h>
#include <wchar.h>

#include "LumetraOdbcExt.h"
#include "LumetraOdbcRpc.h"
#include "endpoint_security.h"
#include "peer_check.h"
#include "server_log.h"
#include "server_state.h"
#include "transport/wire_names.h"

ServerState Server;

namespace {

// The client's process id: the whole first argument in decimal, or 0.
DWORD ParseProcessId(const wchar_t* text) {
    if (text == nullptr || *text < L'0' || *text > L'9') return 0;
    wchar_t* end = nullptr;
    unsigned long value = wcstoul(text, &end, 10);
    return *end == L'\0' && value <= 0xFFFFFFFFul ? static_cast<DWORD>(value) : 0;
}

void ReleaseClientSemaphore(DWORD clientProcessId) {
    wchar_t name[64];
    _snwprintf(name, 64, L"%ls%lu", WireReadySemaphoreStem, clientProcessId);
    name[63] = L'\0';
    HANDLE semaphore = OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, name);
    if (semaphore == nullptr) {
        ServerLog(L"no readiness semaphore %ls (error %lu)", name, GetLastError());
        return;
    }
    ReleaseSemaphore(semaphore, 1, nullptr);
    CloseHandle(semaphore);
}

bool ServeExtension() {
    wchar_t value[8] = {};
    DWORD length = GetEnvironmentVariableW(L"LUMETRA_SERVER_EXTENSION", value, 8);
    return !(length == 1 && value[0] == L'0');
}

bool StartListening(const wchar_t* endpoint) {
    EndpointSecurity security = MakeEndpointSecurity();
    RPC_STATUS status = RpcServerUseProtseqEpW(reinterpret_cast<RPC_WSTR>(const_cast<wchar_t*>(WireProtocolSequence)),
                                               RPC_C_PROTSEQ_MAX_REQS_DEFAULT,
                                               reinterpret_cast<RPC_WSTR>(const_cast<wchar_t*>(endpoint)),
                                               security.descriptor);
    FreeEndpointSecurity(security);
    if (status == RPC_S_OK) {
        // Only callers on this machine: the pipe would otherwise be reachable
        // over the network.
        status = RpcServerRegisterIf2(LumetraOdbcRpc_v1_0_s_ifspec, nullptr, nullptr, PeerCheckedInterfaceFlags,
                                      RPC_C_LISTEN_MAX_CALLS_DEFAULT, static_cast<unsigned int>(-1), OnlyTheClient);
    }
    // The extension beside it, on the same endpoint: clients that do not
    // know it never call it.  LUMETRA_SERVER_EXTENSION=0 in the client's
    // environment makes this server one of the field's, which knows only the
    // first interface (to compare the two, or to rule the extension out).
    if (status == RPC_S_OK && ServeExtension()) {
        status = RpcServerRegisterIf2(LumetraOdbcExt_v1_0_s_ifspec, nullptr, nullptr, PeerCheckedInterfaceFlags,
                                      RPC_C_LISTEN_MAX_CALLS_DEFAULT, static_cast<unsigned int>(-1), OnlyTheClient);
    }
    if (status == RPC_S_OK) status = RpcServerListen(1, RPC_C_LISTEN_MAX_CALLS_DEFAULT, TRUE);
    if (status != RPC_S_OK) {
        ServerLog(L"cannot listen at %ls (RPC status %ld)", endpoint, static_cast<long>(status));
        return false;
    }
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Server.clientProcessId = argc >= 2 ? ParseProcessId(argv[1]) : 0;
    if (Server.clientProcessId == 0) {
        ServerLog(L"usage: %ls <client process id>", WireServerFileName);
        return 2;
    }
    // Watched from the start: a client that is already gone gets no server.
    HANDLE client = OpenProcess(SYNCHRONIZE, FALSE, Server.clientProcessId);
    if (client == nullptr) {
        ServerLog(L"client %lu not found (error %lu); ending", Server.clientProcessId, GetLastError());
        return 3;
    }
    Server.shutdownRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    wchar_t endpoint[64];
    _snwprintf(endpoint, 64, L"%ls%lu", WireEndpointStem, Server.clientProcessId);
    endpoint[63] = L'\0';
    if (!StartListening(endpoint)) return 1;
    ServerLog(L"serving client %lu at %ls", Server.clientProcessId, endpoint);
    ReleaseClientSemaphore(Server.clientProcessId);

    HANDLE waits[2] = {Server.shutdownRequested, client};
    DWORD which = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (which == WAIT_OBJECT_0) {
        ServerLog(L"shutdown requested by client %lu", Server.clientProcessId);
        RpcMgmtStopServerListening(nullptr);
        // Lets the calls in progress, RpcShutdownServer's reply among them, finish.
        RpcMgmtWaitServerListen();
        return 0;
    }
    // The client is gone: nobody waits for a reply, and a call stuck in the
    // hosted driver must not keep this process alive.
    ServerLog(L"client %lu ended; ending", Server.clientProcessId);
    RpcMgmtStopServerListening(nullptr);
    ExitProcess(0);
}
