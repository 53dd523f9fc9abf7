// SQLGetData: the column's data arrives in a buffer of the driver's, as many
// bytes as the count sent: the buffer length, or for a fixed-length C type
// (whose buffer length ODBC ignores) the type's size.  It is copied into the
// caller's buffer only when the value is not NULL, since a driver leaves the
// buffer of a NULL value untouched.  The 32-bit indicator is widened with
// its sign, so SQL_NULL_DATA and SQL_NO_TOTAL keep their meaning; a NULL
// value with no indicator to report it is 22002.  SQLGetData has no part in
// the binding registry.
#include "common/odbc_api.h"

#include <stdlib.h>
#include <string.h>

#include "LumetraOdbcRpc.h"
#include "common/c_type_sizes.h"
#include "call_diagnostics.h"
#include "transport/remote_guard.h"
#include "entry_point.h"
#include "remote_handle.h"
#include "wire_arguments.h"

namespace {

// Values up to this size arrive on the stack; longer ones in a heap block of
// the call.
const long StackReceiveBytes = 4096;

struct ReceiveBuffer {
    byte local[StackReceiveBytes];
    byte* bytes;
};

bool AllocateReceiveBuffer(ReceiveBuffer* buffer, long count) {
    buffer->bytes = count <= StackReceiveBytes ? buffer->local : static_cast<byte*>(malloc(static_cast<size_t>(count)));
    return buffer->bytes != nullptr;
}

void FreeReceiveBuffer(ReceiveBuffer* buffer) {
    if (buffer->bytes != buffer->local) free(buffer->bytes);
}

SQLRETURN GetData(const CallTarget& call, SQLHSTMT statement, SQLUSMALLINT columnNumber, SQLSMALLINT targetType,
                  SQLPOINTER targetValue, SQLLEN bufferLength, SQLLEN* indicatorTarget) {
    long fixedSize = FixedCTypeSize(targetType);
    // Otherwise the buffer length is the count of the wire's array: one
    // beyond 32 bits would size a different array, and a negative one none.
    if (fixedSize == 0 && (!FitsWireLong(bufferLength) || bufferLength < 0)) {
        PostInvalidLength(call, L"BufferLength is negative or beyond what the server can receive");
        return SQL_ERROR;
    }
    long count = fixedSize > 0 ? fixedSize : static_cast<long>(bufferLength);
    ReceiveBuffer received;
    if (!AllocateReceiveBuffer(&received, count)) {
        PostOutOfMemory(call);
        return SQL_ERROR;
    }
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] {
        long indicator = 0;
        // A null TargetValue still goes to the run time, which refuses it.
        byte* target = targetValue != nullptr ? received.bytes : nullptr;
        result = RpcSQLGetData(RemoteHandle(statement), static_cast<short>(columnNumber), targetType, target, count,
                               &indicator);
        if (!SQL_SUCCEEDED(result)) return;
        if (indicator == SQL_NULL_DATA) {
            // A NULL value leaves the buffer as it was; only the indicator
            // can report it.
            if (indicatorTarget == nullptr) {
                PostIndicatorRequired(call, L"the column is NULL and StrLen_or_Ind is a null pointer");
                result = SQL_ERROR;
                return;
            }
        } else {
            memcpy(targetValue, received.bytes, static_cast<size_t>(count));
        }
        if (indicatorTarget != nullptr) *indicatorTarget = indicator;
    });
    FreeReceiveBuffer(&received);
    return result;
}

}  // namespace

extern "C" SQLRETURN SQL_API SQLGetData(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType,
                                        SQLPOINTER TargetValue, SQLLEN BufferLength, SQLLEN* StrLen_or_Ind) {
    return EntryPoint(L"SQLGetData", TRACED(StatementHandle), TRACED(ColumnNumber), TRACED(TargetType),
                      TRACED(TargetValue), TRACED(BufferLength), TRACED(StrLen_or_Ind))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            return GetData(call, StatementHandle, ColumnNumber, TargetType, TargetValue, BufferLength, StrLen_or_Ind);
        });
}
