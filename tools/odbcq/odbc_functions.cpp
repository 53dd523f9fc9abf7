// Looking up the ODBC functions of a module.
#include "odbc_functions.h"

#include <stdio.h>

namespace {

template <typename Function>
void Find(HMODULE module, const char* name, Function& target) {
    target = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

bool LoadOdbcFunctions(const wchar_t* modulePath, OdbcFunctions& f) {
    f.module = LoadLibraryW(modulePath);
    if (f.module == nullptr) {
        fprintf(stderr, "odbcq: cannot load %ls (error %lu)\n", modulePath, GetLastError());
        return false;
    }
    HMODULE m = f.module;
    Find(m, "SQLAllocEnv", f.AllocEnv);
    Find(m, "SQLAllocHandle", f.AllocHandle);
    Find(m, "SQLAllocConnect", f.AllocConnect);
    Find(m, "SQLAllocStmt", f.AllocStmt);
    Find(m, "SQLSetEnvAttr", f.SetEnvAttr);
    Find(m, "SQLConnectW", f.ConnectW);
    Find(m, "SQLDriverConnectW", f.DriverConnectW);
    Find(m, "SQLExecDirectW", f.ExecDirectW);
    Find(m, "SQLNumResultCols", f.NumResultCols);
    Find(m, "SQLRowCount", f.RowCount);
    Find(m, "SQLDescribeColW", f.DescribeColW);
    Find(m, "SQLBindCol", f.BindCol);
    Find(m, "SQLFetch", f.Fetch);
    Find(m, "SQLGetData", f.GetData);
    Find(m, "SQLGetDiagRecW", f.GetDiagRecW);
    Find(m, "SQLFreeStmt", f.FreeStmt);
    Find(m, "SQLFreeHandle", f.FreeHandle);
    Find(m, "SQLDisconnect", f.Disconnect);
    Find(m, "SQLFreeConnect", f.FreeConnect);
    Find(m, "SQLFreeEnv", f.FreeEnv);
    return true;
}

bool Require(const void* function, const char* name) {
    if (function != nullptr) return true;
    fprintf(stderr, "odbcq: the module does not export %s\n", name);
    return false;
}
