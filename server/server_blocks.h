// Memory of the server that the hosted driver reads or writes later, after
// the remote call that set it up has returned.
//
// Handed-out blocks: the buffers of RpcSQLBindCol and RpcSQLSetParam, one
// allocation each holding the value buffer and, directly after it at the
// next 4-byte boundary, the 32-bit indicator.  Their addresses go to the
// client, which copies through them with the memory procedures and returns
// them with RpcFreeServerMemory; each carries its block's own tag in the
// upper half, so that one returned after its block went names nothing.  The memory procedures accept only ranges
// inside a live handed-out block, so a client cannot read or write any
// other memory of the server.
//
// Kept blocks: copies of what travelled for a deferred pointer (the value
// of RpcSQLBindParam, the pointers of RpcSQLSetDescRec, pointer-valued
// attributes).  The stub's copy is freed when the call returns, so the
// server keeps its own until the handle's bindings are reset or the handle
// is freed.
//
// A block stays allocated while the hosted driver may still use it: a
// column block freed by the client is unbound first; a parameter block is
// kept until the statement's parameters are reset or the statement ends.
// The client returns the two addresses of a block one after the other, so
// the block goes only once both came back: freed at the first, its address
// could be handed to another thread's binding before the second arrived,
// which would then release that binding's block.  The value part is never
// empty, so that the two addresses always differ.
// Every block bound on a statement goes when the statement is freed, and
// with it when its connection is, whether the client gave it back or not.
#pragma once

#include <windows.h>
#include <sql.h>

#include <rpc.h>
#include <rpcndr.h>

#include "LumetraOdbcExt.h"  // ServerAddress

#include <mutex>
#include <vector>

enum class BlockUse { Column, Parameter };

// The block as the hosted driver uses it (memory, indicatorMemory) and as
// its addresses go to the client (value, indicator).
struct HandedOutBlock {
    void* memory = nullptr;
    SQLLEN* indicatorMemory = nullptr;
    ServerAddress value = 0;
    ServerAddress indicator = 0;
};

// Allocates a zeroed block of valueBytes (rounded up to 4, at least 4) plus
// a 4-byte indicator; both addresses 0 when out of memory or valueBytes is
// negative.
HandedOutBlock AllocateHandedOutBlock(long valueBytes);

// Records that the statement's column or parameter is now bound to the
// block; whatever block was bound there before is no longer in use.
void BindHandedOutBlock(ServerAddress block, SQLHSTMT statement, BlockUse use, int number);

// Frees a block that was never bound (its binding failed).
void DiscardHandedOutBlock(ServerAddress block);

// RpcFreeServerMemory: returns a handed-out block's value or indicator
// address; anything else (address 0, an unknown address) is ignored.
void ReleaseHandedOutBlock(ServerAddress address);

// The memory procedures: copy exactly count bytes, or nothing and false when
// the range is not inside one live handed-out block.
bool ReadHandedOutMemory(ServerAddress address, unsigned char* target, long count);
bool WriteHandedOutMemory(ServerAddress address, const unsigned char* source, long count);

// Zeroed memory kept for the owner handle under a key; replaces (and frees)
// what was kept under the same key.  Null when out of memory.
enum class KeptUse { BoundParameter, DescriptorRecord, Attribute };
void* KeepBlock(SQLHANDLE owner, KeptUse use, long key, size_t bytes);

// The hosted driver no longer uses the statement's parameter or column
// bindings, or any memory of the handle (it was freed).
void ParametersReset(SQLHANDLE statement);
void ColumnsUnbound(SQLHANDLE statement);
void HandleFreed(SQLHANDLE handle);

// Held around a hosted call that allocates or frees handles and the
// bookkeeping after it: once the hosted driver has freed a handle, another
// thread's allocation may be given the same value, and its bookkeeping must
// not be taken for the freed handle's.
std::unique_lock<std::mutex> HoldHandleLifetimes();

// Statements end with their connection's disconnect: their memory is freed
// with them.
void StatementAllocated(SQLHANDLE connection, SQLHANDLE statement);
void ConnectionClosed(SQLHANDLE connection);
// The connection a live statement was allocated on; null for none.
SQLHANDLE ConnectionOfStatement(SQLHANDLE statement);

// Column memory of the extension: the cells RpcExtBindCol binds a column to
// and the rowset buffers of RpcExtFetchRowset, which several columns of a
// statement share.  Nothing of it is handed out.  A piece stays allocated
// while any column of its statement is bound to it in the hosted driver.
// Zeroed memory, or null when out of memory.
unsigned char* AllocateColumnMemory(size_t bytes);
// The hosted driver now has the statement's column bound to memory (null:
// unbound); what the column was bound to before goes once no column uses it.
void ColumnMemoryBound(SQLHSTMT statement, int column, unsigned char* memory);
// Frees memory that no column was bound to (its binding failed).
void DiscardColumnMemory(unsigned char* memory);
// The statement's columns bound to column memory.
std::vector<int> ColumnsBoundToMemory(SQLHSTMT statement);
// The columns of the statement bound to handed-out blocks: they no longer
// are (the caller unbinds them in the hosted driver at once), and each
// block goes once the client has given it back.
std::vector<int> TakeHandedOutColumns(SQLHSTMT statement);

// Whether a statement attribute that the first interface's procedures
// pass to the hosted driver keeps its writes inside the one-row blocks of
// RpcSQLBindCol: a row array of more than one row would have it write rows
// past them, and a bind offset would move every write.
bool FitsOneRowBlocks(long attribute, ULONG_PTR value);
