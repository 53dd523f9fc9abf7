// The real server and the real Access file, for tests of the whole chain.
//
// The ctest fixture "hosted_driver" registers mdbtools as "Microsoft Access
// Driver (*.mdb)" for unixODBC (ODBCSYSINI) and fetches the sample
// node-adodb.mdb; these helpers find both and put the real server beside a
// copy of the driver.
#pragma once

#include <windows.h>

#include <string>

#include "driver_folder.h"
#include "server_binding.h"

// A driver folder holding the driver and the real server
// (LUMETRA_SERVER names the build's server).
DriverFolder PrepareRealServerFolder(const std::string& name);

// Loads the folder's driver, makes it start its server and notes the
// server's process id (found among the children of this process).
void LoadDriverWithRealServer(DriverFolder& folder);

// Whether the tests run against a server that knows only the first
// interface (LUMETRA_SERVER_EXTENSION=0).
bool FirstInterfaceOnly();

// The two modules a comparison with the hosted driver in-process runs on:
// odbc32, which calls the hosted driver in this process, and a copy of the
// driver loaded with its real server.
struct ComparedModules {
    HMODULE standIn = nullptr;
    DriverFolder folder;
};
void LoadComparedModules(const std::string& name, ComparedModules* modules);
void UnloadComparedModules(ComparedModules* modules);

// The Unix path of the sample Access file (LUMETRA_SAMPLE_MDB), which the
// hosted driver takes as DBQ.
std::wstring SampleDatabase();

// The connection string for the hosted driver on the sample.
std::wstring SampleConnectionString();

// The process id of the newest running server started by the given client.
unsigned long FindServerOf(unsigned long clientProcessId);

// The server's committed private memory in megabytes, summed over its
// address space (what runs out in a 32-bit process); -1 when it cannot be
// read.
double ServerCommittedMegabytes(unsigned long serverProcessId);
