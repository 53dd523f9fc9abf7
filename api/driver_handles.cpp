// The table of live handles: a fixed array of chains keyed by the handle's
// address, under one lock that is held only to look up, add or unlink,
// never while a remote call runs.  The table holds one reference on every
// live handle; retiring drops it.
#include "driver_handles.h"

#include <new>

namespace {

const unsigned int TableBuckets = 4093;  // a prime: addresses are 16-byte aligned

DriverHandle* Buckets[TableBuckets];
SRWLOCK TableLock = SRWLOCK_INIT;

struct NullEnvironment {
    DriverHandle handle;
    NullEnvironment() {
        handle.type = SQL_HANDLE_ENV;
        handle.live = true;
        handle.references = 1;  // never released
        InitializeCriticalSection(&handle.callLock);
    }
};

NullEnvironment TheNullEnvironment;

unsigned int BucketOf(const void* value) {
    return static_cast<unsigned int>((reinterpret_cast<UINT_PTR>(value) >> 4) % TableBuckets);
}

// Caller holds the lock.
void Unlink(DriverHandle* handle) {
    DriverHandle** link = &Buckets[BucketOf(handle)];
    while (*link != nullptr && *link != handle) link = &(*link)->nextInTable;
    if (*link != nullptr) *link = handle->nextInTable;
    handle->live = false;
}

// Caller holds the lock: the subtree leaves the table, so no look-up finds
// it and no child can be added to it any more.
void UnlinkSubtree(DriverHandle* handle) {
    for (DriverHandle* child = handle->firstChild; child != nullptr; child = child->nextSibling) UnlinkSubtree(child);
    Unlink(handle);
}

// Caller holds the lock.
void DetachFromParent(DriverHandle* handle) {
    if (handle->parent == nullptr) return;
    DriverHandle** link = &handle->parent->firstChild;
    while (*link != nullptr && *link != handle) link = &(*link)->nextSibling;
    if (*link != nullptr) *link = handle->nextSibling;
    handle->nextSibling = nullptr;
}

// Children first; each loses the table's reference once its state went.
// The subtree is this thread's alone now: nobody else follows its links.
void ReleaseSubtree(DriverHandle* handle, HandleStateRelease releaseState) {
    DriverHandle* child = handle->firstChild;
    while (child != nullptr) {
        DriverHandle* next = child->nextSibling;
        ReleaseSubtree(child, releaseState);
        child = next;
    }
    handle->firstChild = nullptr;
    if (releaseState != nullptr) releaseState(handle);
    ReleaseDriverHandle(handle);
}

DriverHandle* AddHandleLocked(SQLSMALLINT type, hyper serverValue, DriverHandle* parent, bool implicitDescriptor) {
    if (parent != nullptr && !parent->live) return nullptr;
    void* memory = HeapAlloc(GetProcessHeap(), 0, sizeof(DriverHandle));
    if (memory == nullptr) return nullptr;
    DriverHandle* handle = new (memory) DriverHandle();
    handle->type = type;
    handle->serverValue = serverValue;
    handle->parent = parent;
    // A child comes from its parent's server.
    handle->serverGeneration = parent != nullptr ? parent->serverGeneration : 0;
    handle->implicitDescriptor = implicitDescriptor;
    handle->references = 1;
    handle->live = true;
    InitializeCriticalSection(&handle->callLock);
    if (parent != nullptr) {
        handle->nextSibling = parent->firstChild;
        parent->firstChild = handle;
    }
    unsigned int bucket = BucketOf(handle);
    handle->nextInTable = Buckets[bucket];
    Buckets[bucket] = handle;
    return handle;
}

}  // namespace

DriverHandle* NullEnvironmentHandle() { return &TheNullEnvironment.handle; }

DriverHandle* CreateDriverHandle(SQLSMALLINT type, hyper serverValue, DriverHandle* parent) {
    AcquireSRWLockExclusive(&TableLock);
    DriverHandle* handle = AddHandleLocked(type, serverValue, parent, false);
    ReleaseSRWLockExclusive(&TableLock);
    return handle;
}

DriverHandle* AcquireDriverHandle(SQLSMALLINT type, SQLHANDLE value) {
    if (value == SQL_NULL_HANDLE) return nullptr;
    DriverHandle* found = nullptr;
    AcquireSRWLockShared(&TableLock);
    for (DriverHandle* entry = Buckets[BucketOf(value)]; entry != nullptr; entry = entry->nextInTable) {
        if (entry == value) {
            if (entry->type == type) {
                InterlockedIncrement(&entry->references);
                found = entry;
            }
            break;
        }
    }
    ReleaseSRWLockShared(&TableLock);
    return found;
}

void ReleaseDriverHandle(DriverHandle* handle) {
    if (handle == nullptr || handle == NullEnvironmentHandle()) return;
    if (InterlockedDecrement(&handle->references) != 0) return;
    DeleteCriticalSection(&handle->callLock);
    handle->~DriverHandle();
    HeapFree(GetProcessHeap(), 0, handle);
}

void RetireDriverHandle(DriverHandle* handle, HandleStateRelease releaseState) {
    if (handle == nullptr || handle == NullEnvironmentHandle()) return;
    AcquireSRWLockExclusive(&TableLock);
    bool wasLive = handle->live;
    if (wasLive) {
        UnlinkSubtree(handle);
        DetachFromParent(handle);
    }
    ReleaseSRWLockExclusive(&TableLock);
    // Retired once: a second thread freeing the same handle finds it gone.
    if (wasLive) ReleaseSubtree(handle, releaseState);
}

bool AnyChild(const DriverHandle* handle, HandleTest test) {
    bool found = false;
    AcquireSRWLockShared(&TableLock);
    for (const DriverHandle* child = handle->firstChild; child != nullptr && !found; child = child->nextSibling) {
        found = test(child);
    }
    ReleaseSRWLockShared(&TableLock);
    return found;
}

void RetireDriverHandleChildren(DriverHandle* handle, HandleStateRelease releaseState) {
    AcquireSRWLockExclusive(&TableLock);
    DriverHandle* children = handle->firstChild;
    handle->firstChild = nullptr;
    for (DriverHandle* child = children; child != nullptr; child = child->nextSibling) UnlinkSubtree(child);
    ReleaseSRWLockExclusive(&TableLock);
    while (children != nullptr) {
        DriverHandle* next = children->nextSibling;
        ReleaseSubtree(children, releaseState);
        children = next;
    }
}

DriverHandle* DescriptorHandleFor(DriverHandle* statement, hyper serverValue) {
    AcquireSRWLockExclusive(&TableLock);
    DriverHandle* found = nullptr;
    DriverHandle* owners[] = {statement, statement->parent};
    for (DriverHandle* owner : owners) {
        if (owner == nullptr || found != nullptr) continue;
        for (DriverHandle* child = owner->firstChild; child != nullptr; child = child->nextSibling) {
            if (child->type == SQL_HANDLE_DESC && child->serverValue == serverValue) found = child;
        }
    }
    if (found == nullptr) found = AddHandleLocked(SQL_HANDLE_DESC, serverValue, statement, true);
    ReleaseSRWLockExclusive(&TableLock);
    return found;
}
