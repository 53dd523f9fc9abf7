// The catch-all guard around remote calls and the caller's memory.
//
// Transport failures arrive as structured exceptions raised inside the RPC
// run time (their code is the RPC status), and so do access faults while the
// run time reads or writes a caller's memory.  A guarded body is any
// callable; it runs behind a real function call, so that a fault anywhere in
// it, inlined code included, reaches the handler.  The guard of remote
// calls, which also knows the binding they go through, is in transport/.
#pragma once

#include <windows.h>
#include <rpc.h>

#include "trace.h"

typedef void (*GuardedBody)(void* context);

// Runs body(context).  Returns true when it returned normally; otherwise
// stores the exception code and returns false.  Catches every exception.
bool RunGuarded(GuardedBody body, void* context, DWORD* exceptionCode);

// Runs a section that makes no remote call but touches a caller's memory,
// whatever the binding; false with the exception's code when it raised.
template <typename Body>
bool CallGuardedLocally(Body& body, DWORD* exceptionCode) {
    return RunGuarded([](void* context) { (*static_cast<Body*>(context))(); }, &body, exceptionCode);
}
