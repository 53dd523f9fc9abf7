// The user's switch for the call trace: the driver's section of
// ODBCINST.INI, read once per process through the installer.
//
//   [Lumetra ODBC Driver]
//   TraceFile=C:\Temp\lumetra-trace.log   the file; none or empty: no trace
//   Trace=No                              turns the trace off, keeping the path
//   TraceFileLimitKB=10240                the most the file may hold (KB)
#pragma once

// Reads the settings and starts the trace file they name.  Registered with
// the trace facility by the attach handler, which runs it at the first
// entry point's call (never during the attach notification itself).
void ReadTraceSettings();
