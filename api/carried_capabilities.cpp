// What the bridge carries of the capabilities the hosted driver reports
// (see carried_capabilities.h).
#include "carried_capabilities.h"

#include "extension_features.h"

namespace {

// A cursor's attributes that need SQLSetPos (positioning, locking, updating
// and refreshing a row of the rowset) or SQLBulkOperations.
const SQLUINTEGER RowsetOperations = SQL_CA1_LOCK_NO_CHANGE | SQL_CA1_LOCK_EXCLUSIVE | SQL_CA1_LOCK_UNLOCK |
                                     SQL_CA1_POS_POSITION | SQL_CA1_POS_UPDATE | SQL_CA1_POS_DELETE |
                                     SQL_CA1_POS_REFRESH | SQL_CA1_BULK_ADD | SQL_CA1_BULK_UPDATE_BY_BOOKMARK |
                                     SQL_CA1_BULK_DELETE_BY_BOOKMARK | SQL_CA1_BULK_FETCH_BY_BOOKMARK;

// Whether the server carries every function of ODBC's Level 1 and Level 2
// interface conformance: the catalog functions, the positioned operations,
// SQLBrowseConnectW and SQLDescribeParam.
bool CarriesEveryLevel() {
    return CatalogFunctionsThroughExtension() && PositionedThroughExtension() && BrowseThroughExtension() &&
           ParametersTravelWithExecute();
}

}  // namespace

bool NarrowedInfo(SQLUSMALLINT infoType) {
    if (infoType == SQL_ODBC_INTERFACE_CONFORMANCE) return !CarriesEveryLevel();
    // Where the server carries both functions, every bit is the hosted
    // driver's to claim.
    if (PositionedThroughExtension()) return false;
    switch (infoType) {
        case SQL_POS_OPERATIONS:
        case SQL_LOCK_TYPES:
        case SQL_GETDATA_EXTENSIONS:
        case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1:
        case SQL_STATIC_CURSOR_ATTRIBUTES1:
        case SQL_KEYSET_CURSOR_ATTRIBUTES1:
        case SQL_DYNAMIC_CURSOR_ATTRIBUTES1: return true;
        default: return false;
    }
}

SQLUINTEGER CarriedCapabilities(SQLUSMALLINT infoType, SQLUINTEGER reported) {
    switch (infoType) {
        // Without the functions of the higher levels the bridge is Core.
        case SQL_ODBC_INTERFACE_CONFORMANCE: return reported > SQL_OIC_CORE ? SQL_OIC_CORE : reported;
        // Every operation of SQLSetPos, and its lock types.
        case SQL_POS_OPERATIONS:
        case SQL_LOCK_TYPES: return 0;
        // SQLGetData on another row of a block needs SQLSetPos to reach it.
        case SQL_GETDATA_EXTENSIONS: return reported & ~static_cast<SQLUINTEGER>(SQL_GD_BLOCK);
        case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1:
        case SQL_STATIC_CURSOR_ATTRIBUTES1:
        case SQL_KEYSET_CURSOR_ATTRIBUTES1:
        case SQL_DYNAMIC_CURSOR_ATTRIBUTES1: return reported & ~RowsetOperations;
        default: return reported;
    }
}
