// Driver installation for rundll32: the exports install and uninstall
// register the driver "Lumetra ODBC Driver" with the ODBC installer, copy the
// module (and the server beside it) into the driver directory and make the
// system data source "Lumetra ODBC Datasource", or undo all of that.
#pragma once

#include <windows.h>

// The common body of install (removeDriver 0) and uninstall (removeDriver
// 1); commandText may ask for "quiet".  Returns 1 or 0.
int InstallOrRemoveDriver(int removeDriver, const wchar_t* commandText);

// Shows each error record the installer queued for its last call, with the
// caption naming the failing function.
void ShowInstallerErrors(const wchar_t* caption);

extern "C" {
// The rundll32 entry points; only the command text is used.
int WINAPI install(HWND window, HINSTANCE instance, LPSTR commandText, int show);
int WINAPI uninstall(HWND window, HINSTANCE instance, LPSTR commandText, int show);
}
