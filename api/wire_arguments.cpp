// Catalog names and statement texts prepared for the wire's counted arrays.
#include "wire_arguments.h"

#include <wchar.h>

namespace {

const size_t LongestCatalogName = 32766;  // with its terminator, 32767 fits 16 bits
const size_t LongestStatementText = 2147483646;

// The characters of a terminated text, reading no more than longest + 1 of
// them; false when there are more than longest.
bool CountTerminatedText(const SQLWCHAR* text, size_t longest, size_t* characters) {
    size_t count = wcsnlen(reinterpret_cast<const wchar_t*>(text), longest + 1);
    if (count > longest) return false;
    *characters = count;
    return true;
}

}  // namespace

bool PrepareCatalogName(SQLWCHAR* name, SQLSMALLINT nameLength, SQLWCHAR* emptySubstitute, WireName* wire) {
    wire->text = name;
    wire->length = nameLength;
    if (name == nullptr || nameLength == 0) {
        wire->text = emptySubstitute;
        wire->length = 0;
    }
    // The caller's length decides: a null name with SQL_NTS still sends its
    // terminator.
    if (nameLength == SQL_NTS) {
        size_t characters = 0;
        if (!CountTerminatedText(wire->text, LongestCatalogName, &characters)) return false;
        wire->length = static_cast<short>(characters + 1);
    }
    return true;
}

bool PrepareStatementText(SQLWCHAR* text, SQLINTEGER textLength, SQLWCHAR* emptySubstitute, SQLWCHAR** wireText,
                          long* wireLength) {
    *wireText = text;
    *wireLength = textLength;
    if (text == nullptr || textLength == 0) {
        *wireText = emptySubstitute;
        *wireLength = 0;
    }
    // Unlike a catalog name, the length after substitution decides: a null
    // text with SQL_NTS is sent empty with length 0.
    return StatementTextLength(*wireText, *wireLength, wireLength);
}

bool StatementTextLength(const SQLWCHAR* text, SQLINTEGER textLength, long* wireLength) {
    *wireLength = textLength;
    if (textLength != SQL_NTS) return true;
    size_t characters = 0;
    if (!CountTerminatedText(text, LongestStatementText, &characters)) return false;
    *wireLength = static_cast<long>(characters + 1);
    return true;
}
