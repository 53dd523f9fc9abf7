// Diagnostics: the driver's own records of the handle first (see
// driver_diagnostics.h), then what the server recorded, numbered on after
// the driver's.  The server's are read through the wire's references, which
// must not be null; the driver's own variables stand in for outputs the
// caller leaves out.  These two functions clear no diagnostics.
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
#include "common/diagnostic_fields.h"
#include "diag_fields.h"
#include "driver_diagnostics.h"
#include "transport/remote_guard.h"
#include "entry_point.h"
#include "remote_handle.h"
#include "server_life.h"
#include "common/trace.h"
#include "trace_text.h"
#include "wire_arguments.h"

namespace {

// The server holds records of the handle's last call when it served that
// call and still knows the handle (a server that is gone, or a connection
// that stopped answering, is not asked).
bool ServerHasRecords(const DriverHandle* handle) { return handle->serverServedLastCall && OnLiveServer(handle); }

}  // namespace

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

// One of the driver's records through SQLGetDiagRecW's outputs.
SQLRETURN DeliverDriverRecord(const DriverDiagnostic& record, SQLWCHAR* sqlstate, SQLINTEGER* nativeError,
                              SQLWCHAR* messageText, SQLSMALLINT bufferLength, SQLSMALLINT* textLength) {
    if (sqlstate != nullptr) {
        for (int i = 0; i < DiagnosticSqlstateLength; ++i) sqlstate[i] = record.sqlstate[i];
    }
    if (nativeError != nullptr) *nativeError = record.nativeError;
    if (textLength != nullptr) *textLength = static_cast<SQLSMALLINT>(wcslen(record.message));
    if (messageText != nullptr && DeliverMessage(record.message, messageText, bufferLength)) {
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

// ODBC's origin of a SQLSTATE class or subclass: ISO 9075 for those the
// standard defines, ODBC 3.0 for ODBC's own (class IM, subclasses that
// begin with S).  Every class the driver posts is the standard's.
const wchar_t* SubclassOrigin(const wchar_t* sqlstate) {
    return sqlstate[2] == L'S' ? L"ODBC 3.0" : L"ISO 9075";
}

// A record field of one of the driver's records; SQL_ERROR for a field that
// a record does not have.
SQLRETURN DeliverDriverField(const DriverDiagnostic& record, SQLSMALLINT diagIdentifier, SQLPOINTER diagInfo,
                             SQLSMALLINT bufferLength, SQLSMALLINT* stringLength) {
    switch (diagIdentifier) {
        case SQL_DIAG_SQLSTATE:
            return DeliverDiagnosticText(record.sqlstate, diagInfo, bufferLength, stringLength);
        case SQL_DIAG_MESSAGE_TEXT:
            return DeliverDiagnosticText(record.message, diagInfo, bufferLength, stringLength);
        case SQL_DIAG_CLASS_ORIGIN:
            return DeliverDiagnosticText(L"ISO 9075", diagInfo, bufferLength, stringLength);
        case SQL_DIAG_SUBCLASS_ORIGIN:
            return DeliverDiagnosticText(SubclassOrigin(record.sqlstate), diagInfo, bufferLength, stringLength);
        case SQL_DIAG_CONNECTION_NAME:
        case SQL_DIAG_SERVER_NAME:
            return DeliverDiagnosticText(L"", diagInfo, bufferLength, stringLength);
        case SQL_DIAG_NATIVE:
            if (diagInfo != nullptr) *static_cast<SQLINTEGER*>(diagInfo) = record.nativeError;
            return SQL_SUCCESS;
        case SQL_DIAG_COLUMN_NUMBER:
            if (diagInfo != nullptr) *static_cast<SQLINTEGER*>(diagInfo) = SQL_NO_COLUMN_NUMBER;
            return SQL_SUCCESS;
        case SQL_DIAG_ROW_NUMBER:
            if (diagInfo != nullptr) *static_cast<SQLLEN*>(diagInfo) = SQL_NO_ROW_NUMBER;
            return SQL_SUCCESS;
        default:
            return SQL_ERROR;
    }
}

// Runs a delivery into the caller's memory; a fault there leaves *result as
// it was.
template <typename Body>
void DeliverGuarded(Body body) {
    DWORD code = 0;
    CallGuardedLocally(body, &code);
}

// The server's count of its records on the handle; 0 when it cannot say,
// or when it did not serve the handle's last call (its records are then of
// an earlier one).  Silent: the driver's own records are answered whether
// or not the server can be reached.
SQLINTEGER ServerRecordCount(const CallTarget& call) {
    SQLINTEGER count = 0;
    if (!ServerHasRecords(call.target)) return count;
    CallGuarded([&] {
        SQLINTEGER received = 0;
        SQLSMALLINT length = 0;
        SQLRETURN answer = RpcSQLGetDiagField(call.handleType, RemoteHandle(call.handle), 0, SQL_DIAG_NUMBER,
                                              reinterpret_cast<byte*>(&received), sizeof(received), &length);
        if (SQL_SUCCEEDED(answer) && received > 0) count = received;
    });
    return count;
}

// The header fields that count the driver's records too: SQL_DIAG_NUMBER
// (the driver's and the server's) and SQL_DIAG_RETURNCODE (what the driver's
// records stand for).  False for the other header fields, which are the
// server's.
bool DeliverDriverHeader(const CallTarget& call, int driverRecords, SQLSMALLINT diagIdentifier, SQLPOINTER diagInfo,
                         SQLRETURN* result) {
    if (diagIdentifier == SQL_DIAG_NUMBER) {
        SQLINTEGER total = driverRecords + ServerRecordCount(call);
        DeliverGuarded([&] {
            if (diagInfo != nullptr) *static_cast<SQLINTEGER*>(diagInfo) = total;
            *result = SQL_SUCCESS;
        });
        return true;
    }
    if (diagIdentifier == SQL_DIAG_RETURNCODE) {
        SQLRETURN code = DriverDiagnosticsReturnCode(call.target->diagnostics);
        DeliverGuarded([&] {
            if (diagInfo != nullptr) *static_cast<SQLRETURN*>(diagInfo) = code;
            *result = SQL_SUCCESS;
        });
        return true;
    }
    return false;
}

// SQLGetDiagRecW's record of the server, numbered after the driver's.
SQLRETURN ServerRecord(const CallTarget& call, SQLSMALLINT recNumber, int driverRecords, SQLWCHAR* sqlstateOut,
                       SQLINTEGER* nativeErrorOut, SQLWCHAR* messageText, SQLSMALLINT bufferLength,
                       SQLSMALLINT* textLength) {
    SQLRETURN result = SQL_ERROR;
    CallReported([&] {
        SQLWCHAR sqlstate[SqlstateCapacity] = {};
        SQLWCHAR message[MessageCapacity] = {};
        SQLINTEGER nativeError = 0;
        SQLSMALLINT length = 0;
        short capacity = bufferLength == 0 || bufferLength > MessageCapacity ? MessageCapacity : bufferLength;
        // The server numbers its own records from 1.
        short serverNumber = static_cast<short>(recNumber > driverRecords ? recNumber - driverRecords : recNumber);
        result = RpcSQLGetDiagRec(call.handleType, RemoteHandle(call.handle), serverNumber,
                                  OutputOrSubstitute(sqlstateOut, sqlstate),
                                  OutputOrSubstitute(nativeErrorOut, &nativeError), message, capacity,
                                  OutputOrSubstitute(textLength, &length));
        // TextLength keeps the server's full length when the text is cut.
        if (messageText != nullptr && DeliverMessage(message, messageText, bufferLength) && result == SQL_SUCCESS) {
            result = SQL_SUCCESS_WITH_INFO;
        }
    });
    return result;
}

// SQLGetDiagFieldW's field of the server: a record's numbered after the
// driver's, a header field as it came.
SQLRETURN ServerField(const CallTarget& call, SQLSMALLINT recNumber, int driverRecords, SQLSMALLINT diagIdentifier,
                      SQLPOINTER diagInfo, SQLSMALLINT bufferLength, SQLSMALLINT* stringLength) {
    short serverNumber = static_cast<short>(
        !IsDiagnosticHeaderField(diagIdentifier) && recNumber > driverRecords ? recNumber - driverRecords : recNumber);
    SQLRETURN result = SQL_ERROR;
    CallReported([&] {
        SQLSMALLINT length = 0;
        SQLSMALLINT* lengthTarget = OutputOrSubstitute(stringLength, &length);
        int width = DiagFieldWidth(diagIdentifier);
        // A null field buffer goes to the wire as it is, which refuses it.
        if (width == 0 || diagInfo == nullptr) {
            result = RpcSQLGetDiagField(call.handleType, RemoteHandle(call.handle), serverNumber, diagIdentifier,
                                        static_cast<byte*>(diagInfo), bufferLength, lengthTarget);
            return;
        }
        byte received[sizeof(SQLINTEGER)] = {};
        result = RpcSQLGetDiagField(call.handleType, RemoteHandle(call.handle), serverNumber, diagIdentifier,
                                    received, ServerDiagFieldWidth(width), lengthTarget);
        if (SQL_SUCCEEDED(result)) DeliverDiagInteger(received, width, diagInfo);
    });
    return result;
}

}  // namespace

extern "C" SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                            SQLWCHAR* Sqlstate, SQLINTEGER* NativeError, SQLWCHAR* MessageText,
                                            SQLSMALLINT BufferLength, SQLSMALLINT* TextLength) {
    return EntryPoint(L"SQLGetDiagRecW", TRACED(HandleType), TRACED(Handle), TRACED(RecNumber),
                      TracedOutput(L"Sqlstate", Sqlstate, SqlstateCapacity), TRACED(NativeError),
                      TracedOutput(L"MessageText", MessageText, BufferLength), TRACED(BufferLength),
                      TRACED(TextLength))
        .Diagnostics(HandleType, Handle, [&](const CallTarget& call) {
            SQLRETURN result = SQL_ERROR;
            int driverRecords = CountDriverDiagnostics(call.target->diagnostics);
            DriverDiagnostic record;
            // A negative capacity is no capacity at all, and a server stub
            // given one below 1 may fault: such a call is not sent.
            if (BufferLength < 0) {
                // Refused, and not posted: the diagnostic functions post nothing.
            } else if (RecNumber >= 1 && RecNumber <= driverRecords) {
                // One of the driver's own, ahead of the server's.
                if (CopyDriverDiagnostic(call.target->diagnostics, RecNumber, &record)) {
                    DeliverGuarded([&] {
                        result = DeliverDriverRecord(record, Sqlstate, NativeError, MessageText, BufferLength,
                                                     TextLength);
                    });
                }
            } else if (RecNumber >= 1 && !ServerHasRecords(call.target)) {
                // The server's records are of an earlier call.
                result = SQL_NO_DATA;
            } else {
                result = ServerRecord(call, RecNumber, driverRecords, Sqlstate, NativeError, MessageText,
                                      BufferLength, TextLength);
            }
            return result;
        });
}

extern "C" SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                              SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo,
                                              SQLSMALLINT BufferLength, SQLSMALLINT* StringLength) {
    return EntryPoint(L"SQLGetDiagFieldW", TRACED(HandleType), TRACED(Handle), TRACED(RecNumber),
                      TRACED(DiagIdentifier), TRACED(DiagInfo), TRACED(BufferLength), TRACED(StringLength))
        .Diagnostics(HandleType, Handle, [&](const CallTarget& call) {
            SQLRETURN result = SQL_ERROR;
            int driverRecords = CountDriverDiagnostics(call.target->diagnostics);
            bool header = IsDiagnosticHeaderField(DiagIdentifier);
            bool counted = driverRecords > 0 || !ServerHasRecords(call.target);
            if (header && counted && DeliverDriverHeader(call, driverRecords, DiagIdentifier, DiagInfo, &result)) {
                return result;
            }
            if (!header && RecNumber >= 1 && RecNumber <= driverRecords) {
                DriverDiagnostic record;
                if (CopyDriverDiagnostic(call.target->diagnostics, RecNumber, &record)) {
                    DeliverGuarded([&] {
                        result = DeliverDriverField(record, DiagIdentifier, DiagInfo, BufferLength, StringLength);
                    });
                }
                return result;
            }
            // The server's records are of an earlier call.
            if (!header && RecNumber >= 1 && !ServerHasRecords(call.target)) return SQLRETURN(SQL_NO_DATA);
            return ServerField(call, RecNumber, driverRecords, DiagIdentifier, DiagInfo, BufferLength,
                               StringLength);
        });
}
