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

// The first bytes of the section: the call in the request area, and its
// reply's length and result.
struct ChannelHeader {
    long procedure;
    long requestBytes;
    long replyBytes;
    long result;
};

// RpcExtFetchRowset's arguments, then Columns[ColumnCount].
struct ChannelFetchRequest {
    hyper statement;
    long fetchMode;
    long fetchOrientation;
    long fetchOffset;
    long rowArraySize;
    long columnCount;
    long replyCapacity;
};

// RpcExtFetchRowset's outputs, then RowStatus[RowArraySize] (padded to 8),
// then the reply's bytes.
struct ChannelFetchReply {
    long result;
    long replyLength;
    long rowsInReply;
    long rowsFetched;
    long emulated;
    long reserved;
};

static_assert(sizeof(ChannelHeader) <= ChannelHeaderBytes, "the header fits its room");
static_assert(sizeof(ChannelFetchRequest) == 32 && sizeof(ChannelFetchReply) == 24, "one layout in both processes");

// Where a fetch's statuses end and its reply bytes start, in the reply area.
inline long long ChannelStatusBytes(long rows) { return (static_cast<long long>(rows) * 2 + 7) & ~7LL; }
