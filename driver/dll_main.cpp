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

#if defined(__GLIBCXX__)
// The statically linked C++ run time takes a pool for exceptions thrown when
// memory is short as it loads and never gives it back by itself; this frees it.
namespace __gnu_cxx {
void __freeres();
}
#endif

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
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
#if defined(__GLIBCXX__)
            // Unloaded while the process goes on (a Driver Manager frees the
            // driver with the last environment): without this every load
            // would leave that pool behind.  At the process's end it goes
            // with the process.
            if (reserved == nullptr) __gnu_cxx::__freeres();
#endif
            break;
        default:
            break;
    }
    return TRUE;
}
