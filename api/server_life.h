// A handle and the server that serves it.
//
// An environment or a connection is brought to the server in use before a
// call on it needs the server: the server is started when there is none,
// and a handle made on a server that was lost is made again on its
// successor, with the attributes the application set.  A connection that
// was connected is connected again only when it was idle when its server
// went (no statement with a cursor or pending data, no open transaction);
// otherwise it is dead, and so are the statements and descriptors of a lost
// server: each call on them answers 08S01, and freeing them needs no server.
#pragma once

#include "call_diagnostics.h"

enum class ServerReach { Reached, NoServer, Dead };

// Brings the call's handle (and its environment) to the server in use when
// it can.  Posts nothing.
ServerReach ReachServer(const CallTarget& call);

// The same, posting 08001 (no server could be started: which file, where it
// was looked for) or 08S01 (the handle's server is gone) when it fails.
bool BringToServer(const CallTarget& call);

// Whether the server in use knows the handle, without bringing it there.
bool OnLiveServer(const DriverHandle* handle);

// The connection a handle belongs to (itself for a connection); null for
// an environment.
DriverHandle* ConnectionOf(DriverHandle* handle);

// The handle's server stopped answering in the middle of its call: its
// connection is dead from now on.
void MarkConnectionDead(DriverHandle* handle);

// The connection is no longer connected (disconnected, or found dead and
// disconnected by the application): its next use makes it anew.
void ForgetConnection(DriverHandle* connection);

// A statement ran (executed, or a catalog function): it may hold a cursor
// or pending data, and its connection an open transaction; and the
// statement was closed or read to its end.
void NoteStatementWork(DriverHandle* statement);
void NoteStatementIdle(DriverHandle* statement);
