// Cutting a thread's remote call short in the RPC run time, for a call
// whose server does not answer: the call then raises on its own thread
// (RPC_S_CALL_CANCELLED on Windows, RPC_S_CALL_FAILED under Wine) and
// leaves the server to finish, or not, on its own.
#pragma once

#include <windows.h>

#include "remote_guard.h"

// Whether the call being cut short is still running.
typedef bool (*StillRunning)(const void* context);

// Cancels the thread's remote call; while stillRunning says so (for a
// second at most), also the synchronous I/O the run time does not cancel
// itself (Wine's run time flushes the pipe when it drops a connection,
// which waits for a server that reads nothing).  False when the thread
// cannot be opened or nothing was cancelled.
bool CancelRemoteCallOf(DWORD threadId, StillRunning stillRunning, const void* context);

// A time limit on the remote calls this thread makes while it lives: when
// it expires, *flag is set to mark (unless another reason is already
// there) and the thread's call is cut short.  No limit for 0 ms.
class RemoteDeadline {
public:
    RemoteDeadline(DWORD milliseconds, volatile LONG* flag, LONG mark);
    ~RemoteDeadline();
    RemoteDeadline(const RemoteDeadline&) = delete;
    RemoteDeadline& operator=(const RemoteDeadline&) = delete;

private:
    static VOID CALLBACK Expired(PVOID context, BOOLEAN timerFired);
    static bool CallRunning(const void* context);
    HANDLE timer_ = nullptr;
    volatile LONG* flag_;
    LONG mark_;
    DWORD thread_;
    volatile LONG finished_ = 0;
};

// A guarded remote section that waits for the server at most milliseconds;
// *unanswered tells whether the section was cut short for that.
template <typename Body>
bool CallGuardedWithin(DWORD milliseconds, Body& body, DWORD* exceptionCode, bool* unanswered) {
    volatile LONG cut = 0;
    bool returned;
    {
        RemoteDeadline limit(milliseconds, &cut, 1);
        returned = CallGuardedCode(body, exceptionCode);
    }
    *unanswered = !returned && cut != 0;
    return returned;
}
