// install and uninstall for real: the 64-bit rundll32 of the prefix (what
// "wine64 rundll32 <dll>,install quiet" runs) on a driver folder beside the
// server double, with Wine's own installer library.  Afterwards the driver
// is registered, its copy and the server are in the system directory and
// the installer has made "Lumetra ODBC Datasource" through the module's
// ConfigDSNW; uninstall takes the registration and the files away.  The messages appear in real
// windows of the rundll32 process unless the command says "quiet".
//
// Wine's installer puts the directory it is given in front of the full
// paths that install registers (Windows keeps them), so the setup module
// it loads is "<system>\<system>\LumetraOdbcDriver.dll".  The test puts a
// copy of the same build there; without it Wine cannot load the setup
// module, and install reports the installer's error.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_folder.h"
#include "install_support.h"
#include "message_box.h"

namespace {

const wchar_t DriverKey[] = L"Software\\ODBC\\ODBCINST.INI\\Lumetra ODBC Driver";
const wchar_t DataSourceKey[] = L"Software\\ODBC\\ODBC.INI\\Lumetra ODBC Datasource";

std::wstring SystemDirectory() {
    wchar_t path[MAX_PATH] = L"";
    GetSystemDirectoryW(path, MAX_PATH);
    return path;
}

bool KeyExists(const wchar_t* key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
}

std::wstring RegistryText(const wchar_t* key, const wchar_t* name) {
    wchar_t value[1024] = L"";
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
        return L"(none)";
    }
    return value;
}

DWORD RegistryNumber(const wchar_t* key, const wchar_t* name) {
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) {
        return 0xFFFFFFFF;
    }
    return value;
}

struct DialogOfProcess {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK FindDialogOfProcess(HWND window, LPARAM parameter) {
    auto search = reinterpret_cast<DialogOfProcess*>(parameter);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    wchar_t className[16] = L"";
    GetClassNameW(window, className, 16);
    if (processId == search->processId && wcscmp(className, L"#32770") == 0 && IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

struct RunOutcome {
    DWORD exitCode = 0xFFFFFFFF;
    bool ended = false;
    std::vector<WindowSeen> windows;
};

// Runs the 64-bit rundll32 on the module with "<entry> <options>" and
// answers every message box it shows, as a user would.
RunOutcome RunRundll32(const std::wstring& module, const wchar_t* entry, const wchar_t* options,
                       const std::wstring& currentDirectory) {
    RunOutcome outcome;
    std::wstring command =
        L"\"" + SystemDirectory() + L"\\rundll32.exe\" \"" + module + L"\"," + entry + L" " + options;
    std::vector<wchar_t> commandLine(command.begin(), command.end());
    commandLine.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, currentDirectory.c_str(),
                        &startup, &process)) {
        ADD_FAILURE() << "rundll32 did not start: " << GetLastError();
        return outcome;
    }
    DWORD start = GetTickCount();
    while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
        if (GetTickCount() - start > 150000) break;
        DialogOfProcess search = {process.dwProcessId, nullptr};
        EnumWindows(FindDialogOfProcess, reinterpret_cast<LPARAM>(&search));
        if (search.found == nullptr) continue;
        outcome.windows.push_back({WindowCaption(search.found), DialogItemText(search.found, 0xFFFF)});
        PressDialogButton(search.found, IDOK);
        for (int i = 0; i < 250 && IsWindow(search.found); ++i) Sleep(20);
    }
    outcome.ended = WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
    if (!outcome.ended) TerminateProcess(process.hProcess, 1);
    GetExitCodeProcess(process.hProcess, &outcome.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return outcome;
}

class Rundll32Install : public testing::Test {
protected:
    void SetUp() override {
        folder_ = PrepareDriverFolder(testing::UnitTest::GetInstance()->current_test_info()->name());
        prompt_ = folder_.path + L"\\prompt";
        CreateDirectoryW(prompt_.c_str(), nullptr);
        installed_ = SystemDirectory() + L"\\LumetraOdbcDriver.dll";
        installedServer_ = SystemDirectory() + L"\\LumetraOdbcJetServer8x86.exe";
        ForgetDataSource();
    }

    // The setup module where Wine's installer looks for it.
    void PlaceSetupModuleForWine() {
        std::wstring doubled = SystemDirectory() + L"\\" + SystemDirectory();
        std::wstring drive = SystemDirectory() + L"\\" + SystemDirectory().substr(0, 2);
        CreateDirectoryW(drive.c_str(), nullptr);
        CreateDirectoryW((drive + L"\\windows").c_str(), nullptr);
        CreateDirectoryW(doubled.c_str(), nullptr);
        ASSERT_TRUE(CopyFileW(BuildFile(L"LUMETRA_DRIVER_DLL").c_str(), (doubled + L"\\LumetraOdbcDriver.dll").c_str(),
                              FALSE));
        ASSERT_TRUE(CopyFileW(BuildFile(L"LUMETRA_SERVER_DOUBLE").c_str(),
                              (doubled + L"\\LumetraOdbcJetServer8x86.exe").c_str(), FALSE));
    }

    void RemoveSetupModuleForWine() {
        std::wstring doubled = SystemDirectory() + L"\\" + SystemDirectory();
        DeleteFileW((doubled + L"\\LumetraOdbcDriver.dll").c_str());
        DeleteFileW((doubled + L"\\LumetraOdbcJetServer8x86.exe").c_str());
    }

    RunOutcome Run(const wchar_t* entry, const wchar_t* options) {
        RunOutcome outcome = RunRundll32(folder_.path + L"\\LumetraOdbcDriver.dll", entry, options, prompt_);
        EXPECT_TRUE(outcome.ended) << "rundll32 did not end";
        return outcome;
    }

    void ExpectInstalled() {
        EXPECT_EQ(L"Installed", RegistryText(L"Software\\ODBC\\ODBCINST.INI\\ODBC Drivers", L"Lumetra ODBC Driver"));
        EXPECT_EQ(1u, RegistryNumber(DriverKey, L"UsageCount"));
        std::wstring driver = RegistryText(DriverKey, L"Driver");
        EXPECT_EQ(driver, RegistryText(DriverKey, L"Setup"));
        // Windows registers the installed copy itself; Wine puts the
        // directory in front once more.
        EXPECT_TRUE(driver == installed_ || driver == SystemDirectory() + L"\\" + installed_) << Narrow(driver);
        EXPECT_EQ(ReadFileText(folder_.path + L"\\LumetraOdbcDriver.dll"), ReadFileText(installed_));
        EXPECT_EQ(ReadFileText(BuildFile(L"LUMETRA_SERVER_DOUBLE")), ReadFileText(installedServer_));
        EXPECT_EQ(L"Lumetra ODBC Driver",
                  RegistryText(L"Software\\ODBC\\ODBC.INI\\ODBC Data Sources", L"Lumetra ODBC Datasource"));
        EXPECT_TRUE(KeyExists(DataSourceKey));
    }

    void ExpectUninstalled() {
        EXPECT_FALSE(KeyExists(DriverKey));
        EXPECT_EQ(L"(none)", RegistryText(L"Software\\ODBC\\ODBCINST.INI\\ODBC Drivers", L"Lumetra ODBC Driver"));
        EXPECT_FALSE(FileExists(installed_));
        EXPECT_FALSE(FileExists(installedServer_));
        // The data source is not checked: uninstall asks the installer to
        // remove the driver's data sources with it, which Windows does and
        // Wine's SQLRemoveDriverW ignores; the request to ConfigDSNW that
        // follows then finds no driver any more.  The recording tests check
        // both requests.
        ForgetDataSource();
    }

    // What Wine leaves of the data source after uninstall.
    static void ForgetDataSource() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\ODBC\\ODBC.INI", 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
            RegDeleteTreeW(key, L"Lumetra ODBC Datasource");
            HKEY sources = nullptr;
            if (RegOpenKeyExW(key, L"ODBC Data Sources", 0, KEY_ALL_ACCESS, &sources) == ERROR_SUCCESS) {
                RegDeleteValueW(sources, L"Lumetra ODBC Datasource");
                RegCloseKey(sources);
            }
            RegCloseKey(key);
        }
    }

    DriverFolder folder_;
    std::wstring prompt_;
    std::wstring installed_;
    std::wstring installedServer_;
};

TEST_F(Rundll32Install, InstallAndUninstallQuietlyAndWithTheirMessages) {
    PlaceSetupModuleForWine();
    ASSERT_FALSE(KeyExists(DriverKey));

    RunOutcome installed = Run(L"install", L"quiet");
    EXPECT_TRUE(installed.windows.empty()) << Narrow(installed.windows.empty() ? L"" : installed.windows[0].text);
    ExpectInstalled();

    RunOutcome uninstalled = Run(L"uninstall", L"quiet");
    EXPECT_TRUE(uninstalled.windows.empty());
    ExpectUninstalled();

    RunOutcome shownInstall = Run(L"install", L"");
    ASSERT_EQ(1u, shownInstall.windows.size());
    EXPECT_EQ(L"Info", shownInstall.windows[0].caption);
    EXPECT_EQ(L"Lumetra ODBC Driver installed.", shownInstall.windows[0].text);
    ExpectInstalled();

    RunOutcome shownUninstall = Run(L"uninstall", L"QUIET");
    ASSERT_EQ(1u, shownUninstall.windows.size());
    EXPECT_EQ(L"Info", shownUninstall.windows[0].caption);
    EXPECT_EQ(L"Lumetra ODBC Driver uninstalled.", shownUninstall.windows[0].text);
    ExpectUninstalled();
    RemoveSetupModuleForWine();
}

TEST_F(Rundll32Install, AnInstallerErrorIsShownUnderTheFailingCallEvenWhenQuiet) {
    // No setup module where Wine's installer looks: it cannot load it, and
    // says so in its error record.
    RemoveSetupModuleForWine();
    RunOutcome failed = Run(L"install", L"quiet");
    ASSERT_EQ(1u, failed.windows.size());
    EXPECT_EQ(L"SQLConfigDataSource", failed.windows[0].caption);
    EXPECT_EQ(L"Load Library Failed", failed.windows[0].text);
    // What was done stays done: registered and copied, no data source.
    EXPECT_TRUE(KeyExists(DriverKey));
    EXPECT_TRUE(FileExists(installed_));
    EXPECT_FALSE(KeyExists(DataSourceKey));

    RunOutcome uninstalled = Run(L"uninstall", L"quiet");
    EXPECT_TRUE(uninstalled.windows.empty());
    ExpectUninstalled();
}

}  // namespace
