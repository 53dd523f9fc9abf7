// odbcq as a person uses it: the real tool in its own process, loading the
// driver beside it, which starts the real server on the hosted driver and
// the sample.  Checks what it prints and how it exits.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "driver_folder.h"
#include "real_server.h"

namespace {

struct OdbcqRun {
    DWORD exitCode = 0;
    std::string out;  // UTF-8, as odbcq writes to a pipe
    std::string err;
};

// Reads a pipe to its end on a thread of its own, so that neither pipe fills.
DWORD WINAPI Drain(void* context) {
    auto* target = static_cast<std::pair<HANDLE, std::string*>*>(context);
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(target->first, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
        target->second->append(buffer, read);
    }
    return 0;
}

OdbcqRun RunOdbcq(const DriverFolder& folder, const std::wstring& arguments, const std::string& input = "") {
    OdbcqRun run;
    std::wstring command = L"\"" + folder.path + L"\\odbcq.exe\" " + arguments;
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
    CreatePipe(&inRead, &inWrite, &inherit, 0);
    CreatePipe(&outRead, &outWrite, &inherit, 0);
    CreatePipe(&errRead, &errWrite, &inherit, 0);
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process{};
    BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                  &process);
    CloseHandle(inRead);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    EXPECT_TRUE(started);
    std::pair<HANDLE, std::string*> outTarget(outRead, &run.out), errTarget(errRead, &run.err);
    HANDLE drains[2] = {CreateThread(nullptr, 0, Drain, &outTarget, 0, nullptr),
                        CreateThread(nullptr, 0, Drain, &errTarget, 0, nullptr)};
    DWORD written = 0;
    if (!input.empty()) WriteFile(inWrite, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    CloseHandle(inWrite);
    if (started) {
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    WaitForMultipleObjects(2, drains, TRUE, 10000);
    CloseHandle(drains[0]);
    CloseHandle(drains[1]);
    CloseHandle(outRead);
    CloseHandle(errRead);
    return run;
}

std::wstring ConnectOption() { return L"--connect \"DBQ=" + SampleDatabase() + L"\""; }

const char UsersTable[] =
    "UserId | UserName | UserSex | UserBirthday        | UserMarried\n"
    "-------+----------+---------+---------------------+------------\n"
    "1      | Nuintun  | Male    | 1989-01-25 00:00:00 | 1\n"
    "2      | Angela   | Female  | 1988-12-18 00:00:00 | 0\n"
    "3      | \xE5\xBC\xA0\xE4\xB8\x89     | \xE7\x94\xB7      | 1986-12-18 00:00:00 | 1\n"
    "(3 rows)\n";

}  // namespace

class Odbcq : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = PrepareRealServerFolder("odbcq");
        EXPECT_TRUE(CopyFileW(BuildFile(L"LUMETRA_ODBCQ").c_str(), (folder_.path + L"\\odbcq.exe").c_str(), FALSE));
    }
    static DriverFolder folder_;
};

DriverFolder Odbcq::folder_;

TEST_F(Odbcq, PrintsTheUsersTableAlignedWithItsChineseNames) {
    OdbcqRun run = RunOdbcq(folder_, ConnectOption() + L" \"SELECT * FROM Users\"");
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.out, UsersTable);
}

TEST_F(Odbcq, TakesStatementsFromStandardInputOnePerLine) {
    OdbcqRun run = RunOdbcq(folder_, ConnectOption(), "SELECT UserId FROM Users;\r\n\nSELECT UserSex FROM Users\n");
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.out,
              "UserId\n------\n1\n2\n3\n(3 rows)\n\n"
              "UserSex\n-------\nMale\nFemale\n\xE7\x94\xB7\n(3 rows)\n");
}

TEST_F(Odbcq, AFailingStatementPrintsItsDiagnosticsAndExitsWithOne) {
    OdbcqRun run = RunOdbcq(folder_, ConnectOption() + L" \"SELECT * FROM NoSuchTable\" \"SELECT * FROM Users\"");
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.err.find("odbcq: SQLExecDirectW failed (-1)\n["), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Couldn't parse SQL (native 1)"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << "nothing runs after the failure";
}

TEST_F(Odbcq, ABadCommandLineOrAMissingDatabaseFails) {
    const struct {
        const wchar_t* arguments;
        DWORD exitCode;
        const char* error;
    } cases[] = {
        {L"", 2, "usage: odbcq"},
        {L"--dsn a --connect b", 2, "usage: odbcq"},
        {L"--bogus", 2, "usage: odbcq"},
        {L"--connect \"DBQ=/no/such/file.mdb\" \"SELECT 1\"", 1, "odbcq: SQLDriverConnectW failed"},
        {L"--driver C:\\no\\such.dll --connect x \"SELECT 1\"", 1, "odbcq: cannot load C:\\no\\such.dll"},
        // The installer's own refusal, with its error record.
        {L"--configure add \"No Such Driver\" \"DSN=x;DBQ=y\"", 1, "odbcq: SQLConfigDataSourceW failed\n[installer error"},
        {L"--configure append \"Lumetra ODBC Driver\" \"DSN=x\"", 1, "odbcq: unknown request append"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.error);
        OdbcqRun run = RunOdbcq(folder_, c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
}
