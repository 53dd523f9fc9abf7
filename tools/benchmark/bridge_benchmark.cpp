// lumetra_benchmark: what the bridge costs when reading rows.
//
//   lumetra_benchmark --database <unix path of .mdb> [--table Users] [--reads N]
//
// Reads every row of the table N times (execute, fetch to the end, close)
// with k = 1, 4 and all columns bound (as wide text), in one run:
//   bridge:  through LumetraOdbcDriver.dll (beside this program) and its
//            server, once with a server that speaks the extension (row
//            arrays of 1, 10 and 100) and once with one that knows only the
//            first interface (LUMETRA_SERVER_EXTENSION=0), as servers in
//            the field do;
//   wire:    the remote calls that the driver makes on the first interface
//            (one RpcSQLFetch, then value and indicator of every bound
//            column per row), sent through this program's own client stubs;
//   direct:  the hosted driver itself through odbc32, in this one process
//            (the limit).
// It prints rows per second, remote calls per row (counted exactly on the
// driver's calls of its client stubs) and the ratio to the direct reads,
// the round-trip time of RpcInitServer, and how long loading the driver
// takes in each mode.
#include <windows.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "LumetraOdbcExt.h"  // ServerAddress, beside the first interface
#include "LumetraOdbcRpc.h"
#include "transport/remote_guard.h"
#include "benchmark_support.h"
#include "odbc_exports.h"
#include "remote_call_counter.h"
#include "transport/server_endpoint.h"

namespace {

const SQLLEN ColumnBytes = 128;  // each bound column: up to 63 characters

struct Options {
    std::wstring database;
    std::wstring table = L"Users";
    int reads = 300;
};

struct Figures {
    bool measured = false;
    double rowsPerSecond = 0;
    double callsPerRow = 0;  // remote calls; 0 for in-process reads
    long long rows = 0;
};

std::wstring ConnectionString(const Options& options) {
    return L"DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" + options.database + L";";
}

std::wstring Query(const Options& options) { return L"SELECT * FROM " + options.table; }

// ---------------------------------------------------------------------------
// ODBC through a module's exports: the driver DLL, or odbc32.

// The functions the reads need.
const char ReadFunctions[] =
    "SQLAllocHandle,SQLDriverConnectW,SQLExecDirectW,SQLNumResultCols,SQLBindCol,SQLFetch,SQLFreeStmt,"
    "SQLFreeHandle,SQLDisconnect";

bool HasReadFunctions(const OdbcExports& o) { return MissingExports(o.module, ReadFunctions).empty(); }

// The number of result columns, or 0 when the reads cannot run.
SQLSMALLINT CountColumns(const OdbcExports& o, SQLHSTMT statement, const Options& options) {
    std::wstring sql = Query(options);
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(o.ExecDirectW(statement, reinterpret_cast<SQLWCHAR*>(&sql[0]), SQL_NTS))) return 0;
    o.NumResultCols(statement, &count);
    o.FreeStmt(statement, SQL_CLOSE);
    return count;
}

// arraySize rows per fetch (set as SQL_ATTR_ROW_ARRAY_SIZE when above 1,
// the rows counted through SQL_ATTR_ROWS_FETCHED_PTR); remote: the module is
// the driver, whose remote calls are counted.
Figures ReadThroughOdbc(const OdbcExports& o, const Options& options, int boundColumns, SQLULEN arraySize,
                        bool remote) {
    Figures figures;
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(o.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment))) return figures;
    if (o.SetEnvAttr != nullptr) {
        o.SetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
    std::wstring text = ConnectionString(options);
    SQLWCHAR out[1024];
    SQLSMALLINT outLength = 0;
    if (SQL_SUCCEEDED(o.AllocHandle(SQL_HANDLE_DBC, environment, &connection)) &&
        SQL_SUCCEEDED(o.DriverConnectW(connection, nullptr, reinterpret_cast<SQLWCHAR*>(&text[0]), SQL_NTS, out,
                                       1024, &outLength, SQL_DRIVER_NOPROMPT)) &&
        SQL_SUCCEEDED(o.AllocHandle(SQL_HANDLE_STMT, connection, &statement))) {
        SQLULEN fetched = 1;
        if (arraySize > 1 &&
            (o.SetStmtAttrW == nullptr ||
             !SQL_SUCCEEDED(o.SetStmtAttrW(statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(arraySize),
                                           0)) ||
             !SQL_SUCCEEDED(o.SetStmtAttrW(statement, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0)))) {
            o.FreeHandle(SQL_HANDLE_STMT, statement);
            statement = SQL_NULL_HSTMT;
        }
        std::vector<std::vector<unsigned char>> buffers(boundColumns,
                                                        std::vector<unsigned char>(ColumnBytes * arraySize));
        std::vector<std::vector<SQLLEN>> indicators(boundColumns, std::vector<SQLLEN>(arraySize));
        for (int c = 0; c < boundColumns && statement != SQL_NULL_HSTMT; ++c) {
            o.BindCol(statement, static_cast<SQLUSMALLINT>(c + 1), SQL_C_WCHAR, buffers[c].data(), ColumnBytes,
                      indicators[c].data());
        }
        std::wstring sql = Query(options);
        double start = 0;
        long long callsBefore = 0;
        // One read first, untimed: the first read of a file costs more.
        for (int read = -1; read < options.reads && statement != SQL_NULL_HSTMT; ++read) {
            if (read == 0) {
                start = Now();
                figures.rows = 0;
                callsBefore = RemoteCallCount();
            }
            if (!SQL_SUCCEEDED(o.ExecDirectW(statement, reinterpret_cast<SQLWCHAR*>(&sql[0]), SQL_NTS))) break;
            while (SQL_SUCCEEDED(o.Fetch(statement))) figures.rows += static_cast<long long>(fetched);
            o.FreeStmt(statement, SQL_CLOSE);
        }
        double seconds = Now() - start;
        figures.measured = figures.rows > 0;
        figures.rowsPerSecond = figures.rows / seconds;
        if (remote && figures.measured) {
            // Every remote call of the timed reads: statements, fetches,
            // transfers and closes.
            figures.callsPerRow = static_cast<double>(RemoteCallCount() - callsBefore) / figures.rows;
        }
        if (statement != SQL_NULL_HSTMT) o.FreeHandle(SQL_HANDLE_STMT, statement);
    }
    if (connection != SQL_NULL_HDBC) {
        o.Disconnect(connection);
        o.FreeHandle(SQL_HANDLE_DBC, connection);
    }
    o.FreeHandle(SQL_HANDLE_ENV, environment);
    return figures;
}

// ---------------------------------------------------------------------------
// The driver's remote calls, made through this program's own stubs.

struct WireSession {
    hyper environment = 0, connection = 0, statement = 0;
    long long calls = 0;
};

bool OpenWireSession(WireSession& s, const Options& options) {
    std::wstring text = ConnectionString(options);
    bool ok = false;
    CallGuarded([&] {
        wchar_t out[512];
        short outLength = 0;
        ok = SQL_SUCCEEDED(RpcSQLAllocHandle(SQL_HANDLE_ENV, 0, &s.environment)) &&
             SQL_SUCCEEDED(RpcSQLSetEnvAttrInt(s.environment, SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC3, 0)) &&
             SQL_SUCCEEDED(RpcSQLAllocHandle(SQL_HANDLE_DBC, s.environment, &s.connection)) &&
             SQL_SUCCEEDED(RpcSQLDriverConnect(s.connection, 0, &text[0], static_cast<short>(text.size() + 1), out,
                                               512, &outLength, SQL_DRIVER_NOPROMPT)) &&
             SQL_SUCCEEDED(RpcSQLAllocHandle(SQL_HANDLE_STMT, s.connection, &s.statement));
    });
    return ok;
}

void CloseWireSession(WireSession& s) {
    CallGuarded([&] {
        if (s.statement != 0) RpcSQLFreeHandle(SQL_HANDLE_STMT, s.statement);
        if (s.connection != 0) {
            RpcSQLDisconnect(s.connection);
            RpcSQLFreeHandle(SQL_HANDLE_DBC, s.connection);
        }
        if (s.environment != 0) RpcSQLFreeHandle(SQL_HANDLE_ENV, s.environment);
    });
}

Figures ReadThroughWire(const Options& options, int boundColumns) {
    Figures figures;
    WireSession s;  // s.calls counts the remote calls of the timed reads
    if (!OpenWireSession(s, options)) {
        CloseWireSession(s);
        return figures;
    }
    std::vector<ServerAddress> values(boundColumns), indicators(boundColumns);
    std::vector<std::vector<byte>> buffers(boundColumns, std::vector<byte>(ColumnBytes));
    long indicator = 0;
    std::wstring sql = Query(options);
    double seconds = 0;
    bool ok = CallGuarded([&] {
        for (int c = 0; c < boundColumns; ++c) {
            RpcSQLBindCol(s.statement, static_cast<short>(c + 1), SQL_C_WCHAR, &values[c], ColumnBytes,
                          &indicators[c]);
        }
        double start = 0;
        // One read first, untimed, as for the other paths.
        for (int read = -1; read < options.reads; ++read) {
            if (read == 0) {
                start = Now();
                figures.rows = 0;
                s.calls = 0;
            }
            ++s.calls;
            if (!SQL_SUCCEEDED(RpcSQLExecDirect(s.statement, &sql[0], static_cast<long>(sql.size() + 1)))) break;
            for (;;) {
                short result = RpcSQLFetch(s.statement);
                ++s.calls;
                if (!SQL_SUCCEEDED(result)) break;
                ++figures.rows;
                for (int c = 0; c < boundColumns; ++c) {
                    RpcReadServerMemory(buffers[c].data(), values[c], ColumnBytes);
                    RpcReadServerMemory(reinterpret_cast<byte*>(&indicator), indicators[c], 4);
                    s.calls += 2;
                }
            }
            RpcSQLFreeStmt(s.statement, SQL_CLOSE);
            ++s.calls;
        }
        seconds = Now() - start;
        for (int c = 0; c < boundColumns; ++c) {
            RpcFreeServerMemory(values[c]);
            RpcFreeServerMemory(indicators[c]);
        }
    });
    CloseWireSession(s);
    if (!ok || figures.rows == 0) return figures;
    figures.measured = true;
    figures.rowsPerSecond = figures.rows / seconds;
    // Every remote call of the timed reads, statements and closes included.
    figures.callsPerRow = static_cast<double>(s.calls) / static_cast<double>(figures.rows);
    return figures;
}

double InitServerRoundTripMs(int calls) {
    double start = Now();
    bool ok = CallGuarded([&] {
        for (int i = 0; i < calls; ++i) RpcInitServer();
    });
    return ok ? (Now() - start) * 1000.0 / calls : -1;
}

void PrintRow(const char* k, const char* array, const char* path, const Figures& figures, const Figures& direct) {
    if (!figures.measured) {
        printf("%-4s %-6s %-40s %12s\n", k, array, path, "not measured");
        return;
    }
    char ratio[32] = "";
    if (direct.measured && figures.rowsPerSecond > 0) {
        snprintf(ratio, sizeof(ratio), "%.1fx", direct.rowsPerSecond / figures.rowsPerSecond);
    }
    printf("%-4s %-6s %-40s %12.0f %10.2f %10s\n", k, array, path, figures.rowsPerSecond, figures.callsPerRow, ratio);
}

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::wstring name = argv[i];
        if (name == L"--database") {
            options.database = argv[i + 1];
        } else if (name == L"--table") {
            options.table = argv[i + 1];
        } else if (name == L"--reads") {
            options.reads = _wtoi(argv[i + 1]);
        } else {
            return false;
        }
    }
    return !options.database.empty() && options.reads > 0 && argc % 2 == 1;
}

}  // namespace

// The driver loaded from beside the program, with its remote calls counted;
// null when it cannot be loaded.  loadMs receives the time LoadLibrary took
// (the server's start-up included).
HMODULE LoadDriver(const std::wstring& path, double* loadMs) {
    double start = Now();
    HMODULE driver = LoadLibraryW(path.c_str());
    *loadMs = (Now() - start) * 1000.0;
    if (driver != nullptr) CountRemoteCalls(driver);
    return driver;
}

// Unloads the driver and gives its server time to end, so that the next
// load's server finds the endpoint free.
void UnloadDriver(HMODULE driver) {
    FreeLibrary(driver);
    Sleep(500);
}

int wmain(int argc, wchar_t** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        fprintf(stderr, "usage: lumetra_benchmark --database <path of .mdb> [--table Users] [--reads N]\n");
        return 2;
    }
    // Kept loaded for the whole run, also while the driver is unloaded.
    LoadLibraryW(L"rpcrt4.dll");
    HMODULE odbc32 = LoadLibraryW(L"odbc32.dll");
    OdbcExports direct = FindOdbcExports(odbc32);
    if (odbc32 == nullptr || !HasReadFunctions(direct)) {
        fprintf(stderr, "lumetra_benchmark: cannot load odbc32\n");
        return 1;
    }
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    std::wstring text = ConnectionString(options);
    SQLWCHAR out[1024];
    SQLSMALLINT outLength = 0, columns = 0;
    direct.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
    direct.SetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    direct.AllocHandle(SQL_HANDLE_DBC, environment, &connection);
    if (SQL_SUCCEEDED(direct.DriverConnectW(connection, nullptr, reinterpret_cast<SQLWCHAR*>(&text[0]), SQL_NTS, out,
                                            1024, &outLength, SQL_DRIVER_NOPROMPT)) &&
        SQL_SUCCEEDED(direct.AllocHandle(SQL_HANDLE_STMT, connection, &statement))) {
        columns = CountColumns(direct, statement, options);
        direct.FreeHandle(SQL_HANDLE_STMT, statement);
        direct.Disconnect(connection);
    }
    direct.FreeHandle(SQL_HANDLE_DBC, connection);
    direct.FreeHandle(SQL_HANDLE_ENV, environment);
    if (columns == 0) {
        fprintf(stderr, "lumetra_benchmark: cannot read %ls through the hosted driver\n", options.table.c_str());
        return 1;
    }

    printf("Table %ls (%d columns), every row read %d times per case (execute, fetch to the end, close),\n"
           "columns bound as %d-byte wide text\n\n",
           options.table.c_str(), columns, options.reads, static_cast<int>(ColumnBytes));
    int ks[3] = {1, columns < 4 ? columns : 4, columns};
    Figures limits[3];
    for (int i = 0; i < 3; ++i) limits[i] = ReadThroughOdbc(direct, options, ks[i], 1, false);

    const std::wstring driverPath = ProgramDirectory() + L"LumetraOdbcDriver.dll";
    const struct {
        const char* name;
        const wchar_t* serverSetting;  // LUMETRA_SERVER_EXTENSION for the server, null to leave it unset
        SQLULEN arraySizes[3];
    } modes[] = {{"extension", nullptr, {1, 10, 100}}, {"first interface", L"0", {1, 0, 0}}};
    printf("%-4s %-6s %-40s %12s %10s %10s\n", "k", "array", "path", "rows/s", "calls/row", "direct/x");
    double loadMs[2] = {};
    for (int m = 0; m < 2; ++m) {
        SetEnvironmentVariableW(L"LUMETRA_SERVER_EXTENSION", modes[m].serverSetting);
        HMODULE driver = LoadDriver(driverPath, &loadMs[m]);
        if (driver == nullptr) {
            fprintf(stderr, "lumetra_benchmark: cannot load the driver (with its server beside it)\n");
            return 1;
        }
        OdbcExports bridge = FindOdbcExports(driver);
        bool first = modes[m].serverSetting != nullptr;
        bool bound = first && BindToServerEndpoint(GetCurrentProcessId(), &ServerBinding);
        for (int i = 0; i < 3; ++i) {
            char k[8];
            snprintf(k, sizeof(k), "%d", ks[i]);
            for (SQLULEN arraySize : modes[m].arraySizes) {
                if (arraySize == 0) continue;
                char array[8];
                snprintf(array, sizeof(array), "%u", static_cast<unsigned>(arraySize));
                std::string path = std::string("bridge, ") + modes[m].name;
                Figures through = HasReadFunctions(bridge) ? ReadThroughOdbc(bridge, options, ks[i], arraySize, true)
                                                           : Figures{};
                PrintRow(k, array, path.c_str(), through, limits[i]);
            }
            if (bound) PrintRow(k, "1", "wire: the driver's remote calls", ReadThroughWire(options, ks[i]), limits[i]);
            if (m == 1) PrintRow(k, "1", "direct: hosted driver in-process", limits[i], limits[i]);
        }
        if (bound) {
            printf("\nRpcInitServer round trip: %.3f ms per call (2000 calls)\n", InitServerRoundTripMs(2000));
            RpcBindingFree(&ServerBinding);
        }
        UnloadDriver(driver);
    }
    SetEnvironmentVariableW(L"LUMETRA_SERVER_EXTENSION", nullptr);
    printf("Loading the driver (its server's start-up included): %.1f ms with the extension, %.1f ms without\n",
           loadMs[0], loadMs[1]);
    return 0;
}
