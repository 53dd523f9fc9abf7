// The driver's own name and version, read from its module: the file name
// from the module's path, the version from the fixed part of its version
// resource (read directly, so that no version library is needed).
#include "driver_identity.h"

#include <windows.h>
#include <winver.h>

#include "common/driver_module.h"
#include "common/format_wide.h"

const wchar_t DriverOdbcVersion[] = L"03.52";

namespace {

const DWORD PathCapacity = 1024;

// The fixed file information inside a version resource: it starts on a
// 32-bit boundary and opens with its signature.
const VS_FIXEDFILEINFO* FindFixedFileInfo(const void* resource, DWORD size) {
    const DWORD* words = static_cast<const DWORD*>(resource);
    DWORD count = size / sizeof(DWORD);
    for (DWORD i = 0; i + sizeof(VS_FIXEDFILEINFO) / sizeof(DWORD) <= count; ++i) {
        if (words[i] == VS_FFI_SIGNATURE) return reinterpret_cast<const VS_FIXEDFILEINFO*>(words + i);
    }
    return nullptr;
}

}  // namespace

bool DriverFileName(wchar_t* name, size_t capacity) {
    wchar_t path[PathCapacity];
    DWORD length = GetModuleFileNameW(DriverModule, path, PathCapacity);
    if (length == 0 || length >= PathCapacity) return false;
    const wchar_t* start = path;
    for (const wchar_t* p = path; *p != L'\0'; ++p) {
        if (*p == L'\\' || *p == L'/') start = p + 1;
    }
    return FormatWide(name, capacity, L"%s", start) >= 0;
}

bool DriverVersionText(wchar_t* text, size_t capacity) {
    HRSRC found = FindResourceW(DriverModule, MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16) /* RT_VERSION, in its wide form */);
    if (found == nullptr) return false;
    HGLOBAL loaded = LoadResource(DriverModule, found);
    const void* resource = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (resource == nullptr) return false;
    const VS_FIXEDFILEINFO* info = FindFixedFileInfo(resource, SizeofResource(DriverModule, found));
    if (info == nullptr) return false;
    return FormatWide(text, capacity, L"%02u.%02u.%04u", static_cast<unsigned>(HIWORD(info->dwFileVersionMS)),
                      static_cast<unsigned>(LOWORD(info->dwFileVersionMS)),
                      static_cast<unsigned>(HIWORD(info->dwFileVersionLS))) >= 0;
}
