// Reading an application's ODBC connection string and composing the one the
// server's Access driver receives.
//
// A connection string is a list of attributes "keyword=value" separated by
// ';'.  A keyword counts only where an attribute begins (blanks before it
// are skipped) and its case is ignored; a value that begins with '{' runs to
// the matching '}', with "}}" standing for one '}', so that it may hold ';'.
// Composed values are braced the same way whenever they could otherwise add
// or change an attribute.  Nothing here cuts a value: text that does not fit
// its buffer is refused, and the connection then fails.
#pragma once

#include <stddef.h>

#include "common/odbc_api.h"

// Capacities in characters, the terminator included.
const size_t KeyValueCapacity = 2000;
const size_t DatabasePathCapacity = 260;
const size_t DriverConnectStringCapacity = 2000;
const size_t ConnectStringCapacity = 2048;

// Returned by the functions below for text that does not fit or is malformed.
const int TextRefused = -1;

// Text of the application within its given length: at most length
// characters, ended early by a terminator.
struct CountedText {
    const wchar_t* text;
    size_t length;
};

// Counts text given with an ODBC length (SQL_NTS: up to the terminator).  A
// null text counts as empty.  False for a negative length other than
// SQL_NTS.
bool CountText(const SQLWCHAR* text, SQLINTEGER length, CountedText* counted);

// Copies the text into destination (capacity characters with the
// terminator); TextRefused, and "" there, when it does not fit.
int CopyText(CountedText text, wchar_t* destination, size_t capacity);

// The value of the first attribute whose keyword is keyword, copied into
// destination (capacity characters with the terminator) as the application
// wrote it, braces removed.  Returns its length: 0 when the keyword is
// absent, has no '=' or an empty value (destination then holds ""), or
// TextRefused when the value does not fit or its brace is never closed.
int ExtractKeyValue(CountedText connection, const wchar_t* keyword, wchar_t* destination, size_t capacity);

// "DRIVER={%s};UID=%s;PWD=%s;DBQ=%s", for SQLDriverConnectW, with the
// hosted driver's name (one of hosted_driver.h's).  Returns the length
// without the terminator, or TextRefused when it does not fit.
int ComposeDriverConnectString(wchar_t* destination, size_t capacity, const wchar_t* hostedDriver,
                               const wchar_t* user, const wchar_t* password, const wchar_t* databasePath);

// The first request of SQLBrowseConnectW for the hosted driver:
// "DRIVER={hostedDriver};" and of DBQ, UID and PWD those given, so that the
// hosted driver asks for the rest.  Its length, or TextRefused.
int ComposeBrowseRequestString(wchar_t* destination, size_t capacity, const wchar_t* hostedDriver,
                               const wchar_t* databasePath, const wchar_t* user, const wchar_t* password);

// "DRIVER={%s};DBQ=%s;UID=%s;PWD=%s;", for SQLConnectW.
int ComposeConnectString(wchar_t* destination, size_t capacity, const wchar_t* hostedDriver,
                         const wchar_t* databasePath, const wchar_t* user, const wchar_t* password);

// What the connection string SQLDriverConnectW returns to the application
// names: one that reaches the same file through this driver again.  Empty
// texts are left out.
struct ReturnedConnection {
    const wchar_t* dataSource;    // the data source connected through, or empty
    const wchar_t* databasePath;  // the file, named when there is no data source
    const wchar_t* user;
    const wchar_t* password;      // as the application gave it
    const wchar_t* hostedDriver;  // when the application's string asked for one
};

// Room for any returned string: the data source's name (of at most
// KeyValueCapacity - 1 characters, braced with every '}' doubled), the
// values the server's string held and the keywords.
const size_t ReturnedConnectionCapacity = 8192;

// "DSN=%s;" through a data source, else "DRIVER={<registered name>};DBQ=%s;",
// then "UID=%s;", "PWD=%s;" and "HostedDriver=%s;", each value braced where
// it could otherwise add or change an attribute.  Returns the length without
// the terminator, or TextRefused when it does not fit.
int ComposeReturnedConnectionString(wchar_t* destination, size_t capacity, const ReturnedConnection& connection);

// A copy of the connection string for the trace, with the value of every
// password attribute replaced by a mask; cut at the end of destination.
void MaskPasswords(CountedText connection, wchar_t* destination, size_t capacity);
