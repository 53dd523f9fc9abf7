// What the connection tests share: the driver's two connection exports and
// the call line the server double logs for RpcSQLDriverConnect.
#pragma once

#include <windows.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>

const char AccessDriver[] = "{Microsoft Access Driver (*.mdb)}";

// The text as the double's log writes a wide array (backslash and quote
// escaped).
inline std::string LogEscaped(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\\' || c == '"') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

inline std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The double's line for a connection string that arrived with its
// terminator (SQLDriverConnectW) or without it (SQLConnectW).
inline std::string DriverConnectLine(const std::string& hdbc, const std::string& hwnd, const std::string& composed,
                                     bool terminated, int outputCapacity, int completion) {
    size_t count = composed.size() + (terminated ? 1 : 0);
    return "RpcSQLDriverConnect hdbc=" + hdbc + " hwnd=" + hwnd + " szConnStrIn=[" + std::to_string(count) + "]\"" +
           LogEscaped(composed) + (terminated ? "\\0" : "") + "\" cbConnStrIn=" + std::to_string(count) +
           " cbConnStrOutMax=" + std::to_string(outputCapacity) + " fDriverCompletion=" + std::to_string(completion);
}

inline std::string ComposedForDriverConnect(const std::string& user, const std::string& password,
                                            const std::string& path) {
    return std::string("DRIVER=") + AccessDriver + ";UID=" + user + ";PWD=" + password + ";DBQ=" + path;
}

inline std::string ComposedForConnect(const std::string& path, const std::string& user, const std::string& password) {
    return std::string("DRIVER=") + AccessDriver + ";DBQ=" + path + ";UID=" + user + ";PWD=" + password + ";";
}
