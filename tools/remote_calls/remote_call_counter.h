// Counts the remote calls a loaded driver makes, exactly: every call of an
// interpreted client stub goes through rpcrt4's NdrClientCall* functions,
// and the driver's import slots for them are pointed at a small trampoline
// that counts and jumps on to the real function.  For the tests and the
// benchmark of the programs that load the driver; 64-bit only.  The calls
// a driver makes over its shared-memory channel, which goes by no stub, are
// counted by the driver itself (its ChannelCalls export) and added.
#pragma once

#include <windows.h>

// Points the module's rpcrt4 import slots for the stub entry points at
// counting trampolines; false when the module imports none of them.
bool CountRemoteCalls(HMODULE module);

// Remote calls made by the module since CountRemoteCalls.
long long RemoteCallCount();
