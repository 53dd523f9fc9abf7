// The catch-all guard around remote calls.
//
// Transport failures arrive as structured exceptions raised inside the RPC
// run time (their code is the RPC status), and so do access faults while the
// run time reads or writes a caller's memory.  A guarded body is any callable;
// it runs behind a real function call, so that a fault anywhere in it,
// inlined code included, reaches the handler.
#pragma once

#include <windows.h>
#include <rpc.h>

#include "trace.h"

extern "C" handle_t ServerBinding;

typedef void (*GuardedBody)(void* context);

// Runs body(context).  Returns true when it returned normally; otherwise
// stores the exception code and returns false.  Catches every exception.
bool RunGuarded(GuardedBody body, void* context, DWORD* exceptionCode);

// A remote call through a null binding is never made: Windows' run time
// raises RPC_S_INVALID_BINDING there, and the guard answers the same without
// calling (Wine returns 0 from such a call and corrupts its exception frames).
template <typename Body>
bool CallGuardedCode(Body& body, DWORD* exceptionCode) {
    if (ServerBinding == nullptr) {
        *exceptionCode = RPC_S_INVALID_BINDING;
        return false;
    }
    return RunGuarded([](void* context) { (*static_cast<Body*>(context))(); }, &body, exceptionCode);
}

// Runs a section that makes no remote call but touches a caller's memory,
// whatever the binding; false with the exception's code when it raised.
template <typename Body>
bool CallGuardedLocally(Body& body, DWORD* exceptionCode) {
    return RunGuarded([](void* context) { (*static_cast<Body*>(context))(); }, &body, exceptionCode);
}

// Runs a section with remote calls; a failure is absorbed silently.
template <typename Body>
bool CallGuarded(Body&& body) {
    DWORD code = 0;
    return CallGuardedCode(body, &code);
}

// Runs a section with remote calls; a failure is reported on the debugger
// output with its code.  This is the guard of every entry point.
template <typename Body>
bool CallReported(Body&& body) {
    DWORD code = 0;
    if (CallGuardedCode(body, &code)) return true;
    ReportRemoteException(code);
    return false;
}
