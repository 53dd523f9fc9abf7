// What the driver writes to the debugger output while it starts, and the
// report of a call that finds no server: the texts the start-up tests expect.
#pragma once

#include <windows.h>
#include <sql.h>

#include <string>
#include <vector>

typedef SQLRETURN(SQL_API* AllocEnvFunction)(SQLHENV*);

const char UnavailableReport[] = "\n *** QelOdbcDriver: \n *** Runtime reported exception 0x6ba = 1722\n";

// The three strings of one start-up: the start line, the launch message and
// the outcome of the wait (or of the semaphore's creation).
inline std::vector<std::string> StartUpOutput(const char* launch, const char* wait) {
    return {"\n *** Start ODBC server ... ", launch, wait};
}

const char ReleaseStarting[] = " Release server starting... ";
const char CreatedInTime[] = "  Server process created in time ";
const char NotCreatedInTime[] = "  Server process NOT created in time";
