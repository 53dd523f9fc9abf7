// SQLGetInfoW, SQLDescribeColW and SQLColAttributeW through the extension,
// with the caller's own outputs: what it left out reaches the hosted driver
// as null, its buffer as the length it gave, and the caller receives exactly
// what the hosted driver wrote (an integer at the caller's width).  Each makes one
// remote call in a reported guard.
#pragma once

#include "call_diagnostics.h"
#include "common/odbc_api.h"

SQLRETURN GetInfoThroughExtension(const CallTarget& call, SQLHDBC connection, SQLUSMALLINT infoType,
                                  SQLPOINTER infoValue, SQLSMALLINT bufferLength, SQLSMALLINT* stringLength);

SQLRETURN DescribeColThroughExtension(const CallTarget& call, SQLHSTMT statement, SQLUSMALLINT columnNumber,
                                      SQLWCHAR* columnName, SQLSMALLINT bufferLength, SQLSMALLINT* nameLength,
                                      SQLSMALLINT* dataType, SQLULEN* columnSize, SQLSMALLINT* decimalDigits,
                                      SQLSMALLINT* nullable);

SQLRETURN ColAttributeThroughExtension(const CallTarget& call, SQLHSTMT statement, SQLUSMALLINT columnNumber,
                                       SQLUSMALLINT fieldIdentifier, SQLPOINTER characterAttribute,
                                       SQLSMALLINT bufferLength, SQLSMALLINT* stringLength, SQLLEN* numericAttribute);
