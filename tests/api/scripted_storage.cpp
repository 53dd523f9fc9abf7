// The registries' storage for their unit tests: the C run time's heap, with
// a count of the blocks outstanding and a switch that makes allocations fail.
#include "scripted_storage.h"

#include <stdlib.h>

#include "api/registry_storage.h"

volatile long AllocationsBeforeFailure = -1;
volatile long OutstandingBlocks = 0;

void* AllocateStorage(size_t count, size_t elementSize) {
    if (AllocationsBeforeFailure == 0) return nullptr;
    if (AllocationsBeforeFailure > 0) InterlockedDecrement(&AllocationsBeforeFailure);
    void* storage = calloc(count, elementSize);
    if (storage != nullptr) InterlockedIncrement(&OutstandingBlocks);
    return storage;
}

void FreeStorage(void* storage) {
    if (storage == nullptr) return;
    InterlockedDecrement(&OutstandingBlocks);
    free(storage);
}
