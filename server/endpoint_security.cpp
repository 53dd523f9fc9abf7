// Builds the pipe's security descriptor from the token of this process.
#include "endpoint_security.h"

#include <sddl.h>
#include <stdio.h>

namespace {

// The string form of this process's user SID; false when it cannot be read.
bool CurrentUserSid(wchar_t* text, size_t capacity) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    unsigned char buffer[256];
    DWORD needed = 0;
    bool ok = GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &needed) != FALSE;
    CloseHandle(token);
    if (!ok) return false;
    wchar_t* sid = nullptr;
    // The SID pointer leads into buffer, so the conversion has to happen while buffer is in scope.
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) return false;
    int written = _snwprintf(text, capacity, L"%ls", sid);
    LocalFree(sid);
    // _snwprintf returns a negative number for a text that is too long, and exactly capacity when
    // no room is left for the terminator; both count as failure.
    return written > 0 && static_cast<size_t>(written) < capacity;
}

}  // namespace

EndpointSecurity MakeEndpointSecurity() {
    EndpointSecurity security;
    wchar_t sid[184];
    // Each failure here returns a null descriptor, which stands for the default security.
    if (!CurrentUserSid(sid, 184)) return security;
    wchar_t sddl[256];
    // P shuts out inherited entries, leaving just the two that grant full access.
    int written = _snwprintf(sddl, 256, L"D:P(A;;GA;;;SY)(A;;GA;;;%ls)", sid);
    if (written <= 0 || written >= 256) return security;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &security.descriptor, nullptr)) {
        security.descriptor = nullptr;
    }
    return security;
}

void FreeEndpointSecurity(EndpointSecurity& security) {
    if (security.descriptor != nullptr) LocalFree(security.descriptor);
    // Cleared so that a second call frees nothing.
    security.descriptor = nullptr;
}
