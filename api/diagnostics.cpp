// Diagnostics: what the server recorded, read through the wire's references,
// which must not be null; the driver's own variables stand in for outputs
// the caller leaves out.
//
// SQLGetDiagRecW receives the message into the driver's own buffer and
// copies it into the caller's, so that the caller's buffer never receives
// more than BufferLength characters and the driver's no more than its 2000,
// whatever capacity the server is given.  SQLGetDiagFieldW asks for an
// integer field with the server's width and widens it with its sign into
// the caller's variable.
#include "common/odbc_api.h"

#include <wchar.h>

#include "LumetraOdbcRpc.h"
#include "diag_fields.h"
#include "common/guard.h"
#include "common/trace.h"
#include "trace_text.h"
#include "wire_arguments.h"

namespace {

const short MessageCapacity = 2000;
const int SqlstateCapacity = 6;

// Copies the received message into the caller's buffer of bufferLength
// characters, terminated, as much of it as fits.  Returns true when the
// message had to be cut (bufferLength 0 receives nothing).
bool DeliverMessage(const SQLWCHAR* received, SQLWCHAR* target, SQLSMALLINT bufferLength) {
    size_t length = wcsnlen(received, MessageCapacity - 1);
    if (bufferLength <= 0) return true;
    size_t fits = static_cast<size_t>(bufferLength) - 1;
    size_t copied = length < fits ? length : fits;
    for (size_t i = 0; i < copied; ++i) target[i] = received[i];
    target[copied] = L'\0';
    return length > fits;
}

// Stores an integer field of the server's width with the caller's width.
void DeliverDiagInteger(const byte* received, int callerWidth, SQLPOINTER target) {
    if (callerWidth == sizeof(SQLRETURN)) {
        *static_cast<SQLRETURN*>(target) = *reinterpret_cast<const SQLSMALLINT*>(received);
    } else if (callerWidth == sizeof(SQLINTEGER)) {
        *static_cast<SQLINTEGER*>(target) = *reinterpret_cast<const SQLINTEGER*>(received);
    } else {
        *static_cast<SQLLEN*>(target) = *reinterpret_cast<const SQLINTEGER*>(received);
    }
}

}  // namespace

extern "C" SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                            SQLWCHAR* Sqlstate, SQLINTEGER* NativeError, SQLWCHAR* MessageText,
                                            SQLSMALLINT BufferLength, SQLSMALLINT* TextLength) {
    TraceHeader(L"SQLGetDiagRecW");
    TraceParameter(L"HandleType", HandleType);
    TraceParameter(L"Handle", static_cast<const void*>(Handle));
    TraceParameter(L"RecNumber", RecNumber);
    TraceOutputText(L"Sqlstate", Sqlstate, SqlstateCapacity);
    TraceParameter(L"NativeError", static_cast<const SQLINTEGER*>(NativeError));
    TraceOutputText(L"MessageText", MessageText, BufferLength);
    TraceParameter(L"BufferLength", BufferLength);
    TraceParameter(L"TextLength", static_cast<const SQLSMALLINT*>(TextLength));
    SQLRETURN result = SQL_ERROR;
    // A negative capacity is no capacity at all, and a server stub given
    // one below 1 may fault: such a call is not sent.
    if (BufferLength >= 0) {
        CallReported([&] {
            SQLWCHAR sqlstate[SqlstateCapacity] = {};
            SQLWCHAR message[MessageCapacity] = {};
            SQLINTEGER nativeError = 0;
            SQLSMALLINT textLength = 0;
            short capacity = BufferLength == 0 || BufferLength > MessageCapacity ? MessageCapacity : BufferLength;
            result = RpcSQLGetDiagRec(HandleType, RemoteHandle(Handle), RecNumber,
                                      OutputOrSubstitute(Sqlstate, sqlstate),
                                      OutputOrSubstitute(NativeError, &nativeError), message, capacity,
                                      OutputOrSubstitute(TextLength, &textLength));
            // TextLength keeps the server's full length when the text is cut.
            if (MessageText != nullptr && DeliverMessage(message, MessageText, BufferLength) &&
                result == SQL_SUCCESS) {
                result = SQL_SUCCESS_WITH_INFO;
            }
        });
    }
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                              SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo,
                                              SQLSMALLINT BufferLength, SQLSMALLINT* StringLength) {
    TraceHeader(L"SQLGetDiagFieldW");
    TraceParameter(L"HandleType", HandleType);
    TraceParameter(L"Handle", static_cast<const void*>(Handle));
    TraceParameter(L"RecNumber", RecNumber);
    TraceParameter(L"DiagIdentifier", DiagIdentifier);
    TraceParameter(L"DiagInfo", static_cast<const void*>(DiagInfo));
    TraceParameter(L"BufferLength", BufferLength);
    TraceParameter(L"StringLength", static_cast<const SQLSMALLINT*>(StringLength));
    SQLRETURN result = SQL_ERROR;
    CallReported([&] {
        SQLSMALLINT stringLength = 0;
        SQLSMALLINT* lengthTarget = OutputOrSubstitute(StringLength, &stringLength);
        int width = DiagFieldWidth(DiagIdentifier);
        // A null field buffer goes to the wire as it is, which refuses it.
        if (width == 0 || DiagInfo == nullptr) {
            result = RpcSQLGetDiagField(HandleType, RemoteHandle(Handle), RecNumber, DiagIdentifier,
                                        static_cast<byte*>(DiagInfo), BufferLength, lengthTarget);
            return;
        }
        byte received[sizeof(SQLINTEGER)] = {};
        result = RpcSQLGetDiagField(HandleType, RemoteHandle(Handle), RecNumber, DiagIdentifier, received,
                                    ServerDiagFieldWidth(width), lengthTarget);
        if (SQL_SUCCEEDED(result)) DeliverDiagInteger(received, width, DiagInfo);
    });
    TraceResult(result);
    return result;
}
