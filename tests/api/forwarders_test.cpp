// The plain forwarders as an application meets them, against the server
// double: what each export sends (with the widths that travel), what it
// writes back into the application's variables, the exports that are not
// implemented, and every forwarder once the server is gone.
#include <windows.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <functional>
#include <string>
#include <vector>

#include "start_up_texts.h"
#include "debug_output.h"
#include "driver_folder.h"
#include "scripted_handles.h"

using Strings = std::vector<std::string>;

namespace {

// Wider than 32 bits with all bytes different, so a handle cut short or taken from the wrong field
// shows in the log: the low half alone, 0x55667788, would be logged as 1432778632.
const unsigned long long Big = 0x1122334455667788ull;  // logged as 1234605616436508552
// Written out by hand, so it has to be changed together with Big; the rows compare it with the
// text the double logs.
const char BigText[] = "1234605616436508552";
const unsigned long long Other = 0x0102030405060708ull;  // logged as 72623859790382856
const char OtherText[] = "72623859790382856";

// The cast keeps all the bits only where a pointer has 64 of them, which the constants here rely
// on.
SQLHANDLE H(unsigned long long value) { return reinterpret_cast<SQLHANDLE>(value); }
// A preset that is neither null nor one of the server's values, so a test can tell a variable left
// alone from one that was cleared or filled.
SQLHANDLE const Untouched = H(0x5A5A5A5A5A5A5A5Aull);

// Sixteen upper-case hex digits padded with zeros and no prefix, the form the trace prints after
// its own 0x: the pointer 5 gives 0000000000000005.
std::string PointerText(const void* pointer) {
    char text[32];
    snprintf(text, sizeof(text), "%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    return text;
}

// The driver's handles the calls are made with: of each type, the one
// whose server value is Big, and a descriptor and a connection of Other.
struct Handles {
    SQLHANDLE environment;
    SQLHANDLE connection;
    SQLHANDLE statement;
    SQLHANDLE descriptor;
    // A second descriptor with another server value lets the SQLCopyDesc row show that source and
    // target are not exchanged.
    SQLHANDLE otherDescriptor;
    // No row of Forwards uses or frees this connection, so a test that needs one of its own can
    // take it.
    SQLHANDLE otherConnection;
};

// The initialisers fill the members by position and are evaluated left to right, so their order
// must follow the declaration of Handles. Big serves four handle types at once; the type tells
// them apart.
Handles AllocateHandles(ScriptedHandles& handles) {
    return {handles.Handle(SQL_HANDLE_ENV, Big),        handles.Handle(SQL_HANDLE_DBC, Big),
            handles.Handle(SQL_HANDLE_STMT, Big),       handles.Handle(SQL_HANDLE_DESC, Big),
            handles.Handle(SQL_HANDLE_DESC, Other),     handles.Handle(SQL_HANDLE_DBC, Other)};
}

// Every variable an export may write, preset so that a change shows.
struct Outputs {
    SQLHANDLE handle = Untouched;
    // 0x5A5A is 23130, a count none of the scripts answers with, so a written count cannot pass
    // for the preset.
    SQLSMALLINT columnCount = 0x5A5A;
    SQLLEN rowCount = 0x5A5A5A5A5A5ALL;
    SQLPOINTER pointer = Untouched;
    // Three characters and a terminator, in keeping with nameLength below; a getter that wrote
    // either the text or the length would break the comparison.
    SQLWCHAR cursorName[4] = {L'Q', L'R', L'S', 0};
    SQLSMALLINT nameLength = 3;
    // The first byte is the one that shows in the log: the SQLPutData and SQLSetDescFieldW rows
    // expect it as 0xab.
    unsigned char value[4] = {0xAB, 0xCD, 0xEF, 0x01};
    SQLINTEGER stringLength = 7;

    // Compares member by member because padding between the members has no defined value. A new
    // member must be added here too, or a write to it would go unnoticed by NothingWritten and the
    // tests that compare with a fresh Outputs.
    bool operator==(const Outputs& other) const {
        return handle == other.handle && columnCount == other.columnCount && rowCount == other.rowCount &&
               pointer == other.pointer && memcmp(cursorName, other.cursorName, sizeof(cursorName)) == 0 &&
               nameLength == other.nameLength && memcmp(value, other.value, sizeof(value)) == 0 &&
               stringLength == other.stringLength;
    }
};

// Looks the exports up in the driver's own module by name, so the calls reach the driver directly
// and not through the ODBC driver manager. It holds the module without owning it: the fixture must
// keep the driver loaded while an Exports is in use.
class Exports {
public:
    explicit Exports(HMODULE module) : module_(module) {}
    template <typename Function>
    Function Get(const char* name) const {
        // The step through void* avoids the compiler's warning about casting one function pointer
        // type to another.
        Function function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
        // EXPECT and not ASSERT, since gtest's fatal assertions can only stand in functions that
        // return void. The name in the message tells which export is missing.
        EXPECT_NE(function, nullptr) << name;
        return function;
    }

private:
    HMODULE module_;
};

// sqltypes.h defines an empty EXPORT of its own.
#undef EXPORT
// Needs a variable called exports in scope, which is why the row lambdas name their parameter so.
// The type comes from the ODBC header's declaration through decltype, which is not evaluated and
// so needs no import library. The string is the token as written, so wide functions must be
// spelled with their W.
#define EXPORT(name) exports.Get<decltype(&name)>(#name)

// One row is one call of one export with all that is expected of it. The name alone does not
// identify a row, as several exports have more than one; the tests use the sent line to label
// failures.
struct Forward {
    const char* name;
    // One line without its newline, which the test adds. The result and the outputs named here are
    // what the forwarder should hand to the application.
    std::string script;  // the double's answer
    std::string sent;    // the call line the double logs
    // Agrees with the result in the script, including codes that are not plain success or error,
    // such as 1, 100 and -2, so a forwarder that flattened them would fail its row.
    SQLRETURN result;
    // Gets the outputs by reference, so that the test owns the variables and can inspect them
    // after the call. A lambda may preset one first, as the SQLParamData row does.
    std::function<SQLRETURN(const Exports&, Outputs&)> call;
    std::function<void(const Outputs&)> check;  // what was written back
};

// Nothing written back but what the row says.
void NothingWritten(const Outputs& outputs) { EXPECT_TRUE(outputs == Outputs()) << "an output changed"; }

// A new handle of the driver's was written back: the server's value stays
// with the driver.
void HandedOut(const Outputs& outputs) {
    // Three ways to go wrong: nothing written, null written, or the server's own value passed
    // through. The allocation scripts answer with Other, so H(Other) is exactly that value.
    EXPECT_NE(outputs.handle, Untouched);
    EXPECT_NE(outputs.handle, nullptr);
    EXPECT_NE(outputs.handle, H(Other));
}

// The table runs twice: against a live double, where script, sent line, result and check all
// count, and against a server that has ended, where just the call is used and sent labels it. The
// lambdas capture the handles by value, so the rows stay valid after the argument is gone.
std::vector<Forward> Forwards(const Handles& h) {
    // As a std::string it lets the rows join text with +, which two string literals cannot do.
    const std::string big = BigText;
    return {
        {"SQLAllocEnv", "RpcSQLAllocEnv result=0 EnvironmentHandle=" + std::to_string(Other), "RpcSQLAllocEnv", 0,
         [](const Exports& exports, Outputs& o) { return EXPORT(SQLAllocEnv)(&o.handle); }, HandedOut},
        {"SQLAllocConnect", "RpcSQLAllocConnect result=0 ConnectionHandle=" + std::to_string(Other),
         "RpcSQLAllocConnect EnvironmentHandle=" + big, 0,
         [h](const Exports& exports, Outputs& o) { return EXPORT(SQLAllocConnect)(h.environment, &o.handle); },
         HandedOut},
        {"SQLCancel", "RpcSQLCancel result=0", "RpcSQLCancel StatementHandle=" + big, 0,
         [h](const Exports& exports, Outputs&) { return EXPORT(SQLCancel)(h.statement); }, NothingWritten},
        {"SQLCloseCursor", "RpcSQLCloseCursor result=-1", "RpcSQLCloseCursor StatementHandle=" + big, -1,
         [h](const Exports& exports, Outputs&) { return EXPORT(SQLCloseCursor)(h.statement); }, NothingWritten},
        {"SQLCopyDesc", "RpcSQLCopyDesc result=0",
         "RpcSQLCopyDesc SourceDescHandle=" + big + " TargetDescHandle=" + OtherText, 0,
         [h](const Exports& exports, Outputs&) { return EXPORT(SQLCopyDesc)(h.descriptor, h.otherDescriptor); },
         NothingWritten},
        {"SQLDisconnect", "RpcSQLDisconnect result=1", "RpcSQLDisconnect ConnectionHandle=" + big, 1,
         [h](const Exports& exports, Outputs&) { return EXPORT(SQLDisconnect)(h.connection); }, NothingWritten},
        {"SQLEndTran", "RpcSQLEndTran result=0", "RpcSQLEndTran HandleType=2 Handle=" + big + " CompletionType=1", 0,
         [h](const Exports& exports, Outputs&) {
             // The log shows the constants as numbers: SQL_HANDLE_DBC is 2 and SQL_ROLLBACK is 1.
             // The handle must be looked up as the type named in the first argument, here a
             // connection.
             return EXPORT(SQLEndTran)(SQL_HANDLE_DBC, h.connection, SQL_ROLLBACK);
         },
         NothingWritten},
        // The offset travels as its low 32 bits.
        {"SQLFetchScroll", "RpcSQLFetchScroll result=100",
         "RpcSQLFetchScroll StatementHandle=" + big + " FetchOrientation=5 FetchOffset=5", 100,
         [h](const Exports& exports, Outputs&) {
             // The offset is 4294967301, whose low 32 bits are 5, the number in the expected line.
             // The 1 is made an SQLLEN before the shift because shifting a 32-bit int by 32 is
             // undefined.
             return EXPORT(SQLFetchScroll)(h.statement, SQL_FETCH_ABSOLUTE, (SQLLEN(1) << 32) + 5);
         },
         NothingWritten},
        {"SQLFetchScroll", "RpcSQLFetchScroll result=0",
         "RpcSQLFetchScroll StatementHandle=" + big + " FetchOrientation=6 FetchOffset=-1", 0,
         [h](const Exports& exports, Outputs&) { return EXPORT(SQLFetchScroll)(h.statement, SQL_FETCH_RELATIVE, -1); },
         NothingWritten},
        {"SQLGetTypeInfoW", "RpcSQLGetTypeInfo result=0", "RpcSQLGetTypeInfo StatementHandle=" + big + " DataType=-9",
         0, [h](const Exports& exports, Outputs&) { return EXPORT(SQLGetTypeInfoW)(h.statement, SQL_WVARCHAR); },
         NothingWritten},
        {"SQLMoreResults", "RpcSQLMoreResults result=100", "RpcSQLMoreResults hstmt=" + big, 100,
         [h](const Exports& exports, Outputs&) { return EXPORT(SQLMoreResults)(h.statement); }, NothingWritten},
        {"SQLNumResultCols", "RpcSQLNumResultCols result=0 ColumnCount=-12",
         "RpcSQLNumResultCols StatementHandle=" + big, 0,
         [h](const Exports& exports, Outputs& o) { return EXPORT(SQLNumResultCols)(h.statement, &o.columnCount); },
         [](const Outputs& o) { EXPECT_EQ(-12, o.columnCount); }},
        {"SQLParamData", "RpcSQLParamData result=0", "RpcSQLParamData StatementHandle=" + big, 0,
         [h](const Exports& exports, Outputs& o) {
             // Differs from the preset in Outputs, so NothingWritten cannot serve as this row's
             // check, and the ended server's test has to put the member back before it compares.
             o.pointer = reinterpret_cast<SQLPOINTER>(0x10);  // never initialised
             return EXPORT(SQLParamData)(h.statement, &o.pointer);
         },
         // No parameter is asked for: Value stays as it was.
         [](const Outputs& o) { EXPECT_EQ(reinterpret_cast<SQLPOINTER>(0x10), o.pointer); }},
        {"SQLPutData", "RpcSQLPutData result=0",
         "RpcSQLPutData StatementHandle=" + big + " Data=0xab StrLen_or_Ind=-1", 0,
         [h](const Exports& exports, Outputs& o) { return EXPORT(SQLPutData)(h.statement, o.value, SQL_NULL_DATA); },
         NothingWritten},
        // The count is widened with its sign; a failed call writes nothing.
        {"SQLRowCount", "RpcSQLRowCount result=0 RowCount=-1", "RpcSQLRowCount StatementHandle=" + big, 0,
         [h](const Exports& exports, Outputs& o) { return EXPORT(SQLRowCount)(h.statement, &o.rowCount); },
         [](const Outputs& o) { EXPECT_EQ(-1, o.rowCount); }},
        {"SQLRowCount", "RpcSQLRowCount result=-1 RowCount=2147483647", "RpcSQLRowCount StatementHandle=" + big, -1,
         [h](const Exports& exports, Outputs& o) { return EXPORT(SQLRowCount)(h.statement, &o.rowCount); },
         NothingWritten},
        {"SQLNumResultCols", "RpcSQLNumResultCols result=-1 ColumnCount=0",
         "RpcSQLNumResultCols StatementHandle=" + big, -1,
         [h](const Exports& exports, Outputs& o) { return EXPORT(SQLNumResultCols)(h.statement, &o.columnCount); },
         NothingWritten},
        {"SQLRowCount", "RpcSQLRowCount result=1 RowCount=9", "RpcSQLRowCount StatementHandle=" + big, 1,
         [h](const Exports& exports, Outputs&) { return EXPORT(SQLRowCount)(h.statement, nullptr); }, NothingWritten},
        // The interface carries a cursor name's first character: a name of
        // one character goes with its count.
        {"SQLSetCursorNameW", "RpcSQLSetCursorName result=0",
         "RpcSQLSetCursorName StatementHandle=" + big + " CursorName=u\"C\" NameLength=1", 0,
         [h](const Exports& exports, Outputs&) {
             // With SQL_NTS the driver counts the characters itself: one before the terminator, so
             // NameLength goes out as 1 and not as -3.
             SQLWCHAR name[] = {L'C', 0};
             return EXPORT(SQLSetCursorNameW)(h.statement, name, SQL_NTS);
         },
         NothingWritten},
        {"SQLSetCursorNameW", "RpcSQLSetCursorName result=0",
         "RpcSQLSetCursorName StatementHandle=" + big + " CursorName=u\"C\" NameLength=1", 0,
         [h](const Exports& exports, Outputs&) {
             // Not terminated on purpose: the given length of 1 ends the name, so the second
             // character must neither be sent nor make the name count as too long.
             SQLWCHAR name[] = {L'C', L'1'};
             return EXPORT(SQLSetCursorNameW)(h.statement, name, 1);
         },
         NothingWritten},
        // A field ODBC does not define (a driver's own) is forwarded.
        {"SQLSetDescFieldW", "RpcSQLSetDescField result=0",
         "RpcSQLSetDescField DescriptorHandle=" + big + " RecNumber=1 FieldIdentifier=1200 Value=0xab BufferLength=1",
         0,
         [h](const Exports& exports, Outputs& o) {
             // A length of 1 fits the interface, which carries one byte of the value; the log
             // shows that byte, 0xab, and not the address of the buffer.
             return EXPORT(SQLSetDescFieldW)(h.descriptor, 1, 1200, o.value, 1);
         },
         NothingWritten},
        // The frees come last: a freed handle would answer the rows after it
        // without the server.
        {"SQLFreeConnect", "RpcSQLFreeConnect result=1", "RpcSQLFreeConnect ConnectionHandle=" + big, 1,
         [h](const Exports& exports, Outputs&) { return EXPORT(SQLFreeConnect)(h.connection); }, NothingWritten},
        {"SQLFreeEnv", "RpcSQLFreeEnv result=-2", "RpcSQLFreeEnv EnvironmentHandle=" + big, -2,
         [h](const Exports& exports, Outputs&) { return EXPORT(SQLFreeEnv)(h.environment); }, NothingWritten},
    };
}

// One loaded driver and one server double serve all the tests here. What a test can leave behind,
// namely script, logged calls, debug output and the trace switch, is put back in SetUp and
// TearDown.
class Forwarders : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new DriverFolder(PrepareDriverFolder("forwarders"));
        LoadDriver(*folder_);
        // The address of the driver's own variable, valid only while the driver is loaded, hence
        // looked up after LoadDriver. Writing through it switches the trace at once.
        traceEnabled_ = DriverExport<volatile LONG*>(*folder_, "TraceEnabled");
    }

    static void TearDownTestSuite() {
        // Unloading still needs the folder's record, so the record is deleted last.
        UnloadDriver(*folder_);
        delete folder_;
    }

    void SetUp() override {
        // A driver that did not load stops the test here, before the test body uses the module or
        // the switch.
        ASSERT_NE(folder_->module, nullptr);
        ASSERT_NE(traceEnabled_, nullptr);
        handles_.Reset("");
        Script("");
        ClearDebugOutput();
        // Taken last, so calls logged by earlier tests or by the reset above lie before the mark
        // and do not show up in NewCalls.
        seen_ = ReadCalls(*folder_).size();
    }

    // The driver outlives the test, so a trace left on would put records into the debug output the
    // next test expects to be empty.
    void TearDown() override { *traceEnabled_ = 0; }

    // The test's handles, allocated at its first look; their allocations
    // do not show in NewCalls.
    Handles TestHandles() { return AllocateHandles(handles_); }

    // Replaces the double's script.
    void Script(const std::string& text) { handles_.Script(text); }

    // The mark goes by address so that it can move past what was returned. The table test depends
    // on that: after each row it expects that row's single line and none of the earlier ones.
    Strings NewCalls() { return handles_.TakeCalls(&seen_); }

    static DriverFolder* folder_;
    static volatile LONG* traceEnabled_;
    // Built with the fixture object, which gtest creates after SetUpTestSuite has run, so folder_
    // is already set when it is read here.
    ScriptedHandles handles_{folder_};
    size_t seen_ = 0;
};

DriverFolder* Forwarders::folder_ = nullptr;
volatile LONG* Forwarders::traceEnabled_ = nullptr;

TEST_F(Forwarders, SendWhatTheirRowSaysAndWriteBackOnlyTheirOutputs) {
    Exports exports(folder_->module);
    // The handles are allocated once for the whole table, so a row acts on handles the earlier
    // rows have used; the order of the rows therefore matters.
    for (const Forward& forward : Forwards(TestHandles())) {
        SCOPED_TRACE(forward.sent);
        // Replaces the previous row's script, so that repeated exports such as SQLRowCount get
        // their own answer and not the one before.
        Script(forward.script + "\n");
        // Fresh for each row, so a value written by one row cannot hide or imitate a write by the
        // next.
        Outputs outputs;
        EXPECT_EQ(forward.result, forward.call(exports, outputs));
        // Comparing whole lists also catches a call sent twice or an extra call made along the
        // way.
        EXPECT_EQ(Strings{forward.sent}, NewCalls());
        forward.check(outputs);
        EXPECT_TRUE(TakeDebugOutput().empty());
    }
}

TEST_F(Forwarders, NullOutputReferencesEndInTheReportBeforeAnythingIsSent) {
    Exports exports(folder_->module);
    Handles h = TestHandles();
    Script("");
    // Parameters the interface declares as references, which may not be null; the RPC run time
    // finds this while it packs the arguments, before anything leaves the process.
    const std::function<SQLRETURN()> calls[] = {
        [&] { return EXPORT(SQLAllocConnect)(h.environment, nullptr); },
        [&] { return EXPORT(SQLSetCursorNameW)(h.statement, nullptr, SQL_NTS); },
        [&] { return EXPORT(SQLPutData)(h.statement, nullptr, 1); },
    };
    for (const auto& call : calls) {
        EXPECT_EQ(SQL_ERROR, call());
        // 0x6f4 is 1780, RPC_X_NULL_REF_POINTER. The exception ends in the driver's report and
        // becomes SQL_ERROR; it must not reach the application.
        EXPECT_EQ((Strings{"\n *** QelOdbcDriver: \n *** Runtime reported exception 0x6f4 = 1780\n"}),
                  TakeDebugOutput());
    }
    EXPECT_TRUE(NewCalls().empty());

    // The run time meets a null pointer output only on the way back.
    EXPECT_EQ(SQL_ERROR, EXPORT(SQLParamData)(h.statement, nullptr));
    EXPECT_EQ((Strings{"\n *** QelOdbcDriver: \n *** Runtime reported exception 0x6f4 = 1780\n"}), TakeDebugOutput());
    // Drops whatever this last call logged: the test makes no claim about it.
    NewCalls();
}

// The interface carries the buffers of these getters inward only: nothing
// of the value would come back; and a cursor name only as its first
// character.  They answer SQL_ERROR with the driver's HYC00, send nothing
// and touch none of the caller's variables.
TEST_F(Forwarders, GettersTheInterfaceCannotCarryAnswerHYC00AndTouchNothing) {
    Exports exports(folder_->module);
    Handles h = TestHandles();
    // Answers of success lie ready, so a getter that was forwarded after all would return 0 and
    // fail the check for SQL_ERROR, besides showing in the log.
    Script("RpcSQLGetConnectAttr result=0\nRpcSQLGetCursorName result=0\nRpcSQLGetDescField result=0\n");
    const struct {
        const char* name;
        SQLSMALLINT handleType;
        SQLHANDLE handle;
        std::function<SQLRETURN(Outputs&)> call;
    } cases[] = {
        {"SQLGetConnectAttrW", SQL_HANDLE_DBC, h.connection,
         [&](Outputs& o) { return EXPORT(SQLGetConnectAttrW)(h.connection, -70000, o.value, 4, &o.stringLength); }},
        {"SQLGetCursorNameW", SQL_HANDLE_STMT, h.statement,
         [&](Outputs& o) { return EXPORT(SQLGetCursorNameW)(h.statement, o.cursorName, 4, &o.nameLength); }},
        {"SQLGetDescFieldW", SQL_HANDLE_DESC, h.descriptor,
         [&](Outputs& o) {
             return EXPORT(SQLGetDescFieldW)(h.descriptor, -2, SQL_DESC_NAME, o.value, 4, &o.stringLength);
         }},
        {"SQLSetCursorNameW", SQL_HANDLE_STMT, h.statement,
         [&](Outputs&) {
             // Two characters, one more than the interface carries. The table's one-character
             // names are forwarded, so this case marks the other side of that limit.
             SQLWCHAR name[] = {L'C', L'1', 0};
             return EXPORT(SQLSetCursorNameW)(h.statement, name, SQL_NTS);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outputs outputs;
        EXPECT_EQ(SQL_ERROR, c.call(outputs));
        NothingWritten(outputs);
        // Calls and debug output are checked before the diagnostics are read, so that whatever
        // SQLGetDiagRecW might add cannot be mistaken for the work of the refused call.
        EXPECT_TRUE(NewCalls().empty());
        EXPECT_TRUE(TakeDebugOutput().empty());
        // Room for the five characters of an SQLSTATE and the terminator.
        SQLWCHAR sqlstate[6] = {};
        // Preset to -1 so that the 0 expected below proves the driver wrote it.
        SQLINTEGER native = -1;
        EXPECT_EQ(SQL_SUCCESS,
                  EXPORT(SQLGetDiagRecW)(c.handleType, c.handle, 1, sqlstate, &native, nullptr, 0, nullptr));
        // SQLWCHAR and wchar_t are both 16 bits wide on Windows, which makes this cast to a
        // comparable string possible.
        EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(sqlstate)), L"HYC00");
        EXPECT_EQ(native, 0);
    }
}

// ODBC's own descriptor fields cannot cross the one-byte wire: an integer
// field's value is Value itself (reading there would read at an arbitrary
// address), a pointer would point into the server, a string would arrive as
// one byte.
TEST_F(Forwarders, SetDescFieldRefusesOdbcsOwnFieldsWithoutReadingValue) {
    Exports exports(folder_->module);
    SQLHDESC descriptor = TestHandles().descriptor;
    // Success is scripted, so a field that slipped past the refusal would not get the expected
    // SQL_ERROR.
    Script("RpcSQLSetDescField result=0\n");
    SQLWCHAR name[] = {L'n', L'a', L'm', L'e', 0};
    SQLLEN indicator = 0;
    // Covers the three kinds of value: integers passed in the pointer itself, such as 5, which
    // would crash if read as an address; real pointers; and strings, both terminated and with a
    // byte length.
    const struct {
        SQLSMALLINT field;
        SQLPOINTER value;
        SQLINTEGER length;
    } cases[] = {
        {SQL_DESC_COUNT, reinterpret_cast<SQLPOINTER>(5), SQL_IS_SMALLINT},
        {SQL_DESC_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(0x7FFF0000), SQL_IS_UINTEGER},
        {SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_CHAR), SQL_IS_SMALLINT},
        {SQL_DESC_INDICATOR_PTR, &indicator, SQL_IS_POINTER},
        {SQL_DESC_DATA_PTR, name, SQL_IS_POINTER},
        {SQL_DESC_NAME, name, SQL_NTS},
        {SQL_DESC_BASE_TABLE_NAME, name, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(SQL_ERROR, EXPORT(SQLSetDescFieldW)(descriptor, 1, c.field, c.value, c.length));
    }
    EXPECT_TRUE(NewCalls().empty());
    EXPECT_TRUE(TakeDebugOutput().empty());

    *traceEnabled_ = 1;
    EXPECT_EQ(SQL_ERROR, EXPORT(SQLSetDescFieldW)(descriptor, 3, SQL_DESC_COUNT, reinterpret_cast<SQLPOINTER>(5), -8));
    // Value is printed as an address and not followed. Numbers are right-aligned after one space,
    // longs in eight columns and shorts in two: -8 gets six blanks more, 3 gets one, and 1001
    // simply runs wider. The negative length is shown as given, with its sign.
    EXPECT_EQ((Strings{"\n QelOdbcDriver: SQLSetDescFieldW\n   DescriptorHandle ( void*) [0x" +
                       PointerText(descriptor) + "]\n   RecNumber ( short)  3\n   FieldIdentifier ( short) 1001"
                       "\n   Value ( void*) [0x0000000000000005]\n   BufferLength ( long)       -8"
                       "\n     RET:  SQL_ERROR\n"}),
              TakeDebugOutput());
}

TEST_F(Forwarders, NotImplementedExportsAnswerErrorAndTouchNothing) {
    Exports exports(folder_->module);
    Handles h = TestHandles();
    Script("");
    Outputs outputs;
    SQLWCHAR text[] = {L'S', L'E', L'L', 0};
    SQLWCHAR out[4] = {L'x', L'y', L'z', 0};
    SQLINTEGER outLength = 9;
    // The first pass runs with the trace off and the second with it on, so the answers are proved
    // not to depend on it. The records expected after the loop come from the second pass alone.
    for (int trace = 0; trace < 2; ++trace) {
        *traceEnabled_ = trace;
        EXPECT_EQ(SQL_ERROR,
                  EXPORT(SQLGetEnvAttr)(h.environment, SQL_ATTR_ODBC_VERSION, outputs.value, 4, &outputs.stringLength));
        EXPECT_EQ(SQL_ERROR, EXPORT(SQLGetStmtOption)(h.statement, SQL_QUERY_TIMEOUT, outputs.value));
        EXPECT_EQ(SQL_ERROR, EXPORT(SQLTransact)(h.environment, h.otherConnection, SQL_COMMIT));
        // Leaves no record even with the trace on: the list below goes from SQLTransact straight
        // to its end.
        EXPECT_EQ(SQL_ERROR, EXPORT(SQLNativeSqlW)(h.connection, text, SQL_NTS, out, 4, &outLength));
        EXPECT_TRUE(outputs == Outputs());
        // Eight bytes are the three characters and the terminator, at two bytes each.
        EXPECT_EQ(0, memcmp(out, L"xyz", 8));
        EXPECT_EQ(9, outLength);
    }
    EXPECT_TRUE(NewCalls().empty());

    const std::string value = "[0x" + PointerText(outputs.value) + "]";
    // The common end of the three records: the remark takes the place of a call to the server, and
    // the return code follows.
    const std::string notImpl = "\n QelOdbcDriver:   Not Impl\n     RET:  SQL_ERROR\n";
    // The constants appear as numbers: SQL_ATTR_ODBC_VERSION is 200, while SQL_QUERY_TIMEOUT and
    // SQL_COMMIT are both 0. The records must come in the order of the calls, one each.
    EXPECT_EQ((Strings{"\n QelOdbcDriver: SQLGetEnvAttr\n   EnvironmentHandle ( void*) [0x" +
                           PointerText(h.environment) + "]\n   Attribute ( long)      200\n   Value ( void*) " +
                           value + "\n   BufferLength ( long)        4\n   StringLength ( long*) [0x" +
                           PointerText(&outputs.stringLength) + "]" + notImpl,
                       "\n QelOdbcDriver: SQLGetStmtOption\n   StatementHandle ( void*) [0x" +
                           PointerText(h.statement) + "]\n   Option ( unsigned short)  0\n   Value ( void*) " + value +
                           notImpl,
                       "\n QelOdbcDriver: SQLTransact\n   EnvironmentHandle ( void*) [0x" +
                           PointerText(h.environment) + "]\n   ConnectionHandle ( void*) [0x" +
                           PointerText(h.otherConnection) + "]\n   CompletionType ( unsigned short)  0" + notImpl}),
              TakeDebugOutput());
}

TEST_F(Forwarders, TraceTheirRecordsUnderTheirOwnNames) {
    Exports exports(folder_->module);
    SQLHSTMT statement = TestHandles().statement;
    // One line for each of the three calls that reach the server. SQLSetCursorNameW has none, as
    // it is refused before sending.
    Script("RpcSQLCancel result=0\nRpcSQLMoreResults result=100\nRpcSQLRowCount result=0 RowCount=4\n");
    *traceEnabled_ = 1;
    SQLLEN rows = 0;
    // With a length of 2 the trace must print C1; reading on to a terminator would print the Zs
    // and run past the array.
    SQLWCHAR name[] = {L'C', L'1', L'Z', L'Z'};  // no terminator within the length
    EXPECT_EQ(SQL_SUCCESS, EXPORT(SQLCancel)(statement));
    EXPECT_EQ(SQL_NO_DATA, EXPORT(SQLMoreResults)(statement));
    EXPECT_EQ(SQL_SUCCESS, EXPORT(SQLRowCount)(statement, &rows));
    // Traced as counted, and refused: the interface carries one character.
    EXPECT_EQ(SQL_ERROR, EXPORT(SQLSetCursorNameW)(statement, name, 2));
    const std::string handle = "[0x" + PointerText(statement) + "]";
    // The layouts differ by export: SQLCancel records no parameter at all, SQLMoreResults calls
    // its handle hstmt, and SQLRowCount prints the address of the count and not the 4 written
    // there.
    EXPECT_EQ((Strings{"\n QelOdbcDriver: SQLCancel\n     RET:  SQL_SUCCESS\n",
                       "\n QelOdbcDriver: SQLMoreResults\n   hstmt ( void*) " + handle + "\n     RET:  SQL_NO_DATA\n",
                       "\n QelOdbcDriver: SQLRowCount\n   StatementHandle ( void*) " + handle +
                           "\n   RowCount ( __int64*) [0x" + PointerText(&rows) + "]\n     RET:  SQL_SUCCESS\n",
                       "\n QelOdbcDriver: SQLSetCursorNameW\n   StatementHandle ( void*) " + handle +
                           "\n   CursorName ( TCHAR*) C1\n   NameLength ( short)  2\n     RET:  SQL_ERROR\n"}),
              TakeDebugOutput());
    EXPECT_EQ(4, rows);
}

// A server that signals readiness but never listens: every call finds no
// pipe, and no handle can be allocated.
class UnreachableServer : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new DriverFolder(PrepareDriverFolder("forwarders-unreachable"));
        // Has to be in the folder before the driver is loaded, so that the server finds it when it
        // starts.
        WriteScript(*folder_, "startup listen=0\n");
        LoadDriver(*folder_);
    }

    static void TearDownTestSuite() {
        UnloadDriver(*folder_);
        delete folder_;
    }

    static DriverFolder* folder_;
};

DriverFolder* UnreachableServer::folder_ = nullptr;

// The server never came up: the allocations wait for it as the driver's
// own, and the connect's record says what was started and that it did not
// answer.
TEST_F(UnreachableServer, TheConnectsRecordNamesTheServersPath) {
    // This fixture has no SetUp, so the test itself makes sure the driver is there.
    ASSERT_NE(folder_->module, nullptr);
    Exports exports(folder_->module);
    SQLHANDLE environment = Untouched;
    SQLHANDLE connection = Untouched;
    // Succeeds although no server answers: the handle is the driver's own, and the failure is put
    // off to the connect, which has a connection to hold its record.
    EXPECT_EQ(SQL_SUCCESS, EXPORT(SQLAllocEnv)(&environment));
    EXPECT_EQ(SQL_SUCCESS, EXPORT(SQLAllocConnect)(environment, &connection));
    SQLWCHAR text[] = L"DBQ=C:\\data\\sample.mdb";
    EXPECT_EQ(SQL_ERROR,
              EXPORT(SQLDriverConnectW)(connection, nullptr, text, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
    // Discards what the failed connect may have reported, so the check for silence further down
    // covers reading the record and nothing else.
    ClearDebugOutput();
    std::wstring server = folder_->path + L"\\LumetraOdbcJetServer8x86.exe";
    SQLWCHAR sqlstate[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR message[1000] = {};
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQL_SUCCESS,
              EXPORT(SQLGetDiagRecW)(SQL_HANDLE_DBC, connection, 1, sqlstate, &native, message, 1000, &length));
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(sqlstate)), L"08001");
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(message)),
              L"[Lumetra][Lumetra ODBC Driver]Client unable to establish connection: the server " + server +
                  L" did not answer when it was started");
    // The length counts characters without the terminator, which is what wcslen gives.
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(wcslen(reinterpret_cast<wchar_t*>(message))));
    EXPECT_TRUE(TakeDebugOutput().empty()) << "the driver's records need no remote call";
    // The connection goes before its environment, the order ODBC requires; both frees succeed with
    // no server to tell.
    EXPECT_EQ(SQL_SUCCESS, EXPORT(SQLFreeConnect)(connection));
    EXPECT_EQ(SQL_SUCCESS, EXPORT(SQLFreeEnv)(environment));
}

// A server that handed out the handles and then ended: every later call
// finds no pipe.
class EndedServer : public testing::Test {
protected:
    // The order matters: the handles have to be allocated while the server still runs, and it is
    // ended only afterwards.
    static void SetUpTestSuite() {
        folder_ = new DriverFolder(PrepareDriverFolder("forwarders-ended"));
        LoadDriver(*folder_);
        handles_ = new ScriptedHandles(folder_);
        handles_->Reset("");
        allocated_ = AllocateHandles(*handles_);
        // The right to terminate is for the kill, SYNCHRONIZE for the wait on the process.
        HANDLE server = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, folder_->serverProcessId);
        if (server != nullptr) {
            TerminateProcess(server, 9);
            // TerminateProcess returns before the process is gone. Without the wait the first call
            // might still find the pipe, and Windows would not delete the file of a running
            // program.
            WaitForSingleObject(server, 10000);
            CloseHandle(server);
        }
        folder_->serverProcessId = 0;  // already gone
        // And no other can be started in its place.
        DeleteFileW((folder_->path + L"\\LumetraOdbcJetServer8x86.exe").c_str());
    }

    static void TearDownTestSuite() {
        UnloadDriver(*folder_);
        // handles_ was built on folder_, so it is deleted before it.
        delete handles_;
        delete folder_;
    }

    void SetUp() override {
        ASSERT_NE(folder_->module, nullptr);
        // Null handles would be refused for a reason of their own and the tests would prove
        // nothing about a server that is gone.
        for (SQLHANDLE handle : {allocated_.environment, allocated_.connection, allocated_.statement,
                                 allocated_.descriptor, allocated_.otherDescriptor, allocated_.otherConnection}) {
            ASSERT_NE(handle, nullptr) << "the server did not hand out the handles";
        }
        ClearDebugOutput();
    }

    static DriverFolder* folder_;
    static ScriptedHandles* handles_;
    static Handles allocated_;
};

DriverFolder* EndedServer::folder_ = nullptr;
ScriptedHandles* EndedServer::handles_ = nullptr;
Handles EndedServer::allocated_ = {};

// The driver's record is on whatever handle the call had: the statement's
// call found the server gone, the connection's could not start another.
TEST_F(EndedServer, TheDriversRecordIsOnTheCallsHandleAndSaysWhy) {
    Exports exports(folder_->module);
    EXPECT_EQ(SQL_ERROR, EXPORT(SQLFetch)(allocated_.statement));
    EXPECT_EQ(SQL_ERROR, EXPORT(SQLEndTran)(SQL_HANDLE_DBC, allocated_.otherConnection, SQL_COMMIT));
    // The two failed calls may have left reports; what counts below is that reading their records
    // adds none.
    ClearDebugOutput();
    const struct {
        SQLSMALLINT handleType;
        SQLHANDLE handle;
        const wchar_t* sqlstate;
        SQLINTEGER native;
        std::wstring message;
    } cases[] = {
        {SQL_HANDLE_STMT, allocated_.statement, L"08S01", 1722,
         L"Communication link failure: the server stopped answering (RPC status 1722)"},
        {SQL_HANDLE_DBC, allocated_.otherConnection, L"08001", 0,
         L"Client unable to establish connection: the server LumetraOdbcJetServer8x86.exe was not found; it was "
         L"looked for beside the driver (" +
             folder_->path + L"), beside the application, in the system and Windows directories and on the PATH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handleType);
        SQLWCHAR sqlstate[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[1000] = {};
        SQLSMALLINT length = 0;
        EXPECT_EQ(SQL_SUCCESS, EXPORT(SQLGetDiagRecW)(c.handleType, c.handle, 1, sqlstate, &native, message, 1000,
                                                      &length));
        EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(sqlstate)), c.sqlstate);
        EXPECT_EQ(native, c.native);
        EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(message)), L"[Lumetra][Lumetra ODBC Driver]" + c.message);
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(wcslen(reinterpret_cast<wchar_t*>(message))));
    }
    EXPECT_TRUE(TakeDebugOutput().empty()) << "the driver's records need no remote call";
}

// Every forwarder answers without the server and writes nothing: the
// statement's and descriptor's calls fail (08S01), the environment's and
// connections' fail for want of a server (08001), except what needs none:
// a new environment or connection waits for a server as the driver's own,
// and freeing needs no server.
TEST_F(EndedServer, EveryForwarderAnswersWithoutTheServerAndWritesNothing) {
    Exports exports(folder_->module);
    // The rows' scripts, results and checks are left aside, since they describe a server's answer,
    // such as a RowCount of -1, that cannot arrive here.
    for (const Forward& forward : Forwards(allocated_)) {
        SCOPED_TRACE(forward.sent);
        std::string name = forward.name;
        bool allocates = name == "SQLAllocEnv" || name == "SQLAllocConnect";
        bool frees = name == "SQLFreeConnect" || name == "SQLFreeEnv";
        Outputs outputs;
        // Four rows expect success, the two allocations and the two frees; the rest expect
        // SQL_ERROR, whatever result the row itself names.
        EXPECT_EQ(allocates || frees ? SQL_SUCCESS : SQL_ERROR, forward.call(exports, outputs));
        if (name == "SQLParamData") {
            // Preset by the case itself; the call left it so.
            EXPECT_TRUE(outputs.pointer == outputs.value || outputs.pointer == reinterpret_cast<SQLPOINTER>(0x10));
            // Put back to the default so that the comparison of all the outputs below can cover
            // this row as well.
            outputs.pointer = Outputs().pointer;
        }
        if (allocates) {
            EXPECT_NE(outputs.handle, nullptr);
            EXPECT_NE(outputs.handle, Untouched);
            // The new handle is a rightful write; resetting it leaves the comparison to find any
            // other.
            outputs.handle = Outputs().handle;
        }
        EXPECT_TRUE(outputs == Outputs()) << "an output changed";
        for (const std::string& line : TakeDebugOutput()) {
            // rfind with position 0 looks at the start of the line only, so the result is 0
            // exactly when the line opens with the report of an RPC exception.
            EXPECT_NE(line.rfind("\n *** QelOdbcDriver: ", 0), 0u) << "a call tried the server that is gone";
        }
    }
}

}  // namespace
