// The driver's process notification handler.  It never refuses the load,
// and it starts nothing and waits for nothing under the loader lock: the
// server is started by the first call that needs it.
//
// The run time calls it after constructing the driver's static objects and
// before destroying them, so the binding registries (api/binding_registry.cpp,
// columns then parameters) exist before any call and are destroyed after
// StopBridge, without any remote call.
#include <windows.h>

#include "api/trace_settings.h"
#include "common/driver_module.h"
#include "common/trace.h"
#include "transport/bridge.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            JoinBridge();
            DriverModule = instance;
            // Read at the first call, not here: the installer library must
            // not be loaded under the loader lock.
            SetTraceSettingsReader(ReadTraceSettings);
            break;
        case DLL_PROCESS_DETACH:
            StopBridge();
            break;
        default:
            break;
    }
    return TRUE;
}
