// An installer library that lacks SQLInstallerErrorW: the installer access
// tells the user which function is missing from which library, and the
// report of a failed install ends after that one message instead of asking
// again for records the library cannot give.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "driver_folder.h"
#include "install_support.h"

namespace {

typedef int(WINAPI* EntryFunction)(HWND, HINSTANCE, LPSTR, int);
typedef void (*RecordingStartFunction)(const char*);
typedef const char* (*RecordingCallsFunction)();

TEST(InstallerFunctionMissing, TheMessageNamesProgramFunctionAndLibraryAndTheReportEnds) {
    HMODULE installer = PlaceInstallerLibrary(L"LUMETRA_PARTIAL_INSTALLER");
    ASSERT_NE(installer, nullptr);
    // The test means something only if the export is truly absent, so this is checked before the
    // driver runs.
    ASSERT_EQ(nullptr, GetProcAddress(installer, "SQLInstallerErrorW"));
    // The step through void* keeps compilers from warning about a cast between unrelated function
    // types.
    auto start = reinterpret_cast<RecordingStartFunction>(
        reinterpret_cast<void*>(GetProcAddress(installer, "RecordingStart")));
    auto calls = reinterpret_cast<RecordingCallsFunction>(
        reinterpret_cast<void*>(GetProcAddress(installer, "RecordingCalls")));
    // The script offers three error records, yet one box is expected below: without the export the
    // driver cannot fetch any of them.
    start("fail=SQLInstallDriverManagerW;errors=3");

    DriverFolder folder = PrepareDriverFolder("missing-function");
    LoadDriver(folder);
    int result = -1;
    std::vector<MessageBoxRecord> boxes;
    std::vector<WindowSeen> windows;
    {
        // The log covers just the call, and its lists are copied out before the block ends it.
        MessageBoxLog log(folder.module);
        char commandText[] = "quiet";
        result = DriverExport<EntryFunction>(folder, "install")(nullptr, nullptr, commandText, SW_SHOWNORMAL);
        boxes = log.Boxes();
        windows = log.Windows();
    }
    // The driver is unloaded before the checks, because a failing ASSERT leaves the test at once.
    UnloadDriver(folder);

    EXPECT_EQ(0, result);
    // A single recorded call shows that the run stopped at the first failure, before any inquiry.
    EXPECT_EQ(std::string("SQLInstallDriverManagerW capacity=1999 length=set\n"), calls());

    wchar_t program[MAX_PATH] = L"";
    wchar_t library[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    GetModuleFileNameW(installer, library, MAX_PATH);
    // Both paths differ from machine to machine, so the expected text is built from the running
    // program and the loaded library.
    std::wstring text = std::wstring(L"The program ") + program +
                        L", or one of its DLLs attempted to call the function SQLInstallerErrorW which is not "
                        L"supported in the loaded ODBC installer DLL (" +
                        library + L"). Press OK to proceed.";
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(nullptr, boxes[0].owner);
    EXPECT_EQ(L"ODBC Installer Error", boxes[0].caption);
    EXPECT_EQ(text, boxes[0].text);
    EXPECT_EQ(static_cast<UINT>(MB_ICONINFORMATION), boxes[0].flags);
    ASSERT_EQ(1u, windows.size());
    EXPECT_EQ(text, windows[0].text);
}

}  // namespace
