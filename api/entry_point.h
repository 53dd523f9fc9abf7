// The frame of every exported function, written once.
//
//     return EntryPoint(L"SQLFetch", TRACED(StatementHandle))
//         .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) { ... return result; });
//
// EntryPoint writes the trace header and one record per argument, in the
// order given.  Call then looks the handle up: a value that is no live
// handle of ours of that type answers SQL_INVALID_HANDLE without running
// the body.  Otherwise the handle is held and its records dropped, brought
// to the server (server_life.h: a call that cannot be served ends there),
// the body runs, and its result is traced and returned on every path.  The
// body guards its remote calls with Remote (or CallReported), which
// reports a raised call and posts it on the handle.  An answer that is no
// ODBC return code never reaches the application.
#pragma once

#include "common/odbc_api.h"

#include "call_diagnostics.h"
#include "common/return_codes.h"
#include "common/trace.h"
#include "data_with_fetch.h"
#include "deferred_binds.h"
#include "deferred_frees.h"
#include "server_life.h"
#include "trace_text.h"

// One argument's trace record: the writer of the value's C++ type.
template <typename Value>
struct TracedArgument {
    const wchar_t* label;
    Value value;
    void Write() const { TraceParameter(label, value); }
};

template <typename Value>
TracedArgument<Value> Traced(const wchar_t* label, Value value) {
    return TracedArgument<Value>{label, value};
}

// The record of a parameter under its own name.
#define TRACED(parameter) Traced(L"" #parameter, parameter)

// A record written by a function of its own (masked, bounded or relabelled).
template <typename Writer>
struct TracedBy {
    Writer writer;
    void Write() const { writer(); }
};

template <typename Writer>
TracedBy<Writer> TracedWith(Writer writer) {
    return TracedBy<Writer>{writer};
}

// An output text buffer of capacity characters, read within its size.
inline auto TracedOutput(const wchar_t* label, const SQLWCHAR* buffer, SQLINTEGER capacity) {
    return TracedWith([=] { TraceOutputText(label, buffer, capacity); });
}

// A text given with an explicit length, read no further.
inline auto TracedCounted(const wchar_t* label, const SQLWCHAR* text, SQLINTEGER length) {
    return TracedWith([=] { TraceCountedText(label, text, length); });
}

class EntryFrame {
public:
    explicit EntryFrame(bool traced) : traced_(traced) {}

    // A call on the handle: looked up, held for the call, records dropped,
    // brought to the server.  A statement's calls first catch the server up
    // with the SQLGetData answers the application had from the fetch
    // (data_with_fetch.h); a descriptor's have its statement's waiting binds
    // made (deferred_binds.h).
    //
    // Every call first has the other statements' kept closes made, and a
    // statement's own kept frees are made before its call (deferred_frees.h).
    template <typename Body>
    SQLRETURN Call(SQLSMALLINT handleType, SQLHANDLE handle, Body&& body) const {
        return CallOnServer(handleType, handle, true, true, body);
    }

    // The same for an execute, which takes the statement's kept frees to
    // the server itself.
    template <typename Body>
    SQLRETURN CallTakingFrees(SQLSMALLINT handleType, SQLHANDLE handle, Body&& body) const {
        return CallOnServer(handleType, handle, true, false, body);
    }

    // The same for SQLGetData and the fetches, which deal with the answers
    // from the fetch themselves.
    template <typename Body>
    SQLRETURN CallReadingRows(SQLSMALLINT handleType, SQLHANDLE handle, Body&& body) const {
        return CallOnServer(handleType, handle, false, true, body);
    }

    // The same without bringing the handle to the server: for the calls
    // that also answer for a handle whose server is gone (freeing it, say),
    // which call ReachServer themselves and deal with a statement's kept
    // frees.
    template <typename Body>
    SQLRETURN CallAnyState(SQLSMALLINT handleType, SQLHANDLE handle, Body&& body) const {
        MakeKeptClosesOfOthers(StatementNamed(handleType, handle));
        CallTarget call = BeginCall(handleType, handle);
        return Run(call, body);
    }

    // An environment's allocation: on the null environment, held.
    template <typename Body>
    SQLRETURN AllocatingEnvironment(Body&& body) const {
        CallTarget call = BeginEnvironmentAllocation();
        return Run(call, body);
    }

    // SQLCancel: looked up and its records dropped, but not held.
    template <typename Body>
    SQLRETURN Cancel(SQLHANDLE statement, Body&& body) const {
        CallTarget call = BeginCancel(statement);
        return Run(call, body);
    }

    // The diagnostic functions: looked up only; a statement's server is
    // caught up first, so that its records are those of the application's
    // last call.
    template <typename Body>
    SQLRETURN Diagnostics(SQLSMALLINT handleType, SQLHANDLE handle, Body&& body) const {
        CallTarget call = BeginDiagnostics(handleType, handle);
        CatchUpBeforeDiagnostics(call);
        return Run(call, body);
    }

    // A call that is one remote procedure: its result, or SQL_ERROR when
    // it raised or the handle could not be served.
    template <typename Procedure>
    SQLRETURN Forward(SQLSMALLINT handleType, SQLHANDLE handle, Procedure&& procedure) const {
        return Call(handleType, handle, [&](const CallTarget& call) { return Remote(call, procedure); });
    }

private:
    static SQLHANDLE StatementNamed(SQLSMALLINT handleType, SQLHANDLE handle) {
        return handleType == SQL_HANDLE_STMT ? handle : SQL_NULL_HANDLE;
    }

    // A held call brought to the server: catchUpData has the server catch
    // up with the answers from the fetch, makeFrees makes the statement's
    // kept frees first.
    template <typename Body>
    SQLRETURN CallOnServer(SQLSMALLINT handleType, SQLHANDLE handle, bool catchUpData, bool makeFrees,
                           Body& body) const {
        MakeKeptClosesOfOthers(StatementNamed(handleType, handle));
        CallTarget call = BeginCall(handleType, handle);
        auto served = [&](const CallTarget& held) {
            if (!BringToServer(held) || (catchUpData && !CatchUpDataCalls(held))) {
                return static_cast<SQLRETURN>(SQL_ERROR);
            }
            if (held.handleType == SQL_HANDLE_STMT && makeFrees) {
                SQLRETURN made = MakeKeptFrees(held, held.target);
                if (!SQL_SUCCEEDED(made)) return made;
            }
            if (held.handleType == SQL_HANDLE_DESC) {
                SQLRETURN sent = SendDeferredBindsBeforeDescriptor(held, held.target);
                if (!SQL_SUCCEEDED(sent)) return sent;
            }
            return body(held);
        };
        return Run(call, served);
    }

    template <typename Body>
    SQLRETURN Run(const CallTarget& call, Body& body) const {
        SQLRETURN result = call.target == nullptr ? static_cast<SQLRETURN>(SQL_INVALID_HANDLE) : body(call);
        if (!IsOdbcReturnCode(result)) {
            PostNoReturnCode(call, result);
            result = SQL_ERROR;
        }
        if (traced_) TraceResult(result);
        return result;
    }

    bool traced_;
};

// The header and the records of the arguments.
template <typename... Records>
EntryFrame EntryPoint(const wchar_t* function, const Records&... records) {
    TraceHeader(function);
    (records.Write(), ...);
    return EntryFrame(true);
}

// An entry point that writes no trace at all.
inline EntryFrame UntracedEntryPoint() { return EntryFrame(false); }

// One guarded remote procedure: its result, or SQL_ERROR (reported and
// posted on the call) when it raised.
template <typename Procedure>
SQLRETURN Remote(const CallTarget& call, Procedure&& procedure) {
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] { result = procedure(); });
    return result;
}

// Another handle the call names (a source descriptor, a parent): looked
// up and referenced for the call; found() is false for one that is not ours.
class NamedHandle {
public:
    NamedHandle(SQLSMALLINT type, SQLHANDLE value) : handle_(AcquireDriverHandle(type, value)) {}
    ~NamedHandle() { ReleaseDriverHandle(handle_); }
    NamedHandle(const NamedHandle&) = delete;
    NamedHandle& operator=(const NamedHandle&) = delete;

    bool found() const { return handle_ != nullptr; }
    DriverHandle* get() const { return handle_; }

private:
    DriverHandle* handle_;
};
