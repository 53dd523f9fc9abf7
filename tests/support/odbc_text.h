// The small pieces of text the tests of the whole chain pass to and read
// from ODBC functions: a statement text as the wide functions take it, and
// bytes as hex for a transcript.
#pragma once

#include <windows.h>
#include <sql.h>

#include <string>

inline SQLWCHAR* Sql(std::wstring& text) { return reinterpret_cast<SQLWCHAR*>(&text[0]); }

inline std::string Hex(const void* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        unsigned char c = static_cast<const unsigned char*>(bytes)[i];
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}
