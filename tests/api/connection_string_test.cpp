// Keyword extraction, composition and password masking of connection
// strings, as pure functions.
#include <gtest/gtest.h>

#include <string>

#include "api/connection_string.h"
#include "api/hosted_driver.h"

namespace {

// A text that cannot be counted fails the test here, but the helper still returns, so the caller's
// own checks run as well.
CountedText Text(const wchar_t* text, SQLINTEGER length = SQL_NTS) {
    CountedText counted;
    EXPECT_TRUE(CountText(reinterpret_cast<const SQLWCHAR*>(text), length, &counted));
    return counted;
}

// What one extraction gave: the returned length, or TextRefused, and the destination read up to
// its terminator.
struct Extracted {
    int length;
    std::wstring value;
};

// Runs ExtractKeyValue on a buffer filled with a marker character. The capacity may be at most
// KeyValueCapacity + 7, since the element at that index is inspected afterwards.
Extracted Extract(const wchar_t* connection, const wchar_t* keyword, size_t capacity = KeyValueCapacity,
                  SQLINTEGER length = SQL_NTS) {
    // The extra elements give the marker check a place to look even when the full KeyValueCapacity
    // is passed.
    wchar_t value[KeyValueCapacity + 8];
    for (wchar_t& c : value) c = L'#';
    int result = ExtractKeyValue(Text(connection, length), keyword, value, capacity);
    EXPECT_EQ(value[capacity], L'#') << "written past the destination";
    // Building the string relies on a terminator being written even when the value is refused; the
    // refused cases expect an empty string here.
    return {result, value};
}

TEST(ExtractKeyValue, FindsKeywordsOnlyWhereAnAttributeBegins) {
    // Spaces after the equals sign are skipped but those before the semicolon are kept, so "DSN =
    // Sales ;" gives the six characters "Sales ". An attribute without an equals sign still counts
    // as the first of its name, so "DSN;DSN=b" gives 0. An unclosed brace takes in the rest of the
    // string: asking for PWD is refused, and asking for a UID behind it finds nothing.
    const struct {
        const wchar_t* connection;
        const wchar_t* keyword;
        int length;
        const wchar_t* value;
    } cases[] = {
        {L"dsn=Sales", L"DSN", 5, L"Sales"},
        {L"DSN = Sales ;UID=", L"DSN", 6, L"Sales "},
        {L"DSN = Sales ;UID=", L"Uid", 0, L""},
        {L"DBQ=C:\\db\\a.mdb", L"Dbq", 11, L"C:\\db\\a.mdb"},
        {L"  uid=Admin;  Pwd=x", L"Pwd", 1, L"x"},
        {L"UID=Admin", L"uid", 5, L"Admin"},
        // Inside another keyword or another value: not the keyword.
        {L"FILEDSN=C:\\x.dsn", L"DSN", 0, L""},
        {L"FILEDSN=C:\\x.dsn;DSN=Real", L"DSN", 4, L"Real"},
        {L"DBQ=C:\\PWDS\\a.mdb;PWD=secret", L"Pwd", 6, L"secret"},
        {L"DBQ=C:\\PWD x\\a.mdb;PWD=secret", L"Pwd", 6, L"secret"},
        {L"UID=DSN=x;DSN=y", L"DSN", 1, L"y"},
        // The first attribute of the name decides.
        {L"DSN=a;DSN=b", L"DSN", 1, L"a"},
        {L"DSN;DSN=b", L"DSN", 0, L""},
        {L"DSNX=a", L"DSN", 0, L""},
        {L"DSN=", L"DSN", 0, L""},
        {L"", L"DSN", 0, L""},
        {L";;DSN=a;;", L"DSN", 1, L"a"},
        // Braced values are one value, "}}" standing for '}'.
        {L"PWD={a;b}", L"PWD", 3, L"a;b"},
        {L"PWD={a}}b};UID=u", L"PWD", 3, L"a}b"},
        {L"PWD= {x} ;UID=u", L"UID", 1, L"u"},
        {L"PWD= {x} ;UID=u", L"PWD", 1, L"x"},
        {L"PWD={;DSN=evil};DSN=good", L"DSN", 4, L"good"},
        {L"PWD={}", L"PWD", 0, L""},
        {L"DBQ=a{b", L"DBQ", 3, L"a{b"},
        // Malformed braces are refused, not guessed at.
        {L"PWD={abc", L"PWD", TextRefused, L""},
        {L"PWD={a}b;UID=u", L"PWD", TextRefused, L""},
        {L"PWD={abc;UID=u", L"UID", 0, L""},
    };
    for (const auto& c : cases) {
        // The keywords are plain ASCII, so narrowing them character by character for the trace
        // loses nothing.
        SCOPED_TRACE(testing::Message() << "keyword " << std::string(c.keyword, c.keyword + wcslen(c.keyword)));
        Extracted e = Extract(c.connection, c.keyword);
        EXPECT_EQ(c.length, e.length) << e.length;
        EXPECT_EQ(std::wstring(c.value), e.value);
    }
}

TEST(ExtractKeyValue, ReadsOnlyWithinTheGivenLength) {
    // Nothing beyond the length is read, also when no terminator ends it.
    const wchar_t unterminated[] = {L'D', L'S', L'N', L'=', L'a', L'b', L'c', L'X'};
    // Seven of the eight characters are given, so the X must not show up in the value.
    Extracted e = Extract(unterminated, L"DSN", KeyValueCapacity, 7);
    EXPECT_EQ(3, e.length);
    EXPECT_EQ(L"abc", e.value);
    // Six characters leave "DSN=ab", so the value is cut to 2. Eight leave "DSN=abc;", which ends
    // before UID begins. A length of 100 is more than the 13 characters there are, and the count
    // has to stop at the terminator.
    EXPECT_EQ(2, Extract(L"DSN=abc;UID=u", L"DSN", KeyValueCapacity, 6).length);
    EXPECT_EQ(0, Extract(L"DSN=abc;UID=u", L"UID", KeyValueCapacity, 8).length);
    EXPECT_EQ(1, Extract(L"DSN=abc;UID=u", L"UID", KeyValueCapacity, 100).length);

    CountedText counted;
    // A negative length other than SQL_NTS is refused by CountText itself, while a null text with
    // SQL_NTS is an empty one.
    EXPECT_FALSE(CountText(reinterpret_cast<const SQLWCHAR*>(L"DSN=a"), -5, &counted));
    EXPECT_TRUE(CountText(nullptr, SQL_NTS, &counted));
    EXPECT_EQ(0u, counted.length);
}

TEST(ExtractKeyValue, RefusesAValueThatDoesNotFit) {
    // The capacity includes the terminator, so the longest value that fits has KeyValueCapacity -
    // 1 characters.
    std::wstring exact = L"UID=" + std::wstring(KeyValueCapacity - 1, L'u');
    EXPECT_EQ(static_cast<int>(KeyValueCapacity - 1), Extract(exact.c_str(), L"UID").length);
    std::wstring over = exact + L"u;PWD=p";
    Extracted e = Extract(over.c_str(), L"UID");
    EXPECT_EQ(TextRefused, e.length);
    EXPECT_EQ(L"", e.value);
    // Only the value asked for has to fit: the oversized UID in front does not keep PWD from being
    // found.
    EXPECT_EQ(1, Extract(over.c_str(), L"PWD").length);
    // With a capacity of 4, abcd would need five elements and is refused, while abc and its
    // terminator fill it exactly.
    EXPECT_EQ(TextRefused, Extract(L"DSN=abcd", L"DSN", 4).length);
    EXPECT_EQ(3, Extract(L"DSN=abc", L"DSN", 4).length);
}

// Both compose functions share this signature but not the meaning of a, b and c:
// ComposeDriverConnectString takes user, password, path, and ComposeConnectString takes path,
// user, password.
std::wstring Composed(int (*compose)(wchar_t*, size_t, const wchar_t*, const wchar_t*, const wchar_t*,
                                     const wchar_t*),
                      const wchar_t* a, const wchar_t* b, const wchar_t* c, int* length,
                      size_t capacity = ConnectStringCapacity, const wchar_t* driver = JetDriverName) {
    // One element more than the largest capacity holds the marker that shows a write past the end.
    wchar_t text[ConnectStringCapacity + 1];
    text[capacity] = L'#';
    *length = compose(text, capacity, driver, a, b, c);
    EXPECT_EQ(L'#', text[capacity]);
    return text;
}

TEST(ComposeConnectionString, GivesTheFormatsExactlyAndBracesValuesThatCouldChangeAnAttribute) {
    int length = 0;
    // The two layouts differ in more than order: this one ends with DBQ and no semicolon, while
    // the one for SQLConnect puts DBQ before UID and closes every attribute with a semicolon.
    const wchar_t driverConnect[] = L"DRIVER={Microsoft Access Driver (*.mdb)};UID=admin;PWD=;DBQ=C:\\s.mdb";
    EXPECT_EQ(driverConnect, Composed(ComposeDriverConnectString, L"admin", L"", L"C:\\s.mdb", &length));
    EXPECT_EQ(static_cast<int>(wcslen(driverConnect)), length);
    const wchar_t connect[] = L"DRIVER={Microsoft Access Driver (*.mdb)};DBQ=C:\\s.mdb;UID=admin;PWD=;";
    EXPECT_EQ(connect, Composed(ComposeConnectString, L"C:\\s.mdb", L"admin", L"", &length));
    EXPECT_EQ(static_cast<int>(wcslen(connect)), length);

    // A value is braced when it holds a semicolon or a brace, or begins or ends with a space; a
    // space inside is left alone. Only the closing brace is doubled: {x} becomes {{x}}}, that is
    // the opening brace, the value with its } doubled, and the closing brace.
    const struct {
        const wchar_t* password;
        const wchar_t* appears;
    } cases[] = {
        {L"plain", L"PWD=plain;"},
        {L"a;DBQ=C:\\evil.mdb", L"PWD={a;DBQ=C:\\evil.mdb};"},
        {L"x}y", L"PWD={x}}y};"},
        {L"{x}", L"PWD={{x}}};"},
        {L" lead", L"PWD={ lead};"},
        {L"trail ", L"PWD={trail };"},
        {L"in side", L"PWD=in side;"},
    };
    for (const auto& c : cases) {
        std::wstring text = Composed(ComposeConnectString, L"C:\\a.mdb", L"u", c.password, &length);
        EXPECT_EQ(std::wstring(L"DRIVER={Microsoft Access Driver (*.mdb)};DBQ=C:\\a.mdb;UID=u;") + c.appears, text);
        // What the server's driver reads back is the password as given.
        wchar_t value[64];
        // Composing and extracting must undo each other, so a change to the bracing rules on one
        // side needs the same change on the other.
        EXPECT_EQ(static_cast<int>(wcslen(c.password)),
                  ExtractKeyValue(CountedText{text.c_str(), text.size()}, L"PWD", value, 64));
        EXPECT_STREQ(c.password, value);
        wchar_t path[64];
        ExtractKeyValue(CountedText{text.c_str(), text.size()}, L"DBQ", path, 64);
        EXPECT_STREQ(L"C:\\a.mdb", path);
    }
}

TEST(ComposeConnectionString, RefusesAStringThatDoesNotFit) {
    // The length of everything but the values. A user name of capacity - 1 - fixed characters then
    // fills the string and leaves one element for the terminator.
    const size_t fixed = wcslen(L"DRIVER={Microsoft Access Driver (*.mdb)};UID=;PWD=;DBQ=");
    std::wstring user(DriverConnectStringCapacity - 1 - fixed, L'u');
    int length = 0;
    Composed(ComposeDriverConnectString, user.c_str(), L"", L"", &length, DriverConnectStringCapacity);
    EXPECT_EQ(static_cast<int>(DriverConnectStringCapacity - 1), length);
    user += L"u";
    // One character more is refused as a whole: the destination is left empty and not cut short,
    // since a shortened connection string could mean something else.
    std::wstring text = Composed(ComposeDriverConnectString, user.c_str(), L"", L"", &length, DriverConnectStringCapacity);
    EXPECT_EQ(TextRefused, length);
    EXPECT_EQ(L"", text);
    // Bracing can be what makes it too long.
    std::wstring braced(DriverConnectStringCapacity - 2 - fixed, L';');
    // Unbraced, this password would make a string of capacity - 2 characters, which fits. The two
    // braces bring it to the capacity itself, and the terminator no longer has room.
    Composed(ComposeDriverConnectString, L"", braced.c_str(), L"", &length, DriverConnectStringCapacity);
    EXPECT_EQ(TextRefused, length);
}

// The string an application gets back, and what reading it again gives.
TEST(ComposeReturnedConnectionString, NamesTheDataSourceOrThisDriverAndReadsBackTheSame) {
    // With a data source the path is left out and DSN stands in place of DRIVER. Empty fields
    // write no attribute at all, so a connection with nothing set gives the driver's name alone.
    const struct {
        ReturnedConnection connection;
        const wchar_t* text;
    } cases[] = {
        {{L"Sales", L"C:\\s.mdb", L"", L"", L""}, L"DSN=Sales;"},
        {{L"", L"C:\\s.mdb", L"admin", L"pw", L""}, L"DRIVER={Lumetra ODBC Driver};DBQ=C:\\s.mdb;UID=admin;PWD=pw;"},
        {{L"", L"", L"", L"", L""}, L"DRIVER={Lumetra ODBC Driver};"},
        {{L"Sales ", L"", L"", L"p;w}", JetDriverName},
         L"DSN={Sales };PWD={p;w}}};HostedDriver=Microsoft Access Driver (*.mdb);"},
        {{L"", L"C:\\a;b.mdb", L" u", L"", L""}, L"DRIVER={Lumetra ODBC Driver};DBQ={C:\\a;b.mdb};UID={ u};"},
    };
    for (const auto& c : cases) {
        wchar_t text[128];
        int length = ComposeReturnedConnectionString(text, 128, c.connection);
        EXPECT_STREQ(c.text, text);
        EXPECT_EQ(static_cast<int>(wcslen(c.text)), length);
        // The path is not among these because it is not written next to a data source and so could
        // not be read back in every case.
        const struct {
            const wchar_t* keyword;
            const wchar_t* value;
        } values[] = {{L"DSN", c.connection.dataSource},
                      {L"UID", c.connection.user},
                      {L"PWD", c.connection.password},
                      {L"HostedDriver", c.connection.hostedDriver}};
        // An attribute that was left out reads back as an empty value, which equals the empty
        // field it came from.
        for (const auto& v : values) EXPECT_EQ(std::wstring(v.value), Extract(text, v.keyword).value) << c.text;
    }
}

TEST(ComposeReturnedConnectionString, RefusesAStringThatDoesNotFit) {
    const wchar_t whole[] = L"DRIVER={Lumetra ODBC Driver};DBQ=C:\\s.mdb;UID=admin;";
    const size_t length = wcslen(whole);
    ReturnedConnection connection = {L"", L"C:\\s.mdb", L"admin", L"", L""};
    // The first capacity is the smallest that fits, the second lacks only the terminator's place,
    // 20 ends inside the driver's name, and 1 has room for nothing but the terminator.
    for (size_t capacity : {length + 1, length, size_t{20}, size_t{1}}) {
        // The whole string has 52 characters, so the marker inspected for the largest capacity is
        // at index 53, within these 64.
        wchar_t text[64];
        for (wchar_t& c : text) c = L'#';
        int result = ComposeReturnedConnectionString(text, capacity, connection);
        EXPECT_EQ(capacity > length ? static_cast<int>(length) : TextRefused, result) << capacity;
        EXPECT_STREQ(capacity > length ? whole : L"", text);
        EXPECT_EQ(L'#', text[capacity]) << "written past the destination";
    }
}

// Masking is broader than extraction: it covers every PWD and not just the first, and it also
// hides values whose braces are malformed, which ExtractKeyValue refuses. The keyword and the
// spaces around the equals sign stay as written.
TEST(MaskPasswords, LeavesNoPasswordInTheTraceCopy) {
    const struct {
        const wchar_t* connection;
        const wchar_t* masked;
    } cases[] = {
        {L"DSN=a;PWD=secret;UID=u", L"DSN=a;PWD=***;UID=u"},
        {L"pwd = secret", L"pwd = ***"},
        {L"PWD={se;cret};UID=u", L"PWD=***;UID=u"},
        {L"PWD={secret", L"PWD=***"},
        {L"PWD={a}secret;UID=u", L"PWD=***;UID=u"},
        {L"PWD=one;PWD=two", L"PWD=***;PWD=***"},
        {L"DBQ=C:\\PWD\\a.mdb", L"DBQ=C:\\PWD\\a.mdb"},
    };
    for (const auto& c : cases) {
        wchar_t masked[64];
        MaskPasswords(Text(c.connection), masked, 64);
        EXPECT_STREQ(c.masked, masked);
    }
    // A trace copy that does not fit is cut, not refused: a capacity of 8 keeps seven characters
    // and the terminator.
    wchar_t small[8];
    MaskPasswords(Text(L"DSN=abcdefgh;PWD=x"), small, 8);
    EXPECT_STREQ(L"DSN=abc", small);
}

}  // namespace

// The driver's name is put between the braces as given, with its comma and parentheses, in both
// layouts.
TEST(ComposeConnectionString, NamesTheHostedDriverItIsGiven) {
    int length = 0;
    EXPECT_EQ(L"DRIVER={Microsoft Access Driver (*.mdb, *.accdb)};UID=;PWD=;DBQ=C:\\s.accdb",
              Composed(ComposeDriverConnectString, L"", L"", L"C:\\s.accdb", &length, ConnectStringCapacity,
                       EngineDriverName));
    EXPECT_EQ(L"DRIVER={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=C:\\s.accdb;UID=;PWD=;",
              Composed(ComposeConnectString, L"C:\\s.accdb", L"", L"", &length, ConnectStringCapacity,
                       EngineDriverName));
}

// The hosted driver for a file, asked for or not, and the other one that
// can stand in when it is missing.
TEST(HostedDriver, FollowsTheFileUnlessOneOfTheTwoIsAskedFor) {
    const struct {
        const wchar_t* requested;
        const wchar_t* path;
        const wchar_t* chosen;
        const wchar_t* other;
    } cases[] = {
        {L"", L"C:\\data\\a.mdb", JetDriverName, EngineDriverName},
        {L"", L"C:\\data\\a.MDB", JetDriverName, EngineDriverName},
        {L"", L"C:\\data\\a.accdb", EngineDriverName, nullptr},
        {L"", L"C:\\data\\A.ACCDE", EngineDriverName, nullptr},
        {L"", L"", JetDriverName, EngineDriverName},
        {L"", L"C:\\data\\accdb", JetDriverName, EngineDriverName},
        {L"microsoft access driver (*.mdb, *.accdb)", L"C:\\a.mdb", EngineDriverName, JetDriverName},
        {L"Microsoft Access Driver (*.mdb)", L"C:\\a.accdb", JetDriverName, EngineDriverName},
        {L"SQL Server", L"C:\\a.mdb", nullptr, nullptr},
        {L"Microsoft Access Driver (*.mdb);X", L"C:\\a.mdb", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.requested, c.requested + wcslen(c.requested)));
        const wchar_t* chosen = ChooseHostedDriver(c.requested, c.path);
        // These are pointers, so the addresses are compared: the result must be the constant
        // itself and not the caller's text, which in the lower-case request is spelled
        // differently.
        EXPECT_EQ(chosen, c.chosen);
        // Without a chosen driver there is no other one to ask for, so the refused requests skip
        // this check.
        if (chosen != nullptr) EXPECT_EQ(OtherHostedDriver(chosen, c.path), c.other);
    }
}
