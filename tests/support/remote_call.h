// Remote calls made directly through the program's own client stubs, inside
// the driver's guard, for tests that speak to a server without the driver's
// entry points.  The program links common/guard.cpp and the client stubs.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include "transport/remote_guard.h"

// The exception code a section of remote calls raised, or 0.  The driver's
// own guard catches it (and makes no call while there is no binding).
template <typename Body>
DWORD Raised(Body body) {
    DWORD code = 0;
    return CallGuardedCode(body, &code) ? 0 : code;
}

// One remote call that must not raise; its result.
template <typename Body>
auto Remote(Body body) -> decltype(body()) {
    decltype(body()) result{};
    DWORD code = Raised([&] { result = body(); });
    EXPECT_EQ(code, 0u) << "the remote call raised " << code;
    return result;
}
