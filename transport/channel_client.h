// The driver's side of the shared-memory channel (transport/channel.h).
//
// Opened by the start-up code once a server of ours offered it, closed with
// the server.  One call uses it at a time: a call that finds it busy, or
// that does not fit it, goes over RPC as before.  A server that ends while
// a call waits on the channel, and a call cut short (SQLCancel, a time-out),
// raise on the calling thread as an RPC call would, inside the caller's
// guard; the channel is then closed for good, since the server may still
// write into it.
#pragma once

#include <windows.h>

#include "LumetraOdbcExt.h"

// Opens a channel to the server process (a handle the driver holds, with
// PROCESS_DUP_HANDLE access); silent, and closed, whatever fails.
void OpenChannel(HANDLE serverProcess);
void CloseChannel();

// Cuts short the channel call the thread is making, if any (remote_cancel.h).
bool CutChannelCallOf(DWORD threadId);

// A fetch's arguments and outputs as RpcExtFetchRowset and
// RpcExtFetchWithData take them (calls and answers for the second only).
struct ChannelFetch {
    hyper statement;
    short fetchMode, fetchOrientation;
    long fetchOffset, rowArraySize;
    long columnCount;
    const ExtColumn* columns;
    long replyCapacity;
    byte* reply;
    long* replyLength;
    long* rowsInReply;
    long* rowsFetched;
    short* rowStatus;
    short* emulated;
    long callCount;
    const ExtColumn* calls;
    long answerCapacity;
    byte* answers;
    long* answerLength;
    long* callsAnswered;
};

// The fetch over the channel (RpcExtFetchWithData when withData); false
// when the channel cannot take the call (the caller makes it over RPC).
bool ChannelFetchCall(const ChannelFetch& fetch, bool withData, short* result);

// An execute's arguments and outputs as RpcExtExecuteWithColumns takes them.
struct ChannelExecute {
    hyper statement;
    short before;
    long textLength;
    const wchar_t* text;
    long paramsetSize;
    long parameterCount;
    const ExtBoundParameter* parameters;
    long valuesLength;
    const byte* values;
    long replyCapacity;
    byte* reply;
    long* replyLength;
    long* paramsProcessed;
    short* paramStatus;
    short* columnsResult;
    short* columnCount;
};

// The execute over the channel; false when the channel cannot take the
// call (the caller makes it over RPC).
bool ChannelExecuteCall(const ChannelExecute& execute, short* result);

// SQLGetData and SQLPutData over the channel, with RpcExtGetData's and
// RpcExtPutData's arguments; false when the channel cannot take the call.
bool ChannelGetDataCall(hyper statement, short columnNumber, short targetType, long bufferLength, short given,
                        byte* value, long* valueLength, long* indicator, short* result);
bool ChannelPutDataCall(hyper statement, const byte* data, long dataLength, long lengthOrIndicator, short* result);

// The calls made over the channel since the driver loaded, exported for
// the tests' and the benchmark's count of remote calls.
extern "C" volatile LONG ChannelCalls;
