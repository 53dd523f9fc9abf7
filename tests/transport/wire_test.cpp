// Every parameter shape of the remote interface, sent through the real client
// stubs to the server double over the real named pipe and checked both ways:
// what the double logs for the values that arrived, and every value that came
// back.  The program binds its own copy of the stubs to the endpoint of the
// double that loading the driver starts for this process.
#include <windows.h>
#include <rpc.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LumetraOdbcExt.h"  // ServerAddress, beside the first interface
#include "LumetraOdbcRpc.h"
#include "driver_folder.h"
#include "remote_call.h"
#include "server_binding.h"

using Strings = std::vector<std::string>;

namespace {

// All eight bytes differ, so a handle that lost its upper half or had bytes swapped on the way
// would show up as a different decimal number in the log.
const hyper Big = 0x1122334455667788;  // logged as 1234605616436508552

}  // namespace

// Loading the driver and binding to the double happen once for the suite, and the tests share
// both. What belongs to one test is the script in force and the log position, which SetUp resets,
// so a test may leave either in any state.
class Wire : public testing::Test {
protected:
    // The order matters: the folder must exist before the driver is loaded from it, and the
    // binding needs the endpoint that loading brings up. Each step takes the folder the first one
    // returned.
    static void SetUpTestSuite() {
        folder_ = PrepareDriverFolder("wire");
        LoadDriver(folder_);
        BindToDriverServer(folder_, &ServerBinding);
    }

    static void TearDownTestSuite() { UnbindAndUnloadDriver(folder_, &ServerBinding); }

    // A fatal failure here makes googletest skip the test body, so no stub runs without a binding.
    // After that the previous test's script is cleared, and the calls already logged are counted,
    // so that NewCalls reports only what this test sends.
    void SetUp() override {
        // A call through a null binding corrupts Wine's exception frames: never make one.
        ASSERT_NE(ServerBinding, nullptr) << "no binding to the double";
        Script("");
        seen_ = ReadCalls(folder_).size();
    }

    // The new text takes the place of the old script, so an empty string brings back the double's
    // own answers. A script stays in force over several calls until the next one is written.
    static void Script(const std::string& text) { WriteScript(folder_, text); }

    // The calls the double logged since the last look.
    Strings NewCalls() { return TakeCallsAfter(folder_, &seen_); }

    // Static because the suite hooks that fill and use it are static and run outside any one test
    // object.
    static DriverFolder folder_;
    // The number of logged calls already looked at. googletest builds a new fixture object for
    // each test, so this starts at 0 and SetUp must move it past the calls of earlier tests.
    size_t seen_ = 0;
};

DriverFolder Wire::folder_;

// ---------------------------------------------------------------------------
// Control procedures

TEST_F(Wire, InitServerReturnsTheScriptedResult) {
    // The lowest long is written as -2147483647L - 1 because 2147483648 does not fit a 32-bit
    // long, and the minus sign is applied only after the literal has been given its type.
    const struct {
        const char* script;
        long result;
    } cases[] = {
        {"RpcInitServer result=5\n", 5},
        {"RpcInitServer result=-2147483648\n", -2147483647L - 1},
        {"", 1},  // the double's own answer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Script(c.script);
        EXPECT_EQ(Remote([] { return RpcInitServer(); }), c.result);
        EXPECT_EQ(NewCalls(), (Strings{"RpcInitServer"}));
    }
}

TEST_F(Wire, ReadServerMemorySendsTheClientBytesAndReturnsTheScriptedOnes) {
    Script("RpcReadServerMemory result=7 ClientBuffer=hex:a0b1c2\n");
    // The count sent is 4, so the last two 0x55 bytes are guards: they must be missing from the
    // log and unchanged after the call.
    byte buffer[6] = {0x01, 0x02, 0xfe, 0xff, 0x55, 0x55};
    EXPECT_EQ(Remote([&] { return RpcReadServerMemory(buffer, Big, 4); }), 7);
    // The buffer travels both ways. The log holds 0102feff, the client's own bytes, although the
    // script replaces them in the reply.
    EXPECT_EQ(NewCalls(), (Strings{"RpcReadServerMemory ClientBuffer=[4]0102feff ServerAddress=1234605616436508552 "
                                   "ByteCount=4"}));
    // Four bytes travel back: the scripted three and a zero; nothing after them.
    const byte expected[6] = {0xa0, 0xb1, 0xc2, 0x00, 0x55, 0x55};
    EXPECT_EQ(memcmp(buffer, expected, sizeof(buffer)), 0);
}

TEST_F(Wire, ServerMemoryMakesARealRoundTripThroughABoundBlock) {
    ServerAddress value = 0;
    ServerAddress indicator = 0;
    EXPECT_EQ(Remote([&] { return RpcSQLBindCol(-1, 3, -2, &value, 6, &indicator); }), 0);
    // Fatal, because the rest of the test uses this value as an address on the server.
    ASSERT_NE(value, 0);
    EXPECT_EQ(indicator, value + 8);  // six bytes rounded up to eight, then the indicator
    // The server picks the address at run time, so the expected log lines are put together from
    // its decimal form.
    std::string address = std::to_string(value);
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLBindCol StatementHandle=-1 ColumnNumber=3 TargetType=-2 BufferLength=6"}));

    // The bytes include a zero and values above 0x7f, so text handling or sign extension on the
    // way would spoil the comparison.
    byte written[6] = {0x10, 0x00, 0x7f, 0x80, 0xff, 0x2a};
    EXPECT_EQ(Remote([&] { return RpcWriteServerMemory(written, value, 6); }), 1);
    byte read[8];
    // The fill has two uses: the log must show six 0xee bytes going out with the read request, and
    // read[6] must still be 0xee afterwards because only six bytes come back.
    memset(read, 0xee, sizeof(read));
    EXPECT_EQ(Remote([&] { return RpcReadServerMemory(read, value, 6); }), 1);
    EXPECT_EQ(memcmp(read, written, 6), 0);
    EXPECT_EQ(read[6], 0xee);
    // Starts non-zero so that the four zeros compared below can only have come from the server's
    // indicator.
    byte indicatorBytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(Remote([&] { return RpcReadServerMemory(indicatorBytes, indicator, 4); }), 1);
    EXPECT_EQ(memcmp(indicatorBytes, "\0\0\0\0", 4), 0);
    // The block is released through the address of the value. The indicator lies eight bytes into
    // the same block and gets no call of its own, so this must come after the last read.
    EXPECT_EQ(Remote([&] { return RpcFreeServerMemory(value); }), 1);

    // The log was last taken after the bind, so this one look covers four calls and checks their
    // order as well as their arguments.
    EXPECT_EQ(NewCalls(), (Strings{
                              "RpcWriteServerMemory ClientBuffer=[6]10007f80ff2a ServerAddress=" + address +
                                  " ByteCount=6",
                              "RpcReadServerMemory ClientBuffer=[6]eeeeeeeeeeee ServerAddress=" + address +
                                  " ByteCount=6",
                              "RpcReadServerMemory ClientBuffer=[4]01020304 ServerAddress=" +
                                  std::to_string(indicator) + " ByteCount=4",
                              "RpcFreeServerMemory ServerAddress=" + address,
                          }));
}

TEST_F(Wire, AnUnmappedServerAddressFailsCleanlyAndLeavesTheClientBytes) {
    byte buffer[3] = {0x0a, 0x0b, 0x0c};
    // The failure is reported as an ordinary result of 0, where the calls on a bound block gave 1.
    // The address 0x10 is logged as 16.
    EXPECT_EQ(Remote([&] { return RpcReadServerMemory(buffer, 0x10, 3); }), 0);
    EXPECT_EQ(memcmp(buffer, "\x0a\x0b\x0c", 3), 0);
    EXPECT_EQ(Remote([&] { return RpcWriteServerMemory(buffer, 0x10, 3); }), 0);
    EXPECT_EQ(Remote([] { return RpcFreeServerMemory(-1); }), 1);  // never handed out: ignored
    EXPECT_EQ(NewCalls(), (Strings{"RpcReadServerMemory ClientBuffer=[3]0a0b0c ServerAddress=16 ByteCount=3",
                                   "RpcWriteServerMemory ClientBuffer=[3]0a0b0c ServerAddress=16 ByteCount=3",
                                   "RpcFreeServerMemory ServerAddress=-1"}));
}

// ---------------------------------------------------------------------------
// Plain values, the result and the scalar out parameters

TEST_F(Wire, ValuesTravelExactlyAndTheScriptedResultComesBack) {
    // The rows put the ends of the short, long and hyper ranges into arguments and results, where
    // a wrong width or sign would change the number. The call is a plain function pointer, so its
    // lambdas cannot capture; they can still use Big because it has namespace scope.
    const struct {
        const char* script;
        short (*call)();
        const char* logged;
        short result;
    } cases[] = {
        {"RpcSQLFetchScroll result=-1", [] { return RpcSQLFetchScroll(Big, -32768, -2147483647L - 1); },
         "RpcSQLFetchScroll StatementHandle=1234605616436508552 FetchOrientation=-32768 FetchOffset=-2147483648", -1},
        {"RpcSQLFetchScroll result=100", [] { return RpcSQLFetchScroll(-1, 32767, 2147483647L); },
         "RpcSQLFetchScroll StatementHandle=-1 FetchOrientation=32767 FetchOffset=2147483647", 100},
        {"RpcSQLEndTran result=32767",
         [] { return RpcSQLEndTran(-2, static_cast<hyper>(0x8000000000000000ULL), 1); },
         "RpcSQLEndTran HandleType=-2 Handle=-9223372036854775808 CompletionType=1", 32767},
        {"RpcSQLSetStmtAttrInt result=-32768", [] { return RpcSQLSetStmtAttrInt(0, -1, 0x7fffffffL, -4); },
         "RpcSQLSetStmtAttrInt StatementHandle=0 Attribute=-1 Value=2147483647 StringLength=-4", -32768},
        {"RpcSQLCopyDesc result=2", [] { return RpcSQLCopyDesc(0x7FEDCBA987654321, 1); },
         "RpcSQLCopyDesc SourceDescHandle=9218247941278745377 TargetDescHandle=1", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        Script(c.script);
        EXPECT_EQ(Remote(c.call), c.result);
        EXPECT_EQ(NewCalls(), (Strings{c.logged}));
    }
}

TEST_F(Wire, ScalarOutParametersCarryTheScriptedValues) {
    // One script serves three procedures, each line applying to the procedure it names. The lines
    // for RpcSQLRowCount and RpcSQLNumResultCols give no result, so those calls return 0.
    Script("RpcSQLAllocHandle result=1 OutputHandle=1234605616436508552\n"
           "RpcSQLRowCount RowCount=-1\n"
           "RpcSQLNumResultCols ColumnCount=-32768\n");
    // Each out variable starts at 5, which is not a scripted value, so a reply that failed to
    // arrive would be noticed.
    hyper handle = 5;
    EXPECT_EQ(Remote([&] { return RpcSQLAllocHandle(3, -1, &handle); }), 1);
    EXPECT_EQ(handle, Big);
    long rows = 5;
    EXPECT_EQ(Remote([&] { return RpcSQLRowCount(Big, &rows); }), 0);
    EXPECT_EQ(rows, -1);
    short columns = 5;
    EXPECT_EQ(Remote([&] { return RpcSQLNumResultCols(7, &columns); }), 0);
    EXPECT_EQ(columns, -32768);
    // Out parameters do not appear in the logged calls; only what the client sends is listed.
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLAllocHandle HandleType=3 InputHandle=-1",
                                   "RpcSQLRowCount StatementHandle=1234605616436508552",
                                   "RpcSQLNumResultCols StatementHandle=7"}));

    // An out value is the server's alone: unscripted, the double answers
    // zero whatever the client held.
    Script("");
    // Set again because the scripted call left -1 here; the zero expected below must differ from
    // what the client held.
    rows = 5;
    EXPECT_EQ(Remote([&] { return RpcSQLRowCount(-1, &rows); }), 0);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLRowCount StatementHandle=-1"}));
}

TEST_F(Wire, AnInOutShortCarriesTheClientValueThereAndTheServerValueBack) {
    // The third row scripts a result but no value. Unlike a pure out parameter, which would come
    // back as 0, the short keeps the 12345 that the client sent.
    const struct {
        const char* script;
        short sent;
        short received;
    } cases[] = {
        {"RpcSQLGetFunctions result=1 Supported=1", -5, 1},
        {"RpcSQLGetFunctions result=1 Supported=-32768", 32767, -32768},
        {"RpcSQLGetFunctions result=1", 12345, 12345},  // left alone by the server
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Script(c.script);
        // The call overwrites this copy, while c.sent stays as it was for building the expected
        // log line.
        short supported = c.sent;
        EXPECT_EQ(Remote([&] { return RpcSQLGetFunctions(Big, 1001, &supported); }), 1);
        EXPECT_EQ(supported, c.received);
        EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetFunctions ConnectionHandle=1234605616436508552 FunctionId=1001 "
                                       "Supported=" + std::to_string(c.sent)}));
    }
}

// ---------------------------------------------------------------------------
// Plain pointers: a reference to exactly one element

TEST_F(Wire, SingleElementReferencesCarryOnlyTheirFirstElement) {
    // Three characters are given but only the euro sign may arrive. The 40 passed as BufferLength
    // is a plain number to the stub and does not size the name. In the arrays below, 99 is a
    // second element that must not travel.
    wchar_t name[] = L"\u20acAB";
    short stringLength[] = {-2, 99};
    short type[] = {12, 99};
    short subType[] = {0, 99};
    long length[] = {2147483647L, 99};
    short precision[] = {-1, 99};
    short scale[] = {5, 99};
    short nullable[] = {1, 99};
    EXPECT_EQ(Remote([&] {
                  return RpcSQLGetDescRec(Big, 3, name, 40, stringLength, type, subType, length, precision, scale,
                                          nullable);
              }),
              0);

    // Only 0xab is logged for the value, although LengthPrecision is 255: no count among the
    // arguments widens a reference to one element.
    byte value[] = {0xab, 0xcd};
    long indicator[] = {-1, 99};
    EXPECT_EQ(Remote([&] { return RpcSQLBindParam(2, 1, -8, 12, 255, -3, value, indicator); }), 0);
    byte data[] = {0x00, 0xff};
    EXPECT_EQ(Remote([&] { return RpcSQLPutData(2, data, -2147483647L - 1); }), 0);
    // The first character is a quote, which the log shows escaped. NameLength 2 arrives as a
    // number, yet the Q it would cover is not sent.
    wchar_t cursor[] = L"\"Q";
    EXPECT_EQ(Remote([&] { return RpcSQLSetCursorName(2, cursor, 2); }), 0);

    EXPECT_EQ(NewCalls(),
              (Strings{"RpcSQLGetDescRec DescriptorHandle=1234605616436508552 RecNumber=3 Name=u\"\\u20ac\" "
                       "BufferLength=40 StringLength=-2 Type=12 SubType=0 Length=2147483647 Precision=-1 Scale=5 "
                       "Nullable=1",
                       "RpcSQLBindParam StatementHandle=2 ParameterNumber=1 ValueType=-8 ParameterType=12 "
                       "LengthPrecision=255 ParameterScale=-3 ParameterValue=0xab StrLen_or_Ind=-1",
                       "RpcSQLPutData StatementHandle=2 Data=0x00 StrLen_or_Ind=-2147483648",
                       "RpcSQLSetCursorName StatementHandle=2 CursorName=u\"\\\"\" NameLength=2"}));
    // In-only: the client's elements are as they were.
    EXPECT_EQ(name[0], L'\u20ac');
    EXPECT_EQ(stringLength[0], -2);
    EXPECT_EQ(indicator[0], -1);
}

// ---------------------------------------------------------------------------
// Sized arrays

TEST_F(Wire, DriverConnectSendsExactlyTheCountedTextAndFillsTheOutArray) {
    Script("RpcSQLDriverConnect result=1 szConnStrOut=\"A=\\\"1\\\";\\u00e9\" pcbConnStrOut=-3\n");
    // Eight units travel, the embedded terminator among them; the rest stays home.
    wchar_t in[] = L"DSN=\"\\\0\u00e9;NOT SENT";
    // The script's text is seven units long and cbConnStrOutMax is 10, so three zeros follow the
    // text and the last six of the sixteen units keep their # fill. The comparison passes explicit
    // lengths because the zeros would otherwise end the string early.
    wchar_t out[16];
    for (wchar_t& c : out) c = L'#';
    short outLength = 77;
    EXPECT_EQ(Remote([&] { return RpcSQLDriverConnect(Big, -1, in, 8, out, 10, &outLength, 2); }), 1);
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLDriverConnect hdbc=1234605616436508552 hwnd=-1 "
                                   "szConnStrIn=[8]\"DSN=\\\"\\\\\\0\\u00e9\" cbConnStrIn=8 cbConnStrOutMax=10 "
                                   "fDriverCompletion=2"}));
    // Ten units come back: the text, zeros after it, and nothing beyond.
    EXPECT_EQ(std::wstring(out, 16), std::wstring(L"A=\"1\";\u00e9\0\0\0######", 16));
    EXPECT_EQ(outLength, -3);
}

TEST_F(Wire, GetDataFillsTheOutBytesAndTheIndicator) {
    Script("RpcSQLGetData result=1 TargetValue=hex:0102ff StrLen_or_Ind=-4\n");
    byte target[8];
    // BufferLength is 6: three scripted bytes and three zeros come back, and the last two bytes
    // must keep the 0x55 fill.
    memset(target, 0x55, sizeof(target));
    long indicator = 9;
    EXPECT_EQ(Remote([&] { return RpcSQLGetData(Big, 2, -2, target, 6, &indicator); }), 1);
    const byte expected[8] = {0x01, 0x02, 0xff, 0x00, 0x00, 0x00, 0x55, 0x55};
    EXPECT_EQ(memcmp(target, expected, sizeof(target)), 0);
    EXPECT_EQ(indicator, -4);
    // TargetValue is missing from the log because the array is out only, unlike the ClientBuffer
    // of RpcReadServerMemory, which also travels to the server.
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetData StatementHandle=1234605616436508552 ColumnNumber=2 TargetType=-2 "
                                   "BufferLength=6"}));
}

TEST_F(Wire, GetAllFunctionsCarries250ShortsEachWay) {
    Script("RpcSQLGetAllFunctions result=1 Supported=1,0,-1,32767,-32768\n");
    // Two elements more than the 250 that travel; they serve as guards behind the array.
    short supported[252];
    std::string logged = "[250]";
    for (int i = 0; i < 252; ++i) {
        // The values run from -16000 at index 0 to 251 * 131 - 16000 = 16881, so they all fit a
        // short and no two are equal. A shifted or dropped element therefore changes the log.
        supported[i] = static_cast<short>(i * 131 - 16000);
        if (i < 250) logged += (i > 0 ? "," : "") + std::to_string(supported[i]);
    }
    // Copied before the call. The script gives only five elements, so elements 5 to 249 must come
    // back with the client's values, and the two guards must be untouched.
    short expected[252];
    memcpy(expected, supported, sizeof(expected));
    const short scripted[] = {1, 0, -1, 32767, -32768};
    memcpy(expected, scripted, sizeof(scripted));

    EXPECT_EQ(Remote([&] { return RpcSQLGetAllFunctions(-1, 999, supported); }), 1);
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetAllFunctions ConnectionHandle=-1 FunctionId=999 Supported=" + logged}));
    EXPECT_EQ(memcmp(supported, expected, sizeof(expected)), 0);
}

TEST_F(Wire, DiagRecStringsComeBackTerminatedAndBounded) {
    // In the first row both texts are cut to leave room for the terminator: six units hold HY000
    // without the X, and a bufferLength of 8 holds the seven characters of "Hello, ". TextLength
    // still reports the scripted 12. The last row scripts no texts, and a buffer of one unit is
    // enough for the terminator alone.
    const struct {
        const char* script;
        short bufferLength;
        short result;
        const wchar_t* sqlstate;  // as it arrives: terminated, within six units
        long native;
        const wchar_t* message;   // terminated, within bufferLength units
        short textLength;
    } cases[] = {
        {"RpcSQLGetDiagRec result=0 Sqlstate=\"HY000X\" NativeError=-1073741819 "
         "MessageText=\"Hello, world\" TextLength=12",
         8, 0, L"HY000", -1073741819L, L"Hello, ", 12},
        {"RpcSQLGetDiagRec result=1 Sqlstate=\"01\" NativeError=2147483647 MessageText=\"\\u00e9\" TextLength=1",
         12, 1, L"01", 2147483647L, L"\u00e9", 1},
        {"RpcSQLGetDiagRec result=100", 1, 100, L"", 0, L"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Script(c.script);
        wchar_t sqlstate[8];
        wchar_t message[16];
        // The fill makes it visible where the returned text stops.
        for (wchar_t& x : sqlstate) x = L'#';
        for (wchar_t& x : message) x = L'#';
        long native = 3;
        short textLength = 3;
        EXPECT_EQ(Remote([&] {
                      return RpcSQLGetDiagRec(-3, Big, 2, sqlstate, &native, message, c.bufferLength, &textLength);
                  }),
                  c.result);
        EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetDiagRec HandleType=-3 Handle=1234605616436508552 RecNumber=2 "
                                       "BufferLength=" + std::to_string(c.bufferLength)}));
        // The text and its terminator travel, nothing after them.
        const std::wstring untouched(L"\0#", 2);
        // Two units past the text are compared: the terminator and the first # after it. For HY000
        // that is seven units. The untouched string is built with an explicit length because it
        // begins with a zero.
        EXPECT_EQ(std::wstring(sqlstate, wcslen(c.sqlstate) + 2), c.sqlstate + untouched);
        EXPECT_EQ(std::wstring(message, wcslen(c.message) + 2), c.message + untouched);
        EXPECT_EQ(native, c.native);
        EXPECT_EQ(textLength, c.textLength);
    }
}

TEST_F(Wire, ParamDataHandsBackAFreshBlockOrNull) {
    // A scripted Value=0 must give a pointer to a zero byte, while no Value at all must give a
    // null pointer; the present flag keeps the two apart.
    const struct {
        const char* script;
        bool present;
        byte value;
    } cases[] = {
        {"RpcSQLParamData result=99 Value=65", true, 65},
        {"RpcSQLParamData result=99 Value=0", true, 0},
        {"RpcSQLParamData result=99 Value=255", true, 255},
        {"RpcSQLParamData result=99", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Script(c.script);
        byte* value = nullptr;
        EXPECT_EQ(Remote([&] { return RpcSQLParamData(Big, &value); }), 99);
        EXPECT_EQ(NewCalls(), (Strings{"RpcSQLParamData StatementHandle=1234605616436508552"}));
        if (c.present) {
            // Fatal, so that a missing block ends the test before it is dereferenced.
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(*value, c.value);
            // The client stub allocated this block while unpacking the reply, and the caller owns
            // it. It has to go back through MIDL_user_free, the partner of the allocator that
            // stubs use.
            MIDL_user_free(value);
        } else {
            EXPECT_EQ(value, nullptr);
        }
    }
}

TEST_F(Wire, ACountOfZeroSendsAndReturnsAnEmptyArray) {
    // The script offers a byte and a character although both buffers are given a size of 0, so
    // neither may reach the client. The scalar values scripted beside them still must.
    Script("RpcSQLGetData StrLen_or_Ind=-1 TargetValue=hex:ff\n"
           "RpcSQLDriverConnect szConnStrOut=\"x\" pcbConnStrOut=0\n");
    // Real text behind a count of 0: the log must show an empty array, since the count and not the
    // terminator decides what is sent.
    wchar_t text[] = L"SELECT";
    EXPECT_EQ(Remote([&] { return RpcSQLExecDirect(1, text, 0); }), 0);
    byte bytes[2] = {0x77, 0x77};
    EXPECT_EQ(Remote([&] { return RpcWriteServerMemory(bytes, 0x10, 0); }), 0);
    long indicator = 0;
    EXPECT_EQ(Remote([&] { return RpcSQLGetData(1, 1, 1, bytes, 0, &indicator); }), 0);
    EXPECT_EQ(indicator, -1);
    wchar_t out[2] = {L'#', L'#'};
    short outLength = 5;
    EXPECT_EQ(Remote([&] { return RpcSQLDriverConnect(1, 0, text, 0, out, 0, &outLength, 0); }), 0);
    EXPECT_EQ(outLength, 0);
    // The 0x77 and # fills prove that the scripted 0xff and x were dropped and not written past an
    // empty array.
    EXPECT_EQ(bytes[0], 0x77);
    EXPECT_EQ(out[0], L'#');
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLExecDirect StatementHandle=1 StatementText=[0]\"\" TextLength=0",
                                   "RpcWriteServerMemory ClientBuffer=[0] ServerAddress=16 ByteCount=0",
                                   "RpcSQLGetData StatementHandle=1 ColumnNumber=1 TargetType=1 BufferLength=0",
                                   "RpcSQLDriverConnect hdbc=1 hwnd=0 szConnStrIn=[0]\"\" cbConnStrIn=0 "
                                   "cbConnStrOutMax=0 fDriverCompletion=0"}));
}

// ---------------------------------------------------------------------------
// Failures

TEST_F(Wire, ANullReferenceRaisesBeforeAnythingIsSent) {
    // Each row passes one null among otherwise usable arguments, so the exception can only be due
    // to that pointer. A count of 0 does not excuse a null array. The results are dropped because
    // these calls must not return normally.
    const struct {
        const char* what;
        void (*call)();
    } cases[] = {
        {"in byte*", [] { RpcSQLPutData(1, nullptr, 1); }},
        {"in wchar_t*", [] { RpcSQLSetCursorName(1, nullptr, 1); }},
        {"in long* after valid ones",
         [] {
             byte value = 1;
             RpcSQLBindParam(1, 1, 1, 1, 1, 1, &value, nullptr);
         }},
        {"in,out short*", [] { RpcSQLGetFunctions(1, 1, nullptr); }},
        {"in,out short[250]", [] { RpcSQLGetAllFunctions(1, 1, nullptr); }},
        {"in sized wchar_t array", [] { RpcSQLExecDirect(1, nullptr, 4); }},
        {"in sized array of count 0", [] { RpcSQLExecDirect(1, nullptr, 0); }},
        {"in sized byte array", [] { RpcWriteServerMemory(nullptr, 16, 4); }},
        {"out short*", [] { RpcSQLNumResultCols(1, nullptr); }},
        {"out hyper*", [] { RpcSQLAllocHandle(1, 1, nullptr); }},
        {"out sized byte array",
         [] {
             long indicator = 0;
             RpcSQLGetData(1, 1, 1, nullptr, 4, &indicator);
         }},
        {"out string",
         [] {
             wchar_t message[4];
             long native = 0;
             short length = 0;
             RpcSQLGetDiagRec(1, 1, 1, nullptr, &native, message, 4, &length);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Raised yields the code of the exception that the call ended with, and the empty log that
        // follows shows that the request did not reach the double.
        EXPECT_EQ(Raised(c.call), static_cast<DWORD>(RPC_X_NULL_REF_POINTER));
        EXPECT_EQ(NewCalls(), Strings{});
    }
    // Wine checks the outer reference of an out pointer to a pointer only
    // when it unmarshals the reply: this request has already been answered.
    EXPECT_EQ(Raised([] { RpcSQLParamData(1, nullptr); }), static_cast<DWORD>(RPC_X_NULL_REF_POINTER));
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLParamData StatementHandle=1"}));

    // The binding still serves.
    EXPECT_EQ(Remote([] { return RpcInitServer(); }), 1);
    EXPECT_EQ(NewCalls(), (Strings{"RpcInitServer"}));
}

// A count below zero never reaches a procedure: the client stub refuses an
// in array, the server stub an out array (it sizes those itself), and the
// client sees the refusal as an exception either way.
TEST_F(Wire, ANegativeCountIsRefusedBeforeTheProcedureRuns) {
    // The two rows for RpcSQLDriverConnect each spoil one count and keep the other valid, which
    // ties each code to the direction of its array. The in,out buffer of RpcReadServerMemory is
    // refused with the code of the out arrays.
    const struct {
        const char* what;
        void (*call)();
        DWORD code;
    } cases[] = {
        {"in wchar_t array",
         [] {
             wchar_t text[] = L"ab";
             RpcSQLExecDirect(1, text, -1);
         },
         RPC_X_INVALID_BOUND},
        {"in wchar_t array beside an out one",
         [] {
             wchar_t text[] = L"ab";
             wchar_t out[4];
             short length = 0;
             RpcSQLDriverConnect(1, 0, text, -2, out, 4, &length, 0);
         },
         RPC_X_INVALID_BOUND},
        {"out wchar_t array",
         [] {
             wchar_t text[] = L"ab";
             wchar_t out[4];
             short length = 0;
             RpcSQLDriverConnect(1, 0, text, 2, out, -1, &length, 0);
         },
         RPC_X_BAD_STUB_DATA},
        {"in,out byte array",
         [] {
             byte bytes[4] = {};
             RpcReadServerMemory(bytes, 16, -1);
         },
         RPC_X_BAD_STUB_DATA},
        {"out byte array",
         [] {
             byte bytes[4] = {};
             long indicator = 0;
             RpcSQLGetData(1, 1, 1, bytes, -1, &indicator);
         },
         RPC_X_BAD_STUB_DATA},
        {"out string",
         [] {
             wchar_t state[6];
             wchar_t message[4];
             long native = 0;
             short length = 0;
             RpcSQLGetDiagRec(1, 1, 1, state, &native, message, -1, &length);
         },
         RPC_X_BAD_STUB_DATA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Raised(c.call), c.code);
        EXPECT_EQ(NewCalls(), Strings{});
    }
    // A normal call follows the refusals to show that neither the binding nor the server was left
    // unusable by them.
    EXPECT_EQ(Remote([] { return RpcInitServer(); }), 1);
    EXPECT_EQ(NewCalls(), (Strings{"RpcInitServer"}));
}

TEST_F(Wire, AnExceptionRaisedByTheServerReachesTheClient) {
    // The code scripted and the code seen are separate columns because they need not agree, as the
    // last row shows. Scripts may give the number in decimal or in hexadecimal.
    const struct {
        const char* script;
        DWORD seen;
    } cases[] = {
        {"RpcSQLFetch raise=5", 5},
        {"RpcSQLFetch raise=1726", 1726},
        {"RpcSQLFetch raise=0x12345", 0x12345},
        // Wine's server answers an access fault as ERROR_NOACCESS.
        {"RpcSQLFetch raise=0xC0000005", ERROR_NOACCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Script(c.script);
        EXPECT_EQ(Raised([] { RpcSQLFetch(Big); }), c.seen);
        // The call arrived and was logged before the server raised.
        EXPECT_EQ(NewCalls(), (Strings{"RpcSQLFetch StatementHandle=1234605616436508552"}));
    }

    // Nothing comes back from a call that raised: the out values stay as they were.
    Script("RpcSQLGetData raise=1726 TargetValue=hex:0102 StrLen_or_Ind=2");
    // The script names values for both out parameters as well as the exception, so 0x55 and 9
    // staying in place shows that the exception wins over them.
    byte target[2] = {0x55, 0x55};
    long indicator = 9;
    EXPECT_EQ(Raised([&] { RpcSQLGetData(1, 1, -2, target, 2, &indicator); }), 1726u);
    EXPECT_EQ(target[0], 0x55);
    EXPECT_EQ(indicator, 9);
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetData StatementHandle=1 ColumnNumber=1 TargetType=-2 BufferLength=2"}));

    // The server goes on serving.
    Script("");
    // RpcSQLFetch is the procedure that raised in every row above; with the script cleared it must
    // return its plain 0 again.
    EXPECT_EQ(Remote([] { return RpcSQLFetch(1); }), 0);
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLFetch StatementHandle=1"}));
}
