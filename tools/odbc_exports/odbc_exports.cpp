// Looking up the ODBC functions of a module by name.
#include "odbc_exports.h"

namespace {

// The pointer type is deduced from the field passed as target, so the untyped address takes that
// field's declared signature.
template <typename Function>
void Find(HMODULE module, const char* name, Function& target) {
    target = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

OdbcExports FindOdbcExports(HMODULE module) {
    OdbcExports f;
    f.module = module;
// One table entry gives both the name and the field: Fetch looks up "SQLFetch" and fills f.Fetch.
#define LUMETRA_FIND_ODBC_EXPORT(name) Find(module, "SQL" #name, f.name);
    LUMETRA_ODBC_EXPORTS(LUMETRA_FIND_ODBC_EXPORT)
#undef LUMETRA_FIND_ODBC_EXPORT
    return f;
}

// Names are compared exactly: a space after a comma becomes part of the next name.
std::string MissingExports(HMODULE module, const char* names) {
    std::string missing;
    std::string all = names;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(',', start);
        if (end == std::string::npos) end = all.size();
        std::string name = all.substr(start, end - start);
        if (GetProcAddress(module, name.c_str()) == nullptr) missing += (missing.empty() ? "" : ", ") + name;
        // After the last name this is size + 1, which ends the loop.
        start = end + 1;
    }
    return missing;
}
