// Column and descriptor description.  The wire's 32-bit values are widened
// into the caller's 64-bit variables: a column size zero-extended (it is
// unsigned), a numeric attribute sign-extended; the driver's own variables
// stand in for the outputs ODBC lets a caller leave out.  The
// descriptor-record procedures cannot carry a record either way, so those
// two entry points answer SQL_ERROR with HYC00 without calling the server.
#include "common/odbc_api.h"

#include "LumetraOdbcRpc.h"
#include "call_diagnostics.h"
#include "common/guard.h"
#include "extension_values.h"
#include "transport/extension.h"
#include "transport/extension_client.h"
#include "common/trace.h"
#include "trace_text.h"
#include "wire_arguments.h"

namespace {

// Room for a column name asked without a buffer of the caller's; a longer
// name is cut there, and only its length reaches the caller.
const short ColumnNameSubstituteLength = 513;

}  // namespace

extern "C" SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLWCHAR* ColumnName,
                                             SQLSMALLINT BufferLength, SQLSMALLINT* NameLength, SQLSMALLINT* DataType,
                                             SQLULEN* ColumnSize, SQLSMALLINT* DecimalDigits, SQLSMALLINT* Nullable) {
    TraceHeader(L"SQLDescribeColW");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceParameter(L"ColumnNumber", ColumnNumber);
    TraceOutputText(L"ColumnName", ColumnName, BufferLength);
    TraceParameter(L"BufferLength", BufferLength);
    TraceParameter(L"NameLength", static_cast<const SQLSMALLINT*>(NameLength));
    TraceParameter(L"DecimalDigits", static_cast<const SQLSMALLINT*>(DecimalDigits));
    TraceParameter(L"Nullable", static_cast<const SQLSMALLINT*>(Nullable));
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] {
        // The wire fills the low half only; cleared first, the size arrives
        // zero-extended, and stays 0 if the call fails.
        if (ColumnSize != nullptr) *ColumnSize = 0;
        // ODBC makes every output optional; the wire's references are not,
        // so the driver's own variables stand in for those left out.  A name
        // asked without a buffer goes to one of the driver's.
        SQLWCHAR name[ColumnNameSubstituteLength];
        SQLSMALLINT nameLength = 0, dataType = 0, decimalDigits = 0, nullable = 0;
        SQLULEN columnSize = 0;
        SQLWCHAR* nameTarget = ColumnName != nullptr ? ColumnName : name;
        short capacity = ColumnName != nullptr ? BufferLength : ColumnNameSubstituteLength;
        result = RpcSQLDescribeCol(RemoteHandle(StatementHandle), static_cast<short>(ColumnNumber), nameTarget,
                                   capacity, OutputOrSubstitute(NameLength, &nameLength),
                                   OutputOrSubstitute(DataType, &dataType),
                                   reinterpret_cast<long*>(OutputOrSubstitute(ColumnSize, &columnSize)),
                                   OutputOrSubstitute(DecimalDigits, &decimalDigits),
                                   OutputOrSubstitute(Nullable, &nullable));
    });
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                              SQLUSMALLINT FieldIdentifier, SQLPOINTER CharacterAttribute,
                                              SQLSMALLINT BufferLength, SQLSMALLINT* StringLength,
                                              SQLLEN* NumericAttribute) {
    TraceHeader(L"SQLColAttributeW");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceParameter(L"ColumnNumber", ColumnNumber);
    TraceParameter(L"FieldIdentifier", FieldIdentifier);
    TraceParameter(L"CharacterAttribute", static_cast<const void*>(CharacterAttribute));
    TraceParameter(L"BufferLength", BufferLength);
    TraceParameter(L"StringLength", static_cast<const SQLSMALLINT*>(StringLength));
    TraceParameter(L"NumericAttribute", static_cast<const SQLLEN*>(NumericAttribute));
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] {
        long numeric = 0;
        hyper statement = RemoteHandle(StatementHandle);
        short column = static_cast<short>(ColumnNumber);
        short field = static_cast<short>(FieldIdentifier);
        // StringLength is optional in ODBC (and left out for numeric fields).
        SQLSMALLINT stringLength = 0;
        SQLSMALLINT* lengthTarget = OutputOrSubstitute(StringLength, &stringLength);
        if (CharacterAttribute == nullptr) {
            result = RpcSQLColAttributeNumeric(statement, column, field, 0, BufferLength, lengthTarget, &numeric);
        } else {
            result = RpcSQLColAttributeText(statement, column, field, static_cast<byte*>(CharacterAttribute),
                                            BufferLength, lengthTarget, &numeric);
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
    CallTarget call = BeginCall(SQL_HANDLE_DESC, DescriptorHandle);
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
    if (GettersThroughExtension()) {
        SQLRETURN result = GetDescRecThroughExtension(call, DescriptorHandle, RecNumber, Name, BufferLength,
                                                      StringLength, Type, SubType, Length, Precision, Scale, Nullable);
        TraceResult(result);
        return result;
    }
    // The interface's procedure (RpcSQLGetDescRec) carries every output
    // inward only: nothing of the record would come back.
    PostNotCarried(call, L"the server's interface cannot return a descriptor record");
    TraceResult(SQL_ERROR);
    return SQL_ERROR;
}

extern "C" SQLRETURN SQL_API SQLSetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT Type,
                                           SQLSMALLINT SubType, SQLLEN Length, SQLSMALLINT Precision,
                                           SQLSMALLINT Scale, SQLPOINTER Data, SQLLEN* StringLength,
                                           SQLLEN* Indicator) {
    TraceHeader(L"SQLSetDescRec");
    CallTarget call = BeginCall(SQL_HANDLE_DESC, DescriptorHandle);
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
    if (ServerOffers(ExtFeatureWholeValues)) {
        SQLRETURN result = SetDescRecThroughExtension(call, DescriptorHandle, RecNumber, Type, SubType, Length,
                                                      Precision, Scale, Data, StringLength, Indicator);
        TraceResult(result);
        return result;
    }
    // The interface's procedure (RpcSQLSetDescRec) sends one byte of Data and
    // two variables of its own for the deferred StringLength and Indicator:
    // the record would point at memory that is not the application's.
    PostNotCarried(call, L"the server's interface cannot carry a descriptor record's buffers");
    TraceResult(SQL_ERROR);
    return SQL_ERROR;
}
