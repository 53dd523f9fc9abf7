// The export list (driver/LumetraOdbcDriver.def) by function identifier,
// and what the bridge can carry of each on the server's interface.
// SQLGetEnvAttr, SQLGetStmtOption and SQLTransact are exported but do
// nothing, so they are not claimed.
#include "exported_functions.h"

#include <string.h>

#include "extension_features.h"
#include "value_tables.h"

namespace {

// Decides which ODBC functions the driver claims when an application asks SQLGetFunctions.
// DriverImplements takes an identifier, refuses it unless the table below holds it, and for
// functions that depend on an extension feature asks the matching predicate.
// KeepImplementedFunctions applies that decision to the hosted driver's answer in place, in
// whichever of three shapes the identifier selects, and FunctionAnswerWords gives the size of that
// shape, which the buffer must have. No decision is stored here, so a claim follows what the
// predicates answer at the time of the call.
const SQLUSMALLINT Implemented[] = {
    SQL_API_SQLALLOCCONNECT, SQL_API_SQLALLOCENV, SQL_API_SQLALLOCHANDLE, SQL_API_SQLALLOCSTMT,
    SQL_API_SQLBINDCOL, SQL_API_SQLBINDPARAM, SQL_API_SQLBINDPARAMETER, SQL_API_SQLCANCEL,
    SQL_API_SQLCLOSECURSOR, SQL_API_SQLCOLATTRIBUTE, SQL_API_SQLCOLUMNS, SQL_API_SQLCONNECT,
    SQL_API_SQLCOPYDESC, SQL_API_SQLDESCRIBECOL, SQL_API_SQLDESCRIBEPARAM, SQL_API_SQLDISCONNECT,
    SQL_API_SQLDRIVERCONNECT, SQL_API_SQLENDTRAN, SQL_API_SQLEXECDIRECT, SQL_API_SQLEXECUTE,
    SQL_API_SQLFETCH, SQL_API_SQLFETCHSCROLL, SQL_API_SQLFREECONNECT, SQL_API_SQLFREEENV,
    SQL_API_SQLFREEHANDLE, SQL_API_SQLFREESTMT, SQL_API_SQLGETCONNECTATTR, SQL_API_SQLGETCURSORNAME,
    SQL_API_SQLGETDATA, SQL_API_SQLGETDESCFIELD, SQL_API_SQLGETDESCREC, SQL_API_SQLGETDIAGFIELD,
    SQL_API_SQLGETDIAGREC, SQL_API_SQLGETFUNCTIONS, SQL_API_SQLGETINFO, SQL_API_SQLGETSTMTATTR,
    SQL_API_SQLGETTYPEINFO, SQL_API_SQLMORERESULTS, SQL_API_SQLNUMPARAMS, SQL_API_SQLNUMRESULTCOLS,
    SQL_API_SQLPARAMDATA, SQL_API_SQLPREPARE, SQL_API_SQLPUTDATA, SQL_API_SQLROWCOUNT,
    SQL_API_SQLSETCONNECTATTR, SQL_API_SQLSETCURSORNAME, SQL_API_SQLSETDESCFIELD, SQL_API_SQLSETDESCREC,
    SQL_API_SQLSETENVATTR, SQL_API_SQLSETPARAM, SQL_API_SQLSETSTMTATTR, SQL_API_SQLSPECIALCOLUMNS,
    SQL_API_SQLSTATISTICS, SQL_API_SQLTABLES, SQL_API_SQLPRIMARYKEYS, SQL_API_SQLFOREIGNKEYS,
    SQL_API_SQLPROCEDURES, SQL_API_SQLPROCEDURECOLUMNS, SQL_API_SQLTABLEPRIVILEGES, SQL_API_SQLCOLUMNPRIVILEGES,
    SQL_API_SQLNATIVESQL, SQL_API_SQLSETPOS, SQL_API_SQLBULKOPERATIONS, SQL_API_SQLBROWSECONNECT,
};

// What only the extension carries: on the first interface these always end
// in HYC00, so they are not claimed there.
const SQLUSMALLINT ThroughGetters[] = {SQL_API_SQLGETCONNECTATTR, SQL_API_SQLGETCURSORNAME, SQL_API_SQLGETDESCFIELD,
                                       SQL_API_SQLGETDESCREC};
const SQLUSMALLINT ThroughParameters[] = {SQL_API_SQLDESCRIBEPARAM, SQL_API_SQLNUMPARAMS};
const SQLUSMALLINT ThroughWholeValues[] = {SQL_API_SQLSETDESCREC};
const SQLUSMALLINT ThroughCatalog[] = {SQL_API_SQLPRIMARYKEYS,      SQL_API_SQLFOREIGNKEYS,
                                       SQL_API_SQLPROCEDURES,       SQL_API_SQLPROCEDURECOLUMNS,
                                       SQL_API_SQLTABLEPRIVILEGES, SQL_API_SQLCOLUMNPRIVILEGES};

// The number of words of SQL_API_ALL_FUNCTIONS's answer, ODBC 2's array.
const int AllFunctionsWords = 100;

}  // namespace

// The membership test comes first, so an identifier added to one of the smaller tables but not to
// Implemented is still refused. The smaller tables share no identifier, so their order does not
// matter. SQL_API_SQLFETCH, for instance, is in Implemented and in none of them, and falls through
// to true.
bool DriverImplements(SQLUSMALLINT functionId) {
    if (!TableHolds(Implemented, functionId)) return false;
    if (TableHolds(ThroughGetters, functionId)) return GettersThroughExtension();
    if (TableHolds(ThroughParameters, functionId)) return ParametersTravelWithExecute();
    if (TableHolds(ThroughWholeValues, functionId)) return WholeValuesThroughExtension();
    if (TableHolds(ThroughCatalog, functionId)) return CatalogFunctionsThroughExtension();
    if (functionId == SQL_API_SQLNATIVESQL) return NativeSqlThroughExtension();
    // Both need two features together, the rowsets and the positioned calls; a server that offers
    // one without the other gets neither function claimed.
    if (functionId == SQL_API_SQLSETPOS || functionId == SQL_API_SQLBULKOPERATIONS) return PositionedThroughExtension();
    if (functionId == SQL_API_SQLBROWSECONNECT) return BrowseThroughExtension();
    return true;
}

int FunctionAnswerWords(SQLUSMALLINT functionId) {
    // Any identifier other than the two collective ones asks about a single function and is
    // answered in one word.
    return functionId == SQL_API_ODBC3_ALL_FUNCTIONS ? SQL_API_ODBC3_ALL_FUNCTIONS_SIZE
           : functionId == SQL_API_ALL_FUNCTIONS     ? AllFunctionsWords
                                                     : 1;
}

void KeepImplementedFunctions(SQLUSMALLINT functionId, SQLUSMALLINT* supported) {
    if (functionId == SQL_API_ODBC3_ALL_FUNCTIONS) {
        // One bit per function identifier, 16 to a word.
        for (int word = 0; word < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE; ++word) {
            // The word is rebuilt from zero, so a bit survives when the hosted driver set it and
            // the bridge implements the function.
            SQLUSMALLINT bits = 0;
            for (int bit = 0; bit < 16; ++bit) {
                // Identifier 65 (SQLPrimaryKeys) is word 4, bit 1, since 4 * 16 + 1 = 65; 1001
                // (SQLAllocHandle) is word 62, bit 9.
                SQLUSMALLINT id = static_cast<SQLUSMALLINT>(word * 16 + bit);
                if ((supported[word] & (1u << bit)) != 0 && DriverImplements(id)) {
                    bits |= static_cast<SQLUSMALLINT>(1u << bit);
                }
            }
            // Stored after the inner loop, which still reads the hosted driver's bits from this
            // word.
            supported[word] = bits;
        }
    } else if (functionId == SQL_API_ALL_FUNCTIONS) {
        // The array has one entry for each identifier from 0 to 99. Functions numbered higher,
        // such as SQLAllocHandle at 1001, have no entry here and show up in the bitmap or when
        // asked for singly.
        for (int id = 0; id < AllFunctionsWords; ++id) {
            supported[id] = supported[id] != 0 && DriverImplements(static_cast<SQLUSMALLINT>(id)) ? SQL_TRUE : SQL_FALSE;
        }
    } else {
        *supported = *supported != 0 && DriverImplements(functionId) ? SQL_TRUE : SQL_FALSE;
    }
}
