// Catalog names and the statement text of SQLPrepareW: the arrays and counts
// that reach the server for null names, zero lengths, SQL_NTS and explicit
// lengths, and the lengths that do not fit their wire field.
#include "driver_calls.h"

namespace {

// The statement every call here is made on.
class StatementCalls : public DriverCallTest {
protected:
    // ServerHandle is asked for this fixed value so that the call lines are predictable:
    // 0x1122334455667788 is 1234605616436508552 in decimal, the number in StatementLogged. The two
    // must change together.
    SQLHSTMT Statement() { return ServerHandle(SQL_HANDLE_STMT, 0x1122334455667788); }
};

class CatalogNames : public StatementCalls {};

// The handle of Statement() as the call lines print it, in decimal. Every expected line starts
// with the procedure's name followed by this.
const std::string StatementLogged = "StatementHandle=1234605616436508552";

// A name that must never be read: its length says there is nothing to read.
SQLWCHAR* const Unreadable = reinterpret_cast<SQLWCHAR*>(static_cast<ULONG_PTR>(0x10));

// Six characters and a terminator, so a length of 6 gives a count of 6 and SQL_NTS gives 7. It is
// a writable array because the ODBC functions take SQLWCHAR* without const.
SQLWCHAR Orders[] = L"ORDERS";

}  // namespace

TEST_F(CatalogNames, TablesSendsEachNameAsItsOwnCountedArray) {
    auto tables = DRIVER_EXPORT(SQLTablesW);
    ASSERT_NE(tables, nullptr);
    SQLWCHAR types[] = L"TABLE,VIEW";
    // names and lengths are paired by index, in the order catalog, schema, table, table type. The
    // last case mixes a positive length with -1, which is not SQL_NTS (-3): a null name gets a
    // count of 1 only for SQL_NTS, and 0 for those other lengths.
    const struct {
        const char* what;
        SQLWCHAR* names[4];
        SQLSMALLINT lengths[4];
        const char* logged;
    } cases[] = {
        {"null names, length 0", {nullptr, nullptr, nullptr, nullptr}, {0, 0, 0, 0},
         "CatalogName=[0]\"\" NameLength1=0 SchemaName=[0]\"\" NameLength2=0 TableName=[0]\"\" NameLength3=0 "
         "TableType=[0]\"\" NameLength4=0"},
        {"null names, SQL_NTS: the terminator alone travels", {nullptr, nullptr, nullptr, nullptr},
         {SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS},
         "CatalogName=[1]\"\\0\" NameLength1=1 SchemaName=[1]\"\\0\" NameLength2=1 TableName=[1]\"\\0\" "
         "NameLength3=1 TableType=[1]\"\\0\" NameLength4=1"},
        {"a name with length 0 is not read", {Unreadable, nullptr, Orders, types}, {0, 0, 6, SQL_NTS},
         "CatalogName=[0]\"\" NameLength1=0 SchemaName=[0]\"\" NameLength2=0 TableName=[6]\"ORDERS\" "
         "NameLength3=6 TableType=[11]\"TABLE,VIEW\\0\" NameLength4=11"},
        {"a null name with a positive length is sent empty", {nullptr, nullptr, nullptr, nullptr}, {5, 0, 0, -1},
         "CatalogName=[0]\"\" NameLength1=0 SchemaName=[0]\"\" NameLength2=0 TableName=[0]\"\" NameLength3=0 "
         "TableType=[0]\"\" NameLength4=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The scripted result 1 is SQL_SUCCESS_WITH_INFO, so the check below also shows that the
        // server's result comes back to the caller unchanged.
        Script("RpcSQLTables result=1\n");
        EXPECT_EQ(tables(Statement(), c.names[0], c.lengths[0], c.names[1], c.lengths[1], c.names[2], c.lengths[2],
                         c.names[3], c.lengths[3]),
                  SQL_SUCCESS_WITH_INFO);
        // The whole list is compared, so a second call or a missing one fails the case as surely
        // as a wrong count.
        EXPECT_EQ(NewCalls(), (Strings{"RpcSQLTables " + StatementLogged + " " + c.logged}));
        EXPECT_EQ(NewOutput(), Strings{});
    }
}

TEST_F(CatalogNames, ColumnsAndStatisticsCountTheTerminatorOnlyForSqlNts) {
    auto columns = DRIVER_EXPORT(SQLColumnsW);
    auto statistics = DRIVER_EXPORT(SQLStatisticsW);
    ASSERT_NE(columns, nullptr);
    ASSERT_NE(statistics, nullptr);
    SQLWCHAR percent[] = L"%";

    // Four ways to count in one call: null with 0 gives 0, null with SQL_NTS gives 1, ORDERS with
    // SQL_NTS gives 6 + 1 = 7, and an explicit 1 for the percent sign leaves its terminator out.
    EXPECT_EQ(columns(Statement(), nullptr, 0, nullptr, SQL_NTS, Orders, SQL_NTS, percent, 1), SQL_SUCCESS);
    EXPECT_EQ(columns(Statement(), Unreadable, 0, nullptr, 0, Orders, 6, nullptr, 0), SQL_SUCCESS);
    // 0xFFFF does not fit a signed 16-bit number, and the call line shows the same bits as
    // Reserved=-1. SQL_INDEX_ALL appears as Unique=1.
    EXPECT_EQ(statistics(Statement(), nullptr, 0, nullptr, 0, Orders, SQL_NTS, SQL_INDEX_ALL, 0xFFFF), SQL_SUCCESS);
    // The calls are read once after all three, so their order is checked as well.
    EXPECT_EQ(NewCalls(),
              (Strings{"RpcSQLColumns " + StatementLogged +
                           " CatalogName=[0]\"\" NameLength1=0 SchemaName=[1]\"\\0\" NameLength2=1 "
                           "TableName=[7]\"ORDERS\\0\" NameLength3=7 ColumnName=[1]\"%\" NameLength4=1",
                       "RpcSQLColumns " + StatementLogged +
                           " CatalogName=[0]\"\" NameLength1=0 SchemaName=[0]\"\" NameLength2=0 "
                           "TableName=[6]\"ORDERS\" NameLength3=6 ColumnName=[0]\"\" NameLength4=0",
                       "RpcSQLStatistics " + StatementLogged +
                           " CatalogName=[0]\"\" NameLength1=0 SchemaName=[0]\"\" NameLength2=0 "
                           "TableName=[7]\"ORDERS\\0\" NameLength3=7 Unique=1 Reserved=-1"}));
}

// The procedure carries one character of each name: a name of one
// character (with or without its terminator counted) or none travels whole;
// a longer one would reach the hosted driver as another name, and is
// refused with HYC00.
TEST_F(CatalogNames, SpecialColumnsSendsOnlyNamesItsOneCharacterCarriesWhole) {
    auto specialColumns = DRIVER_EXPORT(SQLSpecialColumnsW);
    ASSERT_NE(specialColumns, nullptr);
    // Longer than one character on purpose: with length 1 only the C counts and the name is
    // accepted, while the refused cases below pass the same array with length 2.
    SQLWCHAR catalog[] = L"C:\\DB";
    SQLWCHAR table[] = L"T";
    // 100 is SQL_NO_DATA. The script is set once and is expected to hold for both calls that
    // follow.
    Script("RpcSQLSpecialColumns result=100\n");
    // The count can exceed the one character sent: T with SQL_NTS travels as T with NameLength3=2,
    // because the terminator is counted. The null schema with SQL_NTS travels as a zero character
    // with count 1.
    EXPECT_EQ(specialColumns(Statement(), SQL_BEST_ROWID, catalog, 1, nullptr, SQL_NTS, table, SQL_NTS,
                             SQL_SCOPE_SESSION, SQL_NULLABLE),
              SQL_NO_DATA);
    // The explicit length decides what the name is, not the text behind it: ORDERS with length 1
    // is the name O. The names of length 0 travel as a zero character with count 0, which tells
    // them apart from the SQL_NTS case above.
    EXPECT_EQ(specialColumns(Statement(), SQL_ROWVER, Unreadable, 0, nullptr, 0, Orders, 1, 0, 0), SQL_NO_DATA);
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLSpecialColumns " + StatementLogged +
                                       " IdentifierType=1 CatalogName=u\"C\" NameLength1=1 SchemaName=u\"\\0\" "
                                       "NameLength2=1 TableName=u\"T\" NameLength3=2 Scope=2 Nullable=1",
                                   "RpcSQLSpecialColumns " + StatementLogged +
                                       " IdentifierType=2 CatalogName=u\"\\0\" NameLength1=0 SchemaName=u\"\\0\" "
                                       "NameLength2=0 TableName=u\"O\" NameLength3=1 Scope=0 Nullable=0"}));

    // One name that is too long is enough for a refusal. In the last case the table length of 1 is
    // acceptable and only the catalog length of 2 is at fault.
    const struct {
        const char* what;
        SQLWCHAR* catalog;
        SQLSMALLINT catalogLength;
        SQLSMALLINT tableLength;
    } refused[] = {
        {"a table name", nullptr, 0, SQL_NTS},
        {"a table name with its count", nullptr, 0, 3},
        {"a catalog name", catalog, 2, 1},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(specialColumns(Statement(), SQL_BEST_ROWID, c.catalog, c.catalogLength, nullptr, 0, Orders,
                                 c.tableLength, 0, 0),
                  SQL_ERROR);
        // The refusal has to come before the remote call, so the list of calls stays empty.
        EXPECT_EQ(NewCalls(), Strings{});
        DiagRecord record = FirstDiagnostic(SQL_HANDLE_STMT, Statement());
        EXPECT_EQ(record.sqlstate, L"HYC00");
        EXPECT_EQ(record.message, L"[Lumetra][Lumetra ODBC Driver]Optional feature not implemented: the server's "
                                  L"interface carries one character of each name");
    }
    // Checked once at the end, this covers the accepted calls and the refused ones alike.
    EXPECT_EQ(NewOutput(), Strings{});
}

// The counts are signed 16-bit numbers, so 32767 is the largest. What matters is the count that
// would be sent, terminator included, not the length of the text alone.
TEST_F(CatalogNames, ANameTooLongForItsSixteenBitCountIsRefusedUnsent) {
    auto columns = DRIVER_EXPORT(SQLColumnsW);
    auto specialColumns = DRIVER_EXPORT(SQLSpecialColumnsW);
    ASSERT_NE(columns, nullptr);
    std::wstring longest(32766, L'x');  // with its terminator: 32767, the largest count
    std::wstring tooLong(32767, L'y');
    // Copied into vectors to get writable SQLWCHAR buffers; the terminator has to be added by hand
    // because the range of a wstring leaves it out.
    std::vector<SQLWCHAR> longestName(longest.begin(), longest.end());
    longestName.push_back(0);
    std::vector<SQLWCHAR> tooLongName(tooLong.begin(), tooLong.end());
    tooLongName.push_back(0);

    EXPECT_EQ(columns(Statement(), nullptr, 0, nullptr, 0, longestName.data(), SQL_NTS, nullptr, 0), SQL_SUCCESS);
    Strings calls = NewCalls();
    ASSERT_EQ(calls.size(), 1u);
    // Only the start and the end of the name are looked for, which avoids spelling out 32767
    // characters. The space after the number in the next check keeps a longer number from
    // matching.
    EXPECT_NE(calls[0].find("TableName=[32767]\"xxx"), std::string::npos);
    EXPECT_NE(calls[0].find("x\\0\" NameLength3=32767 "), std::string::npos);

    // The same text with an explicit count of 32767 fits.
    EXPECT_EQ(columns(Statement(), nullptr, 0, nullptr, 0, tooLongName.data(), 32767, nullptr, 0), SQL_SUCCESS);
    calls = NewCalls();
    ASSERT_EQ(calls.size(), 1u);
    // There is no \0 before the closing quote: with an explicit count the last character sent is a
    // y, and the terminator stays behind.
    EXPECT_NE(calls[0].find("y\" NameLength3=32767 "), std::string::npos);

    // With SQL_NTS it would need 32768: nothing is sent, nothing on the
    // debugger output; the driver's HY090 says why.
    EXPECT_EQ(columns(Statement(), tooLongName.data(), SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(FirstDiagnostic(SQL_HANDLE_STMT, Statement()).sqlstate, L"HY090");
    // This name is also longer than the one character the procedure carries, yet HY090 is expected
    // and not HYC00: the count that does not fit is reported first.
    EXPECT_EQ(specialColumns(Statement(), SQL_BEST_ROWID, nullptr, 0, nullptr, 0, tooLongName.data(), SQL_NTS, 0, 0),
              SQL_ERROR);
    EXPECT_EQ(FirstDiagnostic(SQL_HANDLE_STMT, Statement()).sqlstate, L"HY090");
    EXPECT_EQ(NewCalls(), Strings{});
    EXPECT_EQ(NewOutput(), Strings{});
}

// Unlike a name that is too long, which is refused without any output, this one gets as far as the
// RPC run time. The raised exception is reported on the debugger output and then turned into
// SQL_ERROR with HY090.
TEST_F(CatalogNames, ANegativeLengthOtherThanSqlNtsEndsInTheReport) {
    auto tables = DRIVER_EXPORT(SQLTablesW);
    ASSERT_NE(tables, nullptr);
    // The count goes as given; the run time refuses a negative array bound.
    EXPECT_EQ(tables(Statement(), Orders, -5, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(NewCalls(), Strings{});
    EXPECT_EQ(NewOutput(), (Strings{ExceptionReport(RPC_X_INVALID_BOUND)}));
    EXPECT_EQ(FirstDiagnostic(SQL_HANDLE_STMT, Statement()).sqlstate, L"HY090");
}

namespace {

class PrepareText : public StatementCalls {};

}  // namespace

// A null text differs from a null catalog name: with SQL_NTS it is sent with length 0, where a
// null name is sent as a lone terminator with count 1. The text SELECT * FROM ORDERS has 20
// characters, so SQL_NTS gives 21.
TEST_F(PrepareText, PrepareSubstitutesAnAbsentTextAndCountsItsTerminator) {
    auto prepare = DRIVER_EXPORT(SQLPrepareW);
    ASSERT_NE(prepare, nullptr);
    SQLWCHAR text[] = L"SELECT * FROM ORDERS";
    const struct {
        const char* what;
        SQLWCHAR* text;
        SQLINTEGER length;
        const char* logged;
    } cases[] = {
        {"null text, SQL_NTS: length 0", nullptr, SQL_NTS, "StatementText=[0]\"\" TextLength=0"},
        {"null text, a length", nullptr, 12, "StatementText=[0]\"\" TextLength=0"},
        {"a text with length 0 is not read", Unreadable, 0, "StatementText=[0]\"\" TextLength=0"},
        {"SQL_NTS counts the terminator", text, SQL_NTS,
         "StatementText=[21]\"SELECT * FROM ORDERS\\0\" TextLength=21"},
        {"an explicit length", text, 6, "StatementText=[6]\"SELECT\" TextLength=6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Script("RpcSQLPrepare result=1\n");
        EXPECT_EQ(prepare(Statement(), c.text, c.length), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(NewCalls(), (Strings{"RpcSQLPrepare " + StatementLogged + " " + c.logged}));
    }

    // TextLength is not bound by the 16-bit limit of the names: 40000 characters and the
    // terminator go out as 40001.
    std::vector<SQLWCHAR> large(40000, L'q');
    large.push_back(0);
    // Clears the result 1 left by the last case, since SQL_SUCCESS is expected from here on.
    Script("");
    EXPECT_EQ(prepare(Statement(), large.data(), SQL_NTS), SQL_SUCCESS);
    Strings calls = NewCalls();
    ASSERT_EQ(calls.size(), 1u);
    // Finding the text at position 0 means that the line starts with it; the tail is compared
    // separately below.
    EXPECT_EQ(calls[0].find("RpcSQLPrepare " + StatementLogged + " StatementText=[40001]\"qqq"), 0u);
    const std::string tail = "qq\\0\" TextLength=40001";
    EXPECT_EQ(calls[0].substr(calls[0].size() - tail.size()), tail);
}
