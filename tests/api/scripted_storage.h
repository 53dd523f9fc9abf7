// Control over the registries' storage in their unit tests.
#pragma once

#include <windows.h>

// -1: every allocation succeeds.  n >= 0: the next n succeed, every one
// after them fails.
extern volatile long AllocationsBeforeFailure;

// Blocks allocated and not yet freed.
extern volatile long OutstandingBlocks;
