// Column and descriptor description.  The wire's 32-bit values are widened
// into the caller's 64-bit variables: a column size zero-extended (it is
// unsigned), a numeric attribute sign-extended.  The descriptor-record
// procedures carry their pointer arguments inward only, so the driver's own
// zeroed variables stand in for the 64-bit ones and are what comes back.
#include "common/odbc_api.h"

#include "LumetraOdbcRpc.h"
#include "common/guard.h"
#include "extension_values.h"
#include "common/trace.h"
#include "trace_text.h"
#include "wire_arguments.h"

extern "C" SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLWCHAR* ColumnName,
                                             SQLSMALLINT BufferLength, SQLSMALLINT* NameLength, SQLSMALLINT* DataType,
                                             SQLULEN* ColumnSize, SQLSMALLINT* DecimalDigits, SQLSMALLINT* Nullable) {
    TraceHeader(L"SQLDescribeColW");
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceParameter(L"ColumnNumber", ColumnNumber);
    TraceOutputText(L"ColumnName", ColumnName, BufferLength);
    TraceParameter(L"BufferLength", BufferLength);
    TraceParameter(L"NameLength", static_cast<const SQLSMALLINT*>(NameLength));
    TraceParameter(L"DecimalDigits", static_cast<const SQLSMALLINT*>(DecimalDigits));
    TraceParameter(L"Nullable", static_cast<const SQLSMALLINT*>(Nullable));
    SQLRETURN result = SQL_ERROR;
    CallReported([&] {
        // The wire fills the low half only; cleared first, the size arrives
        // zero-extended, and stays 0 if the call fails.
        if (ColumnSize != nullptr) *ColumnSize = 0;
        result = RpcSQLDescribeCol(RemoteHandle(StatementHandle), static_cast<short>(ColumnNumber), ColumnName,
                                   BufferLength, NameLength, DataType, reinterpret_cast<long*>(ColumnSize),
                                   DecimalDigits, Nullable);
    });
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                              SQLUSMALLINT FieldIdentifier, SQLPOINTER CharacterAttribute,
                                              SQLSMALLINT BufferLength, SQLSMALLINT* StringLength,
                                              SQLLEN* NumericAttribute) {
    TraceHeader(L"SQLColAttributeW");
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceParameter(L"ColumnNumber", ColumnNumber);
    TraceParameter(L"FieldIdentifier", FieldIdentifier);
    TraceParameter(L"CharacterAttribute", static_cast<const void*>(CharacterAttribute));
    TraceParameter(L"BufferLength", BufferLength);
    TraceParameter(L"StringLength", static_cast<const SQLSMALLINT*>(StringLength));
    TraceParameter(L"NumericAttribute", static_cast<const SQLLEN*>(NumericAttribute));
    SQLRETURN result = SQL_ERROR;
    CallReported([&] {
        long numeric = 0;
        hyper statement = RemoteHandle(StatementHandle);
        short column = static_cast<short>(ColumnNumber);
        short field = static_cast<short>(FieldIdentifier);
        if (CharacterAttribute == nullptr) {
            result = RpcSQLColAttributeNumeric(statement, column, field, 0, BufferLength, StringLength, &numeric);
        } else {
            result = RpcSQLColAttributeText(statement, column, field, static_cast<byte*>(CharacterAttribute),
                                            BufferLength, StringLength, &numeric);
        }
        if (NumericAttribute != nullptr) *NumericAttribute = numeric;
    });
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLGetDescRecW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLWCHAR* Name,
                                            SQLSMALLINT BufferLength, SQLSMALLINT* StringLength, SQLSMALLINT* Type,
                                            SQLSMALLINT* SubType, SQLLEN* Length, SQLSMALLINT* Precision,
                                            SQLSMALLINT* Scale, SQLSMALLINT* Nullable) {
    TraceHeader(L"SQLGetDescRecW");
    TraceParameter(L"DescriptorHandle", static_cast<const void*>(DescriptorHandle));
    TraceParameter(L"RecNumber", RecNumber);
    TraceOutputText(L"Name", Name, BufferLength);
    TraceParameter(L"BufferLength", BufferLength);
    TraceParameter(L"StringLength", static_cast<const SQLSMALLINT*>(StringLength));
    TraceParameter(L"Type", static_cast<const SQLSMALLINT*>(Type));
    TraceParameter(L"SubType", static_cast<const SQLSMALLINT*>(SubType));
    TraceParameter(L"Length", static_cast<const SQLLEN*>(Length));
    TraceParameter(L"Precision", static_cast<const SQLSMALLINT*>(Precision));
    TraceParameter(L"Scale", static_cast<const SQLSMALLINT*>(Scale));
    TraceParameter(L"Nullable", static_cast<const SQLSMALLINT*>(Nullable));
    SQLRETURN result = SQL_ERROR;
    if (GettersThroughExtension()) {
        result = GetDescRecThroughExtension(DescriptorHandle, RecNumber, Name, BufferLength, StringLength, Type,
                                            SubType, Length, Precision, Scale, Nullable);
    } else {
        CallReported([&] {
            long length = 0;  // travels inward only
            result = RpcSQLGetDescRec(RemoteHandle(DescriptorHandle), RecNumber, Name, BufferLength, StringLength,
                                      Type, SubType, &length, Precision, Scale, Nullable);
            if (Length != nullptr) *Length = length;
        });
    }
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLSetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT Type,
                                           SQLSMALLINT SubType, SQLLEN Length, SQLSMALLINT Precision,
                                           SQLSMALLINT Scale, SQLPOINTER Data, SQLLEN* StringLength,
                                           SQLLEN* Indicator) {
    TraceHeader(L"SQLSetDescRec");
    TraceParameter(L"DescriptorHandle", static_cast<const void*>(DescriptorHandle));
    TraceParameter(L"RecNumber", RecNumber);
    TraceParameter(L"Type", Type);
    TraceParameter(L"SubType", SubType);
    TraceParameter(L"Length", Length);
    TraceParameter(L"Precision", Precision);
    TraceParameter(L"Scale", Scale);
    TraceParameter(L"Data", static_cast<const void*>(Data));
    TraceParameter(L"StringLength", static_cast<const SQLLEN*>(StringLength));
    TraceParameter(L"Indicator", static_cast<const SQLLEN*>(Indicator));
    SQLRETURN result = SQL_ERROR;
    // A length beyond 32 bits would arrive as a different length.
    if (FitsWireLong(Length)) {
        CallReported([&] {
            long stringLength = 0;
            long indicator = 0;
            result = RpcSQLSetDescRec(RemoteHandle(DescriptorHandle), RecNumber, Type, SubType,
                                      static_cast<long>(Length), Precision, Scale, static_cast<byte*>(Data),
                                      &stringLength, &indicator);
            if (StringLength != nullptr) *StringLength = stringLength;
            if (Indicator != nullptr) *Indicator = indicator;
        });
    }
    TraceResult(result);
    return result;
}
