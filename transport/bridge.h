// The driver's process life cycle: start the companion server when the DLL
// is attached, bind ServerBinding to its endpoint, and ask it to stop when the
// DLL is detached.
#pragma once

// Launches the server, waits for its readiness semaphore, binds and calls
// RpcInitServer.  True when the server answered that it is initialised.
bool StartBridge();

// Asks the server to stop.  Always true.
bool StopBridge();
