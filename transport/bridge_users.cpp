// The shared record of the driver's copies in this process: a small named
// section that lives while any copy holds it open.  The loader lock
// serialises attach and detach, and the fields change interlocked anyway.
#include "bridge_users.h"

#include <windows.h>

#include "common/format_wide.h"

namespace {

const wchar_t SectionStem[] = L"LumetraOdbcBridgeUsers";

struct SharedRecord {
    volatile LONG users;
    volatile LONG serverProcessId;
};

HANDLE Section = nullptr;
SharedRecord* Shared = nullptr;
// Without the section this copy counts as alone and keeps its server's id here.
LONG OwnServerProcessId = 0;

}  // namespace

long JoinBridgeUsers() {
    wchar_t name[64];
    FormatWide(name, 64, L"%s%lu", SectionStem, static_cast<unsigned long>(GetCurrentProcessId()));
    Section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(SharedRecord), name);
    if (Section != nullptr) {
        Shared = static_cast<SharedRecord*>(MapViewOfFile(Section, FILE_MAP_WRITE, 0, 0, sizeof(SharedRecord)));
    }
    if (Shared == nullptr) return 0;
    return InterlockedIncrement(&Shared->users) - 1;
}

bool LeaveBridgeUsers() {
    if (Shared == nullptr) return true;
    bool last = InterlockedDecrement(&Shared->users) == 0;
    UnmapViewOfFile(Shared);
    CloseHandle(Section);
    Shared = nullptr;
    Section = nullptr;
    return last;
}

unsigned long SharedServerProcessId() {
    volatile LONG* field = Shared != nullptr ? &Shared->serverProcessId : &OwnServerProcessId;
    return static_cast<unsigned long>(InterlockedCompareExchange(field, 0, 0));
}

void ShareServerProcessId(unsigned long processId) {
    volatile LONG* field = Shared != nullptr ? &Shared->serverProcessId : &OwnServerProcessId;
    InterlockedExchange(field, static_cast<LONG>(processId));
}
