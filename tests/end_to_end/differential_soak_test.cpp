// The differential mode of the soak harness: one seeded sequence of
// well-formed calls made twice in this process, through the bridge (the real
// DLL, the real server over the real pipe) and on the hosted driver
// in-process (odbc32), each on its own connection to the same data, and
// compared after every call: the return code, every diagnostic record
// (SQLSTATE, native error, message text; the bridge passes the hosted
// driver's records through, so texts compare exactly), and every output
// buffer byte for byte (lengths and indicators, row counts, row status
// arrays, rows-fetched variables, bound columns, parameters), bytes the
// hosted driver never wrote included.  The hosted driver in-process is the
// reference; the deliberate differences are the table in
// differential_deliberate.cpp.
//
// The hosted driver is SQLite's behind the writable stand-in, on database
// files of the run's own (LUMETRA_SOAK_HOSTED=writable), or mdbtools on the
// sample; the server speaks the extension, or only the first interface
// (LUMETRA_SERVER_EXTENSION=0).  LUMETRA_SOAK_CALLS calls (10,000 by
// default), LUMETRA_SOAK_SEED, LUMETRA_SOAK_DIFFERENCES after which the run
// stops (5 by default), LUMETRA_SOAK_TRACE=1 to print every call before it
// is made.  A difference names the seed, the configuration, the call's
// number and arguments, the calls before it on the statement, and both
// sides' answers; the end of the run sums them up by kind.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "differential_calls.h"
#include "differential_deliberate.h"
#include "differential_sides.h"
#include "driver_folder.h"
#include "real_server.h"
#include "remote_call_counter.h"

namespace {

unsigned long EnvironmentNumber(const wchar_t* name, unsigned long fallback) {
    wchar_t value[32];
    DWORD length = GetEnvironmentVariableW(name, value, 32);
    return length > 0 && length < 32 ? wcstoul(value, nullptr, 10) : fallback;
}

bool EnvironmentIs(const wchar_t* name, const wchar_t* expected) {
    wchar_t value[32];
    DWORD length = GetEnvironmentVariableW(name, value, 32);
    return length > 0 && length < 32 && _wcsicmp(value, expected) == 0;
}

Configuration ConfigurationOfRun() {
    Configuration configuration;
    configuration.writable = EnvironmentIs(L"LUMETRA_SOAK_HOSTED", L"writable");
    configuration.firstInterface = EnvironmentIs(L"LUMETRA_SERVER_EXTENSION", L"0");
    configuration.reading = EnvironmentIs(L"LUMETRA_SOAK_READING", L"1");
    configuration.name = std::string(configuration.writable ? "SQLite stand-in" : "mdbtools on the sample") + ", " +
                         (configuration.firstInterface ? "first interface" : "extension") +
                         (configuration.reading ? ", reading rows" : "");
    return configuration;
}

std::string Records(const Outcome& outcome) {
    std::string text;
    for (const DiagnosticRecord& record : outcome.records) {
        text += "\n        " + Printable(record.state) + " native " + std::to_string(record.native) + ": " + Printable(record.message);
    }
    return text.empty() ? " no records" : text;
}

SQLRETURN Connect(Side& side, const std::wstring& connection) {
    DifferentialApi& api = side.api;
    if (api.odbc.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &side.environment) != SQL_SUCCESS) return SQL_ERROR;
    api.odbc.SetEnvAttr(side.environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (api.odbc.AllocHandle(SQL_HANDLE_DBC, side.environment, &side.connection) != SQL_SUCCESS) return SQL_ERROR;
    // A time-out, as an application sets it: a server that stops answering
    // fails the call after it (08S01) instead of holding the run.
    api.odbc.SetConnectAttrW(side.connection, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(20), 0);
    std::wstring text = connection;
    SQLRETURN result = api.odbc.DriverConnectW(side.connection, nullptr, reinterpret_cast<SQLWCHAR*>(&text[0]),
                                               SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(result)) return result;
    return api.odbc.AllocHandle(SQL_HANDLE_STMT, side.connection, &side.statement);
}

void Disconnect(Side& side) {
    DifferentialApi& api = side.api;
    if (side.statement != SQL_NULL_HSTMT) api.odbc.FreeHandle(SQL_HANDLE_STMT, side.statement);
    side.DropHeld();
    if (side.connection != SQL_NULL_HDBC) {
        api.odbc.Disconnect(side.connection);
        api.odbc.FreeHandle(SQL_HANDLE_DBC, side.connection);
    }
    if (side.environment != SQL_NULL_HENV) api.odbc.FreeHandle(SQL_HANDLE_ENV, side.environment);
    side.statement = SQL_NULL_HSTMT;
    side.connection = SQL_NULL_HDBC;
    side.environment = SQL_NULL_HENV;
}

// A new statement, once the sides have parted: nothing of the old one's
// state carries over to the calls that follow (not compared).
void Realign(Side& side) {
    side.api.odbc.Cancel(side.statement);
    side.api.odbc.FreeStmt(side.statement, SQL_CLOSE);
    side.api.odbc.FreeHandle(SQL_HANDLE_STMT, side.statement);
    side.DropHeld();
    side.statement = SQL_NULL_HSTMT;
    side.api.odbc.AllocHandle(SQL_HANDLE_STMT, side.connection, &side.statement);
}

double Seconds() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Whether every heap of the process is whole: a driver that writes into
// memory not the caller's damages them, and the run cannot go on after it.
bool HeapsWhole() {
    HANDLE heaps[128];
    DWORD count = GetProcessHeaps(128, heaps);
    for (DWORD i = 0; i < count && i < 128; ++i) {
        if (!HeapValidate(heaps[i], 0, nullptr)) return false;
    }
    return true;
}

// Ends the run when a call has not returned after a minute: a call that
// hangs would otherwise hold the run until the suite's time-out, which
// names nothing.  The call and the calls before it are printed first (the
// run changes the list only between calls, never while one is made).
class Watchdog {
public:
    explicit Watchdog(const std::deque<std::string>& trail) : trail_(trail), thread_([this] { Watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void Calling(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex_);
        what_ = what;
        started_ = GetTickCount64();
    }
    void Returned() {
        std::lock_guard<std::mutex> lock(mutex_);
        what_.clear();
    }

private:
    void Watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!ended_) {
            changed_.wait_for(lock, std::chrono::seconds(5));
            if (!what_.empty() && GetTickCount64() - started_ > 60000) {
                printf("%s has not returned after 60 s; the run ends here\n    the calls before it:\n", what_.c_str());
                for (const std::string& step : trail_) printf("      %s\n", step.c_str());
                fflush(stdout);
                TerminateProcess(GetCurrentProcess(), 3);
            }
        }
    }

    const std::deque<std::string>& trail_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string what_;
    ULONGLONG started_ = 0;
    bool ended_ = false;
    std::thread thread_;
};

// What the run found, by kind: the function and the parts that differed.
struct Finding {
    int count = 0;
    unsigned long firstCall = 0;
    std::string firstReport;
};

}  // namespace

TEST(DifferentialSoak, EveryCallAnswersThroughTheBridgeAsOnTheHostedDriverInProcess) {
    const Configuration configuration = ConfigurationOfRun();
    const unsigned long calls = EnvironmentNumber(L"LUMETRA_SOAK_CALLS", 10000);
    const unsigned long seed = EnvironmentNumber(L"LUMETRA_SOAK_SEED", 1);
    const unsigned long limit = EnvironmentNumber(L"LUMETRA_SOAK_DIFFERENCES", 5);
    // LUMETRA_SOAK_TRACE=1 prints each call before it is made.
    const bool trace = EnvironmentNumber(L"LUMETRA_SOAK_TRACE", 0) == 1;

    // The writable databases: a file for each side, made alike through the
    // stand-in directly before either side connects, in folders of the
    // run's own beside the sample whose paths have the same length.  (Two
    // connections to one file would wait on each other's locks.)
    std::wstring connections[2] = {SampleConnectionString(), SampleConnectionString()};
    std::wstring folders[2], databases[2];
    HMODULE odbc32 = LoadLibraryW(L"odbc32.dll");
    ASSERT_NE(odbc32, nullptr);
    if (configuration.writable) {
        std::wstring sample = SampleDatabase();
        std::wstring run = sample.substr(0, sample.rfind(L'/')) + L"/differential-" +
                           std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW((L"Z:" + run).c_str(), nullptr);
        const wchar_t* names[2] = {L"/bridge", L"/direct"};
        for (int i = 0; i < 2; ++i) {
            folders[i] = run + names[i];
            databases[i] = folders[i] + L"/items.db";
            CreateDirectoryW((L"Z:" + folders[i]).c_str(), nullptr);
            DeleteFileW((L"Z:" + databases[i]).c_str());
            connections[i] = L"DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" + databases[i] + L";";
            Side maker("maker", odbc32);
            ASSERT_TRUE(SQL_SUCCEEDED(Connect(maker, connections[i])));
            for (const std::wstring& statement : CallSource::SetUpStatements(configuration)) {
                std::wstring text = statement;
                ASSERT_TRUE(SQL_SUCCEEDED(
                    maker.api.odbc.ExecDirectW(maker.statement, reinterpret_cast<SQLWCHAR*>(&text[0]), SQL_NTS)))
                    << Printable(statement);
            }
            Disconnect(maker);
        }
    }

    DriverFolder folder = PrepareRealServerFolder("differential");
    ASSERT_NO_FATAL_FAILURE(LoadDriverWithRealServer(folder));
    ASSERT_NE(folder.serverProcessId, 0u);
    // SQLGetData calls the bridge answers without a remote call of their
    // own were answered from the fetch: the run tells how many.
    ASSERT_TRUE(CountRemoteCalls(folder.module));
    unsigned long dataCalls = 0, dataFromFetch = 0;
    Side bridge("bridge", folder.module), direct("direct", odbc32);
    if (configuration.writable) direct.ShowPathAs(databases[1], databases[0]);
    Side* sides[2] = {&bridge, &direct};
    for (int i = 0; i < 2; ++i) {
        const DifferentialApi& api = sides[i]->api;
        ASSERT_TRUE(api.GetInfoW && api.ColAttributeW && api.MoreResults && api.CloseCursor &&
                    api.odbc.BindParameter && api.odbc.ParamData && api.odbc.PutData && api.odbc.FetchScroll)
            << sides[i]->name << " lacks an entry point of the run";
        ASSERT_TRUE(SQL_SUCCEEDED(Connect(*sides[i], connections[i]))) << sides[i]->name << " does not connect";
    }

    CallSource source(configuration);
    std::mt19937 random;
    unsigned long differences = 0, made = 0;
    std::vector<int> excused(DeliberateDifferenceCount, 0);
    std::map<std::string, Finding> findings;
    std::map<std::string, Finding> referenceFaults;
    std::deque<std::string> trail;  // the calls on the statement since it was made
    Watchdog watchdog(trail);
    double started = Seconds();
    for (unsigned long number = 0; number < calls && differences < limit; ++number, ++made) {
        // What a call is depends on the seed, its number and the state the
        // calls before it left.
        random.seed(static_cast<std::mt19937::result_type>(seed * 1000003u + number));
        Call call = source.Next(random);
        unsigned char pattern = static_cast<unsigned char>(0xA1 + number % 13 * 4);
        if (trace) {
            printf("#%lu %s\n", number, call.text.c_str());
            fflush(stdout);
        }
        std::string shown = "seed " + std::to_string(seed) + ", " + configuration.name + ", call " +
                            std::to_string(number) + ": " + call.text;
        watchdog.Calling(shown + " through the bridge");
        long long callsBefore = RemoteCallCount();
        Outcome answered = bridge.Run(pattern, call.handleType, call.run, call.recordsAfterSuccess);
        if (call.function == "SQLGetData") {
            ++dataCalls;
            if (RemoteCallCount() == callsBefore) ++dataFromFetch;
        }
        if (!HeapsWhole()) {
            ADD_FAILURE() << shown << "\n    through the bridge, damaged this process's heap; the run stops";
            break;
        }
        watchdog.Calling(shown + " in-process");
        Outcome reference = direct.Run(pattern, call.handleType, call.run, call.recordsAfterSuccess);
        watchdog.Returned();
        if (!HeapsWhole()) {
            ADD_FAILURE() << shown << "\n    on the hosted driver in-process (no reference), damaged this process's "
                                      "heap; the run stops";
            break;
        }
        if (call.after) call.after(reference);
        Comparison comparison = Compare(answered, reference, call.integer, call.width);
        // Memory the application gave up (a freed statement's buffers, the
        // outputs of calls before) is nobody's to write.
        for (const std::string& name : bridge.LateWrites()) {
            comparison.differences.push_back("given-up " + name + ": the bridge wrote into it after it was given up");
            comparison.kinds.push_back("a given-up buffer");
        }
        for (const std::string& name : direct.LateWrites()) {
            comparison.referenceFaults.push_back("given-up " + name + " written after it was given up");
        }
        for (const std::string& fault : comparison.referenceFaults) {
            Finding& noted = referenceFaults[call.function + ": " + fault];
            if (noted.count++ == 0) noted.firstCall = number, noted.firstReport = call.text;
        }
        std::string step = "#" + std::to_string(number) + " " + call.text + " -> " + CodeName(reference.code);
        if (call.function == "SQLFreeHandle") trail.clear();
        trail.push_back(step);
        if (trail.size() > 64) trail.pop_front();
        auto startAgain = [&] {
            Realign(bridge);
            Realign(direct);
            source.Reset();
            trail.clear();
        };
        if (comparison.differences.empty()) {
            // A value read with another length (see Call), or a hosted
            // driver with no reference answer (an answer that is no return
            // code), may have left the sides apart all the same.
            if (call.lengthGivenOtherwise ||
                (!comparison.referenceFaults.empty() && answered.code != reference.code)) {
                startAgain();
            }
            continue;
        }

        int deliberate = DeliberateFor(configuration, call, answered, reference);
        if (deliberate >= 0) {
            ++excused[static_cast<size_t>(deliberate)];
        } else {
            ++differences;
            std::string report = shown;
            for (const std::string& difference : comparison.differences) report += "\n    " + difference;
            report += "\n    bridge " + CodeName(answered.code) + Records(answered);
            report += "\n    direct " + CodeName(reference.code) + Records(reference);
            report += "\n    the calls on this statement before it:";
            for (size_t i = 0; i + 1 < trail.size(); ++i) report += "\n      " + trail[i];
            std::string kind = call.function + ":";
            for (const std::string& part : comparison.kinds) {
                if (kind.find(" " + part + ";") == std::string::npos) kind += " " + part + ";";
            }
            Finding& finding = findings[kind];
            if (finding.count++ == 0) {
                finding.firstCall = number;
                finding.firstReport = report;
            }
            ADD_FAILURE() << report;
            fflush(stdout);
            // A server that stopped answering leaves nothing to compare.
            bool gone = false;
            for (const DiagnosticRecord& record : answered.records) {
                gone = gone || record.state == L"08S01" || record.state == L"HYT00";
            }
            if (gone) {
                ADD_FAILURE() << "the bridge lost its server at call " << number << "; the run stops";
                break;
            }
        }
        // The sides parted: both start again on a new statement.  A call
        // that only asks leaves the state as it was, unless the codes
        // differ (mdbtools keeps the SQLSTATE of its last warning for an
        // error it does not name); a value read otherwise may leave the
        // hosted drivers at different pieces of it.
        bool parted = answered.code != reference.code || (!call.asks && deliberate < 0) ||
                      call.function == "SQLGetData";
        if (parted) startAgain();
    }
    double ended = Seconds();

    double perThousand = made > 0 ? 1000.0 / made : 0;
    printf("%s, seed %lu: %lu calls in %.1f s (%.2f s per 1,000 calls: %.2f s through the bridge, %.2f s "
           "in-process), %lu differences\n",
           configuration.name.c_str(), seed, made, ended - started, (ended - started) * perThousand,
           bridge.seconds * perThousand, direct.seconds * perThousand, differences);
    printf("  SQLGetData: %lu calls, %lu of them answered from the fetch\n", dataCalls, dataFromFetch);
    for (size_t i = 0; i < DeliberateDifferenceCount; ++i) {
        if (excused[i] > 0) printf("  deliberate, %d calls: %s\n", excused[i], DeliberateDifferences[i].what);
    }
    for (const auto& fault : referenceFaults) {
        printf("  no reference (the hosted driver in-process), %d calls: %s; first at call %lu: %s\n",
               fault.second.count, fault.first.c_str(), fault.second.firstCall, fault.second.firstReport.c_str());
    }
    for (const auto& finding : findings) {
        printf("  %d x %s (first at call %lu)\n", finding.second.count, finding.first.c_str(), finding.second.firstCall);
    }
    EXPECT_EQ(differences, 0u) << "see the reports above; the run stops after " << limit << " differences";

    for (Side* side : {&bridge, &direct}) Disconnect(*side);
    UnloadDriver(folder);
    FreeLibrary(odbc32);
    for (int i = 0; i < 2; ++i) {
        if (databases[i].empty()) continue;
        DeleteFileW((L"Z:" + databases[i]).c_str());
        RemoveDirectoryW((L"Z:" + folders[i]).c_str());
    }
    if (configuration.writable) RemoveDirectoryW((L"Z:" + folders[0].substr(0, folders[0].rfind(L'/'))).c_str());
}
