// The driver's own handles as an application meets them, against the server
// double: a value that is no live handle of the driver's, or one of the
// wrong type, is refused at every export without a remote call; what a
// statement owns goes with it when its connection disconnects; and the
// diagnostics of a call the driver answers alone are only its own.
#include "driver_calls.h"

#include <functional>

namespace {

// Brings exports with different signatures into one shape, so that a single loop can try the same
// bad values on all of them.
struct ExportCase {
    const char* name;
    SQLSMALLINT handleType;  // the type the export takes its handle as
    // A std::function rather than a plain function pointer, because the SQLCopyDesc entries
    // capture a descriptor.
    std::function<SQLRETURN(SQLHANDLE)> call;
};

// Every export that takes a handle, each called with the handle under test
// and harmless other arguments.
std::vector<ExportCase> EveryExport(SQLHANDLE descriptor) {
    // The arguments are static because the lambdas run after this function has returned, and
    // because a lambda can use a static without capturing it. The entries share them, so their
    // contents mean nothing between calls; only the return code is looked at.
    static SQLWCHAR text[16] = L"T";
    static unsigned char bytes[16];
    static SQLSMALLINT s;
    static SQLINTEGER i;
    static SQLLEN l;
    static SQLULEN u;
    static SQLUSMALLINT words[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE];
    static SQLPOINTER p;
    static SQLHANDLE out;
    // An export appears more than once where another argument decides the type of its handle.
    // SQLAllocHandle takes the parent, an environment for a new connection but a connection for a
    // new statement or descriptor. SQLTransact has two handle parameters, and the one not under
    // test is null. SQLCopyDesc is tried on each side with a live descriptor on the other, so only
    // the tested side can cause the refusal.
    return {
        {"SQLAllocConnect", SQL_HANDLE_ENV, [](SQLHANDLE h) { return DRIVER_EXPORT(SQLAllocConnect)(h, &out); }},
        {"SQLAllocHandle(DBC)", SQL_HANDLE_ENV,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLAllocHandle)(SQL_HANDLE_DBC, h, &out); }},
        {"SQLFreeEnv", SQL_HANDLE_ENV, [](SQLHANDLE h) { return DRIVER_EXPORT(SQLFreeEnv)(h); }},
        {"SQLSetEnvAttr", SQL_HANDLE_ENV,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLSetEnvAttr)(h, SQL_ATTR_ODBC_VERSION, p, 0); }},
        {"SQLGetEnvAttr", SQL_HANDLE_ENV,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLGetEnvAttr)(h, SQL_ATTR_ODBC_VERSION, &i, 4, &i); }},
        {"SQLEndTran(ENV)", SQL_HANDLE_ENV,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLEndTran)(SQL_HANDLE_ENV, h, SQL_COMMIT); }},
        {"SQLTransact(ENV)", SQL_HANDLE_ENV,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLTransact)(h, SQL_NULL_HDBC, SQL_COMMIT); }},
        {"SQLFreeHandle(ENV)", SQL_HANDLE_ENV,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLFreeHandle)(SQL_HANDLE_ENV, h); }},
        {"SQLAllocStmt", SQL_HANDLE_DBC, [](SQLHANDLE h) { return DRIVER_EXPORT(SQLAllocStmt)(h, &out); }},
        {"SQLAllocHandle(STMT)", SQL_HANDLE_DBC,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLAllocHandle)(SQL_HANDLE_STMT, h, &out); }},
        {"SQLAllocHandle(DESC)", SQL_HANDLE_DBC,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLAllocHandle)(SQL_HANDLE_DESC, h, &out); }},
        {"SQLFreeConnect", SQL_HANDLE_DBC, [](SQLHANDLE h) { return DRIVER_EXPORT(SQLFreeConnect)(h); }},
        {"SQLFreeHandle(DBC)", SQL_HANDLE_DBC,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLFreeHandle)(SQL_HANDLE_DBC, h); }},
        {"SQLConnectW", SQL_HANDLE_DBC,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLConnectW)(h, text, SQL_NTS, text, SQL_NTS, text, SQL_NTS); }},
        {"SQLDriverConnectW", SQL_HANDLE_DBC,
         [](SQLHANDLE h) {
             // No parent window and SQL_DRIVER_NOPROMPT, so that the call cannot stop the test run
             // with a dialog.
             return DRIVER_EXPORT(SQLDriverConnectW)(h, nullptr, text, SQL_NTS, text, 16, &s, SQL_DRIVER_NOPROMPT);
         }},
        {"SQLDisconnect", SQL_HANDLE_DBC, [](SQLHANDLE h) { return DRIVER_EXPORT(SQLDisconnect)(h); }},
        {"SQLGetConnectAttrW", SQL_HANDLE_DBC,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLGetConnectAttrW)(h, SQL_ATTR_AUTOCOMMIT, &i, 4, &i); }},
        {"SQLSetConnectAttrW", SQL_HANDLE_DBC,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLSetConnectAttrW)(h, SQL_ATTR_AUTOCOMMIT, p, 0); }},
        {"SQLGetInfoW", SQL_HANDLE_DBC,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLGetInfoW)(h, SQL_DBMS_NAME, text, 32, &s); }},
        {"SQLGetFunctions", SQL_HANDLE_DBC,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLGetFunctions)(h, SQL_API_SQLFETCH, words); }},
        {"SQLNativeSqlW", SQL_HANDLE_DBC,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLNativeSqlW)(h, text, SQL_NTS, text, 16, &i); }},
        {"SQLEndTran(DBC)", SQL_HANDLE_DBC,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLEndTran)(SQL_HANDLE_DBC, h, SQL_COMMIT); }},
        {"SQLTransact(DBC)", SQL_HANDLE_DBC,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLTransact)(SQL_NULL_HENV, h, SQL_COMMIT); }},
        {"SQLGetDiagRecW(DBC)", SQL_HANDLE_DBC,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLGetDiagRecW)(SQL_HANDLE_DBC, h, 1, text, &i, text, 16, &s); }},
        {"SQLGetDiagFieldW(DBC)", SQL_HANDLE_DBC,
         [](SQLHANDLE h) {
             // Record number 0 addresses the header, which is where SQL_DIAG_NUMBER lives; being
             // an integer field, it needs no buffer length.
             return DRIVER_EXPORT(SQLGetDiagFieldW)(SQL_HANDLE_DBC, h, 0, SQL_DIAG_NUMBER, &i, 0, &s);
         }},
        {"SQLBindCol", SQL_HANDLE_STMT,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLBindCol)(h, 1, SQL_C_SLONG, &i, 0, &l); }},
        {"SQLFetch", SQL_HANDLE_STMT, [](SQLHANDLE h) { return DRIVER_EXPORT(SQLFetch)(h); }},
        {"SQLFetchScroll", SQL_HANDLE_STMT,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLFetchScroll)(h, SQL_FETCH_NEXT, 0); }},
        {"SQLFreeStmt", SQL_HANDLE_STMT, [](SQLHANDLE h) { return DRIVER_EXPORT(SQLFreeStmt)(h, SQL_DROP); }},
        {"SQLFreeHandle(STMT)", SQL_HANDLE_STMT,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLFreeHandle)(SQL_HANDLE_STMT, h); }},
        {"SQLSetParam", SQL_HANDLE_STMT,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLSetParam)(h, 1, SQL_C_SLONG, SQL_INTEGER, 0, 0, &i, &l); }},
        {"SQLBindParam", SQL_HANDLE_STMT,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLBindParam)(h, 1, SQL_C_SLONG, SQL_INTEGER, 0, 0, &i, &l); }},
        {"SQLBindParameter", SQL_HANDLE_STMT,
         [](SQLHANDLE h) {
             // Unlike the two older binding calls above, this one also takes a direction and a
             // buffer length.
             return DRIVER_EXPORT(SQLBindParameter)(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &i, 0, &l);
         }},
        {"SQLExecute", SQL_HANDLE_STMT, [](SQLHANDLE h) { return DRIVER_EXPORT(SQLExecute)(h); }},
        {"SQLExecDirectW", SQL_HANDLE_STMT,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLExecDirectW)(h, text, SQL_NTS); }},
        {"SQLPrepareW", SQL_HANDLE_STMT, [](SQLHANDLE h) { return DRIVER_EXPORT(SQLPrepareW)(h, text, SQL_NTS); }},
        {"SQLParamData", SQL_HANDLE_STMT, [](SQLHANDLE h) { return DRIVER_EXPORT(SQLParamData)(h, &p); }},
        {"SQLPutData", SQL_HANDLE_STMT, [](SQLHANDLE h) { return DRIVER_EXPORT(SQLPutData)(h, bytes, 1); }},
        {"SQLNumParams", SQL_HANDLE_STMT, [](SQLHANDLE h) { return DRIVER_EXPORT(SQLNumParams)(h, &s); }},
        {"SQLDescribeParam", SQL_HANDLE_STMT,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLDescribeParam)(h, 1, &s, &u, &s, &s); }},
        {"SQLCancel", SQL_HANDLE_STMT, [](SQLHANDLE h) { return DRIVER_EXPORT(SQLCancel)(h); }},
        {"SQLCloseCursor", SQL_HANDLE_STMT, [](SQLHANDLE h) { return DRIVER_EXPORT(SQLCloseCursor)(h); }},
        {"SQLMoreResults", SQL_HANDLE_STMT, [](SQLHANDLE h) { return DRIVER_EXPORT(SQLMoreResults)(h); }},
        {"SQLNumResultCols", SQL_HANDLE_STMT, [](SQLHANDLE h) { return DRIVER_EXPORT(SQLNumResultCols)(h, &s); }},
        {"SQLRowCount", SQL_HANDLE_STMT, [](SQLHANDLE h) { return DRIVER_EXPORT(SQLRowCount)(h, &l); }},
        {"SQLGetCursorNameW", SQL_HANDLE_STMT,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLGetCursorNameW)(h, text, 16, &s); }},
        {"SQLSetCursorNameW", SQL_HANDLE_STMT,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLSetCursorNameW)(h, text, SQL_NTS); }},
        {"SQLGetTypeInfoW", SQL_HANDLE_STMT,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLGetTypeInfoW)(h, SQL_ALL_TYPES); }},
        {"SQLColumnsW", SQL_HANDLE_STMT,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLColumnsW)(h, nullptr, 0, nullptr, 0, text, SQL_NTS, nullptr, 0); }},
        {"SQLTablesW", SQL_HANDLE_STMT,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLTablesW)(h, nullptr, 0, nullptr, 0, text, SQL_NTS, nullptr, 0); }},
        {"SQLStatisticsW", SQL_HANDLE_STMT,
         [](SQLHANDLE h) {
             return DRIVER_EXPORT(SQLStatisticsW)(h, nullptr, 0, nullptr, 0, text, SQL_NTS, SQL_INDEX_ALL, SQL_QUICK);
         }},
        {"SQLSpecialColumnsW", SQL_HANDLE_STMT,
         [](SQLHANDLE h) {
             // The table name is passed with an explicit length of 1, the single character of the
             // initial text, where the other catalog calls use SQL_NTS.
             return DRIVER_EXPORT(SQLSpecialColumnsW)(h, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, text, 1,
                                                      SQL_SCOPE_CURROW, SQL_NULLABLE);
         }},
        {"SQLDescribeColW", SQL_HANDLE_STMT,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLDescribeColW)(h, 1, text, 16, &s, &s, &u, &s, &s); }},
        {"SQLColAttributeW", SQL_HANDLE_STMT,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLColAttributeW)(h, 1, SQL_DESC_TYPE, nullptr, 0, &s, &l); }},
        {"SQLGetData", SQL_HANDLE_STMT,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLGetData)(h, 1, SQL_C_SLONG, &i, 0, &l); }},
        {"SQLGetStmtAttrW", SQL_HANDLE_STMT,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLGetStmtAttrW)(h, SQL_ATTR_QUERY_TIMEOUT, &u, SQL_IS_POINTER, &i); }},
        {"SQLSetStmtAttrW", SQL_HANDLE_STMT,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLSetStmtAttrW)(h, SQL_ATTR_QUERY_TIMEOUT, p, 0); }},
        {"SQLGetStmtOption", SQL_HANDLE_STMT,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLGetStmtOption)(h, SQL_QUERY_TIMEOUT, &u); }},
        {"SQLGetDiagRecW(STMT)", SQL_HANDLE_STMT,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLGetDiagRecW)(SQL_HANDLE_STMT, h, 1, text, &i, text, 16, &s); }},
        {"SQLCopyDesc(target)", SQL_HANDLE_DESC,
         [descriptor](SQLHANDLE h) { return DRIVER_EXPORT(SQLCopyDesc)(descriptor, h); }},
        {"SQLCopyDesc(source)", SQL_HANDLE_DESC,
         [descriptor](SQLHANDLE h) { return DRIVER_EXPORT(SQLCopyDesc)(h, descriptor); }},
        {"SQLGetDescFieldW", SQL_HANDLE_DESC,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLGetDescFieldW)(h, 0, SQL_DESC_COUNT, &s, 2, &i); }},
        {"SQLSetDescFieldW", SQL_HANDLE_DESC,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLSetDescFieldW)(h, 1, 1200, bytes, 1); }},
        {"SQLGetDescRecW", SQL_HANDLE_DESC,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLGetDescRecW)(h, 1, text, 16, &s, &s, &s, &l, &s, &s, &s); }},
        {"SQLSetDescRec", SQL_HANDLE_DESC,
         [](SQLHANDLE h) {
             return DRIVER_EXPORT(SQLSetDescRec)(h, 1, SQL_C_SLONG, 0, 4, 0, 0, &i, &l, &l);
         }},
        {"SQLFreeHandle(DESC)", SQL_HANDLE_DESC,
         [](SQLHANDLE h) { return DRIVER_EXPORT(SQLFreeHandle)(SQL_HANDLE_DESC, h); }},
    };
}

class HandleOwnership : public DriverCallTest {
protected:
    // A handle that was the driver's and has been freed.
    SQLHANDLE FreedStatement() {
        // ServerHandle gives a handle of the driver's that stands for the given server value; the
        // tests below find that value in decimal in the recorded calls.
        SQLHANDLE statement = ServerHandle(SQL_HANDLE_STMT, 0x77);
        Script("RpcSQLFreeHandle result=0\n");
        EXPECT_EQ(DRIVER_EXPORT(SQLFreeHandle)(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
        // Takes the free itself out of the record, so that a later check for no remote call does
        // not meet it.
        NewCalls();
        return statement;
    }
};

}  // namespace

// Garbage, the driver's handle of another type, and a freed handle: every
// export answers SQL_INVALID_HANDLE and nothing reaches the server.
TEST_F(HandleOwnership, EveryExportRefusesAValueThatIsNoLiveHandleOfItsType) {
    // Does double duty: it is the live partner in the SQLCopyDesc entries and the descriptor
    // offered to exports that want another type.
    SQLHANDLE descriptor = ServerHandle(SQL_HANDLE_DESC, 0x99);
    // Indexed by handle type, with ENV 1, DBC 2, STMT 3 and DESC 4; the null in slot 0 only fills
    // the gap. The order must follow those constants.
    SQLHANDLE ofType[] = {SQL_NULL_HANDLE, ServerHandle(SQL_HANDLE_ENV, 0x11), ServerHandle(SQL_HANDLE_DBC, 0x22),
                          ServerHandle(SQL_HANDLE_STMT, 0x33), descriptor};
    SQLHANDLE freed = FreedStatement();
    // Its address can be read but holds no handle, which makes it a different case from 1 and all
    // bits set.
    long local = 0;
    for (const ExportCase& entry : EveryExport(descriptor)) {
        SCOPED_TRACE(entry.name);
        // For a statement export the freed handle has the right type and fails only because it is
        // no longer live; for the others it is wrong on both counts.
        std::vector<std::pair<const char*, SQLHANDLE>> refused = {
            {"the value 1", reinterpret_cast<SQLHANDLE>(1)},
            {"all bits set", reinterpret_cast<SQLHANDLE>(~static_cast<ULONG_PTR>(0))},
            {"an address on the stack", &local},
            {"a freed statement", freed},
            {"the null handle", SQL_NULL_HANDLE}};
        for (SQLSMALLINT type = SQL_HANDLE_ENV; type <= SQL_HANDLE_DESC; ++type) {
            // Adds three live handles to the five fixed values. For SQLFetch, which takes type 3,
            // these are the environment, the connection and the descriptor, so eight values are
            // tried.
            if (type != entry.handleType) refused.push_back({"a handle of another type", ofType[type]});
        }
        for (const auto& value : refused) {
            SCOPED_TRACE(value.first);
            EXPECT_EQ(entry.call(value.second), SQL_INVALID_HANDLE);
        }
        // Checked once per export, after all its values, so a call that slips through is reported
        // under that export's name.
        EXPECT_EQ(NewCalls(), Strings{}) << "no remote call";
    }
}

// A connection's statements go with its disconnect: the statement's handle
// is refused afterwards, its bound buffers are returned to the server, and
// a new statement that the server gives the same value never fills the old
// statement's buffers.
TEST_F(HandleOwnership, AStatementsBindingsDoNotSurviveItsConnectionsDisconnect) {
    auto allocHandle = DRIVER_EXPORT(SQLAllocHandle);
    auto bindCol = DRIVER_EXPORT(SQLBindCol);
    auto fetch = DRIVER_EXPORT(SQLFetch);
    SQLHANDLE connection = ServerHandle(SQL_HANDLE_DBC, 0x50);
    SQLHANDLE statement = SQL_NULL_HANDLE;
    // Each line answers every call of its name in this test, so both allocations get the server
    // value 7. Binding returns two server addresses, 4096 for the value and 8192 for the
    // indicator.
    Script("RpcSQLAllocHandle result=0 OutputHandle=7\n"
           "RpcSQLBindCol result=0 ServerValueAddress=4096 ServerIndicatorAddress=8192\n"
           "RpcSQLDisconnect result=0\nRpcSQLFetch result=0\n");
    ASSERT_EQ(allocHandle(SQL_HANDLE_STMT, connection, &statement), SQL_SUCCESS);
    // A recognisable pattern, so that any transfer into the buffers would show.
    long old = 0x5A5A5A5A;
    SQLLEN oldIndicator = 0x5A5A;
    ASSERT_EQ(bindCol(statement, 1, SQL_C_SLONG, &old, 0, &oldIndicator), SQL_SUCCESS);
    // Drops the allocation and the binding from the record, so the next check sees the disconnect
    // alone.
    NewCalls();

    ASSERT_EQ(DRIVER_EXPORT(SQLDisconnect)(connection), SQL_SUCCESS);
    // The list also fixes the order: the disconnect goes out first, then the value's buffer and
    // the indicator's are freed. 80 is the connection's 0x50. The statement gets no free call of
    // its own.
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLDisconnect ConnectionHandle=80", "RpcFreeServerMemory ServerAddress=4096",
                                   "RpcFreeServerMemory ServerAddress=8192"}));
    // That this refusal sends nothing is proved further down, where the record taken after the
    // second fetch holds no call for it.
    EXPECT_EQ(fetch(statement), SQL_INVALID_HANDLE);

    // The server hands out the same value again: nothing of the old
    // statement reaches the new one.
    SQLHANDLE again = SQL_NULL_HANDLE;
    // The connection's handle outlives its disconnect and still serves as a parent here; only its
    // statements are gone.
    ASSERT_EQ(allocHandle(SQL_HANDLE_STMT, connection, &again), SQL_SUCCESS);
    old = 0x5A5A5A5A;
    oldIndicator = 0x5A5A;
    // This is the critical fetch: bindings kept under the server's value 7 would be found again
    // here and would write into the old variables.
    EXPECT_EQ(fetch(again), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLAllocHandle HandleType=3 InputHandle=80", "RpcSQLFetch StatementHandle=7"}))
        << "no transfer of the old statement's column";
    EXPECT_EQ(old, 0x5A5A5A5A);
    EXPECT_EQ(oldIndicator, 0x5A5A);
}

// After a call the driver refused by itself, the diagnostics hold only its
// own record: the server's records of the statement's earlier call are not
// asked for, nor counted.
TEST_F(HandleOwnership, AfterARefusedCallOnlyTheDriversRecordsAreCounted) {
    SQLHANDLE statement = ServerHandle(SQL_HANDLE_STMT, 0x60);
    auto getDiagField = DRIVER_EXPORT(SQLGetDiagFieldW);
    auto getDiagRec = DRIVER_EXPORT(SQLGetDiagRecW);
    SQLWCHAR state[6] = {};
    SQLWCHAR message[256] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;

    // The server served the execute and kept its record of it.
    Script("RpcSQLExecDirect result=-1\nRpcSQLGetDiagField result=0 DiagInfo=hex:01000000\n"
           "RpcSQLGetDiagRec result=0 Sqlstate=\"42000\" NativeError=-3500 MessageText=\"syntax\" TextLength=6\n");
    SQLWCHAR text[] = L"SELEC";
    EXPECT_EQ(DRIVER_EXPORT(SQLExecDirectW)(statement, text, SQL_NTS), SQL_ERROR);
    SQLINTEGER count = 0;
    // The server's count arrives as the bytes 01 00 00 00, which is 1 in little-endian order. The
    // driver adds nothing, since it raised no record of its own.
    EXPECT_EQ(getDiagField(SQL_HANDLE_STMT, statement, 0, SQL_DIAG_NUMBER, &count, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
    // From here on, the record must stay empty until the check after the loop.
    NewCalls();

    // A negative buffer length: refused by the driver, with HY090.
    long value = 0;
    SQLLEN indicator = 0;
    EXPECT_EQ(DRIVER_EXPORT(SQLBindCol)(statement, 1, SQL_C_CHAR, &value, -1, &indicator), SQL_ERROR);
    // Looks twice, because reading diagnostics must neither use up the driver's record nor bring
    // the server's records back into the count.
    for (int look = 0; look < 2; ++look) {
        count = 0;
        EXPECT_EQ(getDiagField(SQL_HANDLE_STMT, statement, 0, SQL_DIAG_NUMBER, &count, 0, &length), SQL_SUCCESS);
        // The script would still report one server record, so adding the two sources would give 2.
        // The state below tells whose record the 1 is: HY090 is the driver's, 42000 would be the
        // server's.
        EXPECT_EQ(count, 1);
        EXPECT_EQ(getDiagRec(SQL_HANDLE_STMT, statement, 1, state, &native, message, 256, &length), SQL_SUCCESS);
        EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(state)), L"HY090");
        // Record 2 is where the server's record would turn up if it were appended to the driver's.
        EXPECT_EQ(getDiagRec(SQL_HANDLE_STMT, statement, 2, state, &native, message, 256, &length), SQL_NO_DATA);
    }
    // Covers the refused bind and both looks at the diagnostics.
    EXPECT_EQ(NewCalls(), Strings{}) << "the server's records are of an earlier call";

    // A call the server serves makes its records count again.
    Script("RpcSQLNumResultCols result=-1\nRpcSQLGetDiagField result=0 DiagInfo=hex:01000000\n");
    EXPECT_EQ(DRIVER_EXPORT(SQLNumResultCols)(statement, nullptr), SQL_ERROR);
    // Cleared so that the 1 has to be written by the next call and cannot be left over from the
    // loop.
    count = 0;
    EXPECT_EQ(getDiagField(SQL_HANDLE_STMT, statement, 0, SQL_DIAG_NUMBER, &count, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
}

// An implicit descriptor the server names is a handle of the driver's too:
// its fields are asked with the server's value, and it goes with its
// statement.
TEST_F(HandleOwnership, AStatementsImplicitDescriptorIsAHandleOfItsOwn) {
    SQLHANDLE statement = ServerHandle(SQL_HANDLE_STMT, 0x61);
    Script("RpcSQLGetStmtAttr result=0 Value=hex:44330000 StringLength=0\n"
           "RpcSQLSetDescField result=0\nRpcSQLFreeHandle result=0\n");
    SQLHDESC descriptor = SQL_NULL_HDESC;
    SQLINTEGER length = 0;
    // The scripted bytes 44 33 00 00 are the server value 0x3344 in little-endian order. The
    // driver has to put a handle of its own in its place before the application sees it.
    ASSERT_EQ(DRIVER_EXPORT(SQLGetStmtAttrW)(statement, SQL_ATTR_APP_ROW_DESC, &descriptor, SQL_IS_POINTER, &length),
              SQL_SUCCESS);
    ASSERT_NE(descriptor, static_cast<SQLHDESC>(SQL_NULL_HDESC));
    EXPECT_NE(reinterpret_cast<ULONG_PTR>(descriptor), 0x3344u) << "the application holds the driver's handle";
    SQLHDESC again = SQL_NULL_HDESC;
    // The server names 0x3344 a second time, and the driver must find the handle it already made
    // for that value. A new handle per query would break applications that compare descriptors.
    ASSERT_EQ(DRIVER_EXPORT(SQLGetStmtAttrW)(statement, SQL_ATTR_APP_ROW_DESC, &again, SQL_IS_POINTER, &length),
              SQL_SUCCESS);
    EXPECT_EQ(again, descriptor) << "one handle per descriptor";
    unsigned char byte = 1;
    // Succeeds with the same arguments that are refused below, so the later refusal can only come
    // from the statement having been freed in between.
    EXPECT_EQ(DRIVER_EXPORT(SQLSetDescFieldW)(descriptor, 1, 1200, &byte, 1), SQL_SUCCESS);
    NewCalls();
    EXPECT_EQ(DRIVER_EXPORT(SQLFreeHandle)(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
    // The application never freed the descriptor; its handle died with the statement that owned
    // it.
    EXPECT_EQ(DRIVER_EXPORT(SQLSetDescFieldW)(descriptor, 1, 1200, &byte, 1), SQL_INVALID_HANDLE);
    // One call in all, for the statement, whose 0x61 is 97: the descriptor is not freed
    // separately, and the refused field call did not go out.
    EXPECT_EQ(NewCalls(), Strings{"RpcSQLFreeHandle HandleType=3 Handle=97"});
}
