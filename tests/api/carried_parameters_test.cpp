// Parameters that travel with the execute, against the double started with
// extension=1: every execute is one call carrying every value of every set
// in the server's layout (per parameter its values, then its 32-bit
// indicators) with the application's shape of each parameter, the bytes the
// hosted driver wrote into output parameters land in the application's
// buffers (and nothing else), the parameter-set attributes are the hosted
// driver's to take or refuse, and data at execution answers with the
// application's own token and sends its bytes.
#include <windows.h>
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <string.h>

#include "binding_fixture.h"
#include "debug_output.h"
#include "transport/extension.h"

namespace {

typedef SQLRETURN(SQL_API* SetStmtAttrFunction)(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER);
typedef SQLRETURN(SQL_API* GetStmtAttrFunction)(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*);
typedef SQLRETURN(SQL_API* NumParamsFunction)(SQLHSTMT, SQLSMALLINT*);
typedef SQLRETURN(SQL_API* DescribeParamFunction)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT*, SQLULEN*, SQLSMALLINT*,
                                                  SQLSMALLINT*);

// text as the double's log escapes it, length in characters.
std::string ExecuteLine(unsigned long long statement, const std::string& text, long length, long sets,
                        const std::string& values, long replyCapacity) {
    size_t bytes = values.size() / 2;
    return "RpcExtExecuteAsBound StatementHandle=" + std::to_string(statement) + " Text=[" + std::to_string(length) +
           "]\"" + text + "\" TextLength=" + std::to_string(length) +
           " ParamsetSize=" + std::to_string(sets) + " ValuesLength=" + std::to_string(bytes) + " Values=[" +
           std::to_string(bytes) + "]" + values + " ReplyCapacity=" + std::to_string(replyCapacity);
}

std::string SetAttributeLine(unsigned long long statement, SQLINTEGER attribute, long value) {
    return "RpcSQLSetStmtAttrInt StatementHandle=" + std::to_string(statement) + " Attribute=" +
           std::to_string(attribute) + " Value=" + std::to_string(value) + " StringLength=0";
}

std::string ParamDataLine(unsigned long long statement, long sets, long replyCapacity) {
    return "RpcExtParamDataWithOutputs StatementHandle=" + std::to_string(statement) +
           " ParamsetSize=" + std::to_string(sets) + " ReplyCapacity=" + std::to_string(replyCapacity);
}

}  // namespace

class CarriedParameters : public BindingTest {
protected:
    // The execute as a server of ours made it before it counted columns
    // (ExtensionFreesWithExecute in extension_test.cpp has that one).
    static void SetUpTestSuite() {
        LoadFixtureDriver("carried",
                          "extension=1 features=" + std::to_string(ExtFeaturesOffered & ~ExtFeatureExecuteWithColumns));
    }

    template <typename Function>
    static Function Export(const char* name) {
        return DriverExport<Function>(folder_, name);
    }

    // The SQLSTATE of the statement's first record, empty without one.
    std::string FirstState(unsigned long long s) {
        auto getDiagRec = Export<SQLRETURN(SQL_API*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*,
                                                     SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*)>("SQLGetDiagRecW");
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        std::string text;
        if (SQL_SUCCEEDED(getDiagRec(SQL_HANDLE_STMT, Statement(s), 1, state, &native, nullptr, 0, nullptr))) {
            for (int i = 0; i < 5 && state[i] != 0; ++i) text += static_cast<char>(state[i]);
        }
        return text;
    }

    SQLRETURN Bind(unsigned long long s, SQLUSMALLINT number, SQLSMALLINT io, SQLSMALLINT cType, SQLSMALLINT sqlType,
                   SQLPOINTER value, SQLLEN bufferLength, SQLLEN* indicator) {
        return driver_.bindParameter(Statement(s), number, io, cType, sqlType, 10, 0, value, bufferLength, indicator);
    }
};

// Two parameters, one call: the integer without an indicator goes with its
// size, the text through its terminator; nothing is bound or written before.
TEST_F(CarriedParameters, AnExecuteIsOneCallWithEveryValue) {
    const unsigned long long s = 0x7100;
    long id = 0x2A;
    char name[8] = "ab";
    SQLLEN nameIndicator = SQL_NTS;
    ASSERT_EQ(Bind(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, &id, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(Bind(s, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, name, 0, &nameIndicator), SQL_SUCCESS);
    EXPECT_TRUE(NewCalls().empty()) << "the bindings are kept in the driver";
    EXPECT_EQ(driver_.execute(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{ExecuteLine(s, "", 0, 1, "2a000000" "04000000" "616200" "fdffffff", 0)}));
    Strings log = ReadLog(folder_);
    EXPECT_EQ(log.back(), "# parameters [2]1:1:-16:4:10:0:4:1,2:1:1:12:10:0:3:5")
        << "the integer goes without an indicator, as the application bound it";
    id = 7;
    SQLWCHAR text[] = {L'I', L'N', L'S', 0};
    EXPECT_EQ(driver_.execDirect(Statement(s), text, SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{ExecuteLine(s, "INS\\0", 4, 1, "07000000" "04000000" "616200" "fdffffff", 0)}));
}

// Three sets, the application's row-wise structures after a bind offset:
// the server gets them column-wise; the processed count and statuses come
// back where the hosted driver wrote them, and only there.
TEST_F(CarriedParameters, AnArrayOfSetsIsOneCall) {
    const unsigned long long s = 0x7200;
    struct Row {
        short n;
        SQLLEN nIndicator;
    } rows[4] = {{0, 0}, {1, 2}, {2, SQL_NULL_DATA}, {3, 2}};
    SQLULEN offset = sizeof(Row);
    SQLULEN processed = 99;
    SQLUSMALLINT status[3] = {99, 99, 99};
    auto setAttr = Export<SetStmtAttrFunction>("SQLSetStmtAttrW");
    ASSERT_EQ(setAttr(Statement(s), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    ASSERT_EQ(setAttr(Statement(s), SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0),
              SQL_SUCCESS);
    ASSERT_EQ(setAttr(Statement(s), SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    ASSERT_EQ(setAttr(Statement(s), SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    ASSERT_EQ(setAttr(Statement(s), SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(Bind(s, 1, SQL_PARAM_INPUT, SQL_C_SSHORT, SQL_SMALLINT, &rows[0].n, 0, &rows[0].nIndicator), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{SetAttributeLine(s, SQL_ATTR_PARAMSET_SIZE, 3),
                                   SetAttributeLine(s, SQL_ATTR_PARAM_BIND_TYPE, sizeof(Row)),
                                   SetAttributeLine(s, SQL_ATTR_PARAM_BIND_OFFSET_PTR, 0),
                                   SetAttributeLine(s, SQL_ATTR_PARAMS_PROCESSED_PTR, 0),
                                   SetAttributeLine(s, SQL_ATTR_PARAM_STATUS_PTR, 0)}))
        << "the hosted driver answers each; a pointer goes as null";
    Script("RpcExtExecuteAsBound ParamsProcessed=3 ParamStatus=0,-1,5\n");
    EXPECT_EQ(driver_.execute(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{ExecuteLine(s, "", 0, 3, "0100" "0000" "0300" "02000000" "ffffffff" "02000000", 0)}))
        << "a null's value is not read";
    EXPECT_EQ(processed, 3u);
    EXPECT_EQ(status[0], SQL_PARAM_SUCCESS);
    EXPECT_EQ(status[1], 99) << "a status the hosted driver did not write";
    EXPECT_EQ(status[2], SQL_PARAM_ERROR);
    Script("");
}

// The hosted driver answers a parameter-set attribute when it is set: its
// refusal is the application's, and nothing is kept; a size it changed
// (01S02) is read back from it.  A size the wire or the server cannot
// carry is refused (HY024), and one the hosted driver took gets the size
// kept before back.
TEST_F(CarriedParameters, TheHostedDriverTakesOrRefusesTheParameterSetAttributes) {
    const unsigned long long s = 0x7280;
    auto setAttr = Export<SetStmtAttrFunction>("SQLSetStmtAttrW");
    auto getAttr = Export<GetStmtAttrFunction>("SQLGetStmtAttrW");
    auto size = [&] {
        SQLULEN value = 0;
        EXPECT_EQ(getAttr(Statement(s), SQL_ATTR_PARAMSET_SIZE, &value, 0, nullptr), SQL_SUCCESS);
        return value;
    };
    long n = 1;
    ASSERT_EQ(Bind(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, &n, 0, nullptr), SQL_SUCCESS);
    Script("RpcSQLSetStmtAttrInt result=-1\n");
    EXPECT_EQ(setAttr(Statement(s), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_ERROR);
    SQLULEN processed = 0;
    EXPECT_EQ(setAttr(Statement(s), SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_ERROR);
    EXPECT_EQ(NewCalls(), (Strings{SetAttributeLine(s, SQL_ATTR_PARAMSET_SIZE, 3),
                                   SetAttributeLine(s, SQL_ATTR_PARAMS_PROCESSED_PTR, 0)}));
    EXPECT_EQ(size(), 1u) << "nothing is kept of a refusal";
    Script("");
    EXPECT_EQ(driver_.execute(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{ExecuteLine(s, "", 0, 1, "01000000" "04000000", 0)}));
    EXPECT_EQ(processed, 0u);

    Script("RpcSQLSetStmtAttrInt result=1\nRpcExtGetValue Value=05000000\n");
    EXPECT_EQ(setAttr(Statement(s), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(7), 0),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(size(), 5u) << "the size the hosted driver took";
    EXPECT_EQ(NewCalls(), (Strings{SetAttributeLine(s, SQL_ATTR_PARAMSET_SIZE, 7),
                                   "RpcExtGetValue ValueKind=2 Handle=" + std::to_string(s) + " Record=0 Identifier=" +
                                       std::to_string(SQL_ATTR_PARAMSET_SIZE) + " BufferLength=8"}));
    Script("");
    EXPECT_EQ(size(), 5u);
    EXPECT_TRUE(NewCalls().empty()) << "read back once";

    EXPECT_EQ(setAttr(Statement(s), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(0x100000001ULL), 0),
              SQL_ERROR);
    EXPECT_TRUE(NewCalls().empty()) << "more than the wire's 32 bits";
    EXPECT_EQ(setAttr(Statement(s), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(-1)), 0),
              SQL_ERROR);
    EXPECT_EQ(setAttr(Statement(s), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(0), 0), SQL_ERROR);
    EXPECT_EQ(NewCalls(), (Strings{SetAttributeLine(s, SQL_ATTR_PARAMSET_SIZE, -1),
                                   SetAttributeLine(s, SQL_ATTR_PARAMSET_SIZE, 5),
                                   SetAttributeLine(s, SQL_ATTR_PARAMSET_SIZE, 0),
                                   SetAttributeLine(s, SQL_ATTR_PARAMSET_SIZE, 5)}))
        << "the hosted driver gets the kept size back";
    EXPECT_EQ(size(), 5u);
    EXPECT_TRUE(TakeDebugOutput().empty());
}

// Output values come back in the reply, into every set's buffer and
// indicator; an output's buffer goes as the application's buffer holds it,
// and only the bytes the hosted driver changed land.
TEST_F(CarriedParameters, OutputValuesLandInTheApplicationsBuffers) {
    const unsigned long long s = 0x7300;
    long in = 5, out = 0x11111111;
    SQLLEN inIndicator = 4, outIndicator = 4;
    char both[4] = "xy";
    SQLLEN bothIndicator = SQL_NTS;
    ASSERT_EQ(Bind(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, &in, 0, &inIndicator), SQL_SUCCESS);
    ASSERT_EQ(Bind(s, 2, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, &out, 0, &outIndicator), SQL_SUCCESS);
    ASSERT_EQ(Bind(s, 3, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, both, 4, &bothIndicator), SQL_SUCCESS);
    Script("RpcExtExecuteAsBound Reply=63000000ffffffff" "7a7a7a00" "03000000\n");
    EXPECT_EQ(driver_.execute(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{ExecuteLine(s, "", 0, 1,
                                               "05000000" "04000000" "11111111" "04000000" "78790000" "fdffffff", 16)}));
    EXPECT_EQ(out, 0x63);
    EXPECT_EQ(outIndicator, SQL_NULL_DATA) << "widened with its sign";
    EXPECT_EQ(std::string(both), "zzz");
    EXPECT_EQ(bothIndicator, 3);
    EXPECT_EQ(in, 5);
    EXPECT_EQ(inIndicator, 4);
    Script("");
}

// What the hosted driver did not write stays as the application left it,
// whatever the execute answered: a NULL's buffer, an indicator it left,
// the outputs of a failed execute; what it wrote lands after a failure too,
// and after data at execution with the SQLParamData that ends the
// statement.  A reply without the outputs is the server's failure, and a
// success without them none.
TEST_F(CarriedParameters, OutputsGetWhatTheHostedDriverWroteAndNothingElse) {
    const unsigned long long s = 0x7380;
    long value = 0x5A5A5A5A;
    SQLLEN indicator = SQL_NULL_DATA;
    ASSERT_EQ(Bind(s, 1, SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_INTEGER, &value, 0, &indicator), SQL_SUCCESS);
    EXPECT_EQ(driver_.execute(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{ExecuteLine(s, "", 0, 1, "5a5a5a5a" "ffffffff", 8)}));
    EXPECT_EQ(value, 0x5A5A5A5A) << "a NULL's buffer the hosted driver did not write";
    EXPECT_EQ(indicator, SQL_NULL_DATA);

    Script("RpcExtExecuteAsBound result=-1 Reply=5a5a5a07ffffffff\n");
    EXPECT_EQ(driver_.execute(Statement(s)), SQL_ERROR);
    EXPECT_EQ(value, 0x075A5A5A) << "the byte it wrote";
    EXPECT_EQ(indicator, SQL_NULL_DATA);

    int token = 0;
    SQLLEN atExecution = SQL_DATA_AT_EXEC;
    ASSERT_EQ(Bind(s, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, &token, 0, &atExecution), SQL_SUCCESS);
    Script("RpcExtExecuteAsBound result=99\n");
    EXPECT_EQ(driver_.execute(Statement(s)), SQL_NEED_DATA);
    EXPECT_EQ(value, 0x075A5A5A) << "nothing written before the statement ran";
    NewCalls();
    Script("RpcExtParamDataWithOutputs result=0 Reply=0200000004000000\n");
    SQLPOINTER asked = &token;
    EXPECT_EQ(driver_.paramData(Statement(s), &asked), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{ParamDataLine(s, 1, 8)}));
    EXPECT_EQ(asked, &token) << "no parameter is asked for";
    EXPECT_EQ(value, 2) << "written once the statement ran";
    EXPECT_EQ(indicator, 4);

    atExecution = 1;
    Script("RpcExtExecuteAsBound result=-1 ReplyLength=0\n");
    EXPECT_EQ(driver_.execute(Statement(s)), SQL_ERROR);
    EXPECT_EQ(FirstState(s), "") << "the hosted driver's failure alone";
    Script("RpcExtExecuteAsBound result=0 ReplyLength=0\n");
    EXPECT_EQ(driver_.execute(Statement(s)), SQL_ERROR);
    EXPECT_EQ(FirstState(s), "HYC00");
    Script("");
    EXPECT_EQ(value, 2);
}

// The token of a parameter given at execution time is the application's
// own: its buffer as bound when the hosted driver answered the buffer it
// was given, that set's when it answered a later set's, null when it
// answered null; SQLPutData sends the bytes as given (a terminated text
// without its terminator), in as many pieces as called.
TEST_F(CarriedParameters, DataAtExecutionAnswersWithTheApplicationsTokenAndSendsItsBytes) {
    const unsigned long long s = 0x7400;
    // Two sets after a bind offset of 8 bytes: the tokens' third and fourth,
    // the indicators' second and third.
    long tokens[4] = {1, 2, 3, 4};
    SQLLEN indicators[3] = {0, SQL_LEN_DATA_AT_EXEC(6), SQL_DATA_AT_EXEC};
    SQLULEN offset = 8;
    auto setAttr = Export<SetStmtAttrFunction>("SQLSetStmtAttrW");
    ASSERT_EQ(setAttr(Statement(s), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
    ASSERT_EQ(setAttr(Statement(s), SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    ASSERT_EQ(Bind(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, tokens, sizeof(long), indicators), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{SetAttributeLine(s, SQL_ATTR_PARAMSET_SIZE, 2),
                                   SetAttributeLine(s, SQL_ATTR_PARAM_BIND_OFFSET_PTR, 0)}));
    Script("RpcExtExecuteAsBound result=99\n");
    EXPECT_EQ(driver_.execute(Statement(s)), SQL_NEED_DATA);
    EXPECT_EQ(NewCalls(), (Strings{ExecuteLine(s, "", 0, 2, "00000000" "00000000" "96ffffff" "feffffff", 0)}))
        << "the tokens' bytes are not read";
    SQLPOINTER asked = nullptr;
    Script("RpcExtParamDataWithOutputs result=99 ParameterIndex=0 Row=1\n");
    EXPECT_EQ(driver_.paramData(Statement(s), &asked), SQL_NEED_DATA);
    EXPECT_EQ(NewCalls(), (Strings{ParamDataLine(s, 2, 0)}));
    EXPECT_EQ(asked, static_cast<SQLPOINTER>(&tokens[3])) << "the hosted driver answered the second set's buffer";
    Script("RpcExtParamDataWithOutputs result=99 ParameterIndex=0 Row=0\n");
    EXPECT_EQ(driver_.paramData(Statement(s), &asked), SQL_NEED_DATA);
    EXPECT_EQ(asked, static_cast<SQLPOINTER>(tokens)) << "the buffer as bound, as SQLParamData answers in-process";
    Script("RpcExtParamDataWithOutputs result=99 ParameterIndex=-2\n");
    EXPECT_EQ(driver_.paramData(Statement(s), &asked), SQL_NEED_DATA);
    EXPECT_EQ(asked, nullptr) << "the hosted driver's token was null";
    Script("");
    NewCalls();
    char text[] = "hello world";
    EXPECT_EQ(driver_.putData(Statement(s), text, 5), SQL_SUCCESS);
    EXPECT_EQ(driver_.putData(Statement(s), text + 5, SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{"RpcExtPutData StatementHandle=" + std::to_string(s) +
                                       " Data=[5]68656c6c6f DataLength=5 StrLen_or_Ind=5",
                                   "RpcExtPutData StatementHandle=" + std::to_string(s) +
                                       " Data=[6]20776f726c64 DataLength=6 StrLen_or_Ind=-3"}));
    Script("RpcExtParamDataWithOutputs result=99 ParameterIndex=3 Row=0\n");
    EXPECT_EQ(driver_.paramData(Statement(s), &asked), SQL_ERROR) << "a parameter not bound here";
    Script("RpcExtParamDataWithOutputs result=0\n");
    asked = reinterpret_cast<SQLPOINTER>(0x10);
    EXPECT_EQ(driver_.paramData(Statement(s), &asked), SQL_SUCCESS);
    EXPECT_EQ(asked, reinterpret_cast<SQLPOINTER>(0x10)) << "no parameter is asked for";
    Script("");
    EXPECT_TRUE(TakeDebugOutput().empty());
}

TEST_F(CarriedParameters, NumParamsAndDescribeParamBringTheHostedDriversAnswers) {
    const unsigned long long s = 0x7500;
    auto numParams = Export<NumParamsFunction>("SQLNumParams");
    auto describeParam = Export<DescribeParamFunction>("SQLDescribeParam");
    ASSERT_NE(numParams, nullptr);
    ASSERT_NE(describeParam, nullptr);
    SQLSMALLINT count = -1;
    Script("RpcExtNumParams ParameterCount=3\n");
    EXPECT_EQ(numParams(Statement(s), &count), SQL_SUCCESS);
    EXPECT_EQ(count, 3);
    SQLSMALLINT type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    Script("RpcExtDescribeParam DataType=12 ParameterSize=-1 DecimalDigits=2 Nullable=1\n");
    EXPECT_EQ(describeParam(Statement(s), 2, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{"RpcExtNumParams StatementHandle=" + std::to_string(s),
                                   "RpcExtDescribeParam StatementHandle=" + std::to_string(s) + " ParameterNumber=2"}));
    EXPECT_EQ(type, SQL_VARCHAR);
    EXPECT_EQ(size, 0xFFFFFFFFu) << "32 bits without sign";
    EXPECT_EQ(digits, 2);
    EXPECT_EQ(nullable, SQL_NULLABLE);
    Script("RpcExtDescribeParam result=-1 DataType=12\n");
    type = 0;
    EXPECT_EQ(describeParam(Statement(s), 2, &type, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(type, 0) << "nothing of a failed call";
    Script("");
}
