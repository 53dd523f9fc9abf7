// The per-handle locks: a short list of entries, one for each handle that a
// call holds or waits for, under one table lock that is held only to find,
// add or drop an entry, never while a call waits for its handle.
#include "handle_locks.h"

#include <windows.h>

#include "remote_handle.h"

struct HandleLock {
    SQLSMALLINT handleType;
    unsigned long long handle;
    CRITICAL_SECTION section;  // re-entrant for the thread that holds it
    int users;                 // calls holding or waiting; guarded by TableLock
    HandleLock* next;
};

namespace {

SRWLOCK TableLock = SRWLOCK_INIT;
HandleLock* Entries = nullptr;

// An entry for the handle with one more user; null when memory ran out.
HandleLock* EnterEntry(SQLSMALLINT handleType, unsigned long long handle) {
    AcquireSRWLockExclusive(&TableLock);
    HandleLock* entry = Entries;
    while (entry != nullptr && !(entry->handleType == handleType && entry->handle == handle)) entry = entry->next;
    if (entry == nullptr) {
        entry = static_cast<HandleLock*>(HeapAlloc(GetProcessHeap(), 0, sizeof(HandleLock)));
        if (entry != nullptr) {
            entry->handleType = handleType;
            entry->handle = handle;
            InitializeCriticalSection(&entry->section);
            entry->users = 0;
            entry->next = Entries;
            Entries = entry;
        }
    }
    if (entry != nullptr) ++entry->users;
    ReleaseSRWLockExclusive(&TableLock);
    return entry;
}

void LeaveEntry(HandleLock* lock) {
    AcquireSRWLockExclusive(&TableLock);
    if (--lock->users == 0) {
        HandleLock** link = &Entries;
        while (*link != lock) link = &(*link)->next;
        *link = lock->next;
        DeleteCriticalSection(&lock->section);
        HeapFree(GetProcessHeap(), 0, lock);
    }
    ReleaseSRWLockExclusive(&TableLock);
}

}  // namespace

HandleLock* HoldHandle(SQLSMALLINT handleType, SQLHANDLE handle) {
    if (handle == SQL_NULL_HANDLE) return nullptr;
    HandleLock* lock = EnterEntry(handleType, HandleValue(handle));
    // Without memory for an entry the call goes on unserialised rather than
    // failing a call that would otherwise work.
    if (lock != nullptr) EnterCriticalSection(&lock->section);
    return lock;
}

void ReleaseHandle(HandleLock* lock) {
    if (lock == nullptr) return;
    LeaveCriticalSection(&lock->section);
    LeaveEntry(lock);
}
