// Diagnostics recorded by the hosted driver (and its Driver Manager), and
// ahead of them the server's own record of a handle whose last hosted call
// faulted or returned a code that is not ODBC's (hosted_call.h): record 1
// is then the server's, the hosted driver's records follow from 2, and the
// header counts one more.
#include "LumetraOdbcRpc.h"
#include "common/diagnostic_fields.h"
#include "hosted_call.h"
#include "wire_values.h"

#include <string.h>
#include <wchar.h>

namespace {

// An array and not a pointer, because RpcSQLGetDiagRec copies it by sizeof, which must take in the
// terminator.
const wchar_t ServerSqlstate[] = L"HY000";
const wchar_t ServerOrigin[] = L"ISO 9075";

// Writes four bytes without looking at the caller's BufferLength, so the target must have that
// room; memcpy asks no alignment of it.
void CopyInteger(SQLINTEGER value, void* target, SQLSMALLINT* length) {
    memcpy(target, &value, sizeof(value));
    *length = sizeof(value);
}

// A field of the server's record, or SQL_ERROR for an identifier that is
// none of a record's.
SQLRETURN ServerRecordField(const ServerRecord& record, SQLSMALLINT identifier, void* target, long bytes,
                            SQLSMALLINT* length) {
    switch (identifier) {
        case SQL_DIAG_SQLSTATE:
            return DeliverDiagnosticText(ServerSqlstate, target, bytes, length);
        case SQL_DIAG_MESSAGE_TEXT:
            return DeliverDiagnosticText(record.message, target, bytes, length);
        case SQL_DIAG_CLASS_ORIGIN:
        case SQL_DIAG_SUBCLASS_ORIGIN:
            return DeliverDiagnosticText(ServerOrigin, target, bytes, length);
        case SQL_DIAG_CONNECTION_NAME:
        case SQL_DIAG_SERVER_NAME:
            return DeliverDiagnosticText(L"", target, bytes, length);
        case SQL_DIAG_NATIVE:
            CopyInteger(record.native, target, length);
            return SQL_SUCCESS;
        case SQL_DIAG_COLUMN_NUMBER:
            CopyInteger(SQL_NO_COLUMN_NUMBER, target, length);
            return SQL_SUCCESS;
        case SQL_DIAG_ROW_NUMBER:
            CopyInteger(SQL_NO_ROW_NUMBER, target, length);
            return SQL_SUCCESS;
        // The length is left as it was, so the caller reports the 0 it started from.
        default:
            return SQL_ERROR;
    }
}

}  // namespace

// With a server record posted, the count and the return code are answered here, other header
// fields and record numbers below 1 go to the hosted driver unchanged, and the remaining record
// fields are split by number.
short RpcSQLGetDiagField(short HandleType, hyper Handle, short RecNumber, short DiagIdentifier, byte* DiagInfo,
                         short BufferLength, short* StringLength) {
    REQUIRE_HANDLE(Handle);
    OutputBuffer info(BufferLength, IntegerOutputRoom);
    REQUIRE_BUFFER(info);
    SQLHANDLE handle = ToHandle(Handle);
    SQLSMALLINT length = 0;
    SQLRETURN result = SQL_ERROR;
    ServerRecord own;
    bool posted = FindServerRecord(HandleType, handle, &own);
    // Takes the record number as the hosted driver counts it. The buffer and the length are
    // captured by reference, so the call leaves its answer where the code below picks it up.
    auto hosted = [&](SQLSMALLINT record) {
        return HostedWithoutRecord([&] {
            return SQLGetDiagFieldW(HandleType, handle, record, DiagIdentifier, info.Pointer(), BufferLength, &length);
        });
    };
    if (!posted) {
        result = hosted(RecNumber);
    } else if (DiagIdentifier == SQL_DIAG_NUMBER) {
        // The count is a header field, hence record 0. Two hosted records give 3; when the hosted
        // call fails, count stays 0 and the answer is 1, the server's record alone.
        result = hosted(0);
        SQLINTEGER count = 0;
        if (SQL_SUCCEEDED(result)) memcpy(&count, info.Pointer(), sizeof(count));
        CopyInteger(count + 1, info.Pointer(), &length);
        result = SQL_SUCCESS;
    } else if (DiagIdentifier == SQL_DIAG_RETURNCODE) {
        // A return code is a two-byte SQLRETURN, so CopyInteger's four bytes would not fit its
        // type; the length stays 0.
        SQLRETURN code = SQL_ERROR;
        memcpy(info.Pointer(), &code, sizeof(code));
        result = SQL_SUCCESS;
    } else if (IsDiagnosticHeaderField(DiagIdentifier) || RecNumber < 1) {
        // Header fields must be sorted out before the test for record 1: asked for with RecNumber
        // 1, one would otherwise end in ServerRecordField's default as SQL_ERROR.
        result = hosted(RecNumber);
    } else if (RecNumber == 1) {
        result = ServerRecordField(own, DiagIdentifier, info.Pointer(), BufferLength, &length);
    } else {
        result = hosted(static_cast<SQLSMALLINT>(RecNumber - 1));
    }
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
    // Stands after the outputs are set, so that a refused handle still returns terminated texts
    // and zeros.
    REQUIRE_HANDLE(Handle);
    SQLHANDLE handle = ToHandle(Handle);
    ServerRecord own;
    // Numbers below 1 never count as posted, so they reach the hosted driver unshifted and it
    // answers for them.
    bool posted = RecNumber >= 1 && FindServerRecord(HandleType, handle, &own);
    if (posted && RecNumber == 1) {
        memcpy(Sqlstate, ServerSqlstate, sizeof(ServerSqlstate));
        *NativeError = own.native;
        SQLSMALLINT bytes = 0;
        // BufferLength counts characters while DeliverDiagnosticText works in bytes: 100
        // characters give a room of 200, and 40 bytes delivered are reported as 20 characters.
        SQLINTEGER room = BufferLength > 0 ? BufferLength * static_cast<SQLINTEGER>(sizeof(wchar_t)) : 0;
        SQLRETURN result = DeliverDiagnosticText(own.message, MessageText, room, &bytes);
        *TextLength = static_cast<short>(bytes / static_cast<SQLSMALLINT>(sizeof(wchar_t)));
        return result;
    }
    // With a server record posted, the application's record 2 is the hosted driver's record 1.
    SQLSMALLINT record = posted ? static_cast<SQLSMALLINT>(RecNumber - 1) : RecNumber;
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN result = HostedWithoutRecord([&] {
        return SQLGetDiagRecW(HandleType, handle, record, reinterpret_cast<SQLWCHAR*>(Sqlstate), &native,
                              reinterpret_cast<SQLWCHAR*>(MessageText), BufferLength > 0 ? BufferLength : 0, &length);
    });
    Sqlstate[5] = L'\0';
    // Overwrites the last element even after a shorter text, which does no harm. TextLength still
    // carries the hosted driver's own count, which for a truncated message can exceed the buffer.
    if (BufferLength > 0) MessageText[BufferLength - 1] = L'\0';
    *NativeError = native;
    *TextLength = length;
    return result;
}
