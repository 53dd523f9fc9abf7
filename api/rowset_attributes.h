// The rowset attributes of each statement, kept by the driver in the
// statement's handle when the server speaks the extension: the array size
// and binding layout decide how a rowset's reply is laid into the
// application's buffers, and the pointers point into the application, so
// none of them goes to the server (the hosted driver never sees an array
// size above 1).  They are read and written only by calls on the statement,
// which hold it, and go with it.
#pragma once

#include "common/odbc_api.h"

struct RowsetAttributes {
    SQLULEN arraySize = 1;                 // SQL_ATTR_ROW_ARRAY_SIZE
    SQLULEN bindType = SQL_BIND_BY_COLUMN;  // SQL_ATTR_ROW_BIND_TYPE
    SQLULEN* bindOffset = nullptr;          // SQL_ATTR_ROW_BIND_OFFSET_PTR
    SQLULEN* rowsFetched = nullptr;         // SQL_ATTR_ROWS_FETCHED_PTR
    SQLUSMALLINT* rowStatus = nullptr;      // SQL_ATTR_ROW_STATUS_PTR
    // A rowset came back short: the server met the end of the result, so
    // the next fetch forward is SQL_NO_DATA without asking (the hosted
    // driver already said so, and some go on past their end).
    bool endOfData = false;
};

// Whether the driver keeps the attribute itself.
bool IsRowsetAttribute(SQLINTEGER attribute);

// The statement's attributes (the defaults when none was set); statement
// is a handle the entry point looked up.
RowsetAttributes FindRowsetAttributes(SQLHSTMT statement);

// Stores one attribute; false, changing nothing, when the value is not one
// ODBC allows (an array size of 0).
bool SetRowsetAttribute(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value);

// The attribute's value as SQLGetStmtAttr returns it (an integer or a
// pointer, SQLULEN-wide).
SQLULEN RowsetAttributeValue(const RowsetAttributes& attributes, SQLINTEGER attribute);

// Records whether the last rowset met the end of the result.  A statement
// whose cursor changes (executed, closed, a catalog function) forgets it.
void RememberEndOfData(SQLHSTMT statement, bool seen);
void CursorChanged(SQLHSTMT statement);
