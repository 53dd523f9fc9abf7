// The shared driver copy of the argument tests and the fixture's helpers.
#include "driver_calls.h"

#include <stdio.h>

namespace {

// Null until the environment's SetUp has run and again after its TearDown, so ArgumentsDriver is
// for tests and fixtures, not for static initializers.
DriverFolder* Driver = nullptr;

class ArgumentsEnvironment : public testing::Environment {
public:
    void SetUp() override {
        Driver = new DriverFolder(PrepareDriverFolder("arguments"));
        LoadDriver(*Driver);
    }
    void TearDown() override {
        UnloadDriver(*Driver);
        delete Driver;
        Driver = nullptr;
    }
};

// Initialising this constant is what registers the environment, ahead of RUN_ALL_TESTS. GoogleTest
// takes ownership of the object, so nothing here deletes it.
testing::Environment* const Registered = testing::AddGlobalTestEnvironment(new ArgumentsEnvironment);

}  // namespace

DriverFolder& ArgumentsDriver() { return *Driver; }

// The code appears in hex and again as a signed decimal: 1722 gives "0x6ba = 1722".
std::string ExceptionReport(DWORD code) {
    char text[128];
    snprintf(text, sizeof(text), "\n *** QelOdbcDriver: \n *** Runtime reported exception 0x%lx = %ld\n",
             static_cast<unsigned long>(code), static_cast<long>(code));
    return text;
}

DiagRecord FirstDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle) {
    DiagRecord record;
    auto getDiagRec = DRIVER_EXPORT(SQLGetDiagRecW);
    if (getDiagRec == nullptr) return record;
    SQLWCHAR sqlstate[6] = {};
    SQLWCHAR message[1000] = {};
    SQLSMALLINT length = 0;
    // Asks for record 1; the 1000 counts characters, not bytes. Unless the call succeeds, both
    // texts stay empty and the result tells why.
    record.result = getDiagRec(handleType, handle, 1, sqlstate, &record.native, message, 1000, &length);
    if (SQL_SUCCEEDED(record.result)) {
        record.sqlstate = reinterpret_cast<wchar_t*>(sqlstate);
        record.message = reinterpret_cast<wchar_t*>(message);
    }
    return record;
}

void DriverCallTest::SetUp() {
    ASSERT_NE(Driver, nullptr);
    ASSERT_NE(Driver->module, nullptr) << "the driver did not load";
    handles_.Reset("");
    Script("");
    // Calls already in the shared log, from earlier tests or the reset above, count as seen.
    seen_ = ReadCalls(*Driver).size();
    ClearDebugOutput();
}

void DriverCallTest::Script(const std::string& text) { handles_.Script(text); }

Strings DriverCallTest::NewCalls() { return handles_.TakeCalls(&seen_); }
