// The installer access through Wine's real installer library.
#include <windows.h>

#include <gtest/gtest.h>

#include "setup/installer.h"

namespace {

TEST(InstallerAccess, ProfileValuesRoundTripThroughTheInstaller) {
    ASSERT_TRUE(InstallerWritePrivateProfileString(L"Installer Access Test", L"DBQ", L"C:\\data\\a.mdb", L"ODBC.INI"));
    wchar_t value[64] = L"";
    int length = InstallerGetPrivateProfileString(L"Installer Access Test", L"DBQ", L"", value, 64, L"ODBC.INI");
    EXPECT_STREQ(L"C:\\data\\a.mdb", value);
    EXPECT_EQ(13, length);

    InstallerGetPrivateProfileString(L"Installer Access Test", L"Missing", L"fallback", value, 64, L"ODBC.INI");
    EXPECT_STREQ(L"fallback", value);
}

TEST(InstallerAccess, ErrorRecordsEndWithNoData) {
    DWORD code = 0;
    wchar_t message[300] = L"";
    WORD length = 0;
    // A valid call first, so that no error of an earlier call is pending.
    wchar_t value[8];
    InstallerGetPrivateProfileString(L"Installer Access Test", L"DBQ", L"", value, 8, L"ODBC.INI");
    EXPECT_EQ(SQL_NO_DATA, InstallerError(1, &code, message, 300, &length));
}

}  // namespace
