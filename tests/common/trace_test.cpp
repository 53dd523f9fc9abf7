// The trace facility: record formats, the switch, the bounds of the buffers
// and the serialisation of concurrent writers.
#include "common/trace.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "debug_output.h"

namespace {

using Output = std::vector<std::string>;

// Records begin with a line feed and carry none at the end; only the result record and the
// exception report end with one. That is why Success closes with a line feed and Header does not.
const char Header[] = "\n QelOdbcDriver: ";
const char Success[] = "\n     RET:  SQL_SUCCESS\n";
const char ReportPrefix[] = "\n *** QelOdbcDriver: ";
// One character of the trace buffer goes to the terminator, so this is the longest string a single
// write can carry.
const size_t MaxFlush = TraceBufferLength - 1;

// Builds the expected report, which shows the code twice: in hexadecimal and as a signed number.
// 1722 reads "0x6ba = 1722", while 0xC0000005 has its top bit set and reads "0xc0000005 =
// -1073741819".
std::string ExceptionReport(uint32_t code) {
    char line[128];
    snprintf(line, sizeof line, "\n *** Runtime reported exception 0x%x = %d\n", code, static_cast<int32_t>(code));
    return ReportPrefix + std::string(line);
}

// Only the pointer type changes and nothing is copied, so the text must outlive the trace call
// that receives it.
const SQLWCHAR* Sql(const wchar_t* text) { return reinterpret_cast<const SQLWCHAR*>(text); }

// The values passed in are invented numbers, so the trace code may print such a pointer but must
// not read through it.
const void* Address(uintptr_t value) { return reinterpret_cast<const void*>(value); }

// Every test starts and ends with the switch off, the trace buffer empty
// and nothing captured.
class Trace : public testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    // A result record flushes the trace buffer, but only with the switch on, so the switch is
    // raised for one call and then dropped. The captured output is cleared last, because that
    // flush itself lands in it.
    static void Reset() {
        TraceEnabled = 1;
        TraceResult(SQL_SUCCESS);
        TraceEnabled = 0;
        ClearDebugOutput();
    }

    // After a flood, the next traced call must come out whole and alone.
    static void ExpectNextCallClean() {
        // Text left over from the flood would show up in front of the header or as a second write,
        // and both break the comparison with a single string. The switch stays on afterwards;
        // TearDown turns it off.
        TraceEnabled = 1;
        TraceHeader(L"SQLFetch");
        TraceParameter(L"StatementHandle", Address(0x10));
        TraceResult(SQL_NO_DATA);
        EXPECT_EQ(TakeDebugOutput(),
                  Output{std::string(Header) + "SQLFetch\n   StatementHandle ( void*) [0x0000000000000010]"
                                              "\n     RET:  SQL_NO_DATA\n"});
    }
};

// The emit member is a plain function pointer, so the lambdas in the table cannot capture
// anything. The record member holds the text expected directly after the header, without a closing
// line feed. The name becomes part of the test's name and must therefore be unique and made of
// letters, digits and underscores.
struct RecordCase {
    const char* name;
    void (*emit)();
    const char* record;
};

// The argument's type selects the overload, so the explicit types in the braces matter. Shorts are
// padded to two characters and longs to eight: 42 as a long gets six blanks after the separating
// one. Wider values such as -2147483648 are printed whole, and 64-bit values are not padded. The
// unsigned 64-bit record ignores its label and prints the value as signed, so the maximum reads
// -1.
const RecordCase RecordCases[] = {
    {"void_pointer", [] { TraceParameter(L"EnvironmentHandle", Address(0x12AB)); },
     "\n   EnvironmentHandle ( void*) [0x00000000000012AB]"},
    {"void_pointer_null", [] { TraceParameter(L"ConnectionHandle", static_cast<const void*>(nullptr)); },
     "\n   ConnectionHandle ( void*) [0x0000000000000000]"},
    {"void_pointer_high", [] { TraceParameter(L"h", Address(~uintptr_t{0})); }, "\n   h ( void*) [0xFFFFFFFFFFFFFFFF]"},
    {"short_one_digit", [] { TraceParameter(L"HandleType", SQLSMALLINT{3}); }, "\n   HandleType ( short)  3"},
    {"short_minus_one", [] { TraceParameter(L"Type", SQLSMALLINT{-1}); }, "\n   Type ( short) -1"},
    {"short_minimum", [] { TraceParameter(L"Type", SQLSMALLINT{SHRT_MIN}); }, "\n   Type ( short) -32768"},
    {"unsigned_short_maximum", [] { TraceParameter(L"Option", SQLUSMALLINT{65535}); },
     "\n   Option ( unsigned short) 65535"},
    {"unsigned_short_high_bit", [] { TraceParameter(L"Option", SQLUSMALLINT{0x8000}); },
     "\n   Option ( unsigned short) 32768"},
    {"unsigned_short_one_digit", [] { TraceParameter(L"Option", SQLUSMALLINT{1}); }, "\n   Option ( unsigned short)  1"},
    {"short_pointer", [] { TraceParameter(L"NameLength", reinterpret_cast<const SQLSMALLINT*>(uintptr_t{0xABCDEF0})); },
     "\n   NameLength ( short*) [0x000000000ABCDEF0]"},
    {"long_padded", [] { TraceParameter(L"Attribute", SQLINTEGER{42}); }, "\n   Attribute ( long)       42"},
    {"long_negative", [] { TraceParameter(L"Attribute", SQLINTEGER{-3}); }, "\n   Attribute ( long)       -3"},
    {"long_minimum", [] { TraceParameter(L"Attribute", SQLINTEGER{LONG_MIN}); },
     "\n   Attribute ( long) -2147483648"},
    {"long_pointer", [] { TraceParameter(L"StringLength", reinterpret_cast<const SQLINTEGER*>(uintptr_t{0x7FF0})); },
     "\n   StringLength ( long*) [0x0000000000007FF0]"},
    {"int64_nts", [] { TraceParameter(L"BufferLength", SQLLEN{SQL_NTS}); }, "\n   BufferLength ( __int64) -3"},
    {"int64_minimum", [] { TraceParameter(L"BufferLength", SQLLEN{LLONG_MIN}); },
     "\n   BufferLength ( __int64) -9223372036854775808"},
    {"int64_wide", [] { TraceParameter(L"BufferLength", SQLLEN{0x123456789LL}); },
     "\n   BufferLength ( __int64) 4886718345"},
    {"int64_pointer", [] { TraceParameter(L"StrLen_or_Ind", reinterpret_cast<const SQLLEN*>(uintptr_t{0x1000})); },
     "\n   StrLen_or_Ind ( __int64*) [0x0000000000001000]"},
    {"uint64_label_fixed", [] { TraceParameter(L"ColumnSize", SQLULEN{255}); },
     "\n   LengthPrecision ( unsigned __int64) 255"},
    {"uint64_null_label", [] { TraceParameter(nullptr, SQLULEN{0}); }, "\n   LengthPrecision ( unsigned __int64) 0"},
    {"uint64_maximum_reads_signed", [] { TraceParameter(L"x", ~SQLULEN{0}); },
     "\n   LengthPrecision ( unsigned __int64) -1"},
    {"string", [] { TraceParameter(L"InConnectionString", Sql(L"DSN=Orders;UID=a")); },
     "\n   InConnectionString ( TCHAR*) DSN=Orders;UID=a"},
    {"string_writable", [] {
         // A writable pointer must also be traced as text and not fall into the overload that
         // prints an address.
         wchar_t text[] = L"SELECT 1";
         TraceParameter(L"StatementText", reinterpret_cast<SQLWCHAR*>(text));
     },
     "\n   StatementText ( TCHAR*) SELECT 1"},
    {"string_empty", [] { TraceParameter(L"CatalogName", Sql(L"")); }, "\n   CatalogName ( TCHAR*) "},
    {"string_null", [] { TraceParameter(L"CatalogName", static_cast<const SQLWCHAR*>(nullptr)); },
     "\n   CatalogName ( TCHAR*) NULL string"},
    {"string_with_percent", [] { TraceParameter(L"Pattern", Sql(L"%s%d%p")); }, "\n   Pattern ( TCHAR*) %s%d%p"},
    {"null_label", [] { TraceParameter(nullptr, SQLSMALLINT{1}); }, "\n   (null) ( short)  1"},
};

class TraceRecord : public Trace, public testing::WithParamInterface<RecordCase> {};

// Comparing with a one-element Output checks the text and the number of writes together: header,
// parameter and result must have been collected and sent at once.
TEST_P(TraceRecord, LeavesWithHeaderAndResultInOneWrite) {
    TraceEnabled = 1;
    TraceHeader(L"SQLTest");
    GetParam().emit();
    TraceResult(SQL_SUCCESS);
    EXPECT_EQ(TakeDebugOutput(), Output{std::string(Header) + "SQLTest" + GetParam().record + Success});
}

// SetUp leaves the switch off, so these three calls run untraced.
TEST_P(TraceRecord, WritesNothingWhileSwitchedOff) {
    TraceHeader(L"SQLTest");
    GetParam().emit();
    TraceResult(SQL_ERROR);
    EXPECT_EQ(TakeDebugOutput(), Output{});
    // Nothing was collected either: the next traced call is alone.
    TraceEnabled = 1;
    // Text collected by the untraced calls would come out in front of this header.
    TraceHeader(L"SQLNext");
    TraceResult(SQL_SUCCESS);
    EXPECT_EQ(TakeDebugOutput(), Output{std::string(Header) + "SQLNext" + Success});
}

INSTANTIATE_TEST_SUITE_P(Kinds, TraceRecord, testing::ValuesIn(RecordCases),
                         [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

struct ReturnCase {
    SQLRETURN code;
    const char* record;
};

// The codes 3 and -3 lie just beyond the named codes 2 and -2, and the two short limits check that
// the number is neither cut nor read as unsigned.
const ReturnCase ReturnCases[] = {
    {SQL_SUCCESS, "\n     RET:  SQL_SUCCESS"},
    {SQL_SUCCESS_WITH_INFO, "\n     RET:  SQL_SUCCESS_WITH_INFO"},
    {SQL_STILL_EXECUTING, "\n     RET:  SQL_STILL_EXECUTING"},
    {SQL_NEED_DATA, "\n     RET:  SQL_NEED_DATA"},
    {SQL_NO_DATA, "\n     RET:  SQL_NO_DATA"},
    {SQL_INVALID_HANDLE, "\n     RET:  SQL_INVALID_HANDLE"},
    {SQL_ERROR, "\n     RET:  SQL_ERROR"},
    {7, "\n     RET:  code 7"},
    {-7, "\n     RET:  code -7"},
    {3, "\n     RET:  code 3"},
    {-3, "\n     RET:  code -3"},
    {SHRT_MAX, "\n     RET:  code 32767"},
    {SHRT_MIN, "\n     RET:  code -32768"},
};

class TraceReturnCode : public Trace, public testing::WithParamInterface<ReturnCase> {};

// The first result has no header before it and must still be written by itself. The header and
// result that follow show that this write left nothing behind. The parentheses around Output keep
// the macro from splitting its braces at the comma.
TEST_P(TraceReturnCode, FlushesRecordAndLineFeed) {
    TraceEnabled = 1;
    TraceResult(GetParam().code);
    TraceHeader(L"SQLCancel");
    TraceResult(GetParam().code);
    const std::string record = std::string(GetParam().record) + "\n";
    EXPECT_EQ(TakeDebugOutput(), (Output{record, std::string(Header) + "SQLCancel" + record}));
}

INSTANTIATE_TEST_SUITE_P(Codes, TraceReturnCode, testing::ValuesIn(ReturnCases),
                         [](const testing::TestParamInfo<ReturnCase>& info) {
                             // A test name cannot contain a minus sign, so -7 becomes "minus_7".
                             // As an int, the smallest short can be negated to 32768.
                             int code = info.param.code;
                             return (code < 0 ? "minus_" : "") + std::to_string(code < 0 ? -code : code);
                         });

// A missing header text adds nothing after the prefix, unlike a missing parameter label, which is
// printed as "(null)".
TEST_F(Trace, HeaderWithoutTextIsJustThePrefix) {
    TraceEnabled = 1;
    TraceHeader(nullptr);
    TraceResult(SQL_SUCCESS);
    EXPECT_EQ(TakeDebugOutput(), Output{std::string(Header) + Success});
}

// The switch counts as on when it is not zero; a comparison with 1 would fail here.
TEST_F(Trace, AnyNonZeroSwitchValueTraces) {
    TraceEnabled = -1;
    TraceHeader(L"SQLEndTran");
    TraceResult(SQL_SUCCESS);
    EXPECT_EQ(TakeDebugOutput(), Output{std::string(Header) + "SQLEndTran" + Success});
}

struct ReportCase {
    const char* name;
    DWORD code;
};

// Zero and all ones are the ends of the range: they read "0x0 = 0" and "0xffffffff = -1".
const ReportCase ReportCases[] = {
    {"nothing_listening", 1722}, {"null_reference", 1780}, {"invalid_binding", 1702},
    {"zero", 0},                 {"access_violation", 0xC0000005}, {"all_ones", 0xFFFFFFFF},
};

class TraceReport : public Trace, public testing::WithParamInterface<ReportCase> {};

// A report needs neither the switch nor a result record to be written; it flushes by itself.
TEST_P(TraceReport, IsWrittenWithTheSwitchOff) {
    ReportRemoteException(GetParam().code);
    EXPECT_EQ(TakeDebugOutput(), Output{ExceptionReport(GetParam().code)});
}

// Records already collected for the unfinished call leave in the same write, ahead of the report,
// so the output shows which call the exception interrupted.
TEST_P(TraceReport, CarriesPendingRecordsWithTheSwitchOn) {
    TraceEnabled = 1;
    TraceHeader(L"SQLDriverConnectW");
    TraceParameter(L"ConnectionHandle", Address(0xC0));
    TraceParameter(L"InConnectionString", Sql(L"DBQ=a.mdb"));
    ReportRemoteException(GetParam().code);
    EXPECT_EQ(TakeDebugOutput(),
              Output{std::string(Header) + "SQLDriverConnectW\n   ConnectionHandle ( void*) [0x00000000000000C0]"
                                           "\n   InConnectionString ( TCHAR*) DBQ=a.mdb" +
                     ExceptionReport(GetParam().code)});
    // The report emptied the buffer: the call's result record stands alone.
    TraceResult(SQL_ERROR);
    EXPECT_EQ(TakeDebugOutput(), Output{"\n     RET:  SQL_ERROR\n"});
}

// EmitExceptionReport takes no code, so the second, identical write shows that the last report is
// kept after it has been sent.
TEST_P(TraceReport, CanBeEmittedAgain) {
    ReportRemoteException(GetParam().code);
    EmitExceptionReport();
    EXPECT_EQ(TakeDebugOutput(), (Output{ExceptionReport(GetParam().code), ExceptionReport(GetParam().code)}));
}

INSTANTIATE_TEST_SUITE_P(Codes, TraceReport, testing::ValuesIn(ReportCases),
                         [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

// Floods of trace text: each ends with one write and returns what it traced
// as the line buffers would have kept it, before the trace buffer's bound.
struct FloodCase {
    const char* name;
    std::string (*flood)();
};

// Traces a string record and returns the text expected from it. Label and fill are widened
// character by character, so they must be ASCII. Of the 5000 characters one is the terminator,
// leaving 4999: with the label "InConnectionString" the fixed part takes 33, so 4966 fill
// characters remain.
std::string StringRecord(const std::string& label, size_t valueLength, char fill) {
    std::wstring wideLabel(label.begin(), label.end());
    std::wstring value(valueLength, static_cast<wchar_t>(fill));
    TraceParameter(wideLabel.c_str(), Sql(value.c_str()));
    // A string record is cut at its 5000-character line buffer.
    return ("\n   " + label + " ( TCHAR*) " + std::string(valueLength, fill)).substr(0, 4999);
}

const FloodCase FloodCases[] = {
    {"one_huge_string",
     [] {
         TraceHeader(L"SQLDriverConnectW");
         // StringRecord traces while the expected text is being built, so this line must stand
         // between the header call and the result call.
         std::string traced = Header + std::string("SQLDriverConnectW") + StringRecord("InConnectionString", 20000, 'x');
         TraceResult(SQL_SUCCESS);
         return traced + Success;
     }},
    {"many_huge_strings",
     [] {
         std::string traced = Header + std::string("SQLExecDirectW");
         TraceHeader(L"SQLExecDirectW");
         // Each string has its own letter, so a lost, repeated or swapped record changes the text.
         for (char fill = 'a'; fill <= 'h'; ++fill) traced += StringRecord("StatementText", 20000, fill);
         TraceResult(SQL_SUCCESS);
         return traced + Success;
     }},
    {"huge_label_on_short_record",
     [] {
         std::wstring label(20000, L'L');
         TraceParameter(label.c_str(), SQLSMALLINT{1});
         TraceParameter(label.c_str(), Address(1));
         TraceParameter(label.c_str(), SQLLEN{1});
         TraceResult(SQL_SUCCESS);
         // Other records are cut at their 100-character line buffer.
         std::string record = "\n   " + std::string(20000, 'L');
         // What remains of each record is the line feed, three blanks and 95 letters. Type and
         // value are cut off, so three different overloads give the same text.
         return record.substr(0, 99) + record.substr(0, 99) + record.substr(0, 99) + Success;
     }},
    {"thousands_of_records",
     [] {
         std::string traced = Header + std::string("SQLBindCol");
         TraceHeader(L"SQLBindCol");
         for (int i = 0; i < 4000; ++i) {
             TraceParameter(L"ColumnNumber", SQLUSMALLINT(i));
             // The factor pushes values past 32 bits: the last one is 3999 * 1000000007 =
             // 3999000027993.
             TraceParameter(L"BufferLength", SQLLEN{i} * 1000000007LL);
             // The extra blank reproduces the two-character padding of numbers below 10.
             traced += "\n   ColumnNumber ( unsigned short) " + std::string(i < 10 ? " " : "") + std::to_string(i);
             traced += "\n   BufferLength ( __int64) " + std::to_string(SQLLEN{i} * 1000000007LL);
         }
         TraceResult(SQL_SUCCESS);
         return traced + Success;
     }},
    {"huge_header",
     [] {
         std::wstring text(20000, L'H');
         TraceHeader(text.c_str());
         TraceResult(SQL_SUCCESS);
         // All 20000 letters are expected, because a header is not cut at a line buffer; only the
         // trace buffer limits it.
         return Header + std::string(20000, 'H') + Success;
     }},
    {"report_after_full_buffer",
     [] {
         std::wstring text(12000, L'H');
         TraceHeader(text.c_str());
         // Here the report does the flushing, not a result record, and it is subject to the same
         // bound as the text before it.
         ReportRemoteException(1722);
         return Header + std::string(12000, 'H') + ExceptionReport(1722);
     }},
};

class TraceFlood : public Trace, public testing::WithParamInterface<FloodCase> {};

// Text beyond the bound is dropped, not sent in a second write, and that includes the closing
// result record. Output shorter than MaxFlush passes through substr unchanged.
TEST_P(TraceFlood, LeavesAsOneBoundedStringAndTheNextCallStartsClean) {
    TraceEnabled = 1;
    std::string traced = GetParam().flood();
    Output output = TakeDebugOutput();
    // Must be an ASSERT, since the lines below read the first element.
    ASSERT_EQ(output.size(), 1u);
    EXPECT_LE(output[0].size(), MaxFlush);
    EXPECT_EQ(output[0], traced.substr(0, MaxFlush));
    ExpectNextCallClean();
}

INSTANTIATE_TEST_SUITE_P(Bounds, TraceFlood, testing::ValuesIn(FloodCases),
                         [](const testing::TestParamInfo<FloodCase>& info) { return std::string(info.param.name); });

// Runs body once on each thread, with thread numbers from 0. Each worker reports itself ready and
// then yields until all are, so the bodies start close together and really compete. As a plain
// function pointer, body cannot carry captured state.
void RunTogether(int threads, void (*body)(int thread)) {
    std::atomic<int> ready{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is copied because the loop changes t. The counter may be taken by
        // reference, since all workers are joined before it goes out of scope.
        workers.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < threads) std::this_thread::yield();
            body(t);
        });
    }
    for (std::thread& worker : workers) worker.join();
}

const int Threads = 16;
const int CallsPerThread = 100;

// The upper half holds the call and the lower half call plus thread, so no two codes are equal and
// a lost report cannot hide behind another. Thread 3, call 2 gives 0x20005, and with the top bit
// 0x80020005.
DWORD ReportCode(int thread, int call) {
    // Codes of every length, some with the top bit set.
    DWORD code = static_cast<DWORD>(call) * 0x10001u + static_cast<DWORD>(thread);
    return thread % 2 == 0 ? code : (code | 0x80000000u);
}

TEST_F(Trace, ConcurrentReportsStayIntact) {
    // The lock has to hold in both states, because reports are written whether or not tracing is
    // on.
    for (LONG enabled : {0, 1}) {
        TraceEnabled = enabled;
        RunTogether(Threads, [](int thread) {
            for (int call = 0; call < CallsPerThread; ++call) ReportRemoteException(ReportCode(thread, call));
        });
        Output written = TakeDebugOutput();
        Output expected;
        for (int thread = 0; thread < Threads; ++thread) {
            for (int call = 0; call < CallsPerThread; ++call) expected.push_back(ExceptionReport(ReportCode(thread, call)));
        }
        // The order between threads is not fixed, so both lists are sorted and compared as
        // collections. Each report must be a write of its own, 1600 in all.
        std::sort(written.begin(), written.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_TRUE(written == expected) << "switch " << enabled << ": torn, mixed or lost reports";
    }
}

TEST_F(Trace, ConcurrentCallsKeepEveryRecordWhole) {
    // Records of simultaneous calls may share a write, but each record and
    // each write must be whole: every write ends with a result record, and
    // the lines of all writes are exactly the lines traced.
    TraceEnabled = 1;
    // The name appears in the header and in both parameter records, so every line except the
    // result can be traced back to its call.
    RunTogether(Threads, [](int thread) {
        for (int call = 0; call < CallsPerThread; ++call) {
            std::wstring name = L"T" + std::to_wstring(thread) + L"_" + std::to_wstring(call);
            TraceHeader(name.c_str());
            TraceParameter(name.c_str(), SQLINTEGER{call});
            TraceParameter(name.c_str(), Sql(name.c_str()));
            TraceResult(SQL_SUCCESS_WITH_INFO);
        }
    });
    Output written = TakeDebugOutput();
    std::vector<std::string> lines;
    for (const std::string& text : written) {
        ASSERT_GE(text.size(), 1u);
        EXPECT_EQ(text.back(), '\n') << text;
        EXPECT_EQ(text.compare(0, 1, "\n"), 0) << text;
        // Skips the leading line feed, so each piece up to the next one is a record. Text
        // following a result record within one write would put two line feeds side by side, yield
        // an empty line and fail the comparison.
        size_t start = 1;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            lines.push_back(text.substr(start, end - start));
        }
    }
    std::vector<std::string> expected;
    char number[16];
    for (int thread = 0; thread < Threads; ++thread) {
        for (int call = 0; call < CallsPerThread; ++call) {
            std::string name = "T" + std::to_string(thread) + "_" + std::to_string(call);
            // Matches the eight-character padding of long records.
            snprintf(number, sizeof number, "%8d", call);
            expected.push_back(" QelOdbcDriver: " + name);
            expected.push_back("   " + name + " ( long) " + number);
            expected.push_back("   " + name + " ( TCHAR*) " + name);
            expected.push_back("     RET:  SQL_SUCCESS_WITH_INFO");
        }
    }
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(lines == expected) << "records torn, mixed or lost";
}

}  // namespace
