// Allocation routines of the client stubs: the C run time's heap.
#include <rpc.h>
#include <stdlib.h>

extern "C" void* __RPC_USER MIDL_user_allocate(size_t size) { return malloc(size); }

extern "C" void __RPC_USER MIDL_user_free(void* pointer) { free(pointer); }
