// The ODBC functions odbcq calls, looked up by name in a loaded module, the
// way a Driver Manager finds a driver's exports.  The module is either a
// driver DLL (LumetraOdbcDriver.dll) or the Driver Manager itself (odbc32).
// A function the module does not export stays null; odbcq then says which
// one it missed.
#pragma once

#include <windows.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

struct OdbcFunctions {
    HMODULE module = nullptr;
    SQLRETURN(SQL_API* AllocEnv)(SQLHENV*) = nullptr;
    SQLRETURN(SQL_API* AllocHandle)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*) = nullptr;
    SQLRETURN(SQL_API* AllocConnect)(SQLHENV, SQLHDBC*) = nullptr;
    SQLRETURN(SQL_API* AllocStmt)(SQLHDBC, SQLHSTMT*) = nullptr;
    SQLRETURN(SQL_API* SetEnvAttr)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) = nullptr;
    SQLRETURN(SQL_API* ConnectW)(SQLHDBC, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                 SQLSMALLINT) = nullptr;
    SQLRETURN(SQL_API* DriverConnectW)(SQLHDBC, SQLHWND, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                       SQLSMALLINT*, SQLUSMALLINT) = nullptr;
    SQLRETURN(SQL_API* ExecDirectW)(SQLHSTMT, SQLWCHAR*, SQLINTEGER) = nullptr;
    SQLRETURN(SQL_API* NumResultCols)(SQLHSTMT, SQLSMALLINT*) = nullptr;
    SQLRETURN(SQL_API* RowCount)(SQLHSTMT, SQLLEN*) = nullptr;
    SQLRETURN(SQL_API* DescribeColW)(SQLHSTMT, SQLUSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*,
                                     SQLULEN*, SQLSMALLINT*, SQLSMALLINT*) = nullptr;
    SQLRETURN(SQL_API* BindCol)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) = nullptr;
    SQLRETURN(SQL_API* Fetch)(SQLHSTMT) = nullptr;
    SQLRETURN(SQL_API* GetData)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) = nullptr;
    SQLRETURN(SQL_API* GetDiagRecW)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*,
                                    SQLSMALLINT, SQLSMALLINT*) = nullptr;
    SQLRETURN(SQL_API* FreeStmt)(SQLHSTMT, SQLUSMALLINT) = nullptr;
    SQLRETURN(SQL_API* FreeHandle)(SQLSMALLINT, SQLHANDLE) = nullptr;
    SQLRETURN(SQL_API* Disconnect)(SQLHDBC) = nullptr;
    SQLRETURN(SQL_API* FreeConnect)(SQLHDBC) = nullptr;
    SQLRETURN(SQL_API* FreeEnv)(SQLHENV) = nullptr;
};

// Loads the module from its path and looks up every function; false (with
// the system error) when the module cannot be loaded.
bool LoadOdbcFunctions(const wchar_t* modulePath, OdbcFunctions& functions);

// Writes "odbcq: <module> does not export <name>" to standard error and
// returns false when the function is null.
bool Require(const void* function, const char* name);
#define REQUIRE_FUNCTION(functions, member, name) Require(reinterpret_cast<const void*>((functions).member), name)
