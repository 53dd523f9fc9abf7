// The ODBC functions the end-to-end tests call, found by name in a module
// as a Driver Manager finds them: the driver DLL, or odbc32 for the same
// reads on the hosted driver directly.  Null when the module lacks one.
#pragma once

#include <windows.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>

struct OdbcExports {
    SQLRETURN(SQL_API* AllocEnv)(SQLHENV*);
    SQLRETURN(SQL_API* AllocHandle)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
    SQLRETURN(SQL_API* SetEnvAttr)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
    SQLRETURN(SQL_API* ConnectW)(SQLHDBC, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT);
    SQLRETURN(SQL_API* DriverConnectW)(SQLHDBC, SQLHWND, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                       SQLSMALLINT*, SQLUSMALLINT);
    SQLRETURN(SQL_API* ExecDirectW)(SQLHSTMT, SQLWCHAR*, SQLINTEGER);
    SQLRETURN(SQL_API* NumResultCols)(SQLHSTMT, SQLSMALLINT*);
    SQLRETURN(SQL_API* DescribeColW)(SQLHSTMT, SQLUSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*,
                                     SQLULEN*, SQLSMALLINT*, SQLSMALLINT*);
    SQLRETURN(SQL_API* BindCol)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
    SQLRETURN(SQL_API* Fetch)(SQLHSTMT);
    SQLRETURN(SQL_API* GetData)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
    SQLRETURN(SQL_API* ColumnsW)(SQLHSTMT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                 SQLWCHAR*, SQLSMALLINT);
    SQLRETURN(SQL_API* TablesW)(SQLHSTMT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                SQLWCHAR*, SQLSMALLINT);
    SQLRETURN(SQL_API* GetDiagRecW)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*,
                                    SQLSMALLINT, SQLSMALLINT*);
    SQLRETURN(SQL_API* FreeStmt)(SQLHSTMT, SQLUSMALLINT);
    SQLRETURN(SQL_API* FreeHandle)(SQLSMALLINT, SQLHANDLE);
    SQLRETURN(SQL_API* Disconnect)(SQLHDBC);
};

// Every function found in the module (those it lacks stay null).
OdbcExports FindOdbcExports(HMODULE module);

// The names, among those given (comma-separated), of the functions the
// module lacks; empty when it has them all.
std::string MissingExports(HMODULE module, const char* names);
