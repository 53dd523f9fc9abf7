// lumetra_benchmark: what the bridge costs when reading rows.
//
//   lumetra_benchmark --database <unix path of .mdb> [--table Users] [--reads N]
//
// Reads every row of the table N times with k = 1, 4 and all columns bound
// (as wide text), three ways in the same run:
//   bridge:  through LumetraOdbcDriver.dll (beside this program) and its
//            server, when the driver exports what the reads need;
//   wire:    the same remote calls that the driver makes for those reads
//            (one RpcSQLFetch, then value and indicator of every bound
//            column per row), sent through this program's own client stubs
//            to the same server;
//   direct:  the hosted driver itself through odbc32, in this one process
//            (the limit).
// It prints rows per second and remote calls per row for each, their ratio
// to the direct reads, and the round-trip time of RpcInitServer.
#include <windows.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "LumetraOdbcRpc.h"
#include "common/guard.h"
#include "odbc_exports.h"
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

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::wstring ConnectionString(const Options& options) {
    return L"DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" + options.database + L";";
}

std::wstring Query(const Options& options) { return L"SELECT * FROM " + options.table; }

// ---------------------------------------------------------------------------
// ODBC through a module's exports: the driver DLL, or odbc32.

// Every function the reads need, or false.
bool HasReadFunctions(const OdbcExports& o) {
    return o.AllocHandle != nullptr && o.DriverConnectW != nullptr && o.ExecDirectW != nullptr &&
           o.NumResultCols != nullptr && o.BindCol != nullptr && o.Fetch != nullptr && o.FreeStmt != nullptr &&
           o.FreeHandle != nullptr && o.Disconnect != nullptr;
}

// The number of result columns, or 0 when the reads cannot run.
SQLSMALLINT CountColumns(const OdbcExports& o, SQLHSTMT statement, const Options& options) {
    std::wstring sql = Query(options);
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(o.ExecDirectW(statement, reinterpret_cast<SQLWCHAR*>(&sql[0]), SQL_NTS))) return 0;
    o.NumResultCols(statement, &count);
    o.FreeStmt(statement, SQL_CLOSE);
    return count;
}

Figures ReadThroughOdbc(const OdbcExports& o, const Options& options, int boundColumns, bool remote) {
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
        std::vector<std::vector<unsigned char>> buffers(boundColumns, std::vector<unsigned char>(ColumnBytes));
        std::vector<SQLLEN> indicators(boundColumns);
        for (int c = 0; c < boundColumns; ++c) {
            o.BindCol(statement, static_cast<SQLUSMALLINT>(c + 1), SQL_C_WCHAR, buffers[c].data(), ColumnBytes,
                      &indicators[c]);
        }
        std::wstring sql = Query(options);
        double start = 0;
        // One read first, untimed: the first read of a file costs more.
        for (int read = -1; read < options.reads; ++read) {
            if (read == 0) {
                start = Now();
                figures.rows = 0;
            }
            if (!SQL_SUCCEEDED(o.ExecDirectW(statement, reinterpret_cast<SQLWCHAR*>(&sql[0]), SQL_NTS))) break;
            while (SQL_SUCCEEDED(o.Fetch(statement))) ++figures.rows;
            o.FreeStmt(statement, SQL_CLOSE);
        }
        double seconds = Now() - start;
        figures.measured = figures.rows > 0;
        figures.rowsPerSecond = figures.rows / seconds;
        if (remote && figures.measured) {
            // What the driver sends: per row its SQLFetch and the value and
            // indicator of each bound column; per read the statement, the
            // fetch that finds no more rows, and the close.
            double rows = static_cast<double>(figures.rows);
            figures.callsPerRow = (rows * (1 + 2.0 * boundColumns) + 3.0 * options.reads) / rows;
        }
        o.FreeHandle(SQL_HANDLE_STMT, statement);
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

std::wstring ProgramDirectory() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring directory(path, length);
    return directory.substr(0, directory.find_last_of(L"\\/") + 1);
}

void PrintRow(const char* k, const char* path, const Figures& figures, const Figures& direct) {
    if (!figures.measured) {
        printf("%-4s %-34s %12s\n", k, path, "not measured");
        return;
    }
    char ratio[32] = "";
    if (direct.measured && figures.rowsPerSecond > 0) {
        snprintf(ratio, sizeof(ratio), "%.1fx", direct.rowsPerSecond / figures.rowsPerSecond);
    }
    printf("%-4s %-34s %12.0f %10.2f %10s\n", k, path, figures.rowsPerSecond, figures.callsPerRow, ratio);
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

int wmain(int argc, wchar_t** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        fprintf(stderr, "usage: lumetra_benchmark --database <path of .mdb> [--table Users] [--reads N]\n");
        return 2;
    }
    // Kept loaded for the whole run, also while the driver is unloaded.
    LoadLibraryW(L"rpcrt4.dll");
    std::wstring driverPath = ProgramDirectory() + L"LumetraOdbcDriver.dll";
    HMODULE driver = LoadLibraryW(driverPath.c_str());
    HMODULE odbc32 = LoadLibraryW(L"odbc32.dll");
    if (driver == nullptr || odbc32 == nullptr || !BindToServerEndpoint(GetCurrentProcessId(), &ServerBinding)) {
        fprintf(stderr, "lumetra_benchmark: cannot load the driver (with its server beside it) or odbc32\n");
        return 1;
    }
    OdbcExports bridge = FindOdbcExports(driver), direct = FindOdbcExports(odbc32);
    bool bridgeComplete = HasReadFunctions(bridge);
    if (!HasReadFunctions(direct)) return 1;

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

    printf("Table %ls (%d columns), every row read %d times per case, columns bound as %d-byte wide text\n",
           options.table.c_str(), columns, options.reads, static_cast<int>(ColumnBytes));
    printf("RpcInitServer round trip: %.3f ms per call (2000 calls)\n\n", InitServerRoundTripMs(2000));
    printf("%-4s %-34s %12s %10s %10s\n", "k", "path", "rows/s", "calls/row", "direct/x");
    int ks[3] = {1, columns < 4 ? columns : 4, columns};
    const char* names[3] = {"1", "4", "all"};
    for (int i = 0; i < 3; ++i) {
        Figures limit = ReadThroughOdbc(direct, options, ks[i], false);
        Figures wire = ReadThroughWire(options, ks[i]);
        Figures through = bridgeComplete ? ReadThroughOdbc(bridge, options, ks[i], true) : Figures{};
        char k[8];
        snprintf(k, sizeof(k), "%s", i == 2 ? (std::to_string(columns) + "").c_str() : names[i]);
        PrintRow(k, "bridge: driver and server", through, limit);
        PrintRow("", "wire: the driver's remote calls", wire, limit);
        PrintRow("", "direct: hosted driver in-process", limit, limit);
    }
    if (!bridgeComplete) {
        printf("\n(the driver does not yet export all of SQLAllocHandle, SQLDriverConnectW, SQLExecDirectW,\n"
               " SQLNumResultCols, SQLBindCol, SQLFetch, SQLFreeStmt, SQLFreeHandle, SQLDisconnect)\n");
    }
    RpcBindingFree(&ServerBinding);
    FreeLibrary(driver);
    return 0;
}
