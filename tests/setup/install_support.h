// Support for the tests of install and uninstall.
//
// PlaceInstallerLibrary puts a test build of odbccp32.dll where the code
// under test loads the installer from (the system directory); the program
// runs with WINEDLLOVERRIDES=odbccp32=n so that Wine loads that file rather
// than its own installer.  Such programs run in a prefix of their own.
//
// MessageBoxLog records every message box the driver module shows, with its
// owner and flags, lets the real box appear and presses its OK button from
// another thread, recording what the real window showed.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "file_text.h"

// Copies the build file named by the environment variable over the system
// directory's odbccp32.dll and loads it; null on failure.
HMODULE PlaceInstallerLibrary(const wchar_t* environmentVariable);

struct MessageBoxRecord {
    HWND owner = nullptr;
    std::wstring caption;
    std::wstring text;
    UINT flags = 0;
};

struct WindowSeen {
    std::wstring caption;
    std::wstring text;
};

class MessageBoxLog {
public:
    // Redirects the module's import of MessageBoxW for the life of the log.
    explicit MessageBoxLog(HMODULE module);
    ~MessageBoxLog();

    // The boxes the module asked for, and the real windows that appeared.
    std::vector<MessageBoxRecord> Boxes();
    std::vector<WindowSeen> Windows();

private:
    void Watch();
    HMODULE module_;
    void* previous_;
    void* previousGetProcAddress_ = nullptr;
    bool stop_ = false;
    std::thread watcher_;
};

// The usual flags of the "Info" and of the error messages.
const UINT InfoFlags = MB_ICONINFORMATION | MB_TASKMODAL | MB_SETFOREGROUND;
const UINT ErrorFlags = MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND;

std::string Narrow(const std::wstring& text);
std::wstring Widen(const std::string& text);
bool FileExists(const std::wstring& path);
