// The ODBC functions that the programs loading a driver call (odbcq, the
// benchmarks, the end-to-end tests), found by name in a module as a Driver
// Manager finds them: a driver DLL, or odbc32 for the hosted driver
// directly.  One table, so that every program declares each function once,
// with the signature of the system's own ODBC headers.
#pragma once

#include <windows.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>

// Each entry X(Name) stands for the export SQLName.
#define LUMETRA_ODBC_EXPORTS(X)                                                                                 \
    X(AllocEnv) X(AllocHandle) X(AllocConnect) X(AllocStmt) X(SetEnvAttr) X(ConnectW) X(DriverConnectW)        \
    X(ExecDirectW) X(NumResultCols) X(RowCount) X(DescribeColW) X(BindCol) X(Fetch) X(GetData) X(ColumnsW)      \
    X(TablesW) X(GetDiagRecW) X(FreeStmt) X(FreeHandle) X(Disconnect) X(FreeConnect) X(FreeEnv) X(FetchScroll)   \
    X(SetStmtAttrW) X(GetStmtAttrW) X(GetFunctions) X(PrepareW) X(Execute) X(BindParameter) X(NumParams)          \
    X(DescribeParam) X(ParamData) X(PutData) X(SetConnectAttrW) X(GetConnectAttrW) X(EndTran) X(Cancel)  \
    X(GetInfoW) X(ColAttributeW) X(SetCursorNameW) X(GetCursorNameW) X(CloseCursor) X(MoreResults)         \
    X(PrimaryKeysW) X(ForeignKeysW) X(ProceduresW) X(ProcedureColumnsW) X(TablePrivilegesW) X(ColumnPrivilegesW) \
    X(NativeSqlW) X(SetPos) X(BulkOperations) X(BrowseConnectW)

struct OdbcExports {
    HMODULE module = nullptr;
#define LUMETRA_ODBC_EXPORT_MEMBER(name) decltype(&::SQL##name) name = nullptr;
    LUMETRA_ODBC_EXPORTS(LUMETRA_ODBC_EXPORT_MEMBER)
#undef LUMETRA_ODBC_EXPORT_MEMBER
};

// Every function found in the module (those it lacks stay null).
OdbcExports FindOdbcExports(HMODULE module);

// The names, among those given (comma-separated), of the functions the
// module lacks; empty when it has them all.
std::string MissingExports(HMODULE module, const char* names);
