// Allocating a statement forwards to the server and shields the new
// statement from records left under a handle value the server hands out
// again; unloading the driver destroys the registries without a remote call.
#include "binding_fixture.h"

#include "debug_output.h"

class StatementAllocation : public BindingTest {
protected:
    // One column record and one parameter record under statement.
    std::vector<ServerPair> LeaveRecords(unsigned long long statement) {
        EXPECT_EQ(driver_.bindCol(Statement(statement), 1, SQL_C_BINARY, column_, 8, &columnIndicator_), SQL_SUCCESS);
        EXPECT_EQ(driver_.setParam(Statement(statement), 1, SQL_C_BINARY, SQL_BINARY, 8, 0, parameter_,
                                   &parameterIndicator_),
                  SQL_SUCCESS);
        return NewPairs();
    }

    // The calls of a fetch and an execute on statement, beyond the two
    // remote calls themselves.
    size_t TransferCallCount(unsigned long long statement) {
        EXPECT_EQ(driver_.fetch(Statement(statement)), SQL_SUCCESS);
        EXPECT_EQ(driver_.execute(Statement(statement)), SQL_SUCCESS);
        return NewCalls().size() - 2;
    }

    char column_[8] = {};
    SQLLEN columnIndicator_ = 0;
    char parameter_[8] = {};
    SQLLEN parameterIndicator_ = 0;
};

TEST_F(StatementAllocation, ANewStatementNeverMeetsRecordsLeftUnderItsHandleValue) {
    const struct {
        const char* what;
        bool allocHandle;
    } cases[] = {{"SQLAllocHandle", true}, {"SQLAllocStmt", false}};
    unsigned long long s = 0x7100;
    for (const auto& c : cases) {
        s += 0x10;
        std::vector<ServerPair> pairs = LeaveRecords(s);
        ASSERT_EQ(pairs.size(), 2u);
        SQLHANDLE statement = nullptr;
        SQLRETURN result;
        if (c.allocHandle) {
            Script("RpcSQLAllocHandle result=0 OutputHandle=" + std::to_string(s) + "\n");
            result = driver_.allocHandle(SQL_HANDLE_STMT, reinterpret_cast<SQLHANDLE>(0x3000), &statement);
        } else {
            Script("RpcSQLAllocStmt result=0 StatementHandle=" + std::to_string(s) + "\n");
            result = driver_.allocStmt(reinterpret_cast<SQLHDBC>(0x3000), &statement);
        }
        EXPECT_EQ(result, SQL_SUCCESS) << c.what;
        EXPECT_EQ(statement, Statement(s)) << c.what;
        Strings first = {c.allocHandle ? "RpcSQLAllocHandle HandleType=3 InputHandle=12288"
                                       : "RpcSQLAllocStmt ConnectionHandle=12288"};
        EXPECT_EQ(NewCalls(), Join({first, FreeLines(pairs[0]), FreeLines(pairs[1])})) << c.what;
        Script("");
        EXPECT_EQ(TransferCallCount(s), 0u) << c.what;
    }
    EXPECT_TRUE(TakeDebugOutput().empty());
}

TEST_F(StatementAllocation, OtherHandlesAndFailedAllocationsReleaseNothing) {
    const struct {
        const char* what;
        std::string script;
        SQLSMALLINT type;  // 0 for SQLAllocStmt
        SQLRETURN result;
    } cases[] = {
        {"a connection", "RpcSQLAllocHandle result=0 OutputHandle=", SQL_HANDLE_DBC, SQL_SUCCESS},
        {"a descriptor", "RpcSQLAllocHandle result=0 OutputHandle=", SQL_HANDLE_DESC, SQL_SUCCESS},
        {"a statement the server refuses", "RpcSQLAllocHandle result=-1 OutputHandle=", SQL_HANDLE_STMT, SQL_ERROR},
        {"SQLAllocStmt refused", "RpcSQLAllocStmt result=-1 StatementHandle=", 0, SQL_ERROR},
    };
    unsigned long long s = 0x7200;
    for (const auto& c : cases) {
        s += 0x10;
        ASSERT_EQ(LeaveRecords(s).size(), 2u);
        Script(c.script + std::to_string(s) + "\n");
        SQLHANDLE handle = nullptr;
        SQLRETURN result = c.type == 0 ? driver_.allocStmt(reinterpret_cast<SQLHDBC>(0x3000), &handle)
                                       : driver_.allocHandle(c.type, reinterpret_cast<SQLHANDLE>(0x3000), &handle);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(NewCalls().size(), 1u) << c.what;
        Script("");
        EXPECT_EQ(TransferCallCount(s), 6u) << c.what << ": the records stay";
    }
}

TEST_F(StatementAllocation, ANullOutputHandleIsRefusedBeforeAnythingIsSent) {
    EXPECT_EQ(driver_.allocHandle(SQL_HANDLE_STMT, reinterpret_cast<SQLHANDLE>(0x3000), nullptr), SQL_ERROR);
    EXPECT_EQ(driver_.allocStmt(reinterpret_cast<SQLHDBC>(0x3000), nullptr), SQL_ERROR);
    EXPECT_EQ(NewCalls(), Strings());
    const std::string report = "\n *** QelOdbcDriver: \n *** Runtime reported exception 0x6f4 = 1780\n";
    EXPECT_EQ(TakeDebugOutput(), (Strings{report, report}));
}

TEST(BindingRegistries, UnloadingTheDriverMakesNoRemoteCallForRecordsLeft) {
    DriverFolder folder = PrepareDriverFolder("binding-unload");
    LoadDriver(folder);
    ASSERT_NE(folder.module, nullptr);
    auto bindCol = DriverExport<BindColFunction>(folder, "SQLBindCol");
    auto setParam = DriverExport<SetParamFunction>(folder, "SQLSetParam");
    ASSERT_NE(bindCol, nullptr);
    char column[8];
    SQLLEN indicator = 0;
    ASSERT_EQ(bindCol(reinterpret_cast<SQLHSTMT>(0x7300), 1, SQL_C_BINARY, column, 8, &indicator), SQL_SUCCESS);
    ASSERT_EQ(setParam(reinterpret_cast<SQLHSTMT>(0x7300), 1, SQL_C_BINARY, SQL_BINARY, 8, 0, column, &indicator),
              SQL_SUCCESS);
    size_t before = ReadCalls(folder).size();
    UnloadDriver(folder);
    EXPECT_EQ(CallsAfter(folder, before), (Strings{"RpcShutdownServer"}));
}
