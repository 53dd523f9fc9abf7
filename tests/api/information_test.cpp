// Driver information and the function list: the variant each call takes and
// what reaches the caller's variables, with the width of each information
// type when an integer is asked with BufferLength 0.
#include "driver_calls.h"

namespace {

class Information : public DriverCallTest {
protected:
    SQLHDBC Connection() { return ServerHandle(SQL_HANDLE_DBC, 5); }
};

}  // namespace

TEST_F(Information, GetInfoWithABufferFillsItFromTheDataVariant) {
    auto getInfo = DRIVER_EXPORT(SQLGetInfoW);
    ASSERT_NE(getInfo, nullptr);
    Script("RpcSQLGetInfoData result=0 InfoValue=hex:41004300 StringLength=4\n");
    unsigned char value[10];
    memset(value, 0x55, sizeof(value));
    SQLSMALLINT stringLength = 0;
    EXPECT_EQ(getInfo(Connection(), SQL_DBMS_NAME, value, 8, &stringLength), SQL_SUCCESS);
    EXPECT_EQ(stringLength, 4);
    // The text and its terminator, as the hosted driver writes them: the
    // rest of the buffer keeps the caller's bytes.
    const unsigned char expected[10] = {'A', 0, 'C', 0, 0, 0, 0x55, 0x55, 0x55, 0x55};
    EXPECT_EQ(memcmp(value, expected, sizeof(value)), 0);
    EXPECT_EQ(getInfo(Connection(), SQL_DBMS_NAME, value, 8, nullptr), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetInfoData ConnectionHandle=5 InfoType=17 BufferLength=8",
                                   "RpcSQLGetInfoData ConnectionHandle=5 InfoType=17 BufferLength=8"}));

    // Without a buffer the length still comes back.
    Script("RpcSQLGetInfoData result=0 StringLength=22\n");
    stringLength = 0;
    EXPECT_EQ(getInfo(Connection(), SQL_DBMS_NAME, nullptr, 8, &stringLength), SQL_SUCCESS);
    EXPECT_EQ(stringLength, 22);
    EXPECT_EQ(NewOutput(), Strings{});
    // A length query without a buffer goes as the data variant with no
    // room, which the server passes on as a null buffer.
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetInfoData ConnectionHandle=5 InfoType=17 BufferLength=0"}));
    memset(value, 0x55, sizeof(value));

    // A failed call writes nothing into the caller's outputs.
    Script("RpcSQLGetInfoData result=-1 InfoValue=hex:41004300 StringLength=4\n");
    stringLength = 7;
    EXPECT_EQ(getInfo(Connection(), SQL_DBMS_NAME, value, 8, &stringLength), SQL_ERROR);
    EXPECT_EQ(stringLength, 7);
    EXPECT_EQ(value[0], 0x55);
    NewCalls();
}

// ODBC ignores BufferLength for an integer answer, and applications pass
// whatever size their generic buffer has; the data variant writes its whole
// count, so a 16-bit answer is asked with its two bytes, whatever the
// caller's length.
TEST_F(Information, GetInfoAsksASixteenBitAnswerWithNoMoreThanItsWidth) {
    auto getInfo = DRIVER_EXPORT(SQLGetInfoW);
    ASSERT_NE(getInfo, nullptr);
    Script("RpcSQLGetInfoData result=0 InfoValue=hex:0200 StringLength=2\n");
    struct {
        SQLUSMALLINT value = 0xAAAA;
        unsigned char after[6] = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
    } variable;
    SQLSMALLINT stringLength = 0;
    EXPECT_EQ(getInfo(Connection(), SQL_TXN_CAPABLE, &variable.value, 8, &stringLength), SQL_SUCCESS);
    EXPECT_EQ(variable.value, 2);
    const unsigned char untouched[6] = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
    EXPECT_EQ(memcmp(variable.after, untouched, sizeof(untouched)), 0);
    EXPECT_EQ(getInfo(Connection(), SQL_TXN_CAPABLE, &variable.value, 1, &stringLength), SQL_SUCCESS);
    EXPECT_EQ(variable.value, 2);
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetInfoData ConnectionHandle=5 InfoType=46 BufferLength=2",
                                   "RpcSQLGetInfoData ConnectionHandle=5 InfoType=46 BufferLength=2"}));
}

TEST_F(Information, GetInfoWithLengthZeroDeliversTheIntegerWithItsTypesWidth) {
    auto getInfo = DRIVER_EXPORT(SQLGetInfoW);
    ASSERT_NE(getInfo, nullptr);
    const struct {
        const char* what;
        SQLUSMALLINT infoType;
        const char* answer;
        unsigned long long expected;  // the caller's eight bytes afterwards
    } cases[] = {
        {"SQLUSMALLINT", SQL_TXN_CAPABLE, "result=0 InfoValue=-2", 0xAAAAAAAAAAAAFFFEull},
        {"SQLUSMALLINT", SQL_MAX_COLUMN_NAME_LEN, "result=1 InfoValue=64", 0xAAAAAAAAAAAA0040ull},
        {"SQLUINTEGER", SQL_MAX_ROW_SIZE, "result=0 InfoValue=-1", 0xAAAAAAAAFFFFFFFFull},
        {"bitmask", SQL_TXN_ISOLATION_OPTION, "result=0 InfoValue=15", 0xAAAAAAAA0000000Full},
        // What needs SQLSetPos or SQLBulkOperations, which the bridge does
        // not export, is cleared; the rest passes.
        {"SQLSetPos's operations", SQL_POS_OPERATIONS, "result=0 InfoValue=31", 0xAAAAAAAA00000000ull},
        {"SQLGetData in a block", SQL_GETDATA_EXTENSIONS, "result=0 InfoValue=15", 0xAAAAAAAA0000000Bull},
        {"a cursor's rowset operations", SQL_STATIC_CURSOR_ATTRIBUTES1, "result=0 InfoValue=-1",
         0xAAAAAAAAFFF0E03Full},
        {"driver-defined", 30000, "result=0 InfoValue=305419896", 0xAAAAAAAA12345678ull},
        {"handle", SQL_DRIVER_HSTMT, "result=0 InfoValue=-1", 0x00000000FFFFFFFFull},
        {"an error delivers nothing", SQL_TXN_CAPABLE, "result=-1 InfoValue=3", 0xAAAAAAAAAAAAAAAAull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Script(std::string("RpcSQLGetInfoInt ") + c.answer + "\n");
        unsigned long long value = 0xAAAAAAAAAAAAAAAAull;
        SQLSMALLINT stringLength = 0;
        SQLRETURN result = getInfo(Connection(), c.infoType, &value, 0, &stringLength);
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetInfoInt ConnectionHandle=5 InfoType=" +
                                       std::to_string(static_cast<short>(c.infoType)) + " BufferLength=0"}));
        EXPECT_EQ(result, c.answer[7] == '-' ? SQL_ERROR : (c.answer[7] == '1' ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS));
    }
    // Neither output is needed: the integer comes into the driver's memory.
    Script("RpcSQLGetInfoData result=0 InfoValue=hex:0100\n");
    EXPECT_EQ(getInfo(Connection(), SQL_TXN_CAPABLE, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetInfoData ConnectionHandle=5 InfoType=46 BufferLength=2"}));
    EXPECT_EQ(NewOutput(), Strings{});
}

TEST_F(Information, GetFunctionsAsksForOneWordOrTheWholeBitmap) {
    auto getFunctions = DRIVER_EXPORT(SQLGetFunctions);
    ASSERT_NE(getFunctions, nullptr);
    SQLUSMALLINT supported[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE + 2];
    for (int i = 0; i < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE + 2; ++i) supported[i] = static_cast<SQLUSMALLINT>(i);

    // SQL_API_ALL_FUNCTIONS: the interface would carry only the first word;
    // SQL_ERROR with HYC00, nothing sent, the array untouched.
    Script("RpcSQLGetFunctions result=0 Supported=1\nRpcSQLGetAllFunctions result=0 Supported=65535,1,0,32768\n");
    EXPECT_EQ(getFunctions(Connection(), SQL_API_ALL_FUNCTIONS, supported), SQL_ERROR);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(supported[i], i);
    EXPECT_EQ(FirstDiagnostic(SQL_HANDLE_DBC, Connection()).sqlstate, L"HYC00");
    supported[0] = 7;
    EXPECT_EQ(getFunctions(Connection(), SQL_API_SQLGETDATA, supported), SQL_SUCCESS);
    EXPECT_EQ(supported[0], 1);
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetFunctions ConnectionHandle=5 FunctionId=43 Supported=7"}));

    // SQL_API_ODBC3_ALL_FUNCTIONS: the 250 words travel both ways, and the
    // bridge keeps what it implements on this interface: of 0 to 15 all but
    // 0 and SQLError (10); not SQLNumParams (63), which only the extension
    // carries, nor SQLProcedureColumns (66), which is not exported.
    std::string sent = "[250]1";
    for (int i = 1; i < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE; ++i) sent += "," + std::to_string(i);
    EXPECT_EQ(getFunctions(Connection(), SQL_API_ODBC3_ALL_FUNCTIONS, supported), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetAllFunctions ConnectionHandle=5 FunctionId=999 Supported=" + sent}));
    EXPECT_EQ(supported[0], 0xFBFE);
    EXPECT_EQ(supported[3], 0);
    EXPECT_EQ(supported[4], 0);
    EXPECT_EQ(supported[250], 250);
    // One function the hosted driver supports and the bridge does not carry here.
    Script("RpcSQLGetFunctions result=0 Supported=1\n");
    EXPECT_EQ(getFunctions(Connection(), SQL_API_SQLGETCURSORNAME, supported), SQL_SUCCESS);
    EXPECT_EQ(supported[0], SQL_FALSE);
    NewCalls();

    // A null Supported is the caller's choice in ODBC: the server is asked
    // all the same, into the driver's own words.
    EXPECT_EQ(getFunctions(Connection(), SQL_API_ODBC3_ALL_FUNCTIONS, nullptr), SQL_SUCCESS);
    EXPECT_EQ(getFunctions(Connection(), SQL_API_SQLGETDATA, nullptr), SQL_SUCCESS);
    EXPECT_EQ(NewOutput(), Strings{});
    std::string zeros = "[250]0";
    for (int i = 1; i < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE; ++i) zeros += ",0";
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetAllFunctions ConnectionHandle=5 FunctionId=999 Supported=" + zeros,
                                   "RpcSQLGetFunctions ConnectionHandle=5 FunctionId=43 Supported=0"}));
}

// A 32-bit answer of a type ODBC defines is asked with no more than its four
// bytes, whatever BufferLength says; a driver-defined type's width is not
// known, so its BufferLength goes as given.
TEST_F(Information, GetInfoAsksEveryIntegerAnswerOfAnOdbcTypeWithNoMoreThanItsWidth) {
    auto getInfo = DRIVER_EXPORT(SQLGetInfoW);
    ASSERT_NE(getInfo, nullptr);
    Script("RpcSQLGetInfoData result=0 InfoValue=hex:0100000002000000 StringLength=4\n");
    const struct {
        const char* what;
        SQLUSMALLINT infoType;
        int sent;
    } cases[] = {
        {"SQLUSMALLINT", SQL_TXN_CAPABLE, 2},
        {"SQLUINTEGER", SQL_GETDATA_EXTENSIONS, 4},
        {"bitmask", SQL_CONVERT_CHAR, 4},
        {"X/Open range", SQL_ASYNC_MODE, 4},
        {"driver-defined", 30000, 16},
        {"text", SQL_DBMS_NAME, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned char value[16];
        memset(value, 0x55, sizeof(value));
        EXPECT_EQ(getInfo(Connection(), c.infoType, value, 16, nullptr), SQL_SUCCESS);
        EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetInfoData ConnectionHandle=5 InfoType=" +
                                       std::to_string(static_cast<short>(c.infoType)) +
                                       " BufferLength=" + std::to_string(c.sent)}));
        for (int i = c.sent; i < 16; ++i) ASSERT_EQ(value[i], 0x55) << "written at " << i;
    }
}

// The driver's name and versions are the bridge's own: the hosted driver
// behind the server is another driver.
TEST_F(Information, GetInfoAnswersTheDriversOwnNameAndVersionsWithoutTheServer) {
    auto getInfo = DRIVER_EXPORT(SQLGetInfoW);
    ASSERT_NE(getInfo, nullptr);
    const struct {
        SQLUSMALLINT infoType;
        const wchar_t* answer;
    } cases[] = {
        {SQL_DRIVER_NAME, L"LumetraOdbcDriver.dll"},
        {SQL_DRIVER_VER, L"01.00.0000"},
        {SQL_DRIVER_ODBC_VER, L"03.52"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.infoType);
        SQLWCHAR value[40];
        SQLSMALLINT length = 0;
        EXPECT_EQ(getInfo(Connection(), c.infoType, value, sizeof(value), &length), SQL_SUCCESS);
        EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(value)), c.answer);
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(wcslen(c.answer) * sizeof(SQLWCHAR)));

        // Cut to whole characters: 01004 and the whole length.
        for (SQLWCHAR& x : value) x = L'#';
        EXPECT_EQ(getInfo(Connection(), c.infoType, value, 7, &length), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(value)), std::wstring(c.answer, 2));
        EXPECT_EQ(value[3], L'#');
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(wcslen(c.answer) * sizeof(SQLWCHAR)));
        DiagRecord record = FirstDiagnostic(SQL_HANDLE_DBC, Connection());
        EXPECT_EQ(record.sqlstate, L"01004");
        EXPECT_EQ(record.message, L"[Lumetra][Lumetra ODBC Driver]String data, right truncated");

        // Only the length asked.
        EXPECT_EQ(getInfo(Connection(), c.infoType, nullptr, 0, &length), SQL_SUCCESS);
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(wcslen(c.answer) * sizeof(SQLWCHAR)));
    }
    EXPECT_EQ(NewCalls(), Strings{});
    EXPECT_EQ(NewOutput(), Strings{});
}
