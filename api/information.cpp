// Driver information and the function list.  Each ODBC function has two
// procedures here: SQLGetInfoW a byte array for a buffer and a long for an
// integer asked with BufferLength 0; SQLGetFunctions one word for one
// function and the 250-word bitmap for SQL_API_ODBC3_ALL_FUNCTIONS.
#include "common/odbc_api.h"

#include "LumetraOdbcRpc.h"
#include "common/guard.h"
#include "extension_values.h"
#include "info_types.h"
#include "common/trace.h"
#include "trace_text.h"
#include "wire_arguments.h"

namespace {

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

// The count of the data variant's array, which is written over its whole
// length.  ODBC ignores BufferLength for an integer answer, so it may be
// larger than the variable: a 16-bit answer is asked with at most its width.
SQLSMALLINT InfoDataCount(SQLUSMALLINT infoType, SQLSMALLINT bufferLength) {
    const SQLSMALLINT width = sizeof(SQLUSMALLINT);
    if (InfoValueWidth(infoType) == width && bufferLength > width) return width;
    return bufferLength;
}

}  // namespace

extern "C" SQLRETURN SQL_API SQLGetInfoW(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType, SQLPOINTER InfoValue,
                                         SQLSMALLINT BufferLength, SQLSMALLINT* StringLength) {
    TraceHeader(L"SQLGetInfoW");
    TraceParameter(L"ConnectionHandle", static_cast<const void*>(ConnectionHandle));
    TraceParameter(L"InfoType", InfoType);
    TraceParameter(L"InfoValue", static_cast<const void*>(InfoValue));
    TraceParameter(L"BufferLength", BufferLength);
    TraceParameter(L"StringLength", static_cast<const SQLSMALLINT*>(StringLength));
    SQLRETURN result = SQL_ERROR;
    CallReported([&] {
        SQLSMALLINT stringLength = 0;
        SQLSMALLINT* lengthTarget = OutputOrSubstitute(StringLength, &stringLength);
        hyper connection = RemoteHandle(ConnectionHandle);
        if (BufferLength != 0) {
            result = RpcSQLGetInfoData(connection, static_cast<short>(InfoType), static_cast<byte*>(InfoValue),
                                       InfoDataCount(InfoType, BufferLength), lengthTarget);
            return;
        }
        long value = 0;
        result = RpcSQLGetInfoInt(connection, static_cast<short>(InfoType), &value, 0, lengthTarget);
        if (InfoValue != nullptr && SQL_SUCCEEDED(result)) DeliverInfoValue(InfoType, value, InfoValue);
    });
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLGetFunctions(SQLHDBC ConnectionHandle, SQLUSMALLINT FunctionId,
                                             SQLUSMALLINT* Supported) {
    TraceHeader(L"SQLGetFunctions");
    TraceParameter(L"ConnectionHandle", static_cast<const void*>(ConnectionHandle));
    TraceParameter(L"FunctionId", FunctionId);
    // Written as a text record, as the driver has always traced it, of the
    // one word or the whole bitmap that Supported holds.
    TraceOutputText(L"Supported", reinterpret_cast<const SQLWCHAR*>(Supported),
                    FunctionId == SQL_API_ODBC3_ALL_FUNCTIONS ? SQL_API_ODBC3_ALL_FUNCTIONS_SIZE : 1);
    SQLRETURN result = SQL_ERROR;
    if (GettersThroughExtension()) {
        result = GetFunctionsThroughExtension(ConnectionHandle, FunctionId, Supported);
        TraceResult(result);
        return result;
    }
    CallReported([&] {
        hyper connection = RemoteHandle(ConnectionHandle);
        short* words = reinterpret_cast<short*>(Supported);
        if (FunctionId == SQL_API_ODBC3_ALL_FUNCTIONS) {
            result = RpcSQLGetAllFunctions(connection, static_cast<short>(FunctionId), words);
        } else {
            result = RpcSQLGetFunctions(connection, static_cast<short>(FunctionId), words);
        }
    });
    TraceResult(result);
    return result;
}
