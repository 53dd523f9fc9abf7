#include "remote_cancel.h"

#include <rpc.h>

bool CancelRemoteCallOf(DWORD threadId) {
    if (threadId == 0) return false;
    HANDLE thread = OpenThread(THREAD_ALL_ACCESS, FALSE, threadId);
    if (thread == nullptr) return false;
    // No grace for the server: the caller waited long enough already.
    RPC_STATUS status = RpcCancelThreadEx(thread, 0);
    CloseHandle(thread);
    return status == RPC_S_OK;
}

RemoteDeadline::RemoteDeadline(DWORD milliseconds, volatile LONG* flag, LONG mark)
    : flag_(flag), mark_(mark), thread_(GetCurrentThreadId()) {
    if (milliseconds == 0) return;
    // Without a timer the call simply waits as long as it takes.
    if (!CreateTimerQueueTimer(&timer_, nullptr, Expired, this, milliseconds, 0, WT_EXECUTEONLYONCE)) timer_ = nullptr;
}

RemoteDeadline::~RemoteDeadline() {
    // Waits for a running expiry, which reads this object.
    if (timer_ != nullptr) DeleteTimerQueueTimer(nullptr, timer_, INVALID_HANDLE_VALUE);
}

VOID CALLBACK RemoteDeadline::Expired(PVOID context, BOOLEAN /*timerFired*/) {
    RemoteDeadline* deadline = static_cast<RemoteDeadline*>(context);
    if (InterlockedCompareExchange(deadline->flag_, deadline->mark_, 0) == 0) CancelRemoteCallOf(deadline->thread_);
}
