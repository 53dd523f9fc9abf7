// The frame around the eighteen entry points: a remote call that raises ends
// in the entry point's preset with one report, and the trace records that
// differ from the general rule.
#include "driver_calls.h"

#include <stdio.h>

namespace {

class ArgumentFrame : public DriverCallTest {
protected:
    // The trace switch lives in the driver copy that the whole program shares. A test that ends
    // early while tracing is on would otherwise leave its trace records in the debugger output
    // that later tests compare exactly. TearDown runs after a failed assertion too.
    void TearDown() override {
        volatile LONG* traceEnabled = DriverExport<volatile LONG*>(ArgumentsDriver(), "TraceEnabled");
        if (traceEnabled != nullptr) *traceEnabled = 0;
    }
};

// Sixteen upper-case hex digits with leading zeros and no prefix, so 0x2A becomes
// 000000000000002A; the expected trace texts add the 0x themselves.
std::string PointerText(const void* pointer) {
    char text[32];
    snprintf(text, sizeof(text), "%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    return text;
}

// Text that ends where the process's memory ends: a page the driver may
// read and write, followed by one that faults on any access.
class TextBeforeFault {
public:
    // Commits two pages in one block and then takes all access from the second, so that the first
    // byte past the first page faults. VirtualProtect fails without a place for the old
    // protection, which is why the otherwise unused variable is passed.
    TextBeforeFault() {
        pages_ = static_cast<char*>(VirtualAlloc(nullptr, 2 * PageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD previous = 0;
        if (pages_ != nullptr) VirtualProtect(pages_ + PageSize, PageSize, PAGE_NOACCESS, &previous);
    }
    ~TextBeforeFault() {
        // MEM_RELEASE takes the base address and a size of zero, and gives back both pages
        // whatever their protection.
        if (pages_ != nullptr) VirtualFree(pages_, 0, MEM_RELEASE);
    }
    // A copy would hold the same address and release the pages a second time.
    TextBeforeFault(const TextBeforeFault&) = delete;
    TextBeforeFault& operator=(const TextBeforeFault&) = delete;

    // count characters of fill, without a terminator, right before the fault.
    SQLWCHAR* Unterminated(size_t count, SQLWCHAR fill) {
        // The subtraction counts characters of two bytes: three characters start at byte 4090 and
        // end with byte 4095, the last of the page. The count may be at most 2048. Texts of one
        // object share that end, so a new one overwrites the one before.
        SQLWCHAR* text = Fault() - count;
        for (size_t i = 0; i < count; ++i) text[i] = fill;
        return text;
    }
    // The first address without access, which is also one past the end of a text from
    // Unterminated. Reading a single character here faults.
    SQLWCHAR* Fault() { return reinterpret_cast<SQLWCHAR*>(pages_ + PageSize); }

private:
    // Protection changes by whole pages, so this has to be the system's page size for the readable
    // part to end exactly at the fault.
    static const size_t PageSize = 4096;
    char* pages_ = nullptr;
};

// Joins without a separator, so a search in the result does not depend on how the trace was
// divided into debugger strings.
std::string Joined(const Strings& strings) {
    std::string joined;
    for (const std::string& s : strings) joined += s;
    return joined;
}

}  // namespace

// Each case scripts one remote procedure to raise, calls the entry point that leads to it, and
// checks the return value, the one logged call and the one report. Where the driver posts a record
// of its own, that record is read back as well.
TEST_F(ArgumentFrame, EveryEntryPointReturnsItsPresetWhenItsCallRaises) {
    SQLHANDLE stmt = ServerHandle(SQL_HANDLE_STMT, 1);
    SQLHANDLE dbc = ServerHandle(SQL_HANDLE_DBC, 1);
    SQLHANDLE env = ServerHandle(SQL_HANDLE_ENV, 1);
    // No driver record, and its last call the server's: the diagnostic calls
    // go to the server.
    SQLHANDLE unposted = ServerHandle(SQL_HANDLE_STMT, 2);
    ASSERT_EQ(DRIVER_EXPORT(SQLFetch)(unposted), SQL_SUCCESS);
    // Drops the fetch above from the log, because the loop expects exactly one new call for its
    // first case.
    NewCalls();
    SQLWCHAR text[8] = L"T";
    unsigned char bytes[8] = {};
    // These variables only give the calls somewhere to write. No case checks their values, so one
    // variable can stand for several outputs of the same call.
    SQLSMALLINT s = 0;
    SQLINTEGER i = 0;
    SQLLEN l = 0;
    SQLULEN u = 0;
    // Sized for the whole ODBC 3 bitmap, which the SQL_API_ODBC3_ALL_FUNCTIONS case asks for; the
    // case for a single function uses the same array.
    SQLUSMALLINT words[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
    SQLPOINTER p = nullptr;
    auto columns = DRIVER_EXPORT(SQLColumnsW);
    auto tables = DRIVER_EXPORT(SQLTablesW);
    auto statistics = DRIVER_EXPORT(SQLStatisticsW);
    auto specialColumns = DRIVER_EXPORT(SQLSpecialColumnsW);
    auto prepare = DRIVER_EXPORT(SQLPrepareW);
    auto describeCol = DRIVER_EXPORT(SQLDescribeColW);
    auto colAttribute = DRIVER_EXPORT(SQLColAttributeW);
    auto getData = DRIVER_EXPORT(SQLGetData);
    auto getDiagField = DRIVER_EXPORT(SQLGetDiagFieldW);
    auto getDiagRec = DRIVER_EXPORT(SQLGetDiagRecW);
    auto getFunctions = DRIVER_EXPORT(SQLGetFunctions);
    auto getInfo = DRIVER_EXPORT(SQLGetInfoW);
    auto getStmtAttr = DRIVER_EXPORT(SQLGetStmtAttrW);
    auto setConnectAttr = DRIVER_EXPORT(SQLSetConnectAttrW);
    auto setStmtAttr = DRIVER_EXPORT(SQLSetStmtAttrW);
    auto setEnvAttr = DRIVER_EXPORT(SQLSetEnvAttr);
    const SQLSMALLINT Stmt = SQL_HANDLE_STMT, Dbc = SQL_HANDLE_DBC, Env = SQL_HANDLE_ENV, None = 0;
    const struct {
        const char* procedure;
        // The lambdas capture by reference and run in the loop below, so they use the buffers as
        // the previous cases left them.
        std::function<SQLRETURN()> call;
        SQLRETURN preset;
        SQLSMALLINT postedOn;  // the handle type the driver's 08S01 is posted on (the diagnostic calls post none)
    } cases[] = {
        {"RpcSQLColumns", [&] { return columns(stmt, text, SQL_NTS, text, 1, nullptr, 0, text, SQL_NTS); },
         SQL_ERROR, Stmt},
        {"RpcSQLTables", [&] { return tables(stmt, nullptr, 0, nullptr, 0, text, SQL_NTS, nullptr, 0); },
         SQL_ERROR, Stmt},
        {"RpcSQLStatistics", [&] { return statistics(stmt, nullptr, 0, nullptr, 0, text, 1, 0, 0); }, SQL_ERROR, Stmt},
        {"RpcSQLSpecialColumns", [&] { return specialColumns(stmt, 1, nullptr, 0, nullptr, 0, text, 1, 0, 0); },
         SQL_ERROR, Stmt},
        {"RpcSQLPrepare", [&] { return prepare(stmt, text, SQL_NTS); }, SQL_ERROR, Stmt},
        {"RpcSQLDescribeCol", [&] { return describeCol(stmt, 1, text, 8, &s, &s, &u, &s, &s); }, SQL_ERROR, Stmt},
        {"RpcSQLColAttributeNumeric", [&] { return colAttribute(stmt, 1, 2, nullptr, 0, &s, &l); }, SQL_ERROR, Stmt},
        {"RpcSQLColAttributeText", [&] { return colAttribute(stmt, 1, 2, bytes, 8, &s, &l); }, SQL_ERROR, Stmt},
        {"RpcSQLGetData", [&] { return getData(stmt, 1, SQL_C_BINARY, bytes, 8, &l); }, SQL_ERROR, Stmt},
        {"RpcSQLGetDiagField", [&] { return getDiagField(3, unposted, 1, SQL_DIAG_SQLSTATE, bytes, 8, &s); },
         SQL_ERROR, None},
        {"RpcSQLGetDiagRec", [&] { return getDiagRec(3, unposted, 1, text, &i, text, 8, &s); }, SQL_ERROR, None},
        {"RpcSQLGetFunctions", [&] { return getFunctions(dbc, 1, words); }, SQL_ERROR, Dbc},
        {"RpcSQLGetAllFunctions", [&] { return getFunctions(dbc, SQL_API_ODBC3_ALL_FUNCTIONS, words); },
         SQL_ERROR, Dbc},
        {"RpcSQLGetInfoData", [&] { return getInfo(dbc, SQL_DBMS_NAME, bytes, 8, &s); }, SQL_ERROR, Dbc},
        {"RpcSQLGetInfoInt", [&] { return getInfo(dbc, SQL_TXN_CAPABLE, bytes, 0, &s); }, SQL_ERROR, Dbc},
        {"RpcSQLGetStmtAttr", [&] { return getStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, &p, SQL_IS_POINTER, &i); },
         SQL_ERROR, Stmt},
        {"RpcSQLSetConnectAttrInt", [&] { return setConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, nullptr, 0); },
         SQL_ERROR, Dbc},
        {"RpcSQLSetConnectAttrPtr", [&] { return setConnectAttr(dbc, 1234567, bytes, SQL_IS_POINTER); },
         SQL_ERROR, Dbc},
        {"RpcSQLSetStmtAttrInt", [&] { return setStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, nullptr, 0); },
         SQL_ERROR, Stmt},
        {"RpcSQLSetStmtAttrPtr", [&] { return setStmtAttr(stmt, 1234567, bytes, 1); }, SQL_ERROR, Stmt},
        {"RpcSQLSetEnvAttrInt", [&] { return setEnvAttr(env, SQL_ATTR_ODBC_VERSION, nullptr, 0); }, SQL_ERROR, Env},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.procedure);
        // The script also names a successful result. Getting the preset back therefore shows that
        // the raise decided the outcome and not the scripted value. Each script replaces the last,
        // so only this case's procedure raises.
        Script(std::string(c.procedure) + " raise=1722 result=0\n");
        EXPECT_EQ(c.call(), c.preset);
        Strings calls = NewCalls();
        // Fatal, because the next line reads the first element.
        ASSERT_EQ(calls.size(), 1u);
        // A logged call is the procedure's name, then a space and its arguments. Comparing the
        // name proves that the arguments chose the intended procedure: SQLGetInfoW leads to
        // RpcSQLGetInfoData for SQL_DBMS_NAME but to RpcSQLGetInfoInt for SQL_TXN_CAPABLE.
        EXPECT_EQ(calls[0].substr(0, calls[0].find(' ')), c.procedure);
        EXPECT_EQ(NewOutput(), (Strings{ExceptionReport(1722)}));
        if (c.postedOn == None) continue;
        // The driver's own record says what happened, without asking the server.
        SQLWCHAR sqlstate[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[200] = {};
        // Has to be the handle the case's call was made on, since the record is looked up there.
        SQLHANDLE posted = c.postedOn == Stmt ? stmt : c.postedOn == Dbc ? dbc : env;
        EXPECT_EQ(getDiagRec(c.postedOn, posted, 1, sqlstate, &native, message, 200, &s), SQL_SUCCESS);
        EXPECT_EQ(std::wstring(sqlstate), L"08S01");
        EXPECT_EQ(native, 1722);
        EXPECT_EQ(std::wstring(message),
                  L"[Lumetra][Lumetra ODBC Driver]Communication link failure: the server stopped answering "
                  L"(RPC status 1722)");
        // A diagnostic call passed on to the server would have been logged by the double.
        EXPECT_TRUE(NewCalls().empty());
    }
}

TEST_F(ArgumentFrame, DescribeColAndGetFunctionsTraceTheirOwnRecords) {
    volatile LONG* traceEnabled = DriverExport<volatile LONG*>(ArgumentsDriver(), "TraceEnabled");
    // Fatal, because the switch is written through this pointer below.
    ASSERT_NE(traceEnabled, nullptr);
    auto describeCol = DRIVER_EXPORT(SQLDescribeColW);
    auto getFunctions = DRIVER_EXPORT(SQLGetFunctions);
    // Starts out empty, so the expected record has nothing after the ColumnName label.
    SQLWCHAR name[4] = {};
    SQLSMALLINT nameLength = 0, dataType = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    // The B is there to be left out: the expected record shows only A, although the word after it
    // is not zero and would have been printed by a read up to a terminator.
    SQLUSMALLINT supported[4] = {L'A', L'B', 0, 0};
    SQLHSTMT statement = ServerHandle(SQL_HANDLE_STMT, 0x2A);
    SQLHDBC connection = ServerHandle(SQL_HANDLE_DBC, 0x2B);
    // Makes the second call return SQL_SUCCESS_WITH_INFO, so the two records must differ in their
    // RET line. SQLDescribeColW is not scripted and succeeds.
    Script("RpcSQLGetFunctions result=1\n");
    *traceEnabled = 1;
    // The data type and the column size are passed like the other outputs, but the expected record
    // has no line for either.
    EXPECT_EQ(describeCol(statement, 3, name, 4, &nameLength, &dataType, &size, &digits, &nullable),
              SQL_SUCCESS);
    EXPECT_EQ(getFunctions(connection, 43, supported), SQL_SUCCESS_WITH_INFO);
    *traceEnabled = 0;
    // ColumnName is traced as a text of what the buffer held before the call;
    // Supported as a text of the one word that a single function's answer
    // takes.
    EXPECT_EQ(NewOutput(),
              (Strings{"\n QelOdbcDriver: SQLDescribeColW\n   StatementHandle ( void*) [0x" + PointerText(statement) +
                           "]\n   ColumnNumber ( unsigned short)  3\n   ColumnName ( TCHAR*) "
                       "\n   BufferLength ( short)  4\n   NameLength ( short*) [0x" + PointerText(&nameLength) +
                           "]\n   DecimalDigits ( short*) [0x" + PointerText(&digits) +
                           "]\n   Nullable ( short*) [0x" + PointerText(&nullable) + "]\n     RET:  SQL_SUCCESS\n",
                       "\n QelOdbcDriver: SQLGetFunctions\n   ConnectionHandle ( void*) [0x" + PointerText(connection) +
                           "]\n   FunctionId ( unsigned short) 43\n   Supported ( TCHAR*) A"
                       "\n     RET:  SQL_SUCCESS_WITH_INFO\n"}));
    NewCalls();
}

// Counting a text given with SQL_NTS reads the application's memory: a
// fault there is the guard's like any other, and nothing is sent.
TEST_F(ArgumentFrame, ATextThatFaultsWhileItIsCountedEndsInThePresetWithOneReport) {
    TextBeforeFault memory;
    // Not even the first character can be read, so looking for the terminator faults at once.
    SQLWCHAR* faulting = memory.Fault();
    SQLHANDLE statement = ServerHandle(SQL_HANDLE_STMT, 0x31);
    SQLHANDLE connection = ServerHandle(SQL_HANDLE_DBC, 0x31);
    auto prepare = DRIVER_EXPORT(SQLPrepareW);
    auto columns = DRIVER_EXPORT(SQLColumnsW);
    auto execDirect = DRIVER_EXPORT(SQLExecDirectW);
    auto connect = DRIVER_EXPORT(SQLConnectW);
    auto driverConnect = DRIVER_EXPORT(SQLDriverConnectW);
    // Covers calls on a statement and on a connection. In SQLColumnsW the faulting text is the
    // third name, after two that are null with length zero.
    const struct {
        const char* entryPoint;
        std::function<SQLRETURN()> call;
    } cases[] = {
        {"SQLPrepareW", [&] { return prepare(statement, faulting, SQL_NTS); }},
        {"SQLColumnsW", [&] { return columns(statement, nullptr, 0, nullptr, 0, faulting, SQL_NTS, nullptr, 0); }},
        {"SQLExecDirectW", [&] { return execDirect(statement, faulting, SQL_NTS); }},
        {"SQLConnectW", [&] { return connect(connection, faulting, SQL_NTS, nullptr, 0, nullptr, 0); }},
        {"SQLDriverConnectW",
         [&] {
             return driverConnect(connection, nullptr, faulting, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entryPoint);
        EXPECT_EQ(c.call(), SQL_ERROR);
        EXPECT_TRUE(NewCalls().empty());
        // The code is 0xC0000005, so the report reads "0xc0000005 = -1073741819". Comparing the
        // whole list also rules out a second report.
        EXPECT_EQ(NewOutput(), (Strings{ExceptionReport(EXCEPTION_ACCESS_VIOLATION)}));
    }
}

// Text records read a caller's text no further than its length, and an
// output buffer no further than its size: what such a buffer holds before
// the call need not be terminated.
TEST_F(ArgumentFrame, TextRecordsReadNoFurtherThanTheCallerSaid) {
    volatile LONG* traceEnabled = DriverExport<volatile LONG*>(ArgumentsDriver(), "TraceEnabled");
    ASSERT_NE(traceEnabled, nullptr);
    // Two objects, because some calls take two texts and both must end right at a fault; from one
    // object the second text would overwrite the first.
    TextBeforeFault first, second;
    SQLHANDLE statement = ServerHandle(SQL_HANDLE_STMT, 0x32);
    SQLHANDLE descriptor = ServerHandle(SQL_HANDLE_DESC, 0x32);
    SQLHANDLE connection = ServerHandle(SQL_HANDLE_DBC, 0x32);
    SQLSMALLINT s = 0;
    SQLINTEGER i = 0;
    SQLLEN l = 0;
    SQLULEN u = 0;
    auto columns = DRIVER_EXPORT(SQLColumnsW);
    auto prepare = DRIVER_EXPORT(SQLPrepareW);
    auto execDirect = DRIVER_EXPORT(SQLExecDirectW);
    auto describeCol = DRIVER_EXPORT(SQLDescribeColW);
    auto getDescRec = DRIVER_EXPORT(SQLGetDescRecW);
    auto getDiagRec = DRIVER_EXPORT(SQLGetDiagRecW);
    auto getFunctions = DRIVER_EXPORT(SQLGetFunctions);
    // One W for each word of the full bitmap, the expected text when all functions are asked for.
    // A question about one function expects a single character.
    const std::string allWords(SQL_API_ODBC3_ALL_FUNCTIONS_SIZE, 'W');
    const struct {
        const char* entryPoint;
        // The texts are laid out when the lambda runs, not when the table is built. This matters
        // because the cases share the same two objects, and each one overwrites what the previous
        // one left.
        std::function<SQLRETURN()> call;
        // Pieces to be found in the trace, not the whole of it. Each runs from the line break
        // before its label to the one after its text, so a text that is cut short or runs on does
        // not match.
        Strings records;
    } cases[] = {
        {"SQLColumnsW",
         [&] { return columns(statement, first.Unterminated(3, L'C'), 3, nullptr, 0, second.Unterminated(2, L'T'), 2,
                              nullptr, 0); },
         {"\n   CatalogName ( TCHAR*) CCC\n", "\n   TableName ( TCHAR*) TT\n"}},
        {"SQLPrepareW", [&] { return prepare(statement, first.Unterminated(5, L'P'), 5); },
         {"\n   StatementText ( TCHAR*) PPPPP\n"}},
        {"SQLExecDirectW", [&] { return execDirect(statement, first.Unterminated(5, L'E'), 5); },
         {"\n   StatementText ( TCHAR*) EEEEE\n"}},
        {"SQLDescribeColW",
         [&] { return describeCol(statement, 1, first.Unterminated(4, L'N'), 4, &s, &s, &u, &s, &s); },
         {"\n   ColumnName ( TCHAR*) NNNN\n"}},
        {"SQLGetDescRecW",
         [&] { return getDescRec(descriptor, 1, first.Unterminated(4, L'D'), 4, &s, &s, &s, &l, &s, &s, &s); },
         {"\n   Name ( TCHAR*) DDDD\n"}},
        {"SQLGetDiagRecW",
         [&] { return getDiagRec(SQL_HANDLE_STMT, statement, 1, first.Unterminated(6, L'S'), &i,
                                 second.Unterminated(8, L'M'), 8, &s); },
         {"\n   Sqlstate ( TCHAR*) SSSSSS\n", "\n   MessageText ( TCHAR*) MMMMMMMM\n"}},
        {"SQLGetFunctions",
         [&] {
             // A single function's answer takes one word, so the buffer is one word long and the
             // next one faults. The cast works because both types are 16 bits wide.
             return getFunctions(connection, SQL_API_SQLFETCH,
                                 reinterpret_cast<SQLUSMALLINT*>(first.Unterminated(1, L'F')));
         },
         {"\n   Supported ( TCHAR*) F\n"}},
        {"SQLGetFunctions",
         [&] { return getFunctions(connection, SQL_API_ODBC3_ALL_FUNCTIONS,
                                   reinterpret_cast<SQLUSMALLINT*>(
                                       first.Unterminated(SQL_API_ODBC3_ALL_FUNCTIONS_SIZE, L'W'))); },
         {"\n   Supported ( TCHAR*) " + allWords + "\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entryPoint);
        *traceEnabled = 1;
        // The result is kept and checked only after tracing is off again, so that nothing but this
        // call is traced.
        SQLRETURN result = c.call();
        *traceEnabled = 0;
        // SQLGetDescRecW traces its arguments and then refuses (HYC00).
        EXPECT_EQ(result, c.entryPoint == std::string("SQLGetDescRecW") ? SQL_ERROR : SQL_SUCCESS);
        std::string trace = Joined(NewOutput());
        // SQLGetDescRecW returns SQL_ERROR in any case, so for that entry point it is this search,
        // not the result, that shows the name was traced in full.
        for (const std::string& record : c.records) EXPECT_NE(trace.find(record), std::string::npos) << record;
        // What was sent is not checked here; the call only moves past the log entries of this
        // case.
        NewCalls();
    }
}
