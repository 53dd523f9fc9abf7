// Connections as an application meets them: SQLDriverConnectW and
// SQLConnectW against the server double, with data sources written into the
// test prefix's ODBC.INI through the real installer library.  What counts is
// the exact string and length that reach the server, what comes back into
// the application's variables, and that no password reaches the trace.
#include <stdint.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "connection_support.h"
#include "debug_output.h"
#include "driver_folder.h"
#include "scripted_handles.h"
#include "setup/installer.h"

using Strings = std::vector<std::string>;

namespace {

// The value is wider than 32 bits on purpose: cut to 32 bits it would be logged as 1432778632
// (0x55667788) and the comparisons below would fail. ConnectionText is the same number in decimal,
// the way the double logs it, so the two must be changed together.
const unsigned long long Connection = 0x1122334455667788ull;
const char ConnectionText[] = "1234605616436508552";

// Data sources of this test, in the prefix's ODBC.INI.
const std::string LongPath = "C:\\" + std::string(257, 'p');  // 260 characters: one too many
// One character shorter than LongPath, so the pair pins the limit from both sides: 3 + 256 = 259
// characters are sent whole, 3 + 257 = 260 are refused.
const std::string ExactPath = "C:\\" + std::string(256, 'p');  // 259 characters

// ASSERT_TRUE needs a function returning void, and it leaves only this helper: a failed write is
// recorded as a failure, but the caller goes on with its next line.
void WriteDataSource(const wchar_t* name, const wchar_t* key, const std::wstring& value) {
    ASSERT_TRUE(InstallerWritePrivateProfileString(name, key, value.c_str(), L"ODBC.INI"));
}

// The driver is loaded once for the suite, and its folder, two connect functions and trace flag
// are static, so what one test changes in them is seen by the next. Each test gets a fresh fixture
// object with its own connection handle and its own position in the call log. A test scripts the
// double's answers, calls the driver through the static pointers, then compares NewCalls() with
// the expected log lines and TakeDebugOutput() with the expected trace.
class Connections : public testing::Test {
protected:
    static void SetUpTestSuite() {
        WriteDataSource(L"Sales", L"DBQ", L"C:\\s.mdb");
        // Differs from the entry above only by the blank at the end of its name. A lookup that
        // trimmed the name would find C:\s.mdb instead, so the path sent tells which entry was
        // read.
        WriteDataSource(L"Sales ", L"DBQ", L"C:\\trailing-blank.mdb");
        // The section exists but holds no DBQ. That keeps two cases apart: here the connect is
        // sent with an empty DBQ, while a name with no section at all is refused with IM002.
        WriteDataSource(L"NoDbq", L"Description", L"a data source without a database");
        WriteDataSource(L"Braced", L"DBQ", L"C:\\a;b\\x.mdb");
        WriteDataSource(L"LongPath", L"DBQ", Wide(LongPath));
        WriteDataSource(L"ExactPath", L"DBQ", Wide(ExactPath));
        WriteDataSource(L"Newer", L"DBQ", L"C:\\n.accdb");
        WriteDataSource(L"AskedEngine", L"DBQ", L"C:\\s.mdb");
        // The path ends in .mdb, which by itself selects the other hosted driver, so the engine's
        // name in the sent string can only come from this key.
        WriteDataSource(L"AskedEngine", L"HostedDriver", L"Microsoft Access Driver (*.mdb, *.accdb)");
        folder_ = new DriverFolder(PrepareDriverFolder("connections"));
        LoadDriver(*folder_);
        driverConnect_ = DriverExport<decltype(&SQLDriverConnectW)>(*folder_, "SQLDriverConnectW");
        connect_ = DriverExport<decltype(&SQLConnectW)>(*folder_, "SQLConnectW");
        // TraceEnabled is a variable the driver exports, not a function, so the pointer is written
        // through directly to turn the trace on and off.
        traceEnabled_ = DriverExport<volatile LONG*>(*folder_, "TraceEnabled");
    }

    static void TearDownTestSuite() {
        // Unloading needs the folder object, so it has to come before the delete.
        UnloadDriver(*folder_);
        delete folder_;
    }

    // A failed assertion here makes the framework skip the test body, so no test calls through a
    // null export.
    void SetUp() override {
        ASSERT_NE(driverConnect_, nullptr);
        ASSERT_NE(connect_, nullptr);
        ASSERT_NE(traceEnabled_, nullptr);
        // Each test's connection, whose server value is Connection.
        handles_.Reset("RpcSQLDriverConnect result=0\n");
        hdbc_ = handles_.Handle(SQL_HANDLE_DBC, Connection);
        ASSERT_NE(hdbc_, nullptr);
        // Taken after the handle exists, so that anything its creation logged or traced is not
        // counted as the test's own.
        ClearDebugOutput();
        seen_ = ReadCalls(*folder_).size();
    }

    // Runs even when a test has stopped at a failed assertion. The driver stays loaded between
    // tests, so a flag left at 1 would put trace text into later tests that expect none.
    void TearDown() override { *traceEnabled_ = 0; }

    // Consumes what it returns: seen_ is passed by address, and the next call yields only later
    // lines. A test therefore compares one step at a time, and a bare NewCalls() drops lines that
    // are of no interest.
    Strings NewCalls() { return TakeCallsAfter(*folder_, &seen_); }

    // SQLDriverConnectW with the string and length, no window and no output.
    SQLRETURN DriverConnect(const std::wstring& in, SQLSMALLINT length = SQL_NTS) {
        // The ODBC function takes a pointer to non-const characters, hence the copy. An empty
        // string goes as a null pointer, so the "" case also covers a null connection string with
        // SQL_NTS.
        std::wstring copy = in;
        return driverConnect_(hdbc_, nullptr, copy.empty() ? nullptr : &copy[0], length, nullptr, 0, nullptr,
                              SQL_DRIVER_NOPROMPT);
    }

    // The 1999 is the capacity the driver announces to the server, not the application's, which is
    // why it stands here although DriverConnect passes no output buffer. The terminator is
    // counted: a composed string of 60 characters is logged with length 61 and a closing \0.
    static std::string DriverConnectSent(const std::string& composed) {
        return DriverConnectLine(ConnectionText, "0", composed, true, 1999, SQL_DRIVER_NOPROMPT);
    }

    // SQLConnectW has no parameters for a window, an output buffer or a completion mode, so 0,
    // 1024 and SQL_DRIVER_COMPLETE are the driver's own choices. The length excludes the
    // terminator: 60 characters are logged as 60.
    static std::string ConnectSent(const std::string& composed) {
        return DriverConnectLine(ConnectionText, "0", composed, false, 1024, SQL_DRIVER_COMPLETE);
    }

    static DriverFolder* folder_;
    static decltype(&SQLDriverConnectW) driverConnect_;
    static decltype(&SQLConnectW) connect_;
    static volatile LONG* traceEnabled_;
    // Initialised when the fixture object is built, which the framework does after SetUpTestSuite,
    // so folder_ already points to the loaded driver's folder.
    ScriptedHandles handles_{folder_};
    SQLHDBC hdbc_ = SQL_NULL_HDBC;
    // Number of log lines already taken; NewCalls() starts after them.
    size_t seen_ = 0;
};

DriverFolder* Connections::folder_ = nullptr;
decltype(&SQLDriverConnectW) Connections::driverConnect_ = nullptr;
decltype(&SQLConnectW) Connections::connect_ = nullptr;
volatile LONG* Connections::traceEnabled_ = nullptr;

// Every attribute is sent even when the application gave none, so an empty input still composes
// UID=, PWD= and DBQ= with nothing behind them. Of a repeated keyword the first counts:
// DSN=Sales;DSN=NoDbq gives C:\s.mdb, where NoDbq would have left DBQ empty.
TEST_F(Connections, DriverConnectSendsTheComposedStringForTheAccessDriver) {
    // A closing brace inside a value is doubled when the value is braced: the password x}y goes
    // out as {x}}y}, so the brace in the middle cannot end the value early. Leading and trailing
    // blanks call for braces too, as in { lead }.
    const struct {
        const char* in;
        std::string composed;
    } cases[] = {
        {"DSN=Sales;UID=admin;PWD=pw", ComposedForDriverConnect("admin", "pw", "C:\\s.mdb")},
        {"dsn=Sales", ComposedForDriverConnect("", "", "C:\\s.mdb")},
        // The data source's own path wins; one without a path gives none.
        {"DSN=Sales;DBQ=C:\\other.mdb", ComposedForDriverConnect("", "", "C:\\s.mdb")},
        {"DSN=NoDbq;DBQ=C:\\other.mdb", ComposedForDriverConnect("", "", "")},
        {"DBQ=C:\\db\\a.mdb", ComposedForDriverConnect("", "", "C:\\db\\a.mdb")},
        {"DRIVER={Other};DBQ=C:\\a.mdb", ComposedForDriverConnect("", "", "C:\\a.mdb")},
        {"", ComposedForDriverConnect("", "", "")},
        // The blank before ';' belongs to the name.
        {"DSN = Sales ;UID=", ComposedForDriverConnect("", "", "C:\\trailing-blank.mdb")},
        {"Uid=Ann;pWd=Secret;dBq=C:\\Mixed.MDB", ComposedForDriverConnect("Ann", "Secret", "C:\\Mixed.MDB")},
        // Keywords count only where an attribute begins.
        {"FILEDSN=Sales", ComposedForDriverConnect("", "", "")},
        {"DBQ=C:\\PWDx\\a.mdb;PWD=secret", ComposedForDriverConnect("", "secret", "C:\\PWDx\\a.mdb")},
        {"DBQ=C:\\PWD=x\\a.mdb;PWD=secret", ComposedForDriverConnect("", "secret", "C:\\PWD=x\\a.mdb")},
        {"UID=a;DSN=Sales;DSN=NoDbq", ComposedForDriverConnect("a", "", "C:\\s.mdb")},
        // Values that could add or change an attribute arrive braced.
        {"DSN=Braced", ComposedForDriverConnect("", "", "{C:\\a;b\\x.mdb}")},
        {"PWD={p;DBQ=C:\\evil.mdb};DBQ=C:\\a.mdb", ComposedForDriverConnect("", "{p;DBQ=C:\\evil.mdb}", "C:\\a.mdb")},
        {"PWD=x}y;UID={ lead }", ComposedForDriverConnect("{ lead }", "{x}}y}", "")},
        {"PWD={a}}b}", ComposedForDriverConnect("", "{a}}b}", "")},
        {"DSN=ExactPath", ComposedForDriverConnect("", "", ExactPath)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(SQL_SUCCESS, DriverConnect(Wide(c.in)));
        // The whole list is compared, so a second remote call would fail the case just as a wrong
        // string would.
        EXPECT_EQ(Strings{DriverConnectSent(c.composed)}, NewCalls());
    }
    EXPECT_TRUE(TakeDebugOutput().empty());
}

TEST_F(Connections, DriverConnectReadsOnlyWithinAnExplicitLength) {
    // The 13 characters end with the semicolon after C:\a.mdb, so the PWD that follows in the same
    // buffer must not show up in what is sent.
    EXPECT_EQ(SQL_SUCCESS, DriverConnect(L"DBQ=C:\\a.mdb;PWD=secret", 13));
    EXPECT_EQ(Strings{DriverConnectSent(ComposedForDriverConnect("", "", "C:\\a.mdb"))}, NewCalls());
    // A buffer without a terminator: nothing after its length is read.
    SQLWCHAR unterminated[] = {L'U', L'I', L'D', L'=', L'b', L'o', L'b', L';', L'P', L'W', L'D'};
    // Seven characters are exactly UID=bob. The array goes on with ;PWD and has no terminator, so
    // a driver that searched for one would run past its end.
    EXPECT_EQ(SQL_SUCCESS, driverConnect_(hdbc_, nullptr, unterminated, 7, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
    EXPECT_EQ(Strings{DriverConnectSent(ComposedForDriverConnect("bob", "", ""))}, NewCalls());
    // Zero is a length like any other and means an empty string; it must not be taken for "up to
    // the terminator", which would find the data source.
    EXPECT_EQ(SQL_SUCCESS, DriverConnect(L"DSN=Sales", 0));
    EXPECT_EQ(Strings{DriverConnectSent(ComposedForDriverConnect("", "", ""))}, NewCalls());
}

// The rule is to refuse and not to truncate: a shortened path or password would be a different
// one. Each refusal has to happen before the remote call, so the log stays empty.
TEST_F(Connections, DriverConnectRefusesWhatWouldHaveToBeCut) {
    // Some of these fail on a single value, the fourth only on the sum: its user and password of
    // 1000 characters each exceed the composed string together. The last two are malformed braces,
    // one never closed and one with text after the closing brace.
    const std::wstring cases[] = {
        L"UID=" + std::wstring(2000, L'u'),
        L"DBQ=C:\\" + std::wstring(257, L'p'),
        L"DSN=LongPath",
        L"UID=" + std::wstring(1000, L'u') + L";PWD=" + std::wstring(1000, L'p'),
        L"PWD={never closed;DSN=Sales",
        L"PWD={a}b;DSN=Sales",
    };
    for (const auto& in : cases) {
        EXPECT_EQ(SQL_ERROR, DriverConnect(in));
    }
    SQLWCHAR text[] = L"DSN=Sales";
    // A negative length other than SQL_NTS (-3) has no meaning, so -7 is refused even though the
    // string itself is good.
    EXPECT_EQ(SQL_ERROR, driverConnect_(hdbc_, nullptr, text, -7, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
    // One look at the log covers all the refusals above, because nothing has taken lines since the
    // test began.
    EXPECT_TRUE(NewCalls().empty());
    EXPECT_TRUE(TakeDebugOutput().empty());

    // The longest values that fit still go.
    std::wstring user(1999, L'u');
    EXPECT_EQ(SQL_ERROR, DriverConnect(L"UID=" + user));  // fits its buffer, not the composed string
    // The frame without values takes 55 characters, which leaves 1944 for the user: 55 + 1944 =
    // 1999 is sent, and one character more is refused below.
    size_t room = 1999 - ComposedForDriverConnect("", "", "").size();
    EXPECT_EQ(SQL_SUCCESS, DriverConnect(L"UID=" + std::wstring(room, L'u')));
    // Expecting exactly one line also proves that the refused 1999-character user above sent
    // nothing, since the log was not read in between.
    EXPECT_EQ(Strings{DriverConnectSent(ComposedForDriverConnect(std::string(room, 'u'), "", ""))}, NewCalls());
    EXPECT_EQ(SQL_ERROR, DriverConnect(L"UID=" + std::wstring(room + 1, L'u')));
    EXPECT_TRUE(NewCalls().empty());
}

// The string an application gets back names this driver (or the data
// source) and reaches the same file again: connecting with it sends the
// server what the first connect sent.  The hosted driver's own string, which
// names a 32-bit driver and carries the password, never reaches it.
TEST_F(Connections, DriverConnectReturnsAStringThatReachesTheSameFileThroughThisDriver) {
    WriteScript(*folder_, "RpcSQLDriverConnect result=0 szConnStrOut=\"" +
                              LogEscaped("DBQ=C:\\a.mdb;Driver={Microsoft Access Driver (*.mdb)};PWD=hosted") +
                              "\" pcbConnStrOut=60\n");
    const std::string bridge = "DRIVER={Lumetra ODBC Driver};";
    // The returned string keeps only what took effect. DBQ beside DSN=Sales is dropped because the
    // data source's path won, an empty UID is left out, and a HostedDriver comes back in the
    // driver's own spelling whatever case was given. Values are braced again where needed: p;w};x
    // returns as {p;w}};x}.
    const struct {
        const char* in;
        std::string returned;
    } cases[] = {
        {"DBQ=C:\\a.mdb", bridge + "DBQ=C:\\a.mdb;"},
        {"DRIVER={Microsoft Access Driver (*.mdb)};DBQ=C:\\a.mdb;UID=admin;PWD=pw",
         bridge + "DBQ=C:\\a.mdb;UID=admin;PWD=pw;"},
        // Through a data source, the data source: its DBQ and HostedDriver
        // are its own.
        {"DSN=Sales;UID=admin;PWD=pw", "DSN=Sales;UID=admin;PWD=pw;"},
        {"DSN=Sales;DBQ=C:\\other.mdb", "DSN=Sales;"},
        {"DSN=AskedEngine", "DSN=AskedEngine;"},
        {"DSN = Sales ;UID=", "DSN={Sales };"},
        {"dbq=C:\\old.mdb;HostedDriver={microsoft access driver (*.mdb, *.accdb)}",
         bridge + "DBQ=C:\\old.mdb;HostedDriver=Microsoft Access Driver (*.mdb, *.accdb);"},
        {"DSN=AskedEngine;HostedDriver=Microsoft Access Driver (*.mdb)",
         "DSN=AskedEngine;HostedDriver=Microsoft Access Driver (*.mdb);"},
        {"DSN=Braced;PWD={p;w}};x}", "DSN=Braced;PWD={p;w}};x};"},
        {"DBQ={C:\\a;b\\x.mdb};UID={ lead}", bridge + "DBQ={C:\\a;b\\x.mdb};UID={ lead};"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::wstring in = Wide(c.in);
        SQLWCHAR out[256];
        // Starts at a value no length can have, so a length that was not written is noticed.
        SQLSMALLINT outLength = -1;
        ASSERT_EQ(SQL_SUCCESS,
                  driverConnect_(hdbc_, nullptr, reinterpret_cast<SQLWCHAR*>(&in[0]), SQL_NTS, out, 256, &outLength,
                                 SQL_DRIVER_NOPROMPT));
        std::wstring returned = reinterpret_cast<wchar_t*>(out);
        EXPECT_EQ(Wide(c.returned), returned);
        // The length is in characters and leaves out the terminator.
        EXPECT_EQ(static_cast<SQLSMALLINT>(c.returned.size()), outLength);
        Strings first = NewCalls();
        ASSERT_EQ(1u, first.size());
        // The server's output travels into the driver's own buffer.
        EXPECT_NE(std::string::npos, first[0].find(" cbConnStrOutMax=1999 ")) << first[0];

        // The returned string becomes the input, and the log line must equal the first one in
        // full: same hosted driver, user, password and path. The lines can match although this
        // call has no output buffer, because the capacity sent to the server does not depend on
        // the application's.
        EXPECT_EQ(SQL_SUCCESS, DriverConnect(returned));
        EXPECT_EQ(first, NewCalls());
    }
    EXPECT_TRUE(TakeDebugOutput().empty());
}

// ODBC's rules for the output: the whole length in characters whatever the
// buffer holds, the text cut to the buffer and terminated, 01004 for a cut;
// the buffer's own length is no concern of the server's.
TEST_F(Connections, DriverConnectReturnsItsStringWithinTheApplicationsBuffer) {
    auto getDiagRec = DriverExport<decltype(&SQLGetDiagRecW)>(*folder_, "SQLGetDiagRecW");
    // Gives the SQLSTATE of the connection's first record, or "none" when there is none. Asking
    // may itself reach the server and be logged, so callers drop those lines before the next
    // comparison.
    auto firstState = [&] {
        SQLWCHAR state[6] = {};
        SQLWCHAR message[600] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLRETURN found = getDiagRec(SQL_HANDLE_DBC, hdbc_, 1, state, &native, message, 600, &length);
        return SQL_SUCCEEDED(found) ? std::wstring(reinterpret_cast<wchar_t*>(state)) : std::wstring(L"none");
    };
    const std::wstring returned = L"DRIVER={Lumetra ODBC Driver};DBQ=C:\\a.mdb;";
    // 42 characters here. A capacity of 43 holds the text and its terminator, 42 cuts it to 41,
    // and 7 leaves the six characters DRIVER.
    const SQLSMALLINT whole = static_cast<SQLSMALLINT>(returned.size());
    SQLWCHAR in[] = L"DBQ=C:\\a.mdb";
    // A buffer of capacity 0 and no buffer at all differ: the first counts as a cut and warns with
    // 01004, the second is plain success. SIZE_MAX in written marks the cases where the buffer
    // must stay untouched, as opposed to 0, where a lone terminator is written.
    const struct {
        const char* what;
        int serverResult;
        bool buffer;
        SQLSMALLINT capacity;
        bool lengthVariable;
        SQLRETURN result;
        size_t written;  // characters of the text before the terminator; none without a buffer
        const wchar_t* state;
    } cases[] = {
        {"room to spare", 0, true, 100, true, SQL_SUCCESS, returned.size(), L"none"},
        {"room for the terminator just", 0, true, static_cast<SQLSMALLINT>(whole + 1), true, SQL_SUCCESS,
         returned.size(), L"none"},
        {"one short", 0, true, whole, true, SQL_SUCCESS_WITH_INFO, returned.size() - 1, L"01004"},
        {"seven", 0, true, 7, true, SQL_SUCCESS_WITH_INFO, 6, L"01004"},
        {"room for the terminator only", 0, true, 1, true, SQL_SUCCESS_WITH_INFO, 0, L"01004"},
        {"a buffer of length 0", 0, true, 0, true, SQL_SUCCESS_WITH_INFO, SIZE_MAX, L"01004"},
        {"no buffer", 0, false, 0, true, SQL_SUCCESS, SIZE_MAX, L"none"},
        {"no length variable", 0, true, 100, false, SQL_SUCCESS, returned.size(), L"none"},
        {"the server's warning", 1, true, 100, true, SQL_SUCCESS_WITH_INFO, returned.size(), L"none"},
        {"the server's warning and a cut", 1, true, 7, true, SQL_SUCCESS_WITH_INFO, 6, L"01004"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The server's records are none of this test's.
        WriteScript(*folder_, "RpcSQLDriverConnect result=" + std::to_string(c.serverResult) +
                                  " szConnStrOut=\"DBQ=x\" pcbConnStrOut=5\nRpcSQLGetDiagRec result=100\n");
        SQLWCHAR out[128];
        // Filling the buffer makes any write beyond the stated capacity visible, since all 128
        // characters are compared at the end.
        for (SQLWCHAR& character : out) character = L'#';
        SQLSMALLINT outLength = -9;
        EXPECT_EQ(c.result, driverConnect_(hdbc_, nullptr, in, SQL_NTS, c.buffer ? out : nullptr, c.capacity,
                                           c.lengthVariable ? &outLength : nullptr, SQL_DRIVER_NOPROMPT));
        EXPECT_EQ(Strings{DriverConnectSent(ComposedForDriverConnect("", "", "C:\\a.mdb"))}, NewCalls());
        // The full 42 is reported even when the text was cut, which lets an application size its
        // next buffer. Without a length variable outLength keeps its -9.
        EXPECT_EQ(c.lengthVariable ? whole : -9, outLength);
        EXPECT_EQ(std::wstring(c.state), firstState());
        // Drops the record lookups that firstState() may have caused, so the next case starts with
        // an empty list.
        NewCalls();
        // Builds the whole buffer as it should look. For capacity 7: DRIVER in positions 0 to 5,
        // the terminator in 6, and # from 7 on.
        std::wstring expected(128, L'#');
        if (c.written != SIZE_MAX) {
            expected.replace(0, c.written, returned.substr(0, c.written));
            expected[c.written] = L'\0';
        }
        EXPECT_EQ(expected, std::wstring(reinterpret_cast<wchar_t*>(out), 128));
    }

    // A negative length is refused unsent.
    SQLWCHAR out[8];
    EXPECT_EQ(SQL_ERROR, driverConnect_(hdbc_, nullptr, in, SQL_NTS, out, -1, nullptr, SQL_DRIVER_NOPROMPT));
    EXPECT_TRUE(NewCalls().empty());
    EXPECT_EQ(std::wstring(L"HY090"), firstState());

    // A buffer that cannot be written: the connect fails and leaves no
    // connection behind.
    WriteScript(*folder_, "RpcSQLDriverConnect result=0\nRpcSQLDisconnect result=0\nRpcSQLGetDiagRec result=100\n");
    // Address 16 lies in the lowest range of the address space, which Windows keeps inaccessible,
    // so writing the result there faults. By then the server has connected, so the driver must
    // disconnect again; otherwise the application would see an error while the server held an open
    // connection.
    EXPECT_EQ(SQL_ERROR, driverConnect_(hdbc_, nullptr, in, SQL_NTS, reinterpret_cast<SQLWCHAR*>(16), 100, nullptr,
                                        SQL_DRIVER_NOPROMPT));
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ((Strings{DriverConnectSent(ComposedForDriverConnect("", "", "C:\\a.mdb")),
                       "RpcSQLDisconnect ConnectionHandle=" + std::string(ConnectionText)}),
              NewCalls());
    EXPECT_EQ(std::wstring(L"HY000"), firstState());
    NewCalls();

    // A failure returns nothing.
    WriteScript(*folder_, "RpcSQLDriverConnect result=-1 szConnStrOut=\"DBQ=x\" pcbConnStrOut=5\n");
    // Both outputs get marker values first, because the check is that a failed connect leaves them
    // alone even though the script supplies an output string.
    SQLSMALLINT outLength = -9;
    out[0] = L'#';
    EXPECT_EQ(SQL_ERROR, driverConnect_(hdbc_, nullptr, in, SQL_NTS, out, 8, &outLength, SQL_DRIVER_NOPROMPT));
    EXPECT_EQ(L'#', out[0]);
    EXPECT_EQ(-9, outLength);
    // The driver looks whether the hosted driver was missing.
    EXPECT_EQ(2u, NewCalls().size());
    EXPECT_TRUE(TakeDebugOutput().empty());
}

// With a window the hosted driver may ask its user for the file: the file
// and user chosen there are returned, a password typed there is not.
TEST_F(Connections, DriverConnectReturnsWhatTheHostedDriversDialogChoseWithoutItsPassword) {
    // Wider than 32 bits, so the decimal 72623859790382856 expected below shows that the window
    // handle travels whole.
    HWND window = reinterpret_cast<HWND>(0x0102030405060708ull);
    SQLWCHAR out[256];
    SQLSMALLINT outLength = 0;
    // After a prompt the string names the driver and the chosen file instead of DSN=NoDbq: a DBQ
    // given beside that data source is ignored, so the choice would be lost on the next connect.
    // PWD=given is returned because the application supplied it itself, unlike the dialog's
    // PWD=typed.
    const struct {
        const wchar_t* in;
        SQLUSMALLINT completion;
        SQLRETURN result;
        const wchar_t* returned;
    } cases[] = {
        {L"DSN=NoDbq", SQL_DRIVER_PROMPT, SQL_SUCCESS, L"DRIVER={Lumetra ODBC Driver};DBQ=C:\\chosen.mdb;UID=ann;"},
        {L"DBQ=C:\\chosen.mdb;PWD=given", SQL_DRIVER_COMPLETE, SQL_SUCCESS,
         L"DRIVER={Lumetra ODBC Driver};DBQ=C:\\chosen.mdb;UID=ann;PWD=given;"},
        // A warning with it changes nothing of what was chosen.
        {L"DSN=NoDbq", SQL_DRIVER_COMPLETE_REQUIRED, SQL_SUCCESS_WITH_INFO,
         L"DRIVER={Lumetra ODBC Driver};DBQ=C:\\chosen.mdb;UID=ann;"},
        // Without a prompt nothing was chosen.
        {L"DSN=NoDbq", SQL_DRIVER_NOPROMPT, SQL_SUCCESS, L"DSN=NoDbq;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "completion " << c.completion);
        // The result column serves twice, as the double's scripted answer and as the result the
        // application must see.
        WriteScript(*folder_, "RpcSQLDriverConnect result=" + std::to_string(c.result) + " szConnStrOut=\"" +
                                  LogEscaped("DBQ=C:\\chosen.mdb;Driver={Microsoft Access Driver (*.mdb)};UID=ann;"
                                             "PWD=typed") +
                                  "\" pcbConnStrOut=73\n");
        std::wstring in = c.in;
        EXPECT_EQ(c.result, driverConnect_(hdbc_, window, reinterpret_cast<SQLWCHAR*>(&in[0]), SQL_NTS, out, 256,
                                           &outLength, c.completion));
        Strings calls = NewCalls();
        ASSERT_EQ(1u, calls.size());
        // Finding the text at position 0 means the line starts with it. The rest is left unchecked
        // because input and completion differ from case to case.
        EXPECT_EQ(0u, calls[0].find("RpcSQLDriverConnect hdbc=" + std::string(ConnectionText) +
                                    " hwnd=72623859790382856 "))
            << calls[0];
        EXPECT_EQ(std::wstring(c.returned), reinterpret_cast<wchar_t*>(out));
    }
    EXPECT_TRUE(TakeDebugOutput().empty());
}

// When the server speaks the extension, connecting is the same remote call
// and the string returned the same.
TEST(ConnectionsWithTheExtension, DriverConnectReturnsTheSameString) {
    DriverFolder folder = PrepareDriverFolder("connections-extension");
    WriteScript(folder, "startup extension=1\n");
    LoadDriver(folder);
    Strings startUp = ReadCalls(folder);
    EXPECT_NE(startUp.end(), std::find_if(startUp.begin(), startUp.end(), [](const std::string& line) {
                  return line.rfind("RpcExtNegotiate ", 0) == 0;
              }));
    ScriptedHandles handles(&folder);
    handles.Reset("RpcSQLDriverConnect result=0 szConnStrOut=\"DBQ=x\" pcbConnStrOut=5\n");
    SQLHDBC connection = handles.Handle(SQL_HANDLE_DBC, Connection);
    ASSERT_NE(connection, nullptr);
    auto driverConnect = DriverExport<decltype(&SQLDriverConnectW)>(folder, "SQLDriverConnectW");
    SQLWCHAR in[] = L"DBQ=C:\\a.mdb;UID=admin;PWD=pw";
    // Small on purpose, so the cut is tested on this path as well: 15 characters fit before the
    // terminator, DRIVER={Lumetra, while the reported length is the full 59.
    SQLWCHAR out[16];
    SQLSMALLINT outLength = 0;
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
              driverConnect(connection, nullptr, in, SQL_NTS, out, 16, &outLength, SQL_DRIVER_NOPROMPT));
    const std::wstring returned = L"DRIVER={Lumetra ODBC Driver};DBQ=C:\\a.mdb;UID=admin;PWD=pw;";
    EXPECT_EQ(returned.substr(0, 15), reinterpret_cast<wchar_t*>(out));
    EXPECT_EQ(static_cast<SQLSMALLINT>(returned.size()), outLength);
    UnloadDriver(folder);
}

// This format puts DBQ before UID and PWD and closes with a semicolon, but values are braced by
// the same rule, so a password such as PWD=y;DBQ=C:\evil.mdb stays one value and cannot replace
// the path.
TEST_F(Connections, ConnectLooksUpTheDataSourceAndSendsTheOtherFormat) {
    const struct {
        const wchar_t* server;
        const wchar_t* user;
        const wchar_t* password;
        std::string composed;
    } cases[] = {
        {L"Sales", L"admin", L"", ComposedForConnect("C:\\s.mdb", "admin", "")},
        {L"NoDbq", L"u", L"p", ComposedForConnect("", "u", "p")},
        {nullptr, nullptr, nullptr, ComposedForConnect("", "", "")},
        {L"Braced", L"a;b", L"p}w", ComposedForConnect("{C:\\a;b\\x.mdb}", "{a;b}", "{p}}w}")},
        {L"Sales", L" x", L"PWD=y;DBQ=C:\\evil.mdb", ComposedForConnect("C:\\s.mdb", "{ x}", "{PWD=y;DBQ=C:\\evil.mdb}")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.composed);
        // A null in the table must reach the driver as a null pointer, not as an empty string. The
        // copies only provide writable buffers for the arguments that are present.
        std::wstring server = c.server ? c.server : L"";
        std::wstring user = c.user ? c.user : L"";
        std::wstring password = c.password ? c.password : L"";
        EXPECT_EQ(SQL_SUCCESS, connect_(hdbc_, c.server ? &server[0] : nullptr, SQL_NTS, c.user ? &user[0] : nullptr,
                                        SQL_NTS, c.password ? &password[0] : nullptr, SQL_NTS));
        EXPECT_EQ(Strings{ConnectSent(c.composed)}, NewCalls());
    }

    // Explicit lengths bound what is read.
    SQLWCHAR server[] = {L'S', L'a', L'l', L'e', L's', L'X', L'Y'};
    SQLWCHAR user[] = {L'a', L'd', L'm', L'i', L'n', L'!'};
    SQLWCHAR password[] = {L'p', L'w', L'!'};
    // None of the arrays is terminated and each has characters after its length. Reading on would
    // look up SalesXY, or send admin! or pw!.
    EXPECT_EQ(SQL_SUCCESS, connect_(hdbc_, server, 5, user, 5, password, 2));
    EXPECT_EQ(Strings{ConnectSent(ComposedForConnect("C:\\s.mdb", "admin", "pw"))}, NewCalls());

    // The server's result is returned unchanged.
    for (int result : {SQL_SUCCESS_WITH_INFO, SQL_ERROR}) {
        WriteScript(*folder_, "RpcSQLDriverConnect result=" + std::to_string(result) + " szConnStrOut=\"x\"\n");
        SQLWCHAR name[] = L"Sales";
        EXPECT_EQ(result, connect_(hdbc_, name, SQL_NTS, nullptr, SQL_NTS, nullptr, SQL_NTS));
        // A failure is followed by the look at its first record.
        EXPECT_EQ(result == SQL_ERROR ? 2u : 1u, NewCalls().size());
    }
    EXPECT_TRUE(TakeDebugOutput().empty());
}

// The four refusals cover a value too long in itself, a name too long, a path from the data source
// that is too long, and a negative length that is not SQL_NTS.
TEST_F(Connections, ConnectRefusesWhatWouldHaveToBeCut) {
    std::wstring longPassword(2000, L'p');
    std::wstring longServer(2000, L's');
    SQLWCHAR longPath[] = L"LongPath";
    SQLWCHAR name[] = L"Sales";
    EXPECT_EQ(SQL_ERROR, connect_(hdbc_, name, SQL_NTS, nullptr, SQL_NTS, &longPassword[0], SQL_NTS));
    EXPECT_EQ(SQL_ERROR, connect_(hdbc_, &longServer[0], SQL_NTS, nullptr, SQL_NTS, nullptr, SQL_NTS));
    EXPECT_EQ(SQL_ERROR, connect_(hdbc_, longPath, SQL_NTS, nullptr, SQL_NTS, nullptr, SQL_NTS));
    EXPECT_EQ(SQL_ERROR, connect_(hdbc_, name, -4, nullptr, SQL_NTS, nullptr, SQL_NTS));
    // 2047 characters fit the composed string, 2048 do not.
    size_t room = 2047 - ComposedForConnect("C:\\s.mdb", "", "").size();
    std::wstring user(1000, L'u');
    std::wstring password(room - 1000, L'p');
    // Checks the four refusals and empties the log before the connect that should succeed.
    EXPECT_TRUE(NewCalls().empty());
    EXPECT_EQ(SQL_SUCCESS, connect_(hdbc_, name, SQL_NTS, &user[0], SQL_NTS, &password[0], SQL_NTS));
    EXPECT_EQ(1u, NewCalls().size());
    password += L"p";
    EXPECT_EQ(SQL_ERROR, connect_(hdbc_, name, SQL_NTS, &user[0], SQL_NTS, &password[0], SQL_NTS));
    EXPECT_TRUE(NewCalls().empty());
    EXPECT_TRUE(TakeDebugOutput().empty());
}

TEST_F(Connections, AnApplicationConnectsByNameOrStringAndLetsEverythingGo) {
    // Unlike the other fixture tests, this one allocates its own handles through the driver, so
    // the double has to answer the allocations too. The values are 2^32 + 11 and 2^32 + 22; cut to
    // 32 bits they would come back as 11 and 22.
    WriteScript(*folder_, "RpcSQLAllocEnv result=0 EnvironmentHandle=4294967307\n"
                          "RpcSQLAllocConnect result=0 ConnectionHandle=4294967318\n"
                          "RpcSQLDriverConnect result=0\nRpcSQLDisconnect result=0\n"
                          "RpcSQLFreeConnect result=0\nRpcSQLFreeEnv result=0\n");
    auto allocEnv = DriverExport<decltype(&SQLAllocEnv)>(*folder_, "SQLAllocEnv");
    auto allocConnect = DriverExport<decltype(&SQLAllocConnect)>(*folder_, "SQLAllocConnect");
    auto disconnect = DriverExport<decltype(&SQLDisconnect)>(*folder_, "SQLDisconnect");
    auto freeConnect = DriverExport<decltype(&SQLFreeConnect)>(*folder_, "SQLFreeConnect");
    auto freeEnv = DriverExport<decltype(&SQLFreeEnv)>(*folder_, "SQLFreeEnv");
    SQLHENV environment = nullptr;
    SQLHDBC connection = nullptr;
    // Fatal checks, because the calls that follow need these handles.
    ASSERT_EQ(SQL_SUCCESS, allocEnv(&environment));
    ASSERT_EQ(SQL_SUCCESS, allocConnect(environment, &connection));
    SQLWCHAR in[] = L"DSN=Sales;UID=admin;PWD=pw";
    SQLWCHAR out[256];
    SQLSMALLINT outLength = 0;
    EXPECT_EQ(SQL_SUCCESS, driverConnect_(connection, nullptr, in, SQL_NTS, out, 256, &outLength, SQL_DRIVER_NOPROMPT));
    EXPECT_EQ(SQL_SUCCESS, disconnect(connection));
    SQLWCHAR name[] = L"Sales";
    SQLWCHAR user[] = L"admin";
    SQLWCHAR password[] = L"pw";
    // Connects again on the handle just disconnected, by name this time, so a disconnect must
    // leave the handle usable.
    EXPECT_EQ(SQL_SUCCESS, connect_(connection, name, SQL_NTS, user, SQL_NTS, password, SQL_NTS));
    EXPECT_EQ(SQL_SUCCESS, disconnect(connection));
    EXPECT_EQ(SQL_SUCCESS, freeConnect(connection));
    EXPECT_EQ(SQL_SUCCESS, freeEnv(environment));

    // The server's handle values, wider than 32 bits, are what goes back.
    const std::string env = "4294967307";
    const std::string dbc = "4294967318";
    // The complete sequence in order: a missing, extra or reordered remote call fails here,
    // including a connection or environment that was not released.
    EXPECT_EQ((Strings{"RpcSQLAllocEnv", "RpcSQLAllocConnect EnvironmentHandle=" + env,
                       DriverConnectLine(dbc, "0", ComposedForDriverConnect("admin", "pw", "C:\\s.mdb"), true, 1999,
                                         SQL_DRIVER_NOPROMPT),
                       "RpcSQLDisconnect ConnectionHandle=" + dbc,
                       DriverConnectLine(dbc, "0", ComposedForConnect("C:\\s.mdb", "admin", "pw"), false, 1024,
                                         SQL_DRIVER_COMPLETE),
                       "RpcSQLDisconnect ConnectionHandle=" + dbc, "RpcSQLFreeConnect ConnectionHandle=" + dbc,
                       "RpcSQLFreeEnv EnvironmentHandle=" + env}),
              NewCalls());
    EXPECT_TRUE(TakeDebugOutput().empty());
}

// Sixteen upper-case hexadecimal digits padded with zeros, the form pointers have in the trace.
// The caller supplies the 0x in front.
std::string PointerText(const void* pointer) {
    char text[32];
    snprintf(text, sizeof(text), "%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    return text;
}

TEST_F(Connections, NoPasswordReachesTheTrace) {
    *traceEnabled_ = 1;
    // The second PWD is a braced value with a semicolon inside. Masking that stopped at that
    // semicolon would leave secret} in the trace.
    SQLWCHAR in[] = L"DSN=Sales;UID=admin;PWD=topsecret;PWD={also;secret}";
    SQLWCHAR out[40];
    for (int i = 0; i < 40; ++i) out[i] = L'a';
    // The text is 13 characters long, so its terminator falls on position 13, which the next line
    // overwrites. Within the 14 characters given as capacity there is then no terminator at all.
    wcscpy(reinterpret_cast<wchar_t*>(out), L"PWD=oldsecret");
    out[13] = L'!';  // not terminated within its size
    SQLSMALLINT outLength = 0;
    // The string returned ("DSN=Sales;UID=admin;PWD=topsecret;") is cut to 14.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
              driverConnect_(hdbc_, nullptr, in, SQL_NTS, out, 14, &outLength, SQL_DRIVER_NOPROMPT));
    SQLWCHAR server[] = L"Sales";
    SQLWCHAR user[] = L"admin";
    SQLWCHAR password[] = L"topsecret";
    EXPECT_EQ(SQL_SUCCESS, connect_(hdbc_, server, SQL_NTS, user, 5, password, SQL_NTS));
    // The password did reach the server.
    Strings calls = NewCalls();
    // Shows that masking applies to the trace alone: had the driver masked the string it sends,
    // the trace check would still pass but no protected database would open.
    ASSERT_EQ(2u, calls.size());
    EXPECT_NE(std::string::npos, calls[0].find("PWD=topsecret;"));
    EXPECT_NE(std::string::npos, calls[1].find("PWD=topsecret;"));

    // szConnStrOut shows PWD=***, which is the buffer's old content on entry, so leftovers in the
    // application's buffer are masked as well. In a connection string the value after each PWD= is
    // replaced, while SQLConnectW's password argument is replaced whole. The handle and length
    // pointers vary from run to run, hence PointerText.
    EXPECT_EQ((Strings{"\n QelOdbcDriver: SQLDriverConnectW\n   hdbc ( void*) [0x" + PointerText(hdbc_) + "]"
                       "\n   hwnd ( void*) [0x0000000000000000]"
                       "\n   szConnStrIn ( TCHAR*) DSN=Sales;UID=admin;PWD=***;PWD=***"
                       "\n   cbConnStrIn ( short) -3\n   szConnStrOut ( TCHAR*) PWD=***"
                       "\n   cbConnStrOutMax ( short) 14\n   pcbConnStrOut ( short*) [0x" + PointerText(&outLength) +
                           "]\n   fDriverCompletion ( unsigned short)  0\n     RET:  SQL_SUCCESS_WITH_INFO\n",
                       "\n QelOdbcDriver: SQLConnectW\n   ConnectionHandle ( void*) [0x" + PointerText(hdbc_) + "]"
                       "\n   ServerName ( TCHAR*) Sales\n   NameLength1 ( short) -3\n   UserName ( TCHAR*) admin"
                       "\n   NameLength2 ( short)  5\n   Authentication ( TCHAR*) ***\n   NameLength3 ( short) -3"
                       "\n     RET:  SQL_SUCCESS\n"}),
              TakeDebugOutput());
}

}  // namespace

// The hosted driver follows the file (.accdb and .accde need the Access
// Database Engine's), unless the string or the data source asks for one of
// the two; nothing else is ever sent as the driver.
TEST_F(Connections, TheHostedDriverFollowsTheFileOrWhatIsAskedFor) {
    const std::string jet = "Microsoft Access Driver (*.mdb)";
    const std::string engine = "Microsoft Access Driver (*.mdb, *.accdb)";
    // ComposedForDriverConnect always names the .mdb driver, so this test needs a version that
    // takes the driver as a parameter. User and password stay empty throughout.
    auto composed = [](const std::string& driver, const std::string& path) {
        return "DRIVER={" + driver + "};UID=;PWD=;DBQ=" + path;
    };
    // The order of precedence: HostedDriver in the string, then the data source's, then the file's
    // extension in any letter case. AskedEngine with the .mdb driver in the string therefore gives
    // that driver, and without it the engine's.
    const struct {
        const char* in;
        std::string composed;
    } cases[] = {
        {"DBQ=C:\\new.accdb", composed(engine, "C:\\new.accdb")},
        {"DBQ=C:\\NEW.ACCDE", composed(engine, "C:\\NEW.ACCDE")},
        {"DBQ=C:\\old.mdb", composed(jet, "C:\\old.mdb")},
        {"DBQ=C:\\old.mdb;HostedDriver={Microsoft Access Driver (*.mdb, *.accdb)}", composed(engine, "C:\\old.mdb")},
        {"HostedDriver=Microsoft Access Driver (*.mdb);DBQ=C:\\new.accdb", composed(jet, "C:\\new.accdb")},
        {"DSN=Newer", composed(engine, "C:\\n.accdb")},
        {"DSN=AskedEngine", composed(engine, "C:\\s.mdb")},
        {"DSN=AskedEngine;HostedDriver=Microsoft Access Driver (*.mdb)", composed(jet, "C:\\s.mdb")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(SQL_SUCCESS, DriverConnect(Wide(c.in)));
        EXPECT_EQ(Strings{DriverConnectSent(c.composed)}, NewCalls());
    }

    // Any other driver is refused unsent.
    EXPECT_EQ(SQL_ERROR, DriverConnect(L"DBQ=C:\\old.mdb;HostedDriver={SQL Server}"));
    EXPECT_EQ(Strings{}, NewCalls());
    SQLWCHAR state[6] = {};
    SQLWCHAR message[600] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    auto getDiagRec = DriverExport<decltype(&SQLGetDiagRecW)>(*folder_, "SQLGetDiagRecW");
    ASSERT_EQ(SQL_SUCCESS, getDiagRec(SQL_HANDLE_DBC, hdbc_, 1, state, &native, message, 600, &length));
    EXPECT_EQ(std::wstring(L"HY024"), reinterpret_cast<wchar_t*>(state));
}

// When the server has no such driver (its driver manager answers IM002), a
// file the other one can open is tried through the other one; when neither
// is there, the driver's record names the driver looked for and where it
// comes from, ahead of the server's.
TEST_F(Connections, AMissingHostedDriverIsReplacedWhereTheOtherCanOpenTheFileOrNamed) {
    WriteScript(*folder_, "RpcSQLDriverConnect result=-1\n"
                          "RpcSQLGetDiagRec result=0 Sqlstate=\"IM002\" NativeError=0 "
                          "MessageText=\"no such driver\" TextLength=14\n");
    auto getDiagRec = DriverExport<decltype(&SQLGetDiagRecW)>(*folder_, "SQLGetDiagRecW");
    // Returns state and message as one text, so a single comparison checks both.
    auto first = [&]() {
        SQLWCHAR state[6] = {};
        SQLWCHAR message[600] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        EXPECT_EQ(SQL_SUCCESS, getDiagRec(SQL_HANDLE_DBC, hdbc_, 1, state, &native, message, 600, &length));
        return std::wstring(reinterpret_cast<wchar_t*>(state)) + L" " + reinterpret_cast<wchar_t*>(message);
    };
    // The log line of the driver asking for the server's first record after a failed connect. The
    // answer decides whether the other hosted driver is tried.
    const std::string look = "RpcSQLGetDiagRec HandleType=2 Handle=" + std::string(ConnectionText) +
                             " RecNumber=1 BufferLength=600";

    // An .mdb: Jet's driver, then the engine's, which opens .mdb files too.
    EXPECT_EQ(SQL_ERROR, DriverConnect(L"DBQ=C:\\old.mdb"));
    // Two rounds of connect and look. The script gives the same IM002 to both attempts, so the
    // replacement fails as well and the message has to name both drivers.
    EXPECT_EQ((Strings{DriverConnectSent("DRIVER={Microsoft Access Driver (*.mdb)};UID=;PWD=;DBQ=C:\\old.mdb"), look,
                       DriverConnectSent("DRIVER={Microsoft Access Driver (*.mdb, *.accdb)};UID=;PWD=;DBQ=C:\\old.mdb"),
                       look}),
              NewCalls());
    EXPECT_EQ(L"IM002 [Lumetra][Lumetra ODBC Driver]Data source name not found and no default driver specified: "
              L"neither the hosted driver \"Microsoft Access Driver (*.mdb)\" nor \"Microsoft Access Driver (*.mdb, "
              L"*.accdb)\" is installed for 32-bit programs; the second comes with the Microsoft Access Database "
              L"Engine redistributable, 32-bit",
              first());

    // An .accdb: only the engine's driver opens it.
    EXPECT_EQ(SQL_ERROR, DriverConnect(L"DBQ=C:\\new.accdb"));
    // One round only, without a second attempt. The exact list also shows that reading the record
    // just before caused no remote call: the driver's own record was returned from its side.
    EXPECT_EQ((Strings{DriverConnectSent("DRIVER={Microsoft Access Driver (*.mdb, *.accdb)};UID=;PWD=;DBQ=C:\\new.accdb"),
                       look}),
              NewCalls());
    EXPECT_EQ(L"IM002 [Lumetra][Lumetra ODBC Driver]Data source name not found and no default driver specified: "
              L"the hosted driver \"Microsoft Access Driver (*.mdb, *.accdb)\" is not installed for 32-bit "
              L"programs; it comes with the Microsoft Access Database Engine redistributable, 32-bit",
              first());

    // Another failure is the server's alone.
    WriteScript(*folder_, "RpcSQLDriverConnect result=-1\n"
                          "RpcSQLGetDiagRec result=0 Sqlstate=\"HY000\" MessageText=\"bad file\" TextLength=8\n");
    EXPECT_EQ(SQL_ERROR, DriverConnect(L"DBQ=C:\\old.mdb"));
    // One connect and one look: the other driver could open an .mdb file too, but only IM002 leads
    // to a second attempt.
    EXPECT_EQ(2u, NewCalls().size());
    EXPECT_EQ(L"HY000 bad file", first());

    // A refusal without a record of the server's gets one of the driver's:
    // the file is missing, or it is there and the Access driver gave no reason.
    const std::wstring present = L"C:\\lumetra-present.mdb";
    // A real file is needed because the two messages differ by whether the path exists. It is
    // opened without sharing, so the handle is closed before the connect looks at it.
    HANDLE file = CreateFileW(present.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    WriteScript(*folder_, "RpcSQLDriverConnect result=-1\nRpcSQLGetDiagRec result=100\n");
    // Relies on there being no C:\old.mdb where the test runs; if it existed, the other message
    // would come back.
    EXPECT_EQ(SQL_ERROR, DriverConnect(L"DBQ=C:\\old.mdb"));
    EXPECT_EQ(L"08001 [Lumetra][Lumetra ODBC Driver]Client unable to establish connection: the file C:\\old.mdb does "
              L"not exist; give the full path of an Access database in DBQ",
              first());
    EXPECT_EQ(SQL_ERROR, DriverConnect(L"DBQ=" + present));
    EXPECT_EQ(L"HY000 [Lumetra][Lumetra ODBC Driver]General error: the Access driver could not open " + present +
                  L" and gave no reason; check that the file exists and is an Access database (.mdb or .accdb)",
              first());
    NewCalls();
    DeleteFileW(present.c_str());
}

// A data source that does not exist is refused unsent on both connect
// functions, naming it (a Driver Manager in front answers the same).
TEST_F(Connections, AnUnknownDataSourceIsIM002WithItsName) {
    // Expects a record to exist, in contrast to firstState() above, which accepts that there is
    // none.
    auto first = [&] {
        SQLWCHAR state[6] = {};
        SQLWCHAR message[600] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        auto getDiagRec = DriverExport<decltype(&SQLGetDiagRecW)>(*folder_, "SQLGetDiagRecW");
        EXPECT_EQ(SQL_SUCCESS, getDiagRec(SQL_HANDLE_DBC, hdbc_, 1, state, &native, message, 600, &length));
        return std::wstring(reinterpret_cast<wchar_t*>(state)) + L" " + reinterpret_cast<wchar_t*>(message);
    };
    // One text for both functions, so they cannot drift apart in what they tell the user.
    const std::wstring expected = L"IM002 [Lumetra][Lumetra ODBC Driver]Data source name not found and no default "
                                  L"driver specified: there is no data source \"Unknown\"; create it (odbcq "
                                  L"--configure, or the ODBC Data Source Administrator) or give DBQ instead";
    EXPECT_EQ(SQL_ERROR, DriverConnect(L"DSN=Unknown"));
    EXPECT_EQ(Strings{}, NewCalls());
    EXPECT_EQ(expected, first());
    std::wstring server = L"Unknown";
    // User and password are null with length 0 here, so the missing data source is the only thing
    // left to refuse.
    EXPECT_EQ(SQL_ERROR, connect_(hdbc_, &server[0], SQL_NTS, nullptr, 0, nullptr, 0));
    EXPECT_EQ(Strings{}, NewCalls());
    EXPECT_EQ(expected, first());
}
