// Handles of a driver loaded beside the server double, with server values a
// test chooses.
//
// The application holds the driver's own handles, never the server's
// values: a test that checks what value reaches the double allocates its
// handle through the driver's SQLAllocHandle with the double scripted to
// hand out that value.  Each test keeps its handles in a ScriptedHandles,
// which allocates on first use (the parent environment and connection get
// values of their own) and then restores the test's script and the trace
// switch; the allocation's lines are left out of what NewCalls returns.
#pragma once

#include <windows.h>
#include <sql.h>

#include <string>
#include <utility>
#include <vector>

#include "driver_folder.h"

class ScriptedHandles {
public:
    explicit ScriptedHandles(DriverFolder* folder) : folder_(folder) {}

    // Forgets the handles (at the start of each test; they are not freed) and
    // remembers the script the test starts with.
    void Reset(const std::string& script);

    // The script the test has written: it is written again after each
    // allocation.
    void Script(const std::string& text);

    // The driver's handle of that type whose server value is serverValue;
    // one per type and value within a test.  Null when the allocation failed.
    SQLHANDLE Handle(SQLSMALLINT type, unsigned long long serverValue);

    // The calls logged after the first *seen ones, without the lines of the
    // allocations; *seen then counts them too.
    std::vector<std::string> TakeCalls(size_t* seen);

private:
    SQLHANDLE Allocate(SQLSMALLINT type, SQLHANDLE parent, unsigned long long serverValue);

    DriverFolder* folder_;
    std::string script_;
    struct Entry {
        SQLSMALLINT type;
        unsigned long long value;
        SQLHANDLE handle;
    };
    std::vector<Entry> handles_;
    std::vector<std::pair<size_t, size_t>> hiddenCalls_;  // [first, last) in ReadCalls
};
