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
bool BindToServerEndpoint(unsigned long clientProcessId, RPC_BINDING_HANDLE* binding,
                          const wchar_t* networkOptions = nullptr);
