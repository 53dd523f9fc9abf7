// odbcq: runs SQL through an ODBC driver and prints the results as tables.
//
//   odbcq [--driver <dll> | --odbc32] (--dsn <name> | --connect <string>) [SQL ...]
//   odbcq --configure <request> <driver name> "KEY=value;KEY=value"
//
// It loads the driver DLL and finds its exports by name, as a Driver Manager
// does (by default LumetraOdbcDriver.dll beside odbcq.exe); --odbc32 goes
// through the system's Driver Manager instead.  Statements come from the
// command line, one per argument, or else from standard input, one per
// line.  Exits 0 when every statement succeeded, 1 on an ODBC failure, 2 on
// a usage error.  --configure hands a request to the ODBC installer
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
    L"usage: odbcq [--driver <dll> | --odbc32] (--dsn <name> | --connect <string>) [SQL ...]\n"
    L"       odbcq --configure add|config|remove|add-sys|config-sys|remove-sys <driver name> \"KEY=value;...\"\n"
    L"Statements come from the arguments, or one per line from standard input.\n";

struct Options {
    std::wstring module;
    std::wstring dataSource;
    std::wstring connectionString;
    std::vector<std::wstring> statements;
};

std::wstring DefaultDriver() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring directory(path, length);
    return directory.substr(0, directory.find_last_of(L"\\/") + 1) + L"LumetraOdbcDriver.dll";
}

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
    options.module = DefaultDriver();
    for (int i = 1; i < argc; ++i) {
        std::wstring argument = argv[i];
        bool hasValue = i + 1 < argc;
        if (argument == L"--driver" && hasValue) {
            options.module = argv[++i];
        } else if (argument == L"--odbc32") {
            options.module = L"odbc32.dll";
        } else if (argument == L"--dsn" && hasValue) {
            options.dataSource = argv[++i];
        } else if (argument == L"--connect" && hasValue) {
            options.connectionString = argv[++i];
        } else if (argument.compare(0, 2, L"--") == 0) {
            return false;
        } else {
            options.statements.push_back(argument);
        }
    }
    return options.dataSource.empty() != options.connectionString.empty();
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 5 && std::wstring(argv[1]) == L"--configure") {
        return ConfigureDataSource(argv[2], argv[3], argv[4]) ? 0 : 1;
    }
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        WriteError(Usage);
        return 2;
    }
    if (options.statements.empty()) options.statements = InputStatements();

    OdbcExports odbc;
    if (!LoadOdbcFunctions(options.module.c_str(), odbc)) return 1;
    Session session;
    bool ok = OpenSession(session, odbc, options.dataSource, options.connectionString);
    for (size_t i = 0; ok && i < options.statements.size(); ++i) {
        if (i > 0) WriteOut(L"\n");
        ok = RunStatement(session, options.statements[i]);
    }
    CloseSession(session);
    FreeLibrary(odbc.module);
    return ok ? 0 : 1;
}
