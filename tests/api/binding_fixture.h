// The driver with the server double, for the tests of bound columns, bound
// parameters and statement allocation: the driver's exports, its handles
// with the server values a test chooses, the double's call log as it grows,
// the addresses of the buffers the double allocated for bindings, and
// direct access to those buffers in the double's memory.
#pragma once

#include <windows.h>
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_folder.h"
#include "scripted_handles.h"

using Strings = std::vector<std::string>;

typedef SQLRETURN(SQL_API* BindColFunction)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
typedef SQLRETURN(SQL_API* HandleFunction)(SQLHSTMT);
typedef SQLRETURN(SQL_API* FreeStmtFunction)(SQLHSTMT, SQLUSMALLINT);
typedef SQLRETURN(SQL_API* FreeHandleFunction)(SQLSMALLINT, SQLHANDLE);
typedef SQLRETURN(SQL_API* SetParamFunction)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN, SQLSMALLINT,
                                             SQLPOINTER, SQLLEN*);
typedef SQLRETURN(SQL_API* BindParameterFunction)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT,
                                                  SQLULEN, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
typedef SQLRETURN(SQL_API* ParamDataFunction)(SQLHSTMT, SQLPOINTER*);
typedef SQLRETURN(SQL_API* PutDataFunction)(SQLHSTMT, SQLPOINTER, SQLLEN);
typedef SQLRETURN(SQL_API* ExecDirectFunction)(SQLHSTMT, SQLWCHAR*, SQLINTEGER);
typedef SQLRETURN(SQL_API* AllocStmtFunction)(SQLHDBC, SQLHSTMT*);
typedef SQLRETURN(SQL_API* AllocHandleFunction)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);

// The value and indicator buffers the double allocated for one binding.
struct ServerPair {
    unsigned long long value = 0;
    unsigned long long indicator = 0;
};

// The cell the double keeps for a column bound through the extension
// (RpcExtBindCol), which the test writes into as the hosted driver would.
struct ServerCell {
    int column = 0;
    unsigned long long indicator = 0;
    unsigned long long value = 0;
};

struct DriverExports {
    BindColFunction bindCol = nullptr;
    HandleFunction fetch = nullptr;
    FreeStmtFunction freeStmt = nullptr;
    FreeHandleFunction freeHandle = nullptr;
    SetParamFunction setParam = nullptr;
    SetParamFunction bindParam = nullptr;
    BindParameterFunction bindParameter = nullptr;
    ParamDataFunction paramData = nullptr;
    PutDataFunction putData = nullptr;
    HandleFunction execute = nullptr;
    ExecDirectFunction execDirect = nullptr;
    AllocStmtFunction allocStmt = nullptr;
    AllocHandleFunction allocHandle = nullptr;
    volatile LONG* traceEnabled = nullptr;
};

class BindingTest : public testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    // Loads the driver from a folder of that name, the double started with
    // the given startup values (see tests/double/main.cpp).
    static void LoadFixtureDriver(const std::string& name, const std::string& startup);
    void SetUp() override;
    void TearDown() override;

    static void Script(const std::string& text) { handles_.Script(text); }

    // The calls logged since the last look, without the allocations of the
    // test's handles; the addresses of bindings made meanwhile are collected
    // for NewPairs.
    Strings NewCalls();
    // The binding addresses logged since the last look; the calls logged
    // meanwhile are passed over.
    std::vector<ServerPair> NewPairs();
    // The same for the cells of columns bound through the extension.
    std::vector<ServerCell> NewCells();

    // The double's memory.
    static void WriteServer(unsigned long long address, const void* bytes, size_t count);
    static void ReadServer(unsigned long long address, void* bytes, size_t count);
    static void WriteServerIndicator(unsigned long long address, long value) {
        WriteServer(address, &value, sizeof(value));
    }

    // The driver's handle of that type whose server value is value, allocated
    // on first use in the test (see scripted_handles.h).
    static SQLHANDLE ServerHandle(SQLSMALLINT type, unsigned long long value) { return handles_.Handle(type, value); }
    static SQLHSTMT Statement(unsigned long long value) { return ServerHandle(SQL_HANDLE_STMT, value); }

    static DriverFolder folder_;
    static DriverExports driver_;

private:
    void Look();
    static ScriptedHandles handles_;
    size_t seenCalls_ = 0;
    size_t seenLines_ = 0;
    Strings newCalls_;
    std::vector<ServerPair> newPairs_;
    std::vector<ServerCell> newCells_;
};

// Expected log lines of the memory procedures and the frees.
std::string ReadLine(const std::string& hexContent, unsigned long long address, int count);
std::string WriteLine(const std::string& hexContent, unsigned long long address, int count);
std::string FreeLine(unsigned long long address);
// The mark of a new binding's indicator as unwritten.
std::string ArmLine(const ServerPair& pair);
Strings FreeLines(const ServerPair& pair);
std::string Hex(const void* bytes, size_t count);
std::string Zeros(size_t count);
std::string HexOf(long value);

// Appends the lines of more to lines.
Strings Join(std::initializer_list<Strings> parts);

// A page of the given protection (PAGE_READONLY, PAGE_NOACCESS), for a
// buffer that faults when the driver or the run time touches it.
void* ProtectedPage(DWORD protection);
