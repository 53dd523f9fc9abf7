// lumetra_insert_benchmark: what the bridge costs when writing rows.
//
//   lumetra_insert_benchmark --database <unix path of a database to create> [--rows N]
//
// Inserts N rows (default 1000) of 4 parameters (an integer, a double, a
// text and a wide text) with one prepared INSERT inside one transaction,
// twice: row by row (one SQLExecute per row) and as one parameter array
// (SQL_ATTR_PARAMSET_SIZE N, one SQLExecute); through the driver beside
// this program with a server that speaks the extension, with one that knows
// only the first interface (LUMETRA_SERVER_EXTENSION=0), and through the
// hosted driver itself in this process (odbc32, the limit).  The hosted
// driver must be a writable one registered as "Microsoft Access Driver
// (*.mdb)" (scripts/insert-benchmark.sh sets up SQLite's).  Prints rows per
// second (the median of up to five runs), the driver's remote calls per
// execute (counted exactly) and the ratio to the in-process figures, in
// this 64-bit process and, where lumetra_insert_benchmark32.exe (this
// program's 32-bit build) lies beside it, in a 32-bit one.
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

struct Figures {
    bool measured = false;
    double rowsPerSecond = 0;
    double callsPerExecute = 0;
    const char* refusal = nullptr;
};

// The rows' values, column-wise, so that the same arrays serve both ways.
struct Rows {
    std::vector<long> ids;
    std::vector<double> amounts;
    std::vector<char> names;      // 32 bytes each
    std::vector<SQLWCHAR> notes;  // 32 characters each
    std::vector<SQLLEN> textLengths;
    explicit Rows(int n) : ids(n), amounts(n), names(n * 32), notes(n * 32), textLengths(n, SQL_NTS) {
        for (int i = 0; i < n; ++i) {
            ids[i] = i;
            amounts[i] = i * 1.5;
            snprintf(&names[i * 32], 32, "name %d", i);
            const wchar_t note[] = L"\u5F20\u4E09 ";
            for (int c = 0; c < 3; ++c) notes[i * 32 + c] = note[c];
            notes[i * 32 + 3] = static_cast<SQLWCHAR>(L'0' + i % 10);
        }
    }
};

// Binds the four parameters to row `first` of the arrays.
bool BindRow(const OdbcExports& o, SQLHSTMT s, Rows& rows, int first) {
    return SQL_SUCCEEDED(o.BindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &rows.ids[first], 0,
                                         nullptr)) &&
           SQL_SUCCEEDED(o.BindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &rows.amounts[first], 0,
                                         nullptr)) &&
           SQL_SUCCEEDED(o.BindParameter(s, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 31, 0, &rows.names[first * 32],
                                         32, &rows.textLengths[first])) &&
           SQL_SUCCEEDED(o.BindParameter(s, 4, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 31, 0,
                                         &rows.notes[first * 32], 64, &rows.textLengths[first]));
}

// One run: a fresh table, n rows inserted row by row or as one array, one
// commit.  countCalls: the module's remote calls are counted.
Figures Insert(const OdbcExports& o, const std::wstring& database, int n, bool asArray, bool countCalls) {
    Figures figures;
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    SQLHSTMT s = SQL_NULL_HSTMT;
    o.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
    o.SetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    o.AllocHandle(SQL_HANDLE_DBC, environment, &connection);
    std::wstring text = L"DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" + database + L";";
    SQLWCHAR out[1024];
    SQLSMALLINT outLength = 0;
    if (SQL_SUCCEEDED(o.DriverConnectW(connection, nullptr, Sql(text), SQL_NTS, out, 1024, &outLength,
                                       SQL_DRIVER_NOPROMPT)) &&
        SQL_SUCCEEDED(o.AllocHandle(SQL_HANDLE_STMT, connection, &s))) {
        std::wstring drop = L"DROP TABLE IF EXISTS Bench", create =
            L"CREATE TABLE Bench (Id INTEGER, Amount DOUBLE, Name TEXT, Note TEXT)",
                                 insert = L"INSERT INTO Bench VALUES (?, ?, ?, ?)";
        o.ExecDirectW(s, Sql(drop), SQL_NTS);
        o.ExecDirectW(s, Sql(create), SQL_NTS);
        o.SetConnectAttrW(connection, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
        Rows rows(n);
        bool ok = SQL_SUCCEEDED(o.PrepareW(s, Sql(insert), SQL_NTS));
        if (ok && asArray &&
            !SQL_SUCCEEDED(o.SetStmtAttrW(s, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(
                                                                        static_cast<SQLULEN>(n)), 0))) {
            figures.refusal = "refused: the server binds one value per parameter";
            ok = false;
        }
        if (ok) ok = BindRow(o, s, rows, 0);
        long long callsBefore = countCalls ? RemoteCallCount() : 0;
        double start = Now();
        int executes = 0;
        for (int row = 0; ok && row < (asArray ? 1 : n); ++row) {
            if (!asArray && row > 0) {
                // Row by row: the variables bound take the next row's values.
                rows.ids[0] = rows.ids[row];
                rows.amounts[0] = rows.amounts[row];
                memcpy(&rows.names[0], &rows.names[row * 32], 32);
                memcpy(&rows.notes[0], &rows.notes[row * 32], 64);
            }
            ok = SQL_SUCCEEDED(o.Execute(s));
            ++executes;
        }
        double seconds = Now() - start;
        long long calls = countCalls ? RemoteCallCount() - callsBefore : 0;
        if (ok && SQL_SUCCEEDED(o.EndTran(SQL_HANDLE_DBC, connection, SQL_COMMIT))) {
            figures.measured = true;
            figures.rowsPerSecond = n / seconds;
            figures.callsPerExecute = static_cast<double>(calls) / executes;
        } else if (figures.refusal == nullptr) {
            figures.refusal = "failed";
        }
        o.FreeHandle(SQL_HANDLE_STMT, s);
        o.Disconnect(connection);
    } else {
        figures.refusal = "cannot connect";
    }
    o.FreeHandle(SQL_HANDLE_DBC, connection);
    o.FreeHandle(SQL_HANDLE_ENV, environment);
    return figures;
}

// Each way is run up to this many times, its median taken (a single array
// of a thousand rows takes milliseconds, which the machine's noise moves by
// half); a way whose run takes seconds is run once.
const int Rounds = 5;
const double LongRunSeconds = 5;

Figures MedianInsert(const OdbcExports& o, const std::wstring& database, int n, bool asArray, bool countCalls) {
    std::vector<Figures> runs;
    for (int round = 0; round < Rounds; ++round) {
        Figures run = Insert(o, database, n, asArray, countCalls);
        runs.push_back(run);
        if (!run.measured || n / run.rowsPerSecond > LongRunSeconds) break;
    }
    std::sort(runs.begin(), runs.end(),
              [](const Figures& a, const Figures& b) { return a.rowsPerSecond < b.rowsPerSecond; });
    return runs[runs.size() / 2];
}

void PrintRow(const char* path, const char* way, const Figures& figures, const Figures& direct, double thirtyTwoBit) {
    if (!figures.measured) {
        printf("%-36s %-12s %s\n", path, way, figures.refusal != nullptr ? figures.refusal : "not measured");
        return;
    }
    printf("%-36s %-12s %12.0f %14.2f %10.2f", path, way, figures.rowsPerSecond, figures.callsPerExecute,
           direct.measured ? direct.rowsPerSecond / figures.rowsPerSecond : 0.0);
    if (thirtyTwoBit > 0) {
        printf(" %12.0f %10.2f\n", thirtyTwoBit, thirtyTwoBit / figures.rowsPerSecond);
    } else {
        printf(" %12s %10s\n", "-", "-");
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring database;
    int n = 1000;
    bool inProcessOnly = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::wstring option = argv[i];
        if (option == L"--database") database = argv[i + 1];
        if (option == L"--rows") n = _wtoi(argv[i + 1]);
        if (option == L"--in-process-only") inProcessOnly = true;
    }
    if (database.empty() || n <= 0) {
        fprintf(stderr, "usage: lumetra_insert_benchmark --database <unix path of a database to create> [--rows N]\n");
        return 2;
    }
    LoadLibraryW(L"rpcrt4.dll");
    OdbcExports direct = FindOdbcExports(LoadLibraryW(L"odbc32.dll"));
    Figures limits[2] = {MedianInsert(direct, database, n, false, false),
                         MedianInsert(direct, database, n, true, false)};
    if (inProcessOnly) {
        // The 32-bit build, run by the 64-bit one: its two figures.
        for (const Figures& limit : limits) printf("%.1f\n", limit.measured ? limit.rowsPerSecond : 0.0);
        return 0;
    }
    std::vector<double> thirtyTwoBit = FiguresOfCopy(
        L"lumetra_insert_benchmark32.exe",
        L"--database \"" + database + L"\" --rows " + std::to_wstring(n) + L" --in-process-only 1", 2);
    printf("%d rows of 4 parameters (integer, double, text, wide text), one prepared INSERT, one commit\n", n);
    printf("direct: the hosted driver in this 64-bit process; 32-bit: in a 32-bit one, as the server hosts it\n\n");
    printf("%-36s %-12s %12s %14s %10s %12s %10s\n", "path", "way", "rows/s", "calls/execute", "direct/x", "32-bit",
           "32-bit/x");
    const struct {
        const char* name;
        const wchar_t* serverSetting;
    } modes[] = {{"bridge, extension", nullptr}, {"bridge, first interface", L"0"}};
    for (const auto& mode : modes) {
        SetEnvironmentVariableW(L"LUMETRA_SERVER_EXTENSION", mode.serverSetting);
        HMODULE driver = LoadDriverBeside("lumetra_insert_benchmark");
        if (driver == nullptr) return 1;
        OdbcExports bridge = FindOdbcExports(driver);
        PrintRow(mode.name, "row by row", MedianInsert(bridge, database, n, false, true), limits[0], thirtyTwoBit[0]);
        PrintRow(mode.name, "one array", MedianInsert(bridge, database, n, true, true), limits[1], thirtyTwoBit[1]);
        FreeLibrary(driver);
        Sleep(500);  // the server ends before the next one starts
    }
    SetEnvironmentVariableW(L"LUMETRA_SERVER_EXTENSION", nullptr);
    PrintRow("direct: hosted driver in-process", "row by row", limits[0], limits[0], thirtyTwoBit[0]);
    PrintRow("direct: hosted driver in-process", "one array", limits[1], limits[1], thirtyTwoBit[1]);
    return 0;
}
