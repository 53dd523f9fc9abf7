// The count of the driver's copies in this process: one LONG in a small
// named section, which lives while any copy holds it open.  The loader lock
// serialises attach and detach, and the count changes interlocked anyway.
#include "bridge_users.h"

#include <windows.h>

#include "common/format_wide.h"

namespace {

const wchar_t SectionStem[] = L"LumetraOdbcBridgeUsers";

HANDLE Section = nullptr;
volatile LONG* Users = nullptr;

}  // namespace

long JoinBridgeUsers() {
    wchar_t name[64];
    FormatWide(name, 64, L"%s%lu", SectionStem, static_cast<unsigned long>(GetCurrentProcessId()));
    Section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG), name);
    if (Section != nullptr) {
        Users = static_cast<volatile LONG*>(MapViewOfFile(Section, FILE_MAP_WRITE, 0, 0, sizeof(LONG)));
    }
    // Without the section this copy counts as alone: it starts and stops a
    // server as a single copy does.
    if (Users == nullptr) return 0;
    return InterlockedIncrement(Users) - 1;
}

bool LeaveBridgeUsers() {
    if (Users == nullptr) return true;
    bool last = InterlockedDecrement(Users) == 0;
    UnmapViewOfFile(const_cast<LONG*>(Users));
    CloseHandle(Section);
    Users = nullptr;
    Section = nullptr;
    return last;
}
