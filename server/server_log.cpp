// The server's debugger-output log.
#include "server_log.h"

#include <windows.h>

#include <stdarg.h>
#include <stdio.h>

void ServerLog(const wchar_t* format, ...) {
    wchar_t line[512];
    int prefix = _snwprintf(line, 64, L"LumetraOdbcJetServer %lu: ", GetCurrentProcessId());
    if (prefix < 0) prefix = 0;
    va_list arguments;
    va_start(arguments, format);
    // Room is kept for the line feed and the terminator.
    int text = _vsnwprintf(line + prefix, 512 - prefix - 2, format, arguments);
    va_end(arguments);
    int end = text < 0 ? 512 - 3 : prefix + text;
    line[end] = L'\n';
    line[end + 1] = L'\0';
    OutputDebugStringW(line);
}
