// Reading the trace settings.  The installer is asked silently: a process
// without a usable installer simply has no trace.
#include "trace_settings.h"

#include <wchar.h>
#include <wctype.h>

#include "common/trace.h"
#include "setup/installer.h"

namespace {

const wchar_t DriverSection[] = L"Lumetra ODBC Driver";
const wchar_t InstallerFile[] = L"ODBCINST.INI";
const int SettingCapacity = 1024;
const unsigned long long DefaultLimitKB = 10240;
const unsigned long long LargestLimitKB = 1024ull * 1024 * 1024;  // a terabyte

bool SameText(const wchar_t* text, const wchar_t* other) {
    while (*text != L'\0' && towlower(*text) == towlower(*other)) {
        ++text;
        ++other;
    }
    return towlower(*text) == towlower(*other);
}

bool SaysOff(const wchar_t* value) {
    return SameText(value, L"No") || SameText(value, L"0") || SameText(value, L"Off") || SameText(value, L"False");
}

// A positive count of kilobytes, or the default for anything else.
unsigned long long LimitBytes(const wchar_t* value) {
    unsigned long long kilobytes = 0;
    const wchar_t* p = value;
    for (; *p >= L'0' && *p <= L'9' && kilobytes <= LargestLimitKB; ++p) kilobytes = kilobytes * 10 + (*p - L'0');
    if (p == value || *p != L'\0' || kilobytes == 0 || kilobytes > LargestLimitKB) kilobytes = DefaultLimitKB;
    return kilobytes * 1024;
}

}  // namespace

void ReadTraceSettings() {
    wchar_t path[SettingCapacity] = L"";
    InstallerReadSetting(DriverSection, L"TraceFile", L"", path, SettingCapacity, InstallerFile);
    // A path that filled the buffer may have been cut: no trace rather than
    // a file of another name.
    if (path[0] == L'\0' || wcslen(path) >= static_cast<size_t>(SettingCapacity - 1)) return;
    wchar_t trace[SettingCapacity] = L"";
    InstallerReadSetting(DriverSection, L"Trace", L"", trace, SettingCapacity, InstallerFile);
    if (SaysOff(trace)) return;
    wchar_t limit[SettingCapacity] = L"";
    InstallerReadSetting(DriverSection, L"TraceFileLimitKB", L"", limit, SettingCapacity, InstallerFile);
    StartTraceFile(path, LimitBytes(limit));
}
