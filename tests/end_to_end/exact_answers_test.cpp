// What an application sees through the bridge is what the hosted driver
// gives it in-process: each case makes the same calls through the real
// driver, its server and the writable stand-in (SQLite's driver), and on
// odbc32 directly in this process, with every output filled with the same
// bytes beforehand, and compares the return codes, the records' SQLSTATEs
// and native errors, and every byte of the outputs the caller described.
// Bytes the hosted driver writes past a length it was given land in the
// caller's memory in-process; through the bridge they never do, so beyond
// the described length the bridge's side must be untouched.
//
// The program runs against both kinds of server (LUMETRA_SERVER_EXTENSION=0
// for a server that knows the first interface only).
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "driver_folder.h"
#include "odbc_exports.h"
#include "real_server.h"
#include "stand_in_session.h"

namespace {

const unsigned char Fill = 0x5A;
// Room after each described output, where nothing of the bridge may land.
const size_t Margin = 4096;

// One side of the comparison: the bridge or the hosted driver in-process.
struct Side {
    const char* name = "";
    OdbcExports odbc;
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    SQLHSTMT statement = SQL_NULL_HSTMT;
};

// An output of the call: `described` bytes that the caller told the
// function about, then the margin.
struct Output {
    explicit Output(size_t described) : bytes(described + Margin, Fill), described(described) {}
    template <typename T>
    T* As() { return reinterpret_cast<T*>(bytes.data()); }
    std::vector<unsigned char> bytes;
    size_t described;
};

// What one side answered.
struct Outcome {
    SQLRETURN result = 0;
    std::string records;  // "STATE/native;" for each record
    std::vector<std::vector<unsigned char>> outputs;  // the described bytes of each
    bool marginsUntouched = true;
};

std::string Hex(const std::vector<unsigned char>& bytes) {
    std::string text;
    char two[4];
    for (unsigned char b : bytes) {
        snprintf(two, sizeof(two), "%02x", b);
        text += two;
    }
    return text;
}

std::string Describe(const Outcome& outcome) {
    std::string text = "result " + std::to_string(outcome.result) + " records [" + outcome.records + "]";
    for (const auto& output : outcome.outputs) text += " " + Hex(output);
    return text;
}

std::string Records(const OdbcExports& odbc, SQLSMALLINT type, SQLHANDLE handle) {
    std::string records;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[6] = {}, message[512];
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(odbc.GetDiagRecW(type, handle, record, state, &native, message, 512, &length))) break;
        records += NarrowText(state) + "/" + std::to_string(native) + ";";
    }
    return records;
}

// A call on one side: it makes its outputs, calls, and names the handle
// whose records count.
using Call = std::function<SQLRETURN(Side&, std::vector<Output>&, SQLSMALLINT*, SQLHANDLE*)>;

Outcome RunOn(Side& side, const Call& call) {
    std::vector<Output> outputs;
    SQLSMALLINT type = SQL_HANDLE_DBC;
    SQLHANDLE handle = side.connection;
    Outcome outcome;
    outcome.result = call(side, outputs, &type, &handle);
    if (handle != SQL_NULL_HANDLE) outcome.records = Records(side.odbc, type, handle);
    for (auto& output : outputs) {
        outcome.outputs.emplace_back(output.bytes.begin(), output.bytes.begin() + output.described);
        for (size_t i = output.described; i < output.bytes.size(); ++i) {
            if (output.bytes[i] != Fill) outcome.marginsUntouched = false;
        }
    }
    return outcome;
}

// Where the stand-in itself writes what no caller can rely on, and the
// bridge cannot be the same: a text answer into a buffer of one byte, where
// unixODBC's conversion leaves an undefined byte (only the result and the
// length are compared).
void ExcuseTextAnswer(SQLSMALLINT length, Outcome& actual, const Outcome& expected) {
    if (length == 1) actual.outputs[0] = expected.outputs[0];
}

// SQL_DATA_SOURCE_NAME into a buffer of 0 or 1 bytes makes the stand-in
// (unixODBC, which answers it) copy without end: in this process it
// corrupts memory and faults, in the server the fault is caught.  There is
// nothing to compare; the bridge must answer with a return code, write
// nothing when it fails, and serve the next call.
bool HostedDriverOverruns(SQLUSMALLINT type, SQLSMALLINT length, bool valueGiven) {
    return type == SQL_DATA_SOURCE_NAME && length <= 1 && valueGiven;
}

// How often such a call is made: before the server's outputs ended at a page
// that cannot be written, eight of them wedged its session every time.
const int OverrunRepeats = 8;

}  // namespace

class ExactAnswers : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = PrepareRealServerFolder("exact-answers");
        LoadDriverWithRealServer(folder_);
        bridge_.name = "bridge";
        bridge_.odbc = FindOdbcExports(folder_.module);
        odbc32_ = LoadLibraryW(L"odbc32.dll");
        inProcess_.name = "in-process";
        inProcess_.odbc = FindOdbcExports(odbc32_);
    }
    static void TearDownTestSuite() {
        UnloadDriver(folder_);
        FreeLibrary(odbc32_);
    }

    void SetUp() override {
        for (Side* side : {&bridge_, &inProcess_}) {
            ASSERT_NO_FATAL_FAILURE(ConnectToStandIn(side->odbc, &side->environment, &side->connection));
            ASSERT_EQ(side->odbc.AllocHandle(SQL_HANDLE_STMT, side->connection, &side->statement), SQL_SUCCESS);
        }
    }
    void TearDown() override {
        for (Side* side : {&bridge_, &inProcess_}) {
            side->odbc.FreeHandle(SQL_HANDLE_STMT, side->statement);
            side->odbc.Disconnect(side->connection);
            side->odbc.FreeHandle(SQL_HANDLE_DBC, side->connection);
            side->odbc.FreeHandle(SQL_HANDLE_ENV, side->environment);
        }
    }

    // The same call on both sides: the same answer, and nothing of the
    // bridge's beyond the described outputs.  `excuse` may set aside what
    // the stand-in itself makes differ (see ExcuseTextAnswer).
    void ExpectSame(const std::string& what, const Call& call,
                    const std::function<void(Outcome&, const Outcome&)>& excuse = nullptr) {
        Outcome expected = RunOn(inProcess_, call);
        Outcome actual = RunOn(bridge_, call);
        if (excuse) excuse(actual, expected);
        EXPECT_EQ(Describe(actual), Describe(expected)) << what;
        EXPECT_TRUE(actual.marginsUntouched) << what << ": the bridge wrote past an output";
    }

    // Both sides run the same statement (set-up, not compared).
    void ExecuteOnBoth(const std::wstring& sql) {
        for (Side* side : {&bridge_, &inProcess_}) {
            side->odbc.FreeStmt(side->statement, SQL_CLOSE);
            ASSERT_TRUE(SQL_SUCCEEDED(ExecuteText(side->odbc, side->statement, sql))) << side->name;
        }
    }

    static DriverFolder folder_;
    static HMODULE odbc32_;
    static Side bridge_;
    static Side inProcess_;
};

DriverFolder ExactAnswers::folder_;
HMODULE ExactAnswers::odbc32_ = nullptr;
Side ExactAnswers::bridge_;
Side ExactAnswers::inProcess_;

// Text answers with every length, a null buffer and a null length among
// them; a length query answers the whole length.  Each is followed by a
// plain call, which a wedged server would never answer.
TEST_F(ExactAnswers, GetInfoTextsAtEveryBufferLength) {
    const SQLUSMALLINT types[] = {SQL_DBMS_NAME,   SQL_DBMS_VER,     SQL_DATA_SOURCE_NAME, SQL_SEARCH_PATTERN_ESCAPE,
                                  SQL_KEYWORDS,    SQL_IDENTIFIER_QUOTE_CHAR, SQL_CATALOG_NAME_SEPARATOR};
    const SQLSMALLINT lengths[] = {0, 1, 2, 3, 5, 8, 64, 400};
    for (SQLUSMALLINT type : types) {
        for (SQLSMALLINT length : lengths) {
            for (int shape = 0; shape < 3; ++shape) {
                std::string what = "SQLGetInfoW(" + std::to_string(type) + ", BufferLength " +
                                   std::to_string(length) + ", shape " + std::to_string(shape) + ")";
                Call call = [&](Side& side, std::vector<Output>& outputs, SQLSMALLINT*, SQLHANDLE*) {
                    outputs.emplace_back(static_cast<size_t>(length));
                    outputs.emplace_back(sizeof(SQLSMALLINT));
                    void* value = shape == 1 ? nullptr : outputs[0].bytes.data();
                    SQLSMALLINT* stringLength = shape == 2 ? nullptr : outputs[1].As<SQLSMALLINT>();
                    return side.odbc.GetInfoW(side.connection, type, value, length, stringLength);
                };
                if (HostedDriverOverruns(type, length, shape != 1)) {
                    // Made again and again: one overrun may land where it
                    // happens to do no harm, a few never all do.
                    for (int repeat = 0; repeat < OverrunRepeats; ++repeat) {
                        Outcome shielded = RunOn(bridge_, call);
                        EXPECT_TRUE(shielded.result == SQL_SUCCESS || shielded.result == SQL_SUCCESS_WITH_INFO ||
                                    shielded.result == SQL_ERROR)
                            << what;
                        EXPECT_TRUE(shielded.marginsUntouched) << what;
                        if (shielded.result == SQL_ERROR) {
                            for (const auto& output : shielded.outputs) {
                                EXPECT_EQ(output, std::vector<unsigned char>(output.size(), Fill))
                                    << what << ": written although the call failed";
                            }
                        }
                    }
                    continue;
                }
                ExpectSame(what, call, [&](Outcome& actual, const Outcome& expected) {
                    ExcuseTextAnswer(length, actual, expected);
                });
            }
        }
        ExpectSame("SQLGetInfoW(SQL_TXN_CAPABLE) after " + std::to_string(type),
                   [&](Side& side, std::vector<Output>& outputs, SQLSMALLINT*, SQLHANDLE*) {
                       outputs.emplace_back(sizeof(SQLUSMALLINT));
                       return side.odbc.GetInfoW(side.connection, SQL_TXN_CAPABLE, outputs[0].bytes.data(),
                                                 sizeof(SQLUSMALLINT), nullptr);
                   });
    }
}

// ODBC ignores BufferLength for an integer answer: whatever length the
// caller gives, the whole integer arrives.
TEST_F(ExactAnswers, GetInfoIntegersWhateverTheLength) {
    const struct {
        SQLUSMALLINT type;
        size_t width;
        bool extensionOnly;
    } types[] = {{SQL_TXN_CAPABLE, 2, false},
                 {SQL_CONVERT_INTEGER, 4, false},
                 {SQL_GETDATA_EXTENSIONS, 4, false},
                 {SQL_MAX_COLUMN_NAME_LEN, 2, false},
                 // The stand-in writes two bytes of this four-byte answer: the
                 // other two stay the caller's.  The first interface sends
                 // what was not written as zeros.
                 {SQL_MAX_ROW_SIZE, 4, true}};
    for (const auto& t : types) {
        if (t.extensionOnly && FirstInterfaceOnly()) continue;
        for (SQLSMALLINT length : {0, 1, 2, 4, 8, 100}) {
            ExpectSame("SQLGetInfoW(" + std::to_string(t.type) + ", BufferLength " + std::to_string(length) + ")",
                       [&](Side& side, std::vector<Output>& outputs, SQLSMALLINT*, SQLHANDLE*) {
                           // The variable is as wide as the type, as ODBC asks.
                           outputs.emplace_back(t.width);
                           outputs.emplace_back(sizeof(SQLSMALLINT));
                           return side.odbc.GetInfoW(side.connection, t.type, outputs[0].bytes.data(), length,
                                                     outputs[1].As<SQLSMALLINT>());
                       });
        }
    }
}

// Column descriptions with outputs left out and names cut at every length.
TEST_F(ExactAnswers, DescribeColWithEveryOutputShape) {
    ExecuteOnBoth(L"SELECT 42 AS answer, 'some text' AS a_rather_longer_column_name");
    for (SQLUSMALLINT column : {1, 2}) {
        for (SQLSMALLINT length : {0, 1, 2, 5, 64}) {
            for (int shape = 0; shape < 3; ++shape) {
                std::string what = "SQLDescribeColW(" + std::to_string(column) + ", BufferLength " +
                                   std::to_string(length) + ", shape " + std::to_string(shape) + ")";
                ExpectSame(what, [&](Side& side, std::vector<Output>& outputs, SQLSMALLINT* type, SQLHANDLE* handle) {
                    *type = SQL_HANDLE_STMT;
                    *handle = side.statement;
                    outputs.emplace_back(static_cast<size_t>(length) * sizeof(SQLWCHAR));
                    outputs.emplace_back(sizeof(SQLSMALLINT));
                    outputs.emplace_back(sizeof(SQLSMALLINT));
                    outputs.emplace_back(sizeof(SQLULEN));
                    outputs.emplace_back(sizeof(SQLSMALLINT));
                    outputs.emplace_back(sizeof(SQLSMALLINT));
                    if (shape == 1) {
                        // Every output left out.
                        return side.odbc.DescribeColW(side.statement, column, nullptr, length, nullptr, nullptr,
                                                      nullptr, nullptr, nullptr);
                    }
                    return side.odbc.DescribeColW(side.statement, column,
                                                  shape == 2 ? nullptr : outputs[0].As<SQLWCHAR>(), length,
                                                  outputs[1].As<SQLSMALLINT>(), outputs[2].As<SQLSMALLINT>(),
                                                  outputs[3].As<SQLULEN>(), outputs[4].As<SQLSMALLINT>(),
                                                  outputs[5].As<SQLSMALLINT>());
                });
            }
        }
    }
    ExpectSame("SQLNumResultCols after the descriptions",
               [&](Side& side, std::vector<Output>& outputs, SQLSMALLINT* type, SQLHANDLE* handle) {
                   *type = SQL_HANDLE_STMT;
                   *handle = side.statement;
                   outputs.emplace_back(sizeof(SQLSMALLINT));
                   return side.odbc.NumResultCols(side.statement, outputs[0].As<SQLSMALLINT>());
               });
}

// Column attributes: a character field's text and length, a numeric
// field's number, each written only where the hosted driver writes it, and
// nothing for a column that is not there.
TEST_F(ExactAnswers, ColAttributeWritesWhatTheHostedDriverWrites) {
    ExecuteOnBoth(L"SELECT 42 AS answer, 'some text' AS a_rather_longer_column_name");
    const SQLUSMALLINT fields[] = {SQL_DESC_NAME, SQL_DESC_TYPE_NAME, SQL_DESC_LENGTH, SQL_DESC_TYPE};
    for (SQLUSMALLINT column : {1, 2, 9}) {
        for (SQLUSMALLINT field : fields) {
            for (SQLSMALLINT length : {0, 8, 64}) {
                std::string what = "SQLColAttributeW(" + std::to_string(column) + ", " + std::to_string(field) +
                                   ", BufferLength " + std::to_string(length) + ")";
                ExpectSame(what, [&](Side& side, std::vector<Output>& outputs, SQLSMALLINT* type, SQLHANDLE* handle) {
                    *type = SQL_HANDLE_STMT;
                    *handle = side.statement;
                    outputs.emplace_back(static_cast<size_t>(length));
                    outputs.emplace_back(sizeof(SQLSMALLINT));
                    outputs.emplace_back(sizeof(SQLLEN));
                    return side.odbc.ColAttributeW(side.statement, column, field,
                                                   length > 0 ? outputs[0].bytes.data() : nullptr, length,
                                                   outputs[1].As<SQLSMALLINT>(), outputs[2].As<SQLLEN>());
                },
                // SQLite writes 0 into NumericAttribute for a character
                // field whose text it does not cut; ODBC leaves it unused,
                // and so does the bridge.
                [&](Outcome& actual, const Outcome& expected) {
                    if (field == SQL_DESC_NAME || field == SQL_DESC_TYPE_NAME) actual.outputs[2] = expected.outputs[2];
                });
            }
        }
    }
}

// Every integer statement attribute is an SQLULEN: eight bytes here, and
// the unknown row number (-2) sign-extended.  (SQLite's driver writes
// SQL_ATTR_USE_BOOKMARKS as 32 bits, where ODBC says SQLULEN; the bridge
// keeps to ODBC.)  The first interface carries
// pointer-sized values only; there these are refused.
TEST_F(ExactAnswers, StatementAttributesAtTheirWidth) {
    if (FirstInterfaceOnly()) GTEST_SKIP() << "the first interface returns pointer-sized attributes only";
    ExecuteOnBoth(L"SELECT 1");
    const SQLINTEGER attributes[] = {SQL_ATTR_QUERY_TIMEOUT, SQL_ATTR_ASYNC_ENABLE,  SQL_ATTR_CURSOR_TYPE,
                                     SQL_ATTR_CONCURRENCY,   SQL_ATTR_RETRIEVE_DATA, SQL_ATTR_MAX_ROWS,
                                     SQL_ATTR_ROW_NUMBER,    SQL_ATTR_NOSCAN};
    for (SQLINTEGER attribute : attributes) {
        ExpectSame("SQLGetStmtAttrW(" + std::to_string(attribute) + ")",
                   [&](Side& side, std::vector<Output>& outputs, SQLSMALLINT* type, SQLHANDLE* handle) {
                       *type = SQL_HANDLE_STMT;
                       *handle = side.statement;
                       outputs.emplace_back(sizeof(SQLULEN));
                       outputs.emplace_back(sizeof(SQLINTEGER));
                       return side.odbc.GetStmtAttrW(side.statement, attribute, outputs[0].bytes.data(), 0,
                                                     outputs[1].As<SQLINTEGER>());
                   });
    }
}

// A cursor name travels whole through the extension and reads back as the
// hosted driver keeps it; the first interface carries one character of it
// and refuses a longer name rather than send another.
// The rowset's and the parameter set's attributes, which the driver keeps
// itself, each asked after a call that failed: the value, the return code,
// the records (none of the failed call's) and StringLength are the hosted
// driver's.  The first interface's procedure gives no length back, and
// that interface carries no parameter sets.
TEST_F(ExactAnswers, KeptStatementAttributesAnswerAsTheHostedDriver) {
    ExecuteOnBoth(L"SELECT 1");
    const SQLINTEGER attributes[] = {SQL_ATTR_ROW_ARRAY_SIZE, SQL_ATTR_ROW_BIND_TYPE,    SQL_ATTR_ROWS_FETCHED_PTR,
                                     SQL_ATTR_ROW_STATUS_PTR, SQL_ATTR_PARAMSET_SIZE,    SQL_ATTR_PARAM_BIND_TYPE,
                                     SQL_ATTR_PARAM_STATUS_PTR, SQL_ATTR_PARAMS_PROCESSED_PTR};
    for (SQLINTEGER attribute : attributes) {
        bool parameterSet = attribute == SQL_ATTR_PARAMSET_SIZE || attribute == SQL_ATTR_PARAM_BIND_TYPE ||
                            attribute == SQL_ATTR_PARAM_STATUS_PTR || attribute == SQL_ATTR_PARAMS_PROCESSED_PTR;
        if (parameterSet && FirstInterfaceOnly()) continue;
        for (bool withLength : {true, false}) {
            for (Side* side : {&bridge_, &inProcess_}) {
                std::wstring failing = L"SELECT NoSuchColumn FROM NoSuchTable";
                ASSERT_EQ(side->odbc.ExecDirectW(side->statement, reinterpret_cast<SQLWCHAR*>(&failing[0]), SQL_NTS),
                          SQL_ERROR);
            }
            ExpectSame("SQLGetStmtAttrW(" + std::to_string(attribute) + (withLength ? ", &StringLength)" : ", NULL)"),
                       [&](Side& side, std::vector<Output>& outputs, SQLSMALLINT* type, SQLHANDLE* handle) {
                           *type = SQL_HANDLE_STMT;
                           *handle = side.statement;
                           outputs.emplace_back(sizeof(SQLULEN));
                           outputs.emplace_back(sizeof(SQLINTEGER));
                           return side.odbc.GetStmtAttrW(side.statement, attribute, outputs[0].bytes.data(), 0,
                                                         withLength ? outputs[1].As<SQLINTEGER>() : nullptr);
                       },
                       [&](Outcome& actual, const Outcome& expected) {
                           if (FirstInterfaceOnly()) actual.outputs[1] = expected.outputs[1];
                       });
        }
    }
}

TEST_F(ExactAnswers, CursorNamesWhole) {
    const std::wstring names[] = {L"C", L"orders_cursor", std::wstring(40, L'k')};
    for (const std::wstring& name : names) {
        std::string what = "SQLSetCursorNameW(" + std::to_string(name.size()) + " characters)";
        Call set = [&](Side& side, std::vector<Output>&, SQLSMALLINT* type, SQLHANDLE* handle) {
            *type = SQL_HANDLE_STMT;
            *handle = side.statement;
            std::wstring text = name;
            return side.odbc.SetCursorNameW(side.statement, reinterpret_cast<SQLWCHAR*>(&text[0]), SQL_NTS);
        };
        if (FirstInterfaceOnly() && name.size() > 1) {
            Outcome refused = RunOn(bridge_, set);
            EXPECT_EQ(refused.result, SQL_ERROR) << what;
            EXPECT_EQ(refused.records, "HYC00/0;") << what;
            continue;
        }
        ExpectSame(what, set);
        if (FirstInterfaceOnly()) continue;
        ExpectSame("SQLGetCursorNameW after " + what,
                   [&](Side& side, std::vector<Output>& outputs, SQLSMALLINT* type, SQLHANDLE* handle) {
                       *type = SQL_HANDLE_STMT;
                       *handle = side.statement;
                       outputs.emplace_back(64 * sizeof(SQLWCHAR));
                       outputs.emplace_back(sizeof(SQLSMALLINT));
                       return side.odbc.GetCursorNameW(side.statement, outputs[0].As<SQLWCHAR>(), 64,
                                                       outputs[1].As<SQLSMALLINT>());
                   },
                   // SQLite's driver names every cursor after its statement's
                   // address, whatever was set: only the answer and the
                   // length compare.
                   [](Outcome& actual, const Outcome& expected) { actual.outputs[0] = expected.outputs[0]; });
    }
}

// A null connection handle is no connection.
TEST_F(ExactAnswers, GetInfoOnANullHandle) {
    ExpectSame("SQLGetInfoW(null handle)", [&](Side& side, std::vector<Output>& outputs, SQLSMALLINT*, SQLHANDLE* handle) {
        *handle = SQL_NULL_HANDLE;
        outputs.emplace_back(64);
        outputs.emplace_back(sizeof(SQLSMALLINT));
        return side.odbc.GetInfoW(SQL_NULL_HDBC, SQL_DBMS_NAME, outputs[0].bytes.data(), 64,
                                  outputs[1].As<SQLSMALLINT>());
    });
}
