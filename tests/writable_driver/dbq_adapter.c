/*
 * A writable stand-in for the hosted Access driver, for the tests: SQLite's
 * ODBC driver, which reads the database file from Database= where the
 * server's connection strings name it DBQ=.
 *
 * Loaded by unixODBC as the driver.  It defines only SQLDriverConnect,
 * which rewrites the keyword and calls SQLite's; unixODBC finds every other
 * function in SQLite's library, a dependency of this one.  SQLite's library
 * is ANSI-only and so is this one: a wide function here would make unixODBC
 * take the pair for a Unicode driver and call wide functions SQLite lacks.
 * Linux code, built for i386 (the server) and amd64 (in-process use) by
 * build.sh; never part of the product.
 */
#include <ctype.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

typedef short SQLRETURN;
typedef short SQLSMALLINT;
typedef unsigned short SQLUSMALLINT;
typedef void* SQLHDBC;
typedef void* SQLHWND;
typedef unsigned char SQLCHAR;

typedef SQLRETURN (*DriverConnectFunction)(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                           SQLSMALLINT*, SQLUSMALLINT);

static const SQLSMALLINT NullTerminated = -3; /* SQL_NTS */
static const SQLRETURN Error = -1;            /* SQL_ERROR */

/* SQLite's SQLDriverConnect, from the library this one depends on. */
static DriverConnectFunction SqliteDriverConnect(void) {
    static DriverConnectFunction found = 0;
    if (found == 0) {
        void* library = dlopen(SQLITE_ODBC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library != 0) found = (DriverConnectFunction)dlsym(library, "SQLDriverConnect");
    }
    return found;
}

/* The connection string with every DBQ= that begins an attribute written
   as Database=; a fresh string the caller frees, or null. */
static char* RewriteDbq(const char* in, size_t length) {
    char* out = malloc(length * 2 + 1);
    size_t written = 0;
    int attributeStart = 1;
    if (out == 0) return 0;
    for (size_t i = 0; i < length; ++i) {
        if (attributeStart && i + 4 <= length && toupper((unsigned char)in[i]) == 'D' &&
            toupper((unsigned char)in[i + 1]) == 'B' && toupper((unsigned char)in[i + 2]) == 'Q' && in[i + 3] == '=') {
            memcpy(out + written, "Database=", 9);
            written += 9;
            i += 3;
            attributeStart = 0;
            continue;
        }
        out[written++] = in[i];
        attributeStart = in[i] == ';';
    }
    out[written] = 0;
    return out;
}

SQLRETURN SQLDriverConnect(SQLHDBC connection, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                           SQLSMALLINT outMax, SQLSMALLINT* outLength, SQLUSMALLINT completion) {
    DriverConnectFunction connect = SqliteDriverConnect();
    if (connect == 0) return Error;
    if (in == 0) return connect(connection, window, in, inLength, out, outMax, outLength, completion);
    size_t length = inLength == NullTerminated ? strlen((const char*)in) : (size_t)(inLength < 0 ? 0 : inLength);
    char* rewritten = RewriteDbq((const char*)in, length);
    if (rewritten == 0) return Error;
    SQLRETURN result = connect(connection, window, (SQLCHAR*)rewritten, NullTerminated, out, outMax, outLength,
                               completion);
    free(rewritten);
    return result;
}
