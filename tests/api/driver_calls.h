// The fixture of the argument tests: one copy of the driver for the whole
// program, loaded once with its server double, and the entry points called
// through its exports as a Driver Manager calls them.  Each test scripts the
// double, calls, and then checks what reached the double (its call log) and
// what reached the caller's variables.
#pragma once

#include <windows.h>
#include <rpc.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "debug_output.h"
#include "driver_folder.h"
#include "scripted_handles.h"

using Strings = std::vector<std::string>;

DriverFolder& ArgumentsDriver();

// An export of the loaded driver, typed after the ODBC declaration.
#define DRIVER_EXPORT(name) DriverExport<decltype(&::name)>(ArgumentsDriver(), #name)

// The debugger string that reports one caught exception.
std::string ExceptionReport(DWORD code);

// The first diagnostic record of a handle, through the driver's
// SQLGetDiagRecW; the state is empty when there is none.
struct DiagRecord {
    SQLRETURN result = SQL_ERROR;
    std::wstring sqlstate;
    SQLINTEGER native = 0;
    std::wstring message;
};
DiagRecord FirstDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle);

class DriverCallTest : public testing::Test {
protected:
    void SetUp() override;

    // Replaces the double's script.
    void Script(const std::string& text);

    // The calls the double logged since the last look.
    Strings NewCalls();

    // The debugger strings written since the last look.
    Strings NewOutput() { return TakeDebugOutput(); }

    // The driver's handle of that type whose server value is value,
    // allocated on first use in the test (see scripted_handles.h); its
    // allocation does not show in NewCalls.
    SQLHANDLE ServerHandle(SQLSMALLINT type, ULONG_PTR value) { return handles_.Handle(type, value); }

private:
    size_t seen_ = 0;
    ScriptedHandles handles_{&ArgumentsDriver()};
};
