// The server's own diagnostic records, one at most per handle: the fault or
// the foreign return code of the handle's last hosted call.
#include "hosted_call.h"

#include "server_log.h"

#include <stdio.h>

#include <map>
#include <mutex>

namespace {

// The map is keyed by handle value alone, so the type is kept here for FindServerRecord to refuse
// a lookup under another type.
struct PostedRecord {
    SQLSMALLINT handleType = 0;
    ServerRecord record;
};

// Held for every access to Records.
std::mutex RecordLock;
std::map<SQLHANDLE, PostedRecord> Records;

void Post(SQLSMALLINT handleType, SQLHANDLE handle, SQLINTEGER native, const wchar_t* message) {
    ServerLog(L"%ls", message);
    PostedRecord posted;
    posted.handleType = handleType;
    posted.record.native = native;
    _snwprintf(posted.record.message, sizeof(posted.record.message) / sizeof(wchar_t), L"%ls", message);
    // _snwprintf adds no terminator when the text fills the buffer.
    posted.record.message[sizeof(posted.record.message) / sizeof(wchar_t) - 1] = L'\0';
    // Taken only now, so logging and formatting don't hold up other calls.
    std::lock_guard<std::mutex> hold(RecordLock);
    Records[handle] = posted;
}

}  // namespace

void BeginHostedCall(SQLSMALLINT /*handleType*/, SQLHANDLE handle) { ForgetServerRecord(handle); }

SQLRETURN EndHostedCall(SQLSMALLINT handleType, SQLHANDLE handle, SQLRETURN result, DWORD exceptionCode) {
    wchar_t message[96];
    // Tested first because a faulted call arrives with SQL_ERROR, a valid ODBC code that would
    // pass the check below without a record.
    if (exceptionCode != 0) {
        _snwprintf(message, 96, L"the Access driver faulted (0x%08lx)", static_cast<unsigned long>(exceptionCode));
        message[95] = L'\0';
        // The native error is signed: 0xC0000005 is stored as -1073741819.
        Post(handleType, handle, static_cast<SQLINTEGER>(exceptionCode), message);
        return SQL_ERROR;
    }
    if (!IsOdbcReturnCode(result)) {
        _snwprintf(message, 96, L"the Access driver returned %d, which is not an ODBC return code",
                   static_cast<int>(result));
        message[95] = L'\0';
        Post(handleType, handle, result, message);
        return SQL_ERROR;
    }
    return result;
}

bool FindServerRecord(SQLSMALLINT handleType, SQLHANDLE handle, ServerRecord* record) {
    std::lock_guard<std::mutex> hold(RecordLock);
    auto found = Records.find(handle);
    // A type mismatch leaves *record untouched, as does a missing entry.
    if (found == Records.end() || found->second.handleType != handleType) return false;
    *record = found->second.record;
    return true;
}

void ForgetServerRecord(SQLHANDLE handle) {
    std::lock_guard<std::mutex> hold(RecordLock);
    // Erasing a handle without a record does nothing.
    Records.erase(handle);
}
