// The security of the server's named pipe: full access for the user that
// runs the server (the client's user, who started it) and for the system,
// none for anybody else.
#pragma once

#include <windows.h>

struct EndpointSecurity {
    PSECURITY_DESCRIPTOR descriptor = nullptr;  // null: the default security
};

EndpointSecurity MakeEndpointSecurity();
void FreeEndpointSecurity(EndpointSecurity& security);
