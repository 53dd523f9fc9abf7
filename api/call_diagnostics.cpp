// The driver's diagnostic records of one call: ODBC's SQLSTATEs with their
// standard texts, and the details the driver knows.
#include "call_diagnostics.h"

#include <rpc.h>
#include <wchar.h>

#include "common/driver_module.h"
#include "common/format_wide.h"
#include "driver_diagnostics.h"
#include "server_life.h"
#include "transport/bridge.h"

namespace {

// Ties each driver call to its handle and turns what goes wrong into ODBC records there. The Begin
// functions look the handle up and return a CallTarget, whose destructor undoes the lock and the
// reference; HoldCall also takes the call lock and resets the per-call state. During the call
// RemoteTimeLimitMs bounds the wait for the server, and PostRemoteFailure sorts a raised exception
// code into a SQLSTATE. The posting functions all end in Post, which writes to the target's
// diagnostics. The handle's interruption value, reset when a call is held, decides whether a
// failure counts as cut short.
const size_t TextCapacity = DiagnosticMessageCapacity;

// Joins the standard text and the detail as "text: detail", or uses the text alone when the detail
// is null or empty. A call without a target has nowhere to keep a record, so its message is
// dropped.
void Post(const CallTarget& call, const wchar_t* sqlstate, SQLINTEGER nativeError, const wchar_t* text,
          const wchar_t* detail) {
    wchar_t message[TextCapacity];
    if (detail != nullptr && detail[0] != L'\0') {
        FormatWide(message, TextCapacity, L"%s: %s", text, detail);
    } else {
        FormatWide(message, TextCapacity, L"%s", text);
    }
    if (call.target != nullptr) PostDriverDiagnostic(call.target->diagnostics, sqlstate, nativeError, message);
}

// Codes of the RPC run time that say the caller's arguments could not be
// marshalled, rather than that the server is out of reach.
bool IsMarshallingFault(DWORD code) {
    return code == RPC_X_NULL_REF_POINTER || code == RPC_X_INVALID_BOUND || code == RPC_X_INVALID_TAG ||
           code == RPC_X_ENUM_VALUE_OUT_OF_RANGE || code == RPC_X_BYTE_COUNT_TOO_SMALL || code == RPC_X_BAD_STUB_DATA;
}

// RPC statuses (1700 to 1999) other than the marshalling ones: the server
// is missing, gone or not answering.
bool IsTransportFailure(DWORD code) { return code >= 1700 && code < 2000 && !IsMarshallingFault(code); }

// Status 1722, for example, becomes native error 1722 with the detail "the server stopped
// answering (RPC status 1722)".
void PostLinkFailure(const CallTarget& call, DWORD code) {
    wchar_t detail[TextCapacity];
    FormatWide(detail, TextCapacity, L"the server stopped answering (RPC status %ld)", static_cast<long>(code));
    Post(call, L"08S01", static_cast<SQLINTEGER>(code), L"Communication link failure", detail);
}

// The call was cut short by the driver: the server did not answer in time.
void PostInterruption(const CallTarget& call, LONG interruption, DWORD code) {
    // Needs a target; PostRemoteFailure guarantees one, because it reads a null target as not
    // interrupted.
    DriverHandle* handle = call.target;
    MarkConnectionDead(handle);
    SQLINTEGER native = static_cast<SQLINTEGER>(code);
    if (interruption == CancelledByApplication) {
        Post(call, L"HY008", native, L"Operation canceled",
             L"the server did not answer SQLCancel; the connection is lost");
    } else if (handle->type == SQL_HANDLE_DBC && handle->connected) {
        Post(call, L"HYT01", native, L"Connection timeout expired",
             L"the server did not answer within the connection time-out; the connection is lost");
    } else {
        // A login that ran out of time also ends here, since its connection handle is not
        // connected yet.
        Post(call, L"HYT00", native, L"Timeout expired",
             L"the server did not answer within the time-out; the connection is lost");
    }
}

// The grace lets the hosted driver's own time-out answer first: a limit of 30 seconds waits 32000
// ms.
const DWORD TimeLimitGraceMs = 2000;
// 24 days are 2073600 seconds, which with the grace make 2073602000 ms, below the signed 32-bit
// maximum of 2147483647.
const SQLULEN LongestTimeLimitSeconds = 24 * 24 * 3600;  // the timer's range, with room

// Zero stays 0, without the grace, and means no limit. The cap comes before the cast, because
// SQLULEN has 64 bits in a 64-bit driver and a larger value would lose its upper half.
DWORD Milliseconds(SQLULEN seconds) {
    if (seconds == 0) return 0;
    if (seconds > LongestTimeLimitSeconds) seconds = LongestTimeLimitSeconds;
    return static_cast<DWORD>(seconds) * 1000 + TimeLimitGraceMs;
}

}  // namespace

namespace {

// Takes over the caller's reference to target: it passes to the returned CallTarget, or is
// released here if the handle died during the wait. CallTarget cannot be copied, so it is built
// directly in the return statement and its destructor runs once.
CallTarget HoldCall(SQLSMALLINT handleType, SQLHANDLE handle, DriverHandle* target) {
    if (target == nullptr) return CallTarget(handleType, handle, nullptr, false);
    EnterCriticalSection(&target->callLock);
    // Freed by the call this one waited for: the handle is no longer one.
    if (!target->live) {
        // The lock lives inside the handle, so it must be left before the reference that keeps the
        // handle in memory is given up.
        LeaveCriticalSection(&target->callLock);
        ReleaseDriverHandle(target);
        return CallTarget(handleType, handle, nullptr, false);
    }
    // This and the resets below wait for the lock; done earlier, they would wipe the records and
    // flags of the call still running.
    ClearDriverDiagnostics(target->diagnostics);
    target->serverServedLastCall = false;
    // A value left from an earlier call would make PostRemoteFailure report an ordinary failure as
    // a time-out or a cancel.
    target->interruption = NotInterrupted;
    ++target->heldCalls;
    // The critical section lets its own thread in again, so a call can nest on the same handle.
    // The previous thread id is kept and put back by the destructor, and the outer call still
    // finds its own.
    DWORD outer = target->callThread;
    target->callThread = GetCurrentThreadId();
    return CallTarget(handleType, handle, target, true, outer);
}

}  // namespace

// The lookup comes before the wait for the lock, which is why HoldCall must check again that the
// handle is live.
CallTarget BeginCall(SQLSMALLINT handleType, SQLHANDLE handle) {
    return HoldCall(handleType, handle, AcquireDriverHandle(handleType, handle));
}

CallTarget BeginEnvironmentAllocation() {
    return HoldCall(SQL_HANDLE_ENV, SQL_NULL_HANDLE, NullEnvironmentHandle());
}

// Leaves interruption and callThread alone, as they belong to the call that may be running on
// another thread.
CallTarget BeginCancel(SQLHANDLE statement) {
    DriverHandle* target = AcquireDriverHandle(SQL_HANDLE_STMT, statement);
    if (target != nullptr) {
        ClearDriverDiagnostics(target->diagnostics);
        target->serverServedLastCall = false;
    }
    return CallTarget(SQL_HANDLE_STMT, statement, target, false);
}

CallTarget BeginDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
    bool nullEnvironment = handleType == SQL_HANDLE_ENV && handle == SQL_NULL_HANDLE;
    DriverHandle* target = nullEnvironment ? NullEnvironmentHandle() : AcquireDriverHandle(handleType, handle);
    return CallTarget(handleType, handle, target, false);
}

// A statement's own query time-out comes first; with none set, the connection's applies. A
// queryTimeout of 10 gives 12000 ms; 0 with a connectionTimeout of 30 gives 32000.
DWORD RemoteTimeLimitMs(const DriverHandle* handle) {
    if (handle->type == SQL_HANDLE_STMT && handle->queryTimeout != 0) return Milliseconds(handle->queryTimeout);
    const DriverHandle* connection = ConnectionOf(const_cast<DriverHandle*>(handle));
    if (connection == nullptr) return 0;
    // A connection's own calls before it is connected are its login.
    bool login = handle == connection && !connection->connected;
    return Milliseconds(login ? connection->loginTimeout : connection->connectionTimeout);
}

// The order of the tests matters. A cancelled remote call raises an RPC status itself (1818),
// which the transport test would report as 08S01, so the interruption is looked at first.
void PostRemoteFailure(const CallTarget& call, DWORD code) {
    wchar_t detail[TextCapacity];
    LONG interruption = call.target != nullptr ? call.target->interruption : NotInterrupted;
    if (interruption != NotInterrupted && call.target != NullEnvironmentHandle()) {
        PostInterruption(call, interruption, code);
    } else if (IsTransportFailure(code)) {
        if (call.target != nullptr) NoteTransportFailure(call.target->serverGeneration);
        PostLinkFailure(call, code);
    } else if (code == RPC_X_INVALID_BOUND) {
        FormatWide(detail, TextCapacity, L"a length the call was given cannot be sent (RPC status %ld)",
                   static_cast<long>(code));
        Post(call, L"HY090", static_cast<SQLINTEGER>(code), L"Invalid string or buffer length", detail);
    } else if (code == RPC_X_NULL_REF_POINTER) {
        FormatWide(detail, TextCapacity, L"an argument the call needs is a null pointer (RPC status %ld)",
                   static_cast<long>(code));
        Post(call, L"HY009", static_cast<SQLINTEGER>(code), L"Invalid use of null pointer", detail);
    } else {
        // Marshalling codes without a branch of their own arrive here with the other exceptions:
        // 1783 is shown as 0x6f7. An access violation, 0xc0000005, becomes a negative native error
        // in the signed cast.
        FormatWide(detail, TextCapacity, L"the call raised exception 0x%lx", static_cast<unsigned long>(code));
        Post(call, L"HY000", static_cast<SQLINTEGER>(code), L"General error", detail);
    }
}

// Native error 0 here and in the functions below: the driver decided by itself, and there is no
// exception code to pass on.
void PostInvalidLength(const CallTarget& call, const wchar_t* detail) {
    Post(call, L"HY090", 0, L"Invalid string or buffer length", detail);
}

void PostInvalidAttributeValue(const CallTarget& call, const wchar_t* detail) {
    Post(call, L"HY024", 0, L"Invalid attribute value", detail);
}

void PostInvalidNull(const CallTarget& call, const wchar_t* detail) {
    Post(call, L"HY009", 0, L"Invalid use of null pointer", detail);
}

void PostSequenceError(const CallTarget& call, const wchar_t* detail) {
    Post(call, L"HY010", 0, L"Function sequence error", detail);
}

void PostNotCarried(const CallTarget& call, const wchar_t* detail) {
    Post(call, L"HYC00", 0, L"Optional feature not implemented", detail);
}

void PostTruncated(const CallTarget& call) { Post(call, L"01004", 0, L"String data, right truncated", nullptr); }

void PostIndicatorRequired(const CallTarget& call, const wchar_t* detail) {
    Post(call, L"22002", 0, L"Indicator variable required but not supplied", detail);
}

void PostDriverNotFound(const CallTarget& call, const wchar_t* detail) {
    Post(call, L"IM002", 0, L"Data source name not found and no default driver specified", detail);
}

namespace {

// The directory the driver was loaded from, where the server belongs.
void DriverDirectory(wchar_t* directory, DWORD capacity) {
    DWORD length = GetModuleFileNameW(DriverModule, directory, capacity);
    // GetModuleFileNameW returns the capacity when the path was cut, so that counts as a failure
    // too and leaves an empty directory.
    if (length == 0 || length >= capacity) {
        directory[0] = L'\0';
        return;
    }
    // Cutting at the last backslash turns C:\Drivers\x.dll into C:\Drivers.
    wchar_t* separator = wcsrchr(directory, L'\\');
    if (separator != nullptr) *separator = L'\0';
}

}  // namespace

// Each start failure gets its own detail, but all of them are posted as 08001 through
// PostConnectionRefused.
void PostNoServer(const CallTarget& call) {
    BridgeStartUp startUp = StartUpOutcome();
    wchar_t detail[TextCapacity];
    switch (startUp.failure) {
        case StartFailure::NotFound: {
            wchar_t directory[MAX_PATH];
            DriverDirectory(directory, MAX_PATH);
            FormatWide(detail, TextCapacity,
                       L"the server LumetraOdbcJetServer8x86.exe was not found; it was looked for beside the driver "
                       L"(%s), beside the application, in the system and Windows directories and on the PATH",
                       directory);
            break;
        }
        case StartFailure::NotLaunched:
            FormatWide(detail, TextCapacity, L"the server %s could not be started", startUp.serverPath);
            break;
        case StartFailure::EndedAtStart:
            FormatWide(detail, TextCapacity, L"the server %s ended while it started", startUp.serverPath);
            break;
        default:
            FormatWide(detail, TextCapacity, L"the server %s did not answer when it was started", startUp.serverPath);
            break;
    }
    PostConnectionRefused(call, detail);
}

void PostConnectionRefused(const CallTarget& call, const wchar_t* detail) {
    Post(call, L"08001", 0, L"Client unable to establish connection", detail);
}

void PostGeneralError(const CallTarget& call, const wchar_t* detail) { Post(call, L"HY000", 0, L"General error", detail); }

// Unlike PostLinkFailure, it has no RPC status to show, so it suits a loss noticed without an
// exception.
void PostServerGone(const CallTarget& call) {
    Post(call, L"08S01", 0, L"Communication link failure",
         L"the server stopped answering; the connection and its statements are lost");
}

void PostNotConnected(const CallTarget& call) { Post(call, L"08003", 0, L"Connection not open", nullptr); }

// An answer of 42 reads "the server answered 42, which is not an ODBC return code"; the value is
// in the text alone, as the native error stays 0.
void PostNoReturnCode(const CallTarget& call, SQLRETURN answer) {
    wchar_t detail[TextCapacity];
    FormatWide(detail, TextCapacity, L"the server answered %d, which is not an ODBC return code",
               static_cast<int>(answer));
    PostGeneralError(call, detail);
}

void PostOutOfMemory(const CallTarget& call) { Post(call, L"HY001", 0, L"Memory allocation error", nullptr); }
