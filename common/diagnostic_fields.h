// What the driver's records and the server's own share with every ODBC
// record: which fields are the header's, and how a text field is written
// into the caller's buffer.
#pragma once

#include <windows.h>
#include <sql.h>
#include <sqlext.h>
#include <wchar.h>

// A field of the diagnostic header rather than of a record.
inline bool IsDiagnosticHeaderField(SQLSMALLINT identifier) {
    switch (identifier) {
        case SQL_DIAG_CURSOR_ROW_COUNT:
        case SQL_DIAG_DYNAMIC_FUNCTION:
        case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
        case SQL_DIAG_NUMBER:
        case SQL_DIAG_RETURNCODE:
        case SQL_DIAG_ROW_COUNT:
            return true;
        default:
            return false;
    }
}

// A text field into a buffer of bytes bytes (none when target is null),
// cut to whole characters and terminated; the length is the whole text's,
// in bytes, and the answer SQL_SUCCESS_WITH_INFO when the text was cut.
inline SQLRETURN DeliverDiagnosticText(const wchar_t* text, void* target, SQLINTEGER bytes, SQLSMALLINT* length) {
    size_t characters = wcslen(text);
    if (length != nullptr) *length = static_cast<SQLSMALLINT>(characters * sizeof(wchar_t));
    if (target == nullptr) return SQL_SUCCESS;
    if (bytes < static_cast<SQLINTEGER>(sizeof(wchar_t))) return SQL_SUCCESS_WITH_INFO;
    size_t room = static_cast<size_t>(bytes) / sizeof(wchar_t) - 1;
    size_t copied = characters < room ? characters : room;
    wchar_t* written = static_cast<wchar_t*>(target);
    for (size_t i = 0; i < copied; ++i) written[i] = text[i];
    written[copied] = L'\0';
    return copied == characters ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
}
