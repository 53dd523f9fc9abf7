// The entry points when the server speaks the extension, against the double
// started with extension=1: what each sends (one call per fetch or rowset,
// one per value) and what lands in the application's buffers, which must be
// what the row-by-row transfer of the first interface delivers.
#include <windows.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <string.h>

#include "binding_fixture.h"
#include "debug_output.h"
#include "start_up_texts.h"

namespace {

typedef SQLRETURN(SQL_API* FetchScrollFunction)(SQLHSTMT, SQLSMALLINT, SQLLEN);
typedef SQLRETURN(SQL_API* SetStmtAttrFunction)(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER);
typedef SQLRETURN(SQL_API* GetAttrFunction)(SQLHANDLE, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*);
typedef SQLRETURN(SQL_API* GetCursorNameFunction)(SQLHSTMT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*);
typedef SQLRETURN(SQL_API* GetDescFieldFunction)(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER,
                                                 SQLINTEGER*);
typedef SQLRETURN(SQL_API* GetDescRecFunction)(SQLHDESC, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*,
                                               SQLSMALLINT*, SQLSMALLINT*, SQLLEN*, SQLSMALLINT*, SQLSMALLINT*,
                                               SQLSMALLINT*);
typedef SQLRETURN(SQL_API* GetFunctionsFunction)(SQLHDBC, SQLUSMALLINT, SQLUSMALLINT*);

std::string BindLine(unsigned long long statement, int column, int type, long long length) {
    return "RpcSQLBindCol StatementHandle=" + std::to_string(statement) + " ColumnNumber=" +
           std::to_string(column) + " TargetType=" + std::to_string(type) + " BufferLength=" + std::to_string(length);
}

std::string FetchLine(unsigned long long statement, int mode, int orientation, long offset, long rows,
                      long capacity) {
    return "RpcExtFetch StatementHandle=" + std::to_string(statement) + " FetchMode=" + std::to_string(mode) +
           " FetchOrientation=" + std::to_string(orientation) + " FetchOffset=" + std::to_string(offset) +
           " RowArraySize=" + std::to_string(rows) + " ReplyCapacity=" + std::to_string(capacity);
}

std::string HexOfWide(const wchar_t* text) {
    return "hex:" + Hex(text, (wcslen(text) + 1) * sizeof(wchar_t));
}

class Extension : public BindingTest {
protected:
    static void SetUpTestSuite() {
        ClearDebugOutput();
        LoadFixtureDriver("extension", "extension=1");
        startUpOutput_ = TakeDebugOutput();
    }

    template <typename Function>
    static Function Export(const char* name) {
        return DriverExport<Function>(folder_, name);
    }

    // Binds a text column and an integer column and puts one row in the
    // double's blocks.
    std::vector<ServerPair> BindTwoColumns(unsigned long long s, char* name, SQLLEN nameLength, SQLLEN* nameIndicator,
                                           long* id, SQLLEN* idIndicator) {
        EXPECT_EQ(driver_.bindCol(Statement(s), 1, SQL_C_CHAR, name, nameLength, nameIndicator), SQL_SUCCESS);
        EXPECT_EQ(driver_.bindCol(Statement(s), 2, SQL_C_SLONG, id, 0, idIndicator), SQL_SUCCESS);
        EXPECT_EQ(NewCalls(), (Strings{BindLine(s, 1, SQL_C_CHAR, nameLength), BindLine(s, 2, SQL_C_SLONG, 4)}));
        std::vector<ServerPair> pairs = NewPairs();
        EXPECT_EQ(pairs.size(), 2u);
        if (pairs.size() == 2) {
            WriteServer(pairs[0].value, "Angela\0x", 8);
            WriteServerIndicator(pairs[0].indicator, 6);
            long serverId = 42;
            WriteServer(pairs[1].value, &serverId, 4);
            WriteServerIndicator(pairs[1].indicator, SQL_NULL_DATA);
        }
        return pairs;
    }

    static std::vector<std::string> startUpOutput_;
};

std::vector<std::string> Extension::startUpOutput_;

TEST_F(Extension, IsAskedForOnceAtStartUpWhichWritesWhatItAlwaysWrote) {
    std::vector<std::string> calls = ReadCalls(folder_);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "RpcInitServer");
    EXPECT_EQ(calls[1], "RpcExtNegotiate ClientVersion=1 ClientFeatures=319");
    EXPECT_EQ(startUpOutput_, StartUpOutput(ReleaseStarting, CreatedInTime));
}

TEST_F(Extension, AFetchBringsEveryBoundColumnInOneCall) {
    const unsigned long long s = 0x8100;
    char name[8];
    long id = -5;
    SQLLEN nameIndicator = 77, idIndicator = 77;
    std::vector<ServerPair> pairs = BindTwoColumns(s, name, sizeof(name), &nameIndicator, &id, &idIndicator);
    ASSERT_EQ(pairs.size(), 2u);
    memset(name, 0x55, sizeof(name));

    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{FetchLine(s, 0, SQL_FETCH_NEXT, 0, 1, 8 + 4 + 4 + 4)}));
    // The whole buffer as the server holds it, the indicators widened.
    EXPECT_EQ(std::string(name, 8), std::string("Angela\0x", 8));
    EXPECT_EQ(nameIndicator, 6);
    EXPECT_EQ(id, 42);
    EXPECT_EQ(idIndicator, SQL_NULL_DATA);

    // No data and errors transfer nothing, as on the first interface.
    const struct {
        const char* script;
        SQLRETURN result;
    } cases[] = {{"RpcExtFetch result=100", SQL_NO_DATA}, {"RpcExtFetch result=-1", SQL_ERROR}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Script(c.script);
        memset(name, 0x55, sizeof(name));
        EXPECT_EQ(driver_.fetch(Statement(s)), c.result);
        EXPECT_EQ(NewCalls().size(), 1u);
        EXPECT_EQ(name[0], 0x55);
    }
    Script("");
    EXPECT_EQ(driver_.freeStmt(Statement(s), SQL_UNBIND), SQL_SUCCESS);
}

TEST_F(Extension, AScrollingFetchCarriesItsOrientationAndTransfersTheRow) {
    const unsigned long long s = 0x8200;
    char name[8];
    long id = 0;
    SQLLEN nameIndicator = 0, idIndicator = 0;
    ASSERT_EQ(BindTwoColumns(s, name, sizeof(name), &nameIndicator, &id, &idIndicator).size(), 2u);
    auto fetchScroll = Export<FetchScrollFunction>("SQLFetchScroll");
    EXPECT_EQ(fetchScroll(Statement(s), SQL_FETCH_ABSOLUTE, (SQLLEN(1) << 32) + 3), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{FetchLine(s, 1, SQL_FETCH_ABSOLUTE, 3, 1, 20)}));
    EXPECT_EQ(id, 42);
    EXPECT_EQ(nameIndicator, 6);
    EXPECT_EQ(driver_.freeStmt(Statement(s), SQL_UNBIND), SQL_SUCCESS);
}

// A rowset of three, of which the double fetches two: column-wise arrays
// receive rows 0 and 1 and keep row 2; the counter and statuses are set.
TEST_F(Extension, ARowsetLandsColumnWiseWithItsCountAndStatuses) {
    const unsigned long long s = 0x8300;
    auto setStmtAttr = Export<SetStmtAttrFunction>("SQLSetStmtAttrW");
    auto getStmtAttr = Export<GetAttrFunction>("SQLGetStmtAttrW");
    SQLULEN fetched = 99;
    SQLUSMALLINT statuses[3] = {77, 77, 77};
    EXPECT_EQ(setStmtAttr(Statement(s), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    EXPECT_EQ(setStmtAttr(Statement(s), SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    EXPECT_EQ(setStmtAttr(Statement(s), SQL_ATTR_ROW_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    EXPECT_EQ(setStmtAttr(Statement(s), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(0), 0), SQL_ERROR);
    EXPECT_EQ(NewCalls(), Strings{}) << "the rowset attributes stay with the driver";
    SQLULEN value = 0;
    EXPECT_EQ(getStmtAttr(Statement(s), SQL_ATTR_ROW_ARRAY_SIZE, &value, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(getStmtAttr(Statement(s), SQL_ATTR_ROWS_FETCHED_PTR, &value, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, reinterpret_cast<SQLULEN>(&fetched));
    EXPECT_EQ(NewCalls(), Strings{});

    char names[3][8];
    long ids[3] = {-1, -1, -1};
    SQLLEN nameIndicators[3] = {-7, -7, -7}, idIndicators[3] = {-7, -7, -7};
    memset(names, 0x55, sizeof(names));
    ASSERT_EQ(BindTwoColumns(s, names[0], 8, nameIndicators, ids, idIndicators).size(), 2u);
    Script("RpcExtFetch RowsFetched=2");
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{FetchLine(s, 0, SQL_FETCH_NEXT, 0, 3, 3 * 20)}));
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(statuses[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(statuses[1], SQL_ROW_SUCCESS);
    EXPECT_EQ(statuses[2], SQL_ROW_NOROW);
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(std::string(names[row], 8), std::string("Angela\0x", 8));
        EXPECT_EQ(nameIndicators[row], 6);
        EXPECT_EQ(ids[row], 42);
        EXPECT_EQ(idIndicators[row], SQL_NULL_DATA);
    }
    EXPECT_EQ(names[2][0], 0x55);
    EXPECT_EQ(ids[2], -1);
    EXPECT_EQ(nameIndicators[2], -7);

    Script("RpcExtFetch result=100");
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_NO_DATA);
    EXPECT_EQ(fetched, 0u);
    Script("");
    auto freeHandle = driver_.freeHandle;
    EXPECT_EQ(freeHandle(SQL_HANDLE_STMT, Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(getStmtAttr(Statement(s), SQL_ATTR_ROW_ARRAY_SIZE, &value, 0, nullptr), SQL_INVALID_HANDLE);
    // A new statement that the server gives the same value starts afresh.
    SQLHANDLE again = nullptr;
    Script("RpcSQLAllocHandle result=0 OutputHandle=" + std::to_string(s) + "\n");
    ASSERT_EQ(driver_.allocHandle(SQL_HANDLE_STMT, ServerHandle(SQL_HANDLE_DBC, 0x8301), &again), SQL_SUCCESS);
    Script("");
    NewCalls();
    EXPECT_EQ(getStmtAttr(again, SQL_ATTR_ROW_ARRAY_SIZE, &value, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, 1u) << "a freed statement's attributes go with it";
    EXPECT_EQ(getStmtAttr(again, SQL_ATTR_ROWS_FETCHED_PTR, &value, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(NewCalls(), Strings{});
}

// Row-wise: each row is one structure; the bind offset moves the rowset.
TEST_F(Extension, ARowsetLandsRowWiseAfterTheBindOffset) {
    const unsigned long long s = 0x8400;
    struct Row {
        char name[8];
        SQLLEN nameIndicator;
        long id;
        SQLLEN idIndicator;
    };
    Row rows[3];
    memset(rows, 0x55, sizeof(rows));
    SQLULEN offset = sizeof(Row);  // the rowset starts at rows[1]
    auto setStmtAttr = Export<SetStmtAttrFunction>("SQLSetStmtAttrW");
    EXPECT_EQ(setStmtAttr(Statement(s), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
    EXPECT_EQ(setStmtAttr(Statement(s), SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0),
              SQL_SUCCESS);
    EXPECT_EQ(setStmtAttr(Statement(s), SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    ASSERT_EQ(BindTwoColumns(s, rows[0].name, 8, &rows[0].nameIndicator, &rows[0].id, &rows[0].idIndicator).size(),
              2u);
    memset(&rows[0], 0x55, sizeof(Row));  // binding cleared its indicators
    Script("RpcExtFetch RowsFetched=2");
    EXPECT_EQ(driver_.fetch(Statement(s)), SQL_SUCCESS);
    EXPECT_EQ(NewCalls().size(), 1u);
    unsigned char untouched[sizeof(Row)];
    memset(untouched, 0x55, sizeof(untouched));
    EXPECT_EQ(memcmp(&rows[0], untouched, sizeof(Row)), 0);
    for (int row = 1; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(std::string(rows[row].name, 8), std::string("Angela\0x", 8));
        EXPECT_EQ(rows[row].nameIndicator, 6);
        EXPECT_EQ(rows[row].id, 42);
        EXPECT_EQ(rows[row].idIndicator, SQL_NULL_DATA);
    }
    Script("");
    EXPECT_EQ(driver_.freeHandle(SQL_HANDLE_STMT, Statement(s)), SQL_SUCCESS);
}

// Each getter: one RpcExtGetValue (or RpcExtGetDescRec), and only what the
// hosted driver wrote reaches the caller, at the width of its ODBC type.
TEST_F(Extension, GettersBringTheirValuesBackAtTheirWidths) {
    auto getConnectAttr = Export<GetAttrFunction>("SQLGetConnectAttrW");
    auto getStmtAttr = Export<GetAttrFunction>("SQLGetStmtAttrW");
    const SQLHANDLE c = ServerHandle(SQL_HANDLE_DBC, 0x9100);
    const SQLHANDLE st = Statement(0x9200);

    // A 32-bit connection attribute: four bytes, nothing beyond them.
    unsigned char wide[8];
    memset(wide, 0xAA, sizeof(wide));
    SQLINTEGER length = -9;
    Script("RpcExtGetValue result=0 Value=hex:1e000000 Length=4");
    EXPECT_EQ(getConnectAttr(c, SQL_ATTR_LOGIN_TIMEOUT, wide, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{"RpcExtGetValue ValueKind=1 Handle=37120 Record=0 Identifier=103 BufferLength=4"}));
    EXPECT_EQ(Hex(wide, 8), "1e000000aaaaaaaa");
    EXPECT_EQ(length, 4);
    // One ODBC returns in 64 bits: the upper half is cleared.
    memset(wide, 0xAA, sizeof(wide));
    Script("RpcExtGetValue result=0 Value=hex:02000000");
    EXPECT_EQ(getConnectAttr(c, SQL_ATTR_ODBC_CURSORS, wide, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(Hex(wide, 8), "0200000000000000");
    NewCalls();

    // A text: up to its terminator, never past the caller's length.
    wchar_t catalog[8];
    wmemset(catalog, L'#', 8);
    Script("RpcExtGetValue result=0 Value=" + HexOfWide(L"db") + " Length=4");
    EXPECT_EQ(getConnectAttr(c, SQL_ATTR_CURRENT_CATALOG, catalog, sizeof(catalog), &length), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{"RpcExtGetValue ValueKind=1 Handle=37120 Record=0 Identifier=109 BufferLength=16"}));
    EXPECT_EQ(std::wstring(catalog, 4), std::wstring(L"db\0#", 4));
    EXPECT_EQ(length, 4);

    // A descriptor handle of the statement: the caller gets the driver's
    // handle for it, which carries the server's value.
    SQLHANDLE descriptor = reinterpret_cast<SQLHANDLE>(~0ull);
    Script("RpcExtGetValue result=0 Value=hex:00ab0000");
    EXPECT_EQ(getStmtAttr(st, SQL_ATTR_APP_ROW_DESC, &descriptor, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(),
              (Strings{"RpcExtGetValue ValueKind=2 Handle=37376 Record=0 Identifier=10010 BufferLength=4"}));
    auto getDescField = Export<GetDescFieldFunction>("SQLGetDescFieldW");
    SQLSMALLINT descriptorType = 0;
    Script("RpcExtGetValue result=0 Value=hex:01000000");
    EXPECT_EQ(getDescField(descriptor, 1, SQL_DESC_TYPE, &descriptorType, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{"RpcExtGetValue ValueKind=4 Handle=43776 Record=1 Identifier=1002 BufferLength=4"}));

    // A cursor name cut by the hosted driver: its length is the whole name's.
    auto getCursorName = Export<GetCursorNameFunction>("SQLGetCursorNameW");
    SQLWCHAR name[4];
    wmemset(reinterpret_cast<wchar_t*>(name), L'#', 4);
    SQLSMALLINT nameLength = 0;
    Script("RpcExtGetValue result=1 Value=" + HexOfWide(L"SQL") + " Length=12");
    EXPECT_EQ(getCursorName(st, name, 4, &nameLength), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(NewCalls(), (Strings{"RpcExtGetValue ValueKind=3 Handle=37376 Record=0 Identifier=0 BufferLength=8"}));
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(name), 4), std::wstring(L"SQL\0", 4));
    EXPECT_EQ(nameLength, 12);
}

TEST_F(Extension, DescriptorFieldsAndRecordsComeBackAtTheirTypesWidths) {
    auto getDescField = Export<GetDescFieldFunction>("SQLGetDescFieldW");
    auto getDescRec = Export<GetDescRecFunction>("SQLGetDescRecW");
    const SQLHANDLE d = ServerHandle(SQL_HANDLE_DESC, 0x9300);
    unsigned char value[8];
    const struct {
        const char* what;
        SQLSMALLINT field;
        const char* reply;
        const char* expected;
    } cases[] = {
        {"a SQLSMALLINT field", SQL_DESC_TYPE, "e7ff0000", "e7ffaaaaaaaaaaaa"},
        {"a SQLINTEGER field", SQL_DESC_NUM_PREC_RADIX, "0a000000", "0a000000aaaaaaaa"},
        {"a SQLLEN field, sign-extended", SQL_DESC_OCTET_LENGTH, "fcffffff", "fcffffffffffffff"},
        {"a SQLULEN field", SQL_DESC_LENGTH, "ffffffff", "ffffffff00000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        memset(value, 0xAA, sizeof(value));
        Script(std::string("RpcExtGetValue result=0 Value=hex:") + c.reply);
        EXPECT_EQ(getDescField(d, 1, c.field, value, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(Hex(value, 8), c.expected);
        EXPECT_EQ(NewCalls(), (Strings{"RpcExtGetValue ValueKind=4 Handle=37632 Record=1 Identifier=" +
                                       std::to_string(c.field) + " BufferLength=4"}));
    }
    // An address inside the server is never handed over.
    EXPECT_EQ(getDescField(d, 1, SQL_DESC_DATA_PTR, value, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(NewCalls(), Strings{});

    SQLWCHAR name[8];
    SQLSMALLINT nameLength = 0, type = 0, subType = 0, precision = 0, scale = 0, nullable = 0;
    SQLLEN length = 0;
    Script("RpcExtGetDescRec result=0 Name=\"UserName\" StringLength=8 Type=-9 SubType=0 Length=-4 Precision=0 "
           "Scale=0 Nullable=1");
    EXPECT_EQ(getDescRec(d, 2, name, 8, &nameLength, &type, &subType, &length, &precision, &scale, &nullable),
              SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{"RpcExtGetDescRec DescriptorHandle=37632 RecNumber=2 BufferLength=8"}));
    EXPECT_EQ(nameLength, 8);
    EXPECT_EQ(type, -9);
    EXPECT_EQ(length, -4);
    EXPECT_EQ(nullable, 1);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(name), 8), std::wstring(L"UserName", 8));
}

// The bridge answers SQLGetFunctions for itself: what the hosted driver
// supports and this driver does not export (SQLSetPos, 68) is not
// supported; what it exports and the extension carries is
// (SQLBindParameter, 72; SQLNumParams, 63; SQLDescribeParam, 58).
TEST_F(Extension, GetFunctionsAnswersForTheBridge) {
    auto getFunctions = Export<GetFunctionsFunction>("SQLGetFunctions");
    const SQLHDBC c = ServerHandle(SQL_HANDLE_DBC, 0x9400);
    SQLUSMALLINT one = 7;
    Script("RpcExtGetValue result=0 Value=hex:0100");
    EXPECT_EQ(getFunctions(c, SQL_API_SQLBINDPARAMETER, &one), SQL_SUCCESS);
    EXPECT_EQ(one, SQL_TRUE);
    EXPECT_EQ(getFunctions(c, SQL_API_SQLFETCH, &one), SQL_SUCCESS);
    EXPECT_EQ(one, SQL_TRUE);
    EXPECT_EQ(NewCalls(), (Strings{"RpcExtGetValue ValueKind=5 Handle=37888 Record=0 Identifier=72 BufferLength=2",
                                   "RpcExtGetValue ValueKind=5 Handle=37888 Record=0 Identifier=13 BufferLength=2"}));

    SQLUSMALLINT bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE];
    Script("RpcExtGetValue result=0 Value=hex:" + std::string(SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 4, 'f'));
    EXPECT_EQ(getFunctions(c, SQL_API_ODBC3_ALL_FUNCTIONS, bitmap), SQL_SUCCESS);
    EXPECT_TRUE(SQL_FUNC_EXISTS(bitmap, SQL_API_SQLFETCH));
    EXPECT_TRUE(SQL_FUNC_EXISTS(bitmap, SQL_API_SQLFETCHSCROLL));
    EXPECT_TRUE(SQL_FUNC_EXISTS(bitmap, SQL_API_SQLGETDESCREC));
    EXPECT_TRUE(SQL_FUNC_EXISTS(bitmap, SQL_API_SQLBINDPARAMETER));
    EXPECT_TRUE(SQL_FUNC_EXISTS(bitmap, SQL_API_SQLNUMPARAMS));
    EXPECT_TRUE(SQL_FUNC_EXISTS(bitmap, SQL_API_SQLDESCRIBEPARAM));
    EXPECT_FALSE(SQL_FUNC_EXISTS(bitmap, SQL_API_SQLSETPOS));
    EXPECT_FALSE(SQL_FUNC_EXISTS(bitmap, SQL_API_SQLNATIVESQL)) << "exported, but it does nothing";

    SQLUSMALLINT all[100];
    Script("RpcExtGetValue result=0 Value=hex:" + std::string(100 * 4, '1'));
    EXPECT_EQ(getFunctions(c, SQL_API_ALL_FUNCTIONS, all), SQL_SUCCESS);
    EXPECT_EQ(all[SQL_API_SQLFETCH], SQL_TRUE);
    EXPECT_EQ(all[SQL_API_SQLBINDPARAMETER], SQL_TRUE);
    EXPECT_EQ(all[SQL_API_SQLSETPOS], SQL_FALSE);
}

// Names of any length reach the hosted driver whole.
TEST_F(Extension, SpecialColumnsSendsItsNamesWhole) {
    typedef SQLRETURN(SQL_API * SpecialColumnsFunction)(SQLHSTMT, SQLUSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                                        SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLUSMALLINT,
                                                        SQLUSMALLINT);
    auto specialColumns = Export<SpecialColumnsFunction>("SQLSpecialColumnsW");
    std::wstring table = L"Users";
    EXPECT_EQ(specialColumns(Statement(0x9500), SQL_BEST_ROWID, nullptr, 0, nullptr, 0,
                             reinterpret_cast<SQLWCHAR*>(&table[0]), SQL_NTS, SQL_SCOPE_SESSION, SQL_NULLABLE),
              SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{"RpcExtSpecialColumns StatementHandle=38144 IdentifierType=1 CatalogName=[0]\"\" "
                                   "NameLength1=0 SchemaName=[0]\"\" NameLength2=0 TableName=[6]\"Users\\0\" "
                                   "NameLength3=6 Scope=2 Nullable=1"}));
}

// The setters the first interface cannot carry send the application's bytes.
TEST_F(Extension, SettersSendTheApplicationsBytes) {
    typedef SQLRETURN(SQL_API * SetDescRecFunction)(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLLEN,
                                                    SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN*, SQLLEN*);
    typedef SQLRETURN(SQL_API * SetEnvAttrFunction)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
    auto setDescRec = Export<SetDescRecFunction>("SQLSetDescRec");
    auto setEnvAttr = Export<SetEnvAttrFunction>("SQLSetEnvAttr");
    char data[4] = {'a', 'b', 'c', 'd'};
    SQLLEN length = 3, indicator = 3;
    const SQLHDESC d = ServerHandle(SQL_HANDLE_DESC, 0x9600);
    EXPECT_EQ(setDescRec(d, 1, SQL_C_CHAR, 0, 4, 0, 0, data, &length, &indicator), SQL_SUCCESS);
    EXPECT_EQ(setDescRec(d, 2, SQL_C_SLONG, 0, 4, 0, 0, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{"RpcExtSetDescRec DescriptorHandle=38400 RecNumber=1 Type=1 SubType=0 Length=4 "
                                   "Precision=0 Scale=0 Given=7 Data=[4]61626364 DataLength=4 StringLength=3 "
                                   "Indicator=3",
                                   "RpcExtSetDescRec DescriptorHandle=38400 RecNumber=2 Type=-16 SubType=0 Length=4 "
                                   "Precision=0 Scale=0 Given=0 Data=[0] DataLength=0 StringLength=0 Indicator=0"}));
    EXPECT_EQ(length, 3) << "the application's variables are left as they were";
    EXPECT_EQ(indicator, 3);

    const SQLINTEGER DriverAttribute = 1234567;
    const SQLHENV environment = ServerHandle(SQL_HANDLE_ENV, 0x9700);
    EXPECT_EQ(setEnvAttr(environment, DriverAttribute, data, 4), SQL_SUCCESS);
    char text[] = "on";
    EXPECT_EQ(setEnvAttr(environment, DriverAttribute, text, SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{"RpcExtSetEnvAttr EnvironmentHandle=38656 Attribute=1234567 Value=[4]61626364 "
                                   "ValueLength=4 StringLength=4",
                                   "RpcExtSetEnvAttr EnvironmentHandle=38656 Attribute=1234567 Value=[3]6f6e00 "
                                   "ValueLength=3 StringLength=-3"}));
    EXPECT_EQ(std::string(data, 4), "abcd");
}

}  // namespace
