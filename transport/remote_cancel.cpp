#include "remote_cancel.h"

#include "channel_client.h"

#include <rpc.h>

namespace {

const DWORD IoCancelStepMs = 20;
const int IoCancelSteps = 50;

}  // namespace

bool CancelRemoteCallOf(DWORD threadId, StillRunning stillRunning, const void* context) {
    if (threadId == 0) return false;
    // A call waiting on the shared-memory channel is woken instead.
    if (CutChannelCallOf(threadId)) return true;
    HANDLE thread = OpenThread(THREAD_ALL_ACCESS, FALSE, threadId);
    if (thread == nullptr) return false;
    // No grace for the server: the caller waited long enough already.
    bool cancelled = RpcCancelThreadEx(thread, 0) == RPC_S_OK;
    for (int step = 0; step < IoCancelSteps && stillRunning(context); ++step) {
        if (CancelSynchronousIo(thread)) cancelled = true;
        Sleep(IoCancelStepMs);
    }
    CloseHandle(thread);
    return cancelled;
}

RemoteDeadline::RemoteDeadline(DWORD milliseconds, volatile LONG* flag, LONG mark)
    : flag_(flag), mark_(mark), thread_(GetCurrentThreadId()) {
    if (milliseconds == 0) return;
    // Without a timer the call simply waits as long as it takes.
    if (!CreateTimerQueueTimer(&timer_, nullptr, Expired, this, milliseconds, 0, WT_EXECUTEONLYONCE)) timer_ = nullptr;
}

RemoteDeadline::~RemoteDeadline() {
    InterlockedExchange(&finished_, 1);
    // Waits for a running expiry, which reads this object.
    if (timer_ != nullptr) DeleteTimerQueueTimer(nullptr, timer_, INVALID_HANDLE_VALUE);
}

bool RemoteDeadline::CallRunning(const void* context) {
    const RemoteDeadline* deadline = static_cast<const RemoteDeadline*>(context);
    return InterlockedCompareExchange(const_cast<volatile LONG*>(&deadline->finished_), 0, 0) == 0;
}

VOID CALLBACK RemoteDeadline::Expired(PVOID context, BOOLEAN /*timerFired*/) {
    RemoteDeadline* deadline = static_cast<RemoteDeadline*>(context);
    if (InterlockedCompareExchange(deadline->flag_, deadline->mark_, 0) == 0) {
        CancelRemoteCallOf(deadline->thread_, CallRunning, deadline);
    }
}
