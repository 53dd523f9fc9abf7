// The one place that holds a structured-exception handler, for the driver
// and for the server.  It owns no C++ objects (MSVC refuses __try beside
// objects that need destruction), and the body is called through a pointer
// from another translation unit, so the compiler cannot inline it into the
// guarded section where a fault would escape the handler.
//
// Where the compiler has __try (MSVC, and clang for 64-bit Windows) the
// guard is a plain __try/__except.  clang for 32-bit mingw refuses __try,
// so there the guard builds by hand what MSVC builds for it on x86: an
// exception registration record in the thread's handler chain (fs:[0],
// reached through the TEB), shaped as MSVC's own frames are (a null scope
// table and try level -1, which the run time's setjmp and longjmp read),
// and a handler that resumes at the guard through longjmp.  longjmp unwinds
// every frame above the guard's before it jumps, as it does for MSVC's own
// frames, and leaves the guard's record at the head of the chain for the
// guard to take out; no destructor of the abandoned body runs.
#include "guard.h"

#if defined(_MSC_VER) || defined(_WIN64)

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

#else

#include <setjmp.h>

namespace {

// The exception is being unwound through the frame, not dispatched to it.
const DWORD UnwindFlags = 0x2 | 0x4;  // EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND

struct GuardFrame {
    EXCEPTION_REGISTRATION_RECORD* next;  // the chain, as the system reads it
    void* handler;
    void* scopeTable;  // as in MSVC's frames: no scopes
    LONG tryLevel;     // and no try level
    jmp_buf resume;
    volatile DWORD code;
};

EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD* record, void* establisherFrame, CONTEXT* /*context*/,
                                           void* /*dispatcherContext*/) {
    if ((record->ExceptionFlags & UnwindFlags) != 0) return ExceptionContinueSearch;
    GuardFrame* frame = static_cast<GuardFrame*>(establisherFrame);
    frame->code = record->ExceptionCode;
    longjmp(frame->resume, 1);
}

}  // namespace

bool RunGuarded(GuardedBody body, void* context, DWORD* exceptionCode) {
    NT_TIB* volatile thread = reinterpret_cast<NT_TIB*>(NtCurrentTeb());
    GuardFrame frame;
    frame.next = thread->ExceptionList;
    frame.handler = reinterpret_cast<void*>(&GuardHandler);
    frame.scopeTable = nullptr;
    frame.tryLevel = -1;
    frame.code = 0;
    thread->ExceptionList = reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(&frame);
    if (setjmp(frame.resume) == 0) {
        body(context);
        thread->ExceptionList = frame.next;
        return true;
    }
    thread->ExceptionList = frame.next;
    *exceptionCode = frame.code;
    return false;
}

#endif
