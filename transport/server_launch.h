// Finding and starting the server executable.
#pragma once

#include <windows.h>
#include <stddef.h>

// Full path of the server: the one in the driver module's own directory when
// it is there, else the first one found by the system's executable search
// with the current directory left out.  False when there is none.
bool FindReleaseServer(wchar_t* path, size_t capacity);

// Starts executable (a full path) with the command line "<path>" <pid>.
// The process handle (SYNCHRONIZE and PROCESS_TERMINATE at least) is the
// caller's to close; null when the process could not be created.
HANDLE LaunchServer(const wchar_t* executable, const wchar_t* processIdText);
