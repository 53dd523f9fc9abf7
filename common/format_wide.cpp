// The driver's own printf-style formatter.  It knows exactly the conversions
// the driver's texts use, with Microsoft's meaning for %s, %S, %p and %I64,
// and never writes past the end of the destination.
#include "format_wide.h"

#include <stdint.h>

namespace {

// Output position in a bounded destination; remembers whether anything was
// cut so that the caller can report it.
struct WideSink {
    // The buffer belongs to the caller; the sink only borrows it for one FormatWideV call.
    wchar_t* destination;
    size_t capacity;
    // Stays at or below capacity - 1, so there is room for the terminator at this index at any
    // moment.
    size_t length;
    bool truncated;
};

// Every character of the output goes through here, which makes this the only bounds check the
// formatter needs besides the one on capacity at entry.
void Put(WideSink& sink, wchar_t c) {
    // The + 1 holds back the terminator's place: with a capacity of 8, seven characters are stored
    // and the eighth sets truncated.
    if (sink.length + 1 < sink.capacity) {
        sink.destination[sink.length++] = c;
    } else {
        sink.truncated = true;
    }
}

// Writes text padded to width; a text longer than width is written whole. "-42" with width 6 gives
// three pads: "-00042" with the '0' flag, "   -42" without it.
void PutPadded(WideSink& sink, const wchar_t* text, size_t textLength, int width, bool leftAlign,
               wchar_t pad) {
    size_t padding = width > 0 && static_cast<size_t>(width) > textLength ? width - textLength : 0;
    // Zero padding goes after a sign, as printf does.
    size_t start = 0;
    if (pad == L'0' && !leftAlign && textLength > 0 && text[0] == L'-') {
        Put(sink, L'-');
        start = 1;
    }
    if (!leftAlign) {
        for (size_t i = 0; i < padding; ++i) Put(sink, pad);
    }
    for (size_t i = start; i < textLength; ++i) Put(sink, text[i]);
    if (leftAlign) {
        // Blanks whatever pad says, since zeros after a number would change its value: '-'
        // overrides '0'.
        for (size_t i = 0; i < padding; ++i) Put(sink, L' ');
    }
}

// Writes value in the given base into the end of digits; returns the count.
size_t FormatUnsigned(uint64_t value, unsigned base, bool upper, wchar_t* digits, size_t room) {
    const wchar_t* symbols = upper ? L"0123456789ABCDEF" : L"0123456789abcdef";
    size_t count = 0;
    // The test comes last so that 0 still yields one digit.
    do {
        digits[room - 1 - count] = symbols[value % base];
        value /= base;
        ++count;
    } while (value != 0 && count < room);
    return count;
}

// Selects the type an integer argument is read with; for %s, Short also switches to narrow text.
enum class LengthPrefix { Default, Short, Long, LongLong };

}  // namespace

int FormatWideV(wchar_t* destination, size_t capacity, const wchar_t* format, va_list arguments) {
    if (destination == nullptr || capacity == 0) return -1;
    WideSink sink{destination, capacity, 0, false};
    bool malformed = format == nullptr;

    // malformed is tested before *p: a null format is never read, and a format that ends just
    // after '%' stops here, before p, by then past the terminator, is used.
    for (const wchar_t* p = format; !malformed && *p != L'\0'; ++p) {
        if (*p != L'%') {
            Put(sink, *p);
            continue;
        }
        ++p;
        bool leftAlign = false;
        wchar_t pad = L' ';
        // Flags may come in any order or be repeated. A leading 0 is taken here, so "%08x" means
        // pad with zeros to width 8.
        for (;; ++p) {
            if (*p == L'-') {
                leftAlign = true;
            } else if (*p == L'0') {
                pad = L'0';
            } else {
                break;
            }
        }
        int width = 0;
        while (*p >= L'0' && *p <= L'9') {
            width = width * 10 + (*p - L'0');
            // Clamped at each digit, so the product above cannot overflow however many digits the
            // format holds.
            if (width > 4096) width = 4096;
            ++p;
        }
        // "ll" has to be tried before "l", or the second l would be taken for the conversion and
        // rejected.
        LengthPrefix prefix = LengthPrefix::Default;
        if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
            prefix = LengthPrefix::LongLong;
            p += 3;
        } else if (p[0] == L'l' && p[1] == L'l') {
            prefix = LengthPrefix::LongLong;
            p += 2;
        } else if (*p == L'l') {
            prefix = LengthPrefix::Long;
            ++p;
        } else if (*p == L'h') {
            prefix = LengthPrefix::Short;
            ++p;
        }

        // Large enough for the longest case: 20 decimal digits of a 64-bit value and a sign.
        wchar_t digits[24];
        const size_t room = sizeof(digits) / sizeof(digits[0]);
        switch (*p) {
            case L'%':
                Put(sink, L'%');
                break;
            case L'c': {
                // Variadic calls promote a character to int, so it must be read back as one.
                wchar_t c = static_cast<wchar_t>(va_arg(arguments, int));
                PutPadded(sink, &c, 1, width, leftAlign, L' ');
                break;
            }
            case L's':
            case L'S': {
                // Microsoft's wide printf: %s is a wide string, %S a narrow one.
                if (*p == L's' && prefix != LengthPrefix::Short) {
                    const wchar_t* text = va_arg(arguments, const wchar_t*);
                    if (text == nullptr) text = L"(null)";
                    size_t length = 0;
                    while (text[length] != L'\0') ++length;
                    PutPadded(sink, text, length, width, leftAlign, L' ');
                } else {
                    const char* text = va_arg(arguments, const char*);
                    if (text == nullptr) text = "(null)";
                    size_t length = 0;
                    while (text[length] != '\0') ++length;
                    size_t padding = width > 0 && static_cast<size_t>(width) > length ? width - length : 0;
                    if (!leftAlign) for (size_t i = 0; i < padding; ++i) Put(sink, L' ');
                    for (size_t i = 0; i < length; ++i) {
                        // Each byte becomes one character with no code page applied. Going through
                        // unsigned char keeps 0xE9 as 0x00E9 instead of sign-extending it to
                        // 0xFFE9.
                        Put(sink, static_cast<wchar_t>(static_cast<unsigned char>(text[i])));
                    }
                    if (leftAlign) for (size_t i = 0; i < padding; ++i) Put(sink, L' ');
                }
                break;
            }
            case L'd':
            case L'i': {
                int64_t value;
                // The type read must match the one passed, or this and later arguments come out
                // wrong.
                if (prefix == LengthPrefix::LongLong) {
                    value = va_arg(arguments, long long);
                } else if (prefix == LengthPrefix::Long) {
                    value = va_arg(arguments, long);
                } else if (prefix == LengthPrefix::Short) {
                    // Passed as int and cut back here: 65535 prints as -1.
                    value = static_cast<short>(va_arg(arguments, int));
                } else {
                    value = va_arg(arguments, int);
                }
                // Negated as unsigned, because the lowest 64-bit value has no positive counterpart
                // in int64_t.
                uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
                size_t count = FormatUnsigned(magnitude, 10, false, digits, room);
                // Puts the sign just before the first digit and counts it; PutPadded looks for it
                // there when padding with zeros.
                if (value < 0) digits[room - 1 - count++] = L'-';
                PutPadded(sink, digits + room - count, count, width, leftAlign, pad);
                break;
            }
            case L'u':
            case L'x':
            case L'X': {
                uint64_t value;
                if (prefix == LengthPrefix::LongLong) {
                    value = va_arg(arguments, unsigned long long);
                } else if (prefix == LengthPrefix::Long) {
                    value = va_arg(arguments, unsigned long);
                } else if (prefix == LengthPrefix::Short) {
                    value = static_cast<unsigned short>(va_arg(arguments, unsigned int));
                } else {
                    value = va_arg(arguments, unsigned int);
                }
                unsigned base = *p == L'u' ? 10 : 16;
                size_t count = FormatUnsigned(value, base, *p == L'X', digits, room);
                PutPadded(sink, digits + room - count, count, width, leftAlign, pad);
                break;
            }
            case L'p': {
                // A pointer-sized value as 16 upper-case hexadecimal digits.
                uint64_t value = reinterpret_cast<uintptr_t>(va_arg(arguments, void*));
                // Leading zeros are kept, so 32-bit pointers also take 16 digits; flags and width
                // have no effect.
                for (int shift = 60; shift >= 0; shift -= 4) {
                    Put(sink, L"0123456789ABCDEF"[(value >> shift) & 0xF]);
                }
                break;
            }
            default:
                // An unknown conversion ends the formatting, since the type of its argument, and
                // so the place of the next, is unknown.
                malformed = true;
                break;
        }
    }

    // Reached on failure too: the text so far stays readable, which AppendFormatted in trace.cpp
    // relies on when it ignores the result.
    sink.destination[sink.length] = L'\0';
    if (malformed || sink.truncated) return -1;
    return static_cast<int>(sink.length);
}

int FormatWide(wchar_t* destination, size_t capacity, const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int written = FormatWideV(destination, capacity, format, arguments);
    va_end(arguments);
    return written;
}
