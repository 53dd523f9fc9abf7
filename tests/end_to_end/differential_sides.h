// The two sides of the differential soak: the same call made through the
// bridge and on the hosted driver in-process (odbc32), each side with its
// own handles and its own memory, and what each answered, byte for byte.
//
// Every buffer a call writes is filled with the same pattern on both sides
// before the call, so that bytes the hosted driver never wrote show up as
// well as bytes it wrote differently.  Buffers the driver keeps past the
// call (bound columns and parameters, row status arrays, rows-fetched
// variables) are held by the side until its statement is freed and compared
// after every call.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "odbc_exports.h"

// The functions of the run that the table of odbc_exports lacks, found the
// same way.
struct DifferentialApi {
    OdbcExports odbc;
    decltype(&::SQLGetInfoW) GetInfoW = nullptr;
    decltype(&::SQLColAttributeW) ColAttributeW = nullptr;
    decltype(&::SQLMoreResults) MoreResults = nullptr;
    decltype(&::SQLCloseCursor) CloseCursor = nullptr;
};

DifferentialApi FindDifferentialApi(HMODULE module);

// A column's value buffer as the call gave it (a C type of 0 for any other
// buffer).
struct ValueShape {
    SQLSMALLINT cType = 0;
    SQLLEN bufferLength = 0;
};

// Bytes before and past every buffer, so that a driver writing outside it
// neither damages the test's heap nor goes unnoticed.
const size_t LeadBytes = 512;
const size_t SlackBytes = 1024;

// A buffer as a call declares it (size bytes), between the lead and the
// slack.
struct Block {
    Block(const std::string& name, size_t size, bool refill, unsigned char pattern)
        : name(name), size(size), refill(refill), bytes(LeadBytes + size + SlackBytes, pattern) {}
    unsigned char* data() { return bytes.data() + LeadBytes; }
    const unsigned char* data() const { return bytes.data() + LeadBytes; }
    // How many bytes past the end were written (up to the last that
    // differs from the pattern), and how many before the start.
    size_t Overrun(unsigned char pattern) const;
    size_t Underrun(unsigned char pattern) const;
    std::vector<unsigned char> Declared() const { return std::vector<unsigned char>(data(), data() + size); }

    std::string name;
    size_t size;
    bool refill;  // an output, filled with the pattern before every call; else it holds input
    std::vector<unsigned char> bytes;
    size_t element = 0;  // of a bound array: the bytes of one row's element
    ValueShape shape;
};

struct DiagnosticRecord {
    std::wstring state;
    SQLINTEGER native = 0;
    std::wstring message;
    SQLSMALLINT length = 0;
};

// What one buffer held after the call: its declared bytes, and whether the
// call wrote into the slack behind it.
struct Region {
    std::string name;
    std::vector<unsigned char> bytes;
    size_t overrun = 0;   // bytes written past the end
    size_t underrun = 0;  // bytes written before the start
    size_t element = 0;   // of a bound array: the bytes of one row's element
    ValueShape shape;
};

struct Outcome {
    unsigned char pattern = 0;  // what every output held before the call
    SQLRETURN code = 0;
    std::vector<DiagnosticRecord> records;
    std::vector<Region> regions;
};

class Side {
public:
    Side(const std::string& name, HMODULE module) : name(name), api(FindDifferentialApi(module)) {}

    std::string name;
    DifferentialApi api;
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    SQLHSTMT statement = SQL_NULL_HSTMT;

    // An output of this call only, filled with the pattern.
    void* Out(const std::string& name, size_t size, ValueShape shape = ValueShape());
    // Memory the driver keeps past the call, watched under name until it is
    // released or replaced by another of the same name; refill marks an
    // output (filled with the pattern before every call), else the caller
    // writes its input into it.
    // An array of rows has `element` bytes a row.
    void* Hold(const std::string& name, size_t size, bool refill, size_t element = 0,
               ValueShape shape = ValueShape());
    // Stops watching the blocks whose names begin with prefix (they stay
    // allocated until DropHeld: the driver may still hold their address).
    void Release(const std::string& prefix);
    // Gives up every held block, once the statement that knew them is
    // freed.  Those blocks, and the outputs of the last few calls, stay
    // allocated and filled with a pattern of their own, so that a write
    // into memory the application gave up shows (LateWrites).
    void DropHeld();
    // The given-up blocks written since they were given up (each once).
    std::vector<std::string> LateWrites();
    // The number of the statement's held block at that address (1 for the
    // first held, the same on both sides), or 0.
    size_t HeldNumber(const void* address) const;

    // Each side has a database file of its own: the side's path (own) reads
    // as the other's (shown, of the same length) in every output and record,
    // as far as a text holds it, so that answers naming the file compare.
    void ShowPathAs(const std::wstring& own, const std::wstring& shown) {
        ownPath_ = own;
        shownPath_ = shown;
    }

    // Runs one call: the pattern into every output, the call, then its
    // diagnostic records (of the handle of type handleType; after
    // SQL_SUCCESS only when recordsAfterSuccess) and every buffer.
    Outcome Run(unsigned char pattern, SQLSMALLINT handleType, const std::function<SQLRETURN(Side&)>& call,
                bool recordsAfterSuccess = true);

    // Seconds spent in calls (diagnostics and comparison left out).
    double seconds = 0;

private:
    std::vector<DiagnosticRecord> Records(SQLSMALLINT handleType);

    void ShowPath(unsigned char* bytes, size_t size) const;
    void ShowPath(std::wstring& text) const;

    using Blocks = std::vector<std::unique_ptr<Block>>;
    void GiveUp(Blocks& blocks, std::vector<Blocks>& given, size_t kept);

    unsigned char pattern_ = 0;
    unsigned long lateChecks_ = 0;
    std::wstring ownPath_, shownPath_;
    std::vector<Blocks> givenHeld_, givenOutputs_;  // newest last
    std::vector<std::unique_ptr<Block>> outputs_;
    std::vector<std::unique_ptr<Block>> held_;
    std::vector<Block*> watched_;
};

// ASCII of a wide text, other characters as \uXXXX.
std::string Printable(const std::wstring& text);

// The name of a return code ("SQL_SUCCESS_WITH_INFO", or the number).
std::string CodeName(SQLRETURN code);

// The parts in which two outcomes differ, one line each ("return code:
// bridge SQL_ERROR, direct SQL_SUCCESS"; "InfoValue bytes 4..7: bridge
// 00 00 00 00 | direct cd cd cd cd"), and where the hosted driver
// in-process is no reference: a buffer it wrote outside of (then nothing
// of the call is compared but the bridge's keeping to its own buffers),
// and an integer it wrote wider or narrower than ODBC defines it (the
// hosted driver in-process is a 64-bit build; the server hosts the 32-bit
// one).  A wider one is compared at its ODBC width, and the bridge must
// leave the bytes beyond it alone; a narrower one must have the bridge's
// value at ODBC's width.  A buffer the bridge wrote outside of is always a
// difference.
struct Comparison {
    std::vector<std::string> differences;
    std::vector<std::string> kinds;  // per difference, the part without its numbers, for grouping
    std::vector<std::string> referenceFaults;
};
// integer names the region holding an integer answer of width bytes (or
// is empty).
Comparison Compare(const Outcome& bridge, const Outcome& direct, const std::string& integer = std::string(),
                   size_t width = 0);

bool IsOdbcReturnCode(SQLRETURN code);

// Whether both sides posted the same diagnostic records.
bool SameRecords(const Outcome& bridge, const Outcome& direct);
