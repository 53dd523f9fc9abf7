// The ODBC functions this driver exports and implements, by their SQL_API
// identifiers: SQLGetFunctions answers for the bridge, so a function is
// supported only when it is one of these and the hosted driver supports it.
#pragma once

#include "common/odbc_api.h"

bool DriverImplements(SQLUSMALLINT functionId);
