// Bindings of the program's own client stubs.
#include "server_binding.h"

#include <string>

bool BindToServerOf(unsigned long clientProcessId, void** binding) {
    std::wstring endpoint = L"\\pipe\\OrvelOdbcJetRpc" + std::to_wstring(clientProcessId);
    RPC_WSTR text = nullptr;
    if (RpcStringBindingComposeW(nullptr, reinterpret_cast<RPC_WSTR>(const_cast<wchar_t*>(L"ncacn_np")), nullptr,
                                 reinterpret_cast<RPC_WSTR>(&endpoint[0]), nullptr, &text) != RPC_S_OK) {
        return false;
    }
    RPC_STATUS status = RpcBindingFromStringBindingW(text, reinterpret_cast<RPC_BINDING_HANDLE*>(binding));
    RpcStringFreeW(&text);
    return status == RPC_S_OK;
}

bool BindToDriverServer(const DriverFolder& folder, RPC_BINDING_HANDLE* binding) {
    if (folder.module == nullptr) return false;
    return BindToServerOf(GetCurrentProcessId(), reinterpret_cast<void**>(binding));
}

void UnbindAndUnloadDriver(DriverFolder& folder, RPC_BINDING_HANDLE* binding) {
    if (*binding != nullptr) RpcBindingFree(binding);
    *binding = nullptr;
    UnloadDriver(folder);
}
