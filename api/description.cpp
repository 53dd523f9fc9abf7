// Column and descriptor description.  The wire's 32-bit values are widened
// into the caller's 64-bit variables: a column size zero-extended (it is
// unsigned), a numeric attribute sign-extended; the driver's own variables
// stand in for the outputs ODBC lets a caller leave out.  The
// descriptor-record procedures cannot carry a record either way, so those
// two entry points answer SQL_ERROR with HYC00 without calling the server.
#include "common/odbc_api.h"

#include <string.h>

#include "LumetraOdbcRpc.h"
#include "call_diagnostics.h"
#include "transport/remote_guard.h"
#include "entry_point.h"
#include "remote_handle.h"
#include "extension_values.h"
#include "growable_array.h"
#include "text_extent.h"
#include "output_shape_values.h"
#include "transport/extension.h"
#include "transport/extension_client.h"
#include "trace_text.h"
#include "wire_arguments.h"

namespace {

// The most of a column name the driver's own buffer takes; a longer name is
// cut there, as the caller's buffer would be at that length.  Without a
// buffer of the caller's the name is asked with none (a length of 0 reaches
// the hosted driver as a null name), as the caller asked it.
const short ColumnNameSubstituteLength = 513;

// Whether ODBC defines the column attribute (the drivers' own lie above).
bool IsOdbcColumnField(SQLUSMALLINT field) { return field < 1100; }

// ODBC's column attributes whose value is a text.
bool IsCharacterColumnField(SQLUSMALLINT field) {
    switch (field) {
        case SQL_DESC_BASE_COLUMN_NAME:
        case SQL_DESC_BASE_TABLE_NAME:
        case SQL_DESC_CATALOG_NAME:
        case SQL_DESC_LABEL:
        case SQL_DESC_LITERAL_PREFIX:
        case SQL_DESC_LITERAL_SUFFIX:
        case SQL_DESC_LOCAL_TYPE_NAME:
        case SQL_DESC_NAME:
        case SQL_DESC_SCHEMA_NAME:
        case SQL_DESC_TABLE_NAME:
        case SQL_DESC_TYPE_NAME:
        case SQL_COLUMN_NAME:
            return true;
        default:
            return false;
    }
}

}  // namespace

namespace {

// SQLDescribeColW on the first interface: the name comes into memory of the
// driver's own, and the caller receives what the hosted driver writes of it
// (the whole characters that fit with the terminator).  The wire's
// references are not optional: the driver's own variables stand in for the
// outputs ODBC lets a caller leave out.
SQLRETURN DescribeColOnFirstInterface(const CallTarget& call, SQLHSTMT statement, SQLUSMALLINT columnNumber,
                                      SQLWCHAR* columnName, SQLSMALLINT bufferLength, SQLSMALLINT* nameLength,
                                      SQLSMALLINT* dataType, SQLULEN* columnSize, SQLSMALLINT* decimalDigits,
                                      SQLSMALLINT* nullable) {
    SQLWCHAR name[ColumnNameSubstituteLength];
    short capacity = columnName == nullptr                        ? 0
                     : bufferLength < ColumnNameSubstituteLength ? bufferLength
                                                                  : ColumnNameSubstituteLength;
    SQLSMALLINT length = 0, type = 0, digits = 0, nulls = 0;
    long size = 0;
    SQLRETURN result = Remote(call, [&] {
        return RpcSQLDescribeCol(RemoteHandle(statement), static_cast<short>(columnNumber), name, capacity, &length,
                                 &type, &size, &digits, &nulls);
    });
    if (!SQL_SUCCEEDED(result)) return result;
    bool delivered = DeliveredLocally(call, [&] {
        if (columnName != nullptr && bufferLength > 0) {
            memcpy(columnName, name, WrittenTextUnits(length, capacity, 1) * sizeof(SQLWCHAR));
        }
        if (nameLength != nullptr) *nameLength = length;
        if (dataType != nullptr) *dataType = type;
        // The wire's size is 32 bits and unsigned: zero-extended.
        if (columnSize != nullptr) *columnSize = static_cast<unsigned long>(size);
        if (decimalDigits != nullptr) *decimalDigits = digits;
        if (nullable != nullptr) *nullable = nulls;
    });
    return delivered ? result : SQLRETURN(SQL_ERROR);
}

}  // namespace

// SQLDescribeColW writes no records for DataType and ColumnSize.
extern "C" SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLWCHAR* ColumnName,
                                             SQLSMALLINT BufferLength, SQLSMALLINT* NameLength, SQLSMALLINT* DataType,
                                             SQLULEN* ColumnSize, SQLSMALLINT* DecimalDigits, SQLSMALLINT* Nullable) {
    return EntryPoint(L"SQLDescribeColW", TRACED(StatementHandle), TRACED(ColumnNumber),
                      TracedOutput(L"ColumnName", ColumnName, BufferLength), TRACED(BufferLength), TRACED(NameLength),
                      TRACED(DecimalDigits), TRACED(Nullable))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            if (BufferLength < 0) {
                PostInvalidLength(call, L"BufferLength is negative");
                return SQLRETURN(SQL_ERROR);
            }
            if (OutputsKeepTheirShape()) {
                return DescribeColThroughExtension(call, StatementHandle, ColumnNumber, ColumnName, BufferLength,
                                                   NameLength, DataType, ColumnSize, DecimalDigits, Nullable);
            }
            return DescribeColOnFirstInterface(call, StatementHandle, ColumnNumber, ColumnName, BufferLength,
                                               NameLength, DataType, ColumnSize, DecimalDigits, Nullable);
        });
}

// The hosted driver writes a character field's text and length, or a
// numeric field's number.  Through the extension the caller's outputs keep
// their shape and receive exactly what the hosted driver wrote.  On the
// first interface each variant's answer comes into variables of the
// driver's own, and the caller receives what a conforming driver writes of
// it (a text up to its terminator, cut to the buffer), nothing when the
// call fails.
extern "C" SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                              SQLUSMALLINT FieldIdentifier, SQLPOINTER CharacterAttribute,
                                              SQLSMALLINT BufferLength, SQLSMALLINT* StringLength,
                                              SQLLEN* NumericAttribute) {
    return EntryPoint(L"SQLColAttributeW", TRACED(StatementHandle), TRACED(ColumnNumber), TRACED(FieldIdentifier),
                      TRACED(CharacterAttribute), TRACED(BufferLength), TRACED(StringLength), TRACED(NumericAttribute))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            if (ColumnAttributesKeepTheirShape()) {
                return ColAttributeThroughExtension(call, StatementHandle, ColumnNumber, FieldIdentifier,
                                                    CharacterAttribute, BufferLength, StringLength, NumericAttribute);
            }
            short capacity = CharacterAttribute != nullptr && BufferLength > 0 ? BufferLength : 0;
            GrowableArray<unsigned char> text;
            if (!SetCapacity(text, capacity > 0 ? capacity : 1)) {
                PostOutOfMemory(call);
                return SQLRETURN(SQL_ERROR);
            }
            long numeric = 0;
            SQLSMALLINT length = 0;
            SQLRETURN result = Remote(call, [&] {
                hyper statement = RemoteHandle(StatementHandle);
                short column = static_cast<short>(ColumnNumber);
                short field = static_cast<short>(FieldIdentifier);
                return CharacterAttribute == nullptr
                           ? RpcSQLColAttributeNumeric(statement, column, field, 0, BufferLength, &length, &numeric)
                           : RpcSQLColAttributeText(statement, column, field, text.items, BufferLength, &length,
                                                    &numeric);
            });
            // A numeric field of ODBC's has no text: its buffer and length
            // stay as the caller left them.
            bool textAnswer = IsCharacterColumnField(FieldIdentifier) || !IsOdbcColumnField(FieldIdentifier);
            bool delivered = !SQL_SUCCEEDED(result) || DeliveredLocally(call, [&] {
                if (textAnswer && CharacterAttribute != nullptr) {
                    memcpy(CharacterAttribute, text.items, WrittenWideTextBytes(length, capacity));
                }
                // Our server marks what the hosted driver left alone.
                if (StringLength != nullptr && textAnswer && length != ExtUnwrittenShort) *StringLength = length;
                // ODBC leaves NumericAttribute unused for a character field.
                if (NumericAttribute != nullptr && !IsCharacterColumnField(FieldIdentifier) &&
                    numeric != ExtUnwrittenIndicator) {
                    *NumericAttribute = numeric;
                }
            });
            SetCapacity(text, 0);
            return delivered ? result : SQLRETURN(SQL_ERROR);
        });
}

// The interface's procedure (RpcSQLGetDescRec) carries every output inward
// only: nothing of the record would come back.
extern "C" SQLRETURN SQL_API SQLGetDescRecW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLWCHAR* Name,
                                            SQLSMALLINT BufferLength, SQLSMALLINT* StringLength, SQLSMALLINT* Type,
                                            SQLSMALLINT* SubType, SQLLEN* Length, SQLSMALLINT* Precision,
                                            SQLSMALLINT* Scale, SQLSMALLINT* Nullable) {
    return EntryPoint(L"SQLGetDescRecW", TRACED(DescriptorHandle), TRACED(RecNumber),
                      TracedOutput(L"Name", Name, BufferLength), TRACED(BufferLength), TRACED(StringLength),
                      TRACED(Type), TRACED(SubType), TRACED(Length), TRACED(Precision), TRACED(Scale),
                      TRACED(Nullable))
        .Call(SQL_HANDLE_DESC, DescriptorHandle, [&](const CallTarget& call) {
            return GettersThroughExtension()
                       ? GetDescRecThroughExtension(call, DescriptorHandle, RecNumber, Name, BufferLength,
                                                    StringLength, Type, SubType, Length, Precision, Scale, Nullable)
                       : RefuseNotCarried(call, L"the server's interface cannot return a descriptor record");
        });
}

// The interface's procedure (RpcSQLSetDescRec) sends one byte of Data and
// two variables of its own for the deferred StringLength and Indicator: the
// record would point at memory that is not the application's.
extern "C" SQLRETURN SQL_API SQLSetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT Type,
                                           SQLSMALLINT SubType, SQLLEN Length, SQLSMALLINT Precision,
                                           SQLSMALLINT Scale, SQLPOINTER Data, SQLLEN* StringLength,
                                           SQLLEN* Indicator) {
    return EntryPoint(L"SQLSetDescRec", TRACED(DescriptorHandle), TRACED(RecNumber), TRACED(Type), TRACED(SubType),
                      TRACED(Length), TRACED(Precision), TRACED(Scale), TRACED(Data), TRACED(StringLength),
                      TRACED(Indicator))
        .Call(SQL_HANDLE_DESC, DescriptorHandle, [&](const CallTarget& call) {
            return WholeValuesThroughExtension()
                       ? SetDescRecThroughExtension(call, DescriptorHandle, RecNumber, Type, SubType, Length,
                                                    Precision, Scale, Data, StringLength, Indicator)
                       : RefuseNotCarried(call, L"the server's interface cannot carry a descriptor record's buffers");
        });
}
