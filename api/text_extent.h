// How much of a text answer a conforming driver writes into a buffer: the
// text and its terminator, cut to the buffer.  The driver delivers exactly
// that much of the server's reply, and leaves the rest of the caller's
// buffer as it was.
#pragma once

#include <stddef.h>

// Units (bytes or characters, as the function counts) of a text of
// `length` units written into a buffer of `bufferLength` units with a
// terminator of `terminatorUnits`; 0 for a negative length or no buffer.
inline size_t WrittenTextUnits(long length, long bufferLength, size_t terminatorUnits) {
    if (length < 0 || bufferLength <= 0) return 0;
    long long whole = static_cast<long long>(length) + static_cast<long long>(terminatorUnits);
    return static_cast<size_t>(whole < bufferLength ? whole : bufferLength);
}
