// The negotiation of the extension interface.
#include "extension_client.h"

#include <windows.h>

#include "LumetraOdbcExt.h"
#include "remote_guard.h"
#include "extension.h"
#include "server_endpoint.h"

namespace {

// Written on the loader's thread during attach and detach only, before and
// after every other call: no lock needed.
long OfferedFeatures = 0;

}  // namespace

void NegotiateExtension(unsigned long spelling) {
    long serverVersion = 0;
    long serverFeatures = 0;
    long answer = 0;
    // RPC_S_UNKNOWN_IF or RPC_S_PROCNUM_OUT_OF_RANGE from a server that does
    // not know the interface, or any other failure: no extension.
    // The question goes over a binding of its own with its own connection
    // (its explicit security options, the pipe's defaults, make it another
    // association), which is freed with it.  A server that does not know
    // the interface refuses it on that connection only: the run time of
    // Wine 8 leaves a connection that was refused an interface unusable for
    // later faults, and the driver's own connection must never be that one.
    RPC_BINDING_HANDLE probe = nullptr;
    if (!BindToServerEndpoint(GetCurrentProcessId(), &probe, L"Security=Impersonation Dynamic False", spelling)) return;
    if (!CallGuarded([&] {
            answer = RpcExtNegotiate(probe, ExtensionVersion, ExtFeaturesOffered, &serverVersion,
                                     &serverFeatures);
        })) {
        answer = 0;
    }
    RpcBindingFree(&probe);
    OfferedFeatures = answer == 1 && serverVersion >= ExtensionVersion ? (serverFeatures & ExtFeaturesOffered) : 0;
}

void ForgetExtension() { OfferedFeatures = 0; }

bool ServerOffers(long feature) { return (OfferedFeatures & feature) == feature; }
