// Diagnostics: the capacity the server is given, what reaches the caller's
// buffer and length, and the driver's own variables standing in for the
// outputs a caller leaves out.
#include "driver_calls.h"

namespace {

// The server's records are asked for only when it served the handle's last
// call: each test first has it serve one on the handle it reads.
class Diagnostics : public DriverCallTest {
protected:
    // The handle of that type with the server value 0x50, after a call the
    // server served; that call's line is taken from NewCalls.
    SQLHANDLE Served(SQLSMALLINT type) {
        SQLHANDLE handle = ServerHandle(type, 0x50);
        SQLRETURN result = SQL_ERROR;
        if (type == SQL_HANDLE_ENV) {
            result = DRIVER_EXPORT(SQLSetEnvAttr)(handle, SQL_ATTR_ODBC_VERSION,
                                                  reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        } else if (type == SQL_HANDLE_DBC) {
            result = DRIVER_EXPORT(SQLSetConnectAttrW)(handle, SQL_ATTR_AUTOCOMMIT,
                                                       reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        } else {
            result = DRIVER_EXPORT(SQLFetch)(handle);
        }
        EXPECT_EQ(result, SQL_SUCCESS);
        EXPECT_EQ(NewCalls().size(), 1u);
        return handle;
    }
};

const char* const Answer =
    "RpcSQLGetDiagRec result=0 Sqlstate=\"HY000\" NativeError=-1073741819 MessageText=\"Hello, world\" "
    "TextLength=12\n";

}  // namespace

TEST_F(Diagnostics, GetDiagRecKeepsTheMessageWithinTheCallersBuffer) {
    auto getDiagRec = DRIVER_EXPORT(SQLGetDiagRecW);
    ASSERT_NE(getDiagRec, nullptr);
    const struct {
        const char* what;
        bool withBuffer;
        SQLSMALLINT bufferLength;
        short capacitySent;
        SQLRETURN result;
        const wchar_t* received;  // what the caller's buffer holds after the call, up to its terminator
    } cases[] = {
        {"no buffer, length 0: the length is asked", false, 0, 2000, SQL_SUCCESS, nullptr},
        {"a buffer with length 0 receives nothing", true, 0, 2000, SQL_SUCCESS_WITH_INFO, nullptr},
        {"a buffer that fits", true, 13, 13, SQL_SUCCESS, L"Hello, world"},
        {"a buffer larger than the driver's own", true, 3000, 2000, SQL_SUCCESS, L"Hello, world"},
        {"no buffer, a length larger than the driver's own", false, 3000, 2000, SQL_SUCCESS, nullptr},
    };
    SQLHANDLE connection = Served(SQL_HANDLE_DBC);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Script(Answer);
        std::vector<SQLWCHAR> message(3002, L'#');
        SQLWCHAR sqlstate[8];
        for (SQLWCHAR& x : sqlstate) x = L'#';
        SQLINTEGER native = 0;
        SQLSMALLINT textLength = 0;
        EXPECT_EQ(getDiagRec(SQL_HANDLE_DBC, connection, 1, sqlstate, &native, c.withBuffer ? message.data() : nullptr,
                             c.bufferLength, &textLength),
                  c.result);
        EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetDiagRec HandleType=2 Handle=80 RecNumber=1 BufferLength=" +
                                       std::to_string(c.capacitySent)}));
        EXPECT_EQ(textLength, 12);
        EXPECT_EQ(std::wstring(sqlstate, 7), std::wstring(L"HY000\0#", 7));
        EXPECT_EQ(native, -1073741819);
        size_t written = c.received != nullptr ? wcslen(c.received) + 1 : 0;
        if (c.received != nullptr) EXPECT_EQ(std::wstring(message.data()), c.received);
        for (size_t i = written; i < message.size(); ++i) {
            ASSERT_EQ(message[i], L'#') << "written beyond the message at " << i;
        }
    }
}

TEST_F(Diagnostics, GetDiagRecPassesTheServersCutAndItsFullLength) {
    auto getDiagRec = DRIVER_EXPORT(SQLGetDiagRecW);
    ASSERT_NE(getDiagRec, nullptr);
    SQLHANDLE statement = Served(SQL_HANDLE_STMT);
    // The server cuts to its capacity and says so; the driver passes it on.
    Script("RpcSQLGetDiagRec result=1 Sqlstate=\"01004\" MessageText=\"Hello, world\" TextLength=12\n");
    SQLWCHAR message[10];
    for (SQLWCHAR& x : message) x = L'#';
    SQLSMALLINT textLength = 0;
    EXPECT_EQ(getDiagRec(SQL_HANDLE_STMT, statement, 2, nullptr, nullptr, message, 8, &textLength),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::wstring(message, 10), std::wstring(L"Hello, \0##", 10));
    EXPECT_EQ(textLength, 12);

    // A message longer than the driver's own buffer arrives cut to it.
    std::string longText(2500, 'm');
    Script("RpcSQLGetDiagRec result=0 MessageText=\"" + longText + "\" TextLength=2500\n");
    std::vector<SQLWCHAR> large(3000, L'#');
    EXPECT_EQ(getDiagRec(SQL_HANDLE_STMT, statement, 1, nullptr, nullptr, large.data(), 3000, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(wcslen(large.data()), 1999u);
    EXPECT_EQ(large[2000], L'#');

    // No record: the result passes unchanged and the buffer holds an empty text.
    Script("RpcSQLGetDiagRec result=100\n");
    message[0] = L'#';
    EXPECT_EQ(getDiagRec(SQL_HANDLE_STMT, statement, 3, nullptr, nullptr, message, 8, &textLength), SQL_NO_DATA);
    EXPECT_EQ(message[0], L'\0');
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetDiagRec HandleType=3 Handle=80 RecNumber=2 BufferLength=8",
                                   "RpcSQLGetDiagRec HandleType=3 Handle=80 RecNumber=1 BufferLength=2000",
                                   "RpcSQLGetDiagRec HandleType=3 Handle=80 RecNumber=3 BufferLength=8"}));
}

TEST_F(Diagnostics, GetDiagRecWithANegativeLengthIsRefusedUnsent) {
    auto getDiagRec = DRIVER_EXPORT(SQLGetDiagRecW);
    ASSERT_NE(getDiagRec, nullptr);
    SQLHANDLE environment = Served(SQL_HANDLE_ENV);
    SQLWCHAR message[4] = {L'#', L'#', L'#', L'#'};
    SQLSMALLINT textLength = 9;
    EXPECT_EQ(getDiagRec(SQL_HANDLE_ENV, environment, 1, nullptr, nullptr, message, -1, &textLength), SQL_ERROR);
    EXPECT_EQ(message[0], L'#');
    EXPECT_EQ(textLength, 9);
    EXPECT_EQ(NewCalls(), Strings{});
    EXPECT_EQ(NewOutput(), Strings{});
}

TEST_F(Diagnostics, GetDiagFieldFillsTheFieldAndSubstitutesOnlyItsLength) {
    auto getDiagField = DRIVER_EXPORT(SQLGetDiagFieldW);
    ASSERT_NE(getDiagField, nullptr);
    SQLHANDLE statement = Served(SQL_HANDLE_STMT);
    Script("RpcSQLGetDiagField result=0 DiagInfo=hex:480059003000 StringLength=10\n");
    unsigned char info[12];
    memset(info, 0x55, sizeof(info));
    SQLSMALLINT stringLength = 0;
    EXPECT_EQ(getDiagField(SQL_HANDLE_STMT, statement, 1, SQL_DIAG_SQLSTATE, info, 10, &stringLength), SQL_SUCCESS);
    EXPECT_EQ(stringLength, 10);
    const unsigned char expected[12] = {'H', 0, 'Y', 0, '0', 0, 0, 0, 0, 0, 0x55, 0x55};
    EXPECT_EQ(memcmp(info, expected, sizeof(info)), 0);
    EXPECT_EQ(getDiagField(SQL_HANDLE_STMT, statement, 1, SQL_DIAG_SQLSTATE, info, 10, nullptr), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetDiagField HandleType=3 Handle=80 RecNumber=1 DiagIdentifier=4 "
                                   "BufferLength=10",
                                   "RpcSQLGetDiagField HandleType=3 Handle=80 RecNumber=1 DiagIdentifier=4 "
                                   "BufferLength=10"}));

    // The field buffer is not substituted: the wire needs it.
    EXPECT_EQ(getDiagField(SQL_HANDLE_STMT, statement, 1, SQL_DIAG_SQLSTATE, nullptr, 10, &stringLength), SQL_ERROR);
    EXPECT_EQ(NewOutput(), (Strings{ExceptionReport(RPC_X_NULL_REF_POINTER)}));
    EXPECT_EQ(NewCalls(), Strings{});
}

TEST_F(Diagnostics, GetDiagFieldWidensAnIntegerFieldIntoTheCallersVariable) {
    auto getDiagField = DRIVER_EXPORT(SQLGetDiagFieldW);
    ASSERT_NE(getDiagField, nullptr);
    const struct {
        const char* what;
        SQLSMALLINT identifier;
        SQLSMALLINT bufferLength;  // ignored by ODBC for integer fields
        const char* answer;
        int sent;
        unsigned long long expected;  // the caller's eight bytes afterwards
    } cases[] = {
        {"row count, SQLLEN", SQL_DIAG_ROW_COUNT, 0, "result=0 DiagInfo=hex:ffffffff", 4, 0xFFFFFFFFFFFFFFFFull},
        {"cursor row count, SQLLEN", SQL_DIAG_CURSOR_ROW_COUNT, 8, "result=0 DiagInfo=hex:10000000", 4, 16},
        {"row number, SQLLEN", SQL_DIAG_ROW_NUMBER, 0, "result=1 DiagInfo=hex:feffffff", 4, 0xFFFFFFFFFFFFFFFEull},
        {"record count, SQLINTEGER", SQL_DIAG_NUMBER, 0, "result=0 DiagInfo=hex:03000000", 4, 0xAAAAAAAA00000003ull},
        {"native code, SQLINTEGER", SQL_DIAG_NATIVE, 4, "result=0 DiagInfo=hex:fbffffff", 4, 0xAAAAAAAAFFFFFFFBull},
        {"return code, SQLRETURN", SQL_DIAG_RETURNCODE, 0, "result=0 DiagInfo=hex:ffff", 2, 0xAAAAAAAAAAAAFFFFull},
        {"an error delivers nothing", SQL_DIAG_ROW_COUNT, 0, "result=-1 DiagInfo=hex:01000000", 4,
         0xAAAAAAAAAAAAAAAAull},
    };
    SQLHANDLE statement = Served(SQL_HANDLE_STMT);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Script(std::string("RpcSQLGetDiagField ") + c.answer + "\n");
        unsigned long long value = 0xAAAAAAAAAAAAAAAAull;
        getDiagField(SQL_HANDLE_STMT, statement, 0, c.identifier, &value, c.bufferLength, nullptr);
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetDiagField HandleType=3 Handle=80 RecNumber=0 DiagIdentifier=" +
                                       std::to_string(c.identifier) + " BufferLength=" + std::to_string(c.sent)}));
    }
    // The field buffer is still required.
    EXPECT_EQ(getDiagField(SQL_HANDLE_STMT, statement, 0, SQL_DIAG_NUMBER, nullptr, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(NewOutput(), (Strings{ExceptionReport(RPC_X_NULL_REF_POINTER)}));
    EXPECT_EQ(NewCalls(), Strings{});
}

// The driver's own records: posted for what the driver decides itself, kept
// per handle ahead of the server's, and gone at the handle's next call.
class DriverRecords : public DriverCallTest {
public:
    // Posts the driver's HYC00 on the statement: a statement attribute the
    // interface cannot return.
    void PostOne(SQLHSTMT statement) {
        auto getStmtAttr = DRIVER_EXPORT(SQLGetStmtAttrW);
        SQLINTEGER value = 0;
        ASSERT_EQ(getStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT, &value, SQL_IS_INTEGER, nullptr), SQL_ERROR);
    }

protected:
    SQLHSTMT Statement() { return ServerHandle(SQL_HANDLE_STMT, 0x60); }
};

const wchar_t IndicatorMessage[] =
    L"[Lumetra][Lumetra ODBC Driver]Indicator variable required but not supplied: the column is NULL and "
    L"StrLen_or_Ind is a null pointer";

TEST_F(DriverRecords, ComeBeforeTheServersAndAreCountedWithThem) {
    auto getDiagRec = DRIVER_EXPORT(SQLGetDiagRecW);
    auto getDiagField = DRIVER_EXPORT(SQLGetDiagFieldW);
    SQLHSTMT statement = Statement();
    // The server serves the call and the driver posts on it: a NULL value
    // with no indicator to report it in.
    Script("RpcSQLGetData result=0 StrLen_or_Ind=-1\n");
    unsigned char target[4];
    EXPECT_EQ(DRIVER_EXPORT(SQLGetData)(statement, 1, SQL_C_BINARY, target, 4, nullptr), SQL_ERROR);
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetData StatementHandle=96 ColumnNumber=1 TargetType=-2 BufferLength=4"}));
    Script("RpcSQLGetDiagRec result=0 Sqlstate=\"42000\" NativeError=-3100 MessageText=\"Syntax\" TextLength=6\n"
           "RpcSQLGetDiagField result=0 DiagInfo=hex:02000000\n");

    // Record 1 is the driver's, answered without the server.
    SQLWCHAR sqlstate[6] = {};
    SQLINTEGER native = -1;
    SQLWCHAR message[200] = {};
    SQLSMALLINT textLength = 0;
    EXPECT_EQ(getDiagRec(SQL_HANDLE_STMT, statement, 1, sqlstate, &native, message, 200, &textLength), SQL_SUCCESS);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(sqlstate)), L"22002");
    EXPECT_EQ(native, 0);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(message)), IndicatorMessage);
    EXPECT_EQ(textLength, static_cast<SQLSMALLINT>(wcslen(IndicatorMessage)));
    EXPECT_EQ(NewCalls(), Strings{});

    // Record 2 is the server's first.
    EXPECT_EQ(getDiagRec(SQL_HANDLE_STMT, statement, 2, sqlstate, &native, message, 200, &textLength), SQL_SUCCESS);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(sqlstate)), L"42000");
    EXPECT_EQ(native, -3100);
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetDiagRec HandleType=3 Handle=96 RecNumber=1 BufferLength=200"}));

    // The header counts both: one of the driver's and the server's two.
    SQLINTEGER number = 0;
    EXPECT_EQ(getDiagField(SQL_HANDLE_STMT, statement, 0, SQL_DIAG_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(number, 3);
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetDiagField HandleType=3 Handle=96 RecNumber=0 DiagIdentifier=2 "
                                   "BufferLength=4"}));
    SQLRETURN returnCode = 0;
    EXPECT_EQ(getDiagField(SQL_HANDLE_STMT, statement, 0, SQL_DIAG_RETURNCODE, &returnCode, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(returnCode, SQL_ERROR);

    // The fields of the driver's record; a record field of record 2 is the
    // server's record 1.
    const struct {
        SQLSMALLINT identifier;
        const wchar_t* text;
    } texts[] = {
        {SQL_DIAG_SQLSTATE, L"22002"},
        {SQL_DIAG_MESSAGE_TEXT, IndicatorMessage},
        {SQL_DIAG_CLASS_ORIGIN, L"ISO 9075"},
        {SQL_DIAG_SUBCLASS_ORIGIN, L"ISO 9075"},
        {SQL_DIAG_CONNECTION_NAME, L""},
        {SQL_DIAG_SERVER_NAME, L""},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.identifier);
        SQLWCHAR field[200];
        SQLSMALLINT length = 0;
        EXPECT_EQ(getDiagField(SQL_HANDLE_STMT, statement, 1, t.identifier, field, sizeof(field), &length),
                  SQL_SUCCESS);
        EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(field)), t.text);
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(wcslen(t.text) * sizeof(SQLWCHAR)));
    }
    SQLINTEGER nativeField = -1;
    EXPECT_EQ(getDiagField(SQL_HANDLE_STMT, statement, 1, SQL_DIAG_NATIVE, &nativeField, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(nativeField, 0);
    SQLWCHAR cut[4];
    SQLSMALLINT cutLength = 0;
    EXPECT_EQ(getDiagField(SQL_HANDLE_STMT, statement, 1, SQL_DIAG_SQLSTATE, cut, sizeof(cut), &cutLength),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(cut)), L"220");
    EXPECT_EQ(cutLength, 10);
    EXPECT_EQ(NewCalls(), Strings{});
    unsigned char info[8];
    EXPECT_EQ(getDiagField(SQL_HANDLE_STMT, statement, 2, SQL_DIAG_SQLSTATE, info, 8, nullptr), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetDiagField HandleType=3 Handle=96 RecNumber=1 DiagIdentifier=4 "
                                   "BufferLength=8"}));

    // A message cut to the caller's buffer keeps its whole length.
    SQLWCHAR small[11];
    EXPECT_EQ(getDiagRec(SQL_HANDLE_STMT, statement, 1, nullptr, nullptr, small, 11, &textLength),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(small)), L"[Lumetra][");
    EXPECT_EQ(textLength, static_cast<SQLSMALLINT>(wcslen(IndicatorMessage)));
    EXPECT_EQ(NewOutput(), Strings{});
}

TEST_F(DriverRecords, AreClearedByTheHandlesNextCallOnly) {
    auto getDiagRec = DRIVER_EXPORT(SQLGetDiagRecW);
    auto fetch = DRIVER_EXPORT(SQLFetch);
    SQLHSTMT statement = Statement();
    SQLHSTMT other = ServerHandle(SQL_HANDLE_STMT, 0x61);
    // A connection with the statement's server value, which the server
    // served last.
    SQLHDBC connection = ServerHandle(SQL_HANDLE_DBC, 0x60);
    EXPECT_EQ(DRIVER_EXPORT(SQLSetConnectAttrW)(connection, SQL_ATTR_AUTOCOMMIT,
                                                reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
              SQL_SUCCESS);
    PostOne(statement);
    PostOne(other);
    Script("RpcSQLFetch result=100\nRpcSQLGetDiagRec result=100\n");
    // Reading them clears nothing.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(FirstDiagnostic(SQL_HANDLE_STMT, statement).sqlstate, L"HYC00");
    // The same server value under another handle type is another handle.
    EXPECT_EQ(getDiagRec(SQL_HANDLE_DBC, connection, 1, nullptr, nullptr, nullptr, 0, nullptr), SQL_NO_DATA);
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLSetConnectAttrInt ConnectionHandle=96 Attribute=102 Value=1 StringLength=0",
                                   "RpcSQLGetDiagRec HandleType=2 Handle=96 RecNumber=1 BufferLength=2000"}));

    EXPECT_EQ(fetch(statement), SQL_NO_DATA);
    EXPECT_EQ(getDiagRec(SQL_HANDLE_STMT, statement, 1, nullptr, nullptr, nullptr, 0, nullptr), SQL_NO_DATA);
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLFetch StatementHandle=96",
                                   "RpcSQLGetDiagRec HandleType=3 Handle=96 RecNumber=1 BufferLength=2000"}));
    // The other statement keeps its record.
    EXPECT_EQ(FirstDiagnostic(SQL_HANDLE_STMT, other).sqlstate, L"HYC00");
    EXPECT_EQ(fetch(other), SQL_NO_DATA);
    NewCalls();
}

// Each handle keeps its own records, however many hold some at once; and
// threads that post and read on handles of their own see only their own.
TEST_F(DriverRecords, StayWithEachOfManyHandlesAndAreSafeAcrossThreads) {
    auto fetch = DRIVER_EXPORT(SQLFetch);
    Script("RpcSQLFetch result=100\n");
    std::vector<SQLHSTMT> statements;
    for (ULONG_PTR value = 0x7000; value < 0x7000 + 200; ++value) {
        statements.push_back(ServerHandle(SQL_HANDLE_STMT, value));
    }
    for (SQLHSTMT statement : statements) PostOne(statement);
    for (SQLHSTMT statement : statements) ASSERT_EQ(FirstDiagnostic(SQL_HANDLE_STMT, statement).sqlstate, L"HYC00");
    EXPECT_EQ(NewCalls(), Strings{});

    struct Work {
        DriverRecords* test;
        SQLHSTMT statement;
        int mismatches;
    } work[4];
    for (int t = 0; t < 4; ++t) work[t] = {this, ServerHandle(SQL_HANDLE_STMT, 0x7800 + t), 0};
    auto run = [](LPVOID context) -> DWORD {
        Work* w = static_cast<Work*>(context);
        for (int i = 0; i < 200; ++i) {
            w->test->PostOne(w->statement);
            if (FirstDiagnostic(SQL_HANDLE_STMT, w->statement).sqlstate != L"HYC00") ++w->mismatches;
        }
        return 0;
    };
    HANDLE threads[4];
    for (int t = 0; t < 4; ++t) threads[t] = CreateThread(nullptr, 0, run, &work[t], 0, nullptr);
    WaitForMultipleObjects(4, threads, TRUE, 60000);
    for (int t = 0; t < 4; ++t) {
        CloseHandle(threads[t]);
        EXPECT_EQ(work[t].mismatches, 0) << t;
        EXPECT_EQ(fetch(work[t].statement), SQL_NO_DATA);
    }
    NewCalls();
    EXPECT_EQ(NewOutput(), Strings{});
}
