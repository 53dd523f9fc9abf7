// The server's parameter buffers on a driver that takes parameters: the
// SQLite ODBC driver, registered for this program's server under the name
// "Microsoft Access Driver (*.mdb)" (mdbtools is read-only and takes none)
// through this program's ODBCSYSINI.
// Values are written into the blocks RpcSQLSetParam hands out, executed, and
// read back with a query; bound parameters and data at execution time go
// through RpcSQLBindParam, RpcSQLParamData and RpcSQLPutData.
#include <windows.h>
#include <rpc.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "LumetraOdbcExt.h"  // ServerAddress, beside the first interface
#include "LumetraOdbcRpc.h"
#include "driver_folder.h"
#include "real_server.h"
#include "remote_call.h"
#include "remote_session.h"
#include "transport/extension.h"

class ServerParameters : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // ODBCSYSINI names the SQLite configuration for this program (and
        // so for its server, whose unixODBC reads it).
        folder_ = PrepareRealServerFolder("server-parameters");
        LoadDriverWithRealServer(folder_);
        BindToDriverServer(folder_, &ServerBinding);
    }

    static void TearDownTestSuite() { UnbindAndUnloadDriver(folder_, &ServerBinding); }

    void SetUp() override {
        ASSERT_NE(ServerBinding, nullptr);
        ASSERT_NO_FATAL_FAILURE(
            OpenFreshDatabaseSession(L"parameters", &database_, &environment_, &connection_, &statement_));
        ASSERT_EQ(Execute(L"CREATE TABLE People (Id INTEGER, Name VARCHAR(20))"), SQL_SUCCESS);
    }

    void TearDown() override {
        CloseRemoteSession(environment_, connection_, statement_);
        DeleteFileW(database_.c_str());
    }

    short Execute(const std::wstring& sql) { return RemoteExecDirect(statement_, sql); }

    // Every row of People as "id:name", in id order.
    std::vector<std::wstring> People() {
        std::vector<std::wstring> rows;
        EXPECT_EQ(Remote([&] { return RpcSQLFreeStmt(statement_, SQL_CLOSE); }), SQL_SUCCESS);
        EXPECT_EQ(Execute(L"SELECT Id, Name FROM People ORDER BY Id"), SQL_SUCCESS);
        while (Remote([&] { return RpcSQLFetch(statement_); }) == SQL_SUCCESS) {
            long id = 0, indicator = 0;
            wchar_t name[32] = {};
            Remote([&] {
                return RpcSQLGetData(statement_, 1, SQL_C_SLONG, reinterpret_cast<byte*>(&id), 4, &indicator);
            });
            Remote([&] {
                return RpcSQLGetData(statement_, 2, SQL_C_WCHAR, reinterpret_cast<byte*>(name), sizeof(name),
                                     &indicator);
            });
            rows.push_back(std::to_wstring(id) + L":" + (indicator == SQL_NULL_DATA ? L"NULL" : name));
        }
        Remote([&] { return RpcSQLFreeStmt(statement_, SQL_CLOSE); });
        return rows;
    }

    static DriverFolder folder_;
    hyper environment_ = 0, connection_ = 0, statement_ = 0;
    std::wstring database_;  // the Windows path of this case's database
};

DriverFolder ServerParameters::folder_;

TEST_F(ServerParameters, ValuesWrittenIntoSetParamBlocksReachTheDriverAtExecute) {
    std::wstring insert = L"INSERT INTO People VALUES (?, ?)";
    ASSERT_EQ(Remote([&] { return RpcSQLPrepare(statement_, &insert[0], static_cast<long>(insert.size() + 1)); }),
              SQL_SUCCESS);
    ServerAddress idValue = 0, idIndicator = 0, nameValue = 0, nameIndicator = 0;
    long idLength = 0, nameLength = 0;
    ASSERT_EQ(Remote([&] {
                  return RpcSQLSetParam(statement_, 1, SQL_C_SLONG, SQL_INTEGER, 0, 0, &idValue, &idLength,
                                        &idIndicator);
              }),
              SQL_SUCCESS);
    ASSERT_EQ(Remote([&] {
                  return RpcSQLSetParam(statement_, 2, SQL_C_WCHAR, SQL_WVARCHAR, 20, 0, &nameValue, &nameLength,
                                        &nameIndicator);
              }),
              SQL_SUCCESS);
    EXPECT_EQ(idLength, 4);
    EXPECT_EQ(idIndicator, idValue + 4);
    EXPECT_EQ(nameLength, 42);  // 20 characters and a terminator
    EXPECT_EQ(nameIndicator, nameValue + 44);

    const struct {
        long id;
        const wchar_t* name;  // null: NULL
    } rows[] = {{7, L"Ada"}, {8, L"\u5F20\u4E09"}, {9, nullptr}};
    for (const auto& row : rows) {
        long id = row.id, idLengthValue = 4;
        wchar_t name[21] = {};
        if (row.name != nullptr) wcscpy(name, row.name);
        long nameIndicatorValue = row.name != nullptr ? SQL_NTS : SQL_NULL_DATA;
        EXPECT_EQ(Remote([&] { return RpcWriteServerMemory(reinterpret_cast<byte*>(&id), idValue, idLength); }), 1);
        EXPECT_EQ(Remote([&] {
                      return RpcWriteServerMemory(reinterpret_cast<byte*>(&idLengthValue), idIndicator, 4);
                  }),
                  1);
        EXPECT_EQ(Remote([&] { return RpcWriteServerMemory(reinterpret_cast<byte*>(name), nameValue, nameLength); }),
                  1);
        EXPECT_EQ(Remote([&] {
                      return RpcWriteServerMemory(reinterpret_cast<byte*>(&nameIndicatorValue), nameIndicator, 4);
                  }),
                  1);
        EXPECT_EQ(Remote([&] { return RpcSQLExecute(statement_); }), SQL_SUCCESS);
    }
    // The driver frees the blocks before the parameters are reset; the server
    // keeps them until the reset, so the driver never reads freed memory.
    for (ServerAddress block : {idValue, idIndicator, nameValue, nameIndicator}) {
        EXPECT_EQ(Remote([&] { return RpcFreeServerMemory(block); }), 1);
    }
    long probe = 0;
    EXPECT_EQ(Remote([&] { return RpcReadServerMemory(reinterpret_cast<byte*>(&probe), idValue, 4); }), 0);
    EXPECT_EQ(Remote([&] { return RpcSQLFreeStmt(statement_, SQL_RESET_PARAMS); }), SQL_SUCCESS);
    EXPECT_EQ(People(), (std::vector<std::wstring>{L"7:Ada", L"8:\u5F20\u4E09", L"9:NULL"}));
}

TEST_F(ServerParameters, ABoundParameterUsesTheServersCopyOfItsFirstByte) {
    std::wstring insert = L"INSERT INTO People VALUES (?, 'x')";
    ASSERT_EQ(Remote([&] { return RpcSQLPrepare(statement_, &insert[0], static_cast<long>(insert.size() + 1)); }),
              SQL_SUCCESS);
    // Only the first byte travels; the server keeps it until the execute.
    byte value[1] = {42};
    long indicator = 0;
    ASSERT_EQ(Remote([&] { return RpcSQLBindParam(statement_, 1, SQL_C_TINYINT, SQL_INTEGER, 0, 0, value, &indicator); }),
              SQL_SUCCESS);
    EXPECT_EQ(Remote([] { return RpcInitServer(); }), 1);  // other calls in between
    EXPECT_EQ(Remote([&] { return RpcSQLExecute(statement_); }), SQL_SUCCESS);
    EXPECT_EQ(Remote([&] { return RpcSQLFreeStmt(statement_, SQL_RESET_PARAMS); }), SQL_SUCCESS);
    EXPECT_EQ(People(), (std::vector<std::wstring>{L"42:x"}));
}

TEST_F(ServerParameters, DataAtExecutionGoesThroughParamDataAndPutData) {
    std::wstring insert = L"INSERT INTO People VALUES (5, ?)";
    ASSERT_EQ(Remote([&] { return RpcSQLPrepare(statement_, &insert[0], static_cast<long>(insert.size() + 1)); }),
              SQL_SUCCESS);
    ServerAddress value = 0, indicator = 0;
    long length = 0;
    ASSERT_EQ(Remote([&] {
                  return RpcSQLSetParam(statement_, 1, SQL_C_CHAR, SQL_VARCHAR, 10, 0, &value, &length, &indicator);
              }),
              SQL_SUCCESS);
    long atExecution = SQL_LEN_DATA_AT_EXEC(1);  // SQLite wants the length up front
    EXPECT_EQ(Remote([&] { return RpcWriteServerMemory(reinterpret_cast<byte*>(&atExecution), indicator, 4); }), 1);
    EXPECT_EQ(Remote([&] { return RpcSQLExecute(statement_); }), SQL_NEED_DATA);
    byte* token = nullptr;
    EXPECT_EQ(Remote([&] { return RpcSQLParamData(statement_, &token); }), SQL_NEED_DATA);
    // The token is the parameter's value buffer; its first byte comes back
    // in a fresh block of the client's heap.
    ASSERT_NE(token, nullptr);
    free(token);
    byte letter[1] = {'Q'};
    EXPECT_EQ(Remote([&] { return RpcSQLPutData(statement_, letter, 1); }), SQL_SUCCESS)
        << RemoteDiagnostics(SQL_HANDLE_STMT, statement_);
    token = reinterpret_cast<byte*>(1);
    EXPECT_EQ(Remote([&] { return RpcSQLParamData(statement_, &token); }), SQL_SUCCESS);
    EXPECT_EQ(token, nullptr);
    EXPECT_EQ(Remote([&] { return RpcSQLFreeStmt(statement_, SQL_RESET_PARAMS); }), SQL_SUCCESS);
    EXPECT_EQ(Remote([&] { return RpcFreeServerMemory(value); }), 1);
    EXPECT_EQ(People(), (std::vector<std::wstring>{L"5:Q"}));
}

namespace {

// One parameter of RpcExtExecuteAsBound.
ExtBoundParameter BoundParameter(long number, long io, long cType, long sqlType, long bufferLength, long given) {
    ExtBoundParameter parameter = {};
    parameter.Number = number;
    parameter.InputOutputType = io;
    parameter.ValueType = cType;
    parameter.ParameterType = sqlType;
    parameter.ColumnSize = 20;
    parameter.BufferLength = bufferLength;
    parameter.Given = given;
    return parameter;
}

}  // namespace

// The extension's execute with the application's shape: the hosted driver
// gets no indicator where the application bound none (SQLite refuses a
// binary value sent as SQL_NTS, which RpcExtExecute sends for one), and the
// reply holds the output regions as they arrived also when the execute
// fails before it runs.
TEST_F(ServerParameters, AnExecuteAsBoundGivesTheHostedDriverTheApplicationsShape) {
    std::wstring insert = L"INSERT INTO People VALUES (?, ?)";
    ASSERT_EQ(Remote([&] { return RpcSQLPrepare(statement_, &insert[0], static_cast<long>(insert.size() + 1)); }),
              SQL_SUCCESS);
    // An integer and four bytes of binary, each with its indicator after it.
    unsigned char values[] = {3, 0, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c', 'd', 0xFD, 0xFF, 0xFF, 0xFF};
    ExtBoundParameter parameters[] = {BoundParameter(1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 4, ExtGivenData),
                                      BoundParameter(2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 4, ExtGivenData)};
    long replyLength = -1, processed = 0;
    short status[1] = {};
    byte reply[1] = {};
    wchar_t none = 0;
    EXPECT_EQ(Remote([&] {
                  return RpcExtExecuteAsBound(ServerBinding, statement_, &none, 0, 1, 2, parameters, sizeof(values),
                                              values, 0, reply, &replyLength, &processed, status);
              }),
              SQL_SUCCESS)
        << RemoteDiagnostics(SQL_HANDLE_STMT, statement_);
    EXPECT_EQ(replyLength, 0);

    // An input/output parameter the hosted driver cannot bind (a C type of
    // none): its region comes back as it went.
    unsigned char inOut[] = {9, 0, 0, 0, 4, 0, 0, 0};
    ExtBoundParameter refused[] = {BoundParameter(1, SQL_PARAM_INPUT_OUTPUT, 999, SQL_INTEGER, 4,
                                                  ExtGivenData | ExtGivenIndicator)};
    byte outputs[8] = {};
    EXPECT_EQ(Remote([&] {
                  return RpcExtExecuteAsBound(ServerBinding, statement_, &none, 0, 1, 1, refused, sizeof(inOut), inOut,
                                              sizeof(outputs), outputs, &replyLength, &processed, status);
              }),
              SQL_ERROR);
    EXPECT_EQ(replyLength, 8);
    EXPECT_EQ(memcmp(outputs, inOut, sizeof(inOut)), 0);
    EXPECT_EQ(Remote([&] { return RpcSQLFreeStmt(statement_, SQL_RESET_PARAMS); }), SQL_SUCCESS);
    // (SQLite takes a binary value without an indicator as empty, as it does in-process.)
    EXPECT_EQ(People(), (std::vector<std::wstring>{L"3:X''"}));
}

// Data at execution after RpcExtExecuteAsBound: a parameter the application
// gave no buffer for is asked for with a null token, and the SQLParamData
// that ends the statement replies the outputs as the hosted driver left
// them (SQLite's: as they arrived), with the processed count.
TEST_F(ServerParameters, TheParamDataThatEndsAnExecuteRepliesItsOutputs) {
    std::wstring insert = L"INSERT INTO People VALUES (?, ?)";
    ASSERT_EQ(Remote([&] { return RpcSQLPrepare(statement_, &insert[0], static_cast<long>(insert.size() + 1)); }),
              SQL_SUCCESS);
    long atExecution = SQL_LEN_DATA_AT_EXEC(2);
    unsigned char values[16] = {6, 0, 0, 0, 4, 0, 0, 0};
    memcpy(values + 12, &atExecution, 4);
    ExtBoundParameter parameters[] = {
        BoundParameter(1, SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 4, ExtGivenData | ExtGivenIndicator),
        BoundParameter(2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 4, ExtGivenIndicator)};
    long replyLength = -1, processed = 0, index = 0, row = -1;
    short status[1] = {};
    byte reply[8] = {};
    wchar_t none = 0;
    EXPECT_EQ(Remote([&] {
                  return RpcExtExecuteAsBound(ServerBinding, statement_, &none, 0, 1, 2, parameters, sizeof(values),
                                              values, sizeof(reply), reply, &replyLength, &processed, status);
              }),
              SQL_NEED_DATA);
    EXPECT_EQ(replyLength, 8);
    EXPECT_EQ(Remote([&] {
                  return RpcExtParamDataWithOutputs(ServerBinding, statement_, &index, &row, 1, sizeof(reply), reply,
                                                    &replyLength, &processed, status);
              }),
              SQL_NEED_DATA);
    EXPECT_EQ(index, ExtNullToken);
    EXPECT_EQ(replyLength, 0) << "the statement has not run";
    byte text[] = {'O', 'K'};
    EXPECT_EQ(Remote([&] { return RpcExtPutData(ServerBinding, statement_, text, 2, 2); }), SQL_SUCCESS);
    memset(reply, 0x5A, sizeof(reply));
    EXPECT_EQ(Remote([&] {
                  return RpcExtParamDataWithOutputs(ServerBinding, statement_, &index, &row, 1, sizeof(reply), reply,
                                                    &replyLength, &processed, status);
              }),
              SQL_SUCCESS)
        << RemoteDiagnostics(SQL_HANDLE_STMT, statement_);
    EXPECT_EQ(replyLength, 8);
    EXPECT_EQ(memcmp(reply, values, 8), 0);
    EXPECT_EQ(processed, 1);
    EXPECT_EQ(Remote([&] { return RpcSQLFreeStmt(statement_, SQL_RESET_PARAMS); }), SQL_SUCCESS);
    EXPECT_EQ(People(), (std::vector<std::wstring>{L"6:OK"}));
}
