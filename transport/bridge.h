// The driver's server: started on the first call that needs it, bound to
// through ServerBinding, replaced when it was lost, and asked to stop when
// the DLL is detached.
//
// Each server the driver starts (or finds started by another copy of the
// driver in this process) is a generation: handles carry the generation
// whose server knows them, so that a handle of a server that ended is never
// sent to its successor.
#pragma once

#include <stddef.h>

// What the latest start found, for the driver's messages about a server
// that could not be started: the executable it started (empty when none was
// found) and why the start failed.
const size_t StartUpPathCapacity = 2000;
enum class StartFailure { None, NotFound, NotLaunched, EndedAtStart, NotAnswering };
struct BridgeStartUp {
    StartFailure failure = StartFailure::None;
    wchar_t serverPath[StartUpPathCapacity] = {};
};

// A copy of the outcome of the latest start.
BridgeStartUp StartUpOutcome();

// The generation of the server in use, starting one when there is none
// (the first call, or the last server was lost); 0 when none could be
// started, and then StartUpOutcome says why.  One start at a time: other
// threads wait for it.
unsigned long EnsureServer();

// Whether the server in use has ended (it is then still counted in use
// until a call notices).
bool LiveServerEnded();

// The generation of the server in use; 0 when none is.
unsigned long LiveServerGeneration();

// A remote call on that generation's server failed in the transport: when
// the server has ended (or ends within a moment) the generation is over and
// the next EnsureServer starts another.
void NoteTransportFailure(unsigned long generation);

// Counts this copy of the driver in (at attach); starts nothing.
void JoinBridge();

// Asks the server to stop when no other copy of the driver in this process
// uses it, and makes sure it ends.  Always true.
bool StopBridge();
