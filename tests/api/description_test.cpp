// Column and descriptor description and SQLGetData: the variant chosen, what
// is sent, and how the 32-bit wire values reach the caller's 64-bit
// variables.
#include "driver_calls.h"

namespace {

// Drives the driver's exported description and data functions against a scripted server and checks
// both sides of a call: the request that went out and what reached the caller's variables. A test
// loads answers with Script, calls the export it got from DRIVER_EXPORT, then compares the result
// and outputs, the request lines from NewCalls and the reports from NewOutput. NewCalls gives the
// lines logged since it was last read, so an unread request would turn up in the next comparison.
// Outputs are mostly filled with a marker beforehand, which tells a variable left alone from one
// written with a plausible value.
class Description : public DriverCallTest {
protected:
    // The tests ask for this handle anew at each use and still expect to find a record posted
    // through an earlier one, so equal server values must lead to the same driver records. The 7
    // is what request lines show as StatementHandle.
    SQLHSTMT Statement() { return ServerHandle(SQL_HANDLE_STMT, 7); }
    // An explicit descriptor whose server value has the top bit set.
    SQLHDESC Descriptor() { return ServerHandle(SQL_HANDLE_DESC, 0x8000000000000009); }
};

// Neither half is 0 or all ones, so a write of only the low 32 bits shows up. Storing -4 that way
// would leave 0xAAAAAAAAFFFFFFFC, which is neither the sign-extended nor the zero-extended value.
const SQLLEN Stale = static_cast<SQLLEN>(0xAAAAAAAAAAAAAAAAull);

}  // namespace

TEST_F(Description, DescribeColZeroExtendsTheColumnSize) {
    auto describeCol = DRIVER_EXPORT(SQLDescribeColW);
    ASSERT_NE(describeCol, nullptr);
    // ColumnSize is 0xFFFFFFFF, the value on which the two ways of widening differ most plainly:
    // zero extension gives 4294967295, sign extension would give 0xFFFFFFFFFFFFFFFF.
    Script("RpcSQLDescribeCol result=1 ColumnName=\"OrderID\" NameLength=7 DataType=4 ColumnSize=4294967295 "
           "DecimalDigits=-2 Nullable=1\n");
    // Two characters more than the 10 the driver is told of, so a write past the stated length
    // would be seen.
    SQLWCHAR name[12];
    for (SQLWCHAR& c : name) c = L'#';
    SQLSMALLINT nameLength = 0, dataType = 0, digits = 0, nullable = 0;
    SQLULEN size = static_cast<SQLULEN>(Stale);
    EXPECT_EQ(describeCol(Statement(), 0xFFFF, name, 10, &nameLength, &dataType, &size, &digits, &nullable),
              SQL_SUCCESS_WITH_INFO);
    // The caller's unsigned column number 0xFFFF shows as -1 in the request because the same 16
    // bits are read there as a signed short.
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLDescribeCol StatementHandle=7 ColumnNumber=-1 BufferLength=10"}));
    EXPECT_EQ(size, 4294967295ull);
    // The name and its terminator: the rest keeps the caller's characters.
    EXPECT_EQ(std::wstring(name, 12), std::wstring(L"OrderID\0####", 12));
    EXPECT_EQ(nameLength, 7);
    EXPECT_EQ(dataType, 4);
    EXPECT_EQ(digits, -2);
    EXPECT_EQ(nullable, 1);

    // A failed call leaves the outputs as they were, and the report.
    Script("RpcSQLDescribeCol raise=1726\n");
    // The successful call left 4294967295 here, so the marker must be set again before an
    // untouched output can be recognised.
    size = static_cast<SQLULEN>(Stale);
    EXPECT_EQ(describeCol(Statement(), 1, name, 10, &nameLength, &dataType, &size, &digits, &nullable), SQL_ERROR);
    EXPECT_EQ(size, static_cast<SQLULEN>(Stale));
    EXPECT_EQ(NewOutput(), (Strings{ExceptionReport(1726)}));
    NewCalls();
}

// One export is served by two procedures. A null character buffer leads to
// RpcSQLColAttributeNumeric, a non-null one to RpcSQLColAttributeText, even when its length is 0.
TEST_F(Description, ColAttributeChoosesByTheCharacterBufferAndSignExtendsTheNumber) {
    auto colAttribute = DRIVER_EXPORT(SQLColAttributeW);
    ASSERT_NE(colAttribute, nullptr);
    Script("RpcSQLColAttributeNumeric result=0 StringLength=0 NumericAttribute=-4\n"
           "RpcSQLColAttributeText result=1 CharacterAttribute=hex:4e0061006d006500 StringLength=8 "
           "NumericAttribute=2147483647\n");
    SQLSMALLINT stringLength = 5;
    SQLLEN numeric = Stale;
    // The scripted -4 travels as 0xFFFFFFFC. Zero extension would deliver 4294967292 instead.
    EXPECT_EQ(colAttribute(Statement(), 2, SQL_DESC_LENGTH, nullptr, 0, &stringLength, &numeric), SQL_SUCCESS);
    EXPECT_EQ(numeric, -4);
    // A numeric field has no text length.
    EXPECT_EQ(stringLength, 5);

    // "Name" takes 8 bytes and its terminator 2, which exactly fills the 10 bytes offered. Bytes
    // 10 and 11 lie beyond them and must still be 0x55.
    unsigned char text[12];
    memset(text, 0x55, sizeof(text));
    numeric = Stale;
    EXPECT_EQ(colAttribute(Statement(), 3, SQL_DESC_NAME, text, 10, &stringLength, &numeric), SQL_SUCCESS_WITH_INFO);
    // ODBC leaves the number unused for a character field.
    EXPECT_EQ(numeric, Stale);
    // Lengths count bytes here, not characters: four UTF-16 characters make 8, without the
    // terminator.
    EXPECT_EQ(stringLength, 8);
    const unsigned char expected[12] = {'N', 0, 'a', 0, 'm', 0, 'e', 0, 0, 0, 0x55, 0x55};
    EXPECT_EQ(memcmp(text, expected, sizeof(text)), 0);

    // Without a numeric output the driver's own variable stands in.
    EXPECT_EQ(colAttribute(Statement(), 3, SQL_DESC_NAME, text, 0, &stringLength, nullptr), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLColAttributeNumeric StatementHandle=7 ColumnNumber=2 FieldIdentifier=1003 "
                                   "CharacterAttribute=0 BufferLength=0",
                                   "RpcSQLColAttributeText StatementHandle=7 ColumnNumber=3 FieldIdentifier=1011 "
                                   "BufferLength=10",
                                   "RpcSQLColAttributeText StatementHandle=7 ColumnNumber=3 FieldIdentifier=1011 "
                                   "BufferLength=0"}));
    EXPECT_EQ(NewOutput(), Strings{});
}

// The indicator's special values are negative, so they survive widening only with their sign. A
// zero-extended -1 would arrive as 4294967295 and be taken for a length, not for SQL_NULL_DATA.
TEST_F(Description, GetDataSignExtendsTheIndicator) {
    auto getData = DRIVER_EXPORT(SQLGetData);
    ASSERT_NE(getData, nullptr);
    const struct {
        const char* script;
        SQLRETURN result;
        SQLLEN indicator;
    } cases[] = {
        {"RpcSQLGetData result=0 StrLen_or_Ind=-1", SQL_SUCCESS, SQL_NULL_DATA},
        {"RpcSQLGetData result=1 TargetValue=hex:41424344 StrLen_or_Ind=-4", SQL_SUCCESS_WITH_INFO, SQL_NO_TOTAL},
        {"RpcSQLGetData result=0 TargetValue=hex:4142 StrLen_or_Ind=2147483647", SQL_SUCCESS, 2147483647},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Script(c.script);
        unsigned char target[8];
        memset(target, 0x55, sizeof(target));
        SQLLEN indicator = Stale;
        EXPECT_EQ(getData(Statement(), 1, SQL_C_BINARY, target, 4, &indicator), c.result);
        EXPECT_EQ(indicator, c.indicator);
        // The first byte past the stated length of 4.
        EXPECT_EQ(target[4], 0x55);
        EXPECT_EQ(NewCalls(),
                  (Strings{"RpcSQLGetData StatementHandle=7 ColumnNumber=1 TargetType=-2 BufferLength=4"}));
    }
    // Without an indicator the driver's own variable stands in.
    unsigned char target[4];
    // The last case's answer is still in force. Its indicator is 2147483647, not SQL_NULL_DATA, so
    // the missing indicator does not make this call fail.
    EXPECT_EQ(getData(Statement(), 2, SQL_C_WCHAR, target, 4, nullptr), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetData StatementHandle=7 ColumnNumber=2 TargetType=-8 BufferLength=4"}));
}

// For these types the driver sends the size of the C type, whatever length the caller gives: 100
// becomes 8 for a double. The timestamp's 0x100000000 does not fit in 32 bits, yet it must not be
// refused, because it is never used.
TEST_F(Description, GetDataGivesAFixedLengthTypeItsOwnSize) {
    auto getData = DRIVER_EXPORT(SQLGetData);
    ASSERT_NE(getData, nullptr);
    const struct {
        SQLSMALLINT type;
        SQLLEN bufferLength;  // ignored by ODBC for these types
        long sent;
    } cases[] = {
        {SQL_C_SLONG, 0, 4},
        {SQL_C_SHORT, 0, 2},
        {SQL_C_BIT, 0, 1},
        {SQL_C_DOUBLE, 100, 8},
        {SQL_C_SBIGINT, 0, 8},
        {SQL_C_NUMERIC, 0, 19},
        {SQL_C_TYPE_DATE, 0, 6},
        {SQL_C_TYPE_TIMESTAMP, 0x100000000LL, 16},
        {SQL_C_GUID, 0, 16},
        {SQL_C_INTERVAL_DAY_TO_SECOND, 0, 28},
    };
    // Nineteen bytes, each equal to its position counted from 1, so the byte at index n - 1 tells
    // whether n bytes arrived.
    Script("RpcSQLGetData result=0 TargetValue=hex:0102030405060708090a0b0c0d0e0f10111213 StrLen_or_Ind=4\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        unsigned char target[32];
        memset(target, 0x55, sizeof(target));
        SQLLEN indicator = 0;
        EXPECT_EQ(getData(Statement(), 1, c.type, target, c.bufferLength, &indicator), SQL_SUCCESS);
        EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetData StatementHandle=7 ColumnNumber=1 TargetType=" +
                                       std::to_string(c.type) + " BufferLength=" + std::to_string(c.sent)}));
        EXPECT_EQ(target[0], 0x01);
        // For the double, target[7] is 8. The interval needs 28 bytes but the answer has only 19,
        // so its last byte, target[27], must be 0 and not the 0x55 set before the call.
        EXPECT_EQ(target[c.sent - 1], c.sent <= 19 ? c.sent : 0);
        // Nothing may be written past the type's size. The index must stay inside target: the
        // largest case uses 28 of its 32 bytes.
        EXPECT_EQ(target[c.sent], 0x55);
    }
}

TEST_F(Description, AGetDataLengthBeyondThirtyTwoBitsIsRefusedUnsent) {
    auto getData = DRIVER_EXPORT(SQLGetData);
    ASSERT_NE(getData, nullptr);
    unsigned char target[4] = {1, 2, 3, 4};
    SQLLEN indicator = Stale;
    // The range must be checked before the length is narrowed. Cut to 32 bits, 0x100000004 would
    // become a believable 4, and -2147483649, one below the smallest 32-bit value, would become
    // 2147483647.
    EXPECT_EQ(getData(Statement(), 1, SQL_C_BINARY, target, 0x100000004LL, &indicator), SQL_ERROR);
    EXPECT_EQ(getData(Statement(), 1, SQL_C_BINARY, target, -2147483649LL, &indicator), SQL_ERROR);
    EXPECT_EQ(indicator, Stale);
    EXPECT_EQ(memcmp(target, "\x01\x02\x03\x04", 4), 0);
    EXPECT_EQ(NewCalls(), Strings{});
    EXPECT_EQ(NewOutput(), Strings{});
}

// A NULL value leaves the caller's buffer as it was; with no indicator to
// report it in, the call fails with 22002, as ODBC requires.
TEST_F(Description, GetDataOfANullValueLeavesTheBufferUntouched) {
    auto getData = DRIVER_EXPORT(SQLGetData);
    ASSERT_NE(getData, nullptr);
    // The answer carries four data bytes along with the NULL indicator, so a driver that copied
    // the data before looking at the indicator would be caught.
    Script("RpcSQLGetData result=0 TargetValue=hex:41424344 StrLen_or_Ind=-1\n");
    for (bool withIndicator : {true, false}) {
        SCOPED_TRACE(withIndicator);
        unsigned char target[8];
        memset(target, 0x55, sizeof(target));
        SQLLEN indicator = Stale;
        EXPECT_EQ(getData(Statement(), 1, SQL_C_BINARY, target, 8, withIndicator ? &indicator : nullptr),
                  withIndicator ? SQL_SUCCESS : SQL_ERROR);
        for (unsigned char byte : target) ASSERT_EQ(byte, 0x55);
        // The request goes out in both rounds, since only the answer tells that the value is NULL.
        // A missing indicator therefore cannot be refused beforehand.
        EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetData StatementHandle=7 ColumnNumber=1 TargetType=-2 BufferLength=8"}));
        if (withIndicator) {
            EXPECT_EQ(indicator, SQL_NULL_DATA);
        } else {
            DiagRecord record = FirstDiagnostic(SQL_HANDLE_STMT, Statement());
            EXPECT_EQ(record.sqlstate, L"22002");
            // A position of 0 means the message begins with this text; what follows it is left
            // open here.
            EXPECT_EQ(record.message.find(L"[Lumetra][Lumetra ODBC Driver]Indicator variable required but not "
                                          L"supplied"),
                      0u);
        }
    }
    // A value that fails leaves buffer and indicator alike.
    Script("RpcSQLGetData result=-1 TargetValue=hex:41424344 StrLen_or_Ind=4\n");
    // Both the data and the indicator 4 in the answer look usable, so only the result -1 can keep
    // them from the caller.
    unsigned char target[4] = {1, 2, 3, 4};
    SQLLEN indicator = Stale;
    EXPECT_EQ(getData(Statement(), 1, SQL_C_BINARY, target, 4, &indicator), SQL_ERROR);
    EXPECT_EQ(memcmp(target, "\x01\x02\x03\x04", 4), 0);
    EXPECT_EQ(indicator, Stale);
    NewCalls();
    EXPECT_EQ(NewOutput(), Strings{});
}

// The interface's descriptor-record procedures carry nothing back (reading)
// and would leave the record pointing at the server's variables (setting):
// both end in SQL_ERROR with HYC00, send nothing and touch nothing.
TEST_F(Description, DescriptorRecordsTheInterfaceCannotCarryAreRefusedWithHYC00) {
    auto getDescRec = DRIVER_EXPORT(SQLGetDescRecW);
    auto setDescRec = DRIVER_EXPORT(SQLSetDescRec);
    ASSERT_NE(getDescRec, nullptr);
    ASSERT_NE(setDescRec, nullptr);
    // Both procedures are scripted to succeed, so a request that did go out would be answered with
    // success. The SQL_ERROR below therefore comes from the driver itself.
    Script("RpcSQLGetDescRec result=0\nRpcSQLSetDescRec result=0\n");
    SQLWCHAR name[8] = L"Nm";
    SQLSMALLINT stringLength = -2, type = 12, subType = 0, precision = 10, scale = -1, nullable = 1;
    SQLLEN length = Stale;
    EXPECT_EQ(getDescRec(Descriptor(), 3, name, 8, &stringLength, &type, &subType, &length, &precision, &scale,
                         &nullable),
              SQL_ERROR);
    EXPECT_EQ(length, Stale);
    EXPECT_EQ(type, 12);
    EXPECT_EQ(std::wstring(name), L"Nm");
    EXPECT_EQ(FirstDiagnostic(SQL_HANDLE_DESC, Descriptor()).sqlstate, L"HYC00");

    unsigned char data[4] = {0x41, 0x42, 0x43, 0x44};
    // ODBC keeps these addresses in the record and uses them at a later fetch or execute, which is
    // why values copied at the time of the call could not replace them.
    SQLLEN deferredLength = 77, indicator = -77;
    EXPECT_EQ(setDescRec(Descriptor(), 2, SQL_C_CHAR, 0, 255, 0, 0, data, &deferredLength, &indicator), SQL_ERROR);
    EXPECT_EQ(deferredLength, 77);
    EXPECT_EQ(indicator, -77);
    EXPECT_EQ(FirstDiagnostic(SQL_HANDLE_DESC, Descriptor()).sqlstate, L"HYC00");
    // This also covers the two FirstDiagnostic reads above: the HYC00 records were given without
    // asking the server.
    EXPECT_EQ(NewCalls(), Strings{});
    EXPECT_EQ(NewOutput(), Strings{});
}

// ODBC lets the caller leave these outputs out, and the hosted driver called
// directly accepts that: the driver's own variables stand in, and a name
// left out is asked with no buffer.
TEST_F(Description, OutputsOdbcMakesOptionalMayBeNull) {
    auto describeCol = DRIVER_EXPORT(SQLDescribeColW);
    auto colAttribute = DRIVER_EXPORT(SQLColAttributeW);
    auto numResultCols = DRIVER_EXPORT(SQLNumResultCols);
    Script("RpcSQLDescribeCol result=0 ColumnName=\"Name\" NameLength=4 DataType=12\n"
           "RpcSQLColAttributeNumeric result=0 StringLength=0 NumericAttribute=4\n"
           "RpcSQLNumResultCols result=0 ColumnCount=3\n");
    SQLSMALLINT dataType = 0;
    // Only the data type is asked for here and only the name length in the next call, so each
    // output has to work while the others are null.
    EXPECT_EQ(describeCol(Statement(), 1, nullptr, 0, nullptr, &dataType, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(dataType, SQL_VARCHAR);
    SQLSMALLINT nameLength = 0;
    EXPECT_EQ(describeCol(Statement(), 1, nullptr, 0, &nameLength, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(nameLength, 4);
    SQLLEN numeric = 0;
    EXPECT_EQ(colAttribute(Statement(), 1, SQL_DESC_TYPE, nullptr, 0, nullptr, &numeric), SQL_SUCCESS);
    EXPECT_EQ(numeric, 4);
    EXPECT_EQ(numResultCols(Statement(), nullptr), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(),
              (Strings{"RpcSQLDescribeCol StatementHandle=7 ColumnNumber=1 BufferLength=0",
                       "RpcSQLDescribeCol StatementHandle=7 ColumnNumber=1 BufferLength=0",
                       "RpcSQLColAttributeNumeric StatementHandle=7 ColumnNumber=1 FieldIdentifier=1002 "
                       "CharacterAttribute=0 BufferLength=0",
                       "RpcSQLNumResultCols StatementHandle=7"}));
    EXPECT_EQ(NewOutput(), Strings{});

    // A TargetValue is not optional: the run time refuses it, and the
    // driver's record says so.
    auto getData = DRIVER_EXPORT(SQLGetData);
    SQLLEN indicator = 5;
    // The exception comes before any request is logged. It is reported in the output, and the
    // driver also turns it into an HY009 record that keeps the exception code as its native error.
    EXPECT_EQ(getData(Statement(), 1, SQL_C_BINARY, nullptr, 4, &indicator), SQL_ERROR);
    EXPECT_EQ(NewOutput(), (Strings{ExceptionReport(RPC_X_NULL_REF_POINTER)}));
    EXPECT_EQ(NewCalls(), Strings{});
    DiagRecord record = FirstDiagnostic(SQL_HANDLE_STMT, Statement());
    EXPECT_EQ(record.sqlstate, L"HY009");
    EXPECT_EQ(record.native, static_cast<SQLINTEGER>(RPC_X_NULL_REF_POINTER));
}
