// Vectored-handler capture of debugger output strings.
#include "debug_output.h"

#include <windows.h>

#include <mutex>

namespace {

const DWORD DbgPrintException = 0x40010006;      // DBG_PRINTEXCEPTION_C
const DWORD DbgPrintExceptionWide = 0x4001000A;  // DBG_PRINTEXCEPTION_WIDE_C

// Guards Captured, because the handler runs on whichever thread raised the exception.
std::mutex CapturedLock;
std::vector<std::string> Captured;
// A count rather than a flag, so that pauses can nest; being per thread, it leaves the capture of
// other threads running.
thread_local int CapturePaused = 0;

std::string FromWide(const wchar_t* text, size_t length) {
    std::string result;
    // Each unit outside ASCII becomes one '?', so a surrogate pair gives two.
    for (size_t i = 0; i < length; ++i) result += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return result;
}

LONG CALLBACK CaptureHandler(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    // The handler sees every kind of exception, so the parameter count is checked before the two
    // parameters are read.
    if (record->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
    if (CapturePaused > 0) {
        // Left to the system: a debugger, if any, still shows the text.
        return EXCEPTION_CONTINUE_SEARCH;
    }
    // information[0] is the length with the terminator, [1] the text.
    size_t length = static_cast<size_t>(record->ExceptionInformation[0]);
    // "hello" arrives as 6 and becomes 5; a length of 0 stays 0 instead of wrapping round.
    if (length > 0) --length;
    std::string text;
    if (record->ExceptionCode == DbgPrintException) {
        text.assign(reinterpret_cast<const char*>(record->ExceptionInformation[1]), length);
    } else if (record->ExceptionCode == DbgPrintExceptionWide) {
        text = FromWide(reinterpret_cast<const wchar_t*>(record->ExceptionInformation[1]), length);
    } else {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    std::lock_guard<std::mutex> hold(CapturedLock);
    Captured.push_back(text);
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

// The nonzero first argument puts the handler ahead of those already registered.
void InstallDebugOutputCapture() { AddVectoredExceptionHandler(1, CaptureHandler); }

std::vector<std::string> TakeDebugOutput() {
    std::lock_guard<std::mutex> hold(CapturedLock);
    std::vector<std::string> result;
    // Swapping under the lock puts each string in exactly one result.
    result.swap(Captured);
    return result;
}

void ClearDebugOutput() { TakeDebugOutput(); }

PauseDebugOutputCapture::PauseDebugOutputCapture() { ++CapturePaused; }

PauseDebugOutputCapture::~PauseDebugOutputCapture() { --CapturePaused; }
