#include "server_life.h"

#include "LumetraOdbcRpc.h"
#include "handle_replay.h"
#include "transport/bridge.h"

namespace {

const short ConnectOutputCapacity = 1024;
const DWORD QuietReleaseMs = 1000;

// Environments and connections are made again one at a time, whichever
// thread finds them behind.
SRWLOCK ReplacementLock = SRWLOCK_INIT;

bool Succeeded(SQLRETURN result) { return SQL_SUCCEEDED(result); }

// One remote call of the replacement: its answer, or SQL_ERROR when it
// raised (the handle is then not made again).
template <typename Procedure>
SQLRETURN Replayed(Procedure procedure) {
    SQLRETURN result = SQL_ERROR;
    if (!CallGuarded([&] { result = procedure(); })) return SQL_ERROR;
    return result;
}

bool ReplayAttributes(DriverHandle* handle, bool afterConnect) {
    if (handle->replay == nullptr) return true;
    const GrowableArray<ReplayedAttribute>& kept = handle->replay->attributes;
    for (int i = 0; i < kept.count; ++i) {
        const ReplayedAttribute& entry = kept.items[i];
        if (entry.afterConnect != afterConnect) continue;
        SQLRETURN result = Replayed([&] {
            return handle->type == SQL_HANDLE_ENV
                       ? RpcSQLSetEnvAttrInt(handle->serverValue, entry.attribute, entry.value, entry.stringLength)
                       : RpcSQLSetConnectAttrInt(handle->serverValue, entry.attribute, entry.value,
                                                 entry.stringLength);
        });
        if (!Succeeded(result)) return false;
    }
    return true;
}

// A new server handle for the environment, with its attributes.
bool MakeEnvironment(DriverHandle* environment, unsigned long generation) {
    hyper value = 0;
    if (!Succeeded(Replayed([&] { return RpcSQLAllocHandle(SQL_HANDLE_ENV, 0, &value); }))) return false;
    environment->serverValue = value;
    environment->serverGeneration = generation;
    return ReplayAttributes(environment, false);
}

bool HoldsWork(const DriverHandle* child) { return child->cursorWork; }

// Whether a connection that was connected on a lost server may be made
// again without the application losing anything it could see.
bool IdleWhenLost(const DriverHandle* connection) {
    const HandleReplay* replay = connection->replay;
    if (replay == nullptr || replay->unrepeatable || replay->connection == nullptr) return false;
    if (connection->manualCommit && connection->transactionOpen) return false;
    return !AnyChild(connection, HoldsWork);
}

bool MakeConnection(DriverHandle* connection, unsigned long generation) {
    DriverHandle* environment = connection->parent;
    hyper value = 0;
    if (!Succeeded(Replayed([&] { return RpcSQLAllocHandle(SQL_HANDLE_DBC, environment->serverValue, &value); }))) {
        return false;
    }
    connection->serverValue = value;
    connection->serverGeneration = generation;
    if (!ReplayAttributes(connection, false)) return false;
    if (!connection->connected) return true;
    HandleReplay* replay = connection->replay;
    wchar_t output[ConnectOutputCapacity];
    SQLSMALLINT outputLength = 0;
    SQLRETURN connected = Replayed([&] {
        return RpcSQLDriverConnect(value, 0, replay->connection, static_cast<short>(replay->connectionLength), output,
                                   ConnectOutputCapacity, &outputLength, SQL_DRIVER_NOPROMPT);
    });
    SecureZeroMemory(output, sizeof(output));
    return Succeeded(connected) && ReplayAttributes(connection, true);
}

ServerReach ReachEnvironment(DriverHandle* environment) {
    unsigned long generation = EnsureServer();
    if (generation == 0) return ServerReach::NoServer;
    if (environment->serverGeneration == generation) return ServerReach::Reached;
    return MakeEnvironment(environment, generation) ? ServerReach::Reached : ServerReach::NoServer;
}

ServerReach ReachConnection(DriverHandle* connection) {
    if (connection->dead) return ServerReach::Dead;
    ServerReach environment = ReachEnvironment(connection->parent);
    if (environment != ServerReach::Reached) return environment;
    unsigned long generation = connection->parent->serverGeneration;
    if (connection->serverGeneration == generation) return ServerReach::Reached;
    bool wasConnected = connection->connected && connection->serverGeneration != 0;
    if (wasConnected && !IdleWhenLost(connection)) {
        connection->dead = true;
        return ServerReach::Dead;
    }
    if (MakeConnection(connection, generation)) return ServerReach::Reached;
    if (!wasConnected) return ServerReach::NoServer;
    // Made again once: a connection that would not connect stays dead.
    connection->dead = true;
    return ServerReach::Dead;
}

}  // namespace

bool OnLiveServer(const DriverHandle* handle) {
    unsigned long live = LiveServerGeneration();
    if (live == 0 || handle->serverGeneration != live) return false;
    const DriverHandle* connection = ConnectionOf(const_cast<DriverHandle*>(handle));
    return connection == nullptr || !connection->dead;
}

DriverHandle* ConnectionOf(DriverHandle* handle) {
    while (handle != nullptr && handle->type != SQL_HANDLE_DBC) {
        if (handle->type == SQL_HANDLE_ENV) return nullptr;
        handle = handle->parent;
    }
    return handle;
}

ServerReach ReachServer(const CallTarget& call) {
    DriverHandle* handle = call.target;
    if (handle == nullptr || handle == NullEnvironmentHandle()) return ServerReach::Reached;
    bool statementLevel = handle->type == SQL_HANDLE_STMT || handle->type == SQL_HANDLE_DESC;
    // An environment's or connection's call looks whether the server still
    // runs, so that a new connection never goes to one that has ended.
    if (OnLiveServer(handle) && (statementLevel || !LiveServerEnded())) return ServerReach::Reached;
    if (statementLevel) return ServerReach::Dead;
    AcquireSRWLockExclusive(&ReplacementLock);
    ServerReach reach = handle->type == SQL_HANDLE_ENV ? ReachEnvironment(handle) : ReachConnection(handle);
    ReleaseSRWLockExclusive(&ReplacementLock);
    return reach;
}

bool BringToServer(const CallTarget& call) {
    switch (ReachServer(call)) {
        case ServerReach::Reached: return true;
        case ServerReach::NoServer: PostNoServer(call); return false;
        default: PostServerGone(call); return false;
    }
}

void MarkConnectionDead(DriverHandle* handle) {
    DriverHandle* connection = ConnectionOf(handle);
    if (connection != nullptr) connection->dead = true;
}

void ForgetConnection(DriverHandle* connection) {
    bool gone = !OnLiveServer(connection);
    // A connection that stopped answering on a server that still runs is
    // disconnected there too when the server answers within a moment
    // (freeing its environment needs that); otherwise it stays the
    // server's, and the driver makes the connection anew next time.
    if (gone && connection->dead && connection->serverGeneration == LiveServerGeneration()) {
        SQLRETURN result = SQL_ERROR;
        auto disconnect = [&] { result = RpcSQLDisconnect(connection->serverValue); };
        DWORD code = 0;
        bool unanswered = false;
        gone = !CallGuardedWithin(QuietReleaseMs, disconnect, &code, &unanswered) || !SQL_SUCCEEDED(result);
    }
    connection->connected = false;
    connection->transactionOpen = false;
    connection->dead = false;
    ForgetConnectionString(connection);
    if (gone) connection->serverGeneration = 0;
}

void NoteStatementWork(DriverHandle* statement) {
    statement->cursorWork = true;
    DriverHandle* connection = ConnectionOf(statement);
    if (connection != nullptr && connection->manualCommit) connection->transactionOpen = true;
}

void NoteStatementIdle(DriverHandle* statement) { statement->cursorWork = false; }
