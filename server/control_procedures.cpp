// Opnums 0 to 4: start, stop, and the memory of bound buffers.
#include <windows.h>

#include "LumetraOdbcRpc.h"
#include "server_blocks.h"
#include "server_log.h"
#include "server_state.h"
#include "transport/wire_names.h"

long RpcInitServer(void) {
    // odbc32 is linked in: once this call is served the server can execute
    // ODBC calls.
    return WireServerInitialised;
}

long RpcShutdownServer(void) {
    SetEvent(Server.shutdownRequested);
    return 1;
}

long RpcReadServerMemory(byte* ClientBuffer, ServerAddress Address, long ByteCount) {
    if (ReadHandedOutMemory(Address, ClientBuffer, ByteCount)) return 1;
    ServerLog(L"read of %ld bytes at 0x%llx refused: not inside a bound buffer", ByteCount,
              static_cast<unsigned long long>(Address));
    return 0;
}

long RpcWriteServerMemory(byte* ClientBuffer, ServerAddress Address, long ByteCount) {
    if (WriteHandedOutMemory(Address, ClientBuffer, ByteCount)) return 1;
    ServerLog(L"write of %ld bytes at 0x%llx refused: not inside a bound buffer", ByteCount,
              static_cast<unsigned long long>(Address));
    return 0;
}

long RpcFreeServerMemory(ServerAddress Address) {
    ReleaseHandedOutBlock(Address);
    return 1;
}
