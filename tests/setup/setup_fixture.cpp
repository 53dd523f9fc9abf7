/*
 * Registers the test's driver copy with the ODBC installer, and writes and reads back the data
 * sources that tests use. RegisterSetupDriver loads the driver, then installs it under
 * SetupTestDriver, the same name that MakeDataSource gives to the data sources it registers.
 * StoredValue asks the installer for a key, while RegisteredDriver goes to the registry directly.
 */
#include "setup_fixture.h"

#include <odbcinst.h>

#include <gtest/gtest.h>

const wchar_t SetupTestDriver[] = L"Lumetra ODBC Driver (setup tests)";

void RegisterSetupDriver(DriverFolder& folder) {
    LoadDriver(folder);
    std::wstring list = AttributeList(
        {SetupTestDriver, L"Driver=LumetraOdbcDriver.dll", L"Setup=LumetraOdbcDriver.dll"});
    wchar_t pathOut[MAX_PATH] = L"";
    WORD pathLength = 0;
    DWORD usage = 0;
    ASSERT_TRUE(SQLInstallDriverExW(list.c_str(), folder.path.c_str(), pathOut, MAX_PATH, &pathLength,
                                    ODBC_INSTALL_COMPLETE, &usage));
}

std::wstring StoredValue(const std::wstring& dataSource, const wchar_t* key) {
    wchar_t value[9000] = L"";
    SQLGetPrivateProfileStringW(dataSource.c_str(), key, L"<absent>", value, 9000, L"ODBC.INI");
    return value;
}

std::wstring RegisteredDriver(const std::wstring& dataSource) {
    // User data sources first, as the installer looks them up.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        wchar_t value[256] = L"";
        // RegGetValueW takes and returns this size in bytes, not characters, and needs it set
        // afresh for each root.
        DWORD size = sizeof(value);
        if (RegGetValueW(root, L"Software\\ODBC\\ODBC.INI\\ODBC Data Sources", dataSource.c_str(), RRF_RT_REG_SZ,
                         nullptr, value, &size) == ERROR_SUCCESS) {
            return value;
        }
    }
    return std::wstring();
}

std::wstring AttributeList(std::initializer_list<std::wstring> entries) {
    std::wstring list;
    // The entries "A" and "B" become A\0B\0\0; the extra null ends the list, so an empty entry
    // would end it early.
    for (const std::wstring& entry : entries) list += entry + L'\0';
    list += L'\0';
    return list;
}

void MakeDataSource(const std::wstring& name,
                    std::initializer_list<std::pair<const wchar_t*, std::wstring>> keys) {
    // The name is registered before its keys because registration may replace the whole section.
    ASSERT_TRUE(SQLWriteDSNToIniW(name.c_str(), SetupTestDriver));
    for (const auto& key : keys) {
        ASSERT_TRUE(SQLWritePrivateProfileStringW(name.c_str(), key.first, key.second.c_str(), L"ODBC.INI"));
    }
}
