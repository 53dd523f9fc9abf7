// The installer access in a process where the installer library cannot be
// loaded: every call tells the user in a message box and fails, leaving its
// outputs as they were, and the next call tries the load again.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "message_box.h"
#include "setup/installer.h"

namespace {

const wchar_t Caption[] = L"ODBC Installer Error";
const wchar_t NotInstalled[] = L"The ODBC installer DLL (ODBCCP32.DLL) is not installed on this system.";

// Answers the given number of message boxes while the test's calls run on
// this thread (each call's box is modal on it).
std::vector<MessageBoxSeen> DismissWhile(int boxes, void (*calls)()) {
    std::vector<MessageBoxSeen> seen;
    std::thread watcher([&] {
        for (int i = 0; i < boxes; ++i) seen.push_back(DismissMessageBox(Caption));
    });
    calls();
    watcher.join();
    return seen;
}

TEST(InstallerMissing, EveryCallShowsTheMessageAndFails) {
    static int profileResult[2];
    static wchar_t profileBuffer[2][16];
    static BOOL writeResult;
    static SQLRETURN errorResult;
    std::vector<MessageBoxSeen> seen = DismissWhile(4, [] {
        for (int call = 0; call < 2; ++call) {
            wcscpy(profileBuffer[call], L"untouched");
            profileResult[call] =
                InstallerGetPrivateProfileString(L"Any", L"DBQ", L"default", profileBuffer[call], 16, L"ODBC.INI");
        }
        writeResult = InstallerWriteDsnToIni(L"Any", L"Lumetra ODBC Driver");
        DWORD code = 0;
        WORD length = 0;
        wchar_t message[300];
        errorResult = InstallerError(1, &code, message, 300, &length);
    });

    ASSERT_EQ(4u, seen.size());
    for (const MessageBoxSeen& box : seen) {
        EXPECT_EQ(Caption, box.caption);
        EXPECT_EQ(NotInstalled, box.text);
    }
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(0, profileResult[call]);
        EXPECT_STREQ(L"untouched", profileBuffer[call]);
    }
    EXPECT_FALSE(writeResult);
    EXPECT_EQ(SQL_ERROR, errorResult);
}

}  // namespace
