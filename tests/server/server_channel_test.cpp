// The shared-memory channel seen from a client of the real server's: the
// test opens a channel of its own, as the driver does, and writes requests
// into it.  Every size the server reads from the section is untrusted: a
// request that does not fit is answered with result 0 (the driver then
// goes over RPC) and nothing written outside the section, and the server
// serves on.
#include <windows.h>
#include <rpc.h>
#include <sql.h>

#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <vector>

#include "LumetraOdbcExt.h"
#include "LumetraOdbcRpc.h"
#include "driver_folder.h"
#include "real_server.h"
#include "remote_call.h"
#include "transport/channel.h"
#include "transport/extension.h"

namespace {

// Sends hand-made requests through a shared-memory section and two events, and checks which of
// them the server carries out. The suite loads the driver and binds to its server once; SetUp then
// makes a section and events for the test, duplicates their handles into the server process and
// registers them by RPC. The request builders lay out the bytes, and Call writes them, publishes a
// call number and waits until the same number comes back. The tests send a table of requests that
// must be refused, then a fitting one that must be answered, and end with a plain RPC call to see
// that the server still runs.
struct TestChannel {
    HANDLE section = nullptr;
    HANDLE request = nullptr;
    HANDLE reply = nullptr;
    unsigned char* view = nullptr;
};

// The number returned is a handle in the server's process and means nothing in this one, so
// CloseHandle here cannot release it. A failed duplication gives 0.
hyper DuplicateInto(HANDLE server, HANDLE handle) {
    HANDLE remote = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, server, &remote, 0, FALSE, DUPLICATE_SAME_ACCESS)) return 0;
    return static_cast<hyper>(reinterpret_cast<ULONG_PTR>(remote));
}

// A request as the header announces it (its declared bytes may differ from
// those written) and the header the server answered with.
ChannelHeader Call(TestChannel& channel, long procedure, const std::vector<unsigned char>& request, long declared) {
    // The counter outlives the single test, and its first number is 1. A new section is filled
    // with zeros, so a call numbered 0 would look answered before it was sent.
    static LONG number = 0;
    // The -1 values differ from the 0 and 1 the tests expect, so fields the server left alone
    // cannot pass for an answer.
    ChannelHeader header = {procedure, declared, -1, -1, 0, 0};
    // The copy stops short of the sequence fields. Writing those here would disturb the numbers by
    // which both sides tell a new call from an old one.
    memcpy(channel.view, &header, offsetof(ChannelHeader, requestSequence));
    memcpy(channel.view + ChannelRequestOffset, request.data(), request.size());
    LONG call = ++number;
    // Always woken: the reply's number is what tells it came.
    InterlockedExchange(ChannelDriverWaiting(channel.view), 1);
    // Publishing comes after header and body are in place: once the new number is visible, the
    // server may read them at once.
    ChannelPublish(ChannelRequestSequence(channel.view), call, ChannelServerWaiting(channel.view), channel.request);
    DWORD waited = WAIT_OBJECT_0;
    // The number decides, not the event: a signal left from an earlier call just causes another
    // look. A wait of 10 seconds without a signal ends the loop, and the check below then fails
    // instead of the test hanging.
    while (waited == WAIT_OBJECT_0 && *ChannelReplySequence(channel.view) != call) {
        waited = WaitForSingleObject(channel.reply, 10000);
    }
    EXPECT_EQ(*ChannelReplySequence(channel.view), call) << "the server did not answer";
    memcpy(&header, channel.view, sizeof(header));
    return header;
}

// The columns follow the fixed part directly. The count inside the call is left as given, so a
// case can claim more columns than the bytes hold. The empty check keeps memcpy from getting a
// null pointer.
std::vector<unsigned char> FetchRequest(const ChannelFetchRequest& call, const std::vector<ExtColumn>& columns) {
    std::vector<unsigned char> bytes(sizeof(call) + columns.size() * sizeof(ExtColumn));
    memcpy(bytes.data(), &call, sizeof(call));
    if (!columns.empty()) memcpy(bytes.data() + sizeof(call), columns.data(), columns.size() * sizeof(ExtColumn));
    return bytes;
}

}  // namespace

// The driver, its server and the binding are shared by the suite, while the channel belongs to one
// test. A request that brought the server down would therefore also fail the tests after it.
class ServerChannel : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = PrepareRealServerFolder("server-channel");
        LoadDriverWithRealServer(folder_);
        BindToDriverServer(folder_, &ServerBinding);
    }

    static void TearDownTestSuite() { UnbindAndUnloadDriver(folder_, &ServerBinding); }

    void SetUp() override {
        ASSERT_NE(ServerBinding, nullptr) << "no binding to the server";
        ASSERT_NE(folder_.serverProcessId, 0u) << "no server process";
        HANDLE server = OpenProcess(PROCESS_DUP_HANDLE, FALSE, folder_.serverProcessId);
        ASSERT_NE(server, nullptr);
        // Without a file behind it, the section is backed by the paging file and starts out as
        // zeros.
        channel_.section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, ChannelSectionBytes,
                                              nullptr);
        // Both events reset themselves when a wait is satisfied and start unsignalled, so one
        // signal releases one wait.
        channel_.request = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        channel_.reply = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        channel_.view = static_cast<unsigned char*>(MapViewOfFile(channel_.section, FILE_MAP_WRITE, 0, 0, 0));
        ASSERT_NE(channel_.view, nullptr);
        // The duplicates have to be made while the process handle is still open; it is closed
        // right after and not needed for the calls.
        hyper section = DuplicateInto(server, channel_.section), request = DuplicateInto(server, channel_.request),
              reply = DuplicateInto(server, channel_.reply);
        CloseHandle(server);
        // The next call passes the same three handles, so this refusal must leave them open in the
        // server.
        EXPECT_EQ(Remote([&] { return RpcExtOpenChannel(ServerBinding, section, request, reply, ChannelSectionBytes - 1); }),
                  0)
            << "a section of another size is refused";
        ASSERT_EQ(Remote([&] { return RpcExtOpenChannel(ServerBinding, section, request, reply, ChannelSectionBytes); }), 1);
    }

    // This closes the test's own handles and view. The server's duplicates are separate handles
    // and are not affected. It also runs after a SetUp that stopped early.
    void TearDown() override {
        UnmapViewOfFile(channel_.view);
        for (HANDLE handle : {channel_.section, channel_.request, channel_.reply}) CloseHandle(handle);
    }

    static DriverFolder folder_;
    TestChannel channel_;
};

DriverFolder ServerChannel::folder_;

TEST_F(ServerChannel, SizesThatDoNotFitAreRefusedAndTheServerServesOn) {
    // The baseline fits: no statement, one column, one row and 64 bytes of reply. The cases depart
    // from it in a field, the procedure or the declared size, so a refusal can be traced to that
    // change.
    const ChannelFetchRequest good = {0, ExtFetchByFetch, SQL_FETCH_NEXT, 0, 1, 1, 64, 0, 0};
    const std::vector<ExtColumn> one = {{1, SQL_C_CHAR, 16, ExtGivenData | ExtGivenIndicator}};
    struct Case {
        const char* what;
        long procedure;
        ChannelFetchRequest call;
        long declaredExtra;  // added to the request's true size in the header
    };
    // Works on a copy, so a change made for one case does not carry over to the next.
    auto with = [&](auto change) {
        ChannelFetchRequest call = good;
        change(call);
        return call;
    };
    // The last number shifts the declared size away from the true one: -4 cuts into the only
    // column, -100000 makes the size negative. The column count 0x10000000 tests the
    // multiplication too: with an entry size that is a multiple of 16, the product would wrap to 0
    // in 32 bits. A capacity equal to the whole reply area is too much because the reply's fixed
    // part needs room there as well.
    const Case cases[] = {
        {"an unknown procedure", 99, good, 0},
        {"a request longer than its area", ChannelProcedureFetchRowset, good, ChannelRequestBytes},
        {"a negative request", ChannelProcedureFetchRowset, good, -100000},
        {"a request shorter than its columns", ChannelProcedureFetchRowset, good, -4},
        {"a negative column count", ChannelProcedureFetchRowset, with([](ChannelFetchRequest& c) { c.columnCount = -1; }), 0},
        {"more columns than the request holds", ChannelProcedureFetchRowset,
         with([](ChannelFetchRequest& c) { c.columnCount = 0x10000000; }), 0},
        {"no rows", ChannelProcedureFetchRowset, with([](ChannelFetchRequest& c) { c.rowArraySize = 0; }), 0},
        {"a reply larger than its area", ChannelProcedureFetchRowset,
         with([](ChannelFetchRequest& c) { c.replyCapacity = ChannelReplyBytes; }), 0},
        {"a negative reply", ChannelProcedureFetchRowset, with([](ChannelFetchRequest& c) { c.replyCapacity = -8; }), 0},
        {"calls with a fetch that takes none", ChannelProcedureFetchRowset,
         with([](ChannelFetchRequest& c) { c.answerCapacity = 16; }), 0},
        {"calls with a rowset of two", ChannelProcedureFetchWithData,
         with([](ChannelFetchRequest& c) { c.rowArraySize = 2; }), 0},
        {"answers larger than the reply area", ChannelProcedureFetchWithData,
         with([](ChannelFetchRequest& c) { c.answerCapacity = ChannelReplyBytes; }), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> request = FetchRequest(c.call, one);
        ChannelHeader answer = Call(channel_, c.procedure, request, static_cast<long>(request.size()) + c.declaredExtra);
        EXPECT_EQ(answer.result, 0);
        EXPECT_EQ(answer.replyBytes, 0);
    }
    // A request that fits is made: on no statement of the server's, the
    // fetch's own answer (SQL_ERROR) comes back.
    std::vector<unsigned char> request = FetchRequest(good, one);
    ChannelHeader answer = Call(channel_, ChannelProcedureFetchRowset, request, static_cast<long>(request.size()));
    // Two results are in play: 1 in the header says the request was carried out, while the reply's
    // own result below is the ODBC return code of the fetch.
    EXPECT_EQ(answer.result, 1);
    // The answered length is that of the whole layout for a capacity of 64, even though the reply
    // reports a length of 0.
    ChannelFetchPlaces places = PlaceFetchReply(1, 64, 0);
    EXPECT_EQ(answer.replyBytes, places.total);
    ChannelFetchReply reply;
    memcpy(&reply, channel_.view + ChannelReplyOffset, sizeof(reply));
    EXPECT_EQ(reply.result, SQL_ERROR);
    EXPECT_EQ(reply.replyLength, 0);
    EXPECT_NE(Remote([] { return RpcInitServer(); }), 0) << "the server serves on";
}

namespace {

// Gaps that the layout leaves between the parts stay zero, since the vector starts out zeroed. The
// sizes in the call are copied as given and may contradict the real ones, which is how the cases
// below are made.
std::vector<unsigned char> ExecuteRequest(const ChannelExecuteRequest& call, const std::vector<wchar_t>& text,
                                          const std::vector<ExtBoundParameter>& parameters,
                                          const std::vector<unsigned char>& values) {
    // Laid at the places of the sizes it truly has, whatever the header says.
    ChannelExecutePlaces places = PlaceExecuteRequest(static_cast<long>(text.size()),
                                                      static_cast<long>(parameters.size()),
                                                      static_cast<long>(values.size()));
    std::vector<unsigned char> bytes(static_cast<size_t>(places.total));
    memcpy(bytes.data(), &call, sizeof(call));
    if (!text.empty()) memcpy(bytes.data() + places.text, text.data(), text.size() * sizeof(wchar_t));
    if (!parameters.empty()) {
        memcpy(bytes.data() + places.parameters, parameters.data(), parameters.size() * sizeof(ExtBoundParameter));
    }
    if (!values.empty()) memcpy(bytes.data() + places.values, values.data(), values.size());
    return bytes;
}

}  // namespace

TEST_F(ServerChannel, ExecuteSizesThatDoNotFitAreRefused) {
    // Eight characters without a terminator, matching the text length of 8 in the fitting call.
    const std::vector<wchar_t> text = {L'S', L'E', L'L', L'E', L'C', L'T', L' ', L'?'};
    const std::vector<ExtBoundParameter> one = {
        {1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 10, 0, 4, ExtGivenData | ExtGivenIndicator}};
    // One value at its length: indicator, count, four bytes.
    std::vector<unsigned char> values(12, 0);
    // Bytes 0 to 3 are the indicator, 4 to 7 the count in little-endian order, here 4, and 8 to 11
    // the value, an integer 0. That makes the 12 bytes the fitting call states.
    values[4] = 4;
    const ChannelExecuteRequest good = {0, 0, 8, 1, 1, 12, 0, 0};
    auto with = [&](auto change) {
        ChannelExecuteRequest call = good;
        change(call);
        return call;
    };
    struct Case {
        const char* what;
        ChannelExecuteRequest call;
    };
    // Several cases sit just past a limit: 13 bytes of values where 12 are sent, five parameters
    // where one is sent. The value 0x10000 would turn into 0 if it were cut to 16 bits, so it has
    // to be checked before it is narrowed.
    const Case cases[] = {
        {"a text longer than the request", with([](ChannelExecuteRequest& c) { c.textLength = 0x20000000; })},
        {"a negative text", with([](ChannelExecuteRequest& c) { c.textLength = -2; })},
        {"no parameter sets", with([](ChannelExecuteRequest& c) { c.paramsetSize = 0; })},
        {"more parameter sets than a rowset may have",
         with([](ChannelExecuteRequest& c) { c.paramsetSize = 0x7FFFFFFF; })},
        {"more parameters than the request holds", with([](ChannelExecuteRequest& c) { c.parameterCount = 5; })},
        {"a negative parameter count", with([](ChannelExecuteRequest& c) { c.parameterCount = -1; })},
        {"values longer than the request", with([](ChannelExecuteRequest& c) { c.valuesLength = 13; })},
        {"a negative reply", with([](ChannelExecuteRequest& c) { c.replyCapacity = -1; })},
        {"a reply larger than its area", with([](ChannelExecuteRequest& c) { c.replyCapacity = ChannelReplyBytes; })},
        {"frees that are not a short's", with([](ChannelExecuteRequest& c) { c.before = 0x10000; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> request = ExecuteRequest(c.call, text, one, values);
        // The declared size is the true one throughout this test, so a refusal comes from the
        // fields of the call and not from the header.
        ChannelHeader answer =
            Call(channel_, ChannelProcedureExecuteWithColumns, request, static_cast<long>(request.size()));
        EXPECT_EQ(answer.result, 0);
        EXPECT_EQ(answer.replyBytes, 0);
    }
    // One that fits is made: on no statement of the server's, the execute's
    // own answer (SQL_INVALID_HANDLE) comes back, with its statuses unset.
    std::vector<unsigned char> request = ExecuteRequest(good, text, one, values);
    ChannelHeader answer =
        Call(channel_, ChannelProcedureExecuteWithColumns, request, static_cast<long>(request.size()));
    EXPECT_EQ(answer.result, 1);
    // The layout has to be worked out with the same numbers as the request, as it gives both the
    // expected length and the place of the status read below.
    ChannelExecuteReplyPlaces places = PlaceExecuteReply(1, 0);
    EXPECT_EQ(answer.replyBytes, places.total);
    ChannelExecuteReply reply;
    memcpy(&reply, channel_.view + ChannelReplyOffset, sizeof(reply));
    EXPECT_EQ(reply.result, SQL_INVALID_HANDLE);
    EXPECT_EQ(reply.columnsResult, SQL_ERROR);
    short status = 0;
    memcpy(&status, channel_.view + ChannelReplyOffset + places.statuses, sizeof(status));
    EXPECT_EQ(status, ExtStatusUnset);
    EXPECT_NE(Remote([] { return RpcInitServer(); }), 0) << "the server serves on";
}

TEST_F(ServerChannel, DataPieceSizesThatDoNotFitAreRefused) {
    // Appends filler bytes to the fixed part without touching the length stated in it, so the
    // stated and the real length can be set apart.
    auto bytesOf = [](const auto& call, size_t extra) {
        std::vector<unsigned char> bytes(sizeof(call) + extra, 0x41);
        memcpy(bytes.data(), &call, sizeof(call));
        return bytes;
    };
    const ChannelGetDataRequest get = {0, 1, SQL_C_CHAR, 64, ExtGivenData | ExtGivenIndicator};
    const ChannelPutDataRequest put = {0, 16, 16};
    struct Case {
        const char* what;
        long procedure;
        std::vector<unsigned char> request;
    };
    auto getWith = [&](auto change) {
        ChannelGetDataRequest call = get;
        change(call);
        return bytesOf(call, 0);
    };
    // The second argument is the number of bytes really sent after the fixed part; the call goes
    // on stating 16 unless the change alters it.
    auto putWith = [&](auto change, size_t extra) {
        ChannelPutDataRequest call = put;
        change(call);
        return bytesOf(call, extra);
    };
    // Lengths must match exactly: with 16 bytes stated, both 15 and 17 sent are refused, and so
    // are 8 bytes too many after a get request. Column 0x10001 would become column 1 if cut to 16
    // bits, and the request would then read a column nobody asked for.
    const Case cases[] = {
        {"a negative buffer", ChannelProcedureGetData, getWith([](ChannelGetDataRequest& c) { c.bufferLength = -1; })},
        {"a buffer larger than the reply area", ChannelProcedureGetData,
         getWith([](ChannelGetDataRequest& c) { c.bufferLength = ChannelReplyBytes; })},
        {"a column number beyond 16 bits", ChannelProcedureGetData,
         getWith([](ChannelGetDataRequest& c) { c.columnNumber = 0x10001; })},
        {"a request longer than SQLGetData's", ChannelProcedureGetData, bytesOf(get, 8)},
        {"a negative piece", ChannelProcedurePutData, putWith([](ChannelPutDataRequest& c) { c.dataLength = -1; }, 0)},
        {"a piece longer than the request", ChannelProcedurePutData, putWith([](ChannelPutDataRequest&) {}, 15)},
        {"a piece shorter than the request", ChannelProcedurePutData, putWith([](ChannelPutDataRequest&) {}, 17)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChannelHeader answer = Call(channel_, c.procedure, c.request, static_cast<long>(c.request.size()));
        EXPECT_EQ(answer.result, 0);
        EXPECT_EQ(answer.replyBytes, 0);
    }
    // Those that fit are made: on no statement, SQL_INVALID_HANDLE each.
    ChannelHeader answer = Call(channel_, ChannelProcedureGetData, bytesOf(get, 0), sizeof(get));
    EXPECT_EQ(answer.result, 1);
    // The reply takes up the full 64 bytes of the requested buffer after its fixed part, although
    // the value length is 0.
    EXPECT_EQ(answer.replyBytes, static_cast<long>(sizeof(ChannelGetDataReply)) + 64);
    ChannelGetDataReply got;
    memcpy(&got, channel_.view + ChannelReplyOffset, sizeof(got));
    EXPECT_EQ(got.result, SQL_INVALID_HANDLE);
    EXPECT_EQ(got.valueLength, 0);
    // The same channel carries the second call; its reply overwrites the first, which was copied
    // out beforehand.
    answer = Call(channel_, ChannelProcedurePutData, bytesOf(put, 16), sizeof(put) + 16);
    EXPECT_EQ(answer.result, 1);
    ChannelPutDataReply putReply;
    memcpy(&putReply, channel_.view + ChannelReplyOffset, sizeof(putReply));
    EXPECT_EQ(putReply.result, SQL_INVALID_HANDLE);
    EXPECT_NE(Remote([] { return RpcInitServer(); }), 0) << "the server serves on";
}
