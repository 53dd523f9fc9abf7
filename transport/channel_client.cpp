// The driver's side of the shared-memory channel (see channel_client.h).
#include "channel_client.h"

#include <stddef.h>
#include <string.h>

#include <initializer_list>

#include "channel.h"
#include "extension.h"
#include "extension_client.h"
#include "remote_guard.h"

// Carries fetches, executes and single-value gets and puts to the server through one mapped memory
// section, with events to wake whichever side sleeps. OpenChannel builds the section and hands it
// over; each call function then checks its sizes, takes the channel, lays out its request, lets
// Exchange publish it and wait, copies the results out and releases. The one Channel is shared by
// the threads, and ChannelLock is held from taking it to releasing it. Returning false means
// nothing was sent, while a failure after sending is raised with the lock already let go.
extern "C" volatile LONG ChannelCalls = 0;

namespace {

// Owns its view and handles but has no destructor, so a plain copy shares them and just one of the
// copies may be passed to Release.
struct ClientChannel {
    HANDLE section = nullptr;
    unsigned char* view = nullptr;
    HANDLE request = nullptr;
    HANDLE reply = nullptr;
    HANDLE cut = nullptr;            // set to cut the running call short
    HANDLE server = nullptr;         // the server process, to notice its end
    volatile DWORD caller = 0;       // the thread whose call runs
    volatile LONG sequence = 0;      // the number of the last request
    volatile LONG cutCall = 0;       // the number of the call cut short
    // 1 while calls may start. AwaitReply clears it on a broken call yet leaves the view and
    // handles in place until OpenChannel or CloseChannel releases them.
    volatile LONG open = 0;
};

ClientChannel Channel;
CRITICAL_SECTION ChannelLock;
INIT_ONCE LockReady = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK InitialiseLock(PINIT_ONCE, PVOID, PVOID*) {
    InitializeCriticalSection(&ChannelLock);
    return TRUE;
}

void EnsureLock() { InitOnceExecuteOnce(&LockReady, InitialiseLock, nullptr, nullptr); }

// Copes with a half-built channel, since null members are skipped. The reset at the end makes a
// second Release harmless and takes sequence and open back to 0.
void Release(ClientChannel& channel) {
    if (channel.view != nullptr) UnmapViewOfFile(channel.view);
    for (HANDLE handle : {channel.section, channel.request, channel.reply, channel.cut, channel.server}) {
        if (handle != nullptr) CloseHandle(handle);
    }
    channel = ClientChannel();
}

// A handle of this process's duplicated into the server's; 0 when it
// cannot be.
hyper DuplicateInto(HANDLE serverProcess, HANDLE handle) {
    HANDLE remote = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, serverProcess, &remote, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        return 0;
    }
    return static_cast<hyper>(reinterpret_cast<ULONG_PTR>(remote));
}

// Waits for the reply to the call numbered `call`: a few spins, then on the
// events (a wake-up for an earlier call's reply, taken while spinning, is
// looked through).  Raises as a failed RPC call does when the server ends
// or the call is cut short, closing the channel.
void AwaitReply(LONG call) {
    volatile LONG* replied = ChannelReplySequence(Channel.view);
    if (SpinFor(replied, call, false)) return;
    HANDLE waits[3] = {Channel.reply, Channel.server, Channel.cut};
    volatile LONG* waiting = ChannelDriverWaiting(Channel.view);
    DWORD which = WAIT_OBJECT_0;
    for (;;) {
        // The flag goes up before the sequence is read again: a reply published before that read
        // is seen by it, and one published later finds the flag raised. In the other order a reply
        // could slip in between and leave this thread asleep.
        InterlockedExchange(waiting, 1);
        if (InterlockedCompareExchange(replied, 0, 0) == call) break;
        // When several handles are signalled the lowest index wins, so a reply that has arrived is
        // preferred to the server's end, and that to a cut. A plain wake-up proves nothing by
        // itself; the loop goes round to compare the sequence.
        which = WaitForMultipleObjects(3, waits, FALSE, INFINITE);
        // A cut meant for an earlier call is looked through.
        if (which == WAIT_OBJECT_0 + 2 && Channel.cutCall != call) which = WAIT_OBJECT_0;
        if (which != WAIT_OBJECT_0) break;
    }
    InterlockedExchange(waiting, 0);
    if (which == WAIT_OBJECT_0) return;
    InterlockedExchange(&Channel.open, 0);
    Channel.caller = 0;
    // A wait that fails outright also lands here and is raised as a cancelled call.
    DWORD code = which == WAIT_OBJECT_0 + 1 ? RPC_S_SERVER_UNAVAILABLE : RPC_S_CALL_CANCELLED;
    LeaveCriticalSection(&ChannelLock);
    RaiseException(code, 0, 0, nullptr);
}

// Holds the channel for one call: false when it is closed or another
// thread's call uses it.
bool TakeChannel() {
    if (InterlockedCompareExchange(&Channel.open, 0, 0) == 0) return false;
    EnsureLock();
    if (!TryEnterCriticalSection(&ChannelLock)) return false;
    if (Channel.open != 0) return true;
    LeaveCriticalSection(&ChannelLock);
    return false;
}

// Sends the request laid at the start of the request area and waits for
// its reply: the reply area, or null when the server found the request
// unfit or its reply is not of the size the request makes.
const unsigned char* Exchange(long procedure, long long requestBytes, long long replyBytes) {
    ChannelHeader header = {procedure, static_cast<long>(requestBytes), 0, 0, 0, 0, 0, 0};
    // The copy stops short of requestSequence, so the zeros in the local header from that field on
    // do not overwrite what the shared one holds.
    memcpy(Channel.view, &header, offsetof(ChannelHeader, requestSequence));
    InterlockedIncrement(&ChannelCalls);
    LONG number = InterlockedIncrement(&Channel.sequence);
    // Set after the number is taken and before the request is published, so a cut that finds this
    // thread as caller records this call's number.
    Channel.caller = GetCurrentThreadId();
    ChannelPublish(ChannelRequestSequence(Channel.view), number, ChannelServerWaiting(Channel.view), Channel.request);
    AwaitReply(number);
    Channel.caller = 0;
    // Copied out whole, so that the result and size tested are one local reading of the shared
    // header.
    memcpy(&header, Channel.view, sizeof(header));
    bool answered = header.result == 1 && header.replyBytes == replyBytes;
    return answered ? Channel.view + ChannelReplyOffset : nullptr;
}

// Lets the channel go after a call; a reply that did not fit is the
// server's fault, raised as a malformed RPC reply is by the run time.
void ReleaseChannel(bool fitted) {
    // The lock goes first, since RaiseException does not come back here and the channel would stay
    // taken.
    LeaveCriticalSection(&ChannelLock);
    if (!fitted) RaiseException(RPC_X_BAD_STUB_DATA, 0, 0, nullptr);
}

}  // namespace

// Waits for a running call to leave the lock, then drops the old channel before building the next
// in a local. Channel therefore stays closed unless the server answers 1.
void OpenChannel(HANDLE serverProcess) {
    EnsureLock();
    EnterCriticalSection(&ChannelLock);
    Release(Channel);
    ClientChannel opened;
    opened.section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        static_cast<DWORD>(ChannelSectionBytes), nullptr);
    // The events reset themselves when a wait takes them and start unsignalled, so one signal
    // wakes one wait.
    opened.request = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    opened.reply = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    opened.cut = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The server handle is duplicated with SYNCHRONIZE alone, which is enough to wait for the
    // process to end, and it stays valid whatever the caller does with its own.
    bool made = ServerOffers(ExtFeatureChannel) && opened.section != nullptr && opened.request != nullptr &&
                opened.reply != nullptr && opened.cut != nullptr &&
                DuplicateHandle(GetCurrentProcess(), serverProcess, GetCurrentProcess(), &opened.server, SYNCHRONIZE,
                                FALSE, 0);
    if (made) {
        opened.view = static_cast<unsigned char*>(MapViewOfFile(opened.section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
        made = opened.view != nullptr;
    }
    hyper section = made ? DuplicateInto(serverProcess, opened.section) : 0;
    hyper request = made ? DuplicateInto(serverProcess, opened.request) : 0;
    hyper reply = made ? DuplicateInto(serverProcess, opened.reply) : 0;
    // Stays 0 if the guarded call ends before assigning it, which then counts as a refusal.
    long served = 0;
    if (section != 0 && request != 0 && reply != 0) {
        CallGuarded([&] { served = RpcExtOpenChannel(ServerBinding, section, request, reply, ChannelSectionBytes); });
    }
    if (served == 1) {
        Channel = opened;
        // Raised last, after the other members are in place, because TakeChannel first reads it
        // without the lock. A new section is zero-filled and the sequence restarts at 0, so the
        // first call, number 1, cannot look answered already.
        InterlockedExchange(&Channel.open, 1);
    } else {
        // What the server did not take is not left in it.
        for (hyper remote : {section, request, reply}) {
            if (remote == 0) continue;
            // CloseHandle cannot reach another process's handles; duplicating with
            // DUPLICATE_CLOSE_SOURCE and no target closes the one in the server.
            DuplicateHandle(serverProcess, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(remote)), nullptr, nullptr,
                            0, FALSE, DUPLICATE_CLOSE_SOURCE);
        }
        Release(opened);
    }
    LeaveCriticalSection(&ChannelLock);
}

void CloseChannel() {
    EnsureLock();
    EnterCriticalSection(&ChannelLock);
    Release(Channel);
    LeaveCriticalSection(&ChannelLock);
}

// Thread 0 is refused because caller is 0 between calls. True says that the cut was signalled, not
// that the call ended by it.
bool CutChannelCallOf(DWORD threadId) {
    if (threadId == 0 || Channel.caller != threadId || Channel.cut == nullptr) return false;
    // The number is stored before the event is set, so the woken thread compares the right one. If
    // call 7 is answered before it notices its cut, the event stays set; call 8 wakes on it, sees
    // 7 and waits on.
    InterlockedExchange(&Channel.cutCall, Channel.sequence);
    return SetEvent(Channel.cut) != FALSE;
}

bool ChannelFetchCall(const ChannelFetch& fetch, bool withData, short* result) {
    long long requestBytes = ChannelFetchRequestBytes(fetch.columnCount, fetch.callCount);
    if (fetch.columnCount < 0 || fetch.callCount < 0 || fetch.rowArraySize < 1 || fetch.replyCapacity < 0 ||
        fetch.answerCapacity < 0 || requestBytes > ChannelRequestBytes) {
        return false;
    }
    ChannelFetchPlaces places = PlaceFetchReply(fetch.rowArraySize, fetch.replyCapacity, fetch.answerCapacity);
    // TakeChannel comes last, so none of the refusals before it has a lock to give back.
    if (places.total > ChannelReplyBytes || !TakeChannel()) return false;
    ChannelFetchRequest call = {fetch.statement,   fetch.fetchMode,   fetch.fetchOrientation,
                                fetch.fetchOffset, fetch.rowArraySize, fetch.columnCount,
                                fetch.replyCapacity, fetch.callCount,  fetch.answerCapacity};
    // The request is packed as the fixed part, the columns, then the calls: with 2 columns, the
    // calls begin 2 * sizeof(ExtColumn) bytes after the fixed part. An empty array is skipped, so
    // its pointer is not used.
    unsigned char* at = Channel.view + ChannelRequestOffset;
    memcpy(at, &call, sizeof(call));
    at += sizeof(call);
    if (fetch.columnCount > 0) memcpy(at, fetch.columns, static_cast<size_t>(fetch.columnCount) * sizeof(ExtColumn));
    at += static_cast<size_t>(fetch.columnCount) * sizeof(ExtColumn);
    if (fetch.callCount > 0) memcpy(at, fetch.calls, static_cast<size_t>(fetch.callCount) * sizeof(ExtColumn));
    const unsigned char* area =
        Exchange(withData ? ChannelProcedureFetchWithData : ChannelProcedureFetchRowset, requestBytes, places.total);
    // The reply as the server laid it, each size checked before use.
    ChannelFetchReply out = {};
    // The lengths are checked and used from this local copy, so both steps see the same values.
    // With a replyCapacity of 100, a replyLength of 100 passes and 101 is raised as bad stub data,
    // with no output written.
    if (area != nullptr) memcpy(&out, area, sizeof(out));
    bool fits = area != nullptr && out.replyLength >= 0 && out.replyLength <= fetch.replyCapacity &&
                out.answerLength >= 0 && out.answerLength <= fetch.answerCapacity;
    if (fits) {
        // Everything is copied out before the channel is released, as the next call reuses the
        // same view. The places come from the sizes asked for, not from the server's reply.
        memcpy(fetch.rowStatus, area + places.statuses, static_cast<size_t>(fetch.rowArraySize) * sizeof(short));
        memcpy(fetch.reply, area + places.reply, static_cast<size_t>(out.replyLength));
        *fetch.replyLength = out.replyLength;
        *fetch.rowsInReply = out.rowsInReply;
        *fetch.rowsFetched = out.rowsFetched;
        *fetch.emulated = static_cast<short>(out.emulated);
        if (withData) {
            memcpy(fetch.answers, area + places.answers, static_cast<size_t>(out.answerLength));
            *fetch.answerLength = out.answerLength;
            *fetch.callsAnswered = out.callsAnswered;
        }
        *result = static_cast<short>(out.result);
    }
    ReleaseChannel(fits);
    return true;
}

// Follows the same course as ChannelFetchCall, but both the request and the reply have computed
// places, and the combined totals decide whether the call fits.
bool ChannelExecuteCall(const ChannelExecute& execute, short* result) {
    if (execute.textLength < 0 || execute.paramsetSize < 1 || execute.parameterCount < 0 ||
        execute.valuesLength < 0 || execute.replyCapacity < 0) {
        return false;
    }
    ChannelExecutePlaces request = PlaceExecuteRequest(execute.textLength, execute.parameterCount,
                                                       execute.valuesLength);
    ChannelExecuteReplyPlaces places = PlaceExecuteReply(execute.paramsetSize, execute.replyCapacity);
    if (request.total > ChannelRequestBytes || places.total > ChannelReplyBytes || !TakeChannel()) return false;
    ChannelExecuteRequest call = {execute.statement,     execute.before,         execute.textLength,
                                  execute.paramsetSize,  execute.parameterCount, execute.valuesLength,
                                  execute.replyCapacity, 0};
    unsigned char* at = Channel.view + ChannelRequestOffset;
    memcpy(at, &call, sizeof(call));
    if (execute.textLength > 0) {
        // textLength counts characters, not bytes: 5 of them take 10 bytes with Windows' 2-byte
        // wchar_t. valuesLength below is already in bytes.
        memcpy(at + request.text, execute.text, static_cast<size_t>(execute.textLength) * sizeof(wchar_t));
    }
    if (execute.parameterCount > 0) {
        memcpy(at + request.parameters, execute.parameters,
               static_cast<size_t>(execute.parameterCount) * sizeof(ExtBoundParameter));
    }
    if (execute.valuesLength > 0) {
        memcpy(at + request.values, execute.values, static_cast<size_t>(execute.valuesLength));
    }
    const unsigned char* area = Exchange(ChannelProcedureExecuteWithColumns, request.total, places.total);
    ChannelExecuteReply out = {};
    if (area != nullptr) memcpy(&out, area, sizeof(out));
    bool fits = area != nullptr && out.replyLength >= 0 && out.replyLength <= execute.replyCapacity;
    if (fits) {
        memcpy(execute.paramStatus, area + places.statuses, static_cast<size_t>(execute.paramsetSize) * sizeof(short));
        memcpy(execute.reply, area + places.reply, static_cast<size_t>(out.replyLength));
        *execute.replyLength = out.replyLength;
        *execute.paramsProcessed = out.paramsProcessed;
        *execute.columnsResult = static_cast<short>(out.columnsResult);
        *execute.columnCount = static_cast<short>(out.columnCount);
        *result = static_cast<short>(out.result);
    }
    ReleaseChannel(fits);
    return true;
}

bool ChannelGetDataCall(hyper statement, short columnNumber, short targetType, long bufferLength, short given,
                        byte* value, long* valueLength, long* indicator, short* result) {
    // Added in 64 bits, so a bufferLength near the top of a long cannot wrap round and pass the
    // size test.
    long long replyBytes = static_cast<long long>(sizeof(ChannelGetDataReply)) + bufferLength;
    if (bufferLength < 0 || replyBytes > ChannelReplyBytes || !TakeChannel()) return false;
    ChannelGetDataRequest call = {statement, columnNumber, targetType, bufferLength, given};
    memcpy(Channel.view + ChannelRequestOffset, &call, sizeof(call));
    const unsigned char* area = Exchange(ChannelProcedureGetData, sizeof(call), replyBytes);
    ChannelGetDataReply out = {};
    if (area != nullptr) memcpy(&out, area, sizeof(out));
    // Here valueLength is the count of bytes sent, and just that many reach the application's
    // buffer; the rest of it is left as it was. The indicator is handed on separately, unchecked
    // against the buffer.
    bool fits = area != nullptr && out.valueLength >= 0 && out.valueLength <= bufferLength;
    if (fits) {
        memcpy(value, area + sizeof(out), static_cast<size_t>(out.valueLength));
        *valueLength = out.valueLength;
        *indicator = out.indicator;
        *result = static_cast<short>(out.result);
    }
    ReleaseChannel(fits);
    return true;
}

bool ChannelPutDataCall(hyper statement, const byte* data, long dataLength, long lengthOrIndicator, short* result) {
    long long requestBytes = static_cast<long long>(sizeof(ChannelPutDataRequest)) + dataLength;
    if (dataLength < 0 || requestBytes > ChannelRequestBytes || !TakeChannel()) return false;
    ChannelPutDataRequest call = {statement, dataLength, lengthOrIndicator};
    memcpy(Channel.view + ChannelRequestOffset, &call, sizeof(call));
    if (dataLength > 0) {
        memcpy(Channel.view + ChannelRequestOffset + sizeof(call), data, static_cast<size_t>(dataLength));
    }
    // The reply is one fixed struct with no lengths inside, so Exchange's own size test is the
    // whole check and a null area is the one misfit.
    const unsigned char* area = Exchange(ChannelProcedurePutData, requestBytes, sizeof(ChannelPutDataReply));
    ChannelPutDataReply out = {};
    if (area != nullptr) {
        memcpy(&out, area, sizeof(out));
        *result = static_cast<short>(out.result);
    }
    ReleaseChannel(area != nullptr);
    return true;
}
