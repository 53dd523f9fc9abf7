// The ODBC functions this driver exports and implements, by their SQL_API
// identifiers: SQLGetFunctions answers for the bridge, so a function is
// supported only when it is one of these, the server's interface carries
// it, and the hosted driver supports it.
#pragma once

#include "common/odbc_api.h"

bool DriverImplements(SQLUSMALLINT functionId);

// The words of SQLGetFunctions's answer for the identifier: the ODBC 3
// bitmap, ODBC 2's array, or one.
int FunctionAnswerWords(SQLUSMALLINT functionId);

// The hosted driver's answer in supported, cut to what the bridge
// implements: bits of the bitmap, entries of the array, or the one word.
void KeepImplementedFunctions(SQLUSMALLINT functionId, SQLUSMALLINT* supported);
