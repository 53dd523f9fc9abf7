// SQLConfigDataSourceW from the system's odbccp32.
#include "configure_data_source.h"

#include <windows.h>
#include <odbcinst.h>

#include "console_text.h"

namespace {

// Carries out one request to add, change or remove an ODBC data source. ConfigureRequestCode turns
// the typed request into the installer's code, and ConfigureDataSource does the rest: it takes the
// name from the DSN= pair, checks an add or a remove against the registry, loads odbccp32.dll from
// the system directory and passes the attributes on as a list of terminated strings. When the
// installer refuses, its error records are printed, with a plain hint where there is one. Nothing
// is kept between calls.
typedef BOOL(WINAPI* ConfigDataSourceFunction)(HWND, WORD, LPCWSTR, LPCWSTR);
typedef SQLRETURN(WINAPI* InstallerErrorFunction)(WORD, DWORD*, LPWSTR, WORD, WORD*);

// "A=1;B=2" as the installer's list: each pair terminated, then one more terminator.
std::wstring AttributeList(const std::wstring& attributes) {
    std::wstring list;
    size_t start = 0;
    while (start <= attributes.size()) {
        size_t end = attributes.find(L';', start);
        // The last pair has no semicolon after it. Taking the size instead of npos also ends the
        // loop, since npos + 1 would wrap to 0 and start over.
        if (end == std::wstring::npos) end = attributes.size();
        // Empty pieces are dropped, because a lone terminator would end the list early:
        // "A=1;;B=2;" gives A=1, NUL, B=2, NUL and then the closing NUL.
        if (end > start) {
            list.append(attributes, start, end - start);
            list += L'\0';
        }
        start = end + 1;
    }
    list += L'\0';
    return list;
}

// The value of DSN= in the attributes, as the setup module reads it.
std::wstring DataSourceName(const std::wstring& attributes) {
    size_t start = 0;
    while (start <= attributes.size()) {
        size_t end = attributes.find(L';', start);
        if (end == std::wstring::npos) end = attributes.size();
        std::wstring pair = attributes.substr(start, end - start);
        // The key is compared without regard to case and the first pair with a value wins:
        // "Driver=x;dsn=Sales" gives "Sales". A bare "DSN=" is passed over, and a blank before the
        // key prevents a match. An empty result makes ConfigureDataSource skip its existence
        // checks.
        if (pair.size() > 4 && _wcsnicmp(pair.c_str(), L"DSN=", 4) == 0) return pair.substr(4);
        start = end + 1;
    }
    return L"";
}

bool IsSystemRequest(WORD request) {
    return request == ODBC_ADD_SYS_DSN || request == ODBC_CONFIG_SYS_DSN || request == ODBC_REMOVE_SYS_DSN;
}

// Whether a data source of that name exists, where ODBC keeps them: the
// system's under HKEY_LOCAL_MACHINE, the user's under HKEY_CURRENT_USER (the
// 64-bit view, which this 64-bit program's ODBC uses).  Both are looked at,
// as not every installer library writes a system data source where Windows'
// does.
bool DataSourceExists(const std::wstring& name) {
    // An empty name would test the ODBC.INI key itself, so callers rule that out first.
    std::wstring key = L"Software\\ODBC\\ODBC.INI\\" + name;
    // Since one hit under either root is enough, a user add is also refused when a system data
    // source has that name.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        HKEY opened = nullptr;
        if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &opened) == ERROR_SUCCESS) {
            RegCloseKey(opened);
            return true;
        }
    }
    return false;
}

// What the installer's error numbers mean for the person who typed the
// command.
const wchar_t* InstallerErrorHint(DWORD number) {
    switch (number) {
        case ODBC_ERROR_COMPONENT_NOT_FOUND:
            return L"no such driver is installed (the names of installed drivers are listed in the ODBC "
                   L"Data Source Administrator)";
        case ODBC_ERROR_INVALID_KEYWORD_VALUE:
            return L"a KEY=value pair is not one the driver's setup takes";
        case ODBC_ERROR_INVALID_DSN:
            return L"the data source name is missing or not a valid one";
        case ODBC_ERROR_REQUEST_FAILED:
            return L"the driver's setup refused the request";
        case ODBC_ERROR_LOAD_LIB_FAILED:
            return L"the driver's setup library could not be loaded";
        case ODBC_ERROR_WRITING_SYSINFO_FAILED:
            return L"the data source could not be written (for a system data source, run as administrator)";
        default:
            return nullptr;
    }
}

}  // namespace

WORD ConfigureRequestCode(const std::wstring& request) {
    const struct {
        const wchar_t* name;
        WORD code;
    } requests[] = {{L"add", ODBC_ADD_DSN},         {L"config", ODBC_CONFIG_DSN},
                    {L"remove", ODBC_REMOVE_DSN},   {L"add-sys", ODBC_ADD_SYS_DSN},
                    {L"config-sys", ODBC_CONFIG_SYS_DSN}, {L"remove-sys", ODBC_REMOVE_SYS_DSN}};
    // Names must match exactly, so "Add" gives 0, which is none of the ODBC_ request codes and can
    // stand for "unknown".
    for (const auto& r : requests) {
        if (request == r.name) return r.code;
    }
    return 0;
}

bool ConfigureDataSource(WORD request, const std::wstring& driver, const std::wstring& attributes, bool replace) {
    std::wstring name = DataSourceName(attributes);
    bool system = IsSystemRequest(request);
    const wchar_t* which = system ? L"system" : L"user";
    bool adding = request == ODBC_ADD_DSN || request == ODBC_ADD_SYS_DSN;
    bool removing = request == ODBC_REMOVE_DSN || request == ODBC_REMOVE_SYS_DSN;
    // A config request is neither adding nor removing, so it passes both checks and goes to the
    // installer as it is.
    if (!name.empty() && adding && !replace && DataSourceExists(name)) {
        WriteError(L"odbcq: the data source \"" + name +
                   L"\" exists already; give --replace to replace it, or use config to change it\n");
        return false;
    }
    if (!name.empty() && removing && !DataSourceExists(name)) {
        WriteError(L"odbcq: there is no " + std::wstring(which) + L" data source \"" + name + L"\"\n");
        return false;
    }
    wchar_t path[MAX_PATH];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    // With the full path, LoadLibraryW does not search its usual directories for the DLL.
    std::wstring library = std::wstring(path, length) + L"\\odbccp32.dll";
    HMODULE installer = LoadLibraryW(library.c_str());
    // A library that did not load also leaves this null, so the one check below covers both
    // failures.
    auto configure = installer == nullptr ? nullptr
                                          : reinterpret_cast<ConfigDataSourceFunction>(reinterpret_cast<void*>(
                                                GetProcAddress(installer, "SQLConfigDataSourceW")));
    if (configure == nullptr) {
        WriteError(L"odbcq: cannot use SQLConfigDataSourceW of " + library + L"\n");
        return false;
    }
    std::wstring list = AttributeList(attributes);
    // The null window handle asks the driver's setup to work without dialogs, from the attributes
    // alone. The list holds embedded NULs, and the installer reads on until two of them meet.
    if (configure(nullptr, request, driver.c_str(), list.c_str())) {
        const wchar_t* done = adding ? L"added" : removing ? L"removed" : L"changed";
        WriteOut(L"odbcq: " + std::wstring(done) + L" the " + which + L" data source \"" + name + L"\" (driver \"" +
                 driver + L"\")\n");
        return true;
    }
    WriteError(L"odbcq: SQLConfigDataSourceW failed\n");
    auto error = reinterpret_cast<InstallerErrorFunction>(
        reinterpret_cast<void*>(GetProcAddress(installer, "SQLInstallerErrorW")));
    // The installer keeps at most eight error records, numbered from 1; the first number without a
    // record ends the loop.
    for (WORD record = 1; error != nullptr && record <= 8; ++record) {
        DWORD number = 0;
        wchar_t message[512] = {};
        WORD messageLength = 0;
        if (!SQL_SUCCEEDED(error(record, &number, message, 512, &messageLength))) break;
        const wchar_t* hint = InstallerErrorHint(number);
        WriteError(L"[installer error " + std::to_wstring(number) + L"] " + message +
                   (hint != nullptr ? std::wstring(L": ") + hint : std::wstring()) + L"\n");
    }
    return false;
}
