// The rowset attributes of each statement, kept by the driver in the
// statement's handle whatever the server speaks: the array size and binding
// layout decide how a rowset is laid into the application's buffers, and
// the pointers point into the application, so none of them goes to the
// server as it is (the first interface would have the hosted driver write
// rows past the server's one-row blocks, and count and statuses into the
// server's memory).  They are read and written only by calls on the
// statement, which hold it, and go with it.
#pragma once

#include "common/odbc_api.h"
#include "kept_attributes.h"

struct RowsetAttributes {
    SQLULEN arraySize = 1;                 // SQL_ATTR_ROW_ARRAY_SIZE
    SQLULEN bindType = SQL_BIND_BY_COLUMN;  // SQL_ATTR_ROW_BIND_TYPE
    SQLULEN* bindOffset = nullptr;          // SQL_ATTR_ROW_BIND_OFFSET_PTR
    SQLULEN* rowsFetched = nullptr;         // SQL_ATTR_ROWS_FETCHED_PTR
    SQLUSMALLINT* rowStatus = nullptr;      // SQL_ATTR_ROW_STATUS_PTR
    SQLUSMALLINT* rowOperations = nullptr;  // SQL_ATTR_ROW_OPERATION_PTR
    // The end of the result was met: the next fetch forward is SQL_NO_DATA
    // without asking (the hosted driver already said so, and some start
    // the result again when asked once more).
    bool endOfData = false;
    // The last rowset came back short from fetches of one row at a time:
    // the hosted cursor stands past the end, where a driver fetching the
    // whole rowset would stand on it, and SQLGetData answers SQL_NO_DATA
    // as such a driver does there.
    bool pastShortRowset = false;
    // The cursor changed: the server's indicators of the bound columns
    // hold the last result's values and are marked unwritten again before
    // the next fetch of the first interface.
    bool rearm = false;
    // The statement's execute counted result columns (counted_columns.h):
    // a cursor is open until the cursor changes.
    bool resultOpen = false;
};

// The statement's attributes (the defaults when none was set); statement
// is a handle the entry point looked up.
RowsetAttributes FindRowsetAttributes(SQLHSTMT statement);

// Stores one attribute (SQL_ATTR_ROW_OPERATION_PTR too, which the driver
// keeps where the server carries positioned operations); false, changing
// nothing, when the value is not one the driver takes: an array size of 0,
// or one of more rows than a rowset of the server may hold
// (ExtRowArrayLimit).
bool SetRowsetAttribute(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value);

// The attribute's value as SQLGetStmtAttr returns it (an integer or a
// pointer, SQLULEN-wide).
SQLULEN RowsetAttributeValue(const RowsetAttributes& attributes, SQLINTEGER attribute);

// Records whether the last fetch met the end of the result, and whether it
// stands past a short rowset; a statement whose cursor changes (executed,
// closed, a catalog function) forgets both and rearms its columns.
void RememberEndOfData(SQLHSTMT statement, bool seen);
void RememberPastShortRowset(SQLHSTMT statement, bool past);
void CursorChanged(SQLHSTMT statement);
// Whether the cursor changed since the last look; the look clears it.
bool TakeRearm(SQLHSTMT statement);
