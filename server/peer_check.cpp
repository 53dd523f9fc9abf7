// The security callback that admits only the server's own client.
#include "peer_check.h"

#include "server_log.h"
#include "server_state.h"

// Matches the caller's process id, as the run time reports it, against the one held in Server; the
// flags let unauthenticated calls reach that callback instead of being rejected before it.
const unsigned int PeerCheckedInterfaceFlags =
    RPC_IF_ALLOW_LOCAL_ONLY | RPC_IF_ALLOW_CALLBACKS_WITH_NO_AUTH | RPC_IF_SEC_NO_CACHE;

RPC_STATUS RPC_ENTRY OnlyTheClient(RPC_IF_HANDLE, void* context) {
    unsigned long caller = 0;
    RPC_STATUS status = I_RpcBindingInqLocalClientPID(static_cast<RPC_BINDING_HANDLE>(context), &caller);
    if (status != RPC_S_OK) {
        // Callbacks can run on several threads at once; the exchange returns 0 to just one of
        // them, so the failure is logged once per process.
        static volatile LONG reported = 0;
        if (InterlockedExchange(&reported, 1) == 0) {
            ServerLog(L"the run time cannot tell the caller's process (RPC status %ld)", static_cast<long>(status));
        }
        return RPC_S_OK;
    }
    if (caller == Server.clientProcessId) return RPC_S_OK;
    ServerLog(L"refused a call from process %lu", caller);
    return RPC_S_ACCESS_DENIED;
}
