// printf-style formatting into fixed wide-character buffers.
//
// The driver's texts (trace records, start-up names, connection strings,
// setup messages) are all built here, so that every conversion behaves the
// same whatever C run time the module is linked with.
#pragma once

#include <stdarg.h>
#include <stddef.h>

// Formats into destination, which holds capacity wide characters including
// the terminator.  Conversions: %s (wide string), %S (narrow string), %c,
// %d %i %u %x %X with the length prefixes l, h, ll and I64, %p (a pointer as
// 16 upper-case hexadecimal digits), %%; an optional '-' flag, '0' flag and
// field width.  A null string prints as "(null)".
//
// Returns the number of characters written before the terminator, or -1 when
// the text did not fit or the format is malformed.  The destination is always
// terminated when capacity is above 0: a text that does not fit is cut at
// the end of the buffer, never beyond it.
int FormatWide(wchar_t* destination, size_t capacity, const wchar_t* format, ...);
int FormatWideV(wchar_t* destination, size_t capacity, const wchar_t* format, va_list arguments);
