// The installer library is loaded once per process and kept until the
// process ends; only a failed load is repeated.
#include "setup/installer.h"

#include "common/format_wide.h"

namespace {

const wchar_t InstallerCaption[] = L"ODBC Installer Error";
// The system directory and the library's name must fit in this many
// characters.
const size_t MaxLibraryPath = 521;
const size_t ModulePathCapacity = 261;
// Two module paths of 260 characters, the 145 characters of fixed text and the longest function
// name looked up here (29) make 694, so the message fits whole. Recount when the wording or a name
// grows.
const size_t MissingFunctionTextCapacity = 782;

// Null until a load has succeeded. It is set by the interlocked exchange alone and never reset, so
// a handle read from it stays usable without a lock.
HMODULE volatile InstallerLibrary = nullptr;

// How a failure to reach the installer is handled: told in a message box,
// or silently (for settings every process reads, where a missing installer
// just means no setting).
enum class Failures { Told, Silent };

// Once the library is loaded this is a single read. A failed load leaves the shared handle null,
// so a silent failure does not keep a later Told caller from trying again and informing the user.
HMODULE LoadInstallerLibrary(Failures failures = Failures::Told) {
    if (InstallerLibrary != nullptr) return InstallerLibrary;
    wchar_t path[MaxLibraryPath + 1];
    const wchar_t name[] = L"\\odbccp32.dll";
    // Returns the length without terminator on success, 0 on failure, and the size needed when the
    // buffer is too small.
    UINT length = GetSystemDirectoryW(path, MaxLibraryPath + 1);
    HMODULE library = nullptr;
    // Covers all three results: 0 is refused outright, and a needed size is larger than the
    // buffer, so the sum is over the limit and the unfilled path is never used.
    if (length != 0 && length + wcslen(name) <= MaxLibraryPath) {
        wcscpy(path + length, name);
        // With a full path the loader does not search the program's or the current directory for a
        // library of that name.
        library = LoadLibraryExW(path, nullptr, 0);
    }
    // Reached with null both when no path could be composed and when the load failed; the two are
    // told alike.
    if (library == nullptr) {
        if (failures == Failures::Silent) return nullptr;
        MessageBoxW(nullptr, L"The ODBC installer DLL (ODBCCP32.DLL) is not installed on this system.",
                    InstallerCaption, MB_ICONINFORMATION);
        return nullptr;
    }
    // Two threads may load at once; the library's reference count keeps
    // either handle valid, so the one stored first is kept.
    InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&InstallerLibrary), library, nullptr);
    // The shared handle, not the local one: when another thread stored first, the exchange left
    // its handle in place.
    return InstallerLibrary;
}

void ReportMissingFunction(HMODULE library, const char* name) {
    // Both paths start empty, so the message can still be composed when one of them cannot be
    // read.
    wchar_t program[ModulePathCapacity] = L"";
    wchar_t libraryPath[ModulePathCapacity] = L"";
    GetModuleFileNameW(nullptr, program, ModulePathCapacity);
    GetModuleFileNameW(library, libraryPath, ModulePathCapacity);
    wchar_t text[MissingFunctionTextCapacity];
    // The function name is narrow text, as GetProcAddress takes it, hence %S between the wide %s
    // arguments.
    FormatWide(text, MissingFunctionTextCapacity,
               L"The program %s, or one of its DLLs attempted to call the function %S which is not "
               L"supported in the loaded ODBC installer DLL (%s). Press OK to proceed.",
               program, name, libraryPath);
    MessageBoxW(nullptr, text, InstallerCaption, MB_ICONINFORMATION);
}

// The installer function of the given name and type, or null after telling
// the user why it cannot be called.
template <typename Function>
Function FindInstallerFunction(const char* name, Failures failures = Failures::Told) {
    // Every later step depends on the library. When it cannot be loaded, the user has already been
    // told there if that was asked for, so nothing more is shown here.
    HMODULE library = LoadInstallerLibrary(failures);
    if (library == nullptr) return nullptr;
    // Looked up anew on each call; only the library handle is kept between calls.
    FARPROC function = GetProcAddress(library, name);
    if (function == nullptr) {
        if (failures == Failures::Told) ReportMissingFunction(library, name);
        return nullptr;
    }
    // Nothing checks that Function matches the export, so the type given by the caller must be the
    // right one for the name. The step through void* avoids compiler warnings about casting
    // between unlike function types.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(function));
}

// These types must agree with the installer's wide exports in parameters, result and the WINAPI
// calling convention. A mismatch would compile and then break the call at run time.
typedef int(WINAPI* GetPrivateProfileStringFunction)(LPCWSTR, LPCWSTR, LPCWSTR, LPWSTR, int, LPCWSTR);
typedef BOOL(WINAPI* WritePrivateProfileStringFunction)(LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR);
typedef BOOL(WINAPI* WriteDsnToIniFunction)(LPCWSTR, LPCWSTR);
typedef BOOL(WINAPI* RemoveDsnFromIniFunction)(LPCWSTR);
typedef BOOL(WINAPI* InstallDriverManagerFunction)(LPWSTR, WORD, WORD*);
typedef BOOL(WINAPI* InstallDriverExFunction)(LPCWSTR, LPCWSTR, LPWSTR, WORD, WORD*, WORD, LPDWORD);
typedef BOOL(WINAPI* RemoveDriverFunction)(LPCWSTR, BOOL, LPDWORD);
typedef BOOL(WINAPI* ConfigDataSourceFunction)(HWND, WORD, LPCWSTR, LPCWSTR);
typedef SQLRETURN(WINAPI* PostInstallerErrorFunction)(DWORD, LPCWSTR);
typedef SQLRETURN(WINAPI* InstallerErrorFunction)(WORD, DWORD*, LPWSTR, WORD, WORD*);

}  // namespace

int InstallerGetPrivateProfileString(const wchar_t* section, const wchar_t* key,
                                     const wchar_t* defaultValue, wchar_t* buffer, int capacity,
                                     const wchar_t* file) {
    auto function = FindInstallerFunction<GetPrivateProfileStringFunction>("SQLGetPrivateProfileStringW");
    // A 0 can also mean an empty value, so a caller that must tell the two apart has to prepare
    // its buffer beforehand.
    if (function == nullptr) return 0;
    return function(section, key, defaultValue, buffer, capacity, file);
}

int InstallerReadSetting(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                         wchar_t* buffer, int capacity, const wchar_t* file) {
    auto function =
        FindInstallerFunction<GetPrivateProfileStringFunction>("SQLGetPrivateProfileStringW", Failures::Silent);
    if (function == nullptr) return 0;
    return function(section, key, defaultValue, buffer, capacity, file);
}

bool InstallerDataSourceExists(const wchar_t* dataSource) {
    auto function =
        FindInstallerFunction<GetPrivateProfileStringFunction>("SQLGetPrivateProfileStringW", Failures::Silent);
    if (function == nullptr) return true;
    // Without a key the installer lists the section's keys.
    wchar_t keys[256] = {};
    // Only whether anything came back counts, so a key list cut to 256 characters answers as well
    // as a whole one. The empty default makes an unknown section return 0.
    return function(dataSource, nullptr, L"", keys, 256, L"ODBC.INI") > 0;
}

BOOL InstallerWritePrivateProfileString(const wchar_t* section, const wchar_t* key,
                                        const wchar_t* value, const wchar_t* file) {
    auto function = FindInstallerFunction<WritePrivateProfileStringFunction>("SQLWritePrivateProfileStringW");
    if (function == nullptr) return FALSE;
    return function(section, key, value, file);
}

BOOL InstallerWriteDsnToIni(const wchar_t* dataSource, const wchar_t* driver) {
    auto function = FindInstallerFunction<WriteDsnToIniFunction>("SQLWriteDSNToIniW");
    if (function == nullptr) return FALSE;
    return function(dataSource, driver);
}

BOOL InstallerRemoveDsnFromIni(const wchar_t* dataSource) {
    auto function = FindInstallerFunction<RemoveDsnFromIniFunction>("SQLRemoveDSNFromIniW");
    if (function == nullptr) return FALSE;
    return function(dataSource);
}

BOOL InstallerInstallDriverManager(wchar_t* path, WORD capacity, WORD* length) {
    auto function = FindInstallerFunction<InstallDriverManagerFunction>("SQLInstallDriverManagerW");
    if (function == nullptr) return FALSE;
    return function(path, capacity, length);
}

BOOL InstallerInstallDriverEx(const wchar_t* driver, const wchar_t* pathIn, wchar_t* pathOut,
                              WORD capacity, WORD* length, WORD request, DWORD* usageCount) {
    auto function = FindInstallerFunction<InstallDriverExFunction>("SQLInstallDriverExW");
    // The output path and the usage count stay untouched here. InstallOrRemoveDriver clears both
    // before its inquiry, so it sees an empty path and not a leftover one.
    if (function == nullptr) return FALSE;
    return function(driver, pathIn, pathOut, capacity, length, request, usageCount);
}

BOOL InstallerRemoveDriver(const wchar_t* driver, BOOL removeDataSources, DWORD* usageCount) {
    auto function = FindInstallerFunction<RemoveDriverFunction>("SQLRemoveDriverW");
    // The usage count is not changed, so a loop that waits for it to fall must also end on FALSE,
    // as the one in InstallOrRemoveDriver does.
    if (function == nullptr) return FALSE;
    return function(driver, removeDataSources, usageCount);
}

BOOL InstallerConfigDataSource(HWND parent, WORD request, const wchar_t* driver,
                               const wchar_t* attributes) {
    auto function = FindInstallerFunction<ConfigDataSourceFunction>("SQLConfigDataSourceW");
    if (function == nullptr) return FALSE;
    // The installer may call back into the driver's setup code before this returns. Installer
    // calls made from there find the library already loaded and meet no lock held by this one.
    return function(parent, request, driver, attributes);
}

void InstallerPostError(DWORD code, const wchar_t* message) {
    auto function = FindInstallerFunction<PostInstallerErrorFunction>("SQLPostInstallerErrorW", Failures::Silent);
    if (function != nullptr) function(code, message);
}

SQLRETURN InstallerError(WORD record, DWORD* errorCode, wchar_t* message, WORD capacity,
                         WORD* length) {
    auto function = FindInstallerFunction<InstallerErrorFunction>("SQLInstallerErrorW");
    // An error, not SQL_NO_DATA, but it ends the record loop of ShowInstallerErrors just the same,
    // so the missing function is reported once and not for each record.
    if (function == nullptr) return SQL_ERROR;
    return function(record, errorCode, message, capacity, length);
}
