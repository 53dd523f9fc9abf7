// Attribute calls: the variant each attribute takes by its ODBC kind, the
// rule for driver-defined attributes, the values refused without a remote
// call, and what SQLGetStmtAttrW stores.
#include "driver_calls.h"

namespace {

// The handles stand for the server values 3, 5 and 7, which the logged calls show as numbers. The
// tests script the server's answers, call an export, and then compare its result, the remote calls
// logged since the last look and the debugger output. Reading the log or the output also empties
// it, so each case sees only its own lines.
class Attributes : public DriverCallTest {
protected:
    SQLHENV Environment() { return ServerHandle(SQL_HANDLE_ENV, 3); }
    SQLHDBC Connection() { return ServerHandle(SQL_HANDLE_DBC, 5); }
    SQLHSTMT Statement() { return ServerHandle(SQL_HANDLE_STMT, 7); }
};

// Attributes that ODBC does not define.
const SQLINTEGER DriverAttribute = 1234567;

// ODBC passes integer attributes in the pointer argument itself; the value is not an address.
SQLPOINTER Integer(ULONG_PTR value) { return reinterpret_cast<SQLPOINTER>(value); }

// The decimal text the log shows for a pointer sent as an integer: its low 32 bits, read as
// signed. An address ending in FFFFFFFF gives "-1".
std::string Low32(const void* pointer) {
    return std::to_string(static_cast<long>(static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(pointer))));
}

// The log shows a buffer by its first byte, so Value=0xc3 in an expected line proves that the
// buffer was read and not its address sent.
unsigned char Bytes[4] = {0xc3, 0x01, 0x02, 0x03};
// 16 characters, so 32 bytes of UTF-16: the length given in the translation library case counts
// bytes.
SQLWCHAR CatalogText[] = L"C:\\db\\orders.mdb";

}  // namespace

// For attributes that ODBC defines, the kind decides and the declared StringLength does not.
// Integers and window handles travel through the integer procedure; strings, objects and pointers
// are refused before anything is sent.
TEST_F(Attributes, ConnectionAttributesGoByTheirOdbcKind) {
    auto setConnectAttr = DRIVER_EXPORT(SQLSetConnectAttrW);
    ASSERT_NE(setConnectAttr, nullptr);
    // Result 1 is SQL_SUCCESS_WITH_INFO, so a passing case shows that the server's own result came
    // back. Both procedures are scripted, so a call through the wrong one would show up in the
    // log.
    Script("RpcSQLSetConnectAttrInt result=1\nRpcSQLSetConnectAttrPtr result=1\n");
    // 8192 lies above the 4096 from which a driver-defined value counts as an address, yet it
    // travels as an integer because the packet size is one. 0xFFFFFFFF fits 32 bits and is logged
    // as -1, while 0x100000001 would arrive as 1 and is refused instead.
    const struct {
        const char* what;
        SQLINTEGER attribute;
        SQLPOINTER value;
        SQLINTEGER stringLength;
        const char* logged;  // null: refused without a remote call
    } cases[] = {
        {"an integer with StringLength 0", SQL_ATTR_AUTOCOMMIT, Integer(SQL_AUTOCOMMIT_OFF), 0,
         "RpcSQLSetConnectAttrInt ConnectionHandle=5 Attribute=102 Value=0 StringLength=0"},
        {"an integer declared a pointer", SQL_ATTR_LOGIN_TIMEOUT, Integer(30), SQL_IS_POINTER,
         "RpcSQLSetConnectAttrInt ConnectionHandle=5 Attribute=103 Value=30 StringLength=-4"},
        {"an integer above the address threshold", SQL_ATTR_PACKET_SIZE, Integer(8192), SQL_IS_POINTER,
         "RpcSQLSetConnectAttrInt ConnectionHandle=5 Attribute=112 Value=8192 StringLength=-4"},
        {"an unsigned integer of 32 bits", SQL_ATTR_CONNECTION_TIMEOUT, Integer(0xFFFFFFFF), SQL_IS_UINTEGER,
         "RpcSQLSetConnectAttrInt ConnectionHandle=5 Attribute=113 Value=-1 StringLength=-5"},
        {"a window handle", SQL_ATTR_QUIET_MODE, Integer(0x1234A), SQL_IS_POINTER,
         "RpcSQLSetConnectAttrInt ConnectionHandle=5 Attribute=111 Value=74570 StringLength=-4"},
        {"a statement attribute set on the connection", SQL_ATTR_QUERY_TIMEOUT, Integer(15), 0,
         "RpcSQLSetConnectAttrInt ConnectionHandle=5 Attribute=0 Value=15 StringLength=0"},
        {"an integer beyond 32 bits", SQL_ATTR_CONNECTION_TIMEOUT, Integer(0x100000001ull), SQL_IS_UINTEGER, nullptr},
        {"the catalog name", SQL_ATTR_CURRENT_CATALOG, CatalogText, SQL_NTS, nullptr},
        {"the trace file", SQL_ATTR_TRACEFILE, CatalogText, SQL_NTS, nullptr},
        {"the translation library", SQL_ATTR_TRANSLATE_LIB, CatalogText, 32, nullptr},
        {"a transaction object", SQL_ATTR_ENLIST_IN_DTC, Bytes, SQL_IS_POINTER, nullptr},
        {"a statement pointer attribute", SQL_ATTR_ROW_STATUS_PTR, Bytes, SQL_IS_POINTER, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(setConnectAttr(Connection(), c.attribute, c.value, c.stringLength),
                  c.logged != nullptr ? SQL_SUCCESS_WITH_INFO : SQL_ERROR);
        // For a refusal the empty list matters as much as SQL_ERROR: it shows that the driver
        // decided alone and the server did not.
        EXPECT_EQ(NewCalls(), c.logged != nullptr ? Strings{c.logged} : Strings{});
        EXPECT_EQ(NewOutput(), Strings{});
    }
}

// ODBC gives no kind for these attributes, so the declared length and the size of the value
// decide. With SQL_IS_POINTER, values below 4096 are integers and the others are addresses to
// read.
TEST_F(Attributes, DriverDefinedConnectionAttributesKeepTheAddressThreshold) {
    auto setConnectAttr = DRIVER_EXPORT(SQLSetConnectAttrW);
    ASSERT_NE(setConnectAttr, nullptr);
    // The last value below the threshold; together with 4096 further down it fixes the exact
    // limit.
    EXPECT_EQ(setConnectAttr(Connection(), DriverAttribute, Integer(4095), SQL_IS_POINTER), SQL_SUCCESS);
    EXPECT_EQ(setConnectAttr(Connection(), DriverAttribute, Bytes, SQL_IS_POINTER), SQL_SUCCESS);
    // On a connection, a length other than SQL_IS_POINTER makes even an address travel as an
    // integer, cut to its low 32 bits. The statement call treats the same arguments as a buffer.
    EXPECT_EQ(setConnectAttr(Connection(), DriverAttribute, Bytes, SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(),
              (Strings{"RpcSQLSetConnectAttrInt ConnectionHandle=5 Attribute=1234567 Value=4095 StringLength=-4",
                       "RpcSQLSetConnectAttrPtr ConnectionHandle=5 Attribute=1234567 Value=0xc3 StringLength=-4",
                       "RpcSQLSetConnectAttrInt ConnectionHandle=5 Attribute=1234567 Value=" + Low32(Bytes) +
                           " StringLength=-3"}));
    EXPECT_EQ(NewOutput(), Strings{});

    // 4096 is taken as an address and read: nothing is mapped there.
    EXPECT_EQ(setConnectAttr(Connection(), DriverAttribute, Integer(4096), SQL_IS_POINTER), SQL_ERROR);
    // The fault comes while the value is being read, before the remote call, so nothing is logged.
    EXPECT_EQ(NewCalls(), Strings{});
    Strings output = NewOutput();
    ASSERT_EQ(output.size(), 1u);
    // Position 0 means the report starts with this text. The exception code after "0x" is left
    // open.
    EXPECT_EQ(output[0].find("\n *** QelOdbcDriver: \n *** Runtime reported exception 0x"), 0u);
}

// Follows the same rule by kind as the connection test, but driver-defined attributes differ: only
// a value declared an integer travels as one, and anything else is taken as a buffer.
TEST_F(Attributes, StatementAttributesGoByTheirOdbcKind) {
    auto setStmtAttr = DRIVER_EXPORT(SQLSetStmtAttrW);
    ASSERT_NE(setStmtAttr, nullptr);
    Script("RpcSQLSetStmtAttrInt result=0\nRpcSQLSetStmtAttrPtr result=0\n");
    // The descriptor cases use 0x00ABCDEF twice. Wrapped in a driver handle it is sent as
    // 11259375, the server's value; passed bare it is not a known handle and is refused. A count
    // of 0x100000000 would be cut to 0 on the wire, so it is refused too.
    const struct {
        const char* what;
        SQLINTEGER attribute;
        SQLPOINTER value;
        SQLINTEGER stringLength;
        const char* logged;  // null: refused without a remote call
    } cases[] = {
        {"an integer with StringLength 0", SQL_ATTR_QUERY_TIMEOUT, Integer(30), 0,
         "RpcSQLSetStmtAttrInt StatementHandle=7 Attribute=0 Value=30 StringLength=0"},
        {"an integer declared unsigned", SQL_ATTR_MAX_ROWS, Integer(10), SQL_IS_UINTEGER,
         "RpcSQLSetStmtAttrInt StatementHandle=7 Attribute=1 Value=10 StringLength=-5"},
        {"a row array of none", SQL_ATTR_ROW_ARRAY_SIZE, Integer(0), 0, nullptr},
        {"a cursor type declared a pointer", SQL_ATTR_CURSOR_TYPE, Integer(SQL_CURSOR_STATIC), SQL_IS_POINTER,
         "RpcSQLSetStmtAttrInt StatementHandle=7 Attribute=6 Value=3 StringLength=-4"},
        {"a signed integer", SQL_ATTR_CURSOR_SENSITIVITY, Integer(static_cast<ULONG_PTR>(-1)), SQL_IS_INTEGER,
         "RpcSQLSetStmtAttrInt StatementHandle=7 Attribute=-2 Value=-1 StringLength=-6"},
        {"a descriptor: the server's value of it travels", SQL_ATTR_APP_ROW_DESC,
         ServerHandle(SQL_HANDLE_DESC, 0x00ABCDEF), SQL_IS_POINTER,
         "RpcSQLSetStmtAttrInt StatementHandle=7 Attribute=10010 Value=11259375 StringLength=-4"},
        {"a descriptor value that is no handle of the driver's", SQL_ATTR_APP_ROW_DESC, Integer(0x00ABCDEF),
         SQL_IS_POINTER, nullptr},
        {"a count beyond 32 bits", SQL_ATTR_MAX_LENGTH, Integer(0x100000000ull), 0, nullptr},
        {"a bookmark", SQL_ATTR_FETCH_BOOKMARK_PTR, Bytes, SQL_IS_POINTER, nullptr},
        {"driver-defined, declared an integer", DriverAttribute, Integer(30), SQL_IS_INTEGER,
         "RpcSQLSetStmtAttrInt StatementHandle=7 Attribute=1234567 Value=30 StringLength=-6"},
        {"driver-defined, a buffer", DriverAttribute, Bytes, SQL_NTS,
         "RpcSQLSetStmtAttrPtr StatementHandle=7 Attribute=1234567 Value=0xc3 StringLength=-3"},
        {"driver-defined, an integer below 4096 is never read", DriverAttribute, Integer(30), 0, nullptr},
        {"driver-defined, a null value", DriverAttribute, nullptr, SQL_IS_POINTER, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(setStmtAttr(Statement(), c.attribute, c.value, c.stringLength),
                  c.logged != nullptr ? SQL_SUCCESS : SQL_ERROR);
        EXPECT_EQ(NewCalls(), c.logged != nullptr ? Strings{c.logged} : Strings{});
        // No output also means no fault was caught. The driver-defined values 30 and null were
        // therefore refused without being read as addresses.
        EXPECT_EQ(NewOutput(), Strings{});
    }

    // The rowset is laid out here, one fetch per row on this wire: its
    // attributes are the driver's own, and the hosted driver never sees an
    // array that would overrun the server's one-row blocks.
    const struct {
        // No expected log line is needed in this table, since none of these attributes may reach
        // the server.
        const char* what;
        SQLINTEGER attribute;
        SQLPOINTER value;
    } kept[] = {
        {"a row array of one", SQL_ATTR_ROW_ARRAY_SIZE, Integer(1)},
        {"a row array of ten", SQL_ATTR_ROW_ARRAY_SIZE, Integer(10)},
        {"a status array", SQL_ATTR_ROW_STATUS_PTR, Bytes},
        {"a rows-fetched counter", SQL_ATTR_ROWS_FETCHED_PTR, Bytes},
        {"a bind offset", SQL_ATTR_ROW_BIND_OFFSET_PTR, Bytes},
    };
    for (const auto& c : kept) {
        SCOPED_TRACE(c.what);
        // Sizes 1 and 10 are both accepted here, whereas 0 was refused in the table above. The
        // addresses are given as they are and no remote read of them takes place.
        EXPECT_EQ(setStmtAttr(Statement(), c.attribute, c.value, SQL_IS_POINTER), SQL_SUCCESS);
        EXPECT_EQ(NewCalls(), Strings{});
    }
}

// On an environment, length 0 and the two integer lengths mark an integer. A driver-defined value
// with a real byte length is refused either way, but with a different SQLSTATE for a buffer than
// for a small number.
TEST_F(Attributes, EnvironmentAttributesGoByTheirOdbcKind) {
    auto setEnvAttr = DRIVER_EXPORT(SQLSetEnvAttr);
    ASSERT_NE(setEnvAttr, nullptr);
    // The buffer procedure is scripted to answer with two bytes of its own. If the driver ever
    // called it, the log would show the call and the first bytes of the buffer could change.
    Script("RpcSQLSetEnvAttrInt result=0\nRpcSQLSetEnvAttrData result=1 Value=hex:0a0b\n");
    // A uniform filler, so that any byte written into the buffer is found by the comparison at the
    // end.
    unsigned char buffer[6] = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
    // The last two cases differ only in the value. A readable buffer gives HYC00, a feature not
    // implemented, while 12 cannot be an address and gives HY024, an invalid value.
    const struct {
        const char* what;
        SQLINTEGER attribute;
        SQLPOINTER value;
        SQLINTEGER stringLength;
        SQLRETURN result;
        const char* logged;     // null: refused without a remote call
        const wchar_t* posted;  // the driver's SQLSTATE for a refusal
    } cases[] = {
        {"the ODBC version", SQL_ATTR_ODBC_VERSION, Integer(SQL_OV_ODBC3), 0, SQL_SUCCESS,
         "RpcSQLSetEnvAttrInt EnvironmentHandle=3 Attribute=200 Value=3 StringLength=0", nullptr},
        {"the ODBC version declared an integer", SQL_ATTR_ODBC_VERSION, Integer(SQL_OV_ODBC2), SQL_IS_INTEGER,
         SQL_SUCCESS, "RpcSQLSetEnvAttrInt EnvironmentHandle=3 Attribute=200 Value=2 StringLength=-6", nullptr},
        {"pooling declared unsigned", SQL_ATTR_CONNECTION_POOLING, Integer(SQL_CP_ONE_PER_HENV), SQL_IS_UINTEGER,
         SQL_SUCCESS, "RpcSQLSetEnvAttrInt EnvironmentHandle=3 Attribute=201 Value=2 StringLength=-5", nullptr},
        {"an integer beyond 32 bits", SQL_ATTR_CP_MATCH, Integer(0x100000001ull), 0, SQL_ERROR, nullptr, L"HY024"},
        {"driver-defined, length 0", DriverAttribute, Integer(9), 0, SQL_SUCCESS,
         "RpcSQLSetEnvAttrInt EnvironmentHandle=3 Attribute=1234567 Value=9 StringLength=0", nullptr},
        // The interface's buffer procedure would send nothing of the value
        // and write the server's bytes over it.
        {"driver-defined, a buffer", DriverAttribute, buffer, 4, SQL_ERROR, nullptr, L"HYC00"},
        {"driver-defined, an integer below 4096 is never written", DriverAttribute, Integer(12), 4, SQL_ERROR,
         nullptr, L"HY024"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(setEnvAttr(Environment(), c.attribute, c.value, c.stringLength), c.result);
        EXPECT_EQ(NewCalls(), c.logged != nullptr ? Strings{c.logged} : Strings{});
        EXPECT_EQ(NewOutput(), Strings{});
        // Only refusals leave a diagnostic of the driver's own to look at.
        if (c.posted == nullptr) continue;
        DiagRecord record = FirstDiagnostic(SQL_HANDLE_ENV, Environment());
        EXPECT_EQ(record.sqlstate, c.posted);
        EXPECT_EQ(record.message.find(L"[Lumetra][Lumetra ODBC Driver]"), 0u);
        // The log was emptied before the diagnostic was fetched, so this shows that the driver
        // answered it without asking the server.
        EXPECT_EQ(NewCalls(), Strings{});
    }
    // The application's value is input only: none of it is overwritten.
    const unsigned char expected[6] = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
    EXPECT_EQ(memcmp(buffer, expected, sizeof(buffer)), 0);
}

// A remote call that raises must not let the exception reach the application. It becomes
// SQL_ERROR, a line on the debugger output and a diagnostic that keeps the exception code as its
// native error.
TEST_F(Attributes, SetEnvAttrReportsErrorWhenItsRemoteCallRaises) {
    auto setEnvAttr = DRIVER_EXPORT(SQLSetEnvAttr);
    ASSERT_NE(setEnvAttr, nullptr);
    Script("RpcSQLSetEnvAttrInt raise=1726\n");
    EXPECT_EQ(setEnvAttr(Environment(), SQL_ATTR_ODBC_VERSION, Integer(SQL_OV_ODBC3), 0), SQL_ERROR);
    EXPECT_EQ(NewOutput(), (Strings{ExceptionReport(1726)}));
    // Drops what the raising call logged; this test does not compare it.
    NewCalls();
    DiagRecord record = FirstDiagnostic(SQL_HANDLE_ENV, Environment());
    EXPECT_EQ(record.sqlstate, L"08S01");
    EXPECT_EQ(record.native, 1726);
}

// The wire carries four bytes of value, while the application's variable has the size of a
// pointer. The test checks that the rest is cleared, and that buffer lengths other than
// SQL_IS_POINTER are refused.
TEST_F(Attributes, GetStmtAttrCarriesOnlyAPointerSizedValueAndZeroExtendsIt) {
    auto getStmtAttr = DRIVER_EXPORT(SQLGetStmtAttrW);
    ASSERT_NE(getStmtAttr, nullptr);
    // The bytes are in little-endian order: 78 56 34 12 is 0x12345678, or 305419896 in the log.
    Script("RpcSQLGetStmtAttr result=0 Value=hex:78563412\n");
    // Every byte is set beforehand. If only the low half were stored, a 64-bit build would be left
    // with 0xAAAAAAAA12345678.
    SQLPOINTER value = Integer(0xAAAAAAAAAAAAAAAAull);
    // An unlikely length, so that the check below can tell an untouched variable from one that was
    // written.
    SQLINTEGER stringLength = -77;
    // A descriptor arrives as the driver's handle of it, which carries the
    // server's value without a stale upper half.
    EXPECT_EQ(getStmtAttr(Statement(), SQL_ATTR_APP_ROW_DESC, &value, SQL_IS_POINTER, &stringLength), SQL_SUCCESS);
    EXPECT_EQ(stringLength, -77);
    // Using the returned handle is the test of it: the log below must show this call with the
    // descriptor's server value.
    EXPECT_EQ(DRIVER_EXPORT(SQLSetDescFieldW)(value, 1, 1200, Bytes, 1), SQL_SUCCESS);
    // Filled again because the first call replaced the pattern; otherwise the next check could
    // pass on old zeros.
    value = Integer(0xAAAAAAAAAAAAAAAAull);
    EXPECT_EQ(getStmtAttr(Statement(), SQL_ATTR_QUERY_TIMEOUT, &value, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(value), 0x12345678ull);
    // SQL_IS_POINTER becomes BufferLength=4 on the wire. The length variable's value of -77 is
    // sent along, and a null length pointer is sent as 0.
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetStmtAttr StatementHandle=7 Attribute=10010 BufferLength=4 "
                                   "StringLength=-77",
                                   "RpcSQLSetDescField DescriptorHandle=305419896 RecNumber=1 FieldIdentifier=1200 "
                                   "Value=0xc3 BufferLength=1",
                                   "RpcSQLGetStmtAttr StatementHandle=7 Attribute=0 BufferLength=4 StringLength=0"}));

    // Any other BufferLength: SQL_ERROR at once with the driver's HYC00,
    // nothing sent, nothing on the debugger output.
    for (SQLINTEGER bufferLength : {SQL_IS_INTEGER, SQL_IS_UINTEGER, 0, 8, SQL_NTS}) {
        SCOPED_TRACE(bufferLength);
        value = Integer(0x5555);
        EXPECT_EQ(getStmtAttr(Statement(), SQL_ATTR_QUERY_TIMEOUT, &value, bufferLength, nullptr), SQL_ERROR);
        // A refusal must leave the application's variable alone. Even 8, the pointer size of a
        // 64-bit build, is refused, because the parameter has to be the SQL_IS_POINTER code.
        EXPECT_EQ(value, Integer(0x5555));
        EXPECT_EQ(FirstDiagnostic(SQL_HANDLE_STMT, Statement()).sqlstate, L"HYC00");
    }
    // Checked after the loop, so it covers all five refusals and the reading of their diagnostics
    // at once.
    EXPECT_EQ(NewCalls(), Strings{});
    EXPECT_EQ(NewOutput(), Strings{});
}
