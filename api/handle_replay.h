// What the driver keeps to make an environment or a connection again on a
// new server after its own was lost: the integer attributes the application
// set (in the order set, the latest value of each) and the connection
// string that connected.  Only what the hosted driver accepted is kept.
#pragma once

#include "common/odbc_api.h"

#include "driver_handles.h"
#include "growable_array.h"

struct ReplayedAttribute {
    SQLINTEGER attribute;
    long value;
    SQLINTEGER stringLength;
    bool afterConnect;  // set on a connected connection: again only once reconnected
};

struct HandleReplay {
    GrowableArray<ReplayedAttribute> attributes;
    // The string sent to the server, terminator included in the length;
    // it may hold a password, and is wiped when it goes.
    wchar_t* connection = nullptr;
    int connectionLength = 0;
    // An attribute was set that cannot be set again (a text or a pointer):
    // the connection cannot be made again as the application made it.
    bool unrepeatable = false;
};

// Records an attribute the hosted driver accepted (or one kept for a
// server not yet started); false when memory ran out, which makes the
// handle unrepeatable.
bool RememberAttribute(DriverHandle* handle, SQLINTEGER attribute, long value, SQLINTEGER stringLength);
void RememberUnrepeatable(DriverHandle* handle);

// Records the string that connected; the earlier one is wiped.
void RememberConnectionString(DriverHandle* handle, const wchar_t* text, int length);
void ForgetConnectionString(DriverHandle* handle);

// Frees the record, wiping the connection string.
void ForgetReplay(DriverHandle* handle);
