// What the bridge carries of the capabilities the hosted driver reports.
//
// Some of SQLGetInfoW's bitmasks name what only functions the driver does
// not export can do (SQLSetPos, SQLBulkOperations): an application that
// believed them would call a function its Driver Manager then refuses.  The
// bridge clears those bits of the hosted driver's answer and passes on the
// rest.
#pragma once

#include "common/odbc_api.h"

// Whether the information type is one whose answer the bridge narrows.
bool NarrowedInfo(SQLUSMALLINT infoType);

// The hosted driver's answer with the bits the bridge cannot carry cleared.
SQLUINTEGER CarriedCapabilities(SQLUSMALLINT infoType, SQLUINTEGER reported);
