// The one place that holds a structured-exception handler.  It owns no C++
// objects (MSVC refuses __try beside objects that need destruction), and the
// body is called through a pointer from another translation unit, so the
// compiler cannot inline it into the __try block where clang would miss a
// fault.
#include "guard.h"

bool RunGuarded(GuardedBody body, void* context, DWORD* exceptionCode) {
    DWORD code = 0;
    __try {
        body(context);
        return true;
    } __except (code = GetExceptionCode(), EXCEPTION_EXECUTE_HANDLER) {
        // Read in the filter: Wine yields 0 from GetExceptionCode() here.
        *exceptionCode = code;
        return false;
    }
}
