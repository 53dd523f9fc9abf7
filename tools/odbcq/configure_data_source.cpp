// SQLConfigDataSourceW from the system's odbccp32.
#include "configure_data_source.h"

#include <windows.h>
#include <odbcinst.h>

#include "console_text.h"

namespace {

typedef BOOL(WINAPI* ConfigDataSourceFunction)(HWND, WORD, LPCWSTR, LPCWSTR);
typedef SQLRETURN(WINAPI* InstallerErrorFunction)(WORD, DWORD*, LPWSTR, WORD, WORD*);

// "A=1;B=2" as the installer's list: each pair terminated, then one more terminator.
std::wstring AttributeList(const std::wstring& attributes) {
    std::wstring list;
    size_t start = 0;
    while (start <= attributes.size()) {
        size_t end = attributes.find(L';', start);
        if (end == std::wstring::npos) end = attributes.size();
        if (end > start) {
            list.append(attributes, start, end - start);
            list += L'\0';
        }
        start = end + 1;
    }
    list += L'\0';
    return list;
}

}  // namespace

WORD ConfigureRequestCode(const std::wstring& request) {
    const struct {
        const wchar_t* name;
        WORD code;
    } requests[] = {{L"add", ODBC_ADD_DSN},         {L"config", ODBC_CONFIG_DSN},
                    {L"remove", ODBC_REMOVE_DSN},   {L"add-sys", ODBC_ADD_SYS_DSN},
                    {L"config-sys", ODBC_CONFIG_SYS_DSN}, {L"remove-sys", ODBC_REMOVE_SYS_DSN}};
    for (const auto& r : requests) {
        if (request == r.name) return r.code;
    }
    return 0;
}

bool ConfigureDataSource(WORD request, const std::wstring& driver, const std::wstring& attributes) {
    wchar_t path[MAX_PATH];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    std::wstring library = std::wstring(path, length) + L"\\odbccp32.dll";
    HMODULE installer = LoadLibraryW(library.c_str());
    auto configure = installer == nullptr ? nullptr
                                          : reinterpret_cast<ConfigDataSourceFunction>(reinterpret_cast<void*>(
                                                GetProcAddress(installer, "SQLConfigDataSourceW")));
    if (configure == nullptr) {
        WriteError(L"odbcq: cannot use SQLConfigDataSourceW of " + library + L"\n");
        return false;
    }
    std::wstring list = AttributeList(attributes);
    if (configure(nullptr, request, driver.c_str(), list.c_str())) return true;
    WriteError(L"odbcq: SQLConfigDataSourceW failed\n");
    auto error = reinterpret_cast<InstallerErrorFunction>(
        reinterpret_cast<void*>(GetProcAddress(installer, "SQLInstallerErrorW")));
    for (WORD record = 1; error != nullptr && record <= 8; ++record) {
        DWORD number = 0;
        wchar_t message[512] = {};
        WORD messageLength = 0;
        if (!SQL_SUCCEEDED(error(record, &number, message, 512, &messageLength))) break;
        WriteError(L"[installer error " + std::to_wstring(number) + L"] " + message + L"\n");
    }
    return false;
}
