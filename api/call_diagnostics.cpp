// The driver's diagnostic records of one call: ODBC's SQLSTATEs with their
// standard texts, and the details the driver knows.
#include "call_diagnostics.h"

#include <rpc.h>

#include "common/format_wide.h"
#include "driver_diagnostics.h"
#include "transport/bridge.h"

namespace {

const size_t TextCapacity = DiagnosticMessageCapacity;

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

void PostLinkFailure(const CallTarget& call, DWORD code) {
    wchar_t detail[TextCapacity];
    const BridgeStartUp& startUp = StartUpOutcome();
    if (startUp.serverReady) {
        FormatWide(detail, TextCapacity, L"the server stopped answering (RPC status %ld)", static_cast<long>(code));
    } else if (startUp.serverPath[0] != L'\0') {
        FormatWide(detail, TextCapacity, L"the server %s did not answer at start-up (RPC status %ld)",
                   startUp.serverPath, static_cast<long>(code));
    } else {
        FormatWide(detail, TextCapacity,
                   L"no server LumetraOdbcJetServer8x86.exe was found beside the driver or on the search path "
                   L"at start-up (RPC status %ld)",
                   static_cast<long>(code));
    }
    Post(call, L"08S01", static_cast<SQLINTEGER>(code), L"Communication link failure", detail);
}

}  // namespace

namespace {

CallTarget HoldCall(SQLSMALLINT handleType, SQLHANDLE handle, DriverHandle* target) {
    if (target == nullptr) return CallTarget(handleType, handle, nullptr, false);
    EnterCriticalSection(&target->callLock);
    // Freed by the call this one waited for: the handle is no longer one.
    if (!target->live) {
        LeaveCriticalSection(&target->callLock);
        ReleaseDriverHandle(target);
        return CallTarget(handleType, handle, nullptr, false);
    }
    ClearDriverDiagnostics(target->diagnostics);
    target->serverServedLastCall = false;
    return CallTarget(handleType, handle, target, true);
}

}  // namespace

CallTarget BeginCall(SQLSMALLINT handleType, SQLHANDLE handle) {
    return HoldCall(handleType, handle, AcquireDriverHandle(handleType, handle));
}

CallTarget BeginEnvironmentAllocation() {
    return HoldCall(SQL_HANDLE_ENV, SQL_NULL_HANDLE, NullEnvironmentHandle());
}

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

void PostRemoteFailure(const CallTarget& call, DWORD code) {
    wchar_t detail[TextCapacity];
    if (IsTransportFailure(code)) {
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
        FormatWide(detail, TextCapacity, L"the call raised exception 0x%lx", static_cast<unsigned long>(code));
        Post(call, L"HY000", static_cast<SQLINTEGER>(code), L"General error", detail);
    }
}

void PostInvalidLength(const CallTarget& call, const wchar_t* detail) {
    Post(call, L"HY090", 0, L"Invalid string or buffer length", detail);
}

void PostInvalidAttributeValue(const CallTarget& call, const wchar_t* detail) {
    Post(call, L"HY024", 0, L"Invalid attribute value", detail);
}

void PostInvalidNull(const CallTarget& call, const wchar_t* detail) {
    Post(call, L"HY009", 0, L"Invalid use of null pointer", detail);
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

void PostOutOfMemory(const CallTarget& call) { Post(call, L"HY001", 0, L"Memory allocation error", nullptr); }
