// The rowset attributes, in the statement's own handle.
#include "rowset_attributes.h"

#include "driver_handles.h"
#include "transport/extension.h"

namespace {

// The cast is unchecked, so the handle must already be one the entry point looked up. The
// reference is to the live state in the handle: what the setters write through it stays for later
// calls.
RowsetAttributes& AttributesOf(SQLHSTMT statement) { return static_cast<DriverHandle*>(statement)->rowset; }

}  // namespace

// Returns a copy. FetchRowset reads its marks from this snapshot before it clears them in the
// handle, so later Remember calls do not show in it.
RowsetAttributes FindRowsetAttributes(SQLHSTMT statement) { return AttributesOf(statement); }

bool SetRowsetAttribute(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value) {
    SQLULEN number = reinterpret_cast<SQLULEN>(value);
    // Tested before anything is stored, so a refused size leaves the previous one in force. The
    // value pointer itself carries the integer here and is not dereferenced.
    if (attribute == SQL_ATTR_ROW_ARRAY_SIZE && (number == 0 || number > static_cast<SQLULEN>(ExtRowArrayLimit))) {
        return false;
    }
    RowsetAttributes& attributes = AttributesOf(statement);
    switch (attribute) {
        case SQL_ATTR_ROW_ARRAY_SIZE: attributes.arraySize = number; break;
        case SQL_ATTR_ROW_BIND_TYPE: attributes.bindType = number; break;
        // Only the address is kept. RowAddress reads through it for each cell, so the application
        // can move its buffers between fetches without setting the attribute again.
        case SQL_ATTR_ROW_BIND_OFFSET_PTR: attributes.bindOffset = static_cast<SQLULEN*>(value); break;
        case SQL_ATTR_ROWS_FETCHED_PTR: attributes.rowsFetched = static_cast<SQLULEN*>(value); break;
        case SQL_ATTR_ROW_STATUS_PTR: attributes.rowStatus = static_cast<SQLUSMALLINT*>(value); break;
        case SQL_ATTR_ROW_OPERATION_PTR: attributes.rowOperations = static_cast<SQLUSMALLINT*>(value); break;
        default: return false;
    }
    return true;
}

SQLULEN RowsetAttributeValue(const RowsetAttributes& attributes, SQLINTEGER attribute) {
    switch (attribute) {
        case SQL_ATTR_ROW_ARRAY_SIZE: return attributes.arraySize;
        case SQL_ATTR_ROW_BIND_TYPE: return attributes.bindType;
        case SQL_ATTR_ROW_BIND_OFFSET_PTR: return reinterpret_cast<SQLULEN>(attributes.bindOffset);
        case SQL_ATTR_ROWS_FETCHED_PTR: return reinterpret_cast<SQLULEN>(attributes.rowsFetched);
        case SQL_ATTR_ROW_STATUS_PTR: return reinterpret_cast<SQLULEN>(attributes.rowStatus);
        case SQL_ATTR_ROW_OPERATION_PTR: return reinterpret_cast<SQLULEN>(attributes.rowOperations);
        default: return 0;
    }
}

void RememberEndOfData(SQLHSTMT statement, bool seen) { AttributesOf(statement).endOfData = seen; }

void RememberPastShortRowset(SQLHSTMT statement, bool past) { AttributesOf(statement).pastShortRowset = past; }

void CursorChanged(SQLHSTMT statement) {
    RowsetAttributes& attributes = AttributesOf(statement);
    attributes.endOfData = false;
    attributes.pastShortRowset = false;
    // Stays set until a fetch that uses the server's blocks takes it through TakeRearm; FetchExact
    // does not. Clearing endOfData above lets the next forward fetch reach the server instead of
    // answering SQL_NO_DATA at once.
    attributes.rearm = true;
    attributes.resultOpen = false;
}

bool TakeRearm(SQLHSTMT statement) {
    RowsetAttributes& attributes = AttributesOf(statement);
    bool rearm = attributes.rearm;
    attributes.rearm = false;
    return rearm;
}
