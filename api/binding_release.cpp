// Releasing and replacing binding records together with their server
// buffers.
#include "binding_release.h"

#include "LumetraOdbcRpc.h"
#include "transport/remote_guard.h"

namespace {

void FreeServerPair(const BindingRecord& record) {
    RpcFreeServerMemory(record.serverValue);
    RpcFreeServerMemory(record.serverIndicator);
}

}  // namespace

void ReleaseBindings(BindingRegistry& registry, unsigned long long statement) {
    BindingRecord record;
    while (TakeFirstBinding(registry, statement, &record)) {
        if (record.serverValue != 0) FreeServerPair(record);
    }
}

void ReleaseStatementBindings(unsigned long long statement) {
    // Without records there is no remote call to guard, and nothing to report.
    if (CountBindings(ColumnBindings, statement) == 0 && CountBindings(ParameterBindings, statement) == 0) return;
    CallReported([&] {
        ReleaseBindings(ColumnBindings, statement);
        ReleaseBindings(ParameterBindings, statement);
    });
}

bool RecordBinding(BindingRegistry& registry, const BindingRecord& record, bool serverRebound) {
    BindingRecord earlier;
    int stored = AddBinding(registry, record, &earlier);
    if (stored == BindingRefused) RemoveBinding(registry, record.statement, record.number, &earlier);
    bool sharesBuffers = earlier.serverValue == record.serverValue || earlier.serverIndicator == record.serverIndicator;
    if (earlier.serverValue != 0 && serverRebound && !sharesBuffers) {
        CallReported([&] { FreeServerPair(earlier); });
    }
    // A binding that is not kept (no buffer, a length of 0, no memory for
    // the record) gives its new server pair straight back: nothing would
    // ever free it, and freeing it unbinds the number on the server too.
    if (stored != BindingStored && record.serverValue != 0 && serverRebound) {
        CallReported([&] { FreeServerPair(record); });
    }
    return stored != BindingOutOfMemory;
}
