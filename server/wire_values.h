// Conversions between what travels on the wire and what the hosted driver
// takes: 64-bit handle values, counted texts, and output buffers that the
// driver may write beyond the count the client asked for.
#pragma once

#include <windows.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <rpc.h>
#include <rpcndr.h>

#include <string>

#include "transport/extension.h"

// Handles travel as 64-bit values.  A value whose upper half is set cannot
// be a handle of this 32-bit process: it is refused instead of truncated.
inline bool FitsThisProcess(hyper value) {
    return sizeof(void*) == 8 || (static_cast<unsigned long long>(value) >> 32) == 0;
}

inline SQLHANDLE ToHandle(hyper value) { return reinterpret_cast<SQLHANDLE>(static_cast<ULONG_PTR>(value)); }

inline hyper FromHandle(SQLHANDLE handle) { return static_cast<hyper>(reinterpret_cast<ULONG_PTR>(handle)); }

// Refuses a handle that cannot be one of this process.
#define REQUIRE_HANDLE(value)                                       \
    do {                                                            \
        if (!FitsThisProcess(value)) return SQL_INVALID_HANDLE;     \
    } while (0)

// A counted text as it arrived, up to its first terminator within the
// count (the driver counts the terminator of SQL_NTS texts).
struct CountedText {
    std::wstring text;
    bool present = false;  // false for a count of 0 or less

    // The pointer for the hosted driver: null when nothing was sent.
    SQLWCHAR* Pointer() { return present ? reinterpret_cast<SQLWCHAR*>(&text[0]) : nullptr; }
    // For catalog names: an empty name means "no name" (the driver sends a
    // caller's null name as an empty text).
    SQLWCHAR* NameOrNull() { return present && !text.empty() ? reinterpret_cast<SQLWCHAR*>(&text[0]) : nullptr; }
    SQLSMALLINT ShortLength() const { return present ? static_cast<SQLSMALLINT>(text.size()) : 0; }
    SQLINTEGER Length() const { return present ? static_cast<SQLINTEGER>(text.size()) : 0; }
};

CountedText TakeText(const wchar_t* text, long count);

// A text that travelled as its first character only, with the length the
// client gave: a terminated text of that one character (empty for a
// terminator), so that the hosted driver reads nothing beyond it.
std::wstring FirstCharacterText(const wchar_t* first);

// Zeroed memory for an output of the hosted driver, at least `minimum`
// bytes: integer-valued outputs are written whole whatever the buffer
// length, so small or zero counts from the client must not size the buffer
// the driver writes into.  CopyTo gives the client exactly its count.
// Allocation may fail for a huge count; the procedure then answers
// SQL_ERROR without calling the hosted driver.
struct OutputBuffer {
    unsigned char* bytes = nullptr;

    OutputBuffer(long count, long minimum);
    ~OutputBuffer();
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    bool Failed() const { return bytes == nullptr; }
    void* Pointer() { return bytes; }
    void CopyTo(unsigned char* target, long count) const;
};

#define REQUIRE_BUFFER(buffer)                          \
    do {                                                \
        if ((buffer).Failed()) return SQL_ERROR;        \
    } while (0)

// Memory for an output the hosted driver writes into a buffer that the
// application described as `count` bytes.  Some drivers write outside the
// length they are given (a whole text into a buffer of 0 or 1 bytes, after
// it or before it; unixODBC's copy of a text it answers itself into a
// buffer of 0 or 1 bytes has no end at all): room on both sides takes
// such a write inside memory of its own, and the buffer's pages end at one
// that cannot be written, so that a copy without end faults there instead
// of running over the rest of this process's heap.  A pattern over the
// whole memory tells afterwards what was written.
struct GuardedOutput {
    void* pages = nullptr;            // the whole reservation, the last page inaccessible
    unsigned char* front = nullptr;   // the room in front of the buffer
    unsigned char* bytes = nullptr;   // the buffer, its room after it ending at the inaccessible page
    long size = 0;                    // of the buffer and the room after it

    // At least `minimum` bytes before the room for overruns.
    GuardedOutput(long count, long minimum);
    ~GuardedOutput();
    GuardedOutput(const GuardedOutput&) = delete;
    GuardedOutput& operator=(const GuardedOutput&) = delete;

    bool Failed() const { return bytes == nullptr; }
    void* Pointer() { return bytes; }
    // The bytes up to the last one the hosted driver changed, at most `limit`.
    long WrittenWithin(long limit) const;
    // Whether the hosted driver wrote before the buffer or beyond `allowed` bytes.
    bool WroteBeyond(long allowed) const;
    // A wide terminator at the first whole character from `at` on, inside
    // the room, for a driver that counts a text it wrote by reading on to
    // two zero bytes, which the pattern never holds.
    void TerminateAt(long at);

private:
    long terminator_ = -1;  // where TerminateAt put its two bytes
};

// Room past an output buffer for a driver that overruns it: larger than any
// text SQLGetInfoW or SQLDescribeColW returns.
const long OverrunRoom = 16 * 1024;

// A short output the hosted driver has not written keeps this value (no
// ODBC length or value is so negative).
const SQLSMALLINT UnwrittenShort = ExtUnwrittenShort;

// Room that integer-valued outputs may need (the widest ODBC scalar
// attribute plus slack).
const long IntegerOutputRoom = 64;
