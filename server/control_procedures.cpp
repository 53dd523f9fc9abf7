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

long RpcReadServerMemory(byte* ClientBuffer, hyper ServerAddress, long ByteCount) {
    if (ReadHandedOutMemory(ServerAddress, ClientBuffer, ByteCount)) return 1;
    ServerLog(L"read of %ld bytes at 0x%llx refused: not inside a bound buffer", ByteCount,
              static_cast<unsigned long long>(ServerAddress));
    return 0;
}

long RpcWriteServerMemory(byte* ClientBuffer, hyper ServerAddress, long ByteCount) {
    if (WriteHandedOutMemory(ServerAddress, ClientBuffer, ByteCount)) return 1;
    ServerLog(L"write of %ld bytes at 0x%llx refused: not inside a bound buffer", ByteCount,
              static_cast<unsigned long long>(ServerAddress));
    return 0;
}

long RpcFreeServerMemory(hyper ServerAddress) {
    ReleaseHandedOutBlock(ServerAddress);
    return 1;
}
