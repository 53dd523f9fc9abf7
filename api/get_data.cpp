// SQLGetData: the column's data arrives in a buffer of the driver's, as many
// bytes as the count sent: the buffer length, or for a fixed-length C type
// (whose buffer length ODBC ignores) the type's size.  With the extension's
// rowsets the hosted driver gets the application's shape (a null buffer or
// indicator stays null) and only the bytes it wrote come back, on success
// and on no data.  On the first interface the value is copied into the
// caller's buffer only when it is not NULL, since a driver leaves the
// buffer of a NULL value untouched; the 32-bit indicator is widened with
// its sign, so SQL_NULL_DATA and SQL_NO_TOTAL keep their meaning, and a
// NULL value with no indicator to report it is 22002.  SQLGetData has no
// part in the binding registry.  After a short rowset fetched one row at a
// time the hosted cursor stands past the end, where a driver that fetched
// the whole rowset would stand on it and answer SQL_NO_DATA: so does the
// driver, without asking.
#include "common/odbc_api.h"

#include <stdlib.h>
#include <string.h>

#include "LumetraOdbcExt.h"
#include "LumetraOdbcRpc.h"
#include "common/c_type_sizes.h"
#include "call_diagnostics.h"
#include "data_with_fetch.h"
#include "deferred_binds.h"
#include "transport/channel_client.h"
#include "transport/remote_guard.h"
#include "entry_point.h"
#include "extension_features.h"
#include "remote_handle.h"
#include "rowset_fetch.h"
#include "text_extent.h"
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
    if (ServerOffers(ExtFeatureRowsets)) {
        short given = static_cast<short>((targetValue != nullptr ? ExtGivenData : 0) |
                                         (indicatorTarget != nullptr ? ExtGivenIndicator : 0));
        // The hosted driver reads a bound column by its SQL_GD_BOUND rules.
        SQLRETURN sent = SendDeferredBinds(call, call.target);
        if (!SQL_SUCCEEDED(sent)) {
            FreeReceiveBuffer(&received);
            return sent;
        }
        ExtColumn shape = {columnNumber, targetType, count, given};
        if (AnswerDataFromFetch(call, shape, targetValue, indicatorTarget, &result)) {
            FreeReceiveBuffer(&received);
            return result;
        }
        long length = 0;
        long indicator = ExtUnwrittenIndicator;
        bool answered = CallReported(call, [&] {
            short answer = SQL_ERROR;
            if (ChannelGetDataCall(RemoteHandle(statement), static_cast<short>(columnNumber), targetType, count, given,
                                   received.bytes, &length, &indicator, &answer)) {
                result = answer;
                return;
            }
            result = RpcExtGetData(ServerBinding, RemoteHandle(statement), static_cast<short>(columnNumber), targetType,
                                   count, given, received.bytes, &length, &indicator);
        });
        if (answered && (SQL_SUCCEEDED(result) || result == SQL_NO_DATA) && length >= 0 && length <= count) {
            bool delivered = DeliveredLocally(call, [&] {
                if (length > 0 && targetValue != nullptr) memcpy(targetValue, received.bytes, static_cast<size_t>(length));
                if (indicator != ExtUnwrittenIndicator && indicatorTarget != nullptr) *indicatorTarget = indicator;
            });
            if (!delivered) result = SQL_ERROR;
        }
        FreeReceiveBuffer(&received);
        return result;
    }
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
            memcpy(targetValue, received.bytes, static_cast<size_t>(WrittenValueBytes(targetType, count, indicator)));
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
        .CallReadingRows(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            if (StandsPastShortRowset(StatementHandle)) return SQLRETURN(SQL_NO_DATA);
            return GetData(call, StatementHandle, ColumnNumber, TargetType, TargetValue, BufferLength, StrLen_or_Ind);
        });
}
