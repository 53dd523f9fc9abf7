// Driver information and the function list.  Each ODBC function has two
// procedures here: SQLGetInfoW a byte array for a buffer and a long for an
// integer asked with BufferLength 0; SQLGetFunctions one word for one
// function and the 250-word bitmap for SQL_API_ODBC3_ALL_FUNCTIONS.  The
// driver's name and versions are the bridge's own and never asked of the
// server.
#include "common/odbc_api.h"

#include <string.h>
#include <wchar.h>

#include "LumetraOdbcRpc.h"
#include "call_diagnostics.h"
#include "carried_capabilities.h"
#include "common/format_wide.h"
#include "transport/remote_guard.h"
#include "entry_point.h"
#include "exported_functions.h"
#include "remote_handle.h"
#include "driver_identity.h"
#include "extension_values.h"
#include "growable_array.h"
#include "output_shape_values.h"
#include "text_extent.h"
#include "info_types.h"
#include "trace_text.h"
#include "wire_arguments.h"

namespace {

const size_t DriverTextCapacity = 260;

// Stores an integer answer with the width of its information type.
void DeliverInfoValue(SQLUSMALLINT infoType, long value, SQLPOINTER target) {
    int width = InfoValueWidth(infoType);
    if (width == sizeof(SQLUSMALLINT)) {
        *static_cast<SQLUSMALLINT*>(target) = static_cast<SQLUSMALLINT>(value);
    } else if (width == sizeof(SQLUINTEGER)) {
        *static_cast<SQLUINTEGER*>(target) = static_cast<SQLUINTEGER>(value);
    } else if (width == sizeof(SQLULEN)) {
        *static_cast<SQLULEN*>(target) = static_cast<SQLUINTEGER>(value);
    }
    // A text (width 0): a zero-length buffer receives none of it.
}

// The count of the data variant's array, which comes back over its whole
// length.  ODBC ignores BufferLength for an integer answer: an integer of a
// type ODBC defines is asked with its own width, whatever the caller gave.
SQLSMALLINT InfoDataCount(SQLUSMALLINT infoType, SQLSMALLINT bufferLength) {
    int width = IsOdbcInfoType(infoType) ? InfoValueWidth(infoType) : 0;
    return width != 0 ? static_cast<SQLSMALLINT>(width) : bufferLength;
}

// The answers that are the bridge's own, not the hosted driver's: its file
// name, its version and the ODBC version it implements.  False for every
// other type; otherwise *found says whether the text could be read.
bool DriverOwnAnswer(SQLUSMALLINT infoType, wchar_t* text, size_t capacity, bool* found) {
    switch (infoType) {
        case SQL_DRIVER_NAME:
            *found = DriverFileName(text, capacity);
            return true;
        case SQL_DRIVER_VER:
            *found = DriverVersionText(text, capacity);
            return true;
        case SQL_DRIVER_ODBC_VER:
            *found = FormatWide(text, capacity, L"%s", DriverOdbcVersion) >= 0;
            return true;
        default:
            return false;
    }
}

// A text answer into the caller's buffer of bufferLength bytes, cut to whole
// characters and terminated; the length (in bytes, the terminator left out)
// is the whole text's.  A cut is 01004.
SQLRETURN DeliverInfoText(const CallTarget& call, const wchar_t* text, SQLPOINTER infoValue, SQLSMALLINT bufferLength,
                          SQLSMALLINT* stringLength) {
    size_t length = wcslen(text);
    if (stringLength != nullptr) *stringLength = static_cast<SQLSMALLINT>(length * sizeof(SQLWCHAR));
    if (infoValue == nullptr) return SQL_SUCCESS;
    size_t room = static_cast<size_t>(bufferLength) / sizeof(SQLWCHAR);
    if (room == 0) {
        PostTruncated(call);
        return SQL_SUCCESS_WITH_INFO;
    }
    size_t copied = length < room - 1 ? length : room - 1;
    SQLWCHAR* target = static_cast<SQLWCHAR*>(infoValue);
    for (size_t i = 0; i < copied; ++i) target[i] = text[i];
    target[copied] = 0;
    if (copied == length) return SQL_SUCCESS;
    PostTruncated(call);
    return SQL_SUCCESS_WITH_INFO;
}

// What SQLGetFunctions can deliver: the one word of a single function, or
// the ODBC 3 bitmap.  The ODBC 2 array of SQL_API_ALL_FUNCTIONS would come
// back as its first word only.
bool FunctionAnswerTravels(SQLUSMALLINT functionId) { return functionId != SQL_API_ALL_FUNCTIONS; }

// The bridge's own answer, delivered into the caller's buffer, which may
// fault; no remote call is made.
SQLRETURN OwnInfo(const CallTarget& call, bool found, const wchar_t* text, SQLPOINTER infoValue,
                  SQLSMALLINT bufferLength, SQLSMALLINT* stringLength) {
    if (!found) return RefuseNotCarried(call, L"the driver module's own name or version cannot be read");
    SQLRETURN result = SQL_ERROR;
    DeliveredLocally(call, [&] { result = DeliverInfoText(call, text, infoValue, bufferLength, stringLength); });
    return result;
}

// The hosted driver's answer on the first interface: the data variant into
// memory of the driver's own, of which the caller receives what the hosted
// driver writes (an integer at its width, a text up to its terminator);
// the integer variant, which gives the hosted driver a buffer, for a
// length of 0 with a buffer.  Without a buffer of the caller's the data
// variant goes with no room, which our server passes on as a null buffer:
// a text's whole length is then the answer, as it is in place.  Nothing
// reaches the caller's outputs when the call fails.
SQLRETURN InfoOnFirstInterface(const CallTarget& call, SQLHDBC connectionHandle, SQLUSMALLINT infoType,
                               SQLPOINTER infoValue, SQLSMALLINT bufferLength, SQLSMALLINT* stringLength) {
    bool text = IsOdbcInfoType(infoType) && InfoValueWidth(infoType) == 0;
    hyper connection = RemoteHandle(connectionHandle);
    SQLSMALLINT length = 0;
    if (bufferLength == 0 && infoValue != nullptr) {
        long value = 0;
        SQLRETURN result = Remote(call, [&] {
            return RpcSQLGetInfoInt(connection, static_cast<short>(infoType), &value, 0, &length);
        });
        if (!SQL_SUCCEEDED(result)) return result;
        bool delivered = DeliveredLocally(call, [&] {
            DeliverInfoValue(infoType, value, infoValue);
            if (stringLength != nullptr) *stringLength = length;
        });
        return delivered ? result : SQLRETURN(SQL_ERROR);
    }
    if (infoValue == nullptr) bufferLength = 0;
    SQLSMALLINT count = InfoDataCount(infoType, bufferLength);
    GrowableArray<unsigned char> answer;
    if (!SetCapacity(answer, count > 0 ? count : 1)) {
        PostOutOfMemory(call);
        return SQL_ERROR;
    }
    SQLRETURN result = Remote(call, [&] {
        return RpcSQLGetInfoData(connection, static_cast<short>(infoType), answer.items, count, &length);
    });
    bool delivered = !SQL_SUCCEEDED(result) || DeliveredLocally(call, [&] {
        if (infoValue != nullptr) {
            size_t bytes = text ? WideTextBytesUpToTerminator(answer.items, bufferLength) : static_cast<size_t>(count);
            memcpy(infoValue, answer.items, bytes);
        }
        if (stringLength != nullptr) *stringLength = length;
    });
    SetCapacity(answer, 0);
    return delivered ? result : SQLRETURN(SQL_ERROR);
}

SQLRETURN HostedInfo(const CallTarget& call, SQLHDBC connectionHandle, SQLUSMALLINT infoType, SQLPOINTER infoValue,
                     SQLSMALLINT bufferLength, SQLSMALLINT* stringLength) {
    if (OutputsKeepTheirShape()) {
        return GetInfoThroughExtension(call, connectionHandle, infoType, infoValue, bufferLength, stringLength);
    }
    return InfoOnFirstInterface(call, connectionHandle, infoType, infoValue, bufferLength, stringLength);
}

// SQLGetFunctions on the first interface: one word, or the ODBC 3 bitmap.
SQLRETURN FunctionsOnFirstInterface(const CallTarget& call, SQLHDBC connectionHandle, SQLUSMALLINT functionId,
                                    SQLUSMALLINT* supported) {
    if (!FunctionAnswerTravels(functionId)) {
        return RefuseNotCarried(call, L"the server's interface returns one word of the SQL_API_ALL_FUNCTIONS array only");
    }
    return Remote(call, [&] {
        hyper connection = RemoteHandle(connectionHandle);
        // ODBC lets the caller leave Supported out; the wire needs it.
        SQLUSMALLINT substitute[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
        SQLUSMALLINT* answer = OutputOrSubstitute(supported, substitute);
        short* words = reinterpret_cast<short*>(answer);
        SQLRETURN result = functionId == SQL_API_ODBC3_ALL_FUNCTIONS
                               ? RpcSQLGetAllFunctions(connection, static_cast<short>(functionId), words)
                               : RpcSQLGetFunctions(connection, static_cast<short>(functionId), words);
        if (SQL_SUCCEEDED(result)) KeepImplementedFunctions(functionId, answer);
        return result;
    });
}

}  // namespace

extern "C" SQLRETURN SQL_API SQLGetInfoW(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType, SQLPOINTER InfoValue,
                                         SQLSMALLINT BufferLength, SQLSMALLINT* StringLength) {
    return EntryPoint(L"SQLGetInfoW", TRACED(ConnectionHandle), TRACED(InfoType), TRACED(InfoValue),
                      TRACED(BufferLength), TRACED(StringLength))
        .Call(SQL_HANDLE_DBC, ConnectionHandle, [&](const CallTarget& call) {
            if (BufferLength < 0) {
                PostInvalidLength(call, L"BufferLength is negative");
                return SQLRETURN(SQL_ERROR);
            }
            wchar_t ownText[DriverTextCapacity];
            bool found = false;
            if (DriverOwnAnswer(InfoType, ownText, DriverTextCapacity, &found)) {
                return OwnInfo(call, found, ownText, InfoValue, BufferLength, StringLength);
            }
            SQLRETURN result = HostedInfo(call, ConnectionHandle, InfoType, InfoValue, BufferLength, StringLength);
            if (!SQL_SUCCEEDED(result) || InfoValue == nullptr || !NarrowedInfo(InfoType)) return result;
            // Only bits are cleared, or the level lowered, of the integer the
            // Access driver wrote.
            bool narrowed = DeliveredLocally(call, [&] {
                SQLUINTEGER* value = static_cast<SQLUINTEGER*>(InfoValue);
                *value = CarriedCapabilities(InfoType, *value);
            });
            return narrowed ? result : SQLRETURN(SQL_ERROR);
        });
}

// Supported is written as a text record, as the driver has always traced
// it, of the one word or the whole bitmap that it holds.
extern "C" SQLRETURN SQL_API SQLGetFunctions(SQLHDBC ConnectionHandle, SQLUSMALLINT FunctionId,
                                             SQLUSMALLINT* Supported) {
    SQLINTEGER words = FunctionId == SQL_API_ODBC3_ALL_FUNCTIONS ? SQL_API_ODBC3_ALL_FUNCTIONS_SIZE : 1;
    return EntryPoint(L"SQLGetFunctions", TRACED(ConnectionHandle), TRACED(FunctionId),
                      TracedOutput(L"Supported", reinterpret_cast<const SQLWCHAR*>(Supported), words))
        .Call(SQL_HANDLE_DBC, ConnectionHandle, [&](const CallTarget& call) {
            return GettersThroughExtension()
                       ? GetFunctionsThroughExtension(call, ConnectionHandle, FunctionId, Supported)
                       : FunctionsOnFirstInterface(call, ConnectionHandle, FunctionId, Supported);
        });
}
