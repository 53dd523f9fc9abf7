// The driver, its server double and the double's memory for the binding tests.
#include "binding_fixture.h"

#include <stdio.h>
#include <stdlib.h>

#include "debug_output.h"

// Runs the driver under test for a whole suite and shows each test what the driver made its server
// double do. Suite setup fills the static folder and export table that the suite's tests share;
// setup before a test resets the handles and the script and marks where the two logs end. Look
// reads both logs past those marks and sorts the new lines into pending lists, which NewCalls,
// NewPairs and NewCells hand out and empty. The free functions build the log lines a test expects
// and the buffers it passes.
DriverFolder BindingTest::folder_;
DriverExports BindingTest::driver_;
ScriptedHandles BindingTest::handles_(&BindingTest::folder_);

// A server in the field: a freed block stays bound to its column.
void BindingTest::SetUpTestSuite() { LoadFixtureDriver("binding", "keep-bound=1"); }

// The startup line goes into the folder before LoadDriver runs, so the double can find it when it
// starts. With "keep-bound=1" the script reads "startup keep-bound=1"; an empty startup writes no
// script at all.
void BindingTest::LoadFixtureDriver(const std::string& name, const std::string& startup) {
    folder_ = PrepareDriverFolder(name);
    if (!startup.empty()) WriteScript(folder_, "startup " + startup + "\n");
    LoadDriver(folder_);
    driver_.bindCol = DriverExport<BindColFunction>(folder_, "SQLBindCol");
    driver_.fetch = DriverExport<HandleFunction>(folder_, "SQLFetch");
    driver_.freeStmt = DriverExport<FreeStmtFunction>(folder_, "SQLFreeStmt");
    driver_.freeHandle = DriverExport<FreeHandleFunction>(folder_, "SQLFreeHandle");
    driver_.setParam = DriverExport<SetParamFunction>(folder_, "SQLSetParam");
    driver_.bindParam = DriverExport<SetParamFunction>(folder_, "SQLBindParam");
    driver_.bindParameter = DriverExport<BindParameterFunction>(folder_, "SQLBindParameter");
    driver_.paramData = DriverExport<ParamDataFunction>(folder_, "SQLParamData");
    driver_.putData = DriverExport<PutDataFunction>(folder_, "SQLPutData");
    driver_.execute = DriverExport<HandleFunction>(folder_, "SQLExecute");
    driver_.execDirect = DriverExport<ExecDirectFunction>(folder_, "SQLExecDirectW");
    driver_.allocStmt = DriverExport<AllocStmtFunction>(folder_, "SQLAllocStmt");
    driver_.allocHandle = DriverExport<AllocHandleFunction>(folder_, "SQLAllocHandle");
    // This export is a variable, not a function: the pointer leads to the driver's own flag, and
    // writing through it switches tracing in the loaded module.
    driver_.traceEnabled = DriverExport<volatile LONG*>(folder_, "TraceEnabled");
}

void BindingTest::TearDownTestSuite() {
    UnloadDriver(folder_);
    // The pointers lead into the module just unloaded, so they go back to null, where the checks
    // in SetUp would catch them.
    driver_ = DriverExports();
}

void BindingTest::SetUp() {
    ASSERT_NE(folder_.module, nullptr);
    ASSERT_NE(folder_.serverProcessId, 0u);
    ASSERT_NE(driver_.bindCol, nullptr);
    ASSERT_NE(driver_.fetch, nullptr);
    ASSERT_NE(driver_.freeStmt, nullptr);
    ASSERT_NE(driver_.freeHandle, nullptr);
    ASSERT_NE(driver_.setParam, nullptr);
    ASSERT_NE(driver_.bindParam, nullptr);
    ASSERT_NE(driver_.execute, nullptr);
    ASSERT_NE(driver_.execDirect, nullptr);
    ASSERT_NE(driver_.allocStmt, nullptr);
    ASSERT_NE(driver_.allocHandle, nullptr);
    ASSERT_NE(driver_.traceEnabled, nullptr);
    // The reset and the empty script come before the marks are taken, so anything they add to the
    // logs counts as already seen.
    handles_.Reset("");
    Script("");
    seenCalls_ = ReadCalls(folder_).size();
    seenLines_ = ReadLog(folder_).size();
    ClearDebugOutput();
}

// No fetch may ever write into a block the driver freed while its column
// was still bound (the double logs it when one does).
void BindingTest::TearDown() {
    *driver_.traceEnabled = 0;
    Strings lines = ReadLog(folder_);
    for (size_t i = seenLines_; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].find("# fetch wrote into a freed block"), std::string::npos) << lines[i];
    }
}

// New items are appended, not assigned, so what one look finds stays pending until a caller takes
// it. A line counts only if all its fields parse, and the two formats name the addresses in
// opposite order: "# column ColumnNumber=2 IndicatorAddress=4096 ValueAddress=8192" becomes the
// cell {2, 4096, 8192}, indicator first, while a pair holds the value first.
void BindingTest::Look() {
    Strings calls = handles_.TakeCalls(&seenCalls_);
    newCalls_.insert(newCalls_.end(), calls.begin(), calls.end());
    Strings lines = ReadLog(folder_);
    for (size_t i = seenLines_; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty() || line[0] != '#') continue;
        unsigned long long value = 0;
        unsigned long long indicator = 0;
        int column = 0;
        if (sscanf(line.c_str(), "# binding ServerValueAddress=%llu ServerIndicatorAddress=%llu", &value,
                   &indicator) == 2) {
            newPairs_.push_back(ServerPair{value, indicator});
        } else if (sscanf(line.c_str(), "# column ColumnNumber=%d IndicatorAddress=%llu ValueAddress=%llu", &column,
                          &indicator, &value) == 3) {
            newCells_.push_back(ServerCell{column, indicator, value});
        }
    }
    seenLines_ = lines.size();
}

Strings BindingTest::NewCalls() {
    Look();
    Strings calls;
    // The swap empties the pending list, so a call is handed out once; pairs and cells found by
    // the same look stay pending.
    calls.swap(newCalls_);
    return calls;
}

std::vector<ServerPair> BindingTest::NewPairs() {
    Look();
    // This also drops calls that earlier looks had gathered, so a test that needs them must take
    // NewCalls first. Pending cells are kept.
    newCalls_.clear();
    std::vector<ServerPair> pairs;
    pairs.swap(newPairs_);
    return pairs;
}

std::vector<ServerCell> BindingTest::NewCells() {
    Look();
    newCalls_.clear();
    std::vector<ServerCell> cells;
    cells.swap(newCells_);
    return cells;
}

void BindingTest::WriteServer(unsigned long long address, const void* bytes, size_t count) {
    // WriteProcessMemory needs both of these access rights on the target process.
    HANDLE server = OpenProcess(PROCESS_VM_WRITE | PROCESS_VM_OPERATION, FALSE, folder_.serverProcessId);
    ASSERT_NE(server, nullptr);
    SIZE_T written = 0;
    EXPECT_TRUE(WriteProcessMemory(server, reinterpret_cast<void*>(static_cast<uintptr_t>(address)), bytes, count,
                                   &written));
    CloseHandle(server);
}

void BindingTest::ReadServer(unsigned long long address, void* bytes, size_t count) {
    HANDLE server = OpenProcess(PROCESS_VM_READ, FALSE, folder_.serverProcessId);
    // A fatal assertion leaves only this function: bytes stays as it was and the calling test runs
    // on.
    ASSERT_NE(server, nullptr);
    SIZE_T read = 0;
    EXPECT_TRUE(ReadProcessMemory(server, reinterpret_cast<void*>(static_cast<uintptr_t>(address)), bytes, count, &read));
    CloseHandle(server);
}

std::string Hex(const void* bytes, size_t count) {
    std::string text;
    char digits[4];
    for (size_t i = 0; i < count; ++i) {
        snprintf(digits, sizeof(digits), "%02x", static_cast<const unsigned char*>(bytes)[i]);
        text += digits;
    }
    return text;
}

std::string Zeros(size_t count) { return std::string(count * 2, '0'); }

// The bytes come out in memory order, so 1 gives "01000000" with the four-byte little-endian long
// of Windows.
std::string HexOf(long value) { return Hex(&value, sizeof(value)); }

// The count is in bytes, half the number of hex digits: "01000000", 4096 and 4 give
// "RpcReadServerMemory ClientBuffer=[4]01000000 ServerAddress=4096 ByteCount=4".
std::string ReadLine(const std::string& hexContent, unsigned long long address, int count) {
    return "RpcReadServerMemory ClientBuffer=[" + std::to_string(count) + "]" + hexContent +
           " ServerAddress=" + std::to_string(address) + " ByteCount=" + std::to_string(count);
}

std::string WriteLine(const std::string& hexContent, unsigned long long address, int count) {
    return "RpcWriteServerMemory ClientBuffer=[" + std::to_string(count) + "]" + hexContent +
           " ServerAddress=" + std::to_string(address) + " ByteCount=" + std::to_string(count);
}

std::string FreeLine(unsigned long long address) {
    return "RpcFreeServerMemory ServerAddress=" + std::to_string(address);
}

// The value buffer comes before the indicator, which matters when the lines are compared as a
// sequence.
Strings FreeLines(const ServerPair& pair) { return {FreeLine(pair.value), FreeLine(pair.indicator)}; }

std::string ArmLine(const ServerPair& pair) { return WriteLine("a5a5a5a5", pair.indicator, 4); }

Strings Join(std::initializer_list<Strings> parts) {
    Strings lines;
    for (const Strings& part : parts) lines.insert(lines.end(), part.begin(), part.end());
    return lines;
}

void* ProtectedPage(DWORD protection) {
    // The page starts out writable and gets its protection afterwards. It is zero-filled, null if
    // the allocation fails, and belongs to the caller.
    void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    DWORD old = 0;
    if (page != nullptr) VirtualProtect(page, 4096, protection, &old);
    return page;
}
