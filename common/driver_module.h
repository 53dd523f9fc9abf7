// The DLL's own module handle, for the pieces that need the module itself:
// the server is looked for beside it, install copies it, and the setup
// dialog's template is one of its resources.
#pragma once

#include <windows.h>

// The module handle the loader passed with the attach notification; stored
// after StartBridge has run.  Null in programs that are not the driver.
extern HINSTANCE DriverModule;
