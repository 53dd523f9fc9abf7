// The registries of bound columns and bound parameters.
//
// The server allocates the buffers its ODBC driver reads and writes; the
// application's buffers live in this process.  Every bound column (SQLBindCol)
// and every bound parameter (SQLSetParam) is a BindingRecord pairing the two,
// kept per statement handle in a chained hash table, in the order the
// bindings were made.  The registry makes no remote call: freeing server
// buffers is the entry points' business (binding_release.h).
//
// Each registry has one lock and every operation takes it, so operations of
// several threads never interleave.  Callers that make remote calls or touch
// application memory between operations copy a record out (CopyBindingAt)
// rather than keeping a reference into the table.
#pragma once

#include <windows.h>

#include "LumetraOdbcExt.h"  // ServerAddress
#include "growable_array.h"
#include "transport/extension.h"

struct BindingRecord {
    unsigned long long statement = 0;  // the server's statement handle value
    void* clientValue = nullptr;       // the application's value buffer
    ServerAddress serverValue = 0;     // the server's value buffer
    int length = 0;                    // bytes copied between the value buffers
    long long* clientIndicator = nullptr;  // the application's 64-bit length/indicator, or null (none bound)
    ServerAddress serverIndicator = 0;     // the server's 32-bit length/indicator
    // The column or parameter number: binding the same number again replaces
    // the record, so that no transfer touches a buffer the application has
    // bound anew.
    unsigned short number = 0;
    // A parameter bound without an indicator: what goes to the server's
    // indicator instead (a fixed type's size, or SQL_NTS for text).
    long impliedIndicator = 0;
    // A column's record (the rules of column records below), its C type
    // and the application's BufferLength (low 32 bits).
    bool column = false;
    short targetType = 0;
    long bufferLength = 0;
    // A column the extension carries: no server pair, the rowset reply
    // brings what the hosted driver wrote.
    bool carried = false;
    // The server's indicator holds ExtUnwrittenIndicator, which the hosted
    // driver overwrites whenever it writes the column: a column it does not
    // write (the result has no such column) is told apart from one it did.
    bool armed = false;
    // A carried column bound since the hosted driver's columns were last
    // bound (deferred_binds.h).
    bool waitsForFetch = false;
};

// Which of its buffers a column record gave, as the extension names them.
inline short GivenBuffers(const BindingRecord& record) {
    return static_cast<short>((record.clientValue != nullptr ? ExtGivenData : 0) |
                              (record.clientIndicator != nullptr ? ExtGivenIndicator : 0));
}

// Whether a record can move data: every stored record can, and a transfer
// checks again rather than trust a copy.
inline bool IsTransferable(const BindingRecord& record) {
    return record.serverValue != 0 && record.length > 0 && record.clientValue != nullptr &&
           record.serverIndicator != 0;
}

typedef GrowableArray<BindingRecord> BindingList;

struct BindingNode {
    BindingNode* next;
    unsigned long long key;
    BindingList bindings;
};

// Bucket counts: primes, each roughly twice the one before.
const int BucketCountTableLength = 28;
extern const unsigned int BucketCountTable[BucketCountTableLength];

struct BindingRegistry {
    GrowableArray<BindingNode*> buckets;  // count = number of buckets; chain heads
    int entryCount = 0;                   // nodes in the table
    BindingList emptyBindingList;         // what statements without records get
    SRWLOCK lock = SRWLOCK_INIT;

    // Built at load with 53 buckets; destroyed at unload without any remote
    // call (server buffers still recorded then are the server's to drop).
    BindingRegistry();
    ~BindingRegistry();
    BindingRegistry(const BindingRegistry&) = delete;
    BindingRegistry& operator=(const BindingRegistry&) = delete;
};

// The two process-wide registries, constructed in this order.
extern BindingRegistry ColumnBindings;
extern BindingRegistry ParameterBindings;

// Results of AddBinding.
const int BindingStored = 1;
const int BindingRefused = 0;      // a value was zero (the application's indicator may be), or the length not positive
const int BindingOutOfMemory = -1;  // nothing recorded

// Stores record under record.statement.  A record of the same number is
// replaced in its place and copied to *displaced (which is zeroed otherwise);
// any other record is appended.  A parameter's record is refused when
// statement, clientValue, serverValue or serverIndicator is zero or the
// length is not positive (a negative length is never a byte count).  A
// column's needs a value buffer or an indicator (either may be null), a
// length of 0 or more, and a server pair unless the extension carries it.
// A refused call changes nothing.
int AddBinding(BindingRegistry& registry, const BindingRecord& record, BindingRecord* displaced);

// Overwrites the statement's record of record.number with record; false
// when there is none.
bool UpdateBinding(BindingRegistry& registry, const BindingRecord& record);

// Takes out the statement's record of that number; false when there is none.
bool RemoveBinding(BindingRegistry& registry, unsigned long long statement, unsigned short number,
                   BindingRecord* removed);

// Takes out the statement's first record; false when it has none left.
bool TakeFirstBinding(BindingRegistry& registry, unsigned long long statement, BindingRecord* taken);

// The statement's list, or the registry's empty list; never null.  The
// reference is only good while no other thread changes the registry.
const BindingList& FindBindings(BindingRegistry& registry, unsigned long long statement);

// The number of the statement's records, and a copy of the one at index
// (false past the end): the forms of FindBindings for a caller that makes
// remote calls between looks.
int CountBindings(BindingRegistry& registry, unsigned long long statement);
bool CopyBindingAt(BindingRegistry& registry, unsigned long long statement, int index, BindingRecord* record);

// Destroys the statement's node and its list.  Always 1.
int RemoveBindings(BindingRegistry& registry, unsigned long long statement);

// Inner operations of the table; the caller holds the lock.
BindingNode* Lookup(BindingRegistry& registry, unsigned long long key);
bool Insert(BindingRegistry& registry, unsigned long long key, const BindingList& list);
int Remove(BindingRegistry& registry, unsigned long long key);
bool Rehash(BindingRegistry& registry, unsigned int minimum);
void Clear(BindingRegistry& registry);
