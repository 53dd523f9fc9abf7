// lumetra_read_benchmark: what the bridge costs for the ways applications
// read rows, side by side with the hosted driver in this process.
//
//   lumetra_read_benchmark --database <unix path of a database to create> [--rows N] [--reads R] [--clients C]
//   lumetra_read_benchmark --database <unix path of an existing file> --table T [--small S] [--reads R] [--clients C]
//
// The first form makes a table of N rows (default 100,000) of 10 columns of
// mixed types, and one of 37 rows, on a writable hosted driver registered as
// "Microsoft Access Driver (*.mdb)" (scripts/read-benchmark.sh sets up
// SQLite's); the second reads tables that are there (an Access file's).
// Each way of reading runs through the driver beside this program with a
// server that speaks the extension, and through the hosted driver itself
// (odbc32, the limit):
//   SQLFetch + SQLGetData of every column (as pyodbc and .NET's
//   OdbcDataReader read; the first G rows, default 10,000), bound columns with row arrays of 1, 100 and 1,000,
//   and the small table read whole R times (execute, bind, fetch to the end,
//   close) with a row array of 100.
// Prints rows per second (the median of three reads), the driver's remote
// calls per row (per read for the small table; counted exactly) and how
// many times slower than in-process each way is: against the hosted
// driver in this 64-bit process and, where lumetra_read_benchmark32.exe
// (this program's 32-bit build) lies beside it, in a 32-bit process, as
// the bridge's server hosts it.  Then it reads the table with a row array
// of 100 from 1 and from C (--clients, default 8) processes at once, each
// a copy of this program with a connection of its own (through the driver,
// each with its own server), and prints the rows per second of them all.
#include <windows.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "benchmark_support.h"
#include "odbc_exports.h"
#include "remote_call_counter.h"

namespace {

// Each column is read as wide text into a buffer of this many bytes.
const SQLLEN CellBytes = 128;
const SQLUSMALLINT MaxColumns = 16;

struct Options {
    std::wstring database;
    std::wstring table;       // empty: make "Reads" and "Small"
    std::wstring small;
    int rows = 100000;
    int getDataRows = 10000;  // SQLGetData's way reads this many rows at most
    int reads = 100;
    int clients = 8;
    // A copy started to read as one of many clients: "bridge" or "direct",
    // and the names of the parent's semaphore (ready) and event (start).
    std::wstring client;
    std::wstring gate;
    // The 32-bit build started by the 64-bit one: the in-process figures only.
    bool inProcessOnly = false;
};

struct Figures {
    bool measured = false;
    double rowsPerSecond = 0;
    double callsPerUnit = 0;  // per row, or per read of the small table
    const char* failure = nullptr;
    long long rows = 0;
    double start = 0, end = 0;  // Now() at the first fetch and after the last
};

// What a client among many waits on: the parent's semaphore, released once
// the client is connected, and its event, set when all are.
struct ClientGate {
    HANDLE ready = nullptr;
    HANDLE start = nullptr;
};

struct Session {
    const OdbcExports* o = nullptr;
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    SQLHSTMT statement = SQL_NULL_HSTMT;

    bool Open(const OdbcExports& exports, const std::wstring& database) {
        o = &exports;
        o->AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
        o->SetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        o->AllocHandle(SQL_HANDLE_DBC, environment, &connection);
        std::wstring text = L"DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" + database + L";";
        SQLWCHAR out[1024];
        SQLSMALLINT outLength = 0;
        return SQL_SUCCEEDED(o->DriverConnectW(connection, nullptr, Sql(text), SQL_NTS, out, 1024, &outLength,
                                               SQL_DRIVER_NOPROMPT)) &&
               SQL_SUCCEEDED(o->AllocHandle(SQL_HANDLE_STMT, connection, &statement));
    }
    ~Session() {
        if (o == nullptr) return;
        if (statement != SQL_NULL_HSTMT) o->FreeHandle(SQL_HANDLE_STMT, statement);
        o->Disconnect(connection);
        o->FreeHandle(SQL_HANDLE_DBC, connection);
        o->FreeHandle(SQL_HANDLE_ENV, environment);
    }
    bool Run(std::wstring text) {
        o->FreeStmt(statement, SQL_CLOSE);
        return SQL_SUCCEEDED(o->ExecDirectW(statement, Sql(text), SQL_NTS));
    }
};

// The tables of the first form, made in one statement each.
bool MakeTables(const OdbcExports& direct, const Options& options) {
    Session s;
    if (!s.Open(direct, options.database)) return false;
    std::wstring rows = std::to_wstring(options.rows);
    s.Run(L"DROP TABLE IF EXISTS Reads");
    s.Run(L"DROP TABLE IF EXISTS Small");
    const wchar_t* columns =
        L"(Id INTEGER, Amount DOUBLE, Name TEXT, Note TEXT, Made TEXT, Flag INTEGER, Code TEXT, Ratio REAL, "
        L"Label TEXT, Count INTEGER)";
    const wchar_t* values =
        L"SELECT i, i * 1.25, 'name ' || i, '\u5F20\u4E09 ' || (i % 97), '2026-12-' || (10 + i % 18) || ' 10:20:30', "
        L"i % 2, printf('C%06d', i), i / 7.0, substr('a label of some length for row ', 1, 10 + i % 20), i * 3 "
        L"FROM c";
    return s.Run(std::wstring(L"CREATE TABLE Reads ") + columns) &&
           s.Run(std::wstring(L"CREATE TABLE Small ") + columns) &&
           s.Run(L"WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " + rows +
                 L") INSERT INTO Reads " + values) &&
           s.Run(L"WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 37) INSERT INTO Small " +
                 std::wstring(values));
}

enum class Way { GetData, Bound };

// What a fetch's SQL_ATTR_ROWS_FETCHED_PTR holds before it; a hosted driver
// that takes no row arrays (mdbtools) leaves it and fetches one row.
const SQLULEN NotWritten = ~static_cast<SQLULEN>(0);

long long RowsOfTheFetch(SQLULEN fetched) { return fetched == NotWritten ? 1 : static_cast<long long>(fetched); }

// Reads the table once (at most `most` rows), the given way.
// With a gate (a client among many), the connection is made first, then
// the client says it is ready and waits for all to start together.
Figures Read(const OdbcExports& o, const Options& options, const std::wstring& table, Way way, SQLULEN rowArray,
             long long most, bool countCalls, const ClientGate* gate = nullptr) {
    Figures figures;
    Session s;
    if (!s.Open(o, options.database)) {
        figures.failure = "cannot connect";
        return figures;
    }
    if (gate != nullptr) {
        ReleaseSemaphore(gate->ready, 1, nullptr);
        WaitForSingleObject(gate->start, INFINITE);
    }
    std::vector<unsigned char> cells(static_cast<size_t>(CellBytes) * MaxColumns * rowArray);
    std::vector<SQLLEN> indicators(static_cast<size_t>(MaxColumns) * rowArray);
    SQLULEN fetched = 0;
    long long callsBefore = countCalls ? RemoteCallCount() : 0;
    double start = Now();
    if (rowArray > 1 && !SQL_SUCCEEDED(o.SetStmtAttrW(s.statement, SQL_ATTR_ROW_ARRAY_SIZE,
                                                       reinterpret_cast<SQLPOINTER>(rowArray), 0))) {
        figures.failure = "the row array was refused";
        return figures;
    }
    o.SetStmtAttrW(s.statement, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, SQL_IS_POINTER);
    if (!s.Run(L"SELECT * FROM " + table)) {
        figures.failure = "the query failed";
        return figures;
    }
    SQLSMALLINT columns = 0;
    o.NumResultCols(s.statement, &columns);
    if (columns > static_cast<SQLSMALLINT>(MaxColumns)) columns = MaxColumns;
    if (way == Way::Bound) {
        for (SQLUSMALLINT c = 0; c < static_cast<SQLUSMALLINT>(columns); ++c) {
            o.BindCol(s.statement, static_cast<SQLUSMALLINT>(c + 1), SQL_C_WCHAR,
                      &cells[static_cast<size_t>(c) * CellBytes * rowArray], CellBytes, &indicators[c * rowArray]);
        }
    }
    long long rows = 0;
    while (rows < most) {
        fetched = NotWritten;
        SQLRETURN result = o.Fetch(s.statement);
        if (result == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(result)) {
            figures.failure = "a fetch failed";
            return figures;
        }
        if (way == Way::GetData) {
            for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
                SQLLEN indicator = 0;
                if (!SQL_SUCCEEDED(o.GetData(s.statement, c, SQL_C_WCHAR, cells.data(), CellBytes, &indicator))) {
                    figures.failure = "SQLGetData failed";
                    return figures;
                }
            }
        }
        rows += RowsOfTheFetch(fetched);
    }
    double end = Now();
    double seconds = end - start;
    long long calls = countCalls ? RemoteCallCount() - callsBefore : 0;
    figures.measured = rows > 0;
    if (!figures.measured) figures.failure = "no rows";
    figures.rowsPerSecond = static_cast<double>(rows) / seconds;
    figures.callsPerUnit = rows > 0 ? static_cast<double>(calls) / static_cast<double>(rows) : 0;
    figures.rows = rows;
    figures.start = start;
    figures.end = end;
    return figures;
}

// The small table read whole `reads` times on one connection: execute,
// bind every column, fetch to the end with a row array of 100, close.
Figures ReadWhole(const OdbcExports& o, const Options& options, bool countCalls) {
    Figures figures;
    Session s;
    if (!s.Open(o, options.database)) {
        figures.failure = "cannot connect";
        return figures;
    }
    const SQLULEN rowArray = 100;
    std::vector<unsigned char> cells(static_cast<size_t>(CellBytes) * MaxColumns * rowArray);
    std::vector<SQLLEN> indicators(static_cast<size_t>(MaxColumns) * rowArray);
    SQLULEN fetched = 0;
    o.SetStmtAttrW(s.statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowArray), 0);
    o.SetStmtAttrW(s.statement, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, SQL_IS_POINTER);
    std::wstring query = L"SELECT * FROM " + options.small;
    long long callsBefore = countCalls ? RemoteCallCount() : 0;
    long long rows = 0;
    double start = Now();
    for (int read = 0; read < options.reads; ++read) {
        if (!SQL_SUCCEEDED(o.ExecDirectW(s.statement, Sql(query), SQL_NTS))) {
            figures.failure = "the query failed";
            return figures;
        }
        SQLSMALLINT columns = 0;
        o.NumResultCols(s.statement, &columns);
        if (columns > static_cast<SQLSMALLINT>(MaxColumns)) columns = MaxColumns;
        for (SQLUSMALLINT c = 0; c < static_cast<SQLUSMALLINT>(columns); ++c) {
            o.BindCol(s.statement, static_cast<SQLUSMALLINT>(c + 1), SQL_C_WCHAR,
                      &cells[static_cast<size_t>(c) * CellBytes * rowArray], CellBytes, &indicators[c * rowArray]);
        }
        for (fetched = NotWritten; SQL_SUCCEEDED(o.Fetch(s.statement)); fetched = NotWritten) {
            rows += RowsOfTheFetch(fetched);
        }
        o.CloseCursor(s.statement);
        o.FreeStmt(s.statement, SQL_UNBIND);
    }
    double seconds = Now() - start;
    long long calls = countCalls ? RemoteCallCount() - callsBefore : 0;
    figures.measured = rows > 0;
    if (!figures.measured) figures.failure = "no rows";
    figures.rowsPerSecond = static_cast<double>(rows) / seconds;
    figures.callsPerUnit = static_cast<double>(calls) / options.reads;
    return figures;
}

// The arguments that name the tables of a run, for a copy.
std::wstring TableArguments(const Options& options) {
    return L"--database \"" + options.database + L"\" --table \"" + options.table + L"\" --small \"" +
           options.small + L"\" --reads " + std::to_wstring(options.reads) + L" --getdata-rows " +
           std::to_wstring(options.getDataRows) + L" --clients " + std::to_wstring(options.clients);
}

// The bound rowset of 100, read by `clients` copies of this program at
// once: the rows of them all per second, from the first one's start to
// the last one's end (Now() is one clock for every process).
Figures ReadConcurrently(const Options& options, const wchar_t* path, int clients) {
    Figures figures;
    figures.failure = "a client failed";
    std::wstring names = L"lumetra-read-benchmark-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                         std::to_wstring(clients) + path;
    HANDLE ready = CreateSemaphoreW(nullptr, 0, clients, (names + L"-ready").c_str());
    HANDLE start = CreateEventW(nullptr, TRUE, FALSE, (names + L"-start").c_str());
    std::wstring arguments = TableArguments(options) + L" --client " + path + L" --gate " + names;
    std::vector<Copy> started(static_cast<size_t>(clients));
    bool all = ready != nullptr && start != nullptr;
    for (Copy& client : started) {
        all = all && StartCopy(ProgramPath(), arguments, &client);
    }
    // All connected (or one gone), then all at once.
    for (int i = 0; all && i < clients; ++i) all = WaitForSingleObject(ready, 120000) == WAIT_OBJECT_0;
    if (start != nullptr) SetEvent(start);
    long long rows = 0;
    double first = 0, last = 0;
    for (Copy& client : started) {
        if (client.process.hProcess == nullptr) continue;
        std::string text = FinishCopy(&client);
        long long clientRows = 0;
        double from = 0, to = 0;
        if (sscanf(text.c_str(), "%lld %lf %lf", &clientRows, &from, &to) != 3 || clientRows <= 0) all = false;
        rows += clientRows;
        if (first == 0 || from < first) first = from;
        if (to > last) last = to;
    }
    if (ready != nullptr) CloseHandle(ready);
    if (start != nullptr) CloseHandle(start);
    if (!all || last <= first) return figures;
    figures.measured = true;
    figures.failure = nullptr;
    figures.rows = rows;
    figures.rowsPerSecond = static_cast<double>(rows) / (last - first);
    return figures;
}

// One client among many (--client): reads, then prints its rows and times.
int RunClient(const Options& options) {
    bool bridged = options.client == L"bridge";
    HMODULE module = bridged ? LoadDriverBeside("lumetra_read_benchmark") : LoadLibraryW(L"odbc32.dll");
    if (module == nullptr) return 1;
    OdbcExports o = FindOdbcExports(module);
    ClientGate gate;
    gate.ready = OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, (options.gate + L"-ready").c_str());
    gate.start = OpenEventW(SYNCHRONIZE, FALSE, (options.gate + L"-start").c_str());
    if (gate.ready == nullptr || gate.start == nullptr) return 1;
    Figures figures = Read(o, options, options.table, Way::Bound, 100, 0x7FFFFFFFFFFFFFFFLL, false, &gate);
    // A client that could not connect still lets the others start.
    if (!figures.measured) ReleaseSemaphore(gate.ready, 1, nullptr);
    printf("%lld %.9f %.9f\n", figures.rows, figures.start, figures.end);
    fflush(stdout);
    return figures.measured ? 0 : 1;
}

// The ways of reading a table, each through the given exports.
const int WayCount = 5;
const char* const WayNames[WayCount] = {"SQLFetch + SQLGetData per column", "bound columns, rowset 1",
                                        "bound columns, rowset 100", "bound columns, rowset 1000",
                                        "small table whole, rowset 100 (calls/read)"};

Figures ReadWayOnce(int way, const OdbcExports& o, const Options& options, bool countCalls) {
    const long long all = 0x7FFFFFFFFFFFFFFFLL;
    const SQLULEN rowArrays[] = {1, 1, 100, 1000};
    if (way == 0) return Read(o, options, options.table, Way::GetData, 1, options.getDataRows, countCalls);
    if (way < 4) return Read(o, options, options.table, Way::Bound, rowArrays[way], all, countCalls);
    return ReadWhole(o, options, countCalls);
}

// Each way is read this many times, its median taken: the machine's noise
// moves single reads by a third either way.
const int Rounds = 3;

Figures ReadWay(int way, const OdbcExports& o, const Options& options, bool countCalls) {
    Figures rounds[Rounds];
    for (Figures& round : rounds) {
        round = ReadWayOnce(way, o, options, countCalls);
        if (!round.measured) return round;
    }
    std::sort(rounds, rounds + Rounds,
              [](const Figures& a, const Figures& b) { return a.rowsPerSecond < b.rowsPerSecond; });
    return rounds[Rounds / 2];
}

// The figures of the hosted driver in a 32-bit process (the driver the
// bridge's server hosts), in the order of a run: each way, then 1 and C
// clients at once.  Printed by the 32-bit build (--in-process-only), read
// back by the 64-bit one; 0 where there is none.
const int ThirtyTwoBitCount = WayCount + 2;

void PrintInProcessOnly(const OdbcExports& direct, const Options& options) {
    for (int way = 0; way < WayCount; ++way) {
        Figures figures = ReadWay(way, direct, options, false);
        printf("%.1f\n", figures.measured ? figures.rowsPerSecond : 0.0);
    }
    for (int clients : {1, options.clients}) {
        Figures figures = ReadConcurrently(options, L"direct", clients);
        printf("%.1f\n", figures.measured ? figures.rowsPerSecond : 0.0);
    }
}

std::vector<double> ThirtyTwoBitFigures(const Options& options) {
    return FiguresOfCopy(L"lumetra_read_benchmark32.exe", TableArguments(options) + L" --in-process-only 1",
                         ThirtyTwoBitCount);
}

void PrintConcurrent(const char* path, const Figures& one, const Figures& many) {
    if (!one.measured || !many.measured) {
        printf("%-44s %s\n", path, "a client failed");
        return;
    }
    printf("%-44s %12.0f %12.0f %10.1f\n", path, one.rowsPerSecond, many.rowsPerSecond,
           many.rowsPerSecond / one.rowsPerSecond);
}

// A figure of the 32-bit process and how many times slower the bridge is.
void PrintThirtyTwoBit(double inProcess, double bridge) {
    if (inProcess > 0 && bridge > 0) {
        printf(" %12.0f %10.1f", inProcess, inProcess / bridge);
    } else {
        printf(" %12s %10s", "-", "-");
    }
}

void PrintRow(const char* way, const Figures& bridge, const Figures& direct, double thirtyTwoBit) {
    if (!bridge.measured || !direct.measured) {
        const char* why = !bridge.measured ? bridge.failure : direct.failure;
        printf("%-44s %s\n", way, why != nullptr ? why : "not measured");
        return;
    }
    printf("%-44s %10.3f %12.0f %12.0f %10.1f", way, bridge.callsPerUnit, bridge.rowsPerSecond,
           direct.rowsPerSecond, direct.rowsPerSecond / bridge.rowsPerSecond);
    PrintThirtyTwoBit(thirtyTwoBit, bridge.rowsPerSecond);
    printf("\n");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::wstring option = argv[i];
        if (option == L"--database") options.database = argv[i + 1];
        if (option == L"--table") options.table = argv[i + 1];
        if (option == L"--small") options.small = argv[i + 1];
        if (option == L"--rows") options.rows = _wtoi(argv[i + 1]);
        if (option == L"--reads") options.reads = _wtoi(argv[i + 1]);
        if (option == L"--getdata-rows") options.getDataRows = _wtoi(argv[i + 1]);
        if (option == L"--clients") options.clients = _wtoi(argv[i + 1]);
        if (option == L"--client") options.client = argv[i + 1];
        if (option == L"--gate") options.gate = argv[i + 1];
        if (option == L"--in-process-only") options.inProcessOnly = true;
    }
    if (options.database.empty() || options.rows <= 0 || options.reads <= 0 || options.getDataRows <= 0 ||
        options.clients < 2) {
        fprintf(stderr, "usage: lumetra_read_benchmark --database <unix path> [--rows N | --table T [--small S]] "
                        "[--reads R] [--getdata-rows G] [--clients C]\n");
        return 2;
    }
    LoadLibraryW(L"rpcrt4.dll");
    if (!options.client.empty()) return RunClient(options);
    OdbcExports direct = FindOdbcExports(LoadLibraryW(L"odbc32.dll"));
    if (options.table.empty()) {
        if (!MakeTables(direct, options)) {
            fprintf(stderr, "lumetra_read_benchmark: cannot make the tables\n");
            return 1;
        }
        options.table = L"Reads";
        options.small = L"Small";
    }
    if (options.small.empty()) options.small = options.table;
    if (options.inProcessOnly) {
        PrintInProcessOnly(direct, options);
        return 0;
    }
    std::vector<double> thirtyTwoBit = ThirtyTwoBitFigures(options);
    HMODULE driver = LoadDriverBeside("lumetra_read_benchmark");
    if (driver == nullptr) return 1;
    OdbcExports bridge = FindOdbcExports(driver);
    printf("table %ls, every column as wide text (%d bytes); the small table %ls read whole %d times\n",
           options.table.c_str(), static_cast<int>(CellBytes), options.small.c_str(), options.reads);
    printf("in-process: the hosted driver in this 64-bit process; 32-bit: in a 32-bit one, as the server hosts it\n\n");
    printf("%-44s %10s %12s %12s %10s %12s %10s\n", "way of reading", "calls/row", "rows/s", "in-process", "slower x",
           "32-bit", "slower x");
    for (int way = 0; way < WayCount; ++way) {
        PrintRow(WayNames[way], ReadWay(way, bridge, options, true), ReadWay(way, direct, options, false),
                 thirtyTwoBit[way]);
    }
    FreeLibrary(driver);
    printf("\ntable %ls, bound columns, rowset 100: 1 and %d processes reading at once (rows/s of them all)\n\n",
           options.table.c_str(), options.clients);
    std::string many = std::to_string(options.clients) + " clients";
    printf("%-44s %12s %12s %10s\n", "path", "1 client", many.c_str(), "times");
    PrintConcurrent("bridge", ReadConcurrently(options, L"bridge", 1),
                    ReadConcurrently(options, L"bridge", options.clients));
    PrintConcurrent("in-process", ReadConcurrently(options, L"direct", 1),
                    ReadConcurrently(options, L"direct", options.clients));
    Figures one, many32;
    one.measured = thirtyTwoBit[WayCount] > 0;
    one.rowsPerSecond = thirtyTwoBit[WayCount];
    many32.measured = thirtyTwoBit[WayCount + 1] > 0;
    many32.rowsPerSecond = thirtyTwoBit[WayCount + 1];
    PrintConcurrent("32-bit in-process", one, many32);
    return 0;
}
