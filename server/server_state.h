// Process-wide state of the server: whom it serves and when it must stop.
#pragma once

#include <windows.h>

struct ServerState {
    DWORD clientProcessId = 0;
    HANDLE shutdownRequested = nullptr;  // manual-reset event set by RpcShutdownServer
};

extern ServerState Server;
