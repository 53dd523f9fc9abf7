// The registries' storage: the C run time's heap, zero-filled.
#include "registry_storage.h"

#include <stdlib.h>

void* AllocateStorage(size_t count, size_t elementSize) { return calloc(count, elementSize); }

void FreeStorage(void* storage) { free(storage); }
