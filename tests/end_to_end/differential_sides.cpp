// One call on one side, and the comparison of two sides' answers.
#include "differential_sides.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace {

// The cast goes through void* because a direct cast from FARPROC to an unrelated function type
// draws a compiler warning. A name the module does not export leaves target null.
template <typename Function>
void Find(HMODULE module, const char* name, Function& target) {
    target = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Seconds from an arbitrary start, so only the difference between two readings means anything.
double Now() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Takes the half-open range from..to and stops at the end of bytes, so a range that is too long is
// harmless.
std::string Hex(const std::vector<unsigned char>& bytes, size_t from, size_t to) {
    std::string text;
    char one[4];
    for (size_t i = from; i < to && i < bytes.size(); ++i) {
        snprintf(one, sizeof(one), "%02x", bytes[i]);
        if (!text.empty()) text += ' ';
        text += one;
    }
    return text;
}

// The part without its numbers: "column 2 buffer" and "column 3 buffer"
// are one kind of difference.
std::string KindOf(const std::string& part) {
    std::string kind;
    for (char c : part) {
        if (c >= '0' && c <= '9') {
            // A digit right after a '#' adds nothing, so a whole run of digits becomes one '#':
            // "record 12 message" and "record 3 message" both give "record # message".
            if (kind.empty() || kind.back() != '#') kind += '#';
        } else {
            kind += c;
        }
    }
    return kind;
}

}  // namespace

DifferentialApi FindDifferentialApi(HMODULE module) {
    DifferentialApi api;
    api.odbc = FindOdbcExports(module);
    Find(module, "SQLGetInfoW", api.GetInfoW);
    Find(module, "SQLColAttributeW", api.ColAttributeW);
    Find(module, "SQLMoreResults", api.MoreResults);
    Find(module, "SQLCloseCursor", api.CloseCursor);
    return api;
}

// Scans back from the end of the slack to the last byte that lost the pattern, and returns its
// distance past the declared size: 3 when the third byte after the end is the farthest one
// changed, 0 when none is. A stray write that stores the pattern's own value goes unseen.
size_t Block::Overrun(unsigned char pattern) const {
    for (size_t i = bytes.size(); i > LeadBytes + size; --i) {
        if (bytes[i - 1] != pattern) return i - LeadBytes - size;
    }
    return 0;
}

// Scans forward, so the first changed byte is the one farthest before the data. A change to the
// byte directly before the data gives 1, a change to the very first lead byte gives LeadBytes.
size_t Block::Underrun(unsigned char pattern) const {
    for (size_t i = 0; i < LeadBytes; ++i) {
        if (bytes[i] != pattern) return LeadBytes - i;
    }
    return 0;
}

// For buffers that serve one call. Run gives up the earlier outputs before it makes the call, so
// this belongs inside the function passed to Run, and the address must not be used as an output
// after that Run.
void* Side::Out(const std::string& name, size_t size, ValueShape shape) {
    outputs_.push_back(std::make_unique<Block>(name, size, true, pattern_));
    outputs_.back()->shape = shape;
    return outputs_.back()->data();
}

// For buffers that stay in use over several calls. Release comes first: run after the push, it
// would drop the new block from watched_ too. An earlier block of the same name stays in held_, so
// an address the driver still has remains valid memory.
void* Side::Hold(const std::string& name, size_t size, bool refill, size_t element, ValueShape shape) {
    Release(name);
    held_.push_back(std::make_unique<Block>(name, size, refill, pattern_));
    held_.back()->element = element;
    held_.back()->shape = shape;
    watched_.push_back(held_.back().get());
    return held_.back()->data();
}

// Ends the refilling and comparing of each block whose name starts with prefix, so "column 2" also
// covers "column 2 buffer". The memory is not freed: held_ owns the blocks until DropHeld, and
// watched_ has only plain pointers to them.
void Side::Release(const std::string& prefix) {
    watched_.erase(std::remove_if(watched_.begin(), watched_.end(),
                                  [&](const Block* block) { return block->name.compare(0, prefix.size(), prefix) == 0; }),
                   watched_.end());
}

// What fills a block given up: no pattern of a call uses it.
const unsigned char GivenUpByte = 0x5A;

// Moves the blocks as one generation to the end of given, filled with GivenUpByte from lead to
// slack so that LateWrites can spot a later write. Only the owning pointers move, so the addresses
// stay the same. Beyond kept generations the oldest is freed; each call adds just one, so erasing
// one is enough.
void Side::GiveUp(Blocks& blocks, std::vector<Blocks>& given, size_t kept) {
    for (auto& block : blocks) std::fill(block->bytes.begin(), block->bytes.end(), GivenUpByte);
    given.push_back(std::move(blocks));
    blocks.clear();
    if (given.size() > kept) given.erase(given.begin());
}

// A freed statement's buffers stay given up for the whole run (a few
// megabytes in a long one): a driver that kept their addresses would
// otherwise write into memory the test uses again.
void Side::DropHeld() {
    // Cleared first, since these pointers refer to blocks in held_; left here, the next Run would
    // refill given-up blocks and report them as live.
    watched_.clear();
    // The largest size_t as the limit means no generation is ever erased.
    GiveUp(held_, givenHeld_, ~size_t(0));
}

std::vector<std::string> Side::LateWrites() {
    std::vector<std::string> written;
    // The newest given-up blocks after every call, all of them now and then.
    bool all = ++lateChecks_ % 64 == 0;
    for (std::vector<Blocks>* given : {&givenHeld_, &givenOutputs_}) {
        // With 20 generations a usual check starts at 12 and covers the last 8; with fewer than 8
        // it covers them all.
        size_t from = all || given->size() < 8 ? 0 : given->size() - 8;
        for (size_t generation = from; generation < given->size(); ++generation) {
            for (auto& block : (*given)[generation]) {
                if (std::all_of(block->bytes.begin(), block->bytes.end(),
                                [](unsigned char byte) { return byte == GivenUpByte; })) {
                    continue;
                }
                written.push_back(block->name);
                // Restored so that one late write is reported once and not again at each later
                // check.
                std::fill(block->bytes.begin(), block->bytes.end(), GivenUpByte);
            }
        }
    }
    return written;
}

// The position counting from 1, or 0 for an address that is no held block's start. Released blocks
// still count until DropHeld, so the number depends on the order of the Hold calls.
size_t Side::HeldNumber(const void* address) const {
    for (size_t i = 0; i < held_.size(); ++i) {
        if (held_[i]->data() == address) return i + 1;
    }
    return 0;
}

Outcome Side::Run(unsigned char pattern, SQLSMALLINT handleType, const std::function<SQLRETURN(Side&)>& call,
                  bool recordsAfterSuccess) {
    // Set before the call, because Out and Hold build their blocks with it while the call runs.
    pattern_ = pattern;
    // The last call's outputs become a generation of their own, even when there were none; the
    // newest 16 are kept for LateWrites.
    GiveUp(outputs_, givenOutputs_, 16);
    for (Block* block : watched_) {
        if (block->refill) {
            std::fill(block->bytes.begin(), block->bytes.end(), pattern);
        } else {
            // An input keeps its bytes; only what lies around it is renewed.
            std::fill(block->bytes.begin(), block->bytes.begin() + LeadBytes, pattern);
            std::fill(block->bytes.begin() + static_cast<std::ptrdiff_t>(LeadBytes + block->size), block->bytes.end(),
                      pattern);
        }
    }
    Outcome outcome;
    outcome.pattern = pattern;
    // Only the call itself is timed, not the refilling before it or the reading of records after
    // it.
    double start = Now();
    outcome.code = call(*this);
    seconds += Now() - start;
    // Read straight after the call, before another call on the same handle can replace its
    // records.
    if (outcome.code != SQL_SUCCESS || recordsAfterSuccess) outcome.records = Records(handleType);
    // An empty path must not reach ShowPath: the search in a text would match at every position
    // and keep inserting.
    if (!ownPath_.empty()) {
        for (const auto& block : outputs_) ShowPath(block->data(), block->size + SlackBytes);
        for (DiagnosticRecord& record : outcome.records) ShowPath(record.message);
    }
    // Outputs come first, then the watched blocks, each in the order of creation. Compare pairs
    // regions by index, so both sides must create theirs in the same order.
    for (const auto& block : outputs_) {
        outcome.regions.push_back({block->name, block->Declared(), block->Overrun(pattern), block->Underrun(pattern),
                                   0, block->shape});
    }
    for (const Block* block : watched_) {
        outcome.regions.push_back({block->name, block->Declared(), block->Overrun(pattern), block->Underrun(pattern),
                                   block->element, block->shape});
    }
    return outcome;
}

// Where a text holds the side's own path, or the start of it cut by the
// end of the text or of the buffer, the shown path's characters instead
// (wide texts, the encoding of every text output the run asks for).
void Side::ShowPath(unsigned char* bytes, size_t size) const {
    size_t characters = size / sizeof(wchar_t);
    // Copies the character out instead of casting the pointer, so the bytes need no alignment.
    auto at = [bytes](size_t index) {
        wchar_t c;
        memcpy(&c, bytes + index * sizeof(wchar_t), sizeof(c));
        return c;
    };
    for (size_t start = 0; start < characters; ++start) {
        size_t matched = 0;
        while (matched < ownPath_.size() && start + matched < characters && at(start + matched) == ownPath_[matched]) {
            ++matched;
        }
        // The end is tested first, which keeps at() from reading past the buffer. For a path
        // C:\ab, the text C:\a followed by a null matches 4 characters and counts as cut; C:\x
        // matches 3, goes on differently and is left alone.
        bool cut = start + matched == characters || at(start + matched) == L'\0';
        if (matched == 0 || (matched < ownPath_.size() && !cut)) continue;
        // Replaces character for character and moves nothing, so shownPath_ must be at least as
        // long as ownPath_.
        memcpy(bytes + start * sizeof(wchar_t), shownPath_.data(), matched * sizeof(wchar_t));
        // The loop's own increment adds the last step, so the search resumes just after the
        // replaced characters.
        start += matched - 1;
    }
}

void Side::ShowPath(std::wstring& text) const {
    // Replaces whole occurrences only. Searching on from at + 1 moves forward even if the shown
    // path equals the own one.
    for (size_t at = text.find(ownPath_); at != std::wstring::npos; at = text.find(ownPath_, at + 1)) {
        text.replace(at, ownPath_.size(), shownPath_);
    }
}

std::vector<DiagnosticRecord> Side::Records(SQLSMALLINT handleType) {
    SQLHANDLE handle = handleType == SQL_HANDLE_STMT ? SQLHANDLE(statement) : SQLHANDLE(connection);
    std::vector<DiagnosticRecord> records;
    // Stops at the first record that cannot be read, normally SQL_NO_DATA after the last one, and
    // at 16 in any case.
    for (SQLSMALLINT number = 1; number <= 16; ++number) {
        SQLWCHAR state[6] = {}, message[1024] = {};
        DiagnosticRecord record;
        // A message too long for the buffer is cut and still succeeds with SQL_SUCCESS_WITH_INFO,
        // while length reports the full length; that is why length is compared as well as the
        // text.
        if (!SQL_SUCCEEDED(api.odbc.GetDiagRecW(handleType, handle, number, state, &record.native, message, 1024,
                                                &record.length))) {
            break;
        }
        record.state = reinterpret_cast<wchar_t*>(state);
        record.message = reinterpret_cast<wchar_t*>(message);
        records.push_back(record);
    }
    return records;
}

std::string Printable(const std::wstring& text) {
    std::string out;
    char escape[8];
    for (wchar_t c : text) {
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            // A 16-bit wchar_t gives six characters and the terminator, which fits the eight.
            snprintf(escape, sizeof(escape), "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        }
    }
    return out;
}

std::string CodeName(SQLRETURN code) {
    switch (code) {
        case SQL_SUCCESS: return "SQL_SUCCESS";
        case SQL_SUCCESS_WITH_INFO: return "SQL_SUCCESS_WITH_INFO";
        case SQL_ERROR: return "SQL_ERROR";
        case SQL_INVALID_HANDLE: return "SQL_INVALID_HANDLE";
        case SQL_NO_DATA: return "SQL_NO_DATA";
        case SQL_NEED_DATA: return "SQL_NEED_DATA";
        case SQL_STILL_EXECUTING: return "SQL_STILL_EXECUTING";
        default: return std::to_string(code);
    }
}

// The same codes that CodeName has names for; keep the two in step.
bool IsOdbcReturnCode(SQLRETURN code) {
    return code == SQL_SUCCESS || code == SQL_SUCCESS_WITH_INFO || code == SQL_ERROR || code == SQL_INVALID_HANDLE ||
           code == SQL_NO_DATA || code == SQL_NEED_DATA || code == SQL_STILL_EXECUTING;
}

// Strict equality, order included: the same records in another order do not count as the same.
bool SameRecords(const Outcome& bridge, const Outcome& direct) {
    if (bridge.records.size() != direct.records.size()) return false;
    for (size_t i = 0; i < bridge.records.size(); ++i) {
        const DiagnosticRecord& b = bridge.records[i];
        const DiagnosticRecord& d = direct.records[i];
        if (b.state != d.state || b.native != d.native || b.message != d.message || b.length != d.length) {
            return false;
        }
    }
    return true;
}

// integer names the region to be read as an integer of width bytes; the others are compared byte
// for byte. What the direct side did wrong goes to referenceFaults, what the bridge must answer
// for goes to differences.
Comparison Compare(const Outcome& bridge, const Outcome& direct, const std::string& integer, size_t width) {
    Comparison result;
    // Adds to both lists together, so kinds[i] belongs to differences[i].
    auto differ = [&result](const std::string& part, const std::string& detail) {
        result.differences.push_back(part + ": " + detail);
        result.kinds.push_back(KindOf(part));
    };
    // A hosted driver that wrote outside a buffer in-process, or answered
    // a number that is no ODBC return code (mdbtools does, now and then),
    // is no reference for any of the call's answers; the bridge must still
    // keep to its buffers.
    bool outside = !IsOdbcReturnCode(direct.code);
    if (outside) result.referenceFaults.push_back("an answer that is no return code (" + CodeName(direct.code) + ")");
    for (const Region& d : direct.regions) {
        if (d.underrun) {
            result.referenceFaults.push_back(d.name + " written before its start (by up to " +
                                             std::to_string(d.underrun) + " bytes)");
        } else if (d.overrun) {
            result.referenceFaults.push_back(d.name + " written past its end (by up to " + std::to_string(d.overrun) +
                                             " bytes)");
        }
        outside = outside || d.underrun || d.overrun;
    }
    if (outside) {
        for (const Region& b : bridge.regions) {
            if (b.overrun || b.underrun) {
                differ(b.name, "the bridge wrote outside its " + std::to_string(b.bytes.size()) + " bytes (" +
                                   std::to_string(b.underrun) + " before, " + std::to_string(b.overrun) + " after)");
            }
        }
        return result;
    }
    if (bridge.code != direct.code) {
        differ("return code", "bridge " + CodeName(bridge.code) + ", direct " + CodeName(direct.code));
    }
    size_t records = std::max(bridge.records.size(), direct.records.size());
    for (size_t i = 0; i < records; ++i) {
        std::string part = "record " + std::to_string(i + 1);
        // Past the end of the shorter list only one side has the record, so it is shown whole and
        // its fields are not compared.
        if (i >= bridge.records.size() || i >= direct.records.size()) {
            const DiagnosticRecord& only = i < bridge.records.size() ? bridge.records[i] : direct.records[i];
            differ(part, std::string("only the ") + (i < bridge.records.size() ? "bridge" : "direct side") +
                             " has it: " + Printable(only.state) + " " + Printable(only.message));
            continue;
        }
        const DiagnosticRecord& b = bridge.records[i];
        const DiagnosticRecord& d = direct.records[i];
        if (b.state != d.state) differ(part + " SQLSTATE", "bridge " + Printable(b.state) + ", direct " + Printable(d.state));
        if (b.native != d.native) {
            differ(part + " native error", "bridge " + std::to_string(b.native) + ", direct " + std::to_string(d.native));
        }
        if (b.message != d.message || b.length != d.length) {
            differ(part + " message", "bridge (" + std::to_string(b.length) + ") \"" + Printable(b.message) +
                                          "\", direct (" + std::to_string(d.length) + ") \"" + Printable(d.message) + "\"");
        }
    }
    // The loop below pairs regions by index, which means nothing when the counts differ.
    if (bridge.regions.size() != direct.regions.size()) {
        differ("buffers", "the sides hold different buffers (a fault of the harness)");
        return result;
    }
    for (size_t i = 0; i < bridge.regions.size(); ++i) {
        const Region& b = bridge.regions[i];
        const Region& d = direct.regions[i];
        if (b.overrun || b.underrun) {
            differ(b.name, "the bridge wrote outside its " + std::to_string(b.bytes.size()) + " bytes (" +
                               std::to_string(b.underrun) + " before, " + std::to_string(b.overrun) + " after)");
            continue;
        }
        size_t compared = b.bytes.size();
        if (b.name == integer && width <= compared && SQL_SUCCEEDED(direct.code)) {
            // How many bytes of the integer the hosted driver wrote: up to
            // the last it changed, in whole integer widths.
            size_t written = 0;
            for (size_t j = 0; j < d.bytes.size(); ++j) {
                if (d.bytes[j] != direct.pattern) written = j + 1;
            }
            // A high byte that happens to equal the pattern is not counted above, so 3 bytes found
            // changed are taken as a 4-byte integer.
            if (written > 0) written = written <= 2 ? 2 : written <= 4 ? 4 : written <= 8 ? 8 : written;
            bool beyondLeftAlone = true;
            // Tested against the bridge's own pattern, as each outcome carries the one its call
            // ran with.
            for (size_t j = width; j < b.bytes.size(); ++j) beyondLeftAlone = beyondLeftAlone && b.bytes[j] == bridge.pattern;
            if (written > width) {
                result.referenceFaults.push_back(d.name + " written wider than its " + std::to_string(width) + " bytes");
                if (!beyondLeftAlone) differ(b.name, "the bridge wrote beyond the integer's " + std::to_string(width) + " bytes");
                // The reference's bytes beyond the integer are no measure, so only the first width
                // bytes are compared below.
                compared = width;
            } else if (written > 0 && written < width) {
                // A narrower integer than ODBC's: the bridge's answer at
                // ODBC's width must hold the same value, zero- or
                // sign-extended.
                unsigned long long narrow = 0, wide = 0;
                // Built from the highest byte down, since the integers lie in memory
                // little-endian.
                for (size_t j = written; j-- > 0;) narrow = narrow << 8 | d.bytes[j];
                for (size_t j = width; j-- > 0;) wide = wide << 8 | b.bytes[j];
                unsigned long long sign = 1ull << (written * 8 - 1);
                // Flipping the sign bit and subtracting it extends the sign: fe ff gives 0xfffe,
                // then 0x7ffe, then minus 0x8000 is -2 in 64 bits. At width 4 the bridge may
                // therefore hold 0x0000fffe or 0xfffffffe.
                unsigned long long extended = (narrow ^ sign) - sign;
                // Cuts the value to width bytes; at 8 there is nothing to cut, and a shift by 64
                // would be undefined.
                if (width < 8) extended &= (1ull << (width * 8)) - 1;
                if (wide == narrow || wide == extended) {
                    result.referenceFaults.push_back(d.name + " written narrower than its " + std::to_string(width) +
                                                     " bytes");
                    if (!beyondLeftAlone) {
                        differ(b.name, "the bridge wrote beyond the integer's " + std::to_string(width) + " bytes");
                    }
                    // The values agree, so the bytes are not compared; a value that matches
                    // neither form falls through to the plain comparison.
                    continue;
                }
            }
        }
        size_t first = 0;
        while (first < compared && b.bytes[first] == d.bytes[first]) ++first;
        if (first == compared) continue;
        // Needs no lower bound, because the byte at first is known to differ.
        size_t last = compared - 1;
        while (b.bytes[last] == d.bytes[last]) --last;
        // The differing bytes, a few either side, at most 48 in all.
        size_t from = first >= 4 ? first - 4 : 0;
        // One past the last byte shown. Differences at 10..12 show bytes 6..16; at 10..90 the
        // limit of 48 shows 6..53.
        size_t to = std::min(b.bytes.size(), std::min(last + 5, from + 48));
        char range[64];
        snprintf(range, sizeof(range), " (bytes %zu..%zu of %zu differ; %zu..%zu shown)", first, last,
                 b.bytes.size(), from, to - 1);
        differ(b.name, std::string(range) + "\n        bridge " + Hex(b.bytes, from, to) + "\n        direct " +
                           Hex(d.bytes, from, to));
    }
    return result;
}
