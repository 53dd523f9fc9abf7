// The getters through the extension: the hosted driver's answer comes back
// in the reply and lands in the caller's outputs as ODBC defines them, at
// the caller's widths (the server's SQLLEN, SQLULEN and handles are 32-bit),
// lengths and truncation (01004, from the hosted driver) included.  Each
// makes one remote call in a reported guard (a failure is posted on the
// call's handle); a value that cannot be meaningful in this process (an
// address inside the server) is refused with HYC00 rather than handed over.
#pragma once

#include "call_diagnostics.h"
#include "common/odbc_api.h"
#include "extension_features.h"


SQLRETURN GetConnectAttrThroughExtension(const CallTarget& call, SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value,
                                         SQLINTEGER bufferLength, SQLINTEGER* stringLength);
SQLRETURN GetStmtAttrThroughExtension(const CallTarget& call, SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value,
                                      SQLINTEGER bufferLength, SQLINTEGER* stringLength);
// A statement attribute the driver keeps itself (the rowset's, the
// parameter set's) with its StringLength: the hosted driver is asked for it
// all the same, and its return code, records and StringLength are the
// answer, with the kept value.
SQLRETURN GetKeptStmtAttrThroughExtension(const CallTarget& call, SQLHSTMT statement, SQLINTEGER attribute, SQLULEN kept,
                                          SQLPOINTER value, SQLINTEGER* stringLength);
SQLRETURN GetCursorNameThroughExtension(const CallTarget& call, SQLHSTMT statement, SQLWCHAR* cursorName, SQLSMALLINT bufferLength,
                                        SQLSMALLINT* nameLength);
SQLRETURN GetDescFieldThroughExtension(const CallTarget& call, SQLHDESC descriptor, SQLSMALLINT recNumber, SQLSMALLINT fieldIdentifier,
                                       SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* stringLength);
SQLRETURN GetDescRecThroughExtension(const CallTarget& call, SQLHDESC descriptor, SQLSMALLINT recNumber, SQLWCHAR* name,
                                     SQLSMALLINT bufferLength, SQLSMALLINT* stringLength, SQLSMALLINT* type,
                                     SQLSMALLINT* subType, SQLLEN* length, SQLSMALLINT* precision,
                                     SQLSMALLINT* scale, SQLSMALLINT* nullable);
// The setters whose values the first interface cannot carry: the
// application's bytes go to the server, which keeps them with the handle.
// SQLSetDescRec sends Length bytes of Data (none without Data) and the
// values of StringLength and Indicator at the time of the call; SQLSetEnvAttr
// a driver-defined value of StringLength bytes, or a terminated text.
SQLRETURN SetDescRecThroughExtension(const CallTarget& call, SQLHDESC descriptor, SQLSMALLINT recNumber,
                                     SQLSMALLINT type, SQLSMALLINT subType, SQLLEN length, SQLSMALLINT precision,
                                     SQLSMALLINT scale, SQLPOINTER data, SQLLEN* stringLength, SQLLEN* indicator);
SQLRETURN SetEnvAttrThroughExtension(const CallTarget& call, SQLHENV environment, SQLINTEGER attribute,
                                     SQLPOINTER value, SQLINTEGER stringLength);

// Answers for the bridge: supported when the driver implements the function
// and the hosted driver supports it.
SQLRETURN GetFunctionsThroughExtension(const CallTarget& call, SQLHDBC connection, SQLUSMALLINT functionId, SQLUSMALLINT* supported);
