// Diagnostics recorded by the hosted driver (and its Driver Manager).
#include "LumetraOdbcRpc.h"
#include "wire_values.h"

short RpcSQLGetDiagField(short HandleType, hyper Handle, short RecNumber, short DiagIdentifier, byte* DiagInfo,
                         short BufferLength, short* StringLength) {
    REQUIRE_HANDLE(Handle);
    OutputBuffer info(BufferLength, IntegerOutputRoom);
    REQUIRE_BUFFER(info);
    SQLSMALLINT length = 0;
    SQLRETURN result = SQLGetDiagFieldW(HandleType, ToHandle(Handle), RecNumber, DiagIdentifier, info.Pointer(),
                                        BufferLength, &length);
    info.CopyTo(DiagInfo, BufferLength);
    *StringLength = length;
    return result;
}

short RpcSQLGetDiagRec(short HandleType, hyper Handle, short RecNumber, wchar_t* Sqlstate, long* NativeError,
                       wchar_t* MessageText, short BufferLength, short* TextLength) {
    // Both texts travel up to their terminator: they must be terminated
    // within their capacities whatever the hosted driver did.
    Sqlstate[0] = L'\0';
    if (BufferLength > 0) MessageText[0] = L'\0';
    *NativeError = 0;
    *TextLength = 0;
    REQUIRE_HANDLE(Handle);
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN result = SQLGetDiagRecW(HandleType, ToHandle(Handle), RecNumber, reinterpret_cast<SQLWCHAR*>(Sqlstate),
                                      &native, reinterpret_cast<SQLWCHAR*>(MessageText),
                                      BufferLength > 0 ? BufferLength : 0, &length);
    Sqlstate[5] = L'\0';
    if (BufferLength > 0) MessageText[BufferLength - 1] = L'\0';
    *NativeError = native;
    *TextLength = length;
    return result;
}
