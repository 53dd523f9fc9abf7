// The handle an entry point answers for, and the driver's own diagnostics of
// its call.
//
// Every entry point but the two diagnostic functions begins with BeginCall
// on the handle ODBC posts its diagnostics on, which drops the handle's
// earlier driver records and holds the handle until the entry point returns
// (one call at a time per handle; SQLCancel begins with BeginCancel, which
// holds nothing, so that it reaches the server while a call runs).  What
// the driver then decides itself (a refused argument, a value the wire
// cannot carry, a server that does not answer) it posts on that handle with
// one of the functions below, each of which stands for one SQLSTATE with
// ODBC's text for it.
#pragma once

#include "common/guard.h"
#include "common/odbc_api.h"
#include "handle_locks.h"

// Lives for the whole entry point: it gives the handle back when it goes.
struct CallTarget {
    SQLSMALLINT handleType;
    SQLHANDLE handle;
    HandleLock* hold;

    CallTarget(SQLSMALLINT type, SQLHANDLE value, HandleLock* lock) : handleType(type), handle(value), hold(lock) {}
    ~CallTarget() { ReleaseHandle(hold); }
    CallTarget(const CallTarget&) = delete;
    CallTarget& operator=(const CallTarget&) = delete;
};

CallTarget BeginCall(SQLSMALLINT handleType, SQLHANDLE handle);
CallTarget BeginCancel(SQLHANDLE statement);

// A remote call that raised: 08S01 for a server that cannot be reached or
// stopped answering (the message names the RPC status and, when the server
// never came up at start-up, the server's path), HY009 for a null pointer
// the wire needed, HY090 for a length it cannot send, HY000 for any other
// exception (a fault in the caller's memory, say).  The exception code is
// the native error.
void PostRemoteFailure(const CallTarget& call, DWORD code);

// The guard of every entry point: a failure is reported on the debugger
// output with its code and posted on the call's handle (see
// PostRemoteFailure).
template <typename Body>
bool CallReported(const CallTarget& call, Body&& body) {
    DWORD code = 0;
    if (CallGuardedCode(body, &code)) return true;
    ReportRemoteException(code);
    PostRemoteFailure(call, code);
    return false;
}

// HY090: a string or buffer length the driver refuses (detail says which).
void PostInvalidLength(const CallTarget& call, const wchar_t* detail);
// HY024: an attribute value the driver refuses.
void PostInvalidAttributeValue(const CallTarget& call, const wchar_t* detail);
// HY009: a null pointer where a value is needed.
void PostInvalidNull(const CallTarget& call, const wchar_t* detail);
// HYC00: what the server's interface cannot carry.
void PostNotCarried(const CallTarget& call, const wchar_t* detail);
// 01004: text the driver cut to the caller's buffer.
void PostTruncated(const CallTarget& call);
// 22002: a NULL value with no indicator to report it in.
void PostIndicatorRequired(const CallTarget& call, const wchar_t* detail);
// HY001: memory the driver could not allocate.
void PostOutOfMemory(const CallTarget& call);
