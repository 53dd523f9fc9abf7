// Environments and connections: allocation, connecting, transactions,
// information and attributes, each one call of the hosted driver's ODBC
// function with the result returned unchanged.
#include "LumetraOdbcRpc.h"
#include "data_with_fetch.h"
#include "hosted_call.h"
#include "server_blocks.h"
#include "server_log.h"
#include "wire_values.h"

#include <string.h>

namespace {

// Stores a new handle of the hosted driver as the 64-bit wire value.  It
// starts without a record of the server's, whatever a freed handle of the
// same value had.
SQLRETURN Allocated(SQLRETURN result, SQLHANDLE handle, hyper* output) {
    if (SQL_SUCCEEDED(result)) ForgetServerRecord(handle);
    *output = FromHandle(handle);
    return result;
}

// The type of the handle a new handle is allocated from, which gets the
// allocation's records.
SQLSMALLINT InputHandleType(SQLSMALLINT handleType) {
    return handleType == SQL_HANDLE_DBC || handleType == SQL_HANDLE_ENV ? SQL_HANDLE_ENV : SQL_HANDLE_DBC;
}

}  // namespace

short RpcSQLDriverConnect(hyper hdbc, hyper hwnd, wchar_t* szConnStrIn, short cbConnStrIn, wchar_t* szConnStrOut,
                          short cbConnStrOutMax, short* pcbConnStrOut, short fDriverCompletion) {
    REQUIRE_HANDLE(hdbc);
    CountedText in = TakeText(szConnStrIn, cbConnStrIn);
    // The whole out array travels back: nothing of this process may be in it.
    if (cbConnStrOutMax > 0) memset(szConnStrOut, 0, cbConnStrOutMax * sizeof(wchar_t));
    SQLSMALLINT outLength = 0;
    // Window handles are valid in every process; only their low half is significant.
    SQLRETURN result = Hosted(SQL_HANDLE_DBC, ToHandle(hdbc), [&] {
        return SQLDriverConnectW(
            ToHandle(hdbc), reinterpret_cast<SQLHWND>(static_cast<ULONG_PTR>(hwnd)), in.Pointer(), in.ShortLength(),
            cbConnStrOutMax > 0 ? reinterpret_cast<SQLWCHAR*>(szConnStrOut) : nullptr,
            cbConnStrOutMax > 0 ? cbConnStrOutMax : 0, &outLength, static_cast<SQLUSMALLINT>(fDriverCompletion));
    });
    if (cbConnStrOutMax > 0) szConnStrOut[cbConnStrOutMax - 1] = L'\0';
    *pcbConnStrOut = outLength;
    return result;
}

short RpcSQLAllocConnect(hyper EnvironmentHandle, hyper* ConnectionHandle) {
    REQUIRE_HANDLE(EnvironmentHandle);
    SQLHDBC connection = SQL_NULL_HDBC;
    auto lifetimes = HoldHandleLifetimes();
    return Allocated(Hosted(SQL_HANDLE_ENV, ToHandle(EnvironmentHandle),
                            [&] { return SQLAllocConnect(ToHandle(EnvironmentHandle), &connection); }),
                     connection, ConnectionHandle);
}

short RpcSQLAllocEnv(hyper* EnvironmentHandle) {
    SQLHENV environment = SQL_NULL_HENV;
    auto lifetimes = HoldHandleLifetimes();
    return Allocated(Hosted(SQL_HANDLE_ENV, SQL_NULL_HANDLE, [&] { return SQLAllocEnv(&environment); }), environment,
                     EnvironmentHandle);
}

short RpcSQLAllocHandle(short HandleType, hyper InputHandle, hyper* OutputHandle) {
    REQUIRE_HANDLE(InputHandle);
    SQLHANDLE handle = SQL_NULL_HANDLE;
    auto lifetimes = HoldHandleLifetimes();
    SQLRETURN result = Hosted(InputHandleType(HandleType), ToHandle(InputHandle),
                              [&] { return SQLAllocHandle(HandleType, ToHandle(InputHandle), &handle); });
    if (HandleType == SQL_HANDLE_STMT && SQL_SUCCEEDED(result)) {
        StatementAllocated(ToHandle(InputHandle), handle);
        if (result == SQL_SUCCESS) LearnDataOrder(ToHandle(InputHandle), handle);
    }
    return Allocated(result, handle, OutputHandle);
}

short RpcSQLAllocStmt(hyper ConnectionHandle, hyper* StatementHandle) {
    REQUIRE_HANDLE(ConnectionHandle);
    SQLHSTMT statement = SQL_NULL_HSTMT;
    auto lifetimes = HoldHandleLifetimes();
    SQLRETURN result = Hosted(SQL_HANDLE_DBC, ToHandle(ConnectionHandle),
                              [&] { return SQLAllocStmt(ToHandle(ConnectionHandle), &statement); });
    if (SQL_SUCCEEDED(result)) StatementAllocated(ToHandle(ConnectionHandle), statement);
    if (result == SQL_SUCCESS) LearnDataOrder(ToHandle(ConnectionHandle), statement);
    return Allocated(result, statement, StatementHandle);
}

short RpcSQLSetEnvAttrData(hyper EnvironmentHandle, long Attribute, byte* Value, long StringLength) {
    REQUIRE_HANDLE(EnvironmentHandle);
    // No value bytes travel: the hosted driver gets a zeroed buffer of the
    // given length, which is what goes back.
    OutputBuffer value(StringLength, IntegerOutputRoom);
    REQUIRE_BUFFER(value);
    SQLRETURN result = Hosted(SQL_HANDLE_ENV, ToHandle(EnvironmentHandle), [&] {
        return SQLSetEnvAttr(ToHandle(EnvironmentHandle), Attribute, value.Pointer(), StringLength);
    });
    value.CopyTo(Value, StringLength);
    return result;
}

short RpcSQLSetEnvAttrInt(hyper EnvironmentHandle, long Attribute, long Value, long StringLength) {
    REQUIRE_HANDLE(EnvironmentHandle);
    return Hosted(SQL_HANDLE_ENV, ToHandle(EnvironmentHandle), [&] {
        return SQLSetEnvAttr(ToHandle(EnvironmentHandle), Attribute,
                             reinterpret_cast<SQLPOINTER>(static_cast<LONG_PTR>(Value)), StringLength);
    });
}

short RpcSQLConnect(hyper ConnectionHandle, wchar_t* ServerName, short NameLength1, wchar_t* UserName,
                    short NameLength2, wchar_t* Authentication, short NameLength3) {
    REQUIRE_HANDLE(ConnectionHandle);
    CountedText server = TakeText(ServerName, NameLength1);
    CountedText user = TakeText(UserName, NameLength2);
    CountedText authentication = TakeText(Authentication, NameLength3);
    return Hosted(SQL_HANDLE_DBC, ToHandle(ConnectionHandle), [&] {
        return SQLConnectW(ToHandle(ConnectionHandle), server.Pointer(), server.ShortLength(), user.Pointer(),
                           user.ShortLength(), authentication.Pointer(), authentication.ShortLength());
    });
}

// A length query (BufferLength 0) reaches the hosted driver with a null
// buffer, as the application that asks one passes it.
short RpcSQLGetInfoData(hyper ConnectionHandle, short InfoType, byte* InfoValue, short BufferLength,
                        short* StringLength) {
    REQUIRE_HANDLE(ConnectionHandle);
    GuardedOutput value(BufferLength, IntegerOutputRoom);
    REQUIRE_BUFFER(value);
    SQLSMALLINT length = 0;
    SQLRETURN result = Hosted(SQL_HANDLE_DBC, ToHandle(ConnectionHandle), [&] {
        return SQLGetInfoW(ToHandle(ConnectionHandle), static_cast<SQLUSMALLINT>(InfoType),
                           BufferLength > 0 ? value.Pointer() : nullptr, BufferLength, &length);
    });
    if (BufferLength > 0) {
        if (value.WroteBeyond(BufferLength > IntegerOutputRoom ? BufferLength : IntegerOutputRoom)) {
            ServerLog(L"the hosted driver's SQLGetInfoW wrote past a buffer of %d bytes; nothing beyond it was passed on",
                      BufferLength);
        }
        // What it did not write goes back as zeros, as it always has.
        long written = value.WrittenWithin(BufferLength);
        memcpy(InfoValue, value.Pointer(), static_cast<size_t>(written));
        memset(InfoValue + written, 0, static_cast<size_t>(BufferLength - written));
    }
    *StringLength = length;
    return result;
}

short RpcSQLGetInfoInt(hyper ConnectionHandle, short InfoType, long* InfoValue, short BufferLength,
                       short* StringLength) {
    REQUIRE_HANDLE(ConnectionHandle);
    GuardedOutput value(BufferLength, IntegerOutputRoom);
    REQUIRE_BUFFER(value);
    memset(value.Pointer(), 0, sizeof(long));
    SQLSMALLINT length = 0;
    SQLRETURN result = Hosted(SQL_HANDLE_DBC, ToHandle(ConnectionHandle), [&] {
        return SQLGetInfoW(ToHandle(ConnectionHandle), static_cast<SQLUSMALLINT>(InfoType), value.Pointer(),
                           BufferLength, &length);
    });
    // 16-bit answers fill the low half of the long, as they would in place.
    memcpy(InfoValue, value.Pointer(), sizeof(long));
    *StringLength = length;
    return result;
}

short RpcSQLDisconnect(hyper ConnectionHandle) {
    REQUIRE_HANDLE(ConnectionHandle);
    auto lifetimes = HoldHandleLifetimes();
    SQLRETURN result =
        Hosted(SQL_HANDLE_DBC, ToHandle(ConnectionHandle), [&] { return SQLDisconnect(ToHandle(ConnectionHandle)); });
    if (SQL_SUCCEEDED(result)) ConnectionClosed(ToHandle(ConnectionHandle));
    return result;
}

short RpcSQLFreeConnect(hyper ConnectionHandle) {
    REQUIRE_HANDLE(ConnectionHandle);
    auto lifetimes = HoldHandleLifetimes();
    SQLRETURN result =
        Hosted(SQL_HANDLE_DBC, ToHandle(ConnectionHandle), [&] { return SQLFreeConnect(ToHandle(ConnectionHandle)); });
    if (SQL_SUCCEEDED(result)) HandleFreed(ToHandle(ConnectionHandle));
    return result;
}

short RpcSQLFreeEnv(hyper EnvironmentHandle) {
    REQUIRE_HANDLE(EnvironmentHandle);
    auto lifetimes = HoldHandleLifetimes();
    SQLRETURN result =
        Hosted(SQL_HANDLE_ENV, ToHandle(EnvironmentHandle), [&] { return SQLFreeEnv(ToHandle(EnvironmentHandle)); });
    if (SQL_SUCCEEDED(result)) HandleFreed(ToHandle(EnvironmentHandle));
    return result;
}

short RpcSQLEndTran(short HandleType, hyper Handle, short CompletionType) {
    REQUIRE_HANDLE(Handle);
    return Hosted(HandleType, ToHandle(Handle),
                  [&] { return SQLEndTran(HandleType, ToHandle(Handle), CompletionType); });
}

short RpcSQLFreeHandle(short HandleType, hyper Handle) {
    REQUIRE_HANDLE(Handle);
    auto lifetimes = HoldHandleLifetimes();
    SQLRETURN result =
        Hosted(HandleType, ToHandle(Handle), [&] { return SQLFreeHandle(HandleType, ToHandle(Handle)); });
    if (SQL_SUCCEEDED(result)) HandleFreed(ToHandle(Handle));
    return result;
}

short RpcSQLGetFunctions(hyper ConnectionHandle, short FunctionId, short* Supported) {
    REQUIRE_HANDLE(ConnectionHandle);
    // One short travels, but the "all functions" ids fill 100 or 250 of them.
    SQLUSMALLINT all[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
    all[0] = static_cast<SQLUSMALLINT>(*Supported);
    SQLRETURN result = Hosted(SQL_HANDLE_DBC, ToHandle(ConnectionHandle), [&] {
        return SQLGetFunctions(ToHandle(ConnectionHandle), static_cast<SQLUSMALLINT>(FunctionId), all);
    });
    *Supported = static_cast<short>(all[0]);
    return result;
}

short RpcSQLGetAllFunctions(hyper ConnectionHandle, short FunctionId, short* Supported) {
    REQUIRE_HANDLE(ConnectionHandle);
    return Hosted(SQL_HANDLE_DBC, ToHandle(ConnectionHandle), [&] {
        return SQLGetFunctions(ToHandle(ConnectionHandle), static_cast<SQLUSMALLINT>(FunctionId),
                               reinterpret_cast<SQLUSMALLINT*>(Supported));
    });
}

short RpcSQLGetConnectAttr(hyper ConnectionHandle, long Attribute, byte* Value, long BufferLength,
                           long* StringLength) {
    REQUIRE_HANDLE(ConnectionHandle);
    // Only the first byte of the client's buffer and length travel, and
    // nothing comes back: the hosted driver writes into memory of our own.
    OutputBuffer value(BufferLength, IntegerOutputRoom);
    REQUIRE_BUFFER(value);
    memcpy(value.Pointer(), Value, 1);
    SQLINTEGER length = *StringLength;
    return Hosted(SQL_HANDLE_DBC, ToHandle(ConnectionHandle), [&] {
        return SQLGetConnectAttrW(ToHandle(ConnectionHandle), Attribute, value.Pointer(), BufferLength, &length);
    });
}

short RpcSQLSetConnectAttrInt(hyper ConnectionHandle, long Attribute, long Value, long StringLength) {
    REQUIRE_HANDLE(ConnectionHandle);
    return Hosted(SQL_HANDLE_DBC, ToHandle(ConnectionHandle), [&] {
        return SQLSetConnectAttrW(ToHandle(ConnectionHandle), Attribute,
                                  reinterpret_cast<SQLPOINTER>(static_cast<LONG_PTR>(Value)), StringLength);
    });
}

short RpcSQLSetConnectAttrPtr(hyper ConnectionHandle, long Attribute, byte* Value, long StringLength) {
    REQUIRE_HANDLE(ConnectionHandle);
    // The one byte that travelled, in memory kept with the connection: the
    // hosted driver may read up to the given length, and may keep the pointer.
    size_t bytes = (StringLength > 0 ? static_cast<size_t>(StringLength) : 0) + IntegerOutputRoom;
    void* kept = KeepBlock(ToHandle(ConnectionHandle), KeptUse::Attribute, Attribute, bytes);
    if (kept == nullptr) return SQL_ERROR;
    memcpy(kept, Value, 1);
    return Hosted(SQL_HANDLE_DBC, ToHandle(ConnectionHandle),
                  [&] { return SQLSetConnectAttrW(ToHandle(ConnectionHandle), Attribute, kept, StringLength); });
}
