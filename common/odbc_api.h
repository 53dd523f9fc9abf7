// The ODBC declarations the entry points are defined against.  The Unicode
// name mapping stays off: every export is defined under its own name.
#pragma once

#define SQL_NOUNICODEMAP
#include <windows.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
