// The count of a result's columns that came with its execute.
//
// With a server that counts an executed statement's result columns in the
// execute's own call (ExtFeatureExecuteWithColumns), the application's
// SQLNumResultCols right after the execute is answered from that count:
// the hosted driver's own answer to the same call at the same moment.  Any
// other call held on the statement in between ends it (the cursor may have
// changed); the diagnostic functions hold nothing and leave it.
#pragma once

#include "driver_handles.h"

// The execute held as the statement's current call counted `count`.
// A result of columns is an open cursor, which SQLCloseCursor closes.
inline void NoteColumnsCounted(DriverHandle* statement, SQLSMALLINT count) {
    statement->countedColumns = count;
    statement->countedAtCall = statement->heldCalls;
    statement->rowset.resultOpen = count > 0;
}

// In SQLNumResultCols: whether the count still answers it, and then the
// count (which answers a further SQLNumResultCols right after too).
inline bool TakeCountedColumns(DriverHandle* statement, SQLSMALLINT* count) {
    if (statement->countedAtCall == 0 || statement->heldCalls != statement->countedAtCall + 1) return false;
    *count = statement->countedColumns;
    statement->countedAtCall = statement->heldCalls;
    return true;
}
