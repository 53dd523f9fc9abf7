// The soak and misuse harness: the real DLL and the real server driven by
// threads (LUMETRA_SOAK_THREADS, each with a statement of its own on one
// connection) with a seeded random sequence of calls, good and bad (null
// and invalid handles and pointers, negative and huge lengths, text without
// a terminator, buffers smaller than the data), every output buffer framed
// by guard bytes.  It checks that neither process dies, no byte lands
// outside an output buffer, every call answers with a return code, every
// row read equals the reference, and the server's memory stays flat.
//
// The hosted driver is SQLite's (ODBCSYSINI).  In the suite it runs briefly
// (1,600 calls on four threads); longer runs:
//   LUMETRA_SOAK_CALLS=200000 LUMETRA_SOAK_SEED=7 LUMETRA_SOAK_THREADS=6 ctest --preset mingw -R soak_tests
// (a failure names the seed, thread and call, so that the run can be repeated;
// LUMETRA_SOAK_DIRECT=1 makes the same calls on odbc32 in this process).
// Its differential mode, which makes well-formed calls through the bridge and
// on the hosted driver in-process and compares every answer byte for byte,
// is differential_soak_test.cpp.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "driver_folder.h"
#include "odbc_exports.h"
#include "real_server.h"

namespace {

const int TableRows = 40;
const size_t GuardBytes = 16;
const unsigned char GuardByte = 0xCD;

unsigned long EnvironmentNumber(const wchar_t* name, unsigned long fallback) {
    wchar_t value[32];
    DWORD length = GetEnvironmentVariableW(name, value, 32);
    return length > 0 && length < 32 ? wcstoul(value, nullptr, 10) : fallback;
}

// A buffer of the given size between two runs of guard bytes.
struct Guarded {
    explicit Guarded(size_t size) : bytes(size + 2 * GuardBytes, GuardByte), size(size) {}
    void* data() { return bytes.data() + GuardBytes; }
    bool GuardsIntact() const {
        for (size_t i = 0; i < GuardBytes; ++i) {
            if (bytes[i] != GuardByte || bytes[GuardBytes + size + i] != GuardByte) return false;
        }
        return true;
    }
    std::vector<unsigned char> bytes;
    size_t size;
};

bool IsReturnCode(SQLRETURN result) {
    return result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO || result == SQL_ERROR ||
           result == SQL_INVALID_HANDLE || result == SQL_NO_DATA || result == SQL_NEED_DATA ||
           result == SQL_STILL_EXECUTING;
}

std::string RowName(long id) { return "item " + std::to_string(id) + std::string(id % 7 * 3, 'x'); }

// One thread of the run: its own statement and seed.
class Driver {
public:
    Driver(const OdbcExports& odbc, unsigned long seed) : odbc_(odbc), seed_(seed) {}

    std::vector<std::string> failures;

    // A statement of its own on the connection all threads share.
    void Open(SQLHDBC connection) {
        connection_ = connection;
        Check(odbc_.AllocHandle(SQL_HANDLE_STMT, connection_, &statement_) == SQL_SUCCESS, "statement");
    }

    void Close() { odbc_.FreeHandle(SQL_HANDLE_STMT, statement_); }

    void Run(unsigned long calls) {
        for (unsigned long call = 0; call < calls && failures.size() < 5; ++call, ++call_) {
            // Each call draws from a generator of its own: what a call does
            // depends on the seed and its number only, whatever the other
            // threads did, so a failure's call can be looked at alone.
            random_.seed(static_cast<std::mt19937::result_type>(seed_ * 1000003u + call_));
            step_ = Pick(7);
            switch (step_) {
                case 0: ReadTable(); break;
                case 1: BadBinds(); break;
                case 2: BadTexts(); break;
                case 3: SmallGetData(); break;
                case 4: BadHandles(); break;
                case 5: Diagnostics(); break;
                default: StatementLifeCycle(); break;
            }
        }
    }

private:
    int Pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

    void Check(bool ok, const std::string& what) {
        if (!ok) failures.push_back("call " + std::to_string(call_) + ", step " + std::to_string(step_) + ": " + what);
    }
    void CheckCode(SQLRETURN result, const char* what) {
        Check(IsReturnCode(result), std::string(what) + " answered " + std::to_string(result));
    }

    void CheckInvalid(SQLRETURN result, const char* what) {
        Check(result == SQL_INVALID_HANDLE, std::string(what) + " on a bad handle answered " + std::to_string(result));
    }

    SQLRETURN Execute(SQLHSTMT statement, const std::wstring& sql) {
        std::wstring text = sql;
        return odbc_.ExecDirectW(statement, reinterpret_cast<SQLWCHAR*>(&text[0]), SQL_NTS);
    }

    // Bound columns into guarded buffers, often smaller than the data: every
    // row equals the reference, cut to the buffer, and no guard is touched.
    void ReadTable() {
        Guarded id(sizeof(long)), name(1 + Pick(48)), idIndicator(sizeof(SQLLEN)), nameIndicator(sizeof(SQLLEN));
        CheckCode(odbc_.BindCol(statement_, 1, SQL_C_SLONG, id.data(), 0, static_cast<SQLLEN*>(idIndicator.data())),
                  "SQLBindCol");
        bool withIndicator = Pick(4) != 0;
        CheckCode(odbc_.BindCol(statement_, 2, SQL_C_CHAR, name.data(), static_cast<SQLLEN>(name.size),
                                withIndicator ? static_cast<SQLLEN*>(nameIndicator.data()) : nullptr),
                  "SQLBindCol");
        SQLRETURN executed = Execute(statement_, L"SELECT Id, Name FROM Items ORDER BY Id");
        if (!SQL_SUCCEEDED(executed)) {
            Check(false, "the reference query answered " + std::to_string(executed) + ": " + Diagnosis(statement_));
        }
        long expected = 0;
        bool differed = false;
        SQLRETURN result;
        while (SQL_SUCCEEDED(result = odbc_.Fetch(statement_))) {
            ++expected;
            long got = *static_cast<long*>(id.data());
            std::string cut = RowName(expected).substr(0, name.size - 1);
            const char* text = static_cast<const char*>(name.data());
            std::string read(text, strnlen(text, name.size));
            // The first row that differs tells; the rest of the read would
            // only repeat it.
            if (!differed && (got != expected || read != cut)) {
                differed = true;
                Check(false, "row " + std::to_string(expected) + " differs from the reference: " +
                                 std::to_string(got) + " '" + read + "' in " + std::to_string(name.size) +
                                 " bytes, fetch " + std::to_string(result));
            }
        }
        CheckCode(result, "SQLFetch");
        if (expected != TableRows) {
            Check(false, "read " + std::to_string(expected) + " rows: " + Diagnosis(statement_));
        }
        Check(id.GuardsIntact() && name.GuardsIntact() && idIndicator.GuardsIntact() && nameIndicator.GuardsIntact(),
              "a bound buffer's guard bytes were written");
        CheckCode(odbc_.FreeStmt(statement_, SQL_CLOSE), "SQLFreeStmt");
        CheckCode(odbc_.FreeStmt(statement_, SQL_UNBIND), "SQLFreeStmt");
    }

    void BadBinds() {
        Guarded buffer(16);
        const SQLLEN lengths[] = {-1, -100, 0, 0x7FFFFFFF, SQLLEN(0x1FFFFFFF8), 16};
        SQLLEN length = lengths[Pick(6)];
        SQLPOINTER target = Pick(3) == 0 ? nullptr : buffer.data();
        SQLUSMALLINT column = static_cast<SQLUSMALLINT>(Pick(3) == 0 ? 0 : 1 + Pick(4));
        CheckCode(odbc_.BindCol(statement_, column, SQL_C_CHAR, target, length, nullptr), "SQLBindCol");
        CheckCode(odbc_.FreeStmt(statement_, SQL_UNBIND), "SQLFreeStmt");
        Check(buffer.GuardsIntact(), "SQLBindCol wrote around its buffer");
    }

    // A text with no terminator within its length, and lengths the driver
    // must refuse.
    void BadTexts() {
        std::wstring text = L"SELECT Id FROM Items WHERE Id = 1garbage that must not be read";
        const SQLINTEGER lengths[] = {33, -5, 0, SQL_NTS};
        SQLINTEGER length = lengths[Pick(4)];
        SQLWCHAR* sql = Pick(5) == 0 ? nullptr : reinterpret_cast<SQLWCHAR*>(&text[0]);
        if (length == SQL_NTS && sql != nullptr) text = L"SELECT Id FROM Items WHERE Id = 1";
        SQLRETURN result = odbc_.ExecDirectW(statement_, sql, length);
        CheckCode(result, "SQLExecDirectW");
        if (length == 33 && sql != nullptr) Check(SQL_SUCCEEDED(result), "a counted text without terminator");
        CheckCode(odbc_.FreeStmt(statement_, SQL_CLOSE), "SQLFreeStmt");
    }

    // SQLGetData into buffers smaller than the value, negative and huge.
    void SmallGetData() {
        if (!SQL_SUCCEEDED(Execute(statement_, L"SELECT Name FROM Items WHERE Id = 12"))) return;
        CheckCode(odbc_.Fetch(statement_), "SQLFetch");
        const SQLLEN sizes[] = {1, 2, 5, 0, -3};
        SQLLEN size = sizes[Pick(5)];
        Guarded buffer(size > 0 ? static_cast<size_t>(size) : 0), indicator(sizeof(SQLLEN));
        SQLRETURN result = odbc_.GetData(statement_, 1, Pick(2) ? SQL_C_CHAR : SQL_C_WCHAR, buffer.data(), size,
                                         static_cast<SQLLEN*>(indicator.data()));
        CheckCode(result, "SQLGetData");
        Check(buffer.GuardsIntact() && indicator.GuardsIntact(), "SQLGetData wrote around its buffer");
        CheckCode(odbc_.FreeStmt(statement_, SQL_CLOSE), "SQLFreeStmt");
    }

    // A null handle, a value no process could have handed out, and the
    // connection given as a statement: none is a statement the driver
    // handed out, and it answers SQL_INVALID_HANDLE for each by itself.
    void BadHandles() {
        const SQLHSTMT handles[] = {SQL_NULL_HSTMT, reinterpret_cast<SQLHSTMT>(~ULONG_PTR(0)), connection_};
        SQLHSTMT handle = handles[Pick(3)];
        Guarded indicator(sizeof(SQLLEN));
        CheckInvalid(odbc_.Fetch(handle), "SQLFetch");
        CheckInvalid(odbc_.BindCol(handle, 1, SQL_C_SLONG, indicator.data(), 0, nullptr), "SQLBindCol");
        CheckInvalid(odbc_.FreeStmt(handle, SQL_CLOSE), "SQLFreeStmt");
        Check(indicator.GuardsIntact(), "a call on a bad handle wrote around its buffer");
    }

    void Diagnostics() {
        Execute(statement_, L"SELECT NoSuchColumn FROM Items");
        const SQLSMALLINT capacities[] = {0, 1, 3, 64, -2};
        SQLSMALLINT capacity = capacities[Pick(5)];
        Guarded state(6 * sizeof(SQLWCHAR)),
            message(capacity > 0 ? static_cast<size_t>(capacity) * sizeof(SQLWCHAR) : 0);
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        const SQLSMALLINT records[] = {1, 2, 0, -1, 1000};
        CheckCode(odbc_.GetDiagRecW(SQL_HANDLE_STMT, statement_, records[Pick(5)],
                                    static_cast<SQLWCHAR*>(state.data()), &native,
                                    static_cast<SQLWCHAR*>(message.data()), capacity, &length),
                  "SQLGetDiagRecW");
        Check(state.GuardsIntact() && message.GuardsIntact(), "SQLGetDiagRecW wrote around its buffer");
        odbc_.FreeStmt(statement_, SQL_CLOSE);
    }

    // A statement of its own, bound and freed with its bindings.
    void StatementLifeCycle() {
        SQLHSTMT statement = SQL_NULL_HSTMT;
        if (odbc_.AllocHandle(SQL_HANDLE_STMT, connection_, &statement) != SQL_SUCCESS) {
            Check(false, "a second statement");
            return;
        }
        std::vector<char> big(64 * 1024);
        SQLLEN indicator = 0;
        for (int i = Pick(4); i >= 0; --i) {
            CheckCode(odbc_.BindCol(statement, 2, SQL_C_CHAR, Pick(2) ? big.data() : nullptr, big.size(),
                                    Pick(2) ? &indicator : nullptr),
                      "SQLBindCol");
        }
        if (Pick(2) && SQL_SUCCEEDED(Execute(statement, L"SELECT Id, Name FROM Items"))) {
            CheckCode(odbc_.Fetch(statement), "SQLFetch");
        }
        CheckCode(odbc_.FreeHandle(SQL_HANDLE_STMT, statement), "SQLFreeHandle");
    }

    // The statement's first diagnostic record, for a failure's message.
    std::string Diagnosis(SQLHSTMT statement) {
        SQLWCHAR state[6] = {}, message[300] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(odbc_.GetDiagRecW(SQL_HANDLE_STMT, statement, 1, state, &native, message, 300, &length))) {
            return "no diagnostics";
        }
        std::string text;
        for (const SQLWCHAR* c = state; *c != 0; ++c) text += static_cast<char>(*c);
        text += " ";
        for (const SQLWCHAR* c = message; *c != 0; ++c) text += *c < 128 ? static_cast<char>(*c) : '?';
        return text;
    }

    const OdbcExports& odbc_;
    unsigned long seed_;
    std::mt19937 random_;
    int step_ = 0;
    unsigned long call_ = 0;
    SQLHDBC connection_ = SQL_NULL_HDBC;
    SQLHSTMT statement_ = SQL_NULL_HSTMT;
};

}  // namespace

TEST(Soak, ManyThreadsOfGoodAndBadCallsLeaveBothProcessesWholeAndTheServerFlat) {
    unsigned long calls = EnvironmentNumber(L"LUMETRA_SOAK_CALLS", 1600);
    unsigned long seed = EnvironmentNumber(L"LUMETRA_SOAK_SEED", 1);
    const int Threads = static_cast<int>(EnvironmentNumber(L"LUMETRA_SOAK_THREADS", 4));
    // LUMETRA_SOAK_DIRECT=1 runs the same calls on odbc32 in this process,
    // to tell the hosted driver's own behaviour from the bridge's.
    bool direct = EnvironmentNumber(L"LUMETRA_SOAK_DIRECT", 0) == 1;
    DriverFolder folder;
    if (direct) {
        folder.module = LoadLibraryW(L"odbc32.dll");
    } else {
        folder = PrepareRealServerFolder("soak");
        LoadDriverWithRealServer(folder);
        ASSERT_NE(folder.serverProcessId, 0u);
    }
    OdbcExports odbc = FindOdbcExports(folder.module);

    // The connection every thread uses, and the table they read.
    SQLHSTMT statement = SQL_NULL_HSTMT;
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    ASSERT_EQ(odbc.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment), SQL_SUCCESS);
    odbc.SetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_EQ(odbc.AllocHandle(SQL_HANDLE_DBC, environment, &connection), SQL_SUCCESS);
    std::wstring connect = L"DRIVER={Microsoft Access Driver (*.mdb)}";
    ASSERT_TRUE(SQL_SUCCEEDED(odbc.DriverConnectW(connection, nullptr, reinterpret_cast<SQLWCHAR*>(&connect[0]),
                                                  SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
    ASSERT_EQ(odbc.AllocHandle(SQL_HANDLE_STMT, connection, &statement), SQL_SUCCESS);
    std::wstring make[] = {L"DROP TABLE IF EXISTS Items", L"CREATE TABLE Items (Id INTEGER, Name TEXT)"};
    for (std::wstring& sql : make) {
        ASSERT_TRUE(SQL_SUCCEEDED(odbc.ExecDirectW(statement, reinterpret_cast<SQLWCHAR*>(&sql[0]), SQL_NTS)));
    }
    for (long id = 1; id <= TableRows; ++id) {
        std::string name = RowName(id);
        std::wstring sql = L"INSERT INTO Items VALUES (" + std::to_wstring(id) + L", '" +
                           std::wstring(name.begin(), name.end()) + L"')";
        ASSERT_TRUE(SQL_SUCCEEDED(odbc.ExecDirectW(statement, reinterpret_cast<SQLWCHAR*>(&sql[0]), SQL_NTS)));
    }

    std::vector<Driver> drivers;
    for (int index = 0; index < Threads; ++index) drivers.emplace_back(odbc, seed * 1000 + index);
    for (Driver& driver : drivers) driver.Open(connection);
    auto runAll = [&drivers](unsigned long callsEach) {
        std::vector<std::thread> running;
        for (Driver& driver : drivers) running.emplace_back([&driver, callsEach] { driver.Run(callsEach); });
        for (std::thread& thread : running) thread.join();
    };
    // The run in two halves: in the first the server's heap grows to what
    // the threads need at once; a leak shows as growth in the second.
    double before = ServerCommittedMegabytes(folder.serverProcessId);
    runAll(calls / Threads / 2);
    double halfway = ServerCommittedMegabytes(folder.serverProcessId);
    runAll(calls / Threads - calls / Threads / 2);
    double after = ServerCommittedMegabytes(folder.serverProcessId);
    if (!direct) {
        printf("the server's committed memory: %.1f MB before the run, %.1f MB halfway, %.1f MB after\n", before,
               halfway, after);
    }
    for (Driver& driver : drivers) driver.Close();

    for (int index = 0; index < Threads; ++index) {
        for (const std::string& failure : drivers[index].failures) {
            ADD_FAILURE() << "seed " << seed << ", thread " << index << ": " << failure;
        }
    }
    if (direct) return;
    HANDLE server = OpenProcess(SYNCHRONIZE, FALSE, folder.serverProcessId);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(WaitForSingleObject(server, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the server ended";
    CloseHandle(server);
    EXPECT_LT(after - halfway, 16.0) << halfway << " MB halfway, " << after << " MB after";

    odbc.FreeHandle(SQL_HANDLE_STMT, statement);
    odbc.Disconnect(connection);
    odbc.FreeHandle(SQL_HANDLE_DBC, connection);
    odbc.FreeHandle(SQL_HANDLE_ENV, environment);
    UnloadDriver(folder);
}
