// The names by which a driver and its server find each other.
//
// Servers already in the field listen, signal and are started under exactly
// these names, so none of them may change.  The driver, the server, the
// test double, the tools and the tests all take them from here.
#pragma once

// The protocol sequence: a named pipe on the local machine.
inline constexpr wchar_t WireProtocolSequence[] = L"ncacn_np";

// The endpoint; the client's process id in decimal follows, so that every
// client process has a server of its own.
inline constexpr wchar_t WireEndpointStem[] = L"\\pipe\\OrvelOdbcJetRpc";

// The readiness semaphore the client creates and the server releases once it
// listens; the client's process id in decimal follows.
inline constexpr wchar_t WireReadySemaphoreStem[] = L"QELServerStartedSemaphore";

// The server's file name, looked for beside the driver and copied beside it
// by install; its command line is this path, one blank, the client's id.
inline constexpr wchar_t WireServerFileName[] = L"LumetraOdbcJetServer8x86.exe";

// RpcInitServer's answer from a server that is ready to serve.
inline constexpr long WireServerInitialised = 1;
