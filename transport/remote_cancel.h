// Cutting a thread's remote call short in the RPC run time, for a call
// whose server does not answer: the call then raises on its own thread at
// once (RPC_S_CALL_CANCELLED on Windows, RPC_S_CALL_FAILED under Wine) and
// leaves the server to finish, or not, on its own.
#pragma once

#include <windows.h>

// False when the thread cannot be opened or the run time refused.
bool CancelRemoteCallOf(DWORD threadId);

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
    HANDLE timer_ = nullptr;
    volatile LONG* flag_;
    LONG mark_;
    DWORD thread_;
};
