// The reply starts out as the server's memory did (ExtUnwrittenByte), so
// that an integer whose last bytes the server did not send, because they
// equal the pattern, is whole again here.
#include "output_shape_values.h"

#include <string.h>

#include "LumetraOdbcExt.h"
#include "growable_array.h"
#include "info_types.h"
#include "remote_handle.h"
#include "transport/extension.h"
#include "transport/extension_client.h"

namespace {

// The reply of one call; freed whatever happens.
struct ReplyBytes {
    GrowableArray<unsigned char> bytes;
    // The early returns in the info and column attribute calls rely on this release; neither frees
    // the reply itself.
    ~ReplyBytes() { SetCapacity(bytes, 0); }
    // A size of 0 still allocates one byte, so the remote call has an array to point at; the
    // capacity sent with it stays 0.
    bool Prepare(long size) {
        if (!SetCapacity(bytes, size > 0 ? static_cast<int>(size) : 1)) return false;
        memset(bytes.items, ExtUnwrittenByte, static_cast<size_t>(size > 0 ? size : 1));
        return true;
    }
};

// The most the server returns of an integer written whole.
const long IntegerReply = 8;

}  // namespace

// Works in two guarded steps: the remote call fills only local variables, then a second guard
// copies them into the caller's memory. The hosted driver's return code is passed on only when
// both steps completed.
SQLRETURN GetInfoThroughExtension(const CallTarget& call, SQLHDBC connection, SQLUSMALLINT infoType,
                                  SQLPOINTER infoValue, SQLSMALLINT bufferLength, SQLSMALLINT* stringLength) {
    short given = static_cast<short>((infoValue != nullptr ? ExtGivenValue : 0) |
                                     (stringLength != nullptr ? ExtGivenLength : 0));
    // An integer answer is written whole whatever length the caller gave, so the reply has room
    // for at least 8 bytes: a bufferLength of 0 gives 8, one of 256 gives 256. Without a value
    // pointer the capacity is 0.
    long capacity = infoValue == nullptr ? 0 : (bufferLength > IntegerReply ? bufferLength : IntegerReply);
    ReplyBytes reply;
    if (!reply.Prepare(capacity)) {
        PostOutOfMemory(call);
        return SQL_ERROR;
    }
    long valueLength = 0;
    short length = 0, written = 0;
    SQLRETURN result = SQL_ERROR;
    if (!CallReported(call, [&] {
            result = RpcExtGetInfo(ServerBinding, RemoteHandle(connection), static_cast<short>(infoType), given,
                                   bufferLength, capacity, reply.bytes.items, &valueLength, &length, &written);
        })) {
        return SQL_ERROR;
    }
    // Width 0 selects the path for texts and driver-defined values, whose size comes from
    // valueLength; the width is looked up only for ODBC's own types.
    int width = IsOdbcInfoType(infoType) ? InfoValueWidth(infoType) : 0;
    bool delivered = DeliveredLocally(call, [&] {
        // An integer counts only when the hosted driver succeeded. For the rest the byte count
        // decides, so bytes that came with a failing return code are still delivered.
        bool answered = width != 0 ? SQL_SUCCEEDED(result) : valueLength > 0;
        if (infoValue != nullptr && answered) {
            if (width == 8) {
                // A handle of the server's: its 32 bits, zero-extended.
                memset(reply.bytes.items + 4, 0, 4);
                // Clearing the upper half also removes the fill pattern Prepare left there. Server
                // bytes 78 56 34 12 reach the caller as 0x0000000012345678.
                memcpy(infoValue, reply.bytes.items, 8);
            } else if (width != 0) {
                // The bytes of the integer the hosted driver wrote (some write
                // two of a four-byte answer); the rest of the caller's
                // variable stays as it was.  (Of ODBC's integer answers none
                // has a top byte equal to the unwritten pattern.)
                long bytes = valueLength < width ? valueLength : width;
                // With a width of 4 and a valueLength of 2, two bytes are copied and the caller's
                // upper two are untouched.
                memcpy(infoValue, reply.bytes.items, static_cast<size_t>(bytes));
            } else {
                // A text, or a driver-defined value: never past the caller's length.
                long bytes = valueLength < bufferLength ? valueLength : bufferLength;
                memcpy(infoValue, reply.bytes.items, static_cast<size_t>(bytes));
            }
        }
        // The server's flag decides here, not the return code, so a length can be delivered
        // without a value.
        if (stringLength != nullptr && (written & ExtGivenLength) != 0) *stringLength = length;
    });
    return delivered ? result : SQLRETURN(SQL_ERROR);
}

SQLRETURN DescribeColThroughExtension(const CallTarget& call, SQLHSTMT statement, SQLUSMALLINT columnNumber,
                                      SQLWCHAR* columnName, SQLSMALLINT bufferLength, SQLSMALLINT* nameLength,
                                      SQLSMALLINT* dataType, SQLULEN* columnSize, SQLSMALLINT* decimalDigits,
                                      SQLSMALLINT* nullable) {
    short given = static_cast<short>(
        (columnName != nullptr ? ExtGivenName : 0) | (nameLength != nullptr ? ExtGivenNameLength : 0) |
        (dataType != nullptr ? ExtGivenDataType : 0) | (columnSize != nullptr ? ExtGivenColumnSize : 0) |
        (decimalDigits != nullptr ? ExtGivenDecimalDigits : 0) | (nullable != nullptr ? ExtGivenNullable : 0));
    // Counted in characters, not bytes. It sizes only the local array; the caller's bufferLength
    // travels unchanged, even when it is zero or negative.
    short capacity = columnName != nullptr && bufferLength > 0 ? bufferLength : 0;
    GrowableArray<wchar_t> name;
    if (!SetCapacity(name, capacity > 0 ? capacity : 1)) {
        PostOutOfMemory(call);
        return SQL_ERROR;
    }
    long nameCharacters = 0, size = 0;
    short length = 0, type = 0, digits = 0, nulls = 0, written = 0;
    SQLRETURN result = SQL_ERROR;
    // The outcome is kept rather than returned at once, because the name array still has to be
    // released below.
    bool returned = CallReported(call, [&] {
        result = RpcExtDescribeCol(ServerBinding, RemoteHandle(statement), static_cast<short>(columnNumber), given,
                                   bufferLength, name.items, &nameCharacters, &length, &type, &size, &digits, &nulls,
                                   &written);
    });
    bool delivered = returned && DeliveredLocally(call, [&] {
        // A count above the capacity copies nothing rather than a cut name. A count of 11 copies
        // 22 bytes, as SQLWCHAR is two bytes wide.
        if (columnName != nullptr && nameCharacters > 0 && nameCharacters <= capacity) {
            memcpy(columnName, name.items, static_cast<size_t>(nameCharacters) * sizeof(SQLWCHAR));
        }
        if ((written & ExtGivenNameLength) != 0) *nameLength = length;
        if ((written & ExtGivenDataType) != 0) *dataType = type;
        // Unsigned: zero-extended.
        if ((written & ExtGivenColumnSize) != 0) *columnSize = static_cast<unsigned long>(size);
        if ((written & ExtGivenDecimalDigits) != 0) *decimalDigits = digits;
        if ((written & ExtGivenNullable) != 0) *nullable = nulls;
    });
    // Reached whether the call, the delivery or neither failed; a return added between the
    // allocation and this line would have to release the array itself.
    SetCapacity(name, 0);
    return delivered ? result : SQLRETURN(SQL_ERROR);
}

SQLRETURN ColAttributeThroughExtension(const CallTarget& call, SQLHSTMT statement, SQLUSMALLINT columnNumber,
                                       SQLUSMALLINT fieldIdentifier, SQLPOINTER characterAttribute,
                                       SQLSMALLINT bufferLength, SQLSMALLINT* stringLength, SQLLEN* numericAttribute) {
    short given = static_cast<short>((characterAttribute != nullptr ? ExtGivenValue : 0) |
                                     (stringLength != nullptr ? ExtGivenLength : 0) |
                                     (numericAttribute != nullptr ? ExtGivenNumber : 0));
    // Counted in bytes, and without the 8-byte minimum of the info call, because a numeric
    // attribute comes back in its own output and not in this buffer.
    long capacity = characterAttribute != nullptr && bufferLength > 0 ? bufferLength : 0;
    ReplyBytes reply;
    if (!reply.Prepare(capacity)) {
        PostOutOfMemory(call);
        return SQL_ERROR;
    }
    long textLength = 0, number = 0;
    short length = 0, written = 0;
    SQLRETURN result = SQL_ERROR;
    if (!CallReported(call, [&] {
            result = RpcExtColAttribute(ServerBinding, RemoteHandle(statement), static_cast<short>(columnNumber),
                                        static_cast<short>(fieldIdentifier), given, bufferLength, capacity,
                                        reply.bytes.items, &textLength, &length, &number, &written);
        })) {
        return SQL_ERROR;
    }
    bool delivered = DeliveredLocally(call, [&] {
        // The capacity is 0 when characterAttribute is null, so this test also keeps the copy from
        // a null target.
        if (textLength > 0 && textLength <= capacity) {
            memcpy(characterAttribute, reply.bytes.items, static_cast<size_t>(textLength));
        }
        if ((written & ExtGivenLength) != 0) *stringLength = length;
        // The server's SQLLEN is 32 bits wide: sign-extended.
        if ((written & ExtGivenNumber) != 0) *numericAttribute = number;
    });
    return delivered ? result : SQLRETURN(SQL_ERROR);
}
