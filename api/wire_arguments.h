// Arguments as the wire carries them.
//
// The wire counts strings in 16 or 32 bits, needs an array even for an
// absent string, and has 32-bit fields where ODBC has 64-bit SQLLEN values.
// These helpers turn a caller's argument into what travels.  A length that
// its wire field cannot hold is refused rather than sent as a different one.
#pragma once

#include "common/odbc_api.h"

#include "LumetraOdbcRpc.h"
#include "remote_handle.h"

// Whether a 64-bit value travels unchanged as a 32-bit long.
inline bool FitsWireLong(SQLLEN value) { return value >= -2147483647LL - 1 && value <= 2147483647LL; }

// Whether a pointer-sized integer value arrives intact as 32 bits: the upper
// half only repeats the lower half's sign (signed values) or is zero
// (unsigned values up to 4294967295).
inline bool FitsWire32Bits(SQLPOINTER value) {
    INT_PTR number = reinterpret_cast<INT_PTR>(value);
    return (number >= -2147483647LL - 1 && number <= 2147483647LL) ||
           (static_cast<UINT_PTR>(number) <= 0xFFFFFFFFull);
}

// The low 32 bits of a pointer-sized value.
inline long LowWireLong(SQLPOINTER value) {
    return static_cast<long>(static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(value)));
}

// The caller's output, or the driver's own variable or buffer standing in
// for one the caller left out (the wire's references must not be null); what
// arrives in the substitute is dropped.
template <typename T>
T* OutputOrSubstitute(T* output, T* substitute) {
    return output != nullptr ? output : substitute;
}

// A catalog name as it travels: the array (never null) and its count.
struct WireName {
    SQLWCHAR* text;
    short length;
};

// A null name or a zero length becomes the empty substitute with length 0;
// a length of SQL_NTS becomes the character count plus one, so that the
// terminator travels too (a null name with SQL_NTS is sent as the empty
// string with length 1); any other length goes unchanged.  Reads the name
// when its length is SQL_NTS, so it runs inside the guarded section.
// Returns false when the count does not fit 16 bits.
bool PrepareCatalogName(SQLWCHAR* name, SQLSMALLINT nameLength, SQLWCHAR* emptySubstitute, WireName* wire);

// The statement text of SQLPrepareW: a null text or a zero length becomes
// the empty substitute with length 0; then SQL_NTS becomes the character
// count plus one.  Returns false when the count does not fit 32 bits.
bool PrepareStatementText(SQLWCHAR* text, SQLINTEGER textLength, SQLWCHAR* emptySubstitute, SQLWCHAR** wireText,
                          long* wireLength);

// The length a statement text travels with: SQL_NTS becomes the character
// count plus one (the terminator travels too), any other length goes
// unchanged.  Reads the text when its length is SQL_NTS, so it runs inside
// the guarded section.  Returns false when the count does not fit 32 bits.
bool StatementTextLength(const SQLWCHAR* text, SQLINTEGER textLength, long* wireLength);
