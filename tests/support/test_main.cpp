// Entry point of the test programs: the debugger-output capture is in place
// before any test loads the driver.
#include <windows.h>

#include <gtest/gtest.h>

#include "debug_output.h"

int main(int argc, char** argv) {
    InstallDebugOutputCapture();
    // Keep the RPC run time loaded for the whole program.  Tests load and
    // unload the driver many times; under Wine 8.0 an rpcrt4.dll unloaded with
    // the last driver and loaded again hangs in its first call.
    LoadLibraryW(L"rpcrt4.dll");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
