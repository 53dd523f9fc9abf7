// The server's own log: short lines on the debugger output.
//
// The server writes only what helps someone watching a session: start,
// listening, refusals and the reason it ends.  It never logs per call (that
// would slow every remote call) and never logs data or connection strings.
#pragma once

// Writes "LumetraOdbcJetServer <pid>: " and the formatted text as one line.
void ServerLog(const wchar_t* format, ...);
