#include "handle_state.h"

#include "binding_release.h"
#include "carried_parameters.h"

void ForgetStatementAttributes(unsigned long long statement) {
    ForgetCarriedParameters(statement);
    ForgetParameterSetAttributes(statement);
}

void ReleaseHandleState(DriverHandle* handle) {
    if (handle->type != SQL_HANDLE_STMT) return;
    unsigned long long statement = HandleKey(handle);
    ReleaseStatementBindings(statement);
    RemoveBindings(ColumnBindings, statement);
    RemoveBindings(ParameterBindings, statement);
    ForgetStatementAttributes(statement);
}
