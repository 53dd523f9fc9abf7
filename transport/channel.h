// The shared-memory channel between the driver and its own server: one
// section the driver makes and two events, whose handles it duplicates into
// the server it launched (RpcExtOpenChannel), so that no name exists for
// another process to open.  A call puts its request at the start of the
// request area and signals; the server puts the reply in the reply area and
// signals back.  Every size read from the section is untrusted input to the
// side that reads it: a value that does not fit ends the call with an
// error, never a read or write outside the section.  Shared by the driver
// and the server; types of fixed width, the same in both.
#pragma once

#include <windows.h>

#include <stddef.h>

#include "LumetraOdbcExt.h"

const long ChannelSectionBytes = 8L * 1024 * 1024;
const long ChannelHeaderBytes = 64;
const long ChannelRequestOffset = ChannelHeaderBytes;
const long ChannelRequestBytes = 1L * 1024 * 1024;
const long ChannelReplyOffset = ChannelRequestOffset + ChannelRequestBytes;
const long ChannelReplyBytes = ChannelSectionBytes - ChannelReplyOffset;

// What the header's procedure names: the extension's opnum of the call.
const long ChannelProcedurePutData = 9;
const long ChannelProcedureFetchRowset = 16;
const long ChannelProcedureGetData = 17;
const long ChannelProcedureFetchWithData = 21;
const long ChannelProcedureExecuteWithColumns = 23;

// The first bytes of the section: the call in the request area, and its
// reply's length and result.  A call is told by its sequence number: the
// driver numbers each request, and the server sets replySequence to that
// number once the reply is in place.  The events only wake the other side,
// which may have seen the number change while it spun and then finds a
// signal of a call it already took.
// A side about to block on its event first says so (serverWaiting,
// driverWaiting) and looks at the number once more; the other side signals
// the event only when it sees that, so that a call answered while both spin
// asks nothing of the system.
struct ChannelHeader {
    long procedure;
    long requestBytes;
    long replyBytes;
    long result;
    long requestSequence;
    long replySequence;
    long serverWaiting;
    long driverWaiting;
};

// How many times a side looks for the other's number before it blocks on
// the event: a call the server answers within tens of microseconds costs no
// wake-up through the system then.
const int ChannelSpins = 20000;

inline volatile LONG* ChannelField(unsigned char* view, size_t offset) {
    return reinterpret_cast<volatile LONG*>(view + offset);
}
inline volatile LONG* ChannelRequestSequence(unsigned char* view) {
    return ChannelField(view, offsetof(ChannelHeader, requestSequence));
}
inline volatile LONG* ChannelReplySequence(unsigned char* view) {
    return ChannelField(view, offsetof(ChannelHeader, replySequence));
}
inline volatile LONG* ChannelServerWaiting(unsigned char* view) {
    return ChannelField(view, offsetof(ChannelHeader, serverWaiting));
}
inline volatile LONG* ChannelDriverWaiting(unsigned char* view) {
    return ChannelField(view, offsetof(ChannelHeader, driverWaiting));
}

// Publishes a new number and wakes the other side if it said it blocks.
inline void ChannelPublish(volatile LONG* sequence, LONG number, volatile LONG* otherWaiting, HANDLE otherEvent) {
    InterlockedExchange(sequence, number);
    if (InterlockedCompareExchange(otherWaiting, 0, 0) != 0) SetEvent(otherEvent);
}

// The spins of this machine: none with one processor, where the other
// side cannot run while this one spins.
inline int ChannelSpinLimit() {
    static const int limit = [] {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        return system.dwNumberOfProcessors > 1 ? ChannelSpins : 0;
    }();
    return limit;
}

// Whether *sequence becomes `wanted` (or, with `differs`, anything else)
// within the spins.
inline bool SpinFor(volatile LONG* sequence, LONG wanted, bool differs) {
    for (int spin = 0; spin < ChannelSpinLimit(); ++spin) {
        LONG now = InterlockedCompareExchange(sequence, 0, 0);
        if ((now == wanted) != differs) return true;
        YieldProcessor();
    }
    return false;
}

// A fetch's arguments (RpcExtFetchRowset's, and RpcExtFetchWithData's
// calls: none for the first), then Columns[ColumnCount], then
// Calls[CallCount].
struct ChannelFetchRequest {
    hyper statement;
    long fetchMode;
    long fetchOrientation;
    long fetchOffset;
    long rowArraySize;
    long columnCount;
    long replyCapacity;
    long callCount;
    long answerCapacity;
};

// A fetch's outputs, then RowStatus[RowArraySize], the reply's bytes and
// the answers' bytes, each where ChannelFetchPlaces says.
struct ChannelFetchReply {
    long result;
    long replyLength;
    long rowsInReply;
    long rowsFetched;
    long emulated;
    long answerLength;
    long callsAnswered;
    long reserved;
};

static_assert(sizeof(ChannelHeader) <= ChannelHeaderBytes, "the header fits its room");
static_assert(sizeof(ChannelFetchRequest) == 40 && sizeof(ChannelFetchReply) == 32, "one layout in both processes");

inline long long ChannelAligned(long long bytes) { return (bytes + 7) & ~7LL; }

// Where a fetch's parts lie in the reply area, 8-aligned, from its
// request's sizes; total is what the reply area must hold.
struct ChannelFetchPlaces {
    long long statuses;
    long long reply;
    long long answers;
    long long total;
};

inline ChannelFetchPlaces PlaceFetchReply(long rows, long replyCapacity, long answerCapacity) {
    ChannelFetchPlaces places;
    places.statuses = sizeof(ChannelFetchReply);
    places.reply = places.statuses + ChannelAligned(static_cast<long long>(rows) * 2);
    places.answers = places.reply + ChannelAligned(replyCapacity);
    places.total = places.answers + answerCapacity;
    return places;
}

// The bytes of a fetch's request.
inline long long ChannelFetchRequestBytes(long columnCount, long callCount) {
    return static_cast<long long>(sizeof(ChannelFetchRequest)) +
           (static_cast<long long>(columnCount) + callCount) * static_cast<long long>(sizeof(ExtColumn));
}

// An execute's arguments (RpcExtExecuteWithColumns'), then its text, its
// parameters and their values (transport/values_at_length.h), each where
// ChannelExecutePlaces says.
struct ChannelExecuteRequest {
    hyper statement;
    long before;
    long textLength;
    long paramsetSize;
    long parameterCount;
    long valuesLength;
    long replyCapacity;
    long reserved;
};

// An execute's outputs, then ParamStatus[ParamsetSize] and the reply's
// bytes, each where ChannelExecuteReplyPlaces says.
struct ChannelExecuteReply {
    long result;
    long replyLength;
    long paramsProcessed;
    long columnsResult;
    long columnCount;
    long reserved;
};

static_assert(sizeof(ChannelExecuteRequest) == 40 && sizeof(ChannelExecuteReply) == 24, "one layout in both processes");

// Where an execute's request parts lie in the request area, 8-aligned;
// total is the request's length.
struct ChannelExecutePlaces {
    long long text;
    long long parameters;
    long long values;
    long long total;
};

inline ChannelExecutePlaces PlaceExecuteRequest(long textLength, long parameterCount, long valuesLength) {
    ChannelExecutePlaces places;
    places.text = sizeof(ChannelExecuteRequest);
    places.parameters = places.text + ChannelAligned(static_cast<long long>(textLength) * 2);
    long long parameterBytes = static_cast<long long>(parameterCount) * static_cast<long long>(sizeof(ExtBoundParameter));
    places.values = places.parameters + ChannelAligned(parameterBytes);
    places.total = places.values + valuesLength;
    return places;
}

struct ChannelExecuteReplyPlaces {
    long long statuses;
    long long reply;
    long long total;
};

inline ChannelExecuteReplyPlaces PlaceExecuteReply(long paramsetSize, long replyCapacity) {
    ChannelExecuteReplyPlaces places;
    places.statuses = sizeof(ChannelExecuteReply);
    places.reply = places.statuses + ChannelAligned(static_cast<long long>(paramsetSize) * 2);
    places.total = places.reply + replyCapacity;
    return places;
}

// SQLGetData's arguments (RpcExtGetData's); its reply is the outputs, then
// the value's bytes (BufferLength at most).
struct ChannelGetDataRequest {
    hyper statement;
    long columnNumber;
    long targetType;
    long bufferLength;
    long given;
};

struct ChannelGetDataReply {
    long result;
    long valueLength;
    long indicator;
    long reserved;
};

// SQLPutData's arguments (RpcExtPutData's), then the piece's bytes; its
// reply is the result.
struct ChannelPutDataRequest {
    hyper statement;
    long dataLength;
    long lengthOrIndicator;
};

struct ChannelPutDataReply {
    long result;
    long reserved;
};

static_assert(sizeof(ChannelGetDataRequest) == 24 && sizeof(ChannelGetDataReply) == 16 &&
                  sizeof(ChannelPutDataRequest) == 16 && sizeof(ChannelPutDataReply) == 8,
              "one layout in both processes");
