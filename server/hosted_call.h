// Every call into the hosted driver goes through Hosted(), so that what the
// hosted driver does wrong stays a failure of that one call.
//
// A structured exception that leaves the hosted driver (an access fault, a
// stack overflow, an exception of its own it did not handle) would
// otherwise reach the RPC run time, which sends it to the client as a
// fault of the remote call.  A return code that is none of ODBC's (what
// Wine's odbc32 returns when a Linux hosted driver faults: the low half of
// the status) would reach the application as it is.  Both become
// SQL_ERROR with a record of the server's own on the call's handle,
// SQLSTATE HY000 with the exception code or the code returned, which the
// diagnostic procedures put ahead of the hosted driver's records until the
// next call on the handle reaches the hosted driver.
#pragma once

#include <windows.h>
#include <sql.h>
#include <sqlext.h>

#include "common/guard.h"
#include "common/return_codes.h"

// Runs a body that makes one hosted call and returns its SQLRETURN,
// SQL_ERROR when it faulted; *exceptionCode is 0 unless it faulted.
template <typename Body>
SQLRETURN GuardedHostedResult(Body& body, DWORD* exceptionCode) {
    struct Frame {
        Body* body;
        SQLRETURN result;
    } frame = {&body, SQL_ERROR};
    *exceptionCode = 0;
    // A body that faulted is abandoned where it faulted, without running a
    // destructor of its own: it holds nothing but the hosted call.
    bool returned = RunGuarded(
        [](void* context) {
            Frame* running = static_cast<Frame*>(context);
            running->result = (*running->body)();
        },
        &frame, exceptionCode);
    return returned ? frame.result : SQLRETURN(SQL_ERROR);
}

// A hosted call that posts no record whatever happens (the diagnostic
// functions, which ODBC has post none, and the server's own calls that no
// application made): a fault or a foreign return code is SQL_ERROR alone.
template <typename Body>
SQLRETURN HostedWithoutRecord(Body&& body) {
    DWORD code = 0;
    SQLRETURN result = GuardedHostedResult(body, &code);
    return code == 0 && IsOdbcReturnCode(result) ? result : SQLRETURN(SQL_ERROR);
}

// The server's own record of a handle: drops it when a call reaches the
// hosted driver, posts one for a fault or a foreign return code.
void BeginHostedCall(SQLSMALLINT handleType, SQLHANDLE handle);
SQLRETURN EndHostedCall(SQLSMALLINT handleType, SQLHANDLE handle, SQLRETURN result, DWORD exceptionCode);

// One hosted call on behalf of the client, for the call's handle (the one
// ODBC posts the call's records on).
template <typename Body>
SQLRETURN Hosted(SQLSMALLINT handleType, SQLHANDLE handle, Body&& body) {
    BeginHostedCall(handleType, handle);
    DWORD code = 0;
    SQLRETURN result = GuardedHostedResult(body, &code);
    return EndHostedCall(handleType, handle, result, code);
}

// The record the server posted on the handle after its last hosted call,
// if any: SQLSTATE HY000, the native error and the message.
struct ServerRecord {
    SQLINTEGER native = 0;
    wchar_t message[96] = {};
};
bool FindServerRecord(SQLSMALLINT handleType, SQLHANDLE handle, ServerRecord* record);

// The handle was freed: a later handle of the same value starts with none.
void ForgetServerRecord(SQLHANDLE handle);
