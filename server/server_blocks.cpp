// Handed-out and kept blocks of server memory (see server_blocks.h).
#include "server_blocks.h"
#include "data_with_fetch.h"
#include "hosted_call.h"

#include "statement_state.h"

#include <sqlext.h>

#include <limits.h>
#include <string.h>

#include <iterator>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace {

struct HandedOut {
    size_t bytes = 0;  // value part and indicator together
    SQLHSTMT statement = nullptr;
    BlockUse use = BlockUse::Column;
    int number = 0;
    bool bound = false;              // the hosted driver may still write or read it
    bool released = false;           // the client gave the value back; no more transfers
    bool indicatorReleased = false;  // the client gave the indicator back
    unsigned long tag = 0;           // the upper half of the addresses handed out
};

using BindingKey = std::tuple<SQLHSTMT, BlockUse, int>;
using KeptKey = std::tuple<SQLHANDLE, KeptUse, long>;

std::mutex Lock;
std::map<ULONG_PTR, HandedOut> Blocks;     // by value address
std::map<BindingKey, ULONG_PTR> Current;   // the block each binding uses
std::map<KeptKey, void*> Kept;
std::multimap<SQLHANDLE, SQLHANDLE> Statements;  // by connection
// Column memory of the extension: what each column is bound to, and how
// many columns use each piece.
std::map<std::pair<SQLHSTMT, int>, unsigned char*> ColumnMemory;
std::map<unsigned char*, int> ColumnMemoryUsers;

// The 32-bit indicator that ends every handed-out block.
const size_t IndicatorBytes = 4;

unsigned long LastTag = 0;

// Handed-out addresses carry the block's tag in their upper half, which a
// pointer of this 32-bit process leaves free: an address returned late (a
// block freed with its statement, then given back by the client) names a
// block that is gone, never a new block at the same place.
ServerAddress Tagged(ULONG_PTR pointer, unsigned long tag) {
    return static_cast<ServerAddress>((static_cast<unsigned long long>(tag) << 32) | pointer);
}

ULONG_PTR PointerOf(ServerAddress address) {
    return static_cast<ULONG_PTR>(static_cast<unsigned long long>(address) & 0xFFFFFFFFull);
}

unsigned long TagOf(ServerAddress address) {
    return static_cast<unsigned long>(static_cast<unsigned long long>(address) >> 32);
}

// The live block starting at the address, with the address's tag.
std::map<ULONG_PTR, HandedOut>::iterator BlockAt(ServerAddress address) {
    auto found = Blocks.find(PointerOf(address));
    return found != Blocks.end() && found->second.tag == TagOf(address) ? found : Blocks.end();
}

void FreeBlock(ULONG_PTR address) {
    Blocks.erase(address);
    HeapFree(GetProcessHeap(), 0, reinterpret_cast<void*>(address));
}

bool ClientDone(const HandedOut& block) { return block.released && block.indicatorReleased; }

// The hosted driver stopped using the block; free it if the client is done too.
void Unbind(ULONG_PTR address) {
    auto found = Blocks.find(address);
    if (found == Blocks.end()) return;
    found->second.bound = false;
    if (ClientDone(found->second)) FreeBlock(address);
}

// The live block that starts last at or before the address, if it has the
// address's tag; the address may still lie past its end.
std::map<ULONG_PTR, HandedOut>::iterator BlockAtOrBefore(ServerAddress address) {
    auto after = Blocks.upper_bound(PointerOf(address));
    if (after == Blocks.begin()) return Blocks.end();
    auto block = std::prev(after);
    return block->second.tag == TagOf(address) ? block : Blocks.end();
}

// The live block whose indicator lies at the address, or none.
std::map<ULONG_PTR, HandedOut>::iterator BlockOfIndicator(ServerAddress address) {
    auto block = BlockAtOrBefore(address);
    if (block == Blocks.end()) return block;
    return block->first + block->second.bytes - IndicatorBytes == PointerOf(address) ? block : Blocks.end();
}

// Whether [address, address + count) lies inside one live block.
bool InsideLiveBlock(ServerAddress address, long count) {
    if (count <= 0) return false;
    auto block = BlockAtOrBefore(address);
    if (block == Blocks.end() || block->second.released) return false;
    ULONG_PTR offset = PointerOf(address) - block->first;
    return offset < block->second.bytes && static_cast<size_t>(count) <= block->second.bytes - offset;
}

void ResetBindings(SQLHANDLE statement, BlockUse use) {
    for (auto entry = Current.begin(); entry != Current.end();) {
        if (std::get<0>(entry->first) == statement && std::get<1>(entry->first) == use) {
            ULONG_PTR address = entry->second;
            entry = Current.erase(entry);
            Unbind(address);
        } else {
            ++entry;
        }
    }
}

// The column's memory changes; the lock is held.
void BindColumnMemory(SQLHSTMT statement, int column, unsigned char* memory) {
    std::pair<SQLHSTMT, int> key(statement, column);
    auto found = ColumnMemory.find(key);
    unsigned char* before = found != ColumnMemory.end() ? found->second : nullptr;
    if (before == memory) return;
    if (memory != nullptr) {
        ColumnMemory[key] = memory;
        ++ColumnMemoryUsers[memory];
    } else if (found != ColumnMemory.end()) {
        ColumnMemory.erase(found);
    }
    if (before == nullptr) return;
    auto users = ColumnMemoryUsers.find(before);
    if (users != ColumnMemoryUsers.end() && --users->second > 0) return;
    if (users != ColumnMemoryUsers.end()) ColumnMemoryUsers.erase(users);
    HeapFree(GetProcessHeap(), 0, before);
}

// Every column of the statement unbound from the extension's memory.
void UnbindColumnMemory(SQLHSTMT statement) {
    std::vector<int> columns;
    for (const auto& entry : ColumnMemory) {
        if (entry.first.first == statement) columns.push_back(entry.first.second);
    }
    for (int column : columns) BindColumnMemory(statement, column, nullptr);
}

void FreeKept(SQLHANDLE owner, bool onlyParameters) {
    for (auto entry = Kept.begin(); entry != Kept.end();) {
        if (std::get<0>(entry->first) == owner &&
            (!onlyParameters || std::get<1>(entry->first) == KeptUse::BoundParameter)) {
            HeapFree(GetProcessHeap(), 0, entry->second);
            entry = Kept.erase(entry);
        } else {
            ++entry;
        }
    }
}

}  // namespace

HandedOutBlock AllocateHandedOutBlock(long valueBytes) {
    HandedOutBlock block;
    // The cap keeps the rounding and the indicator inside the address range.
    if (valueBytes < 0 || valueBytes > 0x7FFFFFF0L) return block;
    size_t rounded = valueBytes == 0 ? 4 : (static_cast<size_t>(valueBytes) + 3) & ~static_cast<size_t>(3);
    void* memory = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, rounded + IndicatorBytes);
    if (memory == nullptr) return block;
    ULONG_PTR address = reinterpret_cast<ULONG_PTR>(memory);
    unsigned long tag = 0;
    {
        std::lock_guard<std::mutex> hold(Lock);
        LastTag = LastTag >= 0x7FFFFFFFUL ? 1 : LastTag + 1;
        tag = LastTag;
        HandedOut& entry = Blocks[address];
        entry.bytes = rounded + IndicatorBytes;
        entry.tag = tag;
    }
    block.memory = memory;
    block.indicatorMemory = reinterpret_cast<SQLLEN*>(address + rounded);
    block.value = Tagged(address, tag);
    block.indicator = Tagged(address + rounded, tag);
    return block;
}

void BindHandedOutBlock(ServerAddress block, SQLHSTMT statement, BlockUse use, int number) {
    {
        std::lock_guard<std::mutex> hold(Lock);
        auto found = BlockAt(block);
        if (found == Blocks.end()) return;
        BindingKey key(statement, use, number);
        auto previous = Current.find(key);
        if (previous != Current.end() && previous->second != found->first) Unbind(previous->second);
        Current[key] = found->first;
        found->second.statement = statement;
        found->second.use = use;
        found->second.number = number;
        found->second.bound = true;
        if (use == BlockUse::Column) BindColumnMemory(statement, number, nullptr);
    }
    // A column of one row now: the hosted driver must fetch one row at a
    // time again, or it would write past the block.
    if (use == BlockUse::Column) ForgetRowsetLayout(statement, true);
}

void DiscardHandedOutBlock(ServerAddress block) {
    std::lock_guard<std::mutex> hold(Lock);
    auto found = BlockAt(block);
    if (found != Blocks.end()) FreeBlock(found->first);
}

void ReleaseHandedOutBlock(ServerAddress address) {
    SQLHSTMT unbindStatement = nullptr;
    int unbindColumn = 0;
    {
        std::lock_guard<std::mutex> hold(Lock);
        auto found = BlockAt(address);
        if (found == Blocks.end()) {
            auto owner = BlockOfIndicator(address);
            if (owner == Blocks.end() || owner->second.indicatorReleased) return;
            owner->second.indicatorReleased = true;
            if (ClientDone(owner->second) && !owner->second.bound) FreeBlock(owner->first);
            return;
        }
        if (found->second.released) return;
        HandedOut& block = found->second;
        block.released = true;
        if (!block.bound) {
            if (ClientDone(block)) FreeBlock(found->first);
            return;
        }
        if (block.use == BlockUse::Parameter) return;  // freed when the parameters are reset
        unbindStatement = block.statement;
        unbindColumn = block.number;
    }
    // The column is still bound to the block: unbind it before the memory
    // goes, so that no later fetch writes into freed memory.
    HostedWithoutRecord([&] {
        return SQLBindCol(unbindStatement, static_cast<SQLUSMALLINT>(unbindColumn), SQL_C_CHAR, nullptr, 0, nullptr);
    });
    std::lock_guard<std::mutex> hold(Lock);
    BindingKey key(unbindStatement, BlockUse::Column, unbindColumn);
    auto current = Current.find(key);
    if (current != Current.end() && current->second == PointerOf(address)) Current.erase(current);
    if (BlockAt(address) != Blocks.end()) Unbind(PointerOf(address));
}

bool ReadHandedOutMemory(ServerAddress address, unsigned char* target, long count) {
    std::lock_guard<std::mutex> hold(Lock);
    if (target == nullptr || !InsideLiveBlock(address, count)) return false;
    // A plain copy: the range lies inside a live block of this process, and
    // the lock keeps it live while the copy runs.
    memcpy(target, reinterpret_cast<const void*>(PointerOf(address)), static_cast<size_t>(count));
    return true;
}

bool WriteHandedOutMemory(ServerAddress address, const unsigned char* source, long count) {
    std::lock_guard<std::mutex> hold(Lock);
    if (source == nullptr || !InsideLiveBlock(address, count)) return false;
    memcpy(reinterpret_cast<void*>(PointerOf(address)), source, static_cast<size_t>(count));
    return true;
}

void* KeepBlock(SQLHANDLE owner, KeptUse use, long key, size_t bytes) {
    void* memory = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes > 0 ? bytes : 1);
    if (memory == nullptr) return nullptr;
    std::lock_guard<std::mutex> hold(Lock);
    void*& slot = Kept[KeptKey(owner, use, key)];
    if (slot != nullptr) HeapFree(GetProcessHeap(), 0, slot);
    slot = memory;
    return memory;
}

void ParametersReset(SQLHANDLE statement) {
    std::lock_guard<std::mutex> hold(Lock);
    ResetBindings(statement, BlockUse::Parameter);
    FreeKept(statement, true);
}

void ColumnsUnbound(SQLHANDLE statement) {
    {
        std::lock_guard<std::mutex> hold(Lock);
        ResetBindings(statement, BlockUse::Column);
        UnbindColumnMemory(statement);
    }
    ForgetRowsetLayout(statement, false);
}

std::unique_lock<std::mutex> HoldHandleLifetimes() {
    static std::mutex lifetimes;
    return std::unique_lock<std::mutex>(lifetimes);
}

void StatementAllocated(SQLHANDLE connection, SQLHANDLE statement) {
    std::lock_guard<std::mutex> hold(Lock);
    Statements.emplace(connection, statement);
}

SQLHANDLE ConnectionOfStatement(SQLHANDLE statement) {
    std::lock_guard<std::mutex> hold(Lock);
    for (const auto& entry : Statements) {
        if (entry.second == statement) return entry.first;
    }
    return nullptr;
}

void HandleFreed(SQLHANDLE handle) {
    ForgetServerRecord(handle);
    ForgetLastRowset(handle);
    ForgetExecuteLayout(handle);
    ForgetDataState(handle);
    std::lock_guard<std::mutex> hold(Lock);
    ResetBindings(handle, BlockUse::Parameter);
    ResetBindings(handle, BlockUse::Column);
    UnbindColumnMemory(handle);
    FreeKept(handle, false);
    // Every block that was bound on the statement goes with it, given back
    // or not: a client hands a statement's buffers back before freeing it,
    // and one that did not will never use them again.
    // (A block not bound yet has no statement: a null handle frees none.)
    for (auto block = Blocks.begin(); handle != nullptr && block != Blocks.end();) {
        if (block->second.statement == handle) {
            HeapFree(GetProcessHeap(), 0, reinterpret_cast<void*>(block->first));
            block = Blocks.erase(block);
        } else {
            ++block;
        }
    }
    // The handle as a statement, or as the connection of statements.
    for (auto entry = Statements.begin(); entry != Statements.end();) {
        entry = entry->first == handle || entry->second == handle ? Statements.erase(entry) : std::next(entry);
    }
}

void ConnectionClosed(SQLHANDLE connection) {
    std::vector<SQLHANDLE> statements;
    {
        std::lock_guard<std::mutex> hold(Lock);
        auto range = Statements.equal_range(connection);
        for (auto entry = range.first; entry != range.second; ++entry) statements.push_back(entry->second);
    }
    for (SQLHANDLE statement : statements) HandleFreed(statement);
}

unsigned char* AllocateColumnMemory(size_t bytes) {
    return static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes > 0 ? bytes : 1));
}

std::vector<int> ColumnsBoundToMemory(SQLHSTMT statement) {
    std::lock_guard<std::mutex> hold(Lock);
    std::vector<int> columns;
    for (auto entry = ColumnMemory.lower_bound(std::make_pair(statement, INT_MIN));
         entry != ColumnMemory.end() && entry->first.first == statement; ++entry) {
        columns.push_back(entry->first.second);
    }
    return columns;
}

void ColumnMemoryBound(SQLHSTMT statement, int column, unsigned char* memory) {
    std::lock_guard<std::mutex> hold(Lock);
    BindColumnMemory(statement, column, memory);
}

void DiscardColumnMemory(unsigned char* memory) {
    if (memory == nullptr) return;
    std::lock_guard<std::mutex> hold(Lock);
    if (ColumnMemoryUsers.find(memory) == ColumnMemoryUsers.end()) HeapFree(GetProcessHeap(), 0, memory);
}

std::vector<int> TakeHandedOutColumns(SQLHSTMT statement) {
    std::vector<int> columns;
    std::lock_guard<std::mutex> hold(Lock);
    for (auto entry = Current.begin(); entry != Current.end();) {
        if (std::get<0>(entry->first) == statement && std::get<1>(entry->first) == BlockUse::Column) {
            columns.push_back(std::get<2>(entry->first));
            ULONG_PTR address = entry->second;
            entry = Current.erase(entry);
            Unbind(address);
        } else {
            ++entry;
        }
    }
    return columns;
}

bool FitsOneRowBlocks(long attribute, ULONG_PTR value) {
    switch (attribute) {
        case SQL_ATTR_ROW_ARRAY_SIZE:
        case SQL_ROWSET_SIZE:
            return value == 1;
        case SQL_ATTR_ROW_BIND_OFFSET_PTR:
            return value == 0;
        default:
            return true;
    }
}
