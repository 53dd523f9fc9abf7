// How much of a text answer a conforming driver writes into a buffer: the
// text and its terminator, cut to the buffer.  The driver delivers exactly
// that much of the server's reply, and leaves the rest of the caller's
// buffer as it was.
#pragma once

#include <stddef.h>

#include "common/c_type_sizes.h"
#include "common/odbc_api.h"

// Units (bytes or characters, as the function counts) of a text of
// `length` units written into a buffer of `bufferLength` units with a
// terminator of `terminatorUnits`; 0 for a negative length or no buffer.
inline size_t WrittenTextUnits(long length, long bufferLength, size_t terminatorUnits) {
    if (length < 0 || bufferLength <= 0) return 0;
    long long whole = static_cast<long long>(length) + static_cast<long long>(terminatorUnits);
    return static_cast<size_t>(whole < bufferLength ? whole : bufferLength);
}

// Bytes of a wide text of `length` bytes written into a buffer of
// `bufferLength` bytes: whole characters, the terminator among them (a
// buffer of one byte holds none).
inline size_t WrittenWideTextBytes(long length, long bufferLength) {
    return WrittenTextUnits(length / 2, bufferLength / 2, 1) * 2;
}

// Bytes of a wide text a driver wrote into a buffer of `bufferLength`
// bytes that was all zeros before: up to and with its terminator, or the
// whole buffer when it holds none (a text cut without one, as some drivers
// leave a buffer of an odd length).  The text is read, not its reported
// length, which some drivers count in characters.
inline size_t WideTextBytesUpToTerminator(const unsigned char* text, long bufferLength) {
    if (bufferLength <= 0) return 0;
    for (long at = 0; at + 1 < bufferLength; at += 2) {
        if (text[at] == 0 && text[at + 1] == 0) return static_cast<size_t>(at + 2);
    }
    return static_cast<size_t>(bufferLength);
}

// Bytes of a column's value a conforming driver writes into a buffer of
// `cell` bytes of a C type, given the indicator it reports: a fixed-size
// value whole, text up to and with its terminator, binary data up to its
// length, the whole buffer when the length is not known.
inline long WrittenValueBytes(SQLSMALLINT targetType, long cell, long indicator) {
    if (FixedCTypeSize(targetType) > 0 || indicator < 0) return cell;
    switch (targetType) {
        case SQL_C_CHAR:
            return static_cast<long>(WrittenTextUnits(indicator, cell, 1));
        case SQL_C_WCHAR:
            return static_cast<long>(WrittenWideTextBytes(indicator, cell));
        case SQL_C_BINARY:
            return indicator < cell ? indicator : cell;
        default:
            return cell;
    }
}

// The bytes of a text from the first through the first terminator of
// `unit` bytes at or after `from`, the whole buffer of `element` bytes when
// none is within it: a driver that reads a text to its terminator rather
// than its length reads as much.
inline long ThroughTerminator(const unsigned char* value, long from, long element, long unit) {
    for (long at = from; at + unit <= element; at += unit) {
        bool zero = true;
        for (long b = 0; b < unit; ++b) zero = zero && value[at + b] == 0;
        if (zero) return at + unit;
    }
    return element;
}

// The bytes of an input value of a C type a hosted driver may read from a
// buffer of `element` bytes, given its length/indicator: a text's up to its
// length or terminator, binary data's length, all of any other value.
inline long InputValueBytes(SQLSMALLINT valueType, const unsigned char* value, long long indicator, long element) {
    if (FixedCTypeSize(valueType) > 0) return element;
    long length = indicator >= 0 && indicator < element ? static_cast<long>(indicator) : element;
    if (valueType == SQL_C_CHAR || valueType == SQL_C_WCHAR) {
        long unit = valueType == SQL_C_WCHAR ? 2 : 1;
        if (indicator == SQL_NTS) return ThroughTerminator(value, 0, element, unit);
        return indicator >= 0 && length < element ? ThroughTerminator(value, length, element, unit) : element;
    }
    return valueType == SQL_C_BINARY ? length : element;
}
