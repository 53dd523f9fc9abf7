// The attribute scanner behind keyword extraction and password masking, and
// the composition of the server's connection string.
#include "connection_string.h"

#include "common/format_wide.h"
#include "setup/driver_name.h"

namespace {

// One attribute of a connection string, as positions in its text.
struct Attribute {
    // Together with next this spans the whole attribute, blanks and separator included, which lets
    // MaskPasswords copy an attribute unchanged.
    size_t start;         // first character, after the ';' of the one before
    size_t keywordStart;  // the keyword without the blanks around it
    // One past the keyword's last character; equal to keywordStart when there is no keyword.
    size_t keywordEnd;
    bool hasValue;        // an '=' follows the keyword
    size_t valueStart;    // after the '=' and its blanks; the '{' of a braced value
    size_t valueEnd;      // one past the value, its closing '}' included
    // Set only when '{' is the first character after the '=' and its blanks.
    bool braced;
    // Must be checked before CopyValue takes the braces off, because an unclosed value has no last
    // brace to remove.
    bool wellFormed;      // a braced value is closed and only blanks follow it
    size_t next;          // where the next attribute starts
};

// Only the space counts as a blank, not a tab. The position is compared with the length before
// each read, since a counted text need not end with a null.
size_t SkipBlanks(const CountedText& text, size_t position) {
    while (position < text.length && text.text[position] == L' ') ++position;
    return position;
}

// Moves past the ';' at position, or stays at the end of the text.
size_t AfterSeparator(const CountedText& text, size_t position) {
    return position < text.length ? position + 1 : text.length;
}

// In "PWD = {a}}b} ;X=1" the keyword is 0 to 3, the value 6 to 12 with both braces, and next is
// 14, the 'X'. The result holds positions only, so it is meaningful just with the same text.
Attribute ReadAttribute(const CountedText& text, size_t start) {
    Attribute attribute = {};
    attribute.start = start;
    attribute.wellFormed = true;
    size_t position = SkipBlanks(text, start);
    attribute.keywordStart = position;
    while (position < text.length && text.text[position] != L'=' && text.text[position] != L';') ++position;
    attribute.keywordEnd = position;
    // Trims the blanks before the '='. The lower bound stops the loop when the keyword is empty.
    while (attribute.keywordEnd > attribute.keywordStart && text.text[attribute.keywordEnd - 1] == L' ') {
        --attribute.keywordEnd;
    }
    // No '=' before the separator or the end: hasValue stays false and the value is an empty
    // range, so "ABC;" differs from "ABC=;".
    if (position >= text.length || text.text[position] == L';') {
        attribute.valueStart = attribute.valueEnd = position;
        attribute.next = AfterSeparator(text, position);
        return attribute;
    }
    attribute.hasValue = true;
    position = SkipBlanks(text, position + 1);
    attribute.valueStart = position;
    if (position < text.length && text.text[position] == L'{') {
        attribute.braced = true;
        ++position;
        // Inside braces a ';' or '=' is part of the value; only a single '}' ends it.
        while (true) {
            if (position >= text.length) {
                // An unclosed value swallows the rest of the text, and next at the end stops the
                // caller's loop.
                attribute.wellFormed = false;
                attribute.valueEnd = attribute.next = text.length;
                return attribute;
            }
            if (text.text[position] == L'}') {
                // Pairs are taken from the left: in "}}}" the first two are one escaped brace and
                // the third closes the value.
                if (position + 1 < text.length && text.text[position + 1] == L'}') {
                    position += 2;
                    continue;
                }
                break;
            }
            ++position;
        }
        attribute.valueEnd = ++position;
        while (position < text.length && text.text[position] != L';') {
            // Text after the closing brace spoils this attribute only; the scan goes on to the
            // ';', so the following ones are still found.
            if (text.text[position] != L' ') attribute.wellFormed = false;
            ++position;
        }
        attribute.next = AfterSeparator(text, position);
        return attribute;
    }
    while (position < text.length && text.text[position] != L';') ++position;
    // Blanks at the end of an unbraced value are kept, while those before it were skipped: "UID=
    // sa ;" gives "sa ".
    attribute.valueEnd = position;
    attribute.next = AfterSeparator(text, position);
    return attribute;
}

// Independent of the locale: characters outside a to z are compared as they are.
wchar_t AsciiUpper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

bool KeywordIs(const CountedText& text, const Attribute& attribute, const wchar_t* keyword) {
    size_t position = attribute.keywordStart;
    for (; *keyword != L'\0'; ++keyword, ++position) {
        if (position >= attribute.keywordEnd || AsciiUpper(text.text[position]) != AsciiUpper(*keyword)) return false;
    }
    // Both must end together, so "PWDX" does not match "PWD"; a shorter "PW" already failed in the
    // loop.
    return position == attribute.keywordEnd;
}

// Copies the attribute's value without its braces; TextRefused when it does
// not fit.
int CopyValue(const CountedText& text, const Attribute& attribute, wchar_t* destination, size_t capacity) {
    size_t from = attribute.valueStart;
    size_t to = attribute.valueEnd;
    if (attribute.braced) {
        ++from;
        --to;
    }
    size_t length = 0;
    for (size_t position = from; position < to; ++position) {
        // Keeps one place for the terminator: a capacity of 4 takes 3 characters. A longer value
        // leaves an empty text, not a shortened one.
        if (length + 1 >= capacity) {
            destination[0] = L'\0';
            return TextRefused;
        }
        destination[length++] = text.text[position];
        // Inside braces "}}" stands for one '}'.
        if (attribute.braced && text.text[position] == L'}') ++position;
    }
    destination[length] = L'\0';
    return static_cast<int>(length);
}

// Braces are needed where ReadAttribute would otherwise cut or misread the value: at a ';', at a
// brace, or at a blank on either end. "a b" stays unbraced.
bool NeedsBraces(const wchar_t* value) {
    // Also guarantees that the last line has a character before the terminator to look at.
    if (value[0] == L'\0') return false;
    if (value[0] == L' ') return true;
    size_t length = 0;
    for (; value[length] != L'\0'; ++length) {
        if (value[length] == L';' || value[length] == L'{' || value[length] == L'}') return true;
    }
    return value[length - 1] == L' ';
}

// The value as it must appear in a composed string: unchanged, or braced
// with every '}' doubled.  TextRefused when that does not fit.
int QuoteValue(const wchar_t* value, wchar_t* destination, size_t capacity) {
    if (value == nullptr) value = L"";
    size_t length = 0;
    // Refuses the character that would take the terminator's place, so the final null needs no
    // check.
    auto put = [&](wchar_t c) {
        if (length + 1 >= capacity) return false;
        destination[length++] = c;
        return true;
    };
    // "p;w}" becomes "{p;w}}}": the inner brace doubled, then the closing one.
    bool braced = NeedsBraces(value);
    if (braced && !put(L'{')) return TextRefused;
    for (const wchar_t* c = value; *c != L'\0'; ++c) {
        if (!put(*c)) return TextRefused;
        if (braced && *c == L'}' && !put(L'}')) return TextRefused;
    }
    if (braced && !put(L'}')) return TextRefused;
    destination[length] = L'\0';
    return static_cast<int>(length);
}

// Quoted copies of the three values of a composed string.  No quoted value
// can be longer than the longest composed string.
struct QuotedValues {
    wchar_t first[ConnectStringCapacity];
    wchar_t second[ConnectStringCapacity];
    wchar_t third[ConnectStringCapacity];
};

// Stops at the first value that does not fit and leaves the later arrays unwritten, so they may be
// used only after true.
bool QuoteAll(QuotedValues* quoted, const wchar_t* first, const wchar_t* second, const wchar_t* third) {
    return QuoteValue(first, quoted->first, ConnectStringCapacity) != TextRefused &&
           QuoteValue(second, quoted->second, ConnectStringCapacity) != TextRefused &&
           QuoteValue(third, quoted->third, ConnectStringCapacity) != TextRefused;
}

// The format decides which keyword each value gets, so its order must match the caller's. The
// driver's name is inserted unquoted; the formats supply its braces.
int Compose(wchar_t* destination, size_t capacity, const wchar_t* format, const wchar_t* hostedDriver,
            const wchar_t* first, const wchar_t* second, const wchar_t* third) {
    QuotedValues quoted;
    int length = TextRefused;
    if (QuoteAll(&quoted, first, second, third)) {
        length = FormatWide(destination, capacity, format, hostedDriver, quoted.first, quoted.second, quoted.third);
    }
    // Covers a failed quoting and a failed format alike, which relies on TextRefused being
    // negative.
    if (length < 0) {
        if (capacity > 0) destination[0] = L'\0';
        return TextRefused;
    }
    return length;
}

// Appends "keyword=value;" to the text of *length characters, the value
// quoted; an empty value adds nothing.  False when it does not fit.
bool AppendAttribute(wchar_t* destination, size_t capacity, size_t* length, const wchar_t* keyword,
                     const wchar_t* value) {
    if (value == nullptr || value[0] == L'\0') return true;
    int written = FormatWide(destination + *length, capacity - *length, L"%s=", keyword);
    if (written < 0) return false;
    *length += static_cast<size_t>(written);
    int quoted = QuoteValue(value, destination + *length, capacity - *length);
    // The 2 is for the ';' and the terminator: with 4 characters present and 2 quoted, a capacity
    // of 8 is just enough.
    if (quoted == TextRefused || *length + static_cast<size_t>(quoted) + 2 > capacity) return false;
    *length += static_cast<size_t>(quoted);
    destination[(*length)++] = L';';
    destination[*length] = L'\0';
    return true;
}

}  // namespace

// The result is set to an empty text first, so it can be read even after a refusal. A negative
// length other than SQL_NTS is refused even for a null text.
bool CountText(const SQLWCHAR* text, SQLINTEGER length, CountedText* counted) {
    counted->text = L"";
    counted->length = 0;
    if (length < 0 && length != SQL_NTS) return false;
    if (text == nullptr) return true;
    const wchar_t* wide = reinterpret_cast<const wchar_t*>(text);
    // A null ends the text even within a given length: "ab\0cd" with length 5 counts 2. Nothing is
    // copied, so the application's buffer must outlive the result.
    size_t count = 0;
    while ((length == SQL_NTS || count < static_cast<size_t>(length)) && wide[count] != L'\0') ++count;
    counted->text = wide;
    counted->length = count;
    return true;
}

// The capacity must be at least 1, because the first character is written before the check.
int CopyText(CountedText text, wchar_t* destination, size_t capacity) {
    destination[0] = L'\0';
    if (text.length + 1 > capacity) return TextRefused;
    for (size_t i = 0; i < text.length; ++i) destination[i] = text.text[i];
    destination[text.length] = L'\0';
    return static_cast<int>(text.length);
}

// An absent keyword and an empty value both give 0 and an empty destination; only a malformed or
// too long value gives TextRefused.
int ExtractKeyValue(CountedText connection, const wchar_t* keyword, wchar_t* destination, size_t capacity) {
    destination[0] = L'\0';
    for (size_t start = 0; start < connection.length;) {
        Attribute attribute = ReadAttribute(connection, start);
        if (KeywordIs(connection, attribute, keyword)) {
            // The first attribute of that name decides, as in ODBC.
            if (!attribute.hasValue) return 0;
            if (!attribute.wellFormed) return TextRefused;
            return CopyValue(connection, attribute, destination, capacity);
        }
        // Always lies beyond start while text remains, so the loop ends even for empty attributes
        // as in ";;".
        start = attribute.next;
    }
    return 0;
}

// Empty values keep their keyword: without user and password the text contains "UID=;PWD=;".
int ComposeDriverConnectString(wchar_t* destination, size_t capacity, const wchar_t* hostedDriver,
                               const wchar_t* user, const wchar_t* password, const wchar_t* databasePath) {
    return Compose(destination, capacity, L"DRIVER={%s};UID=%s;PWD=%s;DBQ=%s", hostedDriver, user, password,
                   databasePath);
}

// Unlike the other compositions, an empty value leaves its keyword out altogether.
int ComposeBrowseRequestString(wchar_t* destination, size_t capacity, const wchar_t* hostedDriver,
                               const wchar_t* databasePath, const wchar_t* user, const wchar_t* password) {
    int written = FormatWide(destination, capacity, L"DRIVER={%s};", hostedDriver);
    if (written < 0) return TextRefused;
    size_t length = static_cast<size_t>(written);
    bool fits = AppendAttribute(destination, capacity, &length, L"DBQ", databasePath) &&
                AppendAttribute(destination, capacity, &length, L"UID", user) &&
                AppendAttribute(destination, capacity, &length, L"PWD", password);
    return fits ? static_cast<int>(length) : TextRefused;
}

// Has the path before the user and a ';' at the end, so the arguments are passed on in their own
// order.
int ComposeConnectString(wchar_t* destination, size_t capacity, const wchar_t* hostedDriver,
                         const wchar_t* databasePath, const wchar_t* user, const wchar_t* password) {
    return Compose(destination, capacity, L"DRIVER={%s};DBQ=%s;UID=%s;PWD=%s;", hostedDriver, databasePath, user,
                   password);
}

int ComposeReturnedConnectionString(wchar_t* destination, size_t capacity, const ReturnedConnection& connection) {
    if (capacity == 0) return TextRefused;
    destination[0] = L'\0';
    size_t length = 0;
    bool fits;
    // With a data source neither DRIVER nor DBQ is written: "DSN=Sales;UID=sa;" is a complete
    // result when the rest is empty.
    if (connection.dataSource != nullptr && connection.dataSource[0] != L'\0') {
        fits = AppendAttribute(destination, capacity, &length, L"DSN", connection.dataSource);
    } else {
        // The registered name, so that a Driver Manager loads this driver
        // again, never the hosted one (a 32-bit driver it cannot load).
        int written = FormatWide(destination, capacity, L"DRIVER={%s};", RegisteredDriverName);
        fits = written >= 0;
        if (fits) length = static_cast<size_t>(written);
        fits = fits && AppendAttribute(destination, capacity, &length, L"DBQ", connection.databasePath);
    }
    // Added in both cases. Once one part has failed, the && skips the others.
    fits = fits && AppendAttribute(destination, capacity, &length, L"UID", connection.user) &&
           AppendAttribute(destination, capacity, &length, L"PWD", connection.password) &&
           AppendAttribute(destination, capacity, &length, L"HostedDriver", connection.hostedDriver);
    if (!fits) {
        destination[0] = L'\0';
        return TextRefused;
    }
    return static_cast<int>(length);
}

// Text that does not fit is cut off, not refused, and the result is terminated unless the capacity
// is 0.
void MaskPasswords(CountedText connection, wchar_t* destination, size_t capacity) {
    if (capacity == 0) return;
    size_t length = 0;
    auto copy = [&](const wchar_t* from, size_t count) {
        for (size_t i = 0; i < count && length + 1 < capacity; ++i) destination[length++] = from[i];
    };
    for (size_t start = 0; start < connection.length;) {
        Attribute attribute = ReadAttribute(connection, start);
        // An unclosed braced password is masked too, as its value runs to the end of the text.
        if (attribute.hasValue && KeywordIs(connection, attribute, L"PWD")) {
            // Everything up to the ';' goes, also what follows a closing brace.
            size_t end = attribute.next;
            // Steps back over the separator so that it is copied after the stars: "PWD={x}y;DBQ=b"
            // becomes "PWD=***;DBQ=b".
            if (end > attribute.valueStart && connection.text[end - 1] == L';') --end;
            copy(connection.text + start, attribute.valueStart - start);
            copy(L"***", 3);
            copy(connection.text + end, attribute.next - end);
        } else {
            copy(connection.text + start, attribute.next - start);
        }
        start = attribute.next;
    }
    destination[length] = L'\0';
}
