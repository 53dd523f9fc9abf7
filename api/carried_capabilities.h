// What the bridge carries of the capabilities the hosted driver reports.
//
// Some of SQLGetInfoW's bitmasks name what only SQLSetPos and
// SQLBulkOperations can do, which only the extension carries: on a server
// without them an application that believed those bits would call a
// function that then answers HYC00.  There the bridge clears them of the
// hosted driver's answer and passes on the rest.  Likewise its interface
// conformance is at most Core where it cannot carry every function of the
// higher levels.
#pragma once

#include "common/odbc_api.h"

// Whether the information type is one whose answer the bridge narrows on
// this server.
bool NarrowedInfo(SQLUSMALLINT infoType);

// The hosted driver's answer with the bits the bridge cannot carry cleared.
SQLUINTEGER CarriedCapabilities(SQLUSMALLINT infoType, SQLUINTEGER reported);
