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

#include "LumetraOdbcExt.h"

const long ChannelSectionBytes = 8L * 1024 * 1024;
const long ChannelHeaderBytes = 64;
const long ChannelRequestOffset = ChannelHeaderBytes;
const long ChannelRequestBytes = 1L * 1024 * 1024;
const long ChannelReplyOffset = ChannelRequestOffset + ChannelRequestBytes;
const long ChannelReplyBytes = ChannelSectionBytes - ChannelReplyOffset;

// What the header's procedure names: the extension's opnum of the call.
const long ChannelProcedureFetchRowset = 16;
const long ChannelProcedureFetchWithData = 21;

// The first bytes of the section: the call in the request area, and its
// reply's length and result.
struct ChannelHeader {
    long procedure;
    long requestBytes;
    long replyBytes;
    long result;
};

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
    places.reply = places.statuses + ((static_cast<long long>(rows) * 2 + 7) & ~7LL);
    places.answers = places.reply + ((static_cast<long long>(replyCapacity) + 7) & ~7LL);
    places.total = places.answers + answerCapacity;
    return places;
}

// The bytes of a fetch's request.
inline long long ChannelFetchRequestBytes(long columnCount, long callCount) {
    return static_cast<long long>(sizeof(ChannelFetchRequest)) +
           (static_cast<long long>(columnCount) + callCount) * static_cast<long long>(sizeof(ExtColumn));
}
