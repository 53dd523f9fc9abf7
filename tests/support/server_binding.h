// The program's own client stubs bound to a driver's server, for tests and
// benchmarks that make remote calls directly, beside the driver's own.
#pragma once

#include <windows.h>
#include <rpc.h>

#include "driver_folder.h"

// Binds the stubs' handle to the server that the folder's driver started for
// this process; false, leaving the handle as it was, when the driver is not
// loaded or the binding fails.
bool BindToDriverServer(const DriverFolder& folder, RPC_BINDING_HANDLE* binding);

// Frees the handle (when bound) and unloads the folder's driver.
void UnbindAndUnloadDriver(DriverFolder& folder, RPC_BINDING_HANDLE* binding);
