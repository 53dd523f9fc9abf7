// A stand-in for the ODBC installer library (odbccp32.dll), for tests only.
//
// It keeps the driver registration of Windows' installer for one driver in
// memory: an inquiry changes nothing and reports the target directory and
// the usage count, a complete install raises the count, a removal lowers it
// and fails for a driver that is not registered.  Every call is recorded in
// one line, so that a test sees the exact sequence of installer calls, and
// a script makes what Wine's installer cannot: any usage count, any call
// failing, error records of any number and length.
//
// Each installer call except SQLInstallerErrorW first clears the error
// records, as Windows does.  The test loads this library by the same system
// path as the code under test and drives it through the Recording* exports.
// A second build leaves SQLInstallerErrorW out of its exports (see the .def
// files), for the installer access's "function missing" message.
#include <windows.h>

#include <sql.h>
#include <odbcinst.h>

#include <string>
#include <vector>

namespace {

struct Script {
    std::wstring managerPath = L"C:\\windows\\system32";
    std::wstring targetDirectory = L"C:\\windows\\system32";
    DWORD usageCount = 0;
    std::vector<std::string> failing;  // functions that fail
    int errorRecords = 1;              // records a failing call leaves
    size_t errorLength = 0;            // 0: short texts; else texts of this length
    bool errorsEndWithError = false;   // SQL_ERROR instead of SQL_NO_DATA after them
};

Script Settings;
std::string Calls;
std::vector<std::wstring> ErrorMessages;
std::vector<DWORD> ErrorCodes;

std::string Narrow(const wchar_t* text) {
    if (text == nullptr) return "(null)";
    std::string narrow;
    for (; *text != L'\0'; ++text) narrow += *text < 128 ? static_cast<char>(*text) : '?';
    return narrow;
}

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// An attribute list with '|' after every entry.
std::string NarrowList(const wchar_t* list) {
    if (list == nullptr) return "(null)";
    std::string narrow;
    for (const wchar_t* p = list; *p != L'\0'; p += wcslen(p) + 1) narrow += Narrow(p) + "|";
    return narrow;
}

std::string Pointer(const void* p) { return p == nullptr ? "null" : "set"; }

void Record(const std::string& line) { Calls += line + "\n"; }

void ClearErrors() {
    ErrorMessages.clear();
    ErrorCodes.clear();
}

// True when the script makes the function fail; the failure leaves its
// error records.
bool Fails(const char* function, DWORD code) {
    bool fails = false;
    for (const std::string& name : Settings.failing) fails = fails || name == function;
    if (!fails) return false;
    for (int record = 1; record <= Settings.errorRecords; ++record) {
        std::wstring text = Widen(function) + L" failed: record " + std::to_wstring(record);
        if (Settings.errorLength > text.size()) text.append(Settings.errorLength - text.size(), L'x');
        ErrorMessages.push_back(text);
        ErrorCodes.push_back(code);
    }
    return true;
}

void PushError(DWORD code, const wchar_t* text) {
    ErrorMessages.push_back(text);
    ErrorCodes.push_back(code);
}

// Copies text into a buffer of capacity characters; false when it was cut.
bool CopyOut(const std::wstring& text, wchar_t* buffer, WORD capacity) {
    if (buffer == nullptr || capacity == 0) return text.empty();
    size_t count = text.size() < capacity ? text.size() : capacity - 1u;
    wmemcpy(buffer, text.data(), count);
    buffer[count] = L'\0';
    return count == text.size();
}

// The script: entries "key=value" separated by ';'.
void ReadScript(const std::string& text) {
    Settings = Script();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::string entry = text.substr(start, end - start);
        start = end + 1;
        size_t equals = entry.find('=');
        if (equals == std::string::npos) continue;
        std::string key = entry.substr(0, equals);
        std::string value = entry.substr(equals + 1);
        if (key == "manager") Settings.managerPath = Widen(value);
        if (key == "target") Settings.targetDirectory = Widen(value);
        if (key == "count") Settings.usageCount = strtoul(value.c_str(), nullptr, 10);
        if (key == "fail") Settings.failing.push_back(value);
        if (key == "errors") Settings.errorRecords = atoi(value.c_str());
        if (key == "error-length") Settings.errorLength = strtoul(value.c_str(), nullptr, 10);
        if (key == "errors-end") Settings.errorsEndWithError = value == "error";
    }
}

}  // namespace

extern "C" {

// Replaces the script and forgets the recorded calls and error records.
void RecordingStart(const char* script) {
    ReadScript(script != nullptr ? script : "");
    Calls.clear();
    ClearErrors();
}

// The calls recorded since RecordingStart, one line each.
const char* RecordingCalls() { return Calls.c_str(); }

// The usage count the stand-in holds now.
DWORD RecordingUsageCount() { return Settings.usageCount; }

BOOL WINAPI SQLInstallDriverManagerW(LPWSTR path, WORD capacity, WORD* length) {
    ClearErrors();
    Record("SQLInstallDriverManagerW capacity=" + std::to_string(capacity) + " length=" + Pointer(length));
    if (Fails("SQLInstallDriverManagerW", ODBC_ERROR_GENERAL_ERR)) return FALSE;
    if (length != nullptr) *length = static_cast<WORD>(Settings.managerPath.size());
    return CopyOut(Settings.managerPath, path, capacity);
}

BOOL WINAPI SQLInstallDriverExW(LPCWSTR driver, LPCWSTR pathIn, LPWSTR pathOut, WORD capacity, WORD* length,
                                WORD request, LPDWORD usageCount) {
    ClearErrors();
    Record("SQLInstallDriverExW driver=" + NarrowList(driver) + " pathIn=" + Narrow(pathIn) +
           " capacity=" + std::to_string(capacity) + " length=" + Pointer(length) +
           " request=" + std::to_string(request) + " count=" + Pointer(usageCount));
    if (Fails(request == ODBC_INSTALL_INQUIRY ? "SQLInstallDriverExW/inquiry" : "SQLInstallDriverExW",
              ODBC_ERROR_GENERAL_ERR)) {
        return FALSE;
    }
    // Windows installs into the given directory, and proposes the target
    // directory on inquiry; only a complete install registers.
    std::wstring path = request == ODBC_INSTALL_INQUIRY || pathIn == nullptr ? Settings.targetDirectory : pathIn;
    if (request == ODBC_INSTALL_COMPLETE) ++Settings.usageCount;
    if (usageCount != nullptr) *usageCount = Settings.usageCount;
    if (length != nullptr) *length = static_cast<WORD>(path.size());
    return CopyOut(path, pathOut, capacity);
}

BOOL WINAPI SQLRemoveDriverW(LPCWSTR driver, BOOL removeDataSources, LPDWORD usageCount) {
    ClearErrors();
    Record("SQLRemoveDriverW driver=" + NarrowList(driver) + " removeDataSources=" +
           std::to_string(removeDataSources));
    if (Fails("SQLRemoveDriverW", ODBC_ERROR_GENERAL_ERR)) return FALSE;
    if (Settings.usageCount == 0) {
        PushError(ODBC_ERROR_COMPONENT_NOT_FOUND, L"Component not found in the registry");
        return FALSE;
    }
    --Settings.usageCount;
    if (usageCount != nullptr) *usageCount = Settings.usageCount;
    return TRUE;
}

BOOL WINAPI SQLConfigDataSourceW(HWND window, WORD request, LPCWSTR driver, LPCWSTR attributes) {
    ClearErrors();
    Record("SQLConfigDataSourceW window=" + Pointer(window) + " request=" + std::to_string(request) +
           " driver=" + Narrow(driver) + " attributes=" + NarrowList(attributes));
    const char* name = request == ODBC_ADD_SYS_DSN ? "SQLConfigDataSourceW/add" : "SQLConfigDataSourceW/remove";
    return !Fails(name, ODBC_ERROR_REQUEST_FAILED);
}

SQLRETURN WINAPI SQLInstallerErrorW(WORD record, DWORD* errorCode, LPWSTR message, WORD capacity, WORD* length) {
    Record("SQLInstallerErrorW record=" + std::to_string(record) + " capacity=" + std::to_string(capacity));
    if (record < 1 || record > ErrorMessages.size()) return Settings.errorsEndWithError ? SQL_ERROR : SQL_NO_DATA;
    const std::wstring& text = ErrorMessages[record - 1];
    if (errorCode != nullptr) *errorCode = ErrorCodes[record - 1];
    if (length != nullptr) *length = static_cast<WORD>(text.size());
    return CopyOut(text, message, capacity) ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
}

}  // extern "C"
