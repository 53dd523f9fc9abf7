// The driver's own table of rowset attributes, one entry per statement that
// set one; a statement without an entry has ODBC's defaults.
#include "rowset_attributes.h"

#include <mutex>

#include "growable_array.h"

namespace {

std::mutex Lock;
GrowableArray<RowsetAttributes> Table;

int IndexOf(unsigned long long statement) {
    for (int i = 0; i < Table.count; ++i) {
        if (Table.items[i].statement == statement) return i;
    }
    return -1;
}

}  // namespace

bool IsRowsetAttribute(SQLINTEGER attribute) {
    switch (attribute) {
        case SQL_ATTR_ROW_ARRAY_SIZE:
        case SQL_ATTR_ROW_BIND_TYPE:
        case SQL_ATTR_ROW_BIND_OFFSET_PTR:
        case SQL_ATTR_ROWS_FETCHED_PTR:
        case SQL_ATTR_ROW_STATUS_PTR:
            return true;
        default:
            return false;
    }
}

RowsetAttributes FindRowsetAttributes(unsigned long long statement) {
    std::lock_guard<std::mutex> hold(Lock);
    int index = IndexOf(statement);
    if (index >= 0) return Table.items[index];
    RowsetAttributes defaults;
    defaults.statement = statement;
    return defaults;
}

bool SetRowsetAttribute(unsigned long long statement, SQLINTEGER attribute, SQLPOINTER value) {
    SQLULEN number = reinterpret_cast<SQLULEN>(value);
    if (attribute == SQL_ATTR_ROW_ARRAY_SIZE && number == 0) return false;
    std::lock_guard<std::mutex> hold(Lock);
    int index = IndexOf(statement);
    RowsetAttributes attributes;
    attributes.statement = statement;
    if (index >= 0) attributes = Table.items[index];
    switch (attribute) {
        case SQL_ATTR_ROW_ARRAY_SIZE: attributes.arraySize = number; break;
        case SQL_ATTR_ROW_BIND_TYPE: attributes.bindType = number; break;
        case SQL_ATTR_ROW_BIND_OFFSET_PTR: attributes.bindOffset = static_cast<SQLULEN*>(value); break;
        case SQL_ATTR_ROWS_FETCHED_PTR: attributes.rowsFetched = static_cast<SQLULEN*>(value); break;
        case SQL_ATTR_ROW_STATUS_PTR: attributes.rowStatus = static_cast<SQLUSMALLINT*>(value); break;
        default: return false;
    }
    return SetAtGrow(Table, index >= 0 ? index : Table.count, attributes);
}

SQLULEN RowsetAttributeValue(const RowsetAttributes& attributes, SQLINTEGER attribute) {
    switch (attribute) {
        case SQL_ATTR_ROW_ARRAY_SIZE: return attributes.arraySize;
        case SQL_ATTR_ROW_BIND_TYPE: return attributes.bindType;
        case SQL_ATTR_ROW_BIND_OFFSET_PTR: return reinterpret_cast<SQLULEN>(attributes.bindOffset);
        case SQL_ATTR_ROWS_FETCHED_PTR: return reinterpret_cast<SQLULEN>(attributes.rowsFetched);
        case SQL_ATTR_ROW_STATUS_PTR: return reinterpret_cast<SQLULEN>(attributes.rowStatus);
        default: return 0;
    }
}

void RememberEndOfData(unsigned long long statement, bool seen) {
    std::lock_guard<std::mutex> hold(Lock);
    int index = IndexOf(statement);
    if (index >= 0) {
        Table.items[index].endOfData = seen;
    } else if (seen) {
        RowsetAttributes attributes;
        attributes.statement = statement;
        attributes.endOfData = true;
        SetAtGrow(Table, Table.count, attributes);
    }
}

void CursorChanged(unsigned long long statement) { RememberEndOfData(statement, false); }

void ForgetRowsetAttributes(unsigned long long statement) {
    std::lock_guard<std::mutex> hold(Lock);
    int index = IndexOf(statement);
    if (index >= 0) RemoveAt(Table, index);
}
