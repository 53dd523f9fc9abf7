/*
 * Handle searches the cached entries first. On a miss it allocates a chain of handles from a new
 * environment down to the wanted type, and Allocate scripts the double anew for each link. The
 * log's length before and after the chain marks the lines it caused, and TakeCalls later drops
 * them by index. Those indexes fit only the log they were taken from, so a cleared log needs a
 * Reset too.
 */
#include "scripted_handles.h"

#include <stdio.h>

namespace {

// The parents' own values: far from any value a test chooses.
const unsigned long long ParentEnvironment = 0xE0E0E0;
const unsigned long long ParentConnection = 0xD0D0D0;

typedef SQLRETURN(SQL_API* AllocHandleFunction)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);

}  // namespace

// Only remembers the text, whereas Script also writes it to the folder.
void ScriptedHandles::Reset(const std::string& script) {
    handles_.clear();
    hiddenCalls_.clear();
    script_ = script;
}

void ScriptedHandles::Script(const std::string& text) {
    script_ = text;
    WriteScript(*folder_, text);
}

// Leaves its own line as the double's script, so Handle must write the test's script back
// afterwards.
SQLHANDLE ScriptedHandles::Allocate(SQLSMALLINT type, SQLHANDLE parent, unsigned long long serverValue) {
    auto allocHandle = DriverExport<AllocHandleFunction>(*folder_, "SQLAllocHandle");
    if (allocHandle == nullptr) return SQL_NULL_HANDLE;
    char line[128];
    snprintf(line, sizeof(line), "RpcSQLAllocHandle result=0 OutputHandle=%lld\n",
             static_cast<long long>(serverValue));
    WriteScript(*folder_, line);
    SQLHANDLE handle = SQL_NULL_HANDLE;
    if (!SQL_SUCCEEDED(allocHandle(type, parent, &handle))) handle = SQL_NULL_HANDLE;
    return handle;
}

SQLHANDLE ScriptedHandles::Handle(SQLSMALLINT type, unsigned long long serverValue) {
    for (const Entry& entry : handles_) {
        if (entry.type == type && entry.value == serverValue) return entry.handle;
    }
    volatile LONG* traceEnabled = DriverExport<volatile LONG*>(*folder_, "TraceEnabled");
    LONG tracing = traceEnabled != nullptr ? *traceEnabled : 0;
    if (traceEnabled != nullptr) *traceEnabled = 0;
    size_t first = ReadCalls(*folder_).size();
    SQLHANDLE handle = SQL_NULL_HANDLE;
    if (type == SQL_HANDLE_ENV) {
        handle = Allocate(SQL_HANDLE_ENV, SQL_NULL_HANDLE, serverValue);
    } else {
        SQLHANDLE environment = Allocate(SQL_HANDLE_ENV, SQL_NULL_HANDLE, ParentEnvironment);
        if (type == SQL_HANDLE_DBC) {
            handle = Allocate(SQL_HANDLE_DBC, environment, serverValue);
        } else {
            SQLHANDLE connection = Allocate(SQL_HANDLE_DBC, environment, ParentConnection);
            handle = Allocate(type, connection, serverValue);
        }
    }
    // The range is half-open: with 4 lines before and 7 after, {4, 7} hides indexes 4, 5 and 6.
    hiddenCalls_.push_back({first, ReadCalls(*folder_).size()});
    WriteScript(*folder_, script_);
    if (traceEnabled != nullptr) *traceEnabled = tracing;
    // A failed allocation is kept as well, so asking again returns null without another try.
    handles_.push_back({type, serverValue, handle});
    return handle;
}

std::vector<std::string> ScriptedHandles::TakeCalls(size_t* seen) {
    std::vector<std::string> all = ReadCalls(*folder_);
    std::vector<std::string> calls;
    for (size_t i = *seen; i < all.size(); ++i) {
        bool hidden = false;
        for (const auto& range : hiddenCalls_) hidden = hidden || (i >= range.first && i < range.second);
        if (!hidden) calls.push_back(all[i]);
    }
    *seen = all.size();
    return calls;
}
