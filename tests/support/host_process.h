// A second client process (driver_host) with pipes for its standard input
// and output, for tests with several clients or a client that dies.
#pragma once

#include <windows.h>

#include <string>

#include "driver_folder.h"

struct HostProcess {
    PROCESS_INFORMATION process{};
    HANDLE input = nullptr;
    HANDLE output = nullptr;
};

// Starts driver_host on the folder's driver with the given option.
bool StartHostProcess(HostProcess& host, const DriverFolder& folder, const wchar_t* option);

// One line of the host's output, without the line end.
std::string ReadHostProcessLine(HostProcess& host);

// Closes the host's input (it unloads the driver and ends) and waits.
bool FinishHostProcess(HostProcess& host);

// Ends the host at once, as a crash would, and waits.
void KillHostProcess(HostProcess& host);
