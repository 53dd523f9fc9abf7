// Bound parameters as an application meets them: what SQLSetParam and
// SQLBindParam send and record, and how SQLExecute and SQLExecDirectW write
// every recorded parameter to the server before the call and read it back
// after.  Each test uses statement handle values of its own.
#include "binding_fixture.h"

#include <stdio.h>
#include <string.h>

#include "debug_output.h"

namespace {

// The statement handle prints in decimal, so 0x6100 is expected as "RpcSQLExecute
// StatementHandle=24832".
std::string ExecuteLine(unsigned long long statement) {
    return "RpcSQLExecute StatementHandle=" + std::to_string(statement);
}

// The expected line fixes ParameterScale at 0, so this helper fits only bindings made with a scale
// of 0. The length is the one that reaches the server, which can differ from the one the
// application passed.
std::string SetParamLine(unsigned long long statement, int number, int valueType, int parameterType,
                         long long length) {
    return "RpcSQLSetParam StatementHandle=" + std::to_string(statement) + " ParameterNumber=" +
           std::to_string(number) + " ValueType=" + std::to_string(valueType) + " ParameterType=" +
           std::to_string(parameterType) + " LengthPrecision=" + std::to_string(length) + " ParameterScale=0";
}

// The report names the same code twice, in hexadecimal and in decimal: 0x6ba is 1722. The
// comparison is exact, so the leading newline and the trailing blanks count.
const std::string Report1722 = "\n *** QelOdbcDriver: \n *** Runtime reported exception 0x6ba = 1722\n";

}  // namespace

// Adds helpers for parameters of exactly 8 bytes to the binding fixture. SetParameters binds them,
// and Writes and Reads build the lines an execute is expected to log for them, so a test can join
// these in the order of its parameters.
class BoundParameters : public BindingTest {
protected:
    // Parameters 1..n of statement, each an 8-byte value with its indicator.
    std::vector<ServerPair> SetParameters(unsigned long long statement, int n, char (*values)[8], SQLLEN* indicators) {
        // ODBC numbers parameters from 1 while the arrays start at 0, so values[0] becomes
        // parameter 1. The driver keeps using these addresses at execute time, so the caller's
        // arrays must outlive the executes.
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(driver_.setParam(Statement(statement), static_cast<SQLUSMALLINT>(i + 1), SQL_C_BINARY, SQL_BINARY, 8,
                                       0, values[i], &indicators[i]),
                      SQL_SUCCESS);
        }
        // Collecting the pairs also uses up the logged SQLSetParam lines: tests that call NewCalls
        // after the next execute expect to find only that execute's lines.
        return NewPairs();
    }

    // The lines of writing (or reading back) one parameter of 8 bytes.
    static Strings Writes(const ServerPair& pair, const char* value, long indicator) {
        // The value goes first and its indicator second. The indicator takes 4 bytes on the server
        // although the application's SQLLEN is wider, hence the long parameter and the length 4.
        return {WriteLine(Hex(value, 8), pair.value, 8), WriteLine(HexOf(indicator), pair.indicator, 4)};
    }
    // Same order as Writes. The expected bytes are the ones written before, which holds as long as
    // nothing changes the server's buffers between the write and the read.
    static Strings Reads(const ServerPair& pair, const char* value, long indicator) {
        return {ReadLine(Hex(value, 8), pair.value, 8), ReadLine(HexOf(indicator), pair.indicator, 4)};
    }
};

namespace {

// Pairs the SQLSTATE with the native error so that one comparison covers both.
struct StateAndNative {
    std::wstring state;
    SQLINTEGER native;
    bool operator==(const StateAndNative& other) const { return state == other.state && native == other.native; }
};

// The first diagnostic record of a statement, through the driver.
StateAndNative FirstState(const DriverFolder& folder, SQLHSTMT statement) {
    // The function is looked up in the driver by name, so its signature has to be spelled out here
    // and must match the ODBC prototype, calling convention included.
    auto getDiagRec = DriverExport<SQLRETURN(SQL_API*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*,
                                                       SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*)>(folder, "SQLGetDiagRecW");
    // An empty state with native error 0 is what a caller gets when the export is missing or the
    // statement has no record, so a comparison with an expected state fails instead of crashing.
    StateAndNative found = {L"", 0};
    // Five characters of SQLSTATE and the terminator.
    SQLWCHAR sqlstate[6] = {};
    // Record numbers start at 1. The message text is not wanted, so its buffer is null with length
    // 0; SQL_SUCCEEDED also accepts SQL_SUCCESS_WITH_INFO, which a driver may return for a text
    // that did not fit.
    if (getDiagRec != nullptr &&
        SQL_SUCCEEDED(getDiagRec(SQL_HANDLE_STMT, statement, 1, sqlstate, &found.native, nullptr, 0, nullptr))) {
        // The cast relies on SQLWCHAR and wchar_t both being 16 bits wide on Windows.
        found.state = reinterpret_cast<wchar_t*>(sqlstate);
    }
    return found;
}

}  // namespace

// The log must show four writes, the execute and four reads, with parameter 1 before parameter 2
// in both halves. The variables must then hold their old values, because the server echoes what it
// was given.
TEST_F(BoundParameters, AnExecuteWritesEachValueThenIndicatorAndReadsThemBackInTheSameOrder) {
    const unsigned long long s = 0x6100;
    long id = 42;
    SQLLEN idIndicator = 4;
    char name[10] = "abc";
    SQLLEN nameIndicator = SQL_NTS;
    EXPECT_EQ(driver_.setParam(Statement(s), 1, SQL_C_SLONG, SQL_INTEGER, 4, 0, &id, &idIndicator), SQL_SUCCESS);
    // The column size does not fit in 32 bits. Only its low half is sent: 0x10000000A becomes 0xA,
    // the 10 expected in the SQLSetParam line below.
    EXPECT_EQ(driver_.setParam(Statement(s), 2, SQL_C_CHAR, SQL_VARCHAR, 0x10000000A, 0, name, &nameIndicator),
              SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{SetParamLine(s, 1, SQL_C_SLONG, SQL_INTEGER, 4),
                                   SetParamLine(s, 2, SQL_C_CHAR, SQL_VARCHAR, 10)}));
    std::vector<ServerPair> pairs = NewPairs();
    // An ASSERT rather than an EXPECT, because the pairs are indexed below and a short vector
    // would be read past its end.
    ASSERT_EQ(pairs.size(), 2u);

    EXPECT_EQ(driver_.execute(Statement(s)), SQL_SUCCESS);
    // The text moves as its whole 10-byte buffer, terminator and zero padding included, even
    // though its indicator is SQL_NTS. The long moves as 4 bytes.
    EXPECT_EQ(NewCalls(), (Strings{WriteLine(HexOf(42), pairs[0].value, 4), WriteLine(HexOf(4), pairs[0].indicator, 4),
                                   WriteLine(Hex(name, 10), pairs[1].value, 10),
                                   WriteLine(HexOf(SQL_NTS), pairs[1].indicator, 4), ExecuteLine(s),
                                   ReadLine(HexOf(42), pairs[0].value, 4), ReadLine(HexOf(4), pairs[0].indicator, 4),
                                   ReadLine(Hex(name, 10), pairs[1].value, 10),
                                   ReadLine(HexOf(SQL_NTS), pairs[1].indicator, 4)}));
    // Looks at the server's buffer itself rather than at the log, so a line that was logged
    // without its bytes arriving would be noticed.
    char serverName[10];
    ReadServer(pairs[1].value, serverName, 10);
    EXPECT_EQ(std::string(serverName), "abc") << "the server's buffer holds the value";
    // The read back has stored into these variables by now, so unchanged values mean that the
    // round trip lost nothing.
    EXPECT_EQ(id, 42);
    EXPECT_EQ(idIndicator, 4);
    EXPECT_EQ(nameIndicator, SQL_NTS);
    EXPECT_TRUE(TakeDebugOutput().empty());
}

// A fixed-length C type's LengthPrecision is the column's precision, not
// the variable's size (10 for an INTEGER column): whatever length the server
// gives its buffer, no more than the type's size moves to or from the
// application's variable.
TEST_F(BoundParameters, AFixedLengthTypeMovesNoMoreThanItsOwnSize) {
    const unsigned long long s = 0x6A00;
    long id = 42;
    SQLLEN idIndicator = 4;
    double price = 2.5;
    SQLLEN priceIndicator = 8;
    // Precision 10 for a 4-byte long and, in the next call, 15 for an 8-byte double: in both cases
    // the precision exceeds the variable, and moving that many bytes would run past its end.
    EXPECT_EQ(driver_.setParam(Statement(s), 1, SQL_C_SLONG, SQL_INTEGER, 10, 0, &id, &idIndicator), SQL_SUCCESS);
    EXPECT_EQ(driver_.setParam(Statement(s), 2, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &price, &priceIndicator),
              SQL_SUCCESS);
    // The precision itself still reaches the server unchanged; the limit applies to the transfers,
    // not to the binding.
    EXPECT_EQ(NewCalls(), (Strings{SetParamLine(s, 1, SQL_C_SLONG, SQL_INTEGER, 10),
                                   SetParamLine(s, 2, SQL_C_DOUBLE, SQL_DOUBLE, 15)}));
    std::vector<ServerPair> pairs = NewPairs();
    ASSERT_EQ(pairs.size(), 2u);

    EXPECT_EQ(driver_.execute(Statement(s)), SQL_SUCCESS);
    // The lengths are 4 and 8 in both directions, not 10 and 15.
    EXPECT_EQ(NewCalls(), (Strings{WriteLine(HexOf(42), pairs[0].value, 4), WriteLine(HexOf(4), pairs[0].indicator, 4),
                                   WriteLine(Hex(&price, 8), pairs[1].value, 8),
                                   WriteLine(HexOf(8), pairs[1].indicator, 4), ExecuteLine(s),
                                   ReadLine(HexOf(42), pairs[0].value, 4), ReadLine(HexOf(4), pairs[0].indicator, 4),
                                   ReadLine(Hex(&price, 8), pairs[1].value, 8),
                                   ReadLine(HexOf(8), pairs[1].indicator, 4)}));
    EXPECT_EQ(id, 42);
    EXPECT_EQ(price, 2.5);
}

// An indicator travels as 4 bytes but lands in an 8-byte SQLLEN. It has to be sign-extended, or
// the negative ODBC codes would come back as large positive lengths.
TEST_F(BoundParameters, IndicatorsComeBackWidenedWithTheirSign) {
    const unsigned long long s = 0x6200;
    char value[1][8] = {"1234567"};
    SQLLEN indicator[1];
    std::vector<ServerPair> pairs = SetParameters(s, 1, value, indicator);
    ASSERT_EQ(pairs.size(), 1u);
    // Two negative codes, -3 and -1, and one plain length, to cover both signs.
    for (SQLLEN before : {static_cast<SQLLEN>(SQL_NTS), static_cast<SQLLEN>(SQL_NULL_DATA), static_cast<SQLLEN>(7)}) {
        // The parameter is bound once, before the loop. The new value takes effect because the
        // indicator is read at the time of the execute.
        indicator[0] = before;
        EXPECT_EQ(driver_.execute(Statement(s)), SQL_SUCCESS);
        EXPECT_EQ(indicator[0], before) << "an indicator the server leaves alone";
    }
    // The server changes the length to SQL_NULL_DATA.
    Script("RpcReadServerMemory ClientBuffer=hex:ffffffff\n");
    // Starts from a positive length, so that the -1 below can only have come from the server.
    indicator[0] = 7;
    EXPECT_EQ(driver_.execute(Statement(s)), SQL_SUCCESS);
    // The four bytes ff ff ff ff are -1 as a signed 32-bit number. Widened without the sign they
    // would give 4294967295.
    EXPECT_EQ(indicator[0], -1);
}

TEST_F(BoundParameters, EveryParameterIsReadBackWhateverTheExecuteReturned) {
    const unsigned long long s = 0x6300;
    char values[2][8] = {"first..", "second."};
    SQLLEN indicators[2] = {8, 8};
    std::vector<ServerPair> pairs = SetParameters(s, 2, values, indicators);
    ASSERT_EQ(pairs.size(), 2u);
    // The first three cases return a code from the server, and the last raises an exception in the
    // remote call, which the driver turns into SQL_ERROR.
    const struct {
        const char* script;
        SQLRETURN result;
    } cases[] = {{"result=-1", SQL_ERROR}, {"result=100", SQL_NO_DATA}, {"result=99", SQL_NEED_DATA},
                 {"raise=1722", SQL_ERROR}};
    for (const auto& c : cases) {
        Script(std::string("RpcSQLExecute ") + c.script + "\n");
        EXPECT_EQ(driver_.execute(Statement(s)), c.result) << c.script;
        // The expected lines are the same in all four cases: what the execute returned has no
        // influence on the read back.
        EXPECT_EQ(NewCalls(), Join({Writes(pairs[0], values[0], 8), Writes(pairs[1], values[1], 8), {ExecuteLine(s)},
                                    Reads(pairs[0], values[0], 8), Reads(pairs[1], values[1], 8)}))
            << c.script;
    }
    // Output is taken once, after the loop. A single report shows that the raised exception was
    // printed and that the cases with a mere return code printed nothing.
    EXPECT_EQ(TakeDebugOutput(), (Strings{Report1722}));
}

// For SQL_NTS the driver counts the characters itself and includes the terminator: "SELECT 1" has
// 8 and is sent as 9. An explicit length is passed on as it is and adds no terminator, so 6 sends
// just "SELECT".
TEST_F(BoundParameters, ExecDirectCountsTheTerminatorOfAnNtsText) {
    const unsigned long long s = 0x6400;
    SQLWCHAR text[] = {'S', 'E', 'L', 'E', 'C', 'T', ' ', '1', 0};
    const struct {
        SQLINTEGER length;
        const char* sent;
    } cases[] = {
        {SQL_NTS, "StatementText=[9]\"SELECT 1\\0\" TextLength=9"},
        {6, "StatementText=[6]\"SELECT\" TextLength=6"},
        {8, "StatementText=[8]\"SELECT 1\" TextLength=8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(driver_.execDirect(Statement(s), text, c.length), SQL_SUCCESS);
        // The statement has no recorded parameters, so there are no memory transfers around the
        // call.
        EXPECT_EQ(NewCalls(), (Strings{"RpcSQLExecDirect StatementHandle=" + std::to_string(s) + " " + c.sent}))
            << "without parameter records exactly one remote call";
    }
}

// The trace of SQLExecDirectW reports how many parameters are recorded for the statement: 0 at
// first, 2 after SetParameters.
TEST_F(BoundParameters, ExecDirectTracesTheNumberOfParameterRecords) {
    const unsigned long long s = 0x6500;
    SQLWCHAR text[] = {'X', 0};
    *driver_.traceEnabled = 1;
    EXPECT_EQ(driver_.execDirect(Statement(s), text, SQL_NTS), SQL_SUCCESS);
    Strings output = TakeDebugOutput();
    ASSERT_EQ(output.size(), 1u);
    // TextLength is traced as the application passed it, -3 for SQL_NTS, not as the counted length
    // that goes to the server.
    EXPECT_NE(output[0].find("\n   TextLength ( long)       -3\n   SetParam Items ( long)        0\n     RET:  SQL_SUCCESS"),
              std::string::npos)
        << output[0];
    *driver_.traceEnabled = 0;
    // Tracing is off while the parameters are bound. Otherwise the traces of SQLSetParam would
    // join the output and the count of one entry below would fail.
    char values[2][8] = {};
    SQLLEN indicators[2] = {};
    SetParameters(s, 2, values, indicators);
    *driver_.traceEnabled = 1;
    EXPECT_EQ(driver_.execDirect(Statement(s), text, SQL_NTS), SQL_SUCCESS);
    output = TakeDebugOutput();
    ASSERT_EQ(output.size(), 1u);
    EXPECT_NE(output[0].find("\n   SetParam Items ( long)        2\n"), std::string::npos) << output[0];
}

// A null text is refused in two different places, depending on the length. The two calls differ in
// what is sent, what is printed and which native error is recorded.
TEST_F(BoundParameters, ExecDirectWithoutText) {
    const unsigned long long s = 0x6600;
    char values[1][8] = {"value.."};
    SQLLEN indicator[1] = {8};
    std::vector<ServerPair> pairs = SetParameters(s, 1, values, indicator);
    ASSERT_EQ(pairs.size(), 1u);
    // With SQL_NTS there is nothing to count: nothing is sent at all.
    EXPECT_EQ(driver_.execDirect(Statement(s), nullptr, SQL_NTS), SQL_ERROR);
    // The check comes before the parameters are written: the statement has a recorded parameter,
    // yet not even that is transferred.
    EXPECT_EQ(NewCalls(), Strings());
    EXPECT_TRUE(TakeDebugOutput().empty());
    // Native error 0 because the driver refused the call on its own, without an exception from the
    // run time.
    EXPECT_EQ(FirstState(folder_, Statement(s)), (StateAndNative{L"HY009", 0}));
    // With a length the run time refuses the null reference; the parameters
    // are written before and read back after, as always.
    EXPECT_EQ(driver_.execDirect(Statement(s), nullptr, 5), SQL_ERROR);
    // There is no SQLExecDirect line between the writes and the reads, because the run time raises
    // the exception before the call leaves the client.
    EXPECT_EQ(NewCalls(), Join({Writes(pairs[0], values[0], 8), Reads(pairs[0], values[0], 8)}));
    // 1780 is RPC_X_NULL_REF_POINTER, the run time's complaint about a null pointer passed for a
    // reference parameter.
    EXPECT_EQ(TakeDebugOutput(), (Strings{"\n *** QelOdbcDriver: \n *** Runtime reported exception 0x6f4 = 1780\n"}));
    // The state is the same as for the first refusal; the native error now carries the exception
    // code and tells the two apart.
    EXPECT_EQ(FirstState(folder_, Statement(s)), (StateAndNative{L"HY009", 1780}));
}

// In each case SQLSetParam itself succeeds, and the following execute shows whether a record was
// kept: one would add writes and reads around the execute line.
TEST_F(BoundParameters, SetParamRecordsNothingThatCannotBeTransferred) {
    unsigned long long s = 0x6700;
    char value[8] = "value..";
    SQLLEN indicator = 8;
    const struct {
        const char* what;
        const char* script;
        SQLPOINTER value;
        bool withIndicator;
    } cases[] = {
        {"null ParameterValue and StrLen_or_Ind", "", nullptr, false},
        {"a negative server length", "RpcSQLSetParam ServerValueLength=-4\n", value, true},
        {"a zero server length", "RpcSQLSetParam ServerValueLength=0\n", value, true},
        {"no server value address", "RpcSQLSetParam ServerValueAddress=0\n", value, true},
    };
    for (const auto& c : cases) {
        // A new handle for each case, so that nothing recorded in one case can show up in the
        // execute of the next.
        s += 0x10;
        Script(c.script);
        EXPECT_EQ(driver_.setParam(Statement(s), 1, SQL_C_BINARY, SQL_BINARY, 8, 0, c.value,
                                   c.withIndicator ? &indicator : nullptr),
                  SQL_SUCCESS)
            << c.what;
        // The scripted reply is meant for the binding alone. It is cleared before the execute, and
        // the lines of the binding are dropped so that the check below sees the execute only.
        Script("");
        NewCalls();
        EXPECT_EQ(driver_.execute(Statement(s)), SQL_SUCCESS) << c.what;
        EXPECT_EQ(NewCalls(), (Strings{ExecuteLine(s)})) << c.what;
    }
}

// A parameter bound with a null buffer (a NULL, or data at execution with a
// null token) still sends its indicator, and reads it back; its value never
// moves, and SQLParamData hands back its null token.
TEST_F(BoundParameters, ANullBufferSendsItsIndicator) {
    const unsigned long long s = 0x6780;
    SQLLEN indicators[2] = {SQL_NULL_DATA, SQL_NULL_DATA};
    // The two parameters are bound through different functions, SQLSetParam and SQLBindParameter,
    // since both must keep a record for a null buffer when an indicator is given.
    EXPECT_EQ(driver_.setParam(Statement(s), 1, SQL_C_CHAR, SQL_VARCHAR, 8, 0, nullptr, &indicators[0]), SQL_SUCCESS);
    EXPECT_EQ(driver_.bindParameter(Statement(s), 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, nullptr, 0,
                                    &indicators[1]),
              SQL_SUCCESS);
    std::vector<ServerPair> pairs = NewPairs();
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(driver_.execute(Statement(s)), SQL_SUCCESS);
    // Five lines instead of nine: the two value writes and the two value reads are missing.
    EXPECT_EQ(NewCalls(), (Strings{WriteLine(HexOf(SQL_NULL_DATA), pairs[0].indicator, 4),
                                   WriteLine(HexOf(SQL_NULL_DATA), pairs[1].indicator, 4), ExecuteLine(s),
                                   ReadLine(HexOf(SQL_NULL_DATA), pairs[0].indicator, 4),
                                   ReadLine(HexOf(SQL_NULL_DATA), pairs[1].indicator, 4)}));
    // Changed without binding again. The next execute picks up the new indicator and treats
    // parameter 2 as data at execution.
    indicators[1] = SQL_DATA_AT_EXEC;
    Script("RpcSQLExecute result=99\nRpcSQLParamData result=99 Value=1\n");
    EXPECT_EQ(driver_.execute(Statement(s)), SQL_NEED_DATA);
    Strings calls = NewCalls();
    // The indicator of parameter 1, the marker and indicator of parameter 2, the execute, and the
    // two indicators read back make 6 lines.
    ASSERT_EQ(calls.size(), 6u);
    // The marker is 1 although this is parameter 2, because it counts the parameters given at
    // execution and parameter 1 is not one of them.
    EXPECT_EQ(calls[1], WriteLine("01", pairs[1].value, 1)) << "the marker of the first at execution";
    // Starts as a non-null address, so that the null found afterwards must have been stored by the
    // driver.
    SQLPOINTER asked = &indicators[0];
    EXPECT_EQ(driver_.paramData(Statement(s), &asked), SQL_NEED_DATA);
    EXPECT_EQ(asked, nullptr) << "the application's token, a null buffer";
    Script("");
    EXPECT_TRUE(TakeDebugOutput().empty());
}

TEST_F(BoundParameters, SetParamTracesTheApplicationAndServerAddresses) {
    const unsigned long long s = 0x6800;
    char value[8];
    SQLLEN indicator = 0;
    // A scripted server address makes the pServerAddr line of the trace predictable.
    Script("RpcSQLSetParam ServerValueAddress=0x00ABCDEF\n");
    *driver_.traceEnabled = 1;
    // Parameter 3 is bound with no parameter 1 or 2 before it; a binding does not depend on the
    // lower numbers.
    EXPECT_EQ(driver_.setParam(Statement(s), 3, SQL_C_BINARY, SQL_BINARY, 8, 0, value, &indicator), SQL_SUCCESS);
    Strings output = TakeDebugOutput();
    ASSERT_EQ(output.size(), 1u);
    char expected[200];
    // The addresses differ from run to run, so the expected text is built from the actual
    // variables, as 16 hexadecimal digits in capitals.
    snprintf(expected, sizeof(expected),
             "\n   StrLen_or_Ind ( __int64*) [0x%016llX]\n   pAddr ( void*) [0x%016llX]\n   pServerAddr ( void*) "
             "[0x0000000000ABCDEF]\n     RET:  SQL_SUCCESS\n",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&indicator)),
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(value)));
    EXPECT_NE(output[0].find(expected), std::string::npos) << output[0];
    char handle[32];
    snprintf(handle, sizeof(handle), "[0x%016llX]",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(Statement(s))));
    // Position 0 ties this part to the start of the trace, while the part checked above may be
    // found anywhere. The types print as -2, the value shared by SQL_C_BINARY and SQL_BINARY.
    EXPECT_EQ(output[0].find(std::string("\n QelOdbcDriver: SQLSetParam\n   StatementHandle ( void*) ") + handle +
                             "\n   ParameterNumber ( unsigned short)  3\n   ValueType ( short) -2\n   ParameterType ( "
                             "short) -2\n   LengthPrecision ( unsigned __int64) 8\n   ParameterScale ( short)  0\n"),
              0u)
        << output[0];
}

// SQLBindParam has to produce the same remote call, the same kind of record and the same transfers
// as SQLSetParam, so the expected lines are those of the SQLSetParam tests.
TEST_F(BoundParameters, BindParamTakesTheRecordedPathOfSetParam) {
    const unsigned long long s = 0x6900;
    unsigned char value[4] = {0x2A, 1, 2, 3};
    SQLLEN indicator = 4;
    EXPECT_EQ(driver_.bindParam(Statement(s), 1, SQL_C_BINARY, SQL_BINARY, 4, 0, value, &indicator), SQL_SUCCESS);
    // Checked before the execute, so that a change made by the binding itself is not hidden by the
    // read back.
    EXPECT_EQ(indicator, 4) << "the application's indicator is its own";
    EXPECT_EQ(NewCalls(), (Strings{SetParamLine(s, 1, SQL_C_BINARY, SQL_BINARY, 4)}));
    std::vector<ServerPair> pairs = NewPairs();
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(driver_.execute(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{WriteLine(Hex(value, 4), pairs[0].value, 4), WriteLine(HexOf(4), pairs[0].indicator, 4),
                                   ExecuteLine(s), ReadLine(Hex(value, 4), pairs[0].value, 4),
                                   ReadLine(HexOf(4), pairs[0].indicator, 4)}));
}

// A null StrLen_or_Ind: a fixed-length type goes with its size, text as
// terminated; nothing is written back, since the application has no
// indicator.
TEST_F(BoundParameters, AParameterWithoutIndicatorSendsTheOneOdbcImplies) {
    const unsigned long long s = 0x6980;
    long id = 7;
    char name[8] = "abc";
    EXPECT_EQ(driver_.bindParameter(Statement(s), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &id, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(driver_.setParam(Statement(s), 2, SQL_C_CHAR, SQL_VARCHAR, 7, 0, name, nullptr), SQL_SUCCESS);
    std::vector<ServerPair> pairs = NewPairs();
    ASSERT_EQ(pairs.size(), 2u);
    // Puts a value into the server's indicator that no step of the test sends. If the execute left
    // the indicator unwritten, 99 would appear in the read line instead of SQL_NTS.
    WriteServerIndicator(pairs[1].indicator, 99);
    EXPECT_EQ(driver_.execute(Statement(s)), SQL_SUCCESS);
    // The long gets the indicator 4, its size, not its precision 10; the text gets SQL_NTS. The
    // indicators are still fetched from the server, although the application has no variable to
    // receive them.
    EXPECT_EQ(NewCalls(), (Strings{WriteLine(HexOf(7), pairs[0].value, 4), WriteLine(HexOf(4), pairs[0].indicator, 4),
                                   WriteLine(Hex(name, 7), pairs[1].value, 7),
                                   WriteLine(HexOf(SQL_NTS), pairs[1].indicator, 4), ExecuteLine(s),
                                   ReadLine(HexOf(7), pairs[0].value, 4), ReadLine(HexOf(4), pairs[0].indicator, 4),
                                   ReadLine(Hex(name, 7), pairs[1].value, 7),
                                   ReadLine(HexOf(SQL_NTS), pairs[1].indicator, 4)}));
}

// SQLBindParameter on the server's interface: input parameters through the
// recorded path, with a server buffer that holds the application's whole
// buffer; what the interface cannot carry is refused before anything is
// sent and leaves the application's memory as it was.
TEST_F(BoundParameters, BindParameterBindsInputThroughTheRecordedPath) {
    unsigned long long s = 0x6A80;
    const struct {
        const char* what;
        SQLSMALLINT valueType, parameterType;
        SQLULEN columnSize;
        SQLLEN bufferLength;
        long long lengthSent;  // LengthPrecision of RpcSQLSetParam
        // For the text cases this is the smaller of the application's buffer and the server's:
        // min(12, 30) is 12, and for wide text min(12, 6) is 6. The fixed-length types move their
        // own size.
        int bytesMoved;  // the double's buffer is LengthPrecision bytes
    } cases[] = {
        {"an integer, its precision as column size", SQL_C_SLONG, SQL_INTEGER, 10, 0, 10, 4},
        {"a double", SQL_C_DOUBLE, SQL_DOUBLE, 15, 8, 15, 8},
        {"text whose buffer is larger than its column", SQL_C_CHAR, SQL_VARCHAR, 4, 12, 12, 12},
        {"text whose column is larger than its buffer", SQL_C_CHAR, SQL_VARCHAR, 30, 12, 30, 12},
        {"wide text: the buffer in characters", SQL_C_WCHAR, SQL_WVARCHAR, 2, 12, 6, 6},
        {"binary", SQL_C_BINARY, SQL_VARBINARY, 12, 12, 12, 12},
    };
    for (const auto& c : cases) {
        s += 0x10;
        char value[16] = "0123456789ab";
        // Shorter than the buffer on purpose: the bytes moved below follow the buffer, 12 for the
        // text cases, and not the indicator.
        SQLLEN indicator = 3;
        EXPECT_EQ(driver_.bindParameter(Statement(s), 1, SQL_PARAM_INPUT, c.valueType, c.parameterType, c.columnSize, 0,
                                        value, c.bufferLength, &indicator),
                  SQL_SUCCESS)
            << c.what;
        EXPECT_EQ(NewCalls(), (Strings{SetParamLine(s, 1, c.valueType, c.parameterType, c.lengthSent)})) << c.what;
        std::vector<ServerPair> pairs = NewPairs();
        ASSERT_EQ(pairs.size(), 1u) << c.what;
        EXPECT_EQ(driver_.execute(Statement(s)), SQL_SUCCESS);
        Strings calls = NewCalls();
        // Two writes, the execute and two reads. The first line is the value write, the one whose
        // length differs between the cases.
        ASSERT_EQ(calls.size(), 5u) << c.what;
        EXPECT_EQ(calls[0], WriteLine(Hex(value, c.bytesMoved), pairs[0].value, c.bytesMoved)) << c.what;
    }

    const struct {
        const char* what;
        SQLSMALLINT inputOutputType;
        SQLLEN bufferLength;
    } refused[] = {
        {"an output parameter", SQL_PARAM_OUTPUT, 8},
        {"an input/output parameter", SQL_PARAM_INPUT_OUTPUT, 8},
        {"a negative buffer length", SQL_PARAM_INPUT, -8},
    };
    for (const auto& c : refused) {
        s += 0x10;
        char value[8] = "value..";
        SQLLEN indicator = 8;
        EXPECT_EQ(driver_.bindParameter(Statement(s), 1, c.inputOutputType, SQL_C_CHAR, SQL_VARCHAR, 8, 0, value,
                                        c.bufferLength, &indicator),
                  SQL_ERROR)
            << c.what;
        EXPECT_TRUE(NewCalls().empty()) << c.what;
        // The value and the indicator are compared to show that a refused binding stores nothing
        // through the application's pointers.
        EXPECT_EQ(std::string(value), "value..") << c.what;
        EXPECT_EQ(indicator, 8) << c.what;
        // An SQLSTATE has five characters, so this asks for some record without fixing which one.
        EXPECT_EQ(FirstState(folder_, Statement(s)).state.size(), 5u) << c.what;
        // The execute proves that the refused binding left no record behind, since one would add
        // transfers around the execute line.
        EXPECT_EQ(driver_.execute(Statement(s)), SQL_SUCCESS);
        EXPECT_EQ(NewCalls(), (Strings{ExecuteLine(s)})) << c.what;
    }
    EXPECT_TRUE(TakeDebugOutput().empty());
}

// Data at execution on the server's interface: the server's buffer carries
// the parameter's marker (its place among those given at execution, so
// that numbers past 255 do not collide), SQLParamData answers with the
// application's own token, and SQLPutData sends values of at most one byte
// (a NULL without Data too).
TEST_F(BoundParameters, DataAtExecutionHandsBackTheApplicationsToken) {
    const unsigned long long s = 0x6B80;
    // The address of this variable is the token, not its contents. It is bound where a value
    // buffer would otherwise stand, so its bytes must not be sent or overwritten.
    long token = 0x1234;  // what the application identifies its parameter by
    SQLLEN indicator = SQL_DATA_AT_EXEC;
    long plain = 5;
    SQLLEN plainIndicator = 4;
    long later = 0x5678;
    SQLLEN laterIndicator = SQL_DATA_AT_EXEC;
    // An ordinary parameter comes first, so that place among the data at execution and parameter
    // number differ: parameter 2 gets marker 1.
    EXPECT_EQ(driver_.bindParameter(Statement(s), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &plain, 0,
                                    &plainIndicator),
              SQL_SUCCESS);
    EXPECT_EQ(driver_.bindParameter(Statement(s), 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, &token, 0,
                                    &indicator),
              SQL_SUCCESS);
    // 257 is 0x101 and its low byte is 1, so a one-byte marker taken from the parameter number
    // would be confused with the 1 of the parameter before it.
    EXPECT_EQ(driver_.bindParameter(Statement(s), 257, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, &later, 0,
                                    &laterIndicator),
              SQL_SUCCESS);
    std::vector<ServerPair> pairs = NewPairs();
    ASSERT_EQ(pairs.size(), 3u);
    Script("RpcSQLExecute result=99\n");
    EXPECT_EQ(driver_.execute(Statement(s)), SQL_NEED_DATA);
    Strings calls = NewCalls();
    // Two writes for each of the three parameters, the execute, then value and indicator of
    // parameter 1 and the indicators alone of the other two: 6 + 1 + 2 + 1 + 1 is 11.
    ASSERT_EQ(calls.size(), 11u);
    EXPECT_EQ(calls[2], WriteLine("01", pairs[1].value, 1)) << "the marker, not the token's bytes";
    EXPECT_EQ(calls[3], WriteLine(HexOf(SQL_DATA_AT_EXEC), pairs[1].indicator, 4));
    EXPECT_EQ(calls[4], WriteLine("02", pairs[2].value, 1)) << "parameter 257, the second at execution";
    EXPECT_EQ(calls[9], ReadLine(HexOf(SQL_DATA_AT_EXEC), pairs[1].indicator, 4)) << "the token is not read back";
    EXPECT_EQ(token, 0x1234);

    SQLPOINTER asked = nullptr;
    // The server answers with the marker it was sent, and the driver maps 1 back to the address
    // bound for parameter 2.
    Script("RpcSQLParamData result=99 Value=1\n");
    EXPECT_EQ(driver_.paramData(Statement(s), &asked), SQL_NEED_DATA);
    EXPECT_EQ(asked, static_cast<SQLPOINTER>(&token));
    Script("RpcSQLParamData result=99 Value=2\n");
    EXPECT_EQ(driver_.paramData(Statement(s), &asked), SQL_NEED_DATA);
    EXPECT_EQ(asked, static_cast<SQLPOINTER>(&later));
    Script("RpcSQLParamData result=99 Value=9\n");
    // Cleared first, so that the check below shows that the failed call stored no token. Two
    // markers were given out, so 9 belongs to no parameter.
    asked = nullptr;
    EXPECT_EQ(driver_.paramData(Statement(s), &asked), SQL_ERROR) << "a parameter not bound here";
    EXPECT_EQ(asked, nullptr);
    Script("");
    NewCalls();

    char text[] = "xy";
    EXPECT_EQ(driver_.putData(Statement(s), text, 1), SQL_SUCCESS);
    // One byte of "xy" is sent, 0x78 for 'x'.
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLPutData StatementHandle=" + std::to_string(s) + " Data=0x78 StrLen_or_Ind=1"}));
    EXPECT_EQ(driver_.putData(Statement(s), nullptr, SQL_NULL_DATA), SQL_SUCCESS);
    // A NULL has no data, but the call still carries one byte, here 0x00, and the indicator -1
    // tells the server to treat it as NULL.
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLPutData StatementHandle=" + std::to_string(s) + " Data=0x00 StrLen_or_Ind=-1"}));
    // The last length has 1 in its low 32 bits. It must be judged by its full 64-bit value,
    // because cut to 32 bits it would pass as a single byte.
    const SQLLEN longer[] = {2, SQL_NTS, (SQLLEN(3) << 32) + 1};
    for (SQLLEN length : longer) {
        EXPECT_EQ(driver_.putData(Statement(s), text, length), SQL_ERROR) << length;
        EXPECT_TRUE(NewCalls().empty()) << length;
        EXPECT_EQ(FirstState(folder_, Statement(s)).state.size(), 5u) << length;
    }
    EXPECT_TRUE(TakeDebugOutput().empty());
}

TEST_F(BoundParameters, AParameterBoundAgainReplacesItsRecordAndItsServerBuffersGo) {
    const unsigned long long s = 0x6A00;
    char values[2][8] = {"first..", "second."};
    SQLLEN indicators[2] = {8, 8};
    std::vector<ServerPair> pairs = SetParameters(s, 2, values, indicators);
    ASSERT_EQ(pairs.size(), 2u);
    char again[8] = "again..";
    // Differs from the 8 of the first binding, so the lines of the execute show which record was
    // used.
    SQLLEN againIndicator = 6;
    EXPECT_EQ(driver_.setParam(Statement(s), 1, SQL_C_BINARY, SQL_BINARY, 8, 0, again, &againIndicator), SQL_SUCCESS);
    // The calls are taken before the pairs, because collecting the pairs uses up the logged lines.
    Strings calls = NewCalls();
    std::vector<ServerPair> againPairs = NewPairs();
    ASSERT_EQ(againPairs.size(), 1u);
    // The new binding is made on the server first, and the old pair is freed after it.
    EXPECT_EQ(calls, Join({{SetParamLine(s, 1, SQL_C_BINARY, SQL_BINARY, 8)}, FreeLines(pairs[0])}));
    EXPECT_EQ(driver_.execute(Statement(s)), SQL_SUCCESS);
    // Parameter 1 still comes before parameter 2, although it was bound last. The value moves as 8
    // bytes, the buffer's size, with the indicator 6 beside it.
    EXPECT_EQ(NewCalls(), Join({Writes(againPairs[0], again, 6), Writes(pairs[1], values[1], 8), {ExecuteLine(s)},
                                Reads(againPairs[0], again, 6), Reads(pairs[1], values[1], 8)}))
        << "the parameter keeps its place; the buffer bound before is never touched";

    // Bound anew with SQLBindParam, the parameter moves through its new pair.
    EXPECT_EQ(driver_.bindParam(Statement(s), 2, SQL_C_BINARY, SQL_BINARY, 8, 0, values[1], &indicators[1]), SQL_SUCCESS);
    calls = NewCalls();
    std::vector<ServerPair> boundPairs = NewPairs();
    ASSERT_EQ(boundPairs.size(), 1u);
    // A binding made through SQLSetParam can be replaced through SQLBindParam: the old pair is
    // freed in the same way.
    EXPECT_EQ(calls, Join({{SetParamLine(s, 2, SQL_C_BINARY, SQL_BINARY, 8)}, FreeLines(pairs[1])}));
    EXPECT_EQ(driver_.execute(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), Join({Writes(againPairs[0], again, 6), Writes(boundPairs[0], values[1], 8), {ExecuteLine(s)},
                                Reads(againPairs[0], again, 6), Reads(boundPairs[0], values[1], 8)}));
}

TEST_F(BoundParameters, AParameterThatCannotBeWrittenStopsTheExecute) {
    // Reading from this page raises an access violation, which stands for an application pointer
    // that has gone bad.
    char* noAccess = static_cast<char*>(ProtectedPage(PAGE_NOACCESS));
    ASSERT_NE(noAccess, nullptr);
    unsigned long long s = 0x6B00;
    SQLWCHAR text[] = {'U', 'P', 'D', 0};
    // SQLExecute and SQLExecDirectW are held to the same behaviour, each with a fresh handle.
    for (bool direct : {false, true}) {
        s += 0x10;
        char first[8] = "first..", third[8] = "third..";
        SQLLEN indicators[3] = {8, 8, 8};
        ASSERT_EQ(driver_.setParam(Statement(s), 1, SQL_C_BINARY, SQL_BINARY, 8, 0, first, &indicators[0]), SQL_SUCCESS);
        // Binding succeeds because the buffer is not touched until the execute.
        ASSERT_EQ(driver_.setParam(Statement(s), 2, SQL_C_BINARY, SQL_BINARY, 8, 0, noAccess, &indicators[1]),
                  SQL_SUCCESS);
        ASSERT_EQ(driver_.setParam(Statement(s), 3, SQL_C_BINARY, SQL_BINARY, 8, 0, third, &indicators[2]), SQL_SUCCESS);
        std::vector<ServerPair> pairs = NewPairs();
        ASSERT_EQ(pairs.size(), 3u);
        SQLRETURN result = direct ? driver_.execDirect(Statement(s), text, SQL_NTS) : driver_.execute(Statement(s));
        EXPECT_EQ(result, SQL_ERROR) << direct;
        // Parameter 1 was written before the fault and is read back. Parameter 2 faulted and
        // parameter 3 was never reached, so neither has a line, and no execute is sent.
        EXPECT_EQ(NewCalls(), Join({Writes(pairs[0], first, 8), Reads(pairs[0], first, 8)}))
            << "no execute with a stale parameter; the one written is read back";
        // 0xc0000005 is the Windows access violation code; as a signed 32-bit number it reads
        // -1073741819.
        EXPECT_EQ(TakeDebugOutput(),
                  (Strings{"\n *** QelOdbcDriver: \n *** Runtime reported exception 0xc0000005 = -1073741819\n"}));
        // The driver's record tells what stopped it.
        EXPECT_EQ(FirstState(folder_, Statement(s)), (StateAndNative{L"HY000", static_cast<SQLINTEGER>(0xC0000005)}));
    }
    // MEM_RELEASE requires a size of 0. The page goes only after both rounds, since both bind it.
    VirtualFree(noAccess, 0, MEM_RELEASE);
}

// The server gone while the parameters are written: the statement does not
// run, the driver's 08S01 says why, and the failure is reported on the
// debugger output.
TEST_F(BoundParameters, AServerThatFailsWhileParametersAreWrittenLeavesItsRecord) {
    const unsigned long long s = 0x6D00;
    char value[8] = "value..";
    SQLLEN indicator = 8;
    ASSERT_EQ(driver_.setParam(Statement(s), 1, SQL_C_BINARY, SQL_BINARY, 8, 0, value, &indicator), SQL_SUCCESS);
    // The pairs are not needed; the call just clears them and the lines of the binding from the
    // log.
    NewPairs();
    // Makes the write of the value fail with 1726, RPC_S_CALL_FAILED, before the execute is
    // reached.
    Script("RpcWriteServerMemory raise=1726\n");
    EXPECT_EQ(driver_.execute(Statement(s)), SQL_ERROR);
    NewCalls();
    EXPECT_EQ(TakeDebugOutput(), (Strings{"\n *** QelOdbcDriver: \n *** Runtime reported exception 0x6be = 1726\n"}));
    EXPECT_EQ(FirstState(folder_, Statement(s)), (StateAndNative{L"08S01", 1726}));
    // The script is cleared before the parameters are released, so that the cleanup does not run
    // against a failing server.
    Script("");
    EXPECT_EQ(driver_.freeStmt(Statement(s), SQL_RESET_PARAMS), SQL_SUCCESS);
    NewCalls();
}

TEST_F(BoundParameters, AParameterThatCannotBeReadBackFailsTheCallAndTheOthersStillArrive) {
    const unsigned long long s = 0x6C00;
    // Writable at first so that the text can be placed in it. It is made read-only afterwards, so
    // the driver can still read the value to send it but cannot store the one that comes back.
    char* readOnly = static_cast<char*>(ProtectedPage(PAGE_READWRITE));
    ASSERT_NE(readOnly, nullptr);
    memcpy(readOnly, "middle.", 8);
    DWORD old = 0;
    // VirtualProtect fails without a valid pointer for the old protection, so one is passed
    // although the value is not used.
    VirtualProtect(readOnly, 4096, PAGE_READONLY, &old);
    char first[8] = "first..", third[8] = "third..";
    SQLLEN indicators[3] = {8, 8, 8};
    ASSERT_EQ(driver_.setParam(Statement(s), 1, SQL_C_BINARY, SQL_BINARY, 8, 0, first, &indicators[0]), SQL_SUCCESS);
    ASSERT_EQ(driver_.setParam(Statement(s), 2, SQL_C_BINARY, SQL_BINARY, 8, 0, readOnly, &indicators[1]), SQL_SUCCESS);
    ASSERT_EQ(driver_.setParam(Statement(s), 3, SQL_C_BINARY, SQL_BINARY, 8, 0, third, &indicators[2]), SQL_SUCCESS);
    std::vector<ServerPair> pairs = NewPairs();
    ASSERT_EQ(pairs.size(), 3u);
    // The statement did run on the server; the error comes from the read back alone.
    EXPECT_EQ(driver_.execute(Statement(s)), SQL_ERROR);
    Strings calls = NewCalls();
    // Guards the iterator arithmetic below: six writes and the execute make the first 7 lines.
    ASSERT_GE(calls.size(), 7u);
    EXPECT_EQ(Strings(calls.begin(), calls.begin() + 7),
              Join({Writes(pairs[0], first, 8), Writes(pairs[1], "middle.", 8), Writes(pairs[2], third, 8),
                    {ExecuteLine(s)}}));
    // The value of parameter 2 is fetched but cannot be stored, and its indicator is then not
    // fetched at all. Parameter 3 is read back in full.
    EXPECT_EQ(Strings(calls.begin() + 7, calls.end()),
              Join({Reads(pairs[0], first, 8), {ReadLine(Hex("middle.", 8), pairs[1].value, 8)},
                    Reads(pairs[2], third, 8)}));
    // Unlike a fault while writing, a failed read back prints no report.
    EXPECT_TRUE(TakeDebugOutput().empty());
    VirtualFree(readOnly, 0, MEM_RELEASE);
}

// The server's interface cannot describe parameters: the driver says so and
// sends nothing.
TEST_F(BoundParameters, NumParamsAndDescribeParamAreNotCarriedByTheServersInterface) {
    const unsigned long long s = 0x6C80;
    auto numParams = DriverExport<SQLRETURN(SQL_API*)(SQLHSTMT, SQLSMALLINT*)>(folder_, "SQLNumParams");
    auto describeParam = DriverExport<SQLRETURN(SQL_API*)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT*, SQLULEN*, SQLSMALLINT*,
                                                          SQLSMALLINT*)>(folder_, "SQLDescribeParam");
    ASSERT_NE(numParams, nullptr);
    ASSERT_NE(describeParam, nullptr);
    // Arbitrary starting values: finding them unchanged at the end shows that the refused calls
    // stored nothing.
    SQLSMALLINT count = 5, type = 5;
    EXPECT_EQ(numParams(Statement(s), &count), SQL_ERROR);
    EXPECT_TRUE(NewCalls().empty());
    EXPECT_EQ(FirstState(folder_, Statement(s)).state.size(), 5u);
    EXPECT_EQ(describeParam(Statement(s), 1, &type, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_TRUE(NewCalls().empty());
    EXPECT_EQ(FirstState(folder_, Statement(s)).state.size(), 5u);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(type, 5);
    EXPECT_TRUE(TakeDebugOutput().empty());
}
