// The binding to a client's server: the one way every program (the driver,
// the tests, the tools) names the endpoint a server listens at.
#pragma once

#include <windows.h>
#include <rpc.h>

// Binds *binding to the endpoint of the server serving the client with the
// given process id.  False, leaving *binding as it was, when the run time
// refuses the binding.  Nothing is sent: a missing server shows on the first
// call made through the binding.
// networkOptions (null for none) go into the string binding as they are.
//
// spelling (0: as the wire names it) flips the case of the endpoint's
// letters by its bits.  Pipe names are case-insensitive, so every spelling
// reaches the same server; but the RPC run time of Wine keeps the
// association of a binding that ever had a failed call, even after the
// binding is freed, and gives it to any later binding of the same text,
// whose server (a new one, after the old was lost) then rejects the bind.
// A spelling of its own per server keeps each server's associations apart.
bool BindToServerEndpoint(unsigned long clientProcessId, RPC_BINDING_HANDLE* binding,
                          const wchar_t* networkOptions = nullptr, unsigned long spelling = 0);
