// install and uninstall: registering the driver with the ODBC installer.
//
// The module is its own setup module: the registration names the installed
// copy as driver and as setup, and the default data source is made and
// removed by the installer calling this module's ConfigDSNW.  What a run has
// done stays done when a later step fails.
//
// Every composed text has fixed room.  A list or path that would not fit is
// never used cut short (a cut list would lose its terminating empty entry, a
// cut path would name another file): the run stops with the system's
// "file name too long" error instead.
#include "setup/install.h"

#include <sql.h>
#include <odbcinst.h>
#include <wchar.h>

#include "common/driver_module.h"
#include "common/format_wide.h"
#include "setup/driver_name.h"
#include "setup/installer.h"
#include "transport/wire_names.h"

namespace {

const wchar_t* const DriverName = RegisteredDriverName;
const wchar_t DefaultDataSource[] = L"Lumetra ODBC Datasource";
const wchar_t QuietOption[] = L"quiet";

const int TextCapacity = 2000;
// The installer writes at most this many characters and a terminator.
const WORD InstallerPathCapacity = TextCapacity - 1;
const int MessageCapacity = 512;
const int ErrorTextCapacity = 2000;
const WORD InstallerMessageCapacity = 300;
// The installer keeps at most this many error records for one call.
const WORD MaxInstallerErrorRecords = 8;

const UINT InfoFlags = MB_ICONINFORMATION | MB_TASKMODAL | MB_SETFOREGROUND;
const UINT ErrorFlags = MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND;

// "%s installed." and the like, with the driver name, unless quiet.
void ShowInfo(bool quiet, const wchar_t* format) {
    if (quiet) return;
    wchar_t text[MessageCapacity];
    FormatWide(text, MessageCapacity, format, DriverName);
    MessageBoxW(nullptr, text, L"Info", InfoFlags);
}

void ShowCopyFailed(const wchar_t* source, const wchar_t* destination) {
    wchar_t text[MessageCapacity];
    FormatWide(text, MessageCapacity, L"Copy %s to %s failed.", source, destination);
    MessageBoxW(nullptr, text, L"CopyFile", ErrorFlags);
}

// "failed with error %d: %s" with the system's text for the code.  The
// system text may be of any length; the message is cut to its buffer.
void ShowSystemError(DWORD code) {
    wchar_t* systemText = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                   reinterpret_cast<wchar_t*>(&systemText), 0, nullptr);
    wchar_t text[ErrorTextCapacity];
    FormatWide(text, ErrorTextCapacity, L"failed with error %d: %s", static_cast<int>(code),
               systemText != nullptr ? systemText : L"");
    if (systemText != nullptr) LocalFree(systemText);
    MessageBoxW(nullptr, text, L"Error", MB_OK);
}

// The installer answered the inquiry without naming the directory where
// the driver belongs (or named only "\").
void ShowNoTargetDirectory() {
    wchar_t text[MessageCapacity];
    FormatWide(text, MessageCapacity, L"The ODBC installer named no directory for %s.", DriverName);
    MessageBoxW(nullptr, text, L"SQLInstallDriverEx", ErrorFlags);
}

// Formats a path or list into a buffer of TextCapacity; false when it would
// not fit whole.
bool ComposeText(wchar_t* buffer, const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int written = FormatWideV(buffer, TextCapacity, format, arguments);
    va_end(arguments);
    return written >= 0;
}

// An attribute list is composed with ';' after every entry; the entries then
// become NUL-terminated strings, the text's own terminator ending the list.
void MakeAttributeList(wchar_t* text) {
    for (wchar_t* p = text; *p != L'\0'; ++p) {
        if (*p == L';') *p = L'\0';
    }
}

bool FileExists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// The files of one run: the module, its installed copy, and the server
// beside each of them.
struct InstallPaths {
    wchar_t module[TextCapacity];
    const wchar_t* moduleFileName;
    wchar_t targetDirectory[TextCapacity];
    wchar_t destination[TextCapacity];
    wchar_t serverSource[TextCapacity];
    wchar_t serverDestination[TextCapacity];
};

// The module's own path and its file name (after the last '\', the whole
// path when there is none).  False when the path could not be read whole.
bool ReadModulePath(InstallPaths& paths) {
    DWORD length = GetModuleFileNameW(DriverModule, paths.module, TextCapacity);
    if (length == 0 || length >= static_cast<DWORD>(TextCapacity)) return false;
    const wchar_t* separator = wcsrchr(paths.module, L'\\');
    paths.moduleFileName = separator != nullptr ? separator + 1 : paths.module;
    return true;
}

void RemoveTrailingSeparators(wchar_t* directory) {
    size_t length = wcslen(directory);
    while (length > 0 && directory[length - 1] == L'\\') directory[--length] = L'\0';
}

// The installed copy and the two server paths, from the target directory.
bool ComposeDestinations(InstallPaths& paths) {
    if (!ComposeText(paths.destination, L"%s\\%s", paths.targetDirectory, paths.moduleFileName) ||
        !ComposeText(paths.serverDestination, L"%s\\%s", paths.targetDirectory, WireServerFileName)) {
        return false;
    }
    // The module's directory (it fits: the module's path did) with the
    // server's file name.
    size_t directoryLength = static_cast<size_t>(paths.moduleFileName - paths.module);
    wmemcpy(paths.serverSource, paths.module, directoryLength);
    return FormatWide(paths.serverSource + directoryLength, TextCapacity - directoryLength, L"%s",
                      WireServerFileName) >= 0;
}

// Copies the module to its destination, and the server beside it when the
// module has one: an installed driver must find its server.
bool CopyModuleAndServer(const InstallPaths& paths) {
    if (!CopyFileW(paths.module, paths.destination, FALSE)) {
        ShowCopyFailed(paths.module, paths.destination);
        return false;
    }
    if (FileExists(paths.serverSource) && !CopyFileW(paths.serverSource, paths.serverDestination, FALSE)) {
        ShowCopyFailed(paths.serverSource, paths.serverDestination);
        return false;
    }
    return true;
}

// Replaces the installed server before the module is replaced from the
// current directory: an upgrade must never pair a new driver with an old
// server.  The server in the current directory belongs to the module there;
// without one, the server beside this module is taken.  True when there is
// nothing to copy or the server is already the installed one.
bool ReplaceServer(const InstallPaths& paths) {
    wchar_t source[TextCapacity];
    if (FileExists(WireServerFileName)) {
        DWORD length = GetFullPathNameW(WireServerFileName, TextCapacity, source, nullptr);
        if (length == 0 || length >= static_cast<DWORD>(TextCapacity)) {
            ShowSystemError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
    } else if (FileExists(paths.serverSource)) {
        FormatWide(source, TextCapacity, L"%s", paths.serverSource);
    } else {
        return true;
    }
    // Paths name the same file whatever their case.
    if (_wcsicmp(source, paths.serverDestination) == 0) return true;
    if (CopyFileW(source, paths.serverDestination, FALSE)) return true;
    ShowCopyFailed(source, paths.serverDestination);
    return false;
}

// Asks the installer to remove and then to add the default data source; the
// installer hands both to this module's ConfigDSNW.
bool RenewDefaultDataSource(const wchar_t* dataSourceList) {
    InstallerConfigDataSource(nullptr, ODBC_REMOVE_SYS_DSN, DriverName, dataSourceList);
    return InstallerConfigDataSource(nullptr, ODBC_ADD_SYS_DSN, DriverName, dataSourceList) != FALSE;
}

int RemoveDriver(const InstallPaths& paths, const wchar_t* driverList, const wchar_t* dataSourceList,
                 DWORD usageCount, bool quiet) {
    if (usageCount != 0) {
        if (!InstallerRemoveDriver(driverList, TRUE, &usageCount)) {
            ShowInstallerErrors(L"SQLRemoveDriver");
            return 0;
        }
    }
    if (usageCount == 0) {
        // Fails unreported when the file is in use, for example the very
        // copy this process loaded, or the server serving it.
        DeleteFileW(paths.destination);
        DeleteFileW(paths.serverDestination);
        ShowInfo(quiet, L"%s uninstalled.");
    }
    InstallerConfigDataSource(nullptr, ODBC_REMOVE_SYS_DSN, DriverName, dataSourceList);
    return 1;
}

int InstallDriver(InstallPaths& paths, const wchar_t* driverList, const wchar_t* dataSourceList,
                  DWORD usageCount, bool quiet) {
    if (!FileExists(paths.module)) {
        ShowSystemError(GetLastError());
        return 0;
    }
    if (wcscmp(paths.module, paths.destination) != 0 && !CopyModuleAndServer(paths)) return 0;

    WORD pathLength = 0;
    if (!InstallerInstallDriverEx(driverList, paths.targetDirectory, paths.targetDirectory, InstallerPathCapacity,
                                  &pathLength, ODBC_INSTALL_COMPLETE, &usageCount)) {
        ShowInstallerErrors(L"SQLInstallDriverEx");
        return 0;
    }
    if (!RenewDefaultDataSource(dataSourceList)) {
        ShowInstallerErrors(L"SQLConfigDataSource");
        return 0;
    }
    ShowInfo(quiet, L"%s installed.");
    return 1;
}

// The command text as UTF-16 in a zeroed buffer; a text that cannot be
// converted whole counts as empty, so that no option is in effect.
void ConvertCommandText(const char* commandText, wchar_t* text) {
    if (commandText == nullptr || MultiByteToWideChar(CP_ACP, 0, commandText, -1, text, TextCapacity) == 0) {
        text[0] = L'\0';
    }
}

}  // namespace

void ShowInstallerErrors(const wchar_t* caption) {
    // Ends at the first record the installer does not deliver: SQL_NO_DATA
    // after the last one, SQL_ERROR when the installer cannot be reached.
    for (WORD record = 1; record <= MaxInstallerErrorRecords; ++record) {
        wchar_t message[InstallerMessageCapacity] = {};
        DWORD errorCode = 0;
        WORD length = 0;
        SQLRETURN result = InstallerError(record, &errorCode, message, InstallerMessageCapacity, &length);
        if (result != SQL_SUCCESS && result != SQL_SUCCESS_WITH_INFO) return;
        message[InstallerMessageCapacity - 1] = L'\0';
        MessageBoxW(nullptr, message, caption, ErrorFlags);
    }
}

int InstallOrRemoveDriver(int removeDriver, const wchar_t* commandText) {
    InstallPaths paths = {};
    if (!ReadModulePath(paths)) {
        DWORD error = GetLastError();
        ShowSystemError(error == ERROR_SUCCESS || error == ERROR_INSUFFICIENT_BUFFER ? ERROR_FILENAME_EXCED_RANGE
                                                                                      : error);
        return 0;
    }
    bool quiet = commandText != nullptr && wcsstr(commandText, QuietOption) != nullptr;

    WORD length = 0;
    if (!InstallerInstallDriverManager(paths.targetDirectory, InstallerPathCapacity, &length)) {
        ShowInstallerErrors(L"SQLInstallDriverManager");
        return 0;
    }

    wchar_t driverList[TextCapacity];
    wchar_t dataSourceList[TextCapacity];
    if (!ComposeText(driverList, L"%s;Driver=%s;Setup=%s;", DriverName, paths.moduleFileName,
                     paths.moduleFileName)) {
        ShowSystemError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    MakeAttributeList(driverList);
    paths.targetDirectory[0] = L'\0';
    DWORD usageCount = 0;
    // Without the directory every path would be "\<file>", the root of the
    // current drive: nothing is copied, deleted or registered then.  A
    // directory that fills the buffer was cut to it (the installer fails
    // the inquiry then): too long, like any path that does not fit.
    bool answered = InstallerInstallDriverEx(driverList, nullptr, paths.targetDirectory, InstallerPathCapacity,
                                             nullptr, ODBC_INSTALL_INQUIRY, &usageCount) != FALSE;
    paths.targetDirectory[TextCapacity - 1] = L'\0';
    if (!answered) {
        if (wcslen(paths.targetDirectory) + 1 >= InstallerPathCapacity) {
            ShowSystemError(ERROR_FILENAME_EXCED_RANGE);
        } else {
            ShowInstallerErrors(L"SQLInstallDriverEx");
        }
        return 0;
    }
    RemoveTrailingSeparators(paths.targetDirectory);
    if (paths.targetDirectory[0] == L'\0') {
        ShowNoTargetDirectory();
        return 0;
    }

    if (!ComposeText(driverList, L"%s;Driver=%s\\%s;Setup=%s\\%s;", DriverName, paths.targetDirectory,
                     paths.moduleFileName, paths.targetDirectory, paths.moduleFileName) ||
        !ComposeDestinations(paths) || !ComposeText(dataSourceList, L"DSN=%s;", DefaultDataSource)) {
        ShowSystemError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    MakeAttributeList(driverList);
    MakeAttributeList(dataSourceList);

    // Already registered: a module of that name in the current directory
    // (an install from the folder of a new version) only replaces the
    // installed copy, and the server with it.  The server goes first: one
    // that cannot be replaced (in use, say) stops the run before the driver
    // is touched.
    if (!removeDriver && usageCount != 0 && FileExists(paths.moduleFileName)) {
        if (!ReplaceServer(paths)) return 0;
        if (CopyFileW(paths.moduleFileName, paths.destination, FALSE)) {
            ShowInfo(quiet, L"%s replaced.");
            return 1;
        }
    }

    // Installing drops every earlier registration, removing all but one;
    // the installer is asked to drop the driver's data sources with it.
    const DWORD goal = removeDriver ? 1 : 0;
    while (usageCount != goal) {
        if (!InstallerRemoveDriver(driverList, TRUE, &usageCount)) break;
    }

    if (removeDriver) return RemoveDriver(paths, driverList, dataSourceList, usageCount, quiet);
    return InstallDriver(paths, driverList, dataSourceList, usageCount, quiet);
}

extern "C" int WINAPI install(HWND /*window*/, HINSTANCE /*instance*/, LPSTR commandText, int /*show*/) {
    wchar_t text[TextCapacity] = {};
    ConvertCommandText(commandText, text);
    return InstallOrRemoveDriver(0, text);
}

extern "C" int WINAPI uninstall(HWND /*window*/, HINSTANCE /*instance*/, LPSTR commandText, int /*show*/) {
    wchar_t text[TextCapacity] = {};
    ConvertCommandText(commandText, text);
    return InstallOrRemoveDriver(1, text);
}
