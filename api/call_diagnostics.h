// The handle an entry point answers for, and the driver's own diagnostics of
// its call.
//
// Every entry point runs in the frame of entry_point.h, which looks its
// handle up (the one ODBC posts its diagnostics on), holds it until the
// entry point returns (one call at a time per handle; SQLCancel holds
// nothing, so that it reaches the server while a call runs) and drops its
// earlier records.  What the driver then decides itself (a refused
// argument, a value the wire cannot carry, a server that does not answer)
// it posts on that handle with one of the functions below, each of which
// stands for one SQLSTATE with ODBC's text for it.
#pragma once

#include "transport/remote_cancel.h"
#include "transport/remote_guard.h"
#include "common/odbc_api.h"
#include "driver_handles.h"

// Lives for the whole entry point: it gives the handle back when it goes.
// target is null when the application's value is no live handle of ours of
// that type.
struct CallTarget {
    SQLSMALLINT handleType;
    SQLHANDLE handle;       // as the application gave it
    DriverHandle* target;   // referenced while the call runs
    bool holdsLock;
    DWORD outerThread = 0;  // the handle's calling thread before this call (a call it made itself)

    CallTarget(SQLSMALLINT type, SQLHANDLE value, DriverHandle* found, bool locked, DWORD outer = 0)
        : handleType(type), handle(value), target(found), holdsLock(locked), outerThread(outer) {}
    ~CallTarget() {
        if (holdsLock) {
            target->callThread = outerThread;
            LeaveCriticalSection(&target->callLock);
        }
        ReleaseDriverHandle(target);
    }
    CallTarget(const CallTarget&) = delete;
    CallTarget& operator=(const CallTarget&) = delete;
};

// A call on the handle: looked up, held, its records dropped.
CallTarget BeginCall(SQLSMALLINT handleType, SQLHANDLE handle);
// An environment's allocation, which posts on the null environment.
CallTarget BeginEnvironmentAllocation();
// SQLCancel's: looked up and its records dropped, but not held.
CallTarget BeginCancel(SQLHANDLE statement);
// The diagnostic functions': looked up only (the null environment too,
// which holds a failed environment allocation's records); they clear
// nothing.
CallTarget BeginDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// The call is about to ask the server: the server's records of the handle
// are then this call's too.
inline void ServerServes(const CallTarget& call) {
    if (call.target != nullptr) call.target->serverServedLastCall = true;
}

// A remote call that raised: HY008 or HYT00/HYT01 when the driver cut it
// short (SQLCancel from another thread, a time-out; the handle's connection
// is then dead), 08S01 for a server that cannot be reached or stopped
// answering (a server that has ended is replaced for later connections),
// HY009 for a null pointer the wire needed, HY090 for a length it cannot
// send, HY000 for any other exception (a fault in the caller's memory,
// say).  The exception code is the native error.
void PostRemoteFailure(const CallTarget& call, DWORD code);

// How long a remote call on the handle may wait for the server: the
// application's time-out with a grace for the hosted driver's own, or 0.
DWORD RemoteTimeLimitMs(const DriverHandle* handle);

// The guard of every entry point: the handle's time-out bounds the
// section; a failure is reported on the debugger output with its code and
// posted on the call's handle (see PostRemoteFailure).
template <typename Body>
bool CallReported(const CallTarget& call, Body&& body) {
    ServerServes(call);
    DWORD code = 0;
    bool returned;
    if (call.target != nullptr) {
        RemoteDeadline deadline(RemoteTimeLimitMs(call.target), &call.target->interruption, TimedOut);
        returned = CallGuardedCode(body, &code);
    } else {
        returned = CallGuardedCode(body, &code);
    }
    if (returned) return true;
    ReportRemoteException(code);
    PostRemoteFailure(call, code);
    return false;
}

// Runs a section that writes into the caller's memory and makes no remote
// call: a fault there is posted on the call, as a remote call's would be,
// and the answer is false.
template <typename Body>
bool DeliveredLocally(const CallTarget& call, Body&& body) {
    DWORD code = 0;
    if (CallGuardedLocally(body, &code)) return true;
    PostRemoteFailure(call, code);
    return false;
}

// HY090: a string or buffer length the driver refuses (detail says which).
void PostInvalidLength(const CallTarget& call, const wchar_t* detail);
// HY024: an attribute value the driver refuses.
void PostInvalidAttributeValue(const CallTarget& call, const wchar_t* detail);
// HY009: a null pointer where a value is needed.
void PostInvalidNull(const CallTarget& call, const wchar_t* detail);
// HY010: a function the statement's state does not allow now (detail says why).
void PostSequenceError(const CallTarget& call, const wchar_t* detail);
// The answer of a function the driver serves itself while an execute
// waits for data at execution, as the hosted driver would refuse it then.
inline SQLRETURN RefuseWhileAwaitingData(const CallTarget& call) {
    PostSequenceError(call, L"the statement waits for data at execution (SQLParamData, SQLPutData)");
    return SQL_ERROR;
}
// HYC00: what the server's interface cannot carry.
void PostNotCarried(const CallTarget& call, const wchar_t* detail);
// The same as the whole answer of a call: SQL_ERROR.
inline SQLRETURN RefuseNotCarried(const CallTarget& call, const wchar_t* detail) {
    PostNotCarried(call, detail);
    return SQL_ERROR;
}
// 01004: text the driver cut to the caller's buffer.
void PostTruncated(const CallTarget& call);
// 22002: a NULL value with no indicator to report it in.
void PostIndicatorRequired(const CallTarget& call, const wchar_t* detail);
// IM002: the hosted driver the connection needs is not installed.
void PostDriverNotFound(const CallTarget& call, const wchar_t* detail);
// 08001: no server could be started (which file, where it was looked for,
// or what it did); 08S01: the handle's server is gone.
void PostNoServer(const CallTarget& call);
void PostServerGone(const CallTarget& call);
// 08001 for another reason a connection cannot be made (detail says which).
void PostConnectionRefused(const CallTarget& call, const wchar_t* detail);
// HY000 with the driver's explanation.
void PostGeneralError(const CallTarget& call, const wchar_t* detail);
// 08003: a connection that is not open.
void PostNotConnected(const CallTarget& call);
// HY001: memory the driver could not allocate.
void PostOutOfMemory(const CallTarget& call);
// HY000: an answer from the server that is no ODBC return code.
void PostNoReturnCode(const CallTarget& call, SQLRETURN answer);
