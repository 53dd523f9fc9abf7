// FormatWide: Microsoft's meaning of the conversions the driver's texts use,
// and the bound on the destination at every capacity.
#include "common/format_wide.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <cctype>
#include <climits>
#include <string>
#include <vector>

namespace {

// Checks FormatWide's text, return value and memory bounds, mostly through tables of named cases.
// A table row holds a lambda that makes one formatting call into whatever destination and capacity
// it is given, so the same call can be repeated at many sizes. The tests hand it a GuardedBuffer,
// then look at the text, the terminator and the guard behind the capacity. Well-formed rows run
// with enough room and at every shorter capacity, malformed ones at three fixed sizes. The plain
// tests at the end cover a refused destination, huge field widths and long arguments.
const wchar_t Sentinel = static_cast<wchar_t>(0xA5A5);
const size_t GuardLength = 64;

// A destination of `capacity` characters followed by a guard region; both
// start out filled with the sentinel.
class GuardedBuffer {
public:
    // The guard is allocated along with the capacity, so even a capacity of 0 yields a real,
    // non-null data() pointer, and a short overrun lands in owned memory where it can be detected.
    explicit GuardedBuffer(size_t capacity) : capacity_(capacity), storage_(capacity + GuardLength, Sentinel) {}

    wchar_t* data() { return storage_.data(); }

    // Starts at index capacity_, the first element FormatWide must not touch. A stray write shows
    // only if it differs from the sentinel, so test texts must not contain that character.
    bool GuardIntact() const {
        for (size_t i = capacity_; i < storage_.size(); ++i) {
            if (storage_[i] != Sentinel) return false;
        }
        return true;
    }

    // Whether a terminator lies inside the capacity.
    bool Terminated() const {
        // The last index that counts is capacity_ - 1. A zero written into the guard is not
        // accepted, and a capacity of 0 gives false.
        for (size_t i = 0; i < capacity_; ++i) {
            if (storage_[i] == L'\0') return true;
        }
        return false;
    }

    // Stops at the first zero and has no other bound. The sentinel fill contains no zero, so the
    // text must have been terminated before this is called.
    std::wstring Text() const { return std::wstring(storage_.data()); }

private:
    size_t capacity_;
    std::vector<wchar_t> storage_;
};

using FormatCall = int (*)(wchar_t* destination, size_t capacity);

struct FormatCase {
    // Becomes part of the test's name, so it must stay unique within its table after everything
    // but letters and digits has turned into underscores.
    const char* name;
    // The complete, uncut text. The expected return value and the shortened texts are both derived
    // from it.
    const wchar_t* expected;
    // The lambdas must capture nothing, or they would not convert to this plain function pointer.
    FormatCall call;
};

// Plain %s takes a wide argument here and %S a narrow one, unlike standard C. %p gives 16
// upper-case digits without a prefix, so the 0x in the null pointer row comes from the format. A
// width is only a minimum: 123 under %2d stays whole. %hd keeps the low 16 bits, turning 0xFFFF
// into -1. A long has 32 bits on Windows, so 0xC0000005 under %ld reads as 3221225477 - 4294967296
// = -1073741819.
const FormatCase FormatCases[] = {
    {"wide string", L"<abc>", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"<%s>", L"abc"); }},
    {"wide string with l", L"<abc>", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"<%ls>", L"abc"); }},
    {"narrow string", L"<abc>", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"<%S>", "abc"); }},
    {"narrow string with h", L"<abc>", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"<%hs>", "abc"); }},
    {"null wide string", L"<(null)>",
     [](wchar_t* d, size_t n) { return FormatWide(d, n, L"<%s>", static_cast<const wchar_t*>(nullptr)); }},
    {"null narrow string", L"<(null)>",
     [](wchar_t* d, size_t n) { return FormatWide(d, n, L"<%S>", static_cast<const char*>(nullptr)); }},
    {"empty wide string", L"[]", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"[%s]", L""); }},
    {"wide string right-aligned", L"[   ab]", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"[%5s]", L"ab"); }},
    {"wide string left-aligned", L"[ab   ]", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"[%-5s]", L"ab"); }},
    {"narrow string right-aligned", L"[   ab]", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"[%5S]", "ab"); }},

    {"pointer null", L"0x0000000000000000",
     [](wchar_t* d, size_t n) { return FormatWide(d, n, L"0x%p", static_cast<void*>(nullptr)); }},
    {"pointer small", L"000000001234ABCD",
     [](wchar_t* d, size_t n) { return FormatWide(d, n, L"%p", reinterpret_cast<void*>(uintptr_t{0x1234ABCD})); }},
    {"pointer high bits", L"FEDCBA9876543210",
     [](wchar_t* d, size_t n) {
         // All 16 digits differ, so a lost or swapped half of the pointer would change the text.
         return FormatWide(d, n, L"%p", reinterpret_cast<void*>(uintptr_t{0xFEDCBA9876543210ull}));
     }},
    {"pointer all ones", L"FFFFFFFFFFFFFFFF",
     [](wchar_t* d, size_t n) { return FormatWide(d, n, L"%p", reinterpret_cast<void*>(~uintptr_t{0})); }},

    {"I64d minimum", L"-9223372036854775808",
     [](wchar_t* d, size_t n) { return FormatWide(d, n, L"%I64d", static_cast<long long>(LLONG_MIN)); }},
    {"I64d maximum", L"9223372036854775807",
     [](wchar_t* d, size_t n) { return FormatWide(d, n, L"%I64d", static_cast<long long>(LLONG_MAX)); }},
    {"I64d minus one", L"-1", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"%I64d", -1LL); }},
    {"I64d above 32 bits", L"4294967296", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"%I64d", 4294967296LL); }},
    {"I64d unsigned maximum reads signed", L"-1",
     [](wchar_t* d, size_t n) { return FormatWide(d, n, L"%I64d", ~0ULL); }},

    {"d zero", L"0", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"%d", 0); }},
    {"d minimum", L"-2147483648", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"%d", INT_MIN); }},
    {"d maximum", L"2147483647", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"%d", INT_MAX); }},
    {"ld minimum", L"-2147483648",
     [](wchar_t* d, size_t n) { return FormatWide(d, n, L"%ld", static_cast<long>(LONG_MIN)); }},
    {"ld of a code above 31 bits", L"-1073741819",
     [](wchar_t* d, size_t n) { return FormatWide(d, n, L"%ld", static_cast<long>(0xC0000005ul)); }},

    {"lx 1722", L"6ba", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"%lx", 1722ul); }},
    {"lx zero", L"0", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"%lx", 0ul); }},
    {"lx all ones", L"ffffffff", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"%lx", 0xFFFFFFFFul); }},
    {"lx access violation", L"c0000005", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"%lx", 0xC0000005ul); }},
    {"X upper case", L"C0000005", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"%X", 0xC0000005u); }},
    {"u of all ones", L"4294967295", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"%u", 0xFFFFFFFFu); }},
    {"hd narrows", L"-1", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"%hd", 0xFFFF); }},

    {"2d pads one digit", L"[ 5]", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"[%2d]", 5); }},
    {"2d of minus one", L"[-1]", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"[%2d]", -1); }},
    {"2d of 123 widens", L"[123]", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"[%2d]", 123); }},
    {"8d pads", L"[      42]", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"[%8d]", 42); }},
    {"8d negative", L"[     -42]", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"[%8d]", -42); }},
    {"8d minimum widens", L"[-2147483648]", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"[%8d]", INT_MIN); }},
    {"zero pad after sign", L"[-0042]", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"[%05d]", -42); }},
    {"left-aligned number", L"[7   ]", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"[%-4d]", 7); }},

    {"exception line", L"\n *** Runtime reported exception 0x6ba = 1722\n",
     [](wchar_t* d, size_t n) {
         // The same number goes in twice because each conversion consumes its own argument: 6*256
         // + 11*16 + 10 = 1722.
         return FormatWide(d, n, L"\n *** Runtime reported exception 0x%lx = %ld\n", 1722ul, 1722l);
     }},
    {"mixed conversions", L"a=x b=-3 c=00000000000000FF %",
     [](wchar_t* d, size_t n) {
         // Arguments of different kinds must be taken in step with their conversions, while %%
         // consumes none and prints one percent sign.
         return FormatWide(d, n, L"a=%S b=%I64d c=%p %%", "x", -3LL, reinterpret_cast<void*>(uintptr_t{0xFF}));
     }},
    {"character", L"[Q]", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"[%c]", static_cast<int>(L'Q')); }},
    {"empty format", L"", [](wchar_t* d, size_t n) { return FormatWide(d, n, L""); }},
};

// Adds nothing to the base class, but gives both tests below one suite name, so a single
// instantiation runs every row through each.
class FormatWideCase : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatWideCase, ProducesExactTextWhenItFits) {
    const FormatCase& c = GetParam();
    const std::wstring expected = c.expected;
    // Exactly the room needed, and plenty of room.
    for (size_t capacity : {expected.size() + 1, size_t{512}}) {
        // At the exact size the terminator takes the last permitted element, so writing one
        // character too many would change the guard.
        GuardedBuffer buffer(capacity);
        int written = c.call(buffer.data(), capacity);
        EXPECT_EQ(buffer.Text(), expected) << "capacity " << capacity;
        // The result counts characters without the terminator: "<abc>" needs a capacity of 6 and
        // returns 5.
        EXPECT_EQ(written, static_cast<int>(expected.size())) << "capacity " << capacity;
        EXPECT_TRUE(buffer.GuardIntact()) << "capacity " << capacity;
    }
}

TEST_P(FormatWideCase, CutsAtEveryShortCapacityWithoutOverrun) {
    const FormatCase& c = GetParam();
    const std::wstring expected = c.expected;
    // Stops one short of the capacity that fits. For the empty format the loop does not run, since
    // a capacity of 1 already holds its whole result.
    for (size_t capacity = 1; capacity <= expected.size(); ++capacity) {
        GuardedBuffer buffer(capacity);
        int written = c.call(buffer.data(), capacity);
        // A cut is reported as -1, not as the number of characters kept or needed.
        EXPECT_EQ(written, -1) << "capacity " << capacity;
        // Fatal rather than merely recorded, because Text() on the next check relies on a
        // terminator.
        ASSERT_TRUE(buffer.Terminated()) << "capacity " << capacity;
        // One element goes to the terminator: "<abc>" at capacity 3 leaves "<a".
        EXPECT_EQ(buffer.Text(), expected.substr(0, capacity - 1)) << "capacity " << capacity;
        ASSERT_TRUE(buffer.GuardIntact()) << "capacity " << capacity;
    }
}

INSTANTIATE_TEST_SUITE_P(Conversions, FormatWideCase, testing::ValuesIn(FormatCases),
                         [](const testing::TestParamInfo<FormatCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p) {
                                 // GoogleTest accepts only letters, digits and underscores here,
                                 // so "I64d minus one" becomes "I64d_minus_one". The cast keeps a
                                 // negative char from reaching isalnum, where it would be
                                 // undefined.
                                 name += (isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                             }
                             return name;
                         });

// Has no expected text: the test fixes the failure result, the terminator and the bound, and
// leaves open what a rejected format puts in the buffer.
struct MalformedCase {
    const char* name;
    FormatCall call;
};

// Most rows break off inside a conversion, after the percent sign, a flag, a width or a length
// prefix. Others use an unknown letter, a partial I64 prefix or no format at all.
const MalformedCase MalformedCases[] = {
    {"lone percent", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"%"); }},
    {"percent at end", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"abc%"); }},
    {"unknown conversion", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"x%qy"); }},
    {"length without conversion", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"%l"); }},
    {"I64 without conversion", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"%I64"); }},
    {"incomplete I64", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"%I6d", 1); }},
    {"width without conversion", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"ab%12"); }},
    {"flag without conversion", [](wchar_t* d, size_t n) { return FormatWide(d, n, L"%-0"); }},
    {"null format", [](wchar_t* d, size_t n) { return FormatWide(d, n, nullptr); }},
};

class FormatWideMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(FormatWideMalformed, FailsTerminatedAndBounded) {
    // Capacity 1 has room for the terminator alone. At 64 the literal text of every row fits
    // easily, so -1 there must come from the format and not from a cut.
    for (size_t capacity : {size_t{1}, size_t{2}, size_t{64}}) {
        GuardedBuffer buffer(capacity);
        EXPECT_EQ(GetParam().call(buffer.data(), capacity), -1) << "capacity " << capacity;
        EXPECT_TRUE(buffer.Terminated()) << "capacity " << capacity;
        EXPECT_TRUE(buffer.GuardIntact()) << "capacity " << capacity;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatWideMalformed, testing::ValuesIn(MalformedCases),
                         [](const testing::TestParamInfo<MalformedCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p) {
                                 name += (isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                             }
                             return name;
                         });

TEST(FormatWide, NoDestinationIsRefused) {
    EXPECT_EQ(FormatWide(nullptr, 16, L"abc"), -1);
    // With no capacity, data() points at the guard itself, so even a lone terminator written there
    // would be noticed.
    GuardedBuffer buffer(0);
    EXPECT_EQ(FormatWide(buffer.data(), 0, L"abc"), -1);
    EXPECT_TRUE(buffer.GuardIntact());
}

TEST(FormatWide, HugeFieldWidthStaysInsideTheBuffer) {
    // A width far beyond any buffer, and beyond int, must neither overflow
    // the width arithmetic nor the destination.
    const FormatCall calls[] = {
        [](wchar_t* d, size_t n) { return FormatWide(d, n, L"%99999999999999999999d", 7); },
        [](wchar_t* d, size_t n) { return FormatWide(d, n, L"%-4000000000s", L"ab"); },
        [](wchar_t* d, size_t n) { return FormatWide(d, n, L"%0999999999I64d", -7LL); },
    };
    for (FormatCall call : calls) {
        GuardedBuffer buffer(32);
        // Each width asks for far more than the 31 characters that fit, so the call must report a
        // cut. The first width exceeds 64 bits, the second exceeds a signed int, and the third
        // fits an int but demands a very long run of zeros.
        EXPECT_EQ(call(buffer.data(), 32), -1);
        EXPECT_TRUE(buffer.Terminated());
        EXPECT_TRUE(buffer.GuardIntact());
    }
}

TEST(FormatWide, LongArgumentsAreCutAtTheBuffer) {
    std::wstring wide(20000, L'w');
    std::string narrow(20000, 'n');
    GuardedBuffer wideBuffer(100);
    EXPECT_EQ(FormatWide(wideBuffer.data(), 100, L">%s", wide.c_str()), -1);
    // Of 100 elements one holds the terminator and one the ">", which leaves 98 for the argument.
    EXPECT_EQ(wideBuffer.Text(), L">" + std::wstring(98, L'w'));
    EXPECT_TRUE(wideBuffer.GuardIntact());
    GuardedBuffer narrowBuffer(100);
    // Repeats the check with a narrow argument, which has to be widened on its way into the
    // buffer.
    EXPECT_EQ(FormatWide(narrowBuffer.data(), 100, L">%S", narrow.c_str()), -1);
    EXPECT_EQ(narrowBuffer.Text(), L">" + std::wstring(98, L'n'));
    EXPECT_TRUE(narrowBuffer.GuardIntact());
}

}  // namespace
