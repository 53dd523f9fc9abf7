// Allocating a statement forwards to the server and hands out a handle of
// the driver's own, which never meets the records of an earlier statement
// the server gave the same value; unloading the driver destroys the
// registries without a remote call.
#include "binding_fixture.h"

#include <string.h>

#include "debug_output.h"

// Drives statement allocation against scripted server replies and checks the outcome by comparing
// the log of remote calls. Allocate scripts the handle value that the server returns, LeaveRecords
// binds a column and a parameter on a statement, and TransferCallCount shows through a fetch and
// an execute whether the statement still has such records. The tests give a value out a second
// time, or fail the allocation, and then compare which calls were made and in what order. Reading
// the log takes the lines out of it, so every comparison depends on the earlier calls having been
// read first.
class StatementAllocation : public BindingTest {
protected:
    // A statement on connection that the server gives value, through
    // SQLAllocHandle or SQLAllocStmt; its call stays in the log.
    SQLHSTMT Allocate(SQLHDBC connection, unsigned long long value, bool allocHandle) {
        SQLHANDLE statement = nullptr;
        SQLRETURN result;
        if (allocHandle) {
            Script("RpcSQLAllocHandle result=0 OutputHandle=" + std::to_string(value) + "\n");
            result = driver_.allocHandle(SQL_HANDLE_STMT, connection, &statement);
        } else {
            Script("RpcSQLAllocStmt result=0 StatementHandle=" + std::to_string(value) + "\n");
            result = driver_.allocStmt(connection, &statement);
        }
        // The scripted reply is withdrawn, so that calls made later in the test do not run against
        // it.
        Script("");
        EXPECT_EQ(result, SQL_SUCCESS);
        EXPECT_NE(statement, nullptr);
        return statement;
    }

    // The call line of that allocation.
    static std::string AllocationLine(unsigned long long connection, bool allocHandle) {
        // For connection 28945 without allocHandle this gives "RpcSQLAllocStmt
        // ConnectionHandle=28945".
        return (allocHandle ? "RpcSQLAllocHandle HandleType=3 InputHandle=" : "RpcSQLAllocStmt ConnectionHandle=") +
               std::to_string(connection);
    }

    // One column record and one parameter record under statement.
    std::vector<ServerPair> LeaveRecords(SQLHSTMT statement) {
        EXPECT_EQ(driver_.bindCol(statement, 1, SQL_C_BINARY, column_, 8, &columnIndicator_), SQL_SUCCESS);
        EXPECT_EQ(driver_.setParam(statement, 1, SQL_C_BINARY, SQL_BINARY, 8, 0, parameter_, &parameterIndicator_),
                  SQL_SUCCESS);
        return NewPairs();
    }

    // The calls of a fetch and an execute on statement, beyond the two
    // remote calls themselves.
    size_t TransferCallCount(SQLHSTMT statement) {
        EXPECT_EQ(driver_.fetch(statement), SQL_SUCCESS);
        EXPECT_EQ(driver_.execute(statement), SQL_SUCCESS);
        // With the records of LeaveRecords the result is 6, without records 0. Calls still unread
        // from before would be counted too, so the log has to be read empty first. The subtraction
        // is unsigned: fewer than two calls would wrap to a huge number and fail the comparison as
        // well.
        return NewCalls().size() - 2;
    }

    // ODBC binds by address and uses the buffers only at fetch or execute, so they are members:
    // locals of LeaveRecords would be gone by then.
    char column_[8] = {};
    SQLLEN columnIndicator_ = 0;
    char parameter_[8] = {};
    SQLLEN parameterIndicator_ = 0;
};

// The server hands out a value again, after the statement that had it went
// (freed, dropped, or with its connection's disconnect) or while it is still
// allocated: the new statement's fetch and execute move nothing to or from
// the buffers bound on the old one.
TEST_F(StatementAllocation, ANewStatementNeverMeetsRecordsOfAnEarlierOneWithItsServerValue) {
    enum Gone { FreeHandle, FreeStmtDrop, Disconnect, StillAllocated };
    const struct {
        const char* what;
        Gone gone;
        bool allocHandle;
    } cases[] = {
        {"freed, then SQLAllocHandle", FreeHandle, true},
        {"dropped, then SQLAllocStmt", FreeStmtDrop, false},
        {"disconnected, then SQLAllocHandle", Disconnect, true},
        {"still allocated, then SQLAllocStmt", StillAllocated, false},
    };
    auto disconnect = DriverExport<HandleFunction>(folder_, "SQLDisconnect");
    ASSERT_NE(disconnect, nullptr);
    // Each case gets values of its own, so records from one cannot affect the next: the first uses
    // statement 0x7110 (28944) and connection 0x7111 (28945), the second 0x7120 and 0x7121.
    unsigned long long s = 0x7100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s += 0x10;
        const unsigned long long connectionValue = s + 1;
        SQLHDBC connection = ServerHandle(SQL_HANDLE_DBC, connectionValue);
        SQLHSTMT old = Allocate(connection, s, c.allocHandle);
        std::vector<ServerPair> pairs = LeaveRecords(old);
        ASSERT_EQ(pairs.size(), 2u);
        // Drops what the setup logged, so that the comparisons below see only the calls of the
        // release.
        NewCalls();
        const std::string value = std::to_string(s);
        switch (c.gone) {
            case FreeHandle:
                EXPECT_EQ(driver_.freeHandle(SQL_HANDLE_STMT, old), SQL_SUCCESS);
                // SQLFreeHandle releases both records before its own remote call; the drop and the
                // disconnect below send theirs first and release the records afterwards.
                EXPECT_EQ(NewCalls(), Join({FreeLines(pairs[0]), FreeLines(pairs[1]),
                                            {"RpcSQLFreeHandle HandleType=3 Handle=" + value}}));
                break;
            case FreeStmtDrop:
                EXPECT_EQ(driver_.freeStmt(old, SQL_DROP), SQL_SUCCESS);
                EXPECT_EQ(NewCalls(), Join({{"RpcSQLFreeStmt StatementHandle=" + value + " Option=1"},
                                            FreeLines(pairs[0]), FreeLines(pairs[1])}));
                break;
            case Disconnect:
                // The statement is never freed by itself here: its records go with the connection,
                // and no call names the statement.
                EXPECT_EQ(disconnect(connection), SQL_SUCCESS);
                EXPECT_EQ(NewCalls(),
                          Join({{"RpcSQLDisconnect ConnectionHandle=" + std::to_string(connectionValue)},
                                FreeLines(pairs[0]), FreeLines(pairs[1])}));
                break;
            case StillAllocated:
                break;
        }
        if (c.gone != StillAllocated) {
            // The old handle is refused locally, with no remote call, although the server value
            // behind it is about to be used again.
            EXPECT_EQ(driver_.fetch(old), SQL_INVALID_HANDLE) << "the old statement is gone";
            EXPECT_EQ(NewCalls(), Strings());
        }

        SQLHSTMT statement = Allocate(connection, s, c.allocHandle);
        // Handles are compared only while both statements exist; once the old one is gone, the
        // test does not ask for a different handle.
        if (c.gone == StillAllocated) EXPECT_NE(statement, old);
        EXPECT_EQ(NewCalls(), (Strings{AllocationLine(connectionValue, c.allocHandle)}))
            << "nothing is released for the new statement";
        // The pattern makes any write by the new statement's fetch into the old statement's column
        // buffer visible.
        memset(column_, 0x55, sizeof(column_));
        EXPECT_EQ(TransferCallCount(statement), 0u);
        EXPECT_EQ(std::string(column_, 8), std::string(8, '\x55'));
        if (c.gone == StillAllocated) {
            EXPECT_EQ(TransferCallCount(old), 6u) << "the old statement keeps its own records";
        }
    }
    EXPECT_TRUE(TakeDebugOutput().empty());
}

// Each case returns the number of a statement that still has records, but as another handle type
// or together with an error. Neither may be taken for a new statement with that value.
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
        ASSERT_EQ(LeaveRecords(Statement(s)).size(), 2u);
        // A connection comes from an environment, the others from a connection.
        SQLHANDLE parent = ServerHandle(c.type == SQL_HANDLE_DBC ? SQL_HANDLE_ENV : SQL_HANDLE_DBC, 0x3000);
        // The refused cases carry the value as well, so the result alone has to decide that it
        // does not count.
        Script(c.script + std::to_string(s) + "\n");
        SQLHANDLE handle = nullptr;
        SQLRETURN result = c.type == 0 ? driver_.allocStmt(parent, &handle) : driver_.allocHandle(c.type, parent, &handle);
        EXPECT_EQ(result, c.result) << c.what;
        // The allocation itself is the single call; a release of either record would add to it.
        EXPECT_EQ(NewCalls().size(), 1u) << c.what;
        Script("");
        EXPECT_EQ(TransferCallCount(Statement(s)), 6u) << c.what << ": the records stay";
    }
}

TEST_F(StatementAllocation, ANullOutputHandleIsRefusedBeforeAnythingIsSent) {
    SQLHDBC connection = ServerHandle(SQL_HANDLE_DBC, 0x3000);
    EXPECT_EQ(driver_.allocHandle(SQL_HANDLE_STMT, connection, nullptr), SQL_ERROR);
    EXPECT_EQ(driver_.allocStmt(connection, nullptr), SQL_ERROR);
    EXPECT_EQ(NewCalls(), Strings());
    const std::string report = "\n *** QelOdbcDriver: \n *** Runtime reported exception 0x6f4 = 1780\n";
    // One report for each of the two refused calls, while the caller just gets SQL_ERROR.
    EXPECT_EQ(TakeDebugOutput(), (Strings{report, report}));
}

// Loads a driver from a folder of its own instead of using the fixture's, because the test itself
// unloads it.
TEST(BindingRegistries, UnloadingTheDriverMakesNoRemoteCallForRecordsLeft) {
    DriverFolder folder = PrepareDriverFolder("binding-unload");
    LoadDriver(folder);
    ASSERT_NE(folder.module, nullptr);
    auto bindCol = DriverExport<BindColFunction>(folder, "SQLBindCol");
    auto setParam = DriverExport<SetParamFunction>(folder, "SQLSetParam");
    ASSERT_NE(bindCol, nullptr);
    ScriptedHandles handles(&folder);
    handles.Reset("");
    SQLHSTMT statement = handles.Handle(SQL_HANDLE_STMT, 0x7300);
    ASSERT_NE(statement, nullptr);
    char column[8];
    SQLLEN indicator = 0;
    ASSERT_EQ(bindCol(statement, 1, SQL_C_BINARY, column, 8, &indicator), SQL_SUCCESS);
    ASSERT_EQ(setParam(statement, 1, SQL_C_BINARY, SQL_BINARY, 8, 0, column, &indicator), SQL_SUCCESS);
    // Counted after both bindings and before the unload, so that only lines logged by the unload
    // are compared. A release of the column or parameter record would appear next to the shutdown
    // line.
    size_t before = ReadCalls(folder).size();
    UnloadDriver(folder);
    EXPECT_EQ(CallsAfter(folder, before), (Strings{"RpcShutdownServer"}));
}
