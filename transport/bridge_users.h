// The copies of the driver in this process and the server they share.
//
// Two copies of the DLL can be loaded into one process (an installer that
// loads the installed copy beside another, say).  They share one server at
// the endpoint every copy derives from the process id.  What they share is
// kept in memory named after the process rather than in either module: how
// many copies are loaded, so that the last one to unload stops the server,
// and the process id of the server a copy started, so that another copy
// uses it instead of starting its own.
#pragma once

// Counts this copy in; the number of copies loaded before it.
long JoinBridgeUsers();

// Counts this copy out; true when it was the last.
bool LeaveBridgeUsers();

// The process id of the server the copies use; 0 when none was started or
// the last one ended.
unsigned long SharedServerProcessId();
void ShareServerProcessId(unsigned long processId);
