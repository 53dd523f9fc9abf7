// The call trace as a user turns it on: a trace file named in the driver's
// section of ODBCINST.INI, written through the installer's own profile
// functions, read by the driver at its first call after each load.  This
// program runs in the install prefix, one program at a time, since the
// setting would reach every process that loads the driver there.
#include <windows.h>
#include <sql.h>
#include <sqlext.h>
#include <odbcinst.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug_output.h"
#include "driver_folder.h"
#include "file_text.h"

using Strings = std::vector<std::string>;

namespace {

typedef SQLRETURN(SQL_API* AllocEnvFunction)(SQLHENV*);
typedef SQLRETURN(SQL_API* AllocConnectFunction)(SQLHENV, SQLHDBC*);
typedef SQLRETURN(SQL_API* ConnectFunction)(SQLHDBC, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                            SQLSMALLINT);

const wchar_t Section[] = L"Lumetra ODBC Driver";

void Set(const wchar_t* key, const wchar_t* value) {
    ASSERT_TRUE(SQLWritePrivateProfileStringW(Section, key, value, L"ODBCINST.INI")) << "setting the profile";
}

class TraceFile : public testing::Test {
protected:
    void SetUp() override {
        // A folder, and so a trace file, of each test's own.
        folder_ = PrepareDriverFolder(std::string("trace-") +
                                      testing::UnitTest::GetInstance()->current_test_info()->name());
        DeleteFileW((folder_.path + L"\\trace.log").c_str());
        WriteScript(folder_, "RpcSQLAllocEnv result=0 EnvironmentHandle=7\n"
                             "RpcSQLAllocConnect result=0 ConnectionHandle=8\nRpcSQLDriverConnect result=0\n");
        path_ = folder_.path + L"\\trace.log";
    }
    void TearDown() override {
        if (folder_.module != nullptr) UnloadDriver(folder_);
        Set(L"TraceFile", nullptr);
        Set(L"Trace", nullptr);
        Set(L"TraceFileLimitKB", nullptr);
    }

    // Loads the driver, makes calls calls of SQLAllocEnv, then one
    // SQLAllocConnect and one SQLConnectW with a password on it, and unloads
    // it.  Returns what reached the debugger output meanwhile.
    Strings RunCalls(int calls) {
        LoadDriver(folder_);
        EXPECT_NE(folder_.module, nullptr);
        ClearDebugOutput();
        auto allocEnv = DriverExport<AllocEnvFunction>(folder_, "SQLAllocEnv");
        auto allocConnect = DriverExport<AllocConnectFunction>(folder_, "SQLAllocConnect");
        auto connect = DriverExport<ConnectFunction>(folder_, "SQLConnectW");
        SQLHENV environment = nullptr;
        for (int i = 0; i < calls; ++i) EXPECT_EQ(allocEnv(&environment), SQL_SUCCESS);
        SQLHDBC connection = nullptr;
        EXPECT_EQ(allocConnect(environment, &connection), SQL_SUCCESS);
        SQLWCHAR user[] = L"admin";
        SQLWCHAR password[] = L"s3cret";
        connect(connection, nullptr, 0, user, SQL_NTS, password, SQL_NTS);
        Strings output = TakeDebugOutput();
        UnloadDriver(folder_);
        return output;
    }

    std::string Trace() { return ReadFileText(path_); }

    DriverFolder folder_;
    std::wstring path_;
};

TEST_F(TraceFile, IsOffByDefault) {
    Strings output = RunCalls(2);
    EXPECT_TRUE(output.empty());
    EXPECT_EQ(GetFileAttributesW(path_.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(TraceFile, NamedInTheDriversSectionReceivesEveryCallWithThePasswordMasked) {
    Set(L"TraceFile", path_.c_str());
    Strings output = RunCalls(2);
    EXPECT_TRUE(output.empty()) << "the records go to the file, not the debugger output";
    std::string trace = Trace();
    const std::string allocEnv = "\n QelOdbcDriver: SQLAllocEnv\n   EnvironmentHandle ( void*) [0x";
    size_t first = trace.find(allocEnv);
    ASSERT_NE(first, std::string::npos) << trace;
    EXPECT_NE(trace.find(allocEnv, first + 1), std::string::npos) << trace;
    EXPECT_NE(trace.find("\n     RET:  SQL_SUCCESS\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("\n   UserName ( TCHAR*) admin"), std::string::npos) << trace;
    EXPECT_NE(trace.find("\n   Authentication ( TCHAR*) ***"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("s3cret"), std::string::npos) << trace;

    // A later load appends.
    size_t before = trace.size();
    RunCalls(1);
    EXPECT_GT(Trace().size(), before);
    EXPECT_EQ(Trace().compare(0, before, trace), 0);
}

TEST_F(TraceFile, StaysWithinItsLimit) {
    Set(L"TraceFile", path_.c_str());
    Set(L"TraceFileLimitKB", L"1");
    RunCalls(50);
    std::string trace = Trace();
    EXPECT_LE(trace.size(), 1024u);
    const std::string note = "\n QelOdbcDriver: trace file size limit reached; tracing stopped\n";
    ASSERT_GE(trace.size(), note.size());
    EXPECT_EQ(trace.substr(trace.size() - note.size()), note);
    // A full file takes nothing more, not even the note.
    RunCalls(2);
    EXPECT_EQ(Trace(), trace);
}

TEST_F(TraceFile, TraceNoTurnsItOffKeepingThePath) {
    Set(L"TraceFile", path_.c_str());
    Set(L"Trace", L"No");
    Strings output = RunCalls(2);
    EXPECT_TRUE(output.empty());
    EXPECT_EQ(GetFileAttributesW(path_.c_str()), INVALID_FILE_ATTRIBUTES);
    Set(L"Trace", L"Yes");
    RunCalls(1);
    EXPECT_NE(Trace().find("SQLAllocEnv"), std::string::npos);
}

}  // namespace
