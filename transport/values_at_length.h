// Parameter values at their own lengths, as RpcExtExecuteWithColumns
// carries them: for each parameter in order, for each of its ParamsetSize
// values, the 32-bit indicator, the 32-bit count of value bytes and those
// bytes, padded to 4.  The receiver lays them into the regions of
// RpcExtExecuteAsBound (ParamsetSize values of BufferLength bytes, then
// ParamsetSize indicators), zero past each value's bytes.  Shared by our
// server and the test double; the driver writes the form.
#pragma once

#include <string.h>

#include "LumetraOdbcExt.h"

// The bytes one value takes in the form.
inline long long ValueAtLengthBytes(long count) { return 8 + ((static_cast<long long>(count) + 3) & ~3LL); }

// The bytes of the regions the parameters take (full must hold them, zeroed);
// -1 for a negative length.
inline long long RegionsBytes(const ExtBoundParameter* parameters, long parameterCount, long paramsetSize) {
    long long total = 0;
    for (long p = 0; p < parameterCount; ++p) {
        if (parameters[p].BufferLength < 0) return -1;
        total += static_cast<long long>(paramsetSize) * (static_cast<long long>(parameters[p].BufferLength) + 4);
    }
    return total;
}

// Lays the values into full regions of the parameters' layout.  False
// when they do not fit it exactly: a count above its buffer's length, or
// the values ending early or late.
inline bool ExpandValuesAtLength(const ExtBoundParameter* parameters, long parameterCount, long paramsetSize,
                                 const unsigned char* values, long length, unsigned char* full) {
    long long at = 0;
    unsigned char* region = full;
    for (long p = 0; p < parameterCount; ++p) {
        long element = parameters[p].BufferLength;
        unsigned char* indicators = region + static_cast<long long>(paramsetSize) * element;
        for (long row = 0; row < paramsetSize; ++row) {
            if (length - at < 8) return false;
            long count = 0;
            memcpy(indicators + static_cast<long long>(row) * 4, values + at, 4);
            memcpy(&count, values + at + 4, 4);
            if (count < 0 || count > element || ValueAtLengthBytes(count) > length - at) return false;
            memcpy(region + static_cast<long long>(row) * element, values + at + 8, static_cast<size_t>(count));
            at += ValueAtLengthBytes(count);
        }
        region = indicators + static_cast<long long>(paramsetSize) * 4;
    }
    return at == length;
}
