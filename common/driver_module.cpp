// The DLL's module handle, set by the attach handler.
#include "driver_module.h"

HINSTANCE DriverModule = nullptr;
