// The handles the driver gives the application.
//
// Every environment, connection, statement and descriptor the application
// holds is a DriverHandle of this process: it knows its type, its parent
// and its children, carries the server's handle value for the wire, and
// owns what the driver keeps for it (its call lock, its diagnostic records,
// and, for a statement, its rowset attributes here and its bindings and
// parameters in the driver's tables under its own key).  A value the application passes is looked up in a table of live
// handles before anything reads it, so a garbage, freed or wrongly typed
// handle is recognised without touching it or asking the server.
//
// A looked-up handle is referenced: it stays readable until the reference
// goes, even when another thread frees it meanwhile.
#pragma once

#include "common/odbc_api.h"

#include "LumetraOdbcRpc.h"  // hyper
#include "driver_diagnostics.h"
#include "growable_array.h"
#include "rowset_attributes.h"

struct HandleReplay;
struct RowDataCalls;

// Why the driver cut a handle's remote call short.
enum CallInterruption : LONG { NotInterrupted = 0, CancelledByApplication, TimedOut };

struct DriverHandle {
    SQLSMALLINT type = 0;              // SQL_HANDLE_ENV ... SQL_HANDLE_DESC
    hyper serverValue = 0;             // the server's own handle, as the wire carries it
    // The server generation (transport/bridge.h) that knows serverValue; 0
    // for an environment or connection not yet on any server.
    unsigned long serverGeneration = 0;
    DriverHandle* parent = nullptr;    // environment of a connection, connection of a statement...
    DriverHandle* firstChild = nullptr;
    DriverHandle* nextSibling = nullptr;
    // A descriptor a statement allocated by itself (SQL_ATTR_APP_ROW_DESC
    // and the others): it goes with its statement, never on its own.
    bool implicitDescriptor = false;
    // The driver's own records of the last call, and whether the server
    // served that call (its records then follow the driver's).
    DriverDiagnostics diagnostics;
    bool serverServedLastCall = false;
    // A statement's row-array attributes and end-of-data mark.
    RowsetAttributes rowset;
    // What a connection needs to be made again on another server (its
    // string and the attributes the application set), and an environment's
    // attributes; null until there is any.
    HandleReplay* replay = nullptr;
    // A connection: connected; its server stopped answering in the middle
    // of its work (its statements then answer as it does); a transaction
    // may be open (autocommit off and a statement ran since the last end).
    bool connected = false;
    // A connection being browsed (SQLBrowseConnectW): the application's
    // requests so far, terminated; null when none is under way.
    wchar_t* browseRequest = nullptr;
    volatile bool dead = false;
    bool manualCommit = false;
    bool transactionOpen = false;
    // A statement: executed and not yet closed or read to its end.
    bool cursorWork = false;
    // A statement: its execute waits for data at execution (NoteExecuted),
    // and SQLParamData asked for a parameter's data that has not come yet.
    bool awaitingData = false;
    bool dataAsked = false;
    // A statement: its rows' SQLGetData calls and the answers the fetch
    // brought (data_with_fetch.h); null until it reads with SQLGetData.
    RowDataCalls* dataCalls = nullptr;
    // A statement: the buffer its rowset fetches receive their replies in,
    // kept from one fetch to the next.
    GrowableArray<unsigned char> fetchReply;
    // A statement: SQLBindCol's columns wait for the next fetch
    // (deferred_binds.h); its row descriptor is one the application set.
    bool bindsDeferred = false;
    bool explicitRowDescriptor = false;
    // A statement: the SQLFreeStmt options kept for its next call
    // (deferred_frees.h), ExtBeforeClose and ExtBeforeUnbind bits.
    short keptFrees = 0;
    // A statement: its result's columns as its last execute counted them,
    // valid for the held call right after heldCalls reached countedAtCall
    // (counted_columns.h); heldCalls counts every call that held the handle.
    SQLSMALLINT countedColumns = 0;
    unsigned long countedAtCall = 0;
    unsigned long heldCalls = 0;
    // How long the handle's calls wait for the server, in seconds (0: as
    // long as it takes): a statement's query time-out, a connection's
    // connection and login time-outs.
    SQLULEN queryTimeout = 0;
    SQLUINTEGER connectionTimeout = 0;
    SQLUINTEGER loginTimeout = 0;
    // The thread whose call holds the handle, for SQLCancel from another,
    // and why that call was cut short.
    volatile DWORD callThread = 0;
    volatile LONG interruption = NotInterrupted;
    CRITICAL_SECTION callLock;         // one call at a time; re-entrant for its thread
    // Bookkeeping of the table: references held and whether it is still the
    // application's (a freed handle stays readable until its last reference).
    LONG references = 0;
    volatile bool live = false;
    DriverHandle* nextInTable = nullptr;
};

// The statement's wait for data at execution, as ODBC's state table has
// it.  An execute that answers SQL_NEED_DATA starts it; one refused while
// it lasts (SQL_ERROR) leaves it as it was.
inline void NoteExecuted(DriverHandle* statement, SQLRETURN result) {
    if (result == SQL_NEED_DATA) {
        statement->awaitingData = true;
        statement->dataAsked = false;
    } else if (result != SQL_ERROR) {
        statement->awaitingData = false;
    }
}

// SQLParamData answered `result`: SQL_NEED_DATA asks for a parameter's
// data; asked again before any of it came, it is refused and the wait goes
// on; any other answer ends the wait (the hosted driver's error too).
inline void NoteParamData(DriverHandle* statement, SQLRETURN result) {
    if (result == SQL_NEED_DATA) {
        statement->awaitingData = true;
        statement->dataAsked = true;
    } else if (!(result == SQL_ERROR && statement->awaitingData && statement->dataAsked)) {
        statement->awaitingData = false;
    }
}

// SQLPutData answered `result`: a piece that came answers the question.
inline void NotePutData(DriverHandle* statement, SQLRETURN result) {
    if (SQL_SUCCEEDED(result)) statement->dataAsked = false;
}

// The handle that takes the records of an environment that could not be
// allocated: ODBC posts them on the null environment handle.
DriverHandle* NullEnvironmentHandle();

// A new live handle wrapping the server's value, a child of parent (null
// for an environment); null when memory ran out.
DriverHandle* CreateDriverHandle(SQLSMALLINT type, hyper serverValue, DriverHandle* parent);

// The live handle of that type, referenced; null when the value is no live
// handle of ours of that type (the null handle included).
DriverHandle* AcquireDriverHandle(SQLSMALLINT type, SQLHANDLE value);

// Gives a reference back; a freed handle goes with its last reference.
void ReleaseDriverHandle(DriverHandle* handle);

// The handle is no longer the application's, nor are its children: every
// later look-up fails.  Each handle's state is released by releaseState
// (children before their parent) before it leaves the table.
typedef void (*HandleStateRelease)(DriverHandle* handle);
void RetireDriverHandle(DriverHandle* handle, HandleStateRelease releaseState);

// Whether any child of the handle satisfies the test.
typedef bool (*HandleTest)(const DriverHandle* handle);
bool AnyChild(const DriverHandle* handle, HandleTest test);

// Retires the handle's children only (a connection's statements and
// descriptors at SQLDisconnect).
void RetireDriverHandleChildren(DriverHandle* handle, HandleStateRelease releaseState);

// The descriptor the statement names by that server value: one of its
// implicit descriptors, or an explicit one of its connection that the
// application set; an implicit one is created when neither exists yet.
// Null when memory ran out.
DriverHandle* DescriptorHandleFor(DriverHandle* statement, hyper serverValue);

// The key a statement's records are kept under in the driver's tables:
// its own address, which no other live handle shares.
inline unsigned long long HandleKey(const DriverHandle* handle) {
    return static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(handle));
}
