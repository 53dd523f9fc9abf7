// Composing the string binding of a client's server endpoint.
#include "server_endpoint.h"

#include "common/format_wide.h"
#include "wire_names.h"

bool BindToServerEndpoint(unsigned long clientProcessId, RPC_BINDING_HANDLE* binding, const wchar_t* networkOptions) {
    const int EndpointLength = 64;
    wchar_t endpoint[EndpointLength] = {};
    if (FormatWide(endpoint, EndpointLength, L"%s%lu", WireEndpointStem, clientProcessId) < 0) return false;
    RPC_WSTR stringBinding = nullptr;
    if (RpcStringBindingComposeW(nullptr, reinterpret_cast<RPC_WSTR>(const_cast<wchar_t*>(WireProtocolSequence)),
                                 nullptr, reinterpret_cast<RPC_WSTR>(endpoint),
                                 reinterpret_cast<RPC_WSTR>(const_cast<wchar_t*>(networkOptions)),
                                 &stringBinding) != RPC_S_OK) {
        return false;
    }
    RPC_BINDING_HANDLE bound = nullptr;
    RPC_STATUS status = RpcBindingFromStringBindingW(stringBinding, &bound);
    RpcStringFreeW(&stringBinding);
    if (status != RPC_S_OK) return false;
    *binding = bound;
    return true;
}
