/*
 * Keeps data sources in the global TheInstaller, where tests set up state and look at what the
 * code under test did. Section, key and data source names are folded to lower case on the way in
 * and on lookup, so a test that reads the maps directly must use lower-case names. Reads, writes,
 * registrations and removals are logged before anything can refuse them, so failed attempts show
 * up in calls too. The state is shared by the whole process and nothing here resets it.
 */
#include "windows_installer_double.h"

#include <wchar.h>
#include <wctype.h>

#include "setup/installer.h"

InstallerDouble TheInstaller;

namespace {

std::wstring Folded(const wchar_t* text) {
    std::wstring folded = text;
    for (wchar_t& c : folded) c = towlower(c);
    return folded;
}

// Accepts 1 to 32 characters without the listed punctuation; registering and removing a name both
// depend on it.
bool ValidDsn(const wchar_t* name) {
    size_t length = wcslen(name);
    return length > 0 && length <= 32 && wcspbrk(name, L"[]{}(),;?*=!@\\") == nullptr;
}

}  // namespace

std::wstring DoubleValue(const std::wstring& section, const std::wstring& key) {
    // Uses find rather than operator[], so that looking up an unknown section does not create it.
    auto found = TheInstaller.sections.find(Folded(section.c_str()));
    if (found == TheInstaller.sections.end()) return L"<absent>";
    auto value = found->second.find(Folded(key.c_str()));
    return value == found->second.end() ? L"<absent>" : value->second;
}

int InstallerGetPrivateProfileString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                                     wchar_t* buffer, int capacity, const wchar_t* file) {
    TheInstaller.calls.push_back(std::wstring(L"get ") + section + L" " + key);
    std::wstring value = DoubleValue(section, key);
    if (value == L"<absent>") value = defaultValue;
    // Leaves room for the terminator: with capacity 4, "abcdef" is cut to "abc" and 3 is returned.
    // The capacity must be at least 1.
    size_t length = value.size() < static_cast<size_t>(capacity) ? value.size() : static_cast<size_t>(capacity) - 1;
    wmemcpy(buffer, value.c_str(), length);
    buffer[length] = L'\0';
    return static_cast<int>(length);
}

BOOL InstallerWritePrivateProfileString(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                                        const wchar_t* file) {
    TheInstaller.calls.push_back(std::wstring(L"write ") + section + L" " + key + L"=" + value);
    // The refused write leaves the sections as they were, though its call is already logged.
    if (Folded(key) == Folded(TheInstaller.failingKey.c_str())) return FALSE;
    TheInstaller.sections[Folded(section)][Folded(key)] = value;
    return TRUE;
}

void InstallerPostError(DWORD code, const wchar_t* message) {
    TheInstaller.posted.push_back(std::to_wstring(code) + L" " + message);
}

BOOL InstallerWriteDsnToIni(const wchar_t* dataSource, const wchar_t* driver) {
    TheInstaller.calls.push_back(std::wstring(L"register ") + dataSource + L" " + driver);
    if (!ValidDsn(dataSource)) return FALSE;
    // The old section goes; the new one holds the driver's file only.
    TheInstaller.sections[Folded(dataSource)] = {{L"driver", L"C:\\Windows\\System32\\LumetraOdbcDriver.dll"}};
    TheInstaller.dataSources[Folded(dataSource)] = driver;
    return TRUE;
}

BOOL InstallerRemoveDsnFromIni(const wchar_t* dataSource) {
    TheInstaller.calls.push_back(std::wstring(L"remove ") + dataSource);
    if (!ValidDsn(dataSource)) return FALSE;
    // Erasing a name that is not there does nothing, so removing an unregistered but valid name
    // still returns TRUE.
    TheInstaller.sections.erase(Folded(dataSource));
    TheInstaller.dataSources.erase(Folded(dataSource));
    return TRUE;
}
