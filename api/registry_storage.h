// Heap storage of the binding registries.
//
// The registries are the driver's only heap users besides the RPC run time.
// Their storage comes from these two routines so that an allocation failure
// shows as a null result (never as an exception) and so that the registry's
// unit tests can put a failing allocator in their place at link time.
#pragma once

#include <stddef.h>

// count zero-filled elements of elementSize bytes, or null when the memory is
// not there or the size overflows.
void* AllocateStorage(size_t count, size_t elementSize);

// Frees storage from AllocateStorage; null is allowed.
void FreeStorage(void* storage);
