#include "handle_state.h"

#include <stdlib.h>

#include "binding_release.h"
#include "carried_parameters.h"
#include "data_with_fetch.h"
#include "deferred_frees.h"
#include "handle_replay.h"
#include "server_life.h"

void ForgetStatementAttributes(unsigned long long statement) {
    ForgetCarriedParameters(statement);
    ForgetParameterSetAttributes(statement);
}

void ReleaseHandleState(DriverHandle* handle) {
    ForgetReplay(handle);
    free(handle->browseRequest);
    handle->browseRequest = nullptr;
    if (handle->type != SQL_HANDLE_STMT) return;
    ReleaseDataCalls(handle);
    SetCapacity(handle->fetchReply, 0);
    ForgetKeptFrees(handle);
    unsigned long long statement = HandleKey(handle);
    // The buffers of a server that is gone are not given back to its
    // successor, which never handed them out.
    if (OnLiveServer(handle)) ReleaseStatementBindings(statement);
    RemoveBindings(ColumnBindings, statement);
    RemoveBindings(ParameterBindings, statement);
    ForgetStatementAttributes(statement);
}
