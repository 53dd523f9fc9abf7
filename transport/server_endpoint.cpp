// Composing the string binding of a client's server endpoint.
#include "server_endpoint.h"

#include "common/format_wide.h"
#include "wire_names.h"

#include <wctype.h>

namespace {

void Respell(wchar_t* text, unsigned long spelling) {
    for (wchar_t* letter = text; *letter != L'\0' && spelling != 0; ++letter) {
        if (!iswalpha(*letter)) continue;
        if (spelling & 1) *letter = iswupper(*letter) ? towlower(*letter) : towupper(*letter);
        spelling >>= 1;
    }
}

}  // namespace

bool BindToServerEndpoint(unsigned long clientProcessId, RPC_BINDING_HANDLE* binding, const wchar_t* networkOptions,
                          unsigned long spelling) {
    const int EndpointLength = 64;
    wchar_t endpoint[EndpointLength] = {};
    // At most 21 stem characters, 10 digits and the terminator: 32 of the 64.
    if (FormatWide(endpoint, EndpointLength, L"%s%lu", WireEndpointStem, clientProcessId) < 0) return false;
    Respell(endpoint, spelling);
    RPC_WSTR stringBinding = nullptr;
    if (RpcStringBindingComposeW(nullptr, reinterpret_cast<RPC_WSTR>(const_cast<wchar_t*>(WireProtocolSequence)),
                                 nullptr, reinterpret_cast<RPC_WSTR>(endpoint),
                                 reinterpret_cast<RPC_WSTR>(const_cast<wchar_t*>(networkOptions)),
                                 &stringBinding) != RPC_S_OK) {
        return false;
    }
    // Bound into a local first, so a refusal leaves the caller's handle untouched.
    RPC_BINDING_HANDLE bound = nullptr;
    RPC_STATUS status = RpcBindingFromStringBindingW(stringBinding, &bound);
    // Freed before the status is looked at, so neither outcome leaks the string.
    RpcStringFreeW(&stringBinding);
    if (status != RPC_S_OK) return false;
    *binding = bound;
    return true;
}
