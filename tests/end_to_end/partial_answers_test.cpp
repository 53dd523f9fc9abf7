// Answers the hosted driver writes only part of: mdbtools puts a column's
// text into an integer's buffer and reports the text's length, fills a wide
// buffer of an odd length as one a byte shorter, writes a narrow text as
// SQLColAttributeW's type name, and leaves some of its outputs alone.  The application receives what
// the hosted driver wrote and nothing of the server's own, as it does
// in-process; a value whose length is its type's size arrives whole.  Each
// case runs on the sample through the bridge and on mdbtools in this
// process, with the same bytes in the outputs beforehand.
#include <windows.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "driver_folder.h"
#include "odbc_exports.h"
#include "real_server.h"

namespace {

const unsigned char Fill = 0x5A;

struct Session {
    OdbcExports odbc;
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    SQLHSTMT statement = SQL_NULL_HSTMT;
};

void Open(HMODULE module, Session* session) {
    session->odbc = FindOdbcExports(module);
    OdbcExports& odbc = session->odbc;
    ASSERT_EQ(odbc.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &session->environment), SQL_SUCCESS);
    odbc.SetEnvAttr(session->environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_EQ(odbc.AllocHandle(SQL_HANDLE_DBC, session->environment, &session->connection), SQL_SUCCESS);
    std::wstring text = SampleConnectionString();
    ASSERT_TRUE(SQL_SUCCEEDED(odbc.DriverConnectW(session->connection, nullptr, reinterpret_cast<SQLWCHAR*>(&text[0]),
                                                  SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
    ASSERT_EQ(odbc.AllocHandle(SQL_HANDLE_STMT, session->connection, &session->statement), SQL_SUCCESS);
}

void Close(Session* session) {
    OdbcExports& odbc = session->odbc;
    odbc.FreeHandle(SQL_HANDLE_STMT, session->statement);
    odbc.Disconnect(session->connection);
    odbc.FreeHandle(SQL_HANDLE_DBC, session->connection);
    odbc.FreeHandle(SQL_HANDLE_ENV, session->environment);
}

std::string Hex(const unsigned char* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// The statement's query, its cursor closed first.
bool Execute(Session& session, std::wstring sql) {
    session.odbc.FreeStmt(session.statement, SQL_CLOSE);
    return SQL_SUCCEEDED(session.odbc.ExecDirectW(session.statement, reinterpret_cast<SQLWCHAR*>(&sql[0]), SQL_NTS));
}

// SQLColAttributeW of a numeric field on the first column of a query: the
// return code and the bytes of its length and number.
std::string ColumnAttribute(Session& session, SQLUSMALLINT field) {
    OdbcExports& odbc = session.odbc;
    if (!Execute(session, L"SELECT UserName, UserId FROM Users")) return "execute failed";
    SQLSMALLINT length;
    SQLLEN number;
    memset(&length, Fill, sizeof(length));
    memset(&number, Fill, sizeof(number));
    SQLRETURN result = odbc.ColAttributeW(session.statement, 1, field, nullptr, 0, &length, &number);
    return std::to_string(result) + " " + Hex(reinterpret_cast<unsigned char*>(&length), sizeof(length)) + " " +
           Hex(reinterpret_cast<unsigned char*>(&number), sizeof(number));
}

// SQLColAttributeW of a character field of the first column into a buffer
// of `size` bytes: the return code and the buffer's bytes.  (The length
// mdbtools reports for SQL_DESC_TYPE_NAME is memory it never set, another
// in every process.)
std::string ColumnText(Session& session, SQLUSMALLINT field, size_t size) {
    OdbcExports& odbc = session.odbc;
    if (!Execute(session, L"SELECT UserName, UserId FROM Users")) return "execute failed";
    std::vector<unsigned char> text(size, Fill);
    // Without a StringLength mdbtools answers 5, no return code of ODBC's.
    SQLSMALLINT length;
    SQLRETURN result = odbc.ColAttributeW(session.statement, 1, field, text.data(), static_cast<SQLSMALLINT>(size),
                                          &length, nullptr);
    return std::to_string(result) + " " + Hex(text.data(), size);
}

// The first row's column through SQLGetData, or bound and fetched: the
// return code, the value's bytes and the indicator's.
std::string Read(Session& session, SQLUSMALLINT column, SQLSMALLINT type, size_t size, bool bound) {
    OdbcExports& odbc = session.odbc;
    odbc.FreeStmt(session.statement, SQL_UNBIND);
    if (!Execute(session, L"SELECT UserName, UserSex, UserId FROM Users")) return "execute failed";
    std::vector<unsigned char> value(size, Fill);
    SQLLEN indicator;
    memset(&indicator, Fill, sizeof(indicator));
    SQLRETURN result;
    if (bound) {
        odbc.BindCol(session.statement, column, type, value.data(), static_cast<SQLLEN>(size), &indicator);
        result = odbc.Fetch(session.statement);
    } else {
        result = odbc.Fetch(session.statement);
        if (SQL_SUCCEEDED(result)) {
            result = odbc.GetData(session.statement, column, type, value.data(), static_cast<SQLLEN>(size), &indicator);
        }
    }
    return std::to_string(result) + " " + Hex(value.data(), size) + " " +
           Hex(reinterpret_cast<unsigned char*>(&indicator), 4);
}

}  // namespace

class PartialAnswers : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = PrepareRealServerFolder("partial-answers");
        LoadDriverWithRealServer(folder_);
        odbc32_ = LoadLibraryW(L"odbc32.dll");
    }
    static void TearDownTestSuite() {
        UnloadDriver(folder_);
        FreeLibrary(odbc32_);
    }

    static DriverFolder folder_;
    static HMODULE odbc32_;
};

DriverFolder PartialAnswers::folder_;
HMODULE PartialAnswers::odbc32_ = nullptr;

TEST_F(PartialAnswers, PartlyWrittenValuesArriveAsTheHostedDriverWroteThem) {
    if (SampleDatabase().empty()) GTEST_SKIP() << "no sample database";
    const struct {
        const char* what;
        SQLUSMALLINT column;
        SQLSMALLINT type;
        size_t size;
    } cases[] = {
        {"a text into SQL_C_SBIGINT", 1, SQL_C_SBIGINT, 8},
        {"a text into SQL_C_DOUBLE", 2, SQL_C_DOUBLE, 8},
        {"a text into SQL_C_TYPE_TIMESTAMP", 1, SQL_C_TYPE_TIMESTAMP, 16},
        {"an integer into SQL_C_SLONG", 3, SQL_C_SLONG, 4},
        // mdbtools fills a wide buffer of an odd length as the even one below it.
        {"a text into SQL_C_WCHAR of 3 bytes", 1, SQL_C_WCHAR, 3},
        {"a text into SQL_C_WCHAR of 7 bytes", 1, SQL_C_WCHAR, 7},
    };
    Session bridge, inProcess;
    ASSERT_NO_FATAL_FAILURE(Open(folder_.module, &bridge));
    ASSERT_NO_FATAL_FAILURE(Open(odbc32_, &inProcess));
    for (const auto& c : cases) {
        for (bool bound : {false, true}) {
            std::string what = std::string(c.what) + (bound ? ", bound" : ", SQLGetData");
            std::string read = Read(inProcess, c.column, c.type, c.size, bound);
            ASSERT_NE(read, "execute failed") << what;
            EXPECT_EQ(Read(bridge, c.column, c.type, c.size, bound), read) << what;
        }
    }
    Close(&bridge);
    Close(&inProcess);
}

TEST_F(PartialAnswers, ColumnAttributesTheHostedDriverLeavesAlone) {
    if (SampleDatabase().empty()) GTEST_SKIP() << "no sample database";
    Session bridge, inProcess;
    ASSERT_NO_FATAL_FAILURE(Open(folder_.module, &bridge));
    ASSERT_NO_FATAL_FAILURE(Open(odbc32_, &inProcess));
    for (SQLUSMALLINT field : {SQL_DESC_LENGTH, SQL_DESC_OCTET_LENGTH, SQL_DESC_TYPE, SQL_DESC_NULLABLE}) {
        std::string answer = ColumnAttribute(inProcess, field);
        ASSERT_NE(answer, "execute failed");
        EXPECT_EQ(ColumnAttribute(bridge, field), answer) << "field " << field;
    }
    Close(&bridge);
    Close(&inProcess);
}

TEST_F(PartialAnswers, ColumnTextsAsFarAsTheHostedDriverWroteThem) {
    if (SampleDatabase().empty()) GTEST_SKIP() << "no sample database";
    Session bridge, inProcess;
    ASSERT_NO_FATAL_FAILURE(Open(folder_.module, &bridge));
    ASSERT_NO_FATAL_FAILURE(Open(odbc32_, &inProcess));
    // mdbtools writes its type name in 8-bit characters with a one-byte
    // terminator, the column's name in whole wide characters.
    for (SQLUSMALLINT field : {SQL_DESC_TYPE_NAME, SQL_DESC_NAME}) {
        for (size_t size : {3, 7, 16, 64}) {
            std::string answer = ColumnText(inProcess, field, size);
            ASSERT_NE(answer, "execute failed");
            EXPECT_EQ(ColumnText(bridge, field, size), answer) << "field " << field << ", " << size << " bytes";
        }
    }
    Close(&bridge);
    Close(&inProcess);
}
