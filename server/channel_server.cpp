// The server's side of the shared-memory channel (transport/channel.h):
// each channel the driver opens is served on a thread of its own, which
// waits for a request, checks every size it reads from the section, makes
// the call with the same procedure RPC would, and signals the reply.
#include "channel_server.h"

#include "LumetraOdbcExt.h"
#include "server_log.h"
#include "transport/channel.h"
#include "transport/extension.h"

#include <sql.h>
#include <stddef.h>
#include <string.h>

#include <vector>

namespace {

struct Channel {
    unsigned char* view;
    HANDLE request;
    HANDLE reply;
};

bool ServesChannel() {
    wchar_t value[8] = {};
    DWORD length = GetEnvironmentVariableW(L"LUMETRA_SERVER_CHANNEL", value, 8);
    return !(length == 1 && value[0] == L'0');
}

// A fetch (RpcExtFetchRowset, or RpcExtFetchWithData with its calls) from
// the request's copy into the reply area; false when its sizes do not fit
// the request or the reply area.  The columns and calls are read in place
// in the copy.
bool ServeFetch(long procedure, std::vector<unsigned char>& request, unsigned char* replyArea, long* replyBytes) {
    ChannelFetchRequest call;
    if (request.size() < sizeof(call)) return false;
    memcpy(&call, request.data(), sizeof(call));
    bool withData = procedure == ChannelProcedureFetchWithData;
    if (call.columnCount < 0 || call.callCount < 0 || call.rowArraySize < 1 || call.rowArraySize > ExtRowArrayLimit ||
        call.replyCapacity < 0 || call.answerCapacity < 0 || (withData && call.rowArraySize != 1) ||
        (!withData && (call.callCount != 0 || call.answerCapacity != 0)) ||
        ChannelFetchRequestBytes(call.columnCount, call.callCount) != static_cast<long long>(request.size())) {
        return false;
    }
    ChannelFetchPlaces places = PlaceFetchReply(call.rowArraySize, call.replyCapacity, call.answerCapacity);
    if (places.total > ChannelReplyBytes) return false;
    ExtColumn noColumn = {};
    ExtColumn* columns = reinterpret_cast<ExtColumn*>(request.data() + sizeof(call));
    ExtColumn* calls = columns + call.columnCount;
    if (call.columnCount == 0) columns = &noColumn;
    if (call.callCount == 0) calls = &noColumn;
    ChannelFetchReply out = {};
    short* statuses = reinterpret_cast<short*>(replyArea + places.statuses);
    byte* bytes = replyArea + places.reply;
    byte* answers = replyArea + places.answers;
    short emulated = 0;
    short mode = static_cast<short>(call.fetchMode), orientation = static_cast<short>(call.fetchOrientation);
    if (withData) {
        out.result = RpcExtFetchWithData(nullptr, call.statement, mode, orientation, call.fetchOffset,
                                         call.columnCount, columns, call.replyCapacity, bytes,
                                         &out.replyLength, &out.rowsInReply, &out.rowsFetched, statuses, &emulated,
                                         call.callCount, calls, call.answerCapacity, answers,
                                         &out.answerLength, &out.callsAnswered);
    } else {
        out.result = RpcExtFetchRowset(nullptr, call.statement, mode, orientation, call.fetchOffset,
                                       call.rowArraySize, call.columnCount, columns, call.replyCapacity, bytes,
                                       &out.replyLength, &out.rowsInReply, &out.rowsFetched, statuses, &emulated);
    }
    out.emulated = emulated;
    memcpy(replyArea, &out, sizeof(out));
    *replyBytes = static_cast<long>(places.total);
    return true;
}

// An execute (RpcExtExecuteWithColumns) from the request's copy into the
// reply area; false when its sizes do not fit the request or the reply
// area.  The text, parameters and values are read in place in the copy.
bool ServeExecute(std::vector<unsigned char>& request, unsigned char* replyArea, long* replyBytes) {
    ChannelExecuteRequest call;
    if (request.size() < sizeof(call)) return false;
    memcpy(&call, request.data(), sizeof(call));
    if (call.textLength < 0 || call.paramsetSize < 1 || call.paramsetSize > ExtRowArrayLimit ||
        call.parameterCount < 0 || call.valuesLength < 0 || call.replyCapacity < 0 ||
        call.before != static_cast<short>(call.before)) {
        return false;
    }
    ChannelExecutePlaces places = PlaceExecuteRequest(call.textLength, call.parameterCount, call.valuesLength);
    ChannelExecuteReplyPlaces replyPlaces = PlaceExecuteReply(call.paramsetSize, call.replyCapacity);
    if (places.total != static_cast<long long>(request.size()) || replyPlaces.total > ChannelReplyBytes) return false;
    wchar_t noText = 0;
    ExtBoundParameter noParameter = {};
    byte noValue = 0;
    unsigned char* at = request.data();
    wchar_t* text = call.textLength > 0 ? reinterpret_cast<wchar_t*>(at + places.text) : &noText;
    ExtBoundParameter* parameters =
        call.parameterCount > 0 ? reinterpret_cast<ExtBoundParameter*>(at + places.parameters) : &noParameter;
    byte* values = call.valuesLength > 0 ? at + places.values : &noValue;
    ChannelExecuteReply out = {};
    short columnsResult = SQL_ERROR, columnCount = 0;
    out.result = RpcExtExecuteWithColumns(nullptr, call.statement, static_cast<short>(call.before), text,
                                          call.textLength, call.paramsetSize, call.parameterCount, parameters,
                                          call.valuesLength, values, call.replyCapacity, replyArea + replyPlaces.reply,
                                          &out.replyLength, &out.paramsProcessed,
                                          reinterpret_cast<short*>(replyArea + replyPlaces.statuses), &columnsResult,
                                          &columnCount);
    out.columnsResult = columnsResult;
    out.columnCount = columnCount;
    memcpy(replyArea, &out, sizeof(out));
    *replyBytes = static_cast<long>(replyPlaces.total);
    return true;
}

// SQLGetData (RpcExtGetData) into the reply area; false when its sizes
// do not fit.
bool ServeGetData(const std::vector<unsigned char>& request, unsigned char* replyArea, long* replyBytes) {
    ChannelGetDataRequest call;
    if (request.size() != sizeof(call)) return false;
    memcpy(&call, request.data(), sizeof(call));
    long long bytes = static_cast<long long>(sizeof(ChannelGetDataReply)) + call.bufferLength;
    if (call.bufferLength < 0 || bytes > ChannelReplyBytes ||
        call.columnNumber != static_cast<short>(call.columnNumber) ||
        call.targetType != static_cast<short>(call.targetType) || call.given != static_cast<short>(call.given)) {
        return false;
    }
    ChannelGetDataReply out = {};
    out.result = RpcExtGetData(nullptr, call.statement, static_cast<short>(call.columnNumber),
                               static_cast<short>(call.targetType), call.bufferLength, static_cast<short>(call.given),
                               replyArea + sizeof(out), &out.valueLength, &out.indicator);
    memcpy(replyArea, &out, sizeof(out));
    *replyBytes = static_cast<long>(bytes);
    return true;
}

// SQLPutData (RpcExtPutData) of the piece in the request's copy; false
// when its sizes do not fit.
bool ServePutData(std::vector<unsigned char>& request, unsigned char* replyArea, long* replyBytes) {
    ChannelPutDataRequest call;
    if (request.size() < sizeof(call)) return false;
    memcpy(&call, request.data(), sizeof(call));
    if (call.dataLength < 0 ||
        static_cast<long long>(sizeof(call)) + call.dataLength != static_cast<long long>(request.size())) {
        return false;
    }
    // A piece of none still has an address to give.
    byte noValue = 0;
    byte* data = call.dataLength > 0 ? request.data() + sizeof(call) : &noValue;
    ChannelPutDataReply out = {};
    out.result = RpcExtPutData(nullptr, call.statement, data, call.dataLength, call.lengthOrIndicator);
    memcpy(replyArea, &out, sizeof(out));
    *replyBytes = sizeof(out);
    return true;
}

DWORD WINAPI ServeChannel(void* context) {
    Channel* channel = static_cast<Channel*>(context);
    std::vector<unsigned char> request;
    volatile LONG* asked = ChannelRequestSequence(channel->view);
    // A new section starts at 0, and the driver numbers its calls from 1
    // (one may be under way before this thread runs).
    LONG served = 0;
    for (;;) {
        // A new request is told by its number; the event only wakes this
        // thread once the spins found none.
        if (InterlockedCompareExchange(asked, 0, 0) == served && !SpinFor(asked, served, true)) {
            volatile LONG* waiting = ChannelServerWaiting(channel->view);
            InterlockedExchange(waiting, 1);
            DWORD waited = WAIT_OBJECT_0;
            if (InterlockedCompareExchange(asked, 0, 0) == served) waited = WaitForSingleObject(channel->request, INFINITE);
            InterlockedExchange(waiting, 0);
            if (waited != WAIT_OBJECT_0) break;
            continue;
        }
        ChannelHeader header;
        memcpy(&header, channel->view, sizeof(header));
        // The request is copied before it is read: the driver's side of the
        // section is not this process's to trust while the call runs.
        bool valid = header.requestBytes >= 0 && header.requestBytes <= ChannelRequestBytes;
        long replyBytes = 0;
        if (valid) {
            request.assign(channel->view + ChannelRequestOffset,
                           channel->view + ChannelRequestOffset + header.requestBytes);
            unsigned char* replyArea = channel->view + ChannelReplyOffset;
            if (header.procedure == ChannelProcedureFetchRowset || header.procedure == ChannelProcedureFetchWithData) {
                valid = ServeFetch(header.procedure, request, replyArea, &replyBytes);
            } else if (header.procedure == ChannelProcedureExecuteWithColumns) {
                valid = ServeExecute(request, replyArea, &replyBytes);
            } else if (header.procedure == ChannelProcedureGetData) {
                valid = ServeGetData(request, replyArea, &replyBytes);
            } else if (header.procedure == ChannelProcedurePutData) {
                valid = ServePutData(request, replyArea, &replyBytes);
            } else {
                valid = false;
            }
        }
        header.replyBytes = valid ? replyBytes : 0;
        header.result = valid ? 1 : 0;
        memcpy(channel->view, &header, offsetof(ChannelHeader, requestSequence));
        served = header.requestSequence;
        ChannelPublish(ChannelReplySequence(channel->view), served, ChannelDriverWaiting(channel->view),
                       channel->reply);
    }
    ServerLog(L"a channel's request event failed (error %lu); its calls go over RPC", GetLastError());
    return 0;
}

}  // namespace

long ChannelFeatures() { return ServesChannel() ? ExtFeatureChannel : 0; }

long RpcExtOpenChannel(handle_t /*Binding*/, hyper Section, hyper RequestEvent, hyper ReplyEvent, long SectionBytes) {
    if (!ServesChannel() || SectionBytes != ChannelSectionBytes) return 0;
    HANDLE section = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(Section));
    void* view = MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(SectionBytes));
    if (view == nullptr) {
        ServerLog(L"the channel's section cannot be mapped (error %lu)", GetLastError());
        return 0;
    }
    // The view is enough from here on.
    CloseHandle(section);
    Channel* channel = new Channel{static_cast<unsigned char*>(view),
                                   reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(RequestEvent)),
                                   reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(ReplyEvent))};
    HANDLE thread = CreateThread(nullptr, 0, ServeChannel, channel, 0, nullptr);
    if (thread == nullptr) {
        UnmapViewOfFile(view);
        delete channel;
        return 0;
    }
    CloseHandle(thread);
    return 1;
}
