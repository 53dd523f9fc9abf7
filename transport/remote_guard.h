// The guard of remote calls: the catch-all guard of common/guard.h around a
// section that calls the server through ServerBinding.
#pragma once

#include <windows.h>
#include <rpc.h>

#include "common/guard.h"
#include "common/trace.h"

// The binding every remote call of the driver goes through (the stubs'
// implicit handle), null until start-up bound it.
extern "C" handle_t ServerBinding;

// The remote sections running now: a binding replaced after its server was
// lost is freed only when none runs, since a section may still be using it.
inline volatile LONG RemoteCallsInFlight = 0;

// A remote call through a null binding is never made: Windows' run time
// raises RPC_S_INVALID_BINDING there, and the guard answers the same without
// calling (Wine returns 0 from such a call and corrupts its exception frames).
template <typename Body>
bool CallGuardedCode(Body& body, DWORD* exceptionCode) {
    if (ServerBinding == nullptr) {
        *exceptionCode = RPC_S_INVALID_BINDING;
        return false;
    }
    InterlockedIncrement(&RemoteCallsInFlight);
    bool returned = RunGuarded([](void* context) { (*static_cast<Body*>(context))(); }, &body, exceptionCode);
    InterlockedDecrement(&RemoteCallsInFlight);
    return returned;
}

// Runs a section with remote calls; a failure is absorbed silently.
template <typename Body>
bool CallGuarded(Body&& body) {
    DWORD code = 0;
    return CallGuardedCode(body, &code);
}

// Runs a section with remote calls; a failure is reported on the debugger
// output with its code; an entry point guards its calls with the form of
// api/call_diagnostics.h, which also posts the failure on its handle.
template <typename Body>
bool CallReported(Body&& body) {
    DWORD code = 0;
    if (CallGuardedCode(body, &code)) return true;
    ReportRemoteException(code);
    return false;
}
