// The store of the driver's own diagnostic records: a fixed table of handle
// slots under one lock.  Most calls post nothing, so clearing a handle
// first looks at the number of occupied slots without taking the lock.
#include "driver_diagnostics.h"

#include "common/format_wide.h"
#include "remote_handle.h"

const wchar_t DriverMessagePrefix[] = L"[Lumetra][Lumetra ODBC Driver]";

namespace {

struct HandleSlot {
    bool used;
    SQLSMALLINT handleType;
    unsigned long long handle;
    unsigned long long postedAt;  // when its first record came, for giving the slot up
    int count;
    DriverDiagnostic records[DiagnosticRecordsPerHandle];
};

HandleSlot Slots[DiagnosticHandleSlots];
volatile LONG OccupiedSlots = 0;
unsigned long long PostCounter = 0;
SRWLOCK StoreLock = SRWLOCK_INIT;

class StoreHold {
public:
    StoreHold() { AcquireSRWLockExclusive(&StoreLock); }
    ~StoreHold() { ReleaseSRWLockExclusive(&StoreLock); }
    StoreHold(const StoreHold&) = delete;
    StoreHold& operator=(const StoreHold&) = delete;
};

// Caller holds the lock.
HandleSlot* FindSlot(SQLSMALLINT handleType, unsigned long long handle) {
    for (HandleSlot& slot : Slots) {
        if (slot.used && slot.handleType == handleType && slot.handle == handle) return &slot;
    }
    return nullptr;
}

void ReleaseSlot(HandleSlot* slot) {
    slot->used = false;
    slot->count = 0;
    InterlockedDecrement(&OccupiedSlots);
}

// A free slot, or the one that posted longest ago.  Caller holds the lock.
HandleSlot* TakeSlot(SQLSMALLINT handleType, unsigned long long handle) {
    HandleSlot* taken = nullptr;
    for (HandleSlot& slot : Slots) {
        if (!slot.used) {
            taken = &slot;
            break;
        }
        if (taken == nullptr || slot.postedAt < taken->postedAt) taken = &slot;
    }
    if (!taken->used) InterlockedIncrement(&OccupiedSlots);
    taken->used = true;
    taken->handleType = handleType;
    taken->handle = handle;
    taken->postedAt = ++PostCounter;
    taken->count = 0;
    return taken;
}

}  // namespace

void ClearDriverDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
    if (OccupiedSlots == 0) return;
    StoreHold hold;
    HandleSlot* slot = FindSlot(handleType, HandleValue(handle));
    if (slot != nullptr) ReleaseSlot(slot);
}

void PostDriverDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle, const wchar_t* sqlstate, SQLINTEGER nativeError,
                          const wchar_t* message) {
    StoreHold hold;
    unsigned long long value = HandleValue(handle);
    HandleSlot* slot = FindSlot(handleType, value);
    if (slot == nullptr) slot = TakeSlot(handleType, value);
    if (slot->count >= DiagnosticRecordsPerHandle) return;
    DriverDiagnostic& record = slot->records[slot->count++];
    FormatWide(record.sqlstate, DiagnosticSqlstateLength, L"%s", sqlstate);
    record.nativeError = nativeError;
    // A message too long for the record is cut; FormatWide then reports the
    // cut, and the record keeps what fitted.
    FormatWide(record.message, DiagnosticMessageCapacity, L"%s%s", DriverMessagePrefix, message);
}

int CountDriverDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
    if (OccupiedSlots == 0) return 0;
    StoreHold hold;
    const HandleSlot* slot = FindSlot(handleType, HandleValue(handle));
    return slot != nullptr ? slot->count : 0;
}

bool CopyDriverDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle, int number, DriverDiagnostic* record) {
    StoreHold hold;
    const HandleSlot* slot = FindSlot(handleType, HandleValue(handle));
    if (slot == nullptr || number < 1 || number > slot->count) return false;
    *record = slot->records[number - 1];
    return true;
}

SQLRETURN DriverDiagnosticsReturnCode(SQLSMALLINT handleType, SQLHANDLE handle) {
    StoreHold hold;
    const HandleSlot* slot = FindSlot(handleType, HandleValue(handle));
    if (slot == nullptr) return SQL_SUCCESS;
    for (int i = 0; i < slot->count; ++i) {
        const wchar_t* state = slot->records[i].sqlstate;
        if (!(state[0] == L'0' && state[1] == L'1')) return SQL_ERROR;
    }
    return SQL_SUCCESS_WITH_INFO;
}
