// The getters through the extension: RpcExtGetValue and RpcExtGetDescRec.
//
// The server asks the hosted driver into a buffer of the size asked and
// returns it whole; only what the hosted driver wrote goes on to the
// caller: an integer at its ODBC width, a text up to its terminator or the
// caller's length, whichever comes first.
#include "extension_values.h"

#include <string.h>

#include "LumetraOdbcExt.h"
#include "attribute_kinds.h"
#include "transport/remote_guard.h"
#include "descriptor_field_kinds.h"
#include "exported_functions.h"
#include "growable_array.h"
#include "remote_handle.h"
#include "text_extent.h"
#include "transport/extension.h"
#include "transport/extension_client.h"
#include "value_tables.h"

namespace {

// No more is asked of the server for one value.
const long ValueLimit = 65536;
// An integer travels as the server's 32-bit value.
const long IntegerBytes = 4;

// Connection attributes whose value ODBC returns in 64 bits (the others in
// 32).  Every integer statement attribute is an SQLULEN.
const SQLINTEGER WideConnectionAttributes[] = {SQL_ATTR_ASYNC_ENABLE, SQL_ATTR_ENLIST_IN_DTC,
                                               SQL_ATTR_ODBC_CURSORS, SQL_ATTR_QUIET_MODE};
// SQLULEN attributes whose 32-bit value is one of ODBC's negative markers
// (SQL_ROW_NUMBER_UNKNOWN), sign-extended as the hosted driver's own
// SQLULEN would hold it in a 64-bit process.
const SQLINTEGER SignedStatementAttributes[] = {SQL_ATTR_ROW_NUMBER};

// The reply buffer of one call; freed whatever happens.
struct ValueBuffer {
    GrowableArray<unsigned char> bytes;
    // The getters return early on several paths, and this destructor spares each of them its own
    // release.
    ~ValueBuffer() { SetCapacity(bytes, 0); }
};

// Clamps a byte count to what one call may ask: -5 becomes 0, 100 stays 100, and 70000 becomes
// 65536. The caller must bound its copy by the clamped count, because the reply buffer is no
// larger.
long AskedBytes(long wanted) { return wanted < 0 ? 0 : (wanted > ValueLimit ? ValueLimit : wanted); }

// One RpcExtGetValue into buffer (which always has an address, even for 0 bytes).
SQLRETURN AskValue(const CallTarget& call, short kind, SQLHANDLE handle, short record, long identifier, long asked, ValueBuffer& buffer,
                   long* length) {
    // Asking for 0 bytes still reserves one, so that the remote call is given a real address.
    if (!SetCapacity(buffer.bytes, asked > 0 ? static_cast<int>(asked) : 1)) {
        PostOutOfMemory(call);
        return SQL_ERROR;
    }
    // Stays SQL_ERROR when the call raises before assigning it, so the callers need to test
    // nothing but the return code.
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] {
        result = RpcExtGetValue(ServerBinding, kind, RemoteHandle(handle), record, identifier, asked,
                                buffer.bytes.items, length);
    });
    return result;
}

// The server's 32-bit integer at the caller's width; sign-extended when the
// type is signed and wider than 32 bits.
void DeliverInteger(SQLPOINTER target, const unsigned char* source, int width, bool isSigned) {
    // The source must hold at least four bytes, which GetIntegerValue ensures by asking for
    // IntegerBytes. Copying them out makes no demand on the buffer's alignment.
    unsigned int number = 0;
    memcpy(&number, source, sizeof(number));
    // The width decides how many bytes of the caller's variable are written; too wide a store
    // would overwrite what lies next to it. At 8 bytes the sign matters: 0xFFFFFFFE becomes -2
    // when signed and 4294967294 when not.
    if (width == 2) {
        *static_cast<SQLUSMALLINT*>(target) = static_cast<SQLUSMALLINT>(number);
    } else if (width == 4) {
        *static_cast<SQLUINTEGER*>(target) = number;
    } else if (isSigned) {
        *static_cast<SQLLEN*>(target) = static_cast<int>(number);
    } else {
        *static_cast<SQLULEN*>(target) = number;
    }
}

// The length the hosted driver reported for an integer: its own width in
// the 32-bit server (4) is the caller's width here.
long IntegerLength(long length, int width) { return length == IntegerBytes ? width : length; }

// A value as an integer of the given width (the record 0 for attributes).
SQLRETURN GetIntegerValue(const CallTarget& call, short kind, SQLHANDLE handle, short record, SQLINTEGER identifier,
                          int width, bool isSigned, SQLPOINTER value, SQLINTEGER* stringLength) {
    ValueBuffer buffer;
    long length = 0;
    // Four bytes are asked whatever the caller's width, because the server holds the value in 32
    // bits; the widening happens here afterwards.
    SQLRETURN result = AskValue(call, kind, handle, record, identifier, IntegerBytes, buffer, &length);
    if (!SQL_SUCCEEDED(result)) return result;
    // The caller's pointers are written under a guard of their own, so a failure raised while
    // storing through them is reported on the handle and ends in SQL_ERROR.
    if (!CallReported(call, [&] {
            if (value != nullptr) DeliverInteger(value, buffer.bytes.items, width, isSigned);
            // A reported 4 becomes the caller's width, so 8 for an SQLULEN and 2 for a small
            // integer. When the hosted driver wrote no length, the caller's variable keeps what it
            // held.
            if (stringLength != nullptr && length != ExtUnwrittenIndicator) *stringLength = IntegerLength(length, width);
        })) {
        return SQL_ERROR;
    }
    // The server's own code is returned, so SQL_SUCCESS_WITH_INFO is not flattened to SQL_SUCCESS.
    return result;
}

// An attribute as a text (or a driver's own bytes) of at most bufferLength bytes.
SQLRETURN GetTextAttribute(const CallTarget& call, short kind, SQLHANDLE handle, short record, SQLINTEGER identifier, SQLPOINTER value,
                           SQLINTEGER bufferLength, SQLINTEGER* stringLength) {
    if (bufferLength < 0) return SQL_ERROR;
    // Without a value buffer no bytes are asked and the call serves to learn the length.
    long asked = value != nullptr ? AskedBytes(bufferLength) : 0;
    ValueBuffer buffer;
    long length = 0;
    SQLRETURN result = AskValue(call, kind, handle, record, identifier, asked, buffer, &length);
    if (!SQL_SUCCEEDED(result)) return result;
    if (!CallReported(call, [&] {
            // The bound is the clamped count, not bufferLength: with a bufferLength of 100000 the
            // reply buffer holds 65536 bytes, and copying by the caller's size would read past its
            // end.
            if (value != nullptr) memcpy(value, buffer.bytes.items, WrittenWideTextBytes(length, asked));
            // The length goes on as the hosted driver reported it, in bytes, and is not cut to
            // what was copied.
            if (stringLength != nullptr && length != ExtUnwrittenIndicator) *stringLength = length;
        })) {
        return SQL_ERROR;
    }
    return result;
}

SQLRETURN GetAttribute(const CallTarget& call, short kind, SQLHANDLE handle, SQLINTEGER attribute, AttributeKind attributeKind, bool wide,
                       bool isSigned, SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* stringLength) {
    // Attributes belong to no descriptor record, so each call below passes record 0.
    switch (attributeKind) {
        case AttributeKind::Integer:
            return GetIntegerValue(call, kind, handle, 0, attribute, wide ? 8 : 4, isSigned, value, stringLength);
        case AttributeKind::Text:
            return GetTextAttribute(call, kind, handle, 0, attribute, value, bufferLength, stringLength);
        case AttributeKind::DriverDefined:
            // The caller's length tells the two forms of a driver-defined attribute apart. A
            // positive one is a buffer size and the value travels as bytes; zero or a negative
            // marker such as SQL_IS_INTEGER (-6) means a 32-bit integer.
            if (bufferLength > 0) return GetTextAttribute(call, kind, handle, 0, attribute, value, bufferLength, stringLength);
            return GetIntegerValue(call, kind, handle, 0, attribute, 4, false, value, stringLength);
        case AttributeKind::Pointer:
            break;
    }
    // Reached for the Pointer kind. The server is not called, and the caller's value and length
    // stay untouched.
    PostNotCarried(call, L"the attribute's value is an address inside the server");
    return SQL_ERROR;
}

}  // namespace


SQLRETURN GetConnectAttrThroughExtension(const CallTarget& call, SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value,
                                         SQLINTEGER bufferLength, SQLINTEGER* stringLength) {
    // An integer attribute in the wide table, such as SQL_ATTR_QUIET_MODE, fills 8 bytes and the
    // others 4. The caller's variable must have that size. No connection attribute is
    // sign-extended.
    return GetAttribute(call, ExtValueConnectAttr, connection, attribute, ConnectionAttributeKind(attribute),
                        TableHolds(WideConnectionAttributes, attribute), false, value, bufferLength, stringLength);
}

SQLRETURN GetStmtAttrThroughExtension(const CallTarget& call, SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value,
                                      SQLINTEGER bufferLength, SQLINTEGER* stringLength) {
    // Integers are delivered as 8 bytes here. For SQL_ATTR_ROW_NUMBER the server's 0xFFFFFFFE
    // arrives as the 64-bit -2 that SQL_ROW_NUMBER_UNKNOWN compares equal to; zero-extended it
    // would look like row 4294967294.
    return GetAttribute(call, ExtValueStmtAttr, statement, attribute, StatementAttributeKind(attribute), true,
                        TableHolds(SignedStatementAttributes, attribute), value, bufferLength, stringLength);
}

SQLRETURN GetKeptStmtAttrThroughExtension(const CallTarget& call, SQLHSTMT statement, SQLINTEGER attribute, SQLULEN kept,
                                          SQLPOINTER value, SQLINTEGER* stringLength) {
    ValueBuffer buffer;
    long length = 0;
    // The server is asked although the driver has the value: its return code and reported length
    // decide the answer, while the number it sends back is dropped.
    SQLRETURN result = AskValue(call, ExtValueStmtAttr, statement, 0, attribute, IntegerBytes, buffer, &length);
    if (!SQL_SUCCEEDED(result)) return result;
    if (!CallReported(call, [&] {
            // The driver's kept value goes to the caller in place of the server's, as a full
            // SQLULEN, so the caller's variable must be 8 bytes wide.
            if (value != nullptr) *static_cast<SQLULEN*>(value) = kept;
            if (stringLength != nullptr && length != ExtUnwrittenIndicator) {
                *stringLength = IntegerLength(length, sizeof(SQLULEN));
            }
        })) {
        return SQL_ERROR;
    }
    return result;
}

SQLRETURN GetCursorNameThroughExtension(const CallTarget& call, SQLHSTMT statement, SQLWCHAR* cursorName, SQLSMALLINT bufferLength,
                                        SQLSMALLINT* nameLength) {
    // Refused before the size is computed, as a negative count would otherwise be turned into a
    // negative number of bytes to ask.
    if (bufferLength < 0) {
        PostInvalidLength(call, L"BufferLength is negative");
        return SQL_ERROR;
    }
    // The caller counts characters and the server is asked for bytes, so 20 characters ask for 40.
    // The largest SQLSMALLINT gives 65534 bytes, below ValueLimit, so no clamp is needed.
    long asked = cursorName != nullptr ? static_cast<long>(bufferLength) * static_cast<long>(sizeof(SQLWCHAR)) : 0;
    ValueBuffer buffer;
    long length = 0;  // characters
    SQLRETURN result = AskValue(call, ExtValueCursorName, statement, 0, 0, asked, buffer, &length);
    if (!SQL_SUCCEEDED(result)) return result;
    if (!CallReported(call, [&] {
            if (cursorName != nullptr) {
                // Unlike in GetTextAttribute, both counts are in characters here; the copy below
                // turns the result into bytes.
                size_t characters = WrittenTextUnits(length, bufferLength, 1);
                memcpy(cursorName, buffer.bytes.items, characters * sizeof(SQLWCHAR));
            }
            if (nameLength != nullptr) *nameLength = static_cast<SQLSMALLINT>(length);
        })) {
        return SQL_ERROR;
    }
    return result;
}

SQLRETURN GetDescFieldThroughExtension(const CallTarget& call, SQLHDESC descriptor, SQLSMALLINT recNumber, SQLSMALLINT fieldIdentifier,
                                       SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* stringLength) {
    DescriptorFieldType type = DescriptorFieldTypeOf(fieldIdentifier);
    int width = 0;
    bool isSigned = false;
    // Each field has a fixed ODBC width, and the integer kinds leave the switch with it for the
    // shared call at the end. Pointer and Text fields return from inside the switch.
    switch (type) {
        case DescriptorFieldType::SmallInt: width = 2; break;
        case DescriptorFieldType::Integer: width = 4; break;
        // A Length field can hold negative values, so the server's 0xFFFFFFFF must reach the
        // caller as -1 and not as 4294967295.
        case DescriptorFieldType::Length: width = 8; isSigned = true; break;
        case DescriptorFieldType::UnsignedLength: width = 8; break;
        case DescriptorFieldType::Pointer:
            PostNotCarried(call, L"the field's value is an address inside the server");
            return SQL_ERROR;
        case DescriptorFieldType::Text:
            return GetTextAttribute(call, ExtValueDescField, descriptor, recNumber, fieldIdentifier, value, bufferLength,
                                    stringLength);
        case DescriptorFieldType::DriverDefined:
            // The same rule as in GetAttribute: a positive buffer length asks for bytes, anything
            // else for a 32-bit integer.
            if (bufferLength > 0) {
                return GetTextAttribute(call, ExtValueDescField, descriptor, recNumber, fieldIdentifier, value,
                                        bufferLength, stringLength);
            }
            width = 4;
            break;
    }
    return GetIntegerValue(call, ExtValueDescField, descriptor, recNumber, fieldIdentifier, width, isSigned, value,
                           stringLength);
}

SQLRETURN GetDescRecThroughExtension(const CallTarget& call, SQLHDESC descriptor, SQLSMALLINT recNumber, SQLWCHAR* name,
                                     SQLSMALLINT bufferLength, SQLSMALLINT* stringLength, SQLSMALLINT* type,
                                     SQLSMALLINT* subType, SQLLEN* length, SQLSMALLINT* precision,
                                     SQLSMALLINT* scale, SQLSMALLINT* nullable) {
    if (bufferLength < 0) {
        PostInvalidLength(call, L"BufferLength is negative");
        return SQL_ERROR;
    }
    // Counted in characters, not bytes, since the array below holds wchar_t. Without a name buffer
    // none are asked, and the other fields still come back.
    short asked = name != nullptr ? bufferLength : 0;
    // This array has no ValueBuffer around it, so once it is allocated every path must run down to
    // the release at the end; a return added in between would leak it.
    GrowableArray<wchar_t> text;
    if (!SetCapacity(text, asked > 0 ? asked : 1)) {
        PostOutOfMemory(call);
        return SQL_ERROR;
    }
    // The reply lands in locals first, so the caller's variables stay untouched when the call
    // raises or the hosted driver refuses it.
    short nameLength = 0, recordType = 0, recordSubType = 0, recordPrecision = 0, recordScale = 0,
          recordNullable = 0;
    long recordLength = 0;
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] {
        result = RpcExtGetDescRec(ServerBinding, RemoteHandle(descriptor), recNumber, asked, text.items,
                                  &nameLength, &recordType, &recordSubType, &recordLength, &recordPrecision,
                                  &recordScale, &recordNullable);
    });
    // The copy is skipped unless the call succeeded. If storing into the caller's variables
    // raises, the result turns into SQL_ERROR, though some of them may already have been written.
    if (SQL_SUCCEEDED(result) && !CallReported(call, [&] {
            if (name != nullptr) memcpy(name, text.items, WrittenTextUnits(nameLength, asked, 1) * sizeof(SQLWCHAR));
            if (stringLength != nullptr) *stringLength = nameLength;
            if (type != nullptr) *type = recordType;
            if (subType != nullptr) *subType = recordSubType;
            // The server's 32-bit length widens to SQLLEN with its sign, so a negative one stays
            // negative.
            if (length != nullptr) *length = recordLength;
            if (precision != nullptr) *precision = recordPrecision;
            if (scale != nullptr) *scale = recordScale;
            if (nullable != nullptr) *nullable = recordNullable;
        })) {
        result = SQL_ERROR;
    }
    SetCapacity(text, 0);
    return result;
}

SQLRETURN GetFunctionsThroughExtension(const CallTarget& call, SQLHDBC connection, SQLUSMALLINT functionId, SQLUSMALLINT* supported) {
    // The identifier fixes the size of the reply: the ODBC 2 array takes 100 words, hence 200
    // bytes, and a single function one word, hence 2 bytes.
    int words = FunctionAnswerWords(functionId);
    ValueBuffer buffer;
    long length = 0;
    SQLRETURN result = AskValue(call, ExtValueFunctions, connection, 0, functionId,
                                words * static_cast<long>(sizeof(SQLUSMALLINT)), buffer, &length);
    if (!SQL_SUCCEEDED(result)) return result;
    // ODBC lets the caller leave Supported out.
    if (supported == nullptr) return result;
    if (!CallReported(call, [&] {
            // The whole answer is copied before it is cut down in place, so the caller's array
            // must hold all the words of the shape it asked for.
            memcpy(supported, buffer.bytes.items, static_cast<size_t>(words) * sizeof(SQLUSMALLINT));
            KeepImplementedFunctions(functionId, supported);
        })) {
        return SQL_ERROR;
    }
    return result;
}

SQLRETURN SetDescRecThroughExtension(const CallTarget& call, SQLHDESC descriptor, SQLSMALLINT recNumber,
                                     SQLSMALLINT type, SQLSMALLINT subType, SQLLEN length, SQLSMALLINT precision,
                                     SQLSMALLINT scale, SQLPOINTER data, SQLLEN* stringLength, SQLLEN* indicator) {
    // Data bytes are sent for a positive length with a data pointer. A length that is zero or
    // negative still travels as the record's Length, with no bytes beside it.
    long dataLength = data != nullptr && length > 0 ? static_cast<long>(length) : 0;
    // This must come before any use of the 32-bit casts: a length beyond their range would be cut
    // to a different number. The lower bound lets negative markers through while keeping them
    // within a 32-bit long.
    if (length > ExtValueLimit || length < -2147483647LL) {
        PostInvalidLength(call, L"Length is larger than the server can receive");
        return SQL_ERROR;
    }
    // A null pointer and a pointer to zero both send the number 0 below; these bits let the server
    // tell them apart.
    short given = static_cast<short>((data != nullptr ? ExtGivenData : 0) |
                                     (stringLength != nullptr ? ExtGivenStringLength : 0) |
                                     (indicator != nullptr ? ExtGivenIndicator : 0));
    // Stands in as the address of the data when no bytes are sent, so the call is not handed a
    // null pointer.
    unsigned char none = 0;
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] {
        // The caller's length and indicator are read inside the guard, so a failure raised by
        // reading them is reported like one from the call itself.
        long stringLengthValue = stringLength != nullptr ? static_cast<long>(*stringLength) : 0;
        long indicatorValue = indicator != nullptr ? static_cast<long>(*indicator) : 0;
        result = RpcExtSetDescRec(ServerBinding, RemoteHandle(descriptor), recNumber, type, subType,
                                  static_cast<long>(length), precision, scale, given,
                                  dataLength > 0 ? static_cast<byte*>(data) : &none, dataLength, stringLengthValue,
                                  indicatorValue);
    });
    return result;
}

SQLRETURN SetEnvAttrThroughExtension(const CallTarget& call, SQLHENV environment, SQLINTEGER attribute,
                                     SQLPOINTER value, SQLINTEGER stringLength) {
    // Remains the answer when reading the text raises, when the length is refused below, or when
    // the remote call itself raises.
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] {
        // SQLSetEnvAttr has no wide form: SQL_NTS counts a narrow text.
        long bytes = stringLength == SQL_NTS ? static_cast<long>(strlen(static_cast<const char*>(value)) + 1)
                                             : static_cast<long>(stringLength);
        // SQL_NTS has been resolved by now, so any negative value left is some other marker and is
        // refused. The return below leaves just the guarded block, and the function then answers
        // SQL_ERROR.
        if (bytes < 0 || bytes > ExtValueLimit) {
            PostInvalidLength(call, L"StringLength is not a byte count the server can receive");
            return;
        }
        // Both counts travel: the bytes to carry and the length as the application gave it. For
        // "abc" with SQL_NTS that is 4 bytes, terminator included, and SQL_NTS itself.
        result = RpcExtSetEnvAttr(ServerBinding, RemoteHandle(environment), attribute, static_cast<byte*>(value),
                                  bytes, stringLength);
    });
    return result;
}
