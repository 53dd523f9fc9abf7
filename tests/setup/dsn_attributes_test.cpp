// The pure pieces of the data source attributes: the attribute list parser,
// the flag rule and the warning for a rejected name.
#include <windows.h>

#include <gtest/gtest.h>

#include <ctype.h>
#include <string>
#include <vector>

#include "setup/dsn_attributes.h"

namespace {

// An attribute list given as its entries: joined with NUL and ended by an
// empty string (the ODBC form), or as one text taken as it is.
std::wstring OdbcList(const std::vector<std::wstring>& entries) {
    std::wstring list;
    // Adding L'\0' as a character keeps it in the string; a literal L"\0" would add nothing, as it
    // reads as empty.
    for (const std::wstring& entry : entries) list += entry + L'\0';
    // This is the empty string that ends the list: {L"DSN=a"} becomes the five characters, one NUL
    // for the entry and one for the end, seven units in all.
    list += L'\0';
    return list;
}

struct Supplied {
    int slot;
    std::wstring value;
};

// The text in what also becomes the test's name, so it must stay distinct once its punctuation is
// replaced by underscores.
struct ListCase {
    const char* what;
    std::wstring list;
    std::vector<Supplied> expected;  // every other slot stays unsupplied and empty
};

class AttributeList : public testing::TestWithParam<ListCase> {};

// Walks all the slots and not just the expected ones, so a value that lands in a wrong slot fails
// the test as well.
TEST_P(AttributeList, FillsExactlyTheNamedSlots) {
    const ListCase& c = GetParam();
    DsnAttributeSet* set = MakeDsnAttributeSet();
    ASSERT_NE(set, nullptr);
    ReadAttributeList(c.list.c_str(), set);
    for (int slot = 0; slot < AttributeSlotCount; ++slot) {
        // Stays null when the case does not list this slot, which selects the check for an
        // untouched slot below.
        const Supplied* want = nullptr;
        for (const Supplied& s : c.expected) {
            if (s.slot == slot) want = &s;
        }
        if (want != nullptr) {
            // The flag is checked apart from the value because "DSN=" gives an empty value that is
            // still supplied; the text alone could not tell it from a slot never named.
            EXPECT_EQ(1, set->slots[slot].supplied) << "slot " << slot;
            EXPECT_EQ(want->value, set->slots[slot].value) << "slot " << slot;
        } else {
            EXPECT_EQ(0, set->slots[slot].supplied) << "slot " << slot;
            EXPECT_STREQ(L"", set->slots[slot].value) << "slot " << slot;
        }
    }
    FreeDsnAttributeSet(set);
}

// Repeats a to z instead of one letter, so a comparison notices text that was shifted or copied
// from the wrong place, not just a wrong length.
std::wstring LongValue(size_t length) {
    std::wstring value;
    for (size_t i = 0; i < length; ++i) value += static_cast<wchar_t>(L'a' + i % 26);
    return value;
}

// A keyword runs up to the next '=', which explains the odd cases. In "x;DSN=a;DBQ=b;" the first
// keyword is "x;DSN", which is unknown, so a is dropped and DBQ is read normally. In the NUL form
// "garbage" ends before any '=', so the parse stops and DBQ is never reached. The keywords of 15
// and 16 characters begin with Description, so matching only the beginning would wrongly fill that
// slot.
const ListCase ListCases[] = {
    {"odbc form", OdbcList({L"DSN=a", L"DBQ=c:\\db.mdb"}), {{DsnSlot, L"a"}, {DbqSlot, L"c:\\db.mdb"}}},
    {"semicolon form", std::wstring(L"DSN=a;DBQ=c:\\db.mdb;") + L'\0', {{DsnSlot, L"a"}, {DbqSlot, L"c:\\db.mdb"}}},
    {"keywords ignore case", OdbcList({L"dsn=a", L"Desc=text", L"dbq=x", L"TIMEOUT=5"}),
     {{DsnSlot, L"a"}, {DescriptionSlot, L"text"}, {DbqSlot, L"x"}, {TimeoutSlot, L"5"}}},
    {"every keyword", OdbcList({L"DSN=n", L"Description=d", L"DBQ=q", L"Timeout=t", L"Driver=x", L"StepAPI=s",
                                L"SyncPragma=p", L"NoTXN=1", L"ShortNames=2", L"LongNames=3", L"NoCreat=4",
                                L"NoWCHAR=5", L"LoadExt=e"}),
     {{DsnSlot, L"n"}, {DescriptionSlot, L"d"}, {DbqSlot, L"q"}, {TimeoutSlot, L"t"}, {DriverSlot, L"x"},
      {StepApiSlot, L"s"}, {SyncPragmaSlot, L"p"}, {NoTxnSlot, L"1"}, {ShortNamesSlot, L"2"},
      {LongNamesSlot, L"3"}, {NoCreatSlot, L"4"}, {NoWcharSlot, L"5"}, {LoadExtSlot, L"e"}}},
    {"a leading blank makes the keyword unknown", OdbcList({L" DSN=a", L"DBQ=b"}), {{DbqSlot, L"b"}}},
    {"nothing is trimmed from the value", OdbcList({L"DSN= a "}), {{DsnSlot, L" a "}}},
    {"a 16-character keyword is skipped, later entries are read",
     OdbcList({L"DescriptionXXXXX=long", L"DSN=a"}), {{DsnSlot, L"a"}}},
    {"a 15-character unknown keyword is skipped too", OdbcList({L"DescriptionXXXX=x", L"DSN=a"}), {{DsnSlot, L"a"}}},
    {"an entry without '=' stops the parse", OdbcList({L"DSN=a", L"garbage", L"DBQ=b"}), {{DsnSlot, L"a"}}},
    {"in one string such an entry swallows the next keyword", std::wstring(L"x;DSN=a;DBQ=b;") + L'\0',
     {{DbqSlot, L"b"}}},
    {"a value may hold '='", OdbcList({L"DBQ=a=b"}), {{DbqSlot, L"a=b"}}},
    {"a ';' ends the value inside an ODBC entry", OdbcList({L"DSN=a;DBQ=b"}), {{DsnSlot, L"a"}, {DbqSlot, L"b"}}},
    {"a later entry replaces an earlier one", OdbcList({L"DSN=a", L"DSN=b"}), {{DsnSlot, L"b"}}},
    {"DESC and Description share a slot", OdbcList({L"DESC=first", L"Description=second"}),
     {{DescriptionSlot, L"second"}}},
    {"Description then DESC", OdbcList({L"Description=first", L"desc=second"}), {{DescriptionSlot, L"second"}}},
    {"an empty value is supplied", OdbcList({L"DSN="}), {{DsnSlot, L""}}},
    {"an empty list", OdbcList({}), {}},
    {"an unknown keyword", OdbcList({L"UID=u", L"DSN=a"}), {{DsnSlot, L"a"}}},
    {"a value of 7999 characters is kept whole", OdbcList({L"DBQ=" + LongValue(7999)}), {{DbqSlot, LongValue(7999)}}},
    {"a longer value is cut to 7999", OdbcList({L"DBQ=" + LongValue(9000), L"DSN=a"}),
     {{DbqSlot, LongValue(7999)}, {DsnSlot, L"a"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, AttributeList, testing::ValuesIn(ListCases),
                         [](const testing::TestParamInfo<ListCase>& info) {
                             std::string name;
                             // googletest accepts only letters, digits and underscores here and
                             // requires unique names. "odbc form" becomes odbc_form; each replaced
                             // character gives its own underscore.
                             for (const char* c = info.param.what; *c; ++c) name += isalnum(*c) ? *c : '_';
                             return name;
                         });

// The length is passed separately, and the whole keyword must match: "DS" and "Descriptio" are too
// short and "DSNX" is too long, so all three give -1.
TEST(AttributeKeywords, OnlyTheTableIsKnown) {
    EXPECT_EQ(DsnSlot, FindAttributeSlot(L"DSN", 3));
    EXPECT_EQ(DescriptionSlot, FindAttributeSlot(L"DESC", 4));
    EXPECT_EQ(-1, FindAttributeSlot(L"DS", 2));
    EXPECT_EQ(-1, FindAttributeSlot(L"DSNX", 4));
    EXPECT_EQ(-1, FindAttributeSlot(L"Descriptio", 10));
}

// Only the first character counts, so "9x" is on, while " 1" and "-1" are off because they start
// with a blank and a sign. "on" is off too, since o is not among the accepted letters.
TEST(FlagRule, FirstCharacterDecides) {
    const wchar_t* on[] = {L"yes", L"Y", L"True", L"t", L"1", L"5", L"9x", L"2"};
    const wchar_t* off[] = {L"", L"0", L"no", L"false", L"N", L"F", L" 1", L"-1", L"on", L"x"};
    for (const wchar_t* value : on) EXPECT_TRUE(IsFlagOn(value)) << static_cast<const void*>(value);
    for (const wchar_t* value : off) EXPECT_FALSE(IsFlagOn(value)) << static_cast<const void*>(value);
}

TEST(RejectedNameWarning, NamesTheName) {
    wchar_t text[256];
    ComposeRejectedNameWarning(L"a[b]", text, 256);
    EXPECT_STREQ(L"a[b] cannot be used as a data source name.", text);
}

TEST(RejectedNameWarning, ALongNameIsShortenedAndTheSentenceStaysWhole) {
    const std::wstring tail = L" cannot be used as a data source name.";
    // A buffer of 256 holds 255 characters and the terminator. The sentence takes 38, which leaves
    // 217 for the name.
    const size_t nameRoom = 255 - tail.size();
    // 217 is the longest name shown whole and 218 the first to be shortened; the other two lie far
    // beyond the limit.
    for (size_t length : {nameRoom, nameRoom + 1, size_t(300), size_t(7999)}) {
        std::wstring name = LongValue(length);
        wchar_t text[257];
        text[256] = L'#';  // one unit past the buffer the warning is given
        ComposeRejectedNameWarning(name.c_str(), text, 256);
        EXPECT_EQ(L'#', text[256]);
        std::wstring shown = text;
        if (length <= nameRoom) {
            EXPECT_EQ(name + tail, shown);
        } else {
            // The dots come out of the name's room: 214 characters, 3 dots and the 38 of the
            // sentence make exactly 255.
            EXPECT_EQ(name.substr(0, nameRoom - 3) + L"..." + tail, shown);
        }
        EXPECT_LE(shown.size(), 255u);
    }
}

// Ten units cannot hold even the sentence, so no shortened name would fit. The text is simply cut
// to nine characters and a terminator, and the mark at index 10 shows that nothing was written
// past the given size.
TEST(RejectedNameWarning, ATinyBufferIsCutAtItsEnd) {
    wchar_t text[12];
    text[10] = L'#';
    ComposeRejectedNameWarning(L"abcdefghijklmnop", text, 10);
    EXPECT_STREQ(L"abcdefghi", text);
    EXPECT_EQ(L'#', text[10]);
}

TEST(SameDsnName, IgnoresCaseBeyondAscii) {
    EXPECT_TRUE(SameDsnName(L"Default", L"DEFAULT"));
    // U+00E4 and U+00C4 are the small and capital forms of one letter; folding only A to Z would
    // leave them different.
    EXPECT_TRUE(SameDsnName(L"\u00e4bc", L"\u00c4BC"));
    // A name that is merely the beginning of the other is not the same name, and neither is an
    // empty one.
    EXPECT_FALSE(SameDsnName(L"abc", L"abcd"));
    EXPECT_FALSE(SameDsnName(L"", L"a"));
}

}  // namespace
