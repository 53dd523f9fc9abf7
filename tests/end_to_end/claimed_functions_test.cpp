// SQLGetFunctions through the bridge claims exactly what a call then
// serves: a function the driver exports, carries on the server's interface
// and the hosted driver has, as the hosted driver answers in-process; never
// one it does not export, nor on a server of the first interface one only
// the extension carries.  The bitmap of all functions, ODBC 2's array and
// the answer for each function agree (ODBC 2's array where the server can
// return it whole).
//
// Runs on the writable stand-in through both kinds of server, and on
// mdbtools, which lacks many functions.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "driver_folder.h"
#include "odbc_exports.h"
#include "real_server.h"
#include "stand_in_session.h"

namespace {

bool OnMdbTools() {
    wchar_t value[16];
    return GetEnvironmentVariableW(L"LUMETRA_CLAIMED_HOSTED", value, 16) > 0 && wcscmp(value, L"mdb") == 0;
}

// Every ODBC 3 function a driver may implement, by the name a driver
// exports it under (the wide one where there is one), and whether only the
// extension carries it.
struct Function {
    SQLUSMALLINT id;
    const char* name;
    bool extensionOnly;
};

const Function Functions[] = {
    {SQL_API_SQLALLOCHANDLE, "SQLAllocHandle", false},
    {SQL_API_SQLBINDCOL, "SQLBindCol", false},
    {SQL_API_SQLBINDPARAMETER, "SQLBindParameter", false},
    {SQL_API_SQLBROWSECONNECT, "SQLBrowseConnectW", true},
    {SQL_API_SQLBULKOPERATIONS, "SQLBulkOperations", true},
    {SQL_API_SQLCANCEL, "SQLCancel", false},
    {SQL_API_SQLCLOSECURSOR, "SQLCloseCursor", false},
    {SQL_API_SQLCOLATTRIBUTE, "SQLColAttributeW", false},
    {SQL_API_SQLCOLUMNPRIVILEGES, "SQLColumnPrivilegesW", true},
    {SQL_API_SQLCOLUMNS, "SQLColumnsW", false},
    {SQL_API_SQLCONNECT, "SQLConnectW", false},
    {SQL_API_SQLCOPYDESC, "SQLCopyDesc", false},
    {SQL_API_SQLDESCRIBECOL, "SQLDescribeColW", false},
    {SQL_API_SQLDESCRIBEPARAM, "SQLDescribeParam", true},
    {SQL_API_SQLDISCONNECT, "SQLDisconnect", false},
    {SQL_API_SQLDRIVERCONNECT, "SQLDriverConnectW", false},
    {SQL_API_SQLENDTRAN, "SQLEndTran", false},
    {SQL_API_SQLEXECDIRECT, "SQLExecDirectW", false},
    {SQL_API_SQLEXECUTE, "SQLExecute", false},
    {SQL_API_SQLEXTENDEDFETCH, "SQLExtendedFetch", false},
    {SQL_API_SQLFETCH, "SQLFetch", false},
    {SQL_API_SQLFETCHSCROLL, "SQLFetchScroll", false},
    {SQL_API_SQLFOREIGNKEYS, "SQLForeignKeysW", true},
    {SQL_API_SQLFREEHANDLE, "SQLFreeHandle", false},
    {SQL_API_SQLFREESTMT, "SQLFreeStmt", false},
    {SQL_API_SQLGETCONNECTATTR, "SQLGetConnectAttrW", true},
    {SQL_API_SQLGETCURSORNAME, "SQLGetCursorNameW", true},
    {SQL_API_SQLGETDATA, "SQLGetData", false},
    {SQL_API_SQLGETDESCFIELD, "SQLGetDescFieldW", true},
    {SQL_API_SQLGETDESCREC, "SQLGetDescRecW", true},
    {SQL_API_SQLGETDIAGFIELD, "SQLGetDiagFieldW", false},
    {SQL_API_SQLGETDIAGREC, "SQLGetDiagRecW", false},
    {SQL_API_SQLGETENVATTR, "SQLGetEnvAttr", false},
    {SQL_API_SQLGETFUNCTIONS, "SQLGetFunctions", false},
    {SQL_API_SQLGETINFO, "SQLGetInfoW", false},
    {SQL_API_SQLGETSTMTATTR, "SQLGetStmtAttrW", false},
    {SQL_API_SQLGETTYPEINFO, "SQLGetTypeInfoW", false},
    {SQL_API_SQLMORERESULTS, "SQLMoreResults", false},
    {SQL_API_SQLNATIVESQL, "SQLNativeSqlW", true},
    {SQL_API_SQLNUMPARAMS, "SQLNumParams", true},
    {SQL_API_SQLNUMRESULTCOLS, "SQLNumResultCols", false},
    {SQL_API_SQLPARAMDATA, "SQLParamData", false},
    {SQL_API_SQLPREPARE, "SQLPrepareW", false},
    {SQL_API_SQLPRIMARYKEYS, "SQLPrimaryKeysW", true},
    {SQL_API_SQLPROCEDURECOLUMNS, "SQLProcedureColumnsW", true},
    {SQL_API_SQLPROCEDURES, "SQLProceduresW", true},
    {SQL_API_SQLPUTDATA, "SQLPutData", false},
    {SQL_API_SQLROWCOUNT, "SQLRowCount", false},
    {SQL_API_SQLSETCONNECTATTR, "SQLSetConnectAttrW", false},
    {SQL_API_SQLSETCURSORNAME, "SQLSetCursorNameW", false},
    {SQL_API_SQLSETDESCFIELD, "SQLSetDescFieldW", false},
    {SQL_API_SQLSETDESCREC, "SQLSetDescRec", true},
    {SQL_API_SQLSETENVATTR, "SQLSetEnvAttr", false},
    {SQL_API_SQLSETPOS, "SQLSetPos", true},
    {SQL_API_SQLSETSTMTATTR, "SQLSetStmtAttrW", false},
    {SQL_API_SQLSPECIALCOLUMNS, "SQLSpecialColumnsW", false},
    {SQL_API_SQLSTATISTICS, "SQLStatisticsW", false},
    {SQL_API_SQLTABLEPRIVILEGES, "SQLTablePrivilegesW", true},
    {SQL_API_SQLTABLES, "SQLTablesW", false},
};

// The driver's exports that do nothing (they answer HYC00 whatever the
// server): exported, never claimed.
bool DoesNothing(SQLUSMALLINT id) { return id == SQL_API_SQLGETENVATTR; }

}  // namespace

class ClaimedFunctions : public testing::Test {
protected:
    static void SetUpTestSuite() { LoadComparedModules("claimed-functions", &modules_); }
    static void TearDownTestSuite() { UnloadComparedModules(&modules_); }

    // The run's own SQLite file (on mdbtools, the sample).
    static std::wstring DatabasePath() {
        std::wstring sample = SampleDatabase();
        return sample.substr(0, sample.rfind(L'/')) + L"/claimed-" + std::to_wstring(GetCurrentProcessId()) + L".db";
    }

    static std::wstring ConnectionString() {
        if (OnMdbTools()) return SampleConnectionString();
        return L"DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" + DatabasePath() + L";";
    }

    static ComparedModules modules_;
};

ComparedModules ClaimedFunctions::modules_;

TEST_F(ClaimedFunctions, EachClaimIsOneTheBridgeServesAndTheHostedDriverHas) {
    ASSERT_NE(modules_.folder.module, nullptr);
    std::wstring connectionString = ConnectionString();
    OdbcSession bridge, direct;
    ASSERT_NO_FATAL_FAILURE(OpenOdbcSession(modules_.folder.module, connectionString, &bridge));
    ASSERT_NO_FATAL_FAILURE(OpenOdbcSession(modules_.standIn, connectionString, &direct));
    SQLUSMALLINT bridged[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {}, hosted[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
    ASSERT_EQ(bridge.odbc.GetFunctions(bridge.connection, SQL_API_ODBC3_ALL_FUNCTIONS, bridged), SQL_SUCCESS);
    ASSERT_EQ(direct.odbc.GetFunctions(direct.connection, SQL_API_ODBC3_ALL_FUNCTIONS, hosted), SQL_SUCCESS);
    // (The first interface returns one word of ODBC 2's array only: HYC00.)
    SQLUSMALLINT all[100] = {};
    bool wholeArray = !FirstInterfaceOnly();
    ASSERT_EQ(bridge.odbc.GetFunctions(bridge.connection, SQL_API_ALL_FUNCTIONS, all),
              wholeArray ? SQL_SUCCESS : SQL_ERROR);
    int claimed = 0;
    for (const Function& function : Functions) {
        SCOPED_TRACE(function.name);
        bool exported = GetProcAddress(modules_.folder.module, function.name) != nullptr;
        bool carried = exported && !DoesNothing(function.id) && !(function.extensionOnly && FirstInterfaceOnly());
        bool expected = carried && SQL_FUNC_EXISTS(hosted, function.id);
        bool claims = SQL_FUNC_EXISTS(bridged, function.id) != 0;
        EXPECT_EQ(claims, expected);
        SQLUSMALLINT one = 99;
        EXPECT_EQ(bridge.odbc.GetFunctions(bridge.connection, function.id, &one), SQL_SUCCESS);
        EXPECT_EQ(one, claims ? SQL_TRUE : SQL_FALSE);
        if (wholeArray && function.id < 100) EXPECT_EQ(all[function.id], claims ? SQL_TRUE : SQL_FALSE);
        claimed += claims ? 1 : 0;
    }
    // Functions that are no ODBC function at all are never claimed.
    for (SQLUSMALLINT id : {SQLUSMALLINT(0), SQLUSMALLINT(1500), SQLUSMALLINT(3999)}) {
        EXPECT_FALSE(SQL_FUNC_EXISTS(bridged, id)) << id;
    }
    EXPECT_GT(claimed, 20);
    CloseOdbcSession(&bridge);
    CloseOdbcSession(&direct);
    if (!OnMdbTools()) DeleteFileW((L"Z:" + DatabasePath()).c_str());
}
