// Diagnostics: the capacity the server is given, what reaches the caller's
// buffer and length, and the driver's own variables standing in for the
// outputs a caller leaves out.
#include "driver_calls.h"

namespace {

class Diagnostics : public DriverCallTest {};

SQLHANDLE const Connection = ServerHandle(0x50);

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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Script(Answer);
        std::vector<SQLWCHAR> message(3002, L'#');
        SQLWCHAR sqlstate[8];
        for (SQLWCHAR& x : sqlstate) x = L'#';
        SQLINTEGER native = 0;
        SQLSMALLINT textLength = 0;
        EXPECT_EQ(getDiagRec(SQL_HANDLE_DBC, Connection, 1, sqlstate, &native, c.withBuffer ? message.data() : nullptr,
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
    // The server cuts to its capacity and says so; the driver passes it on.
    Script("RpcSQLGetDiagRec result=1 Sqlstate=\"01004\" MessageText=\"Hello, world\" TextLength=12\n");
    SQLWCHAR message[10];
    for (SQLWCHAR& x : message) x = L'#';
    SQLSMALLINT textLength = 0;
    EXPECT_EQ(getDiagRec(SQL_HANDLE_STMT, Connection, 2, nullptr, nullptr, message, 8, &textLength),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::wstring(message, 10), std::wstring(L"Hello, \0##", 10));
    EXPECT_EQ(textLength, 12);

    // A message longer than the driver's own buffer arrives cut to it.
    std::string longText(2500, 'm');
    Script("RpcSQLGetDiagRec result=0 MessageText=\"" + longText + "\" TextLength=2500\n");
    std::vector<SQLWCHAR> large(3000, L'#');
    EXPECT_EQ(getDiagRec(SQL_HANDLE_STMT, Connection, 1, nullptr, nullptr, large.data(), 3000, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(wcslen(large.data()), 1999u);
    EXPECT_EQ(large[2000], L'#');

    // No record: the result passes unchanged and the buffer holds an empty text.
    Script("RpcSQLGetDiagRec result=100\n");
    message[0] = L'#';
    EXPECT_EQ(getDiagRec(SQL_HANDLE_STMT, Connection, 3, nullptr, nullptr, message, 8, &textLength), SQL_NO_DATA);
    EXPECT_EQ(message[0], L'\0');
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetDiagRec HandleType=3 Handle=80 RecNumber=2 BufferLength=8",
                                   "RpcSQLGetDiagRec HandleType=3 Handle=80 RecNumber=1 BufferLength=2000",
                                   "RpcSQLGetDiagRec HandleType=3 Handle=80 RecNumber=3 BufferLength=8"}));
}

TEST_F(Diagnostics, GetDiagRecWithANegativeLengthIsRefusedUnsent) {
    auto getDiagRec = DRIVER_EXPORT(SQLGetDiagRecW);
    ASSERT_NE(getDiagRec, nullptr);
    SQLWCHAR message[4] = {L'#', L'#', L'#', L'#'};
    SQLSMALLINT textLength = 9;
    EXPECT_EQ(getDiagRec(SQL_HANDLE_ENV, Connection, 1, nullptr, nullptr, message, -1, &textLength), SQL_ERROR);
    EXPECT_EQ(message[0], L'#');
    EXPECT_EQ(textLength, 9);
    EXPECT_EQ(NewCalls(), Strings{});
    EXPECT_EQ(NewOutput(), Strings{});
}

TEST_F(Diagnostics, GetDiagFieldFillsTheFieldAndSubstitutesOnlyItsLength) {
    auto getDiagField = DRIVER_EXPORT(SQLGetDiagFieldW);
    ASSERT_NE(getDiagField, nullptr);
    Script("RpcSQLGetDiagField result=0 DiagInfo=hex:480059003000 StringLength=10\n");
    unsigned char info[12];
    memset(info, 0x55, sizeof(info));
    SQLSMALLINT stringLength = 0;
    EXPECT_EQ(getDiagField(SQL_HANDLE_STMT, Connection, 1, SQL_DIAG_SQLSTATE, info, 10, &stringLength), SQL_SUCCESS);
    EXPECT_EQ(stringLength, 10);
    const unsigned char expected[12] = {'H', 0, 'Y', 0, '0', 0, 0, 0, 0, 0, 0x55, 0x55};
    EXPECT_EQ(memcmp(info, expected, sizeof(info)), 0);
    EXPECT_EQ(getDiagField(SQL_HANDLE_STMT, Connection, 1, SQL_DIAG_SQLSTATE, info, 10, nullptr), SQL_SUCCESS);
    EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetDiagField HandleType=3 Handle=80 RecNumber=1 DiagIdentifier=4 "
                                   "BufferLength=10",
                                   "RpcSQLGetDiagField HandleType=3 Handle=80 RecNumber=1 DiagIdentifier=4 "
                                   "BufferLength=10"}));

    // The field buffer is not substituted: the wire needs it.
    EXPECT_EQ(getDiagField(SQL_HANDLE_STMT, Connection, 1, SQL_DIAG_SQLSTATE, nullptr, 10, &stringLength), SQL_ERROR);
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Script(std::string("RpcSQLGetDiagField ") + c.answer + "\n");
        unsigned long long value = 0xAAAAAAAAAAAAAAAAull;
        getDiagField(SQL_HANDLE_STMT, Connection, 0, c.identifier, &value, c.bufferLength, nullptr);
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(NewCalls(), (Strings{"RpcSQLGetDiagField HandleType=3 Handle=80 RecNumber=0 DiagIdentifier=" +
                                       std::to_string(c.identifier) + " BufferLength=" + std::to_string(c.sent)}));
    }
    // The field buffer is still required.
    EXPECT_EQ(getDiagField(SQL_HANDLE_STMT, Connection, 0, SQL_DIAG_NUMBER, nullptr, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(NewOutput(), (Strings{ExceptionReport(RPC_X_NULL_REF_POINTER)}));
    EXPECT_EQ(NewCalls(), Strings{});
}
