// Bindings of the program's own client stubs.
#include "server_binding.h"

#include "transport/server_endpoint.h"

bool BindToDriverServer(const DriverFolder& folder, RPC_BINDING_HANDLE* binding) {
    if (folder.module == nullptr) return false;
    // The endpoint is named after the client process, so this process's own id leads to the
    // server.
    return BindToServerEndpoint(GetCurrentProcessId(), binding);
}

void UnbindAndUnloadDriver(DriverFolder& folder, RPC_BINDING_HANDLE* binding) {
    // Freed first, because unloading the driver may stop the server.
    if (*binding != nullptr) RpcBindingFree(binding);
    *binding = nullptr;
    UnloadDriver(folder);
}
