// Fetch benchmark: N rows with k bound columns through the driver against
// the server double, printing remote calls per row, time per row, and the
// driver's own time per fetch apart from its remote calls.
//
// Remote calls per row are counted in the double's call log.  The times are
// taken against a quiet double (no call log, no script), so that they show
// the remote calls rather than the double's bookkeeping.  The driver's own
// time is the time of SQLFetch less the time of the same remote calls (one
// fetch, then value and indicator per column) made directly through this
// program's own client stubs on a binding of its own, in alternating blocks
// of rows; the median over the blocks is printed with its quartiles.  Every
// fetched row is checked against what the program put into the double's
// buffers, so a short run (`fetch_benchmark 20`) doubles as a smoke test.
//
//   fetch_benchmark [rows]      (default: LUMETRA_BENCH_ROWS, else 2000)
#include <windows.h>
#include <rpc.h>
#include <sql.h>
#include <sqlext.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "LumetraOdbcRpc.h"
#include "transport/remote_guard.h"
#include "driver_folder.h"
#include "odbc_exports.h"
#include "scripted_handles.h"
#include "server_binding.h"

namespace {

const int ColumnLength = 32;
const int ColumnCounts[] = {0, 1, 4, 16};

struct ServerPair {
    unsigned long long value;
    unsigned long long indicator;
};

double Seconds(LARGE_INTEGER start, LARGE_INTEGER end) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

LARGE_INTEGER Now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}

// The binding addresses the double logged after the first skip log lines.
std::vector<ServerPair> LoggedPairs(const DriverFolder& folder, size_t skip) {
    std::vector<ServerPair> pairs;
    std::vector<std::string> lines = ReadLog(folder);
    for (size_t i = skip; i < lines.size(); ++i) {
        ServerPair pair = {};
        if (sscanf(lines[i].c_str(), "# binding ServerValueAddress=%llu ServerIndicatorAddress=%llu", &pair.value,
                   &pair.indicator) == 2) {
            pairs.push_back(pair);
        }
    }
    return pairs;
}

bool WriteServer(const DriverFolder& folder, unsigned long long address, const void* bytes, size_t count) {
    HANDLE server = OpenProcess(PROCESS_VM_WRITE | PROCESS_VM_OPERATION, FALSE, folder.serverProcessId);
    if (server == nullptr) return false;
    SIZE_T written = 0;
    BOOL ok = WriteProcessMemory(server, reinterpret_cast<void*>(static_cast<uintptr_t>(address)), bytes, count, &written);
    CloseHandle(server);
    return ok != FALSE;
}

struct Figures {
    double callsPerRow;
    double secondsPerRow;        // through the driver
    double directSecondsPerRow;  // the same remote calls made directly
    double ownSecondsPerRow[3];  // the difference: first quartile, median, third quartile
};

double Quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

// Binds k character columns on a statement of its own and fills the
// double's buffers with one row.  The buffers and addresses go to the caller.
bool PrepareColumns(DriverFolder& folder, SQLHSTMT statement, int k, std::vector<char>* buffers,
                    std::vector<SQLLEN>* indicators, std::vector<ServerPair>* pairs) {
    auto bindCol = FindOdbcExports(folder.module).BindCol;
    if (bindCol == nullptr) return false;
    buffers->assign(static_cast<size_t>(k) * ColumnLength + 1, 0);
    indicators->assign(static_cast<size_t>(k) + 1, 0);
    size_t logged = ReadLog(folder).size();
    for (int column = 0; column < k; ++column) {
        if (bindCol(statement, static_cast<SQLUSMALLINT>(column + 1), SQL_C_CHAR, &(*buffers)[column * ColumnLength],
                    ColumnLength, &(*indicators)[column]) != SQL_SUCCESS) {
            return false;
        }
    }
    *pairs = LoggedPairs(folder, logged);
    if (static_cast<int>(pairs->size()) != k) return false;
    for (int column = 0; column < k; ++column) {
        char value[ColumnLength] = {};
        snprintf(value, sizeof(value), "column %d", column + 1);
        long length = static_cast<long>(strlen(value));
        if (!WriteServer(folder, (*pairs)[column].value, value, sizeof(value)) ||
            !WriteServer(folder, (*pairs)[column].indicator, &length, sizeof(length))) {
            return false;
        }
    }
    return true;
}

bool RowArrived(int k, const std::vector<char>& buffers, const std::vector<SQLLEN>& indicators) {
    for (int column = 0; column < k; ++column) {
        char expected[ColumnLength] = {};
        snprintf(expected, sizeof(expected), "column %d", column + 1);
        if (memcmp(&buffers[column * ColumnLength], expected, ColumnLength) != 0 ||
            indicators[column] != static_cast<SQLLEN>(strlen(expected))) {
            return false;
        }
    }
    return true;
}

// The loaded driver's statements, one per column count, each allocated
// through the driver with a server value of its own.  (The quiet double
// reads no script and hands out 0 for every one; what it does for a call
// does not depend on the value.)
ScriptedHandles* Statements = nullptr;

hyper ServerStatement(int k) { return 0xB000 + k; }

SQLHSTMT StatementFor(int k) { return Statements->Handle(SQL_HANDLE_STMT, ServerStatement(k)); }

// The remote calls of a few fetches with k columns, from the call log.
bool CountCalls(DriverFolder& folder, int k, double* callsPerRow) {
    const int rows = 10;
    std::vector<char> buffers;
    std::vector<SQLLEN> indicators;
    std::vector<ServerPair> pairs;
    if (!PrepareColumns(folder, StatementFor(k), k, &buffers, &indicators, &pairs)) return false;
    auto fetch = FindOdbcExports(folder.module).Fetch;
    size_t before = ReadCalls(folder).size();
    for (int row = 0; row < rows; ++row) {
        if (fetch(StatementFor(k)) != SQL_SUCCESS) return false;
    }
    *callsPerRow = static_cast<double>(ReadCalls(folder).size() - before) / rows;
    return RowArrived(k, buffers, indicators);
}

// rows fetches with k columns through the driver and as direct calls, in
// alternating blocks.  False when a row did not arrive as the double held it.
bool Time(DriverFolder& folder, int k, int rows, Figures* figures) {
    std::vector<char> buffers;
    std::vector<SQLLEN> indicators;
    std::vector<ServerPair> pairs;
    SQLHSTMT statement = StatementFor(k);
    if (!PrepareColumns(folder, statement, k, &buffers, &indicators, &pairs)) return false;
    auto fetch = FindOdbcExports(folder.module).Fetch;
    const int block = 10;
    std::vector<char> direct(ColumnLength);
    long indicator = 0;
    bool intact = true;
    double driverTotal = 0, directTotal = 0;
    std::vector<double> ownPerRow;
    for (int done = 0; done < rows; done += block) {
        int count = rows - done < block ? rows - done : block;
        LARGE_INTEGER start = Now();
        for (int row = 0; row < count; ++row) {
            if (fetch(statement) != SQL_SUCCESS) intact = false;
        }
        double driverSeconds = Seconds(start, Now());
        intact = intact && RowArrived(k, buffers, indicators);
        memset(buffers.data(), 0, buffers.size());

        double directSeconds = 0;
        DWORD code = 0;
        auto body = [&] {
            LARGE_INTEGER directStart = Now();
            for (int row = 0; row < count; ++row) {
                RpcSQLFetch(ServerStatement(k));
                for (int column = 0; column < k; ++column) {
                    RpcReadServerMemory(reinterpret_cast<byte*>(direct.data()), static_cast<hyper>(pairs[column].value),
                                        ColumnLength);
                    RpcReadServerMemory(reinterpret_cast<byte*>(&indicator), static_cast<hyper>(pairs[column].indicator),
                                        sizeof(indicator));
                }
            }
            directSeconds = Seconds(directStart, Now());
        };
        if (!CallGuardedCode(body, &code)) return false;
        driverTotal += driverSeconds;
        directTotal += directSeconds;
        ownPerRow.push_back((driverSeconds - directSeconds) / count);
    }
    figures->secondsPerRow = driverTotal / rows;
    figures->directSecondsPerRow = directTotal / rows;
    figures->ownSecondsPerRow[0] = Quantile(ownPerRow, 0.25);
    figures->ownSecondsPerRow[1] = Quantile(ownPerRow, 0.5);
    figures->ownSecondsPerRow[2] = Quantile(ownPerRow, 0.75);
    return intact;
}

}  // namespace

int main(int argc, char** argv) {
    LoadLibraryW(L"rpcrt4.dll");  // kept loaded, as in the test programs
    int rows = 2000;
    if (argc > 1) {
        rows = atoi(argv[1]);
    } else if (const char* setting = getenv("LUMETRA_BENCH_ROWS")) {
        rows = atoi(setting);
    }
    if (rows <= 0) rows = 1;
    const int configurations = sizeof(ColumnCounts) / sizeof(ColumnCounts[0]);
    Figures figures[configurations] = {};
    int status = 0;

    // First the calls, with the double logging them; then the times, with
    // the double quiet.
    DriverFolder folder = PrepareDriverFolder("fetch-benchmark");
    for (bool quiet : {false, true}) {
        WriteScript(folder, quiet ? "startup quiet=1\n" : "");
        LoadDriver(folder);
        if (folder.module == nullptr || folder.serverProcessId == 0 ||
            (quiet && !BindToDriverServer(folder, &ServerBinding))) {
            fprintf(stderr, "the driver or its server double did not start\n");
            return 1;
        }
        ScriptedHandles statements(&folder);
        statements.Reset("");
        Statements = &statements;
        for (int i = 0; i < configurations; ++i) {
            bool arrived = quiet ? Time(folder, ColumnCounts[i], rows, &figures[i])
                                 : CountCalls(folder, ColumnCounts[i], &figures[i].callsPerRow);
            if (!arrived) {
                fprintf(stderr, "%d columns: the rows did not arrive intact\n", ColumnCounts[i]);
                status = 1;
            }
        }
        Statements = nullptr;
        UnbindAndUnloadDriver(folder, &ServerBinding);
        ClearLog(folder);
    }

    printf("fetch benchmark: %d rows per configuration, %d-byte character columns\n", rows, ColumnLength);
    printf("%7s %10s %10s %13s %26s\n", "columns", "calls/row", "us/row", "direct us/row",
           "driver own us/row (q1 med q3)");
    for (int i = 0; i < configurations; ++i) {
        const Figures& f = figures[i];
        printf("%7d %10.2f %10.1f %13.1f %8.1f %8.1f %8.1f\n", ColumnCounts[i], f.callsPerRow, f.secondsPerRow * 1e6,
               f.directSecondsPerRow * 1e6, f.ownSecondsPerRow[0] * 1e6, f.ownSecondsPerRow[1] * 1e6,
               f.ownSecondsPerRow[2] * 1e6);
    }
    return status;
}
