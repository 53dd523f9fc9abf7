// A second client process for tests: loads the driver DLL named on its
// command line, allocates an environment, prints one line
// "pid=<n> result=<r> handle=<h>", then waits for its standard input to close
// (or for a line) and unloads the driver; with "--exit-loaded" after the DLL
// it ends the process with the driver still loaded, as many applications do.
#include <windows.h>
#include <sql.h>

#include <stdio.h>
#include <wchar.h>

typedef SQLRETURN(SQL_API* AllocEnvFunction)(SQLHENV*);

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    HMODULE driver = LoadLibraryW(argv[1]);
    if (driver == nullptr) {
        printf("load failed %lu\n", GetLastError());
        return 1;
    }
    auto allocEnv = reinterpret_cast<AllocEnvFunction>(reinterpret_cast<void*>(GetProcAddress(driver, "SQLAllocEnv")));
    SQLHENV environment = nullptr;
    SQLRETURN result = allocEnv != nullptr ? allocEnv(&environment) : SQL_ERROR;
    printf("pid=%lu result=%d handle=%lld\n", GetCurrentProcessId(), result, (long long)(INT_PTR)environment);
    fflush(stdout);
    char line[16];
    fgets(line, sizeof(line), stdin);
    if (argc > 2 && wcscmp(argv[2], L"--exit-loaded") == 0) return 0;
    FreeLibrary(driver);
    return 0;
}
