// Loading the module whose ODBC functions odbcq calls.
#include "odbc_functions.h"

#include <stdio.h>

bool LoadOdbcFunctions(const wchar_t* modulePath, OdbcExports& functions) {
    HMODULE module = LoadLibraryW(modulePath);
    if (module == nullptr) {
        fprintf(stderr, "odbcq: cannot load %ls (error %lu)\n", modulePath, GetLastError());
        return false;
    }
    functions = FindOdbcExports(module);
    return true;
}

bool Require(const void* function, const char* name) {
    if (function != nullptr) return true;
    fprintf(stderr, "odbcq: the module does not export %s\n", name);
    return false;
}
