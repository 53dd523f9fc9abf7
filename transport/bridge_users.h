// How many copies of the driver in this process use its server.
//
// Two copies of the DLL can be loaded into one process (an installer that
// loads the installed copy beside another, say).  They share the one server
// the first of them started, at the endpoint every copy derives from the
// process id; the count, kept in memory named after the process rather than
// in either module, tells the last copy to unload that it must stop it.
#pragma once

// Counts this copy in; the number of copies that used the server before it
// (0 for the copy that must start it).
long JoinBridgeUsers();

// Counts this copy out; true when it was the last.
bool LeaveBridgeUsers();
