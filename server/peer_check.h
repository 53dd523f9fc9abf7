// The caller of every remote call must be the client that started the
// server (its process id is on the command line).
//
// The check is the interfaces' security callback, made for every call
// (RPC_IF_SEC_NO_CACHE): it asks the run time for the caller's process id
// (I_RpcBindingInqLocalClientPID) and refuses any other with
// RPC_S_ACCESS_DENIED.  Where the run time cannot tell the caller (it
// answers with an error) the call is served, once noted in the server's
// log: the pipe's access list, which admits only the client's user, is then
// the only limit.  (Wine 8 serves a stranger's call whatever the callback.)
#pragma once

#include <windows.h>
#include <rpc.h>

// The registration flags and the callback for RpcServerRegisterIf2.
extern const unsigned int PeerCheckedInterfaceFlags;
RPC_STATUS RPC_ENTRY OnlyTheClient(RPC_IF_HANDLE interfaceHandle, void* context);
