// What the driver says of itself in SQLGetInfoW, rather than what the
// hosted driver behind the server would say of itself: its file name, its
// version and the ODBC version it implements.
#pragma once

#include <stddef.h>

// The ODBC version the driver implements: 3.52, the 64-bit interface of
// ODBC 3.5; none of ODBC 3.8's additions (SQL_OV_ODBC3_80 behaviour,
// asynchronous notification, streamed output parameters) is carried.
extern const wchar_t DriverOdbcVersion[];

// The file name of the driver module, without its folder.  False when the
// module's path cannot be read.
bool DriverFileName(wchar_t* name, size_t capacity);

// The module's file version from its version resource, as ODBC writes
// versions: "##.##.####" (major, minor, release).  False when the module
// has no version resource.
bool DriverVersionText(wchar_t* text, size_t capacity);
