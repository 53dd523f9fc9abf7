// Finding and starting the server executable.
#pragma once

#include <stddef.h>

// Full path of the server: the one in the driver module's own directory when
// it is there, else the first one found by the system's executable search
// with the current directory left out.  False when there is none.
bool FindReleaseServer(wchar_t* path, size_t capacity);

// Starts executable (a full path) with the command line "<path>" <pid>.
// The process runs on its own: its handles are closed at once.
bool LaunchServer(const wchar_t* executable, const wchar_t* processIdText);
