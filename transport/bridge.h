// The driver's process life cycle: start the companion server when the DLL
// is attached, bind ServerBinding to its endpoint, and ask it to stop when the
// DLL is detached.
#pragma once

#include <stddef.h>

// What start-up found, kept for the driver's own messages about a server
// that never answered: whether the server came up, and the executable it
// started (empty when none was found or none would start).
const size_t StartUpPathCapacity = 2000;
struct BridgeStartUp {
    bool serverReady = false;
    wchar_t serverPath[StartUpPathCapacity] = {};
};

// Written once by StartBridge, on the loader's thread, before any entry
// point can run; read-only afterwards.
const BridgeStartUp& StartUpOutcome();

// Launches the server, waits for its readiness semaphore, binds and calls
// RpcInitServer.  True when the server answered that it is initialised.
bool StartBridge();

// Asks the server to stop when no other copy of the driver in this process
// uses it.  Always true.
bool StopBridge();
