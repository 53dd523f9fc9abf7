// odbcq: runs SQL through an ODBC driver and prints the results as tables
// or as CSV.
//
//   odbcq [--driver <dll> | --odbc32] [--csv] (--dsn <name> | --connect <string>) [--tables]
//         [--param <value> | --null-param]... [SQL ...]
//   odbcq --configure <request> <driver name> "KEY=value;KEY=value"
//   odbcq --help
//
// It loads the driver DLL and finds its exports by name, as a Driver Manager
// does (by default LumetraOdbcDriver.dll beside odbcq.exe); --odbc32 goes
// through the system's Driver Manager instead.  --tables lists the tables
// (SQLTablesW).  --param and --null-param give, in order, the values of the
// statements' ? markers (bound as wide text).  Statements come from the command line, one per argument,
// or else (without --tables) from standard input, one per line.  Exits 0
// when everything succeeded, 1 on an ODBC or installer failure, 2 on a
// usage error.  --configure hands a request to the ODBC installer
// (SQLConfigDataSourceW), which calls the driver's ConfigDSNW.
#include <windows.h>

#include <string>
#include <vector>

#include "configure_data_source.h"
#include "console_text.h"
#include "odbc_functions.h"
#include "session.h"

namespace {

const wchar_t Usage[] =
    L"usage: odbcq [--driver <dll> | --odbc32] [--csv] (--dsn <name> | --connect <string>) [--tables]\n"
    L"             [--param <value> | --null-param]... [SQL ...]\n"
    L"       odbcq --configure add|config|remove|add-sys|config-sys|remove-sys [--replace] <driver name>\n"
    L"             \"KEY=value;...\"\n"
    L"       odbcq --help\n";

const wchar_t Help[] =
    L"Runs SQL through an ODBC driver and prints each result set.\n"
    L"\n"
    L"  --driver <dll>      the driver DLL to load (default: LumetraOdbcDriver.dll beside odbcq.exe)\n"
    L"  --odbc32            go through the system's ODBC Driver Manager instead of loading a driver\n"
    L"  --dsn <name>        connect to a data source (SQLConnectW)\n"
    L"  --connect <string>  connect with a connection string (SQLDriverConnectW), e.g. \"DBQ=C:\\Data\\a.mdb\"\n"
    L"  --tables            list the tables (SQLTablesW) before any statement\n"
    L"  --csv               print result sets as CSV (RFC 4180) instead of aligned tables\n"
    L"  --param <value>     the value of the next ? marker of the statements, as text\n"
    L"  --null-param        the next ? marker is NULL\n"
    L"  --configure <request> <driver name> <attributes>\n"
    L"                      add, change or remove a data source through the ODBC installer\n"
    L"                      (add, config, remove: the user's; add-sys, config-sys, remove-sys: the system's;\n"
    L"                      add refuses a data source that exists unless --replace is given)\n"
    L"  --help              print this text\n"
    L"\n"
    L"Statements come from the arguments, or one per line from standard input.\n"
    L"Exit status: 0 success, 1 an ODBC or installer failure, 2 a usage error.\n";

struct Options {
    std::wstring module;
    std::wstring dataSource;
    std::wstring connectionString;
    bool help = false;
    bool tables = false;
    bool csv = false;
    std::vector<std::wstring> statements;
    std::vector<std::wstring> parameters;
    std::vector<bool> nulls;
};

std::wstring DefaultDriver() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring directory(path, length);
    return directory.substr(0, directory.find_last_of(L"\\/") + 1) + L"LumetraOdbcDriver.dll";
}

// The options that take a value.
bool TakesValue(const std::wstring& option) {
    return option == L"--driver" || option == L"--dsn" || option == L"--connect" || option == L"--param";
}

// False with the problem in *problem when the command line is not one.
bool ParseOptions(int argc, wchar_t** argv, Options& options, std::wstring* problem) {
    options.module = DefaultDriver();
    for (int i = 1; i < argc; ++i) {
        std::wstring argument = argv[i];
        bool hasValue = i + 1 < argc;
        if (TakesValue(argument) && !hasValue) {
            *problem = argument + L" needs a value";
            return false;
        }
        if (argument == L"--driver" && hasValue) {
            options.module = argv[++i];
        } else if (argument == L"--odbc32") {
            options.module = L"odbc32.dll";
        } else if (argument == L"--dsn" && hasValue) {
            options.dataSource = argv[++i];
        } else if (argument == L"--connect" && hasValue) {
            options.connectionString = argv[++i];
        } else if (argument == L"--help") {
            options.help = true;
        } else if (argument == L"--tables") {
            options.tables = true;
        } else if (argument == L"--csv") {
            options.csv = true;
        } else if (argument == L"--param" && hasValue) {
            options.parameters.push_back(argv[++i]);
            options.nulls.push_back(false);
        } else if (argument == L"--null-param") {
            options.parameters.push_back(L"");
            options.nulls.push_back(true);
        } else if (argument.compare(0, 2, L"--") == 0) {
            *problem = L"unknown option " + argument;
            return false;
        } else {
            options.statements.push_back(argument);
        }
    }
    if (options.dataSource.empty() == options.connectionString.empty()) {
        *problem = options.dataSource.empty() ? L"give --dsn or --connect" : L"give --dsn or --connect, not both";
        return false;
    }
    return true;
}

std::vector<std::wstring> InputStatements() {
    std::vector<std::wstring> statements;
    std::wstring input = ReadAllInput();
    size_t start = 0;
    while (start < input.size()) {
        size_t end = input.find(L'\n', start);
        if (end == std::wstring::npos) end = input.size();
        std::wstring line = input.substr(start, end - start);
        while (!line.empty() && (line.back() == L'\r' || line.back() == L' ' || line.back() == L';')) line.pop_back();
        if (!line.empty()) statements.push_back(line);
        start = end + 1;
    }
    return statements;
}

int UsageError() {
    WriteError(Usage);
    return 2;
}

int Configure(int argc, wchar_t** argv) {
    bool replace = argc == 6 && std::wstring(argv[3]) == L"--replace";
    if (argc != 5 && !replace) return UsageError();
    WORD request = ConfigureRequestCode(argv[2]);
    if (request == 0) {
        WriteError(std::wstring(L"odbcq: unknown request ") + argv[2] + L"\n");
        return UsageError();
    }
    int first = replace ? 4 : 3;
    return ConfigureDataSource(request, argv[first], argv[first + 1], replace) ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 2 && std::wstring(argv[1]) == L"--configure") return Configure(argc, argv);
    Options options;
    std::wstring problem;
    bool parsed = ParseOptions(argc, argv, options, &problem);
    if (options.help) {
        WriteOut(std::wstring(Usage) + L"\n" + Help);
        return 0;
    }
    if (!parsed) {
        WriteError(L"odbcq: " + problem + L"\n");
        return UsageError();
    }
    if (options.statements.empty() && !options.tables) options.statements = InputStatements();

    OdbcExports odbc;
    if (!LoadOdbcFunctions(options.module.c_str(), odbc)) return 1;
    Session session;
    session.format = options.csv ? OutputFormat::Csv : OutputFormat::Table;
    session.parameters = options.parameters;
    session.nulls = options.nulls;
    bool ok = OpenSession(session, odbc, options.dataSource, options.connectionString);
    bool first = true;
    if (ok && options.tables) {
        ok = ListTables(session);
        first = false;
    }
    for (size_t i = 0; ok && i < options.statements.size(); ++i) {
        if (!first) WriteOut(options.csv ? L"\r\n" : L"\n");
        first = false;
        ok = RunStatement(session, options.statements[i]);
    }
    CloseSession(session);
    FreeLibrary(odbc.module);
    return ok ? 0 : 1;
}
