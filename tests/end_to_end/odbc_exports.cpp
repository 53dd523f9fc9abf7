// Looking up the tests' ODBC functions by name.
#include "odbc_exports.h"

namespace {

// The pointer type is deduced from the field passed in, so each address is cast to that field's
// declared signature. Nothing checks that the export really has it.
template <typename Function>
void Find(HMODULE module, const char* name, Function& target) {
    // A name the module lacks leaves the target null. The step through void* avoids compiler
    // warnings about casting between unlike function types.
    target = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

OdbcExports FindOdbcExports(HMODULE m) {
    OdbcExports f{};
    Find(m, "SQLAllocEnv", f.AllocEnv);
    Find(m, "SQLAllocHandle", f.AllocHandle);
    Find(m, "SQLSetEnvAttr", f.SetEnvAttr);
    Find(m, "SQLConnectW", f.ConnectW);
    Find(m, "SQLDriverConnectW", f.DriverConnectW);
    Find(m, "SQLExecDirectW", f.ExecDirectW);
    Find(m, "SQLNumResultCols", f.NumResultCols);
    Find(m, "SQLDescribeColW", f.DescribeColW);
    Find(m, "SQLBindCol", f.BindCol);
    Find(m, "SQLFetch", f.Fetch);
    Find(m, "SQLGetData", f.GetData);
    Find(m, "SQLColumnsW", f.ColumnsW);
    Find(m, "SQLTablesW", f.TablesW);
    Find(m, "SQLGetDiagRecW", f.GetDiagRecW);
    Find(m, "SQLFreeStmt", f.FreeStmt);
    Find(m, "SQLFreeHandle", f.FreeHandle);
    Find(m, "SQLDisconnect", f.Disconnect);
    return f;
}

// Names are cut at commas and not trimmed: "SQLFetch, SQLGetData" would look up " SQLGetData" with
// its space and report it missing.
std::string MissingExports(HMODULE module, const char* names) {
    std::string missing;
    std::string all = names;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(',', start);
        if (end == std::string::npos) end = all.size();
        std::string name = all.substr(start, end - start);
        if (GetProcAddress(module, name.c_str()) == nullptr) missing += (missing.empty() ? "" : ", ") + name;
        // After the last name this is one past the size, which ends the loop.
        start = end + 1;
    }
    return missing;
}
