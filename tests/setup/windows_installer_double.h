// The installer interface of the setup side (setup/installer.h) served from
// memory with the semantics of the Windows installer, for tests that link
// the attribute code without the real installer: registering a data source
// name replaces its whole section (Wine's installer keeps the keys, Windows'
// does not), every call is logged, and the errors a setup function posts are
// kept.
#pragma once

#include <map>
#include <string>
#include <vector>

struct InstallerDouble {
    // Sections by name (names compare without case), keys by name.
    std::map<std::wstring, std::map<std::wstring, std::wstring>> sections;
    // Registered data sources and their drivers.
    std::map<std::wstring, std::wstring> dataSources;
    std::vector<std::wstring> calls;
    // The errors posted for the installer's caller, "<code> <text>" each.
    std::vector<std::wstring> posted;
    // A key whose writes fail (none when empty).
    std::wstring failingKey;
};

extern InstallerDouble TheInstaller;

// The stored value, or "<absent>".
std::wstring DoubleValue(const std::wstring& section, const std::wstring& key);
