// The test double's 63 remote procedures.  Each one records what arrived and
// answers as the script says; nothing here is ODBC.  The memory procedures
// and the two binding procedures work on real memory of this process, so
// that a client can bind, write, read and free as with a real server.
//
// The double also keeps which block each column of a statement is bound
// to, as a hosted driver would: our server unbinds a column when its block
// is freed; with keep-bound=1 (a server in the field) the column stays
// bound, and a fetch writes into the freed block and logs
// "# fetch wrote into a freed block ...", which no test may ever see.
#include <windows.h>
#include <sql.h>
#include <sqlext.h>

#include <string.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "LumetraOdbcExt.h"  // ServerAddress, beside the first interface
#include "LumetraOdbcRpc.h"
#include "call_record.h"
#include "transport/wire_names.h"

// Records the arguments of each remote call, then answers with the script's outputs and result,
// mostly falling back to 0 where the script gives none. What outlives a call is the memory behind
// bindings: Blocks holds the live blocks, BoundColumns ties a statement's column to a block, and
// FreedBlocks keeps blocks that were freed while a column still pointed at them. Binding adds to
// these, a fetch writes through them, and freeing memory, unbinding or freeing a statement takes
// entries out. RpcShutdownServer only signals ShutdownRequested.
extern HANDLE ShutdownRequested;

namespace {

// Guards Blocks, FreedBlocks and BoundColumns together, since a free or an unbind can change more
// than one of them. It is not recursive: AllocateBinding takes it and must be called without it,
// while DropUnboundFreedBlocks expects it to be held.
std::mutex BlocksLock;
// An address leaves this set at its first free, so a second free of it finds nothing and touches
// no memory. Parameter blocks from RpcSQLSetParam are in here beside the column blocks.
std::set<ServerAddress> Blocks;  // value buffers handed out by the binding procedures
// Blocks freed while their column stayed bound (keep-bound=1): kept
// allocated, so that the fetch's write harms nothing but is seen.
std::set<ServerAddress> FreedBlocks;
// The block and value length each column of a statement is bound to.
struct BoundColumn {
    // 0 means no block; RpcSQLBindCol stores no binding with it.
    ServerAddress value = 0;
    // The BufferLength as the client sent it, not rounded; each fetch works out the indicator's
    // place from it again.
    long length = 0;
};
// Keyed by statement and column number, so binding a column again replaces its entry, and two
// statements can each have a column 1.
std::map<std::pair<hyper, short>, BoundColumn> BoundColumns;

// One block holding a value buffer and, directly after it (4-byte aligned),
// its 32-bit indicator.
void AllocateBinding(long valueLength, ServerAddress* valueAddress, ServerAddress* indicatorAddress) {
    // Rounds up to a multiple of 4: 5 becomes 8 and 8 stays 8. Zero or a negative length gives 0,
    // which puts the indicator at the start of the block. FetchIntoBoundColumns repeats this sum
    // to find the indicator, so the two must change together.
    long rounded = valueLength > 0 ? (valueLength + 3) & ~3L : 0;
    // The 4 extra bytes are the indicator: a length of 5 takes 12 bytes, with the indicator at
    // offset 8.
    unsigned char* block = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, rounded + 4));
    // On failure both addresses are left alone, so callers set them to 0 first and read a 0 as no
    // block.
    if (block == nullptr) return;
    *valueAddress = reinterpret_cast<ServerAddress>(block);
    *indicatorAddress = reinterpret_cast<ServerAddress>(block + rounded);
    // The lock covers just the insert and is released on return, which lets RpcSQLBindCol take it
    // again for BoundColumns.
    std::lock_guard<std::mutex> hold(BlocksLock);
    Blocks.insert(*valueAddress);
}

// The cast through ULONG_PTR brings the number to this process's pointer width. Nothing is looked
// up here; whether the address may be used is for the caller to decide.
void* BlockPointer(ServerAddress value) { return reinterpret_cast<void*>(static_cast<ULONG_PTR>(value)); }

// A 32-bit indicator no hosted driver writes: what the client marks a
// column's indicator with before a fetch.
const long UnwrittenIndicator = static_cast<long>(0xA5A5A5A5UL);

// A statement's fetch as a hosted driver makes it: every bound column is
// written when it succeeds, its indicator at least (a value as long as its
// buffer, where the indicator is still marked unwritten and the script does
// not say unwritten=1), and a freed block too, which the log reports.
void FetchIntoBoundColumns(hyper statement, const CallRecord& call) {
    // Settled once for the whole fetch. SQL_SUCCEEDED accepts SQL_SUCCESS and
    // SQL_SUCCESS_WITH_INFO, so a scripted SQL_NO_DATA leaves the indicators of live blocks as
    // they are.
    bool write = !call.Has("unwritten") && SQL_SUCCEEDED(call.Result());
    // Held for the whole loop, so that no other call can free a block between the look into the
    // sets and the write.
    std::lock_guard<std::mutex> hold(BlocksLock);
    for (const auto& entry : BoundColumns) {
        if (entry.first.first != statement) continue;
        // The same rounding as in AllocateBinding: a length of 10 puts the indicator at offset 12.
        long rounded = entry.second.length > 0 ? (entry.second.length + 3) & ~3L : 0;
        // Only the address is formed here. It may be one the script gave to RpcSQLBindCol, so it
        // must not be read until one of the sets is known to hold the block; that is why Blocks is
        // asked before the indicator is compared below.
        long* indicator = reinterpret_cast<long*>(static_cast<unsigned char*>(BlockPointer(entry.second.value)) + rounded);
        // This test does not depend on write, so the log line appears even for a fetch that is
        // scripted to fail. The block is still allocated, because FreedBlocks keeps it as long as
        // a column refers to it. In the other branch an indicator that no longer holds the mark is
        // left alone, so a value a test has put there survives the fetch.
        if (FreedBlocks.count(entry.second.value) != 0) {
            // Covers the value and its indicator: 8 + 4 = 12 bytes for a length of 5.
            memset(BlockPointer(entry.second.value), 0xDD, static_cast<size_t>(rounded + 4));
            WriteLogLine("# fetch wrote into a freed block ServerAddress=" + std::to_string(entry.second.value) +
                         " ColumnNumber=" + std::to_string(entry.first.second));
        } else if (write && Blocks.count(entry.second.value) != 0 && *indicator == UnwrittenIndicator) {
            *indicator = entry.second.length;
        }
    }
}

// Freed blocks that no column is bound to any more really go; the lock is held.
void DropUnboundFreedBlocks() {
    // The loop moves on by itself only when a block stays; after an erase it goes on from the
    // position that erase returns, since the old iterator is no longer valid.
    for (auto block = FreedBlocks.begin(); block != FreedBlocks.end();) {
        // The search covers the columns of all statements, because FreedBlocks holds bare
        // addresses and does not say whose column kept them.
        bool bound = false;
        for (const auto& entry : BoundColumns) bound = bound || entry.second.value == *block;
        if (bound) {
            ++block;
        } else {
            // Must come before the erase, as the address is read through the iterator.
            HeapFree(GetProcessHeap(), 0, BlockPointer(*block));
            block = FreedBlocks.erase(block);
        }
    }
}

// Forgets the columns of one statement, once it has been freed or unbound with success. Live
// blocks stay allocated, because the client gives them back itself through RpcFreeServerMemory;
// those it has already given back are released here.
void UnbindStatementColumns(hyper statement) {
    std::lock_guard<std::mutex> hold(BlocksLock);
    for (auto entry = BoundColumns.begin(); entry != BoundColumns.end();) {
        // Either way the walk continues with the entry after this one: erase returns it, and
        // std::next steps to it.
        entry = entry->first.first == statement ? BoundColumns.erase(entry) : std::next(entry);
    }
    // Has to follow the loop, when this statement's entries can no longer make a block look bound.
    // It relies on the lock taken above.
    DropUnboundFreedBlocks();
}

// A comment line of the log with the addresses a binding procedure returned,
// so that a test can put data into the server's buffers.
void LogBindingAddresses(ServerAddress valueAddress, ServerAddress indicatorAddress) {
    // The numbers are decimal, and both are 0 when no block could be allocated and the script gave
    // no address.
    WriteLogLine("# binding ServerValueAddress=" + std::to_string(valueAddress) +
                 " ServerIndicatorAddress=" + std::to_string(indicatorAddress));
}

}  // namespace

long RpcInitServer(void) {
    CallRecord call("RpcInitServer");
    call.Finish();
    // The argument is the answer for a script that gives no result; other procedures here pass 1
    // or 0 in the same way, or nothing.
    return call.Result(WireServerInitialised);
}

long RpcShutdownServer(void) {
    CallRecord call("RpcShutdownServer");
    call.Finish();
    // Signalled whatever result the script gives, so a shutdown that is scripted to fail still
    // asks for the end of the process.
    SetEvent(ShutdownRequested);
    return call.Result(1);
}

long RpcReadServerMemory(byte* ClientBuffer, ServerAddress Address, long ByteCount) {
    CallRecord call("RpcReadServerMemory");
    // The buffer is recorded as it arrived, before the read replaces its contents.
    call.Bytes("ClientBuffer", ClientBuffer, ByteCount).Value("ServerAddress", Address).Value("ByteCount", ByteCount);
    call.Finish();
    // Scripted bytes take the place of the read and Address is not touched, so a test can use an
    // address that points to nothing.
    if (call.Has("ClientBuffer")) {
        call.OutBytes("ClientBuffer", ClientBuffer, ByteCount);
        return call.Result(1);
    }
    SIZE_T copied = 0;
    // ReadProcessMemory returns FALSE for memory that cannot be read, where a plain memcpy would
    // raise an access violation. A ByteCount of 0 or less counts as a failure without the call
    // being made.
    BOOL ok = ByteCount > 0 && ReadProcessMemory(GetCurrentProcess(), BlockPointer(Address), ClientBuffer, ByteCount, &copied);
    return call.Result(ok ? 1 : 0);
}

long RpcWriteServerMemory(byte* ClientBuffer, ServerAddress Address, long ByteCount) {
    CallRecord call("RpcWriteServerMemory");
    call.Bytes("ClientBuffer", ClientBuffer, ByteCount).Value("ServerAddress", Address).Value("ByteCount", ByteCount);
    call.Finish();
    SIZE_T copied = 0;
    // The write is made whatever result the script gives, so a call that reports failure may still
    // have changed the memory. A bad address or a ByteCount of 0 or less is handled as in
    // RpcReadServerMemory.
    BOOL ok = ByteCount > 0 && WriteProcessMemory(GetCurrentProcess(), BlockPointer(Address), ClientBuffer, ByteCount, &copied);
    return call.Result(ok ? 1 : 0);
}

// Gives back a block made by RpcSQLBindCol or RpcSQLSetParam. The lock is held from the lookup to
// the release, so a fetch on another thread cannot come in between.
long RpcFreeServerMemory(ServerAddress Address) {
    CallRecord call("RpcFreeServerMemory");
    call.Value("ServerAddress", Address);
    call.Finish();
    std::lock_guard<std::mutex> hold(BlocksLock);
    // An address that is not a live block, or was freed before, gets the same default answer of 1,
    // and nothing is released.
    if (Blocks.erase(Address) == 0) return call.Result(1);
    bool stillBound = false;
    // The call carries only an address, so the columns of all statements are searched. A parameter
    // block normally matches none of them and goes straight to HeapFree.
    for (auto entry = BoundColumns.begin(); entry != BoundColumns.end();) {
        if (entry->second.value != Address) {
            ++entry;
        } else if (Settings.keepBound) {
            // The entry stays in BoundColumns, so the block has to outlive this call and must not
            // reach HeapFree below.
            stillBound = true;
            ++entry;
        } else {
            entry = BoundColumns.erase(entry);  // our server unbinds the column first
        }
    }
    if (stillBound) {
        // As the memory stays allocated, the heap cannot hand out the same address for a new block
        // while a column still refers to the old one. DropUnboundFreedBlocks releases it once the
        // last such column is unbound or bound elsewhere.
        FreedBlocks.insert(Address);
    } else {
        HeapFree(GetProcessHeap(), 0, BlockPointer(Address));
    }
    return call.Result(1);
}

short RpcSQLDriverConnect(hyper hdbc, hyper hwnd, wchar_t* szConnStrIn, short cbConnStrIn, wchar_t* szConnStrOut,
                          short cbConnStrOutMax, short* pcbConnStrOut, short fDriverCompletion) {
    CallRecord call("RpcSQLDriverConnect");
    call.Value("hdbc", hdbc).Value("hwnd", hwnd).Wide("szConnStrIn", szConnStrIn, cbConnStrIn)
        .Value("cbConnStrIn", cbConnStrIn).Value("cbConnStrOutMax", cbConnStrOutMax)
        .Value("fDriverCompletion", fDriverCompletion);
    call.Finish();
    // The length in pcbConnStrOut is scripted apart from the text, so a test can report a longer
    // string than the buffer takes.
    call.OutWide("szConnStrOut", szConnStrOut, cbConnStrOutMax);
    *pcbConnStrOut = 0;
    call.Out("pcbConnStrOut", pcbConnStrOut);
    return static_cast<short>(call.Result());
}

short RpcSQLAllocConnect(hyper EnvironmentHandle, hyper* ConnectionHandle) {
    CallRecord call("RpcSQLAllocConnect");
    call.Value("EnvironmentHandle", EnvironmentHandle);
    call.Finish();
    *ConnectionHandle = 0;
    // Without a scripted handle the client gets 0, whatever the result says.
    call.Out("ConnectionHandle", ConnectionHandle);
    return static_cast<short>(call.Result());
}

short RpcSQLAllocEnv(hyper* EnvironmentHandle) {
    CallRecord call("RpcSQLAllocEnv");
    call.Finish();
    *EnvironmentHandle = 0;
    // The number comes from the script alone; the double keeps no list of handles and does not
    // check them in later calls.
    call.Out("EnvironmentHandle", EnvironmentHandle);
    return static_cast<short>(call.Result());
}

short RpcSQLAllocHandle(short HandleType, hyper InputHandle, hyper* OutputHandle) {
    CallRecord call("RpcSQLAllocHandle");
    call.Value("HandleType", HandleType).Value("InputHandle", InputHandle);
    call.Finish();
    *OutputHandle = 0;
    // HandleType is recorded but plays no part in the answer, so a script for a statement and one
    // for a connection work alike.
    call.Out("OutputHandle", OutputHandle);
    return static_cast<short>(call.Result());
}

short RpcSQLAllocStmt(hyper ConnectionHandle, hyper* StatementHandle) {
    CallRecord call("RpcSQLAllocStmt");
    call.Value("ConnectionHandle", ConnectionHandle);
    call.Finish();
    *StatementHandle = 0;
    call.Out("StatementHandle", StatementHandle);
    return static_cast<short>(call.Result());
}

// Makes a block for the column, lets the script replace the addresses, and remembers the binding
// only when the result is a success. The client writes and reads the block through the memory
// procedures and frees it with RpcFreeServerMemory.
short RpcSQLBindCol(hyper StatementHandle, short ColumnNumber, short TargetType, ServerAddress* ServerValueAddress,
                    long BufferLength, ServerAddress* ServerIndicatorAddress) {
    CallRecord call("RpcSQLBindCol");
    call.Value("StatementHandle", StatementHandle).Value("ColumnNumber", ColumnNumber).Value("TargetType", TargetType)
        .Value("BufferLength", BufferLength);
    call.Finish();
    *ServerValueAddress = 0;
    *ServerIndicatorAddress = 0;
    // Comes before the two Out calls, so that the real addresses are the defaults and scripted
    // ones replace them.
    AllocateBinding(BufferLength, ServerValueAddress, ServerIndicatorAddress);
    call.Out("ServerValueAddress", ServerValueAddress);
    call.Out("ServerIndicatorAddress", ServerIndicatorAddress);
    // Logs the addresses as the client will receive them, scripted or real.
    LogBindingAddresses(*ServerValueAddress, *ServerIndicatorAddress);
    short result = static_cast<short>(call.Result());
    // A failed bind must leave the column's earlier binding in force, and with an address of 0
    // there is no block for a fetch to write into.
    if (SQL_SUCCEEDED(result) && *ServerValueAddress != 0) {
        // Taken only after AllocateBinding has released it; holding it across that call would lock
        // the mutex twice on one thread.
        std::lock_guard<std::mutex> hold(BlocksLock);
        // Replaces an earlier binding of the same column. A live old block stays in Blocks until
        // the client frees it.
        BoundColumns[std::make_pair(StatementHandle, ColumnNumber)] = BoundColumn{*ServerValueAddress, BufferLength};
        // The replacement may have removed the last reference to a block freed under keep-bound=1:
        // when column 1 moves from such a block to a new one, the old one is released here.
        DropUnboundFreedBlocks();
    }
    return result;
}

short RpcSQLSetEnvAttrData(hyper EnvironmentHandle, long Attribute, byte* Value, long StringLength) {
    CallRecord call("RpcSQLSetEnvAttrData");
    call.Value("EnvironmentHandle", EnvironmentHandle).Value("Attribute", Attribute).Value("StringLength", StringLength);
    call.Finish();
    // Value is filled from the script, with StringLength as its room; what the buffer held on
    // arrival is not recorded.
    call.OutBytes("Value", Value, StringLength);
    return static_cast<short>(call.Result());
}

short RpcSQLSetEnvAttrInt(hyper EnvironmentHandle, long Attribute, long Value, long StringLength) {
    CallRecord call("RpcSQLSetEnvAttrInt");
    call.Value("EnvironmentHandle", EnvironmentHandle).Value("Attribute", Attribute).Value("Value", Value)
        .Value("StringLength", StringLength);
    call.Finish();
    return static_cast<short>(call.Result());
}

short RpcSQLConnect(hyper ConnectionHandle, wchar_t* ServerName, short NameLength1, wchar_t* UserName,
                    short NameLength2, wchar_t* Authentication, short NameLength3) {
    CallRecord call("RpcSQLConnect");
    // Each text is recorded by means of its own count, and the count once more as a number, so a
    // test can check both.
    call.Value("ConnectionHandle", ConnectionHandle).Wide("ServerName", ServerName, NameLength1)
        .Value("NameLength1", NameLength1).Wide("UserName", UserName, NameLength2).Value("NameLength2", NameLength2)
        .Wide("Authentication", Authentication, NameLength3).Value("NameLength3", NameLength3);
    call.Finish();
    return static_cast<short>(call.Result());
}

short RpcSQLGetInfoData(hyper ConnectionHandle, short InfoType, byte* InfoValue, short BufferLength,
                        short* StringLength) {
    CallRecord call("RpcSQLGetInfoData");
    call.Value("ConnectionHandle", ConnectionHandle).Value("InfoType", InfoType).Value("BufferLength", BufferLength);
    call.Finish();
    call.OutBytes("InfoValue", InfoValue, BufferLength);
    *StringLength = 0;
    call.Out("StringLength", StringLength);
    return static_cast<short>(call.Result());
}

short RpcSQLGetInfoInt(hyper ConnectionHandle, short InfoType, long* InfoValue, short BufferLength,
                       short* StringLength) {
    CallRecord call("RpcSQLGetInfoInt");
    call.Value("ConnectionHandle", ConnectionHandle).Value("InfoType", InfoType).Value("BufferLength", BufferLength);
    call.Finish();
    *InfoValue = 0;
    *StringLength = 0;
    // InfoValue is a single long in this form, so BufferLength is recorded but limits nothing.
    call.Out("InfoValue", InfoValue);
    call.Out("StringLength", StringLength);
    return static_cast<short>(call.Result());
}

// Procedures that carry one handle and nothing else.
#define HANDLE_ONLY_PROCEDURE(procedure, parameter)      \
    short procedure(hyper parameter) {                   \
        CallRecord call(#procedure);                     \
        call.Value(#parameter, parameter);               \
        call.Finish();                                   \
        return static_cast<short>(call.Result());        \
    }

// The second name is also the name in the log, through the # operator, so renaming it changes what
// tests see. RpcSQLCloseCursor leaves BoundColumns alone, since in ODBC bindings outlast a closed
// cursor.
HANDLE_ONLY_PROCEDURE(RpcSQLCancel, StatementHandle)
HANDLE_ONLY_PROCEDURE(RpcSQLCloseCursor, StatementHandle)
HANDLE_ONLY_PROCEDURE(RpcSQLDisconnect, ConnectionHandle)
HANDLE_ONLY_PROCEDURE(RpcSQLExecute, StatementHandle)

short RpcSQLFetch(hyper StatementHandle) {
    CallRecord call("RpcSQLFetch");
    call.Value("StatementHandle", StatementHandle);
    call.Finish();
    // This step is why the fetch does not use the macro above. It runs before the return, so the
    // client finds the indicators written when its call comes back.
    FetchIntoBoundColumns(StatementHandle, call);
    return static_cast<short>(call.Result());
}
// Freeing a connection or an environment does not touch BoundColumns; the statements have to be
// freed or unbound for that. The handle of RpcSQLMoreResults is logged as hstmt.
HANDLE_ONLY_PROCEDURE(RpcSQLFreeConnect, ConnectionHandle)
HANDLE_ONLY_PROCEDURE(RpcSQLFreeEnv, EnvironmentHandle)
HANDLE_ONLY_PROCEDURE(RpcSQLMoreResults, hstmt)

short RpcSQLColAttributeText(hyper StatementHandle, short ColumnNumber, short FieldIdentifier,
                             byte* CharacterAttribute, short BufferLength, short* StringLength,
                             long* NumericAttribute) {
    CallRecord call("RpcSQLColAttributeText");
    call.Value("StatementHandle", StatementHandle).Value("ColumnNumber", ColumnNumber)
        .Value("FieldIdentifier", FieldIdentifier).Value("BufferLength", BufferLength);
    call.Finish();
    // Text and number can be answered in the same call; a script for a text attribute may leave
    // the number at 0.
    call.OutBytes("CharacterAttribute", CharacterAttribute, BufferLength);
    *StringLength = 0;
    *NumericAttribute = 0;
    call.Out("StringLength", StringLength);
    call.Out("NumericAttribute", NumericAttribute);
    return static_cast<short>(call.Result());
}

short RpcSQLColAttributeNumeric(hyper StatementHandle, short ColumnNumber, short FieldIdentifier,
                                long CharacterAttribute, short BufferLength, short* StringLength,
                                long* NumericAttribute) {
    CallRecord call("RpcSQLColAttributeNumeric");
    // CharacterAttribute is a plain long passed by value here, so it is recorded as an argument
    // and cannot carry an answer.
    call.Value("StatementHandle", StatementHandle).Value("ColumnNumber", ColumnNumber)
        .Value("FieldIdentifier", FieldIdentifier).Value("CharacterAttribute", CharacterAttribute)
        .Value("BufferLength", BufferLength);
    call.Finish();
    *StringLength = 0;
    *NumericAttribute = 0;
    call.Out("StringLength", StringLength);
    call.Out("NumericAttribute", NumericAttribute);
    return static_cast<short>(call.Result());
}

short RpcSQLFreeStmt(hyper StatementHandle, short Option) {
    CallRecord call("RpcSQLFreeStmt");
    call.Value("StatementHandle", StatementHandle).Value("Option", Option);
    call.Finish();
    short result = static_cast<short>(call.Result());
    // SQL_CLOSE and SQL_RESET_PARAMS keep the columns bound, as in ODBC, and so does a result that
    // is scripted to fail.
    if (SQL_SUCCEEDED(result) && (Option == SQL_DROP || Option == SQL_UNBIND)) UnbindStatementColumns(StatementHandle);
    return result;
}

short RpcSQLNumResultCols(hyper StatementHandle, short* ColumnCount) {
    CallRecord call("RpcSQLNumResultCols");
    call.Value("StatementHandle", StatementHandle);
    call.Finish();
    *ColumnCount = 0;
    // The default of 0 is what ODBC reports for a statement without a result set, so a test that
    // fetches through a driver usually has to script this.
    call.Out("ColumnCount", ColumnCount);
    return static_cast<short>(call.Result());
}

short RpcSQLRowCount(hyper StatementHandle, long* RowCount) {
    CallRecord call("RpcSQLRowCount");
    call.Value("StatementHandle", StatementHandle);
    call.Finish();
    *RowCount = 0;
    // ODBC uses -1 for a count that is not available; a script has to give it, as the default is
    // 0.
    call.Out("RowCount", RowCount);
    return static_cast<short>(call.Result());
}

short RpcSQLCopyDesc(hyper SourceDescHandle, hyper TargetDescHandle) {
    CallRecord call("RpcSQLCopyDesc");
    // Both handles are only recorded: the double has no descriptors, so nothing is copied.
    call.Value("SourceDescHandle", SourceDescHandle).Value("TargetDescHandle", TargetDescHandle);
    call.Finish();
    return static_cast<short>(call.Result());
}

short RpcSQLEndTran(short HandleType, hyper Handle, short CompletionType) {
    CallRecord call("RpcSQLEndTran");
    // There is no transaction to end, and a commit and a rollback differ only in the
    // CompletionType that is logged.
    call.Value("HandleType", HandleType).Value("Handle", Handle).Value("CompletionType", CompletionType);
    call.Finish();
    return static_cast<short>(call.Result());
}

short RpcSQLFetchScroll(hyper StatementHandle, short FetchOrientation, long FetchOffset) {
    CallRecord call("RpcSQLFetchScroll");
    call.Value("StatementHandle", StatementHandle).Value("FetchOrientation", FetchOrientation)
        .Value("FetchOffset", FetchOffset);
    call.Finish();
    // Writes the same as RpcSQLFetch. FetchOrientation and FetchOffset have no influence on it, as
    // the double has no rows to move over.
    FetchIntoBoundColumns(StatementHandle, call);
    return static_cast<short>(call.Result());
}

short RpcSQLFreeHandle(short HandleType, hyper Handle) {
    CallRecord call("RpcSQLFreeHandle");
    call.Value("HandleType", HandleType).Value("Handle", Handle);
    call.Finish();
    short result = static_cast<short>(call.Result());
    // The type is checked because BoundColumns knows statements by number alone: freeing a
    // connection whose number equals a statement's must not take away that statement's columns.
    if (HandleType == SQL_HANDLE_STMT && SQL_SUCCEEDED(result)) UnbindStatementColumns(Handle);
    return result;
}

short RpcSQLGetData(hyper StatementHandle, short ColumnNumber, short TargetType, byte* TargetValue,
                    long BufferLength, long* StrLen_or_Ind) {
    CallRecord call("RpcSQLGetData");
    call.Value("StatementHandle", StatementHandle).Value("ColumnNumber", ColumnNumber).Value("TargetType", TargetType)
        .Value("BufferLength", BufferLength);
    call.Finish();
    // The data comes from the script and not from a bound block, so this works for a column
    // whether it is bound or not.
    call.OutBytes("TargetValue", TargetValue, BufferLength);
    *StrLen_or_Ind = 0;
    // The default of 0 means an empty value; for a null the script has to give SQL_NULL_DATA,
    // which is -1.
    call.Out("StrLen_or_Ind", StrLen_or_Ind);
    return static_cast<short>(call.Result());
}

short RpcSQLGetFunctions(hyper ConnectionHandle, short FunctionId, short* Supported) {
    CallRecord call("RpcSQLGetFunctions");
    // Supported is both input and output. The value that arrived is recorded and, with no default
    // set here, goes back unchanged unless the script gives another.
    call.Value("ConnectionHandle", ConnectionHandle).Value("FunctionId", FunctionId).Value("Supported", *Supported);
    call.Finish();
    call.Out("Supported", Supported);
    return static_cast<short>(call.Result());
}

short RpcSQLGetAllFunctions(hyper ConnectionHandle, short FunctionId, short* Supported) {
    CallRecord call("RpcSQLGetAllFunctions");
    // The array is recorded as it came and goes back like that without a script. 250 is its length
    // in both calls and must stay the same in the two.
    call.Value("ConnectionHandle", ConnectionHandle).Value("FunctionId", FunctionId).Shorts("Supported", Supported, 250);
    call.Finish();
    call.OutShorts("Supported", Supported, 250);
    return static_cast<short>(call.Result());
}

short RpcSQLPutData(hyper StatementHandle, byte* Data, long StrLen_or_Ind) {
    CallRecord call("RpcSQLPutData");
    // Byte gets the pointer without a length, so StrLen_or_Ind is logged as a number but is not
    // used to read further data.
    call.Value("StatementHandle", StatementHandle).Byte("Data", Data).Value("StrLen_or_Ind", StrLen_or_Ind);
    call.Finish();
    return static_cast<short>(call.Result());
}

short RpcSQLBindParam(hyper StatementHandle, short ParameterNumber, short ValueType, short ParameterType,
                      long LengthPrecision, short ParameterScale, byte* ParameterValue, long* StrLen_or_Ind) {
    CallRecord call("RpcSQLBindParam");
    // The value and its length are read during this call and not kept, so nothing stays bound
    // after the return. StrLen_or_Ind is read through its pointer and must not be null.
    call.Value("StatementHandle", StatementHandle).Value("ParameterNumber", ParameterNumber)
        .Value("ValueType", ValueType).Value("ParameterType", ParameterType)
        .Value("LengthPrecision", LengthPrecision).Value("ParameterScale", ParameterScale)
        .Byte("ParameterValue", ParameterValue).Value("StrLen_or_Ind", *StrLen_or_Ind);
    call.Finish();
    return static_cast<short>(call.Result());
}

// Makes a block for a parameter as RpcSQLBindCol does for a column, but enters nothing in
// BoundColumns, so a fetch has no entry that leads to it. The client releases it with
// RpcFreeServerMemory.
short RpcSQLSetParam(hyper StatementHandle, short ParameterNumber, short ValueType, short ParameterType,
                     long LengthPrecision, short ParameterScale, ServerAddress* ServerValueAddress, long* ServerValueLength,
                     ServerAddress* ServerIndicatorAddress) {
    CallRecord call("RpcSQLSetParam");
    call.Value("StatementHandle", StatementHandle).Value("ParameterNumber", ParameterNumber)
        .Value("ValueType", ValueType).Value("ParameterType", ParameterType)
        .Value("LengthPrecision", LengthPrecision).Value("ParameterScale", ParameterScale);
    call.Finish();
    *ServerValueAddress = 0;
    *ServerIndicatorAddress = 0;
    *ServerValueLength = LengthPrecision > 0 ? LengthPrecision : 8;
    // The script may change the length before the block is made, so the block is sized from the
    // length the client is told. By default a LengthPrecision of 10 gives 10 and a block of 12 + 4
    // bytes, while 0 or less gives 8 and a block of 8 + 4.
    call.Out("ServerValueLength", ServerValueLength);
    AllocateBinding(*ServerValueLength, ServerValueAddress, ServerIndicatorAddress);
    call.Out("ServerValueAddress", ServerValueAddress);
    call.Out("ServerIndicatorAddress", ServerIndicatorAddress);
    LogBindingAddresses(*ServerValueAddress, *ServerIndicatorAddress);
    // The result does not affect what is kept: even when it is a failure, the block stays in
    // Blocks until it is freed.
    return static_cast<short>(call.Result());
}

short RpcSQLSetDescRec(hyper DescriptorHandle, short RecNumber, short Type, short SubType, long Length,
                       short Precision, short Scale, byte* Data, long* StringLength, long* Indicator) {
    CallRecord call("RpcSQLSetDescRec");
    // StringLength and Indicator arrive by pointer but are only read, so both must point to a
    // value.
    call.Value("DescriptorHandle", DescriptorHandle).Value("RecNumber", RecNumber).Value("Type", Type)
        .Value("SubType", SubType).Value("Length", Length).Value("Precision", Precision).Value("Scale", Scale)
        .Byte("Data", Data).Value("StringLength", *StringLength).Value("Indicator", *Indicator);
    call.Finish();
    return static_cast<short>(call.Result());
}

short RpcSQLDescribeCol(hyper StatementHandle, short ColumnNumber, wchar_t* ColumnName, short BufferLength,
                        short* NameLength, short* DataType, long* ColumnSize, short* DecimalDigits, short* Nullable) {
    CallRecord call("RpcSQLDescribeCol");
    call.Value("StatementHandle", StatementHandle).Value("ColumnNumber", ColumnNumber)
        .Value("BufferLength", BufferLength);
    call.Finish();
    // ColumnName is wide text, so BufferLength is a count of characters and not of bytes.
    call.OutWide("ColumnName", ColumnName, BufferLength);
    *NameLength = 0;
    *DataType = 0;
    *ColumnSize = 0;
    *DecimalDigits = 0;
    *Nullable = 0;
    // A column the script does not describe comes back as all zeros, which ODBC reads as
    // SQL_UNKNOWN_TYPE for DataType and SQL_NO_NULLS for Nullable.
    call.Out("NameLength", NameLength);
    call.Out("DataType", DataType);
    call.Out("ColumnSize", ColumnSize);
    call.Out("DecimalDigits", DecimalDigits);
    call.Out("Nullable", Nullable);
    return static_cast<short>(call.Result());
}

// Procedures that carry a statement handle and a counted text.
#define STATEMENT_TEXT_PROCEDURE(procedure)                                                  \
    short procedure(hyper StatementHandle, wchar_t* StatementText, long TextLength) {        \
        CallRecord call(#procedure);                                                         \
        call.Value("StatementHandle", StatementHandle).Wide("StatementText", StatementText, TextLength) \
            .Value("TextLength", TextLength);                                                \
        call.Finish();                                                                       \
        return static_cast<short>(call.Result());                                            \
    }

// Neither looks into the text. Preparing leaves nothing behind for RpcSQLExecute, which answers
// from the script alone.
STATEMENT_TEXT_PROCEDURE(RpcSQLExecDirect)
STATEMENT_TEXT_PROCEDURE(RpcSQLPrepare)

short RpcSQLGetCursorName(hyper StatementHandle, wchar_t* CursorName, short BufferLength, short* NameLength) {
    CallRecord call("RpcSQLGetCursorName");
    // No Out call follows, so the name and its length go back as they arrived and the script can
    // set only the result.
    call.Value("StatementHandle", StatementHandle).WideChar("CursorName", CursorName)
        .Value("BufferLength", BufferLength).Value("NameLength", *NameLength);
    call.Finish();
    return static_cast<short>(call.Result());
}

short RpcSQLSetCursorName(hyper StatementHandle, wchar_t* CursorName, short NameLength) {
    CallRecord call("RpcSQLSetCursorName");
    // WideChar gets the pointer without NameLength, so the log cannot show the name in full;
    // RpcExtSetCursorName passes the length to Wide for that.
    call.Value("StatementHandle", StatementHandle).WideChar("CursorName", CursorName).Value("NameLength", NameLength);
    call.Finish();
    return static_cast<short>(call.Result());
}

short RpcSQLGetConnectAttr(hyper ConnectionHandle, long Attribute, byte* Value, long BufferLength,
                           long* StringLength) {
    CallRecord call("RpcSQLGetConnectAttr");
    // Value and StringLength are recorded as they arrived and are not filled in, as in
    // RpcSQLGetCursorName.
    call.Value("ConnectionHandle", ConnectionHandle).Value("Attribute", Attribute).Byte("Value", Value)
        .Value("BufferLength", BufferLength).Value("StringLength", *StringLength);
    call.Finish();
    return static_cast<short>(call.Result());
}

short RpcSQLGetDescField(hyper DescriptorHandle, short RecNumber, short FieldIdentifier, byte* Value,
                         long BufferLength, long* StringLength) {
    CallRecord call("RpcSQLGetDescField");
    // Another read that answers with the result alone; StringLength is read through its pointer
    // and must not be null.
    call.Value("DescriptorHandle", DescriptorHandle).Value("RecNumber", RecNumber)
        .Value("FieldIdentifier", FieldIdentifier).Byte("Value", Value).Value("BufferLength", BufferLength)
        .Value("StringLength", *StringLength);
    call.Finish();
    return static_cast<short>(call.Result());
}

short RpcSQLGetDescRec(hyper DescriptorHandle, short RecNumber, wchar_t* Name, short BufferLength,
                       short* StringLength, short* Type, short* SubType, long* Length, short* Precision,
                       short* Scale, short* Nullable) {
    CallRecord call("RpcSQLGetDescRec");
    // The seven numbers behind pointers are read for the log before anything is answered, so each
    // pointer must be valid. None of them is written back.
    call.Value("DescriptorHandle", DescriptorHandle).Value("RecNumber", RecNumber).WideChar("Name", Name)
        .Value("BufferLength", BufferLength).Value("StringLength", *StringLength).Value("Type", *Type)
        .Value("SubType", *SubType).Value("Length", *Length).Value("Precision", *Precision)
        .Value("Scale", *Scale).Value("Nullable", *Nullable);
    call.Finish();
    return static_cast<short>(call.Result());
}

short RpcSQLGetDiagField(short HandleType, hyper Handle, short RecNumber, short DiagIdentifier, byte* DiagInfo,
                         short BufferLength, short* StringLength) {
    CallRecord call("RpcSQLGetDiagField");
    call.Value("HandleType", HandleType).Value("Handle", Handle).Value("RecNumber", RecNumber)
        .Value("DiagIdentifier", DiagIdentifier).Value("BufferLength", BufferLength);
    call.Finish();
    // Handle and RecNumber select nothing here. A client that reads record after record goes on
    // until the script answers SQL_NO_DATA or an error.
    call.OutBytes("DiagInfo", DiagInfo, BufferLength);
    *StringLength = 0;
    call.Out("StringLength", StringLength);
    return static_cast<short>(call.Result());
}

short RpcSQLGetDiagRec(short HandleType, hyper Handle, short RecNumber, wchar_t* Sqlstate, long* NativeError,
                       wchar_t* MessageText, short BufferLength, short* TextLength) {
    CallRecord call("RpcSQLGetDiagRec");
    call.Value("HandleType", HandleType).Value("Handle", Handle).Value("RecNumber", RecNumber)
        .Value("BufferLength", BufferLength);
    call.Finish();
    // 6 is room for the five characters of a SQLSTATE and the terminating null.
    call.OutString("Sqlstate", Sqlstate, 6);
    call.OutString("MessageText", MessageText, BufferLength);
    *NativeError = 0;
    *TextLength = 0;
    // TextLength is not derived from MessageText: a script that gives a message has to give its
    // length too, or the client is told 0.
    call.Out("NativeError", NativeError);
    call.Out("TextLength", TextLength);
    return static_cast<short>(call.Result());
}

// The statement-attribute reads; the second one has no caller in the driver.
#define GET_STMT_ATTR_PROCEDURE(procedure)                                                          \
    short procedure(hyper StatementHandle, long Attribute, byte* Value, long BufferLength, long* StringLength) { \
        CallRecord call(#procedure);                                                                \
        call.Value("StatementHandle", StatementHandle).Value("Attribute", Attribute)                \
            .Value("BufferLength", BufferLength).Value("StringLength", *StringLength);              \
        call.Finish();                                                                              \
        call.OutBytes("Value", Value, BufferLength);                                                \
        return static_cast<short>(call.Result());                                                   \
    }

// StringLength is recorded as it arrived and not written back, so Value is the one output the
// script can fill.
GET_STMT_ATTR_PROCEDURE(RpcSQLGetStmtAttr)
GET_STMT_ATTR_PROCEDURE(RpcSQLGetStmtAttrAlt)

// Attribute setters whose value travels as a long or as one byte.
#define SET_ATTR_INT_PROCEDURE(procedure, handle)                                             \
    short procedure(hyper handle, long Attribute, long Value, long StringLength) {            \
        CallRecord call(#procedure);                                                          \
        call.Value(#handle, handle).Value("Attribute", Attribute).Value("Value", Value)       \
            .Value("StringLength", StringLength);                                             \
        call.Finish();                                                                        \
        return static_cast<short>(call.Result());                                             \
    }
#define SET_ATTR_PTR_PROCEDURE(procedure, handle)                                             \
    short procedure(hyper handle, long Attribute, byte* Value, long StringLength) {           \
        CallRecord call(#procedure);                                                          \
        call.Value(#handle, handle).Value("Attribute", Attribute).Byte("Value", Value)        \
            .Value("StringLength", StringLength);                                             \
        call.Finish();                                                                        \
        return static_cast<short>(call.Result());                                             \
    }

SET_ATTR_INT_PROCEDURE(RpcSQLSetConnectAttrInt, ConnectionHandle)
SET_ATTR_PTR_PROCEDURE(RpcSQLSetConnectAttrPtr, ConnectionHandle)
SET_ATTR_PTR_PROCEDURE(RpcSQLSetStmtAttrPtr, StatementHandle)
SET_ATTR_INT_PROCEDURE(RpcSQLSetStmtAttrInt, StatementHandle)

short RpcSQLColumns(hyper StatementHandle, wchar_t* CatalogName, short NameLength1, wchar_t* SchemaName,
                    short NameLength2, wchar_t* TableName, short NameLength3, wchar_t* ColumnName,
                    short NameLength4) {
    CallRecord call("RpcSQLColumns");
    // Each name is recorded by means of its own length. No catalog is searched; the rows a client
    // sees afterwards come from the script of its later calls.
    call.Value("StatementHandle", StatementHandle).Wide("CatalogName", CatalogName, NameLength1)
        .Value("NameLength1", NameLength1).Wide("SchemaName", SchemaName, NameLength2)
        .Value("NameLength2", NameLength2).Wide("TableName", TableName, NameLength3)
        .Value("NameLength3", NameLength3).Wide("ColumnName", ColumnName, NameLength4)
        .Value("NameLength4", NameLength4);
    call.Finish();
    return static_cast<short>(call.Result());
}

short RpcSQLGetTypeInfo(hyper StatementHandle, short DataType) {
    CallRecord call("RpcSQLGetTypeInfo");
    // DataType is only logged and does not narrow the answer.
    call.Value("StatementHandle", StatementHandle).Value("DataType", DataType);
    call.Finish();
    return static_cast<short>(call.Result());
}

short RpcSQLSpecialColumns(hyper StatementHandle, short IdentifierType, wchar_t* CatalogName, short NameLength1,
                           wchar_t* SchemaName, short NameLength2, wchar_t* TableName, short NameLength3,
                           short Scope, short Nullable) {
    CallRecord call("RpcSQLSpecialColumns");
    // The three names go through WideChar, which gets no length, where RpcSQLColumns uses Wide.
    // The lengths are logged as numbers but not used to read the text.
    call.Value("StatementHandle", StatementHandle).Value("IdentifierType", IdentifierType)
        .WideChar("CatalogName", CatalogName).Value("NameLength1", NameLength1)
        .WideChar("SchemaName", SchemaName).Value("NameLength2", NameLength2)
        .WideChar("TableName", TableName).Value("NameLength3", NameLength3).Value("Scope", Scope)
        .Value("Nullable", Nullable);
    call.Finish();
    return static_cast<short>(call.Result());
}

short RpcSQLStatistics(hyper StatementHandle, wchar_t* CatalogName, short NameLength1, wchar_t* SchemaName,
                       short NameLength2, wchar_t* TableName, short NameLength3, short Unique, short Reserved) {
    CallRecord call("RpcSQLStatistics");
    // The names are counted texts again, as in RpcSQLColumns, so each length must match the text
    // behind its pointer.
    call.Value("StatementHandle", StatementHandle).Wide("CatalogName", CatalogName, NameLength1)
        .Value("NameLength1", NameLength1).Wide("SchemaName", SchemaName, NameLength2)
        .Value("NameLength2", NameLength2).Wide("TableName", TableName, NameLength3)
        .Value("NameLength3", NameLength3).Value("Unique", Unique).Value("Reserved", Reserved);
    call.Finish();
    return static_cast<short>(call.Result());
}

short RpcSQLTables(hyper StatementHandle, wchar_t* CatalogName, short NameLength1, wchar_t* SchemaName,
                   short NameLength2, wchar_t* TableName, short NameLength3, wchar_t* TableType, short NameLength4) {
    CallRecord call("RpcSQLTables");
    // TableType is recorded as one counted text, so a list such as TABLE,VIEW appears in the log
    // unsplit.
    call.Value("StatementHandle", StatementHandle).Wide("CatalogName", CatalogName, NameLength1)
        .Value("NameLength1", NameLength1).Wide("SchemaName", SchemaName, NameLength2)
        .Value("NameLength2", NameLength2).Wide("TableName", TableName, NameLength3)
        .Value("NameLength3", NameLength3).Wide("TableType", TableType, NameLength4)
        .Value("NameLength4", NameLength4);
    call.Finish();
    return static_cast<short>(call.Result());
}

short RpcSQLSetDescField(hyper DescriptorHandle, short RecNumber, short FieldIdentifier, byte* Value,
                         long BufferLength) {
    CallRecord call("RpcSQLSetDescField");
    // BufferLength is logged but does not tell Byte how much of Value there is.
    call.Value("DescriptorHandle", DescriptorHandle).Value("RecNumber", RecNumber)
        .Value("FieldIdentifier", FieldIdentifier).Byte("Value", Value).Value("BufferLength", BufferLength);
    call.Finish();
    return static_cast<short>(call.Result());
}

short RpcSQLParamData(hyper StatementHandle, byte** Value) {
    CallRecord call("RpcSQLParamData");
    call.Value("StatementHandle", StatementHandle);
    call.Finish();
    // A scripted number becomes the one byte of a fresh block; otherwise null.
    *Value = nullptr;
    // -1 stands for no scripted value, since 0 is a valid byte: a script that gives 0 gets a block
    // holding 0, and one that gives nothing gets a null pointer.
    long byteValue = -1;
    call.Out("Value", &byteValue);
    if (byteValue >= 0) {
        *Value = static_cast<byte*>(MIDL_user_allocate(1));
        // If the allocation fails, Value stays null, the same as without a script. The block comes
        // from MIDL_user_allocate because the RPC server stub releases such memory with
        // MIDL_user_free once the reply is marshalled.
        if (*Value != nullptr) **Value = static_cast<byte>(byteValue);
    }
    return static_cast<short>(call.Result());
}
