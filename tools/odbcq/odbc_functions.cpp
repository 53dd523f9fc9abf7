// Loading the module whose ODBC functions odbcq calls.
#include "odbc_functions.h"

#include <stdio.h>

// Loads a driver or Driver Manager DLL, fills the table of its ODBC functions and explains on
// standard error why a load failed. The table is assigned on success alone, and a missing export
// is no failure here: callers test each function with Require just before they use it.
bool LoadOdbcFunctions(const wchar_t* modulePath, OdbcExports& functions) {
    HMODULE module = LoadLibraryW(modulePath);
    if (module == nullptr) {
        DWORD error = GetLastError();
        // The system's words for the error, without their line end.
        wchar_t reason[512] = {};
        DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                      reason, 512, nullptr);
        while (length > 0 && (reason[length - 1] == L'\n' || reason[length - 1] == L'\r' || reason[length - 1] == L' ')) {
            reason[--length] = L'\0';
        }
        const wchar_t* hint = error == ERROR_MOD_NOT_FOUND
                                  ? L"the file, or a DLL it needs, was not found"
                                  : error == ERROR_BAD_EXE_FORMAT ? L"it is not a 64-bit DLL" : reason;
        fprintf(stderr, "odbcq: cannot load %ls: %ls (error %lu)\n", modulePath, hint, error);
        return false;
    }
    functions = FindOdbcExports(module);
    return true;
}

// Returns the result of the test, so that it can stand in an && chain ahead of the call it guards.
bool Require(const void* function, const char* name) {
    if (function != nullptr) return true;
    fprintf(stderr, "odbcq: the module does not export %s\n", name);
    return false;
}
