// Access to the ODBC installer library (odbccp32.dll).
//
// The library is not bound at load time: the first installer call of the
// process loads it from the system directory by full path, and every call
// looks its function up by name.  When the library cannot be loaded, or the
// function is missing from it, the user is told in a message box and the call
// fails: SQL_ERROR for InstallerError, FALSE (0) for every other one.  A
// failed load is tried again by the next call.
#pragma once

#include <windows.h>

#include <sql.h>

// SQLGetPrivateProfileStringW: the stored value, else the default, into
// buffer (capacity characters).  Returns the length written; on failure the
// buffer is left as it was and the result is 0.
int InstallerGetPrivateProfileString(const wchar_t* section, const wchar_t* key,
                                     const wchar_t* defaultValue, wchar_t* buffer, int capacity,
                                     const wchar_t* file);
// The same, telling the user nothing when the installer cannot be used:
// for the driver's own settings, which every process that loads it reads.
int InstallerReadSetting(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                         wchar_t* buffer, int capacity, const wchar_t* file);
// Whether ODBC.INI holds a data source of that name (a section with a key
// of its own); true when the installer cannot be asked, so that nothing is
// refused for that.  Tells the user nothing.
bool InstallerDataSourceExists(const wchar_t* dataSource);
// SQLWritePrivateProfileStringW.
BOOL InstallerWritePrivateProfileString(const wchar_t* section, const wchar_t* key,
                                        const wchar_t* value, const wchar_t* file);
// SQLWriteDSNToIniW and SQLRemoveDSNFromIniW.
BOOL InstallerWriteDsnToIni(const wchar_t* dataSource, const wchar_t* driver);
BOOL InstallerRemoveDsnFromIni(const wchar_t* dataSource);
// SQLInstallDriverManagerW.
BOOL InstallerInstallDriverManager(wchar_t* path, WORD capacity, WORD* length);
// SQLInstallDriverExW.
BOOL InstallerInstallDriverEx(const wchar_t* driver, const wchar_t* pathIn, wchar_t* pathOut,
                              WORD capacity, WORD* length, WORD request, DWORD* usageCount);
// SQLRemoveDriverW.
BOOL InstallerRemoveDriver(const wchar_t* driver, BOOL removeDataSources, DWORD* usageCount);
// SQLConfigDataSourceW.
BOOL InstallerConfigDataSource(HWND parent, WORD request, const wchar_t* driver,
                               const wchar_t* attributes);
// SQLPostInstallerErrorW: queues the reason a setup function failed, for the
// caller of the installer to read with SQLInstallerErrorW.  Tells the user
// nothing when it cannot be posted: the failure itself is still returned.
void InstallerPostError(DWORD code, const wchar_t* message);
// SQLInstallerErrorW: SQL_NO_DATA after the last record.
SQLRETURN InstallerError(WORD record, DWORD* errorCode, wchar_t* message, WORD capacity,
                         WORD* length);
