// The entry-point frame as an application meets it: a forwarded call
// returns the server's result unchanged, writes a handle of the driver's
// that carries the server's value into the application's variable, and
// traces itself only while the trace switch is on; a failing remote call
// ends in SQL_ERROR with one report.
#include <windows.h>
#include <sql.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string>
#include <vector>

#include "debug_output.h"
#include "driver_folder.h"

using Strings = std::vector<std::string>;

namespace {

// The exports are looked up by name at run time, so the compiler cannot check these signatures
// against the driver; parameters and calling convention must match the export exactly.
typedef SQLRETURN(SQL_API* AllocEnvFunction)(SQLHENV*);
typedef SQLRETURN(SQL_API* FreeEnvFunction)(SQLHENV);

// Gives sixteen upper-case hex digits padded with zeros and without a prefix, so 0x12FF40 becomes
// "000000000012FF40". The expected trace texts put the "0x" in front themselves.
std::string PointerText(const void* pointer) {
    char text[32];
    snprintf(text, sizeof(text), "%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    return text;
}

class FrameTest : public testing::Test {
protected:
    // Runs once for all tests of the fixture. The driver has to be loaded before its exports can
    // be looked up, and the addresses found stay valid only until TearDownTestSuite unloads it.
    static void SetUpTestSuite() {
        folder = new DriverFolder(PrepareDriverFolder("frame"));
        LoadDriver(*folder);
        allocEnv = DriverExport<AllocEnvFunction>(*folder, "SQLAllocEnv");
        freeEnv = DriverExport<FreeEnvFunction>(*folder, "SQLFreeEnv");
        traceEnabled = DriverExport<volatile LONG*>(*folder, "TraceEnabled");
    }

    static void TearDownTestSuite() {
        // Unloading still needs the folder object, so the delete comes after it. The export
        // pointers are not reset and must not be used from here on.
        UnloadDriver(*folder);
        delete folder;
        folder = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(allocEnv, nullptr);
        ASSERT_NE(freeEnv, nullptr);
        ASSERT_NE(traceEnabled, nullptr);
        // Drops what was captured earlier, because the tests compare the complete list of debug
        // strings.
        ClearDebugOutput();
    }

    // The switch is a variable inside the loaded driver, which all tests share; without this reset
    // a test that turned it on would make the next one trace.
    void TearDown() override { *traceEnabled = 0; }

    static DriverFolder* folder;
    static AllocEnvFunction allocEnv;
    static FreeEnvFunction freeEnv;
    // Points at a variable the driver exports, not at a function: a store through it flips the
    // switch in the driver itself, and volatile keeps the compiler from dropping that store.
    static volatile LONG* traceEnabled;
};

DriverFolder* FrameTest::folder = nullptr;
AllocEnvFunction FrameTest::allocEnv = nullptr;
FreeEnvFunction FrameTest::freeEnv = nullptr;
volatile LONG* FrameTest::traceEnabled = nullptr;

}  // namespace

TEST_F(FrameTest, ForwardsTheCallAndStaysSilentWhileTheSwitchIsOff) {
    WriteScript(*folder, "RpcSQLAllocEnv result=0 EnvironmentHandle=0x1122334455667788\n");
    // The number of calls recorded so far, so that CallsAfter can leave them out of the
    // comparison.
    size_t before = ReadCalls(*folder).size();
    SQLHENV environment = nullptr;
    EXPECT_EQ(allocEnv(&environment), SQL_SUCCESS);
    ASSERT_NE(environment, nullptr);
    // The application must not see the raw server value. The number fills all eight bytes, so a
    // cut to 32 bits would show in the call checked below.
    EXPECT_NE(reinterpret_cast<uintptr_t>(environment), 0x1122334455667788ull);
    // The handle carries the server's value to the next call's wire.
    WriteScript(*folder, "RpcSQLFreeEnv result=0\n");
    EXPECT_EQ(freeEnv(environment), SQL_SUCCESS);
    // The wire record is decimal: 1234605616436508552 is 0x1122334455667788.
    EXPECT_EQ(CallsAfter(*folder, before),
              (Strings{"RpcSQLAllocEnv", "RpcSQLFreeEnv EnvironmentHandle=1234605616436508552"}));
    EXPECT_TRUE(TakeDebugOutput().empty());
}

TEST_F(FrameTest, OneSuccessfulCallIsOneTraceString) {
    WriteScript(*folder, "RpcSQLAllocEnv result=0 EnvironmentHandle=42\n");
    *traceEnabled = 1;
    SQLHENV environment = nullptr;
    EXPECT_EQ(allocEnv(&environment), SQL_SUCCESS);
    // The trace shows the address of the application's variable, not the 42 written into it, and
    // entry and result share one string.
    EXPECT_EQ(TakeDebugOutput(), (Strings{"\n QelOdbcDriver: SQLAllocEnv\n   EnvironmentHandle ( void*) [0x" +
                                          PointerText(&environment) + "]\n     RET:  SQL_SUCCESS\n"}));
}

// ODBC's return codes pass unchanged; an answer that is none of them
// never reaches the application: it becomes SQL_ERROR with a record.
TEST_F(FrameTest, ReturnsTheServersResultUnchangedAndNamesItInTheTrace) {
    // The result the server is scripted to give, the code the application must get, and the name
    // the trace must show for it.
    const struct {
        int result;
        int returned;
        const char* record;
    } cases[] = {
        {SQL_SUCCESS_WITH_INFO, SQL_SUCCESS_WITH_INFO, "SQL_SUCCESS_WITH_INFO"},
        {SQL_STILL_EXECUTING, SQL_STILL_EXECUTING, "SQL_STILL_EXECUTING"},
        {SQL_NEED_DATA, SQL_NEED_DATA, "SQL_NEED_DATA"},
        {SQL_NO_DATA, SQL_NO_DATA, "SQL_NO_DATA"},
        {SQL_INVALID_HANDLE, SQL_INVALID_HANDLE, "SQL_INVALID_HANDLE"},
        {SQL_ERROR, SQL_ERROR, "SQL_ERROR"},
        {7, SQL_ERROR, "SQL_ERROR"},
        {-300, SQL_ERROR, "SQL_ERROR"},
    };
    typedef SQLRETURN(SQL_API * GetDiagRecFunction)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*,
                                                     SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*);
    auto getDiagRec = DriverExport<GetDiagRecFunction>(*folder, "SQLGetDiagRecW");
    *traceEnabled = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        WriteScript(*folder, "RpcSQLAllocEnv result=" + std::to_string(c.result) + " EnvironmentHandle=5\n");
        SQLHENV environment = nullptr;
        EXPECT_EQ(allocEnv(&environment), c.returned);
        Strings output = TakeDebugOutput();
        // Must be fatal, since output[0] is read next.
        ASSERT_EQ(output.size(), 1u) << c.record;
        std::string tail = std::string("\n     RET:  ") + c.record + "\n";
        // Compares only the end of the string. The tail for SQL_ERROR has 22 characters, so a
        // string of 100 is cut at 78; the min makes a shorter string start at 0 instead of
        // wrapping below zero.
        EXPECT_EQ(output[0].substr(output[0].size() - std::min(output[0].size(), tail.size())), tail);
        // Only the rows with 7 and -300 go on, where the driver replaced the result and has a
        // record of its own to show.
        if (c.result == c.returned) continue;
        *traceEnabled = 0;
        // The switch is off during these reads, so no trace of them can join the output that the
        // next row expects to be a single string.
        SQLWCHAR sqlstate[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[300] = {};
        // The failed allocation left no environment to ask, so the record is read through the null
        // handle.
        EXPECT_EQ(getDiagRec(SQL_HANDLE_ENV, SQL_NULL_HANDLE, 1, sqlstate, &native, message, 300, nullptr),
                  SQL_SUCCESS);
        EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(sqlstate)), L"HY000");
        EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(message)),
                  L"[Lumetra][Lumetra ODBC Driver]General error: the server answered " + std::to_wstring(c.result) +
                      L", which is not an ODBC return code");
        *traceEnabled = 1;
    }
}

TEST_F(FrameTest, ACallThatRaisesReportsWithItsRecordsThenItsResult) {
    // The server answers the call with a fault: the run time raises it here.
    WriteScript(*folder, "RpcSQLAllocEnv raise=1722\n");
    // A non-null start value, so that the null found afterwards must have been written by the
    // driver.
    SQLHENV environment = reinterpret_cast<SQLHENV>(0x77);

    EXPECT_EQ(allocEnv(&environment), SQL_ERROR);
    EXPECT_EQ(environment, nullptr) << "a failed allocation hands out the null handle";
    EXPECT_EQ(TakeDebugOutput(), (Strings{"\n *** QelOdbcDriver: \n *** Runtime reported exception 0x6ba = 1722\n"}));

    *traceEnabled = 1;
    // The script still raises. With the trace on, the report joins the entry text in one string
    // and the result follows in a second one.
    EXPECT_EQ(allocEnv(&environment), SQL_ERROR);
    EXPECT_EQ(TakeDebugOutput(),
              (Strings{"\n QelOdbcDriver: SQLAllocEnv\n   EnvironmentHandle ( void*) [0x" + PointerText(&environment) +
                           "]\n *** QelOdbcDriver: \n *** Runtime reported exception 0x6ba = 1722\n",
                       "\n     RET:  SQL_ERROR\n"}));
}

TEST_F(FrameTest, ANullOutputReferenceEndsInTheReportBeforeAnythingIsSent) {
    WriteScript(*folder, "RpcSQLAllocEnv result=0 EnvironmentHandle=5\n");
    size_t before = ReadCalls(*folder).size();
    // The script would let this call succeed, so SQL_ERROR and the empty call list together show
    // that it ended inside the driver.
    EXPECT_EQ(allocEnv(nullptr), SQL_ERROR);
    EXPECT_EQ(TakeDebugOutput(), (Strings{"\n *** QelOdbcDriver: \n *** Runtime reported exception 0x6f4 = 1780\n"}));
    EXPECT_TRUE(CallsAfter(*folder, before).empty());
}
