// Column and descriptor description.  The wire's 32-bit values are widened
// into the caller's 64-bit variables: a column size zero-extended (it is
// unsigned), a numeric attribute sign-extended; the driver's own variables
// stand in for the outputs ODBC lets a caller leave out.  The
// descriptor-record procedures cannot carry a record either way, so those
// two entry points answer SQL_ERROR with HYC00 without calling the server.
#include "common/odbc_api.h"

#include "LumetraOdbcRpc.h"
#include "call_diagnostics.h"
#include "transport/remote_guard.h"
#include "entry_point.h"
#include "remote_handle.h"
#include "extension_values.h"
#include "transport/extension.h"
#include "transport/extension_client.h"
#include "trace_text.h"
#include "wire_arguments.h"

namespace {

// Room for a column name asked without a buffer of the caller's; a longer
// name is cut there, and only its length reaches the caller.
const short ColumnNameSubstituteLength = 513;

}  // namespace

// SQLDescribeColW writes no records for DataType and ColumnSize.
extern "C" SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLWCHAR* ColumnName,
                                             SQLSMALLINT BufferLength, SQLSMALLINT* NameLength, SQLSMALLINT* DataType,
                                             SQLULEN* ColumnSize, SQLSMALLINT* DecimalDigits, SQLSMALLINT* Nullable) {
    return EntryPoint(L"SQLDescribeColW", TRACED(StatementHandle), TRACED(ColumnNumber),
                      TracedOutput(L"ColumnName", ColumnName, BufferLength), TRACED(BufferLength), TRACED(NameLength),
                      TRACED(DecimalDigits), TRACED(Nullable))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            return Remote(call, [&] {
                // The wire fills the low half only; cleared first, the size
                // arrives zero-extended, and stays 0 if the call fails.
                if (ColumnSize != nullptr) *ColumnSize = 0;
                // ODBC makes every output optional; the wire's references are
                // not, so the driver's own variables stand in for those left
                // out.  A name asked without a buffer goes to one of the
                // driver's.
                SQLWCHAR name[ColumnNameSubstituteLength];
                SQLSMALLINT nameLength = 0, dataType = 0, decimalDigits = 0, nullable = 0;
                SQLULEN columnSize = 0;
                SQLWCHAR* nameTarget = ColumnName != nullptr ? ColumnName : name;
                short capacity = ColumnName != nullptr ? BufferLength : ColumnNameSubstituteLength;
                return RpcSQLDescribeCol(RemoteHandle(StatementHandle), static_cast<short>(ColumnNumber), nameTarget,
                                         capacity, OutputOrSubstitute(NameLength, &nameLength),
                                         OutputOrSubstitute(DataType, &dataType),
                                         reinterpret_cast<long*>(OutputOrSubstitute(ColumnSize, &columnSize)),
                                         OutputOrSubstitute(DecimalDigits, &decimalDigits),
                                         OutputOrSubstitute(Nullable, &nullable));
            });
        });
}

extern "C" SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                              SQLUSMALLINT FieldIdentifier, SQLPOINTER CharacterAttribute,
                                              SQLSMALLINT BufferLength, SQLSMALLINT* StringLength,
                                              SQLLEN* NumericAttribute) {
    return EntryPoint(L"SQLColAttributeW", TRACED(StatementHandle), TRACED(ColumnNumber), TRACED(FieldIdentifier),
                      TRACED(CharacterAttribute), TRACED(BufferLength), TRACED(StringLength), TRACED(NumericAttribute))
        .Call(SQL_HANDLE_STMT, StatementHandle, [&](const CallTarget& call) {
            return Remote(call, [&] {
                long numeric = 0;
                hyper statement = RemoteHandle(StatementHandle);
                short column = static_cast<short>(ColumnNumber);
                short field = static_cast<short>(FieldIdentifier);
                // StringLength is optional in ODBC (and left out for numeric fields).
                SQLSMALLINT stringLength = 0;
                SQLSMALLINT* lengthTarget = OutputOrSubstitute(StringLength, &stringLength);
                SQLRETURN result =
                    CharacterAttribute == nullptr
                        ? RpcSQLColAttributeNumeric(statement, column, field, 0, BufferLength, lengthTarget, &numeric)
                        : RpcSQLColAttributeText(statement, column, field, static_cast<byte*>(CharacterAttribute),
                                                 BufferLength, lengthTarget, &numeric);
                if (NumericAttribute != nullptr) *NumericAttribute = numeric;
                return result;
            });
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
