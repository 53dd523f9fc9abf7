// Statements: executing, fetching, bound columns and parameters, data and
// result descriptions, each one call of the hosted driver's ODBC function
// with the result returned unchanged.
#include "LumetraOdbcRpc.h"
#include "hosted_call.h"
#include "server_blocks.h"
#include "value_sizes.h"
#include "wire_values.h"

#include <rpc.h>
#include <string.h>

short RpcSQLBindCol(hyper StatementHandle, short ColumnNumber, short TargetType, ServerAddress* ServerValueAddress,
                    long BufferLength, ServerAddress* ServerIndicatorAddress) {
    *ServerValueAddress = 0;
    *ServerIndicatorAddress = 0;
    REQUIRE_HANDLE(StatementHandle);
    // Fixed-size types are written whole whatever BufferLength says.
    long fixed = FixedValueSize(TargetType);
    long valueBytes = BufferLength > fixed ? BufferLength : fixed;
    HandedOutBlock block = AllocateHandedOutBlock(valueBytes);
    if (block.value == 0) return SQL_ERROR;
    SQLHSTMT statement = ToHandle(StatementHandle);
    // The indicator is 32-bit on the wire and in this 32-bit process.
    SQLRETURN result = Hosted(SQL_HANDLE_STMT, statement, [&] {
        return SQLBindCol(statement, static_cast<SQLUSMALLINT>(ColumnNumber), TargetType, block.memory,
                          HostedBufferLength(TargetType, BufferLength), block.indicatorMemory);
    });
    if (!SQL_SUCCEEDED(result)) {
        DiscardHandedOutBlock(block.value);
        return result;
    }
    BindHandedOutBlock(block.value, statement, BlockUse::Column, static_cast<unsigned short>(ColumnNumber));
    *ServerValueAddress = block.value;
    *ServerIndicatorAddress = block.indicator;
    return result;
}

short RpcSQLSetParam(hyper StatementHandle, short ParameterNumber, short ValueType, short ParameterType,
                     long LengthPrecision, short ParameterScale, ServerAddress* ServerValueAddress, long* ServerValueLength,
                     ServerAddress* ServerIndicatorAddress) {
    *ServerValueAddress = 0;
    *ServerValueLength = 0;
    *ServerIndicatorAddress = 0;
    REQUIRE_HANDLE(StatementHandle);
    long valueBytes = ParameterValueSize(ValueType, LengthPrecision);
    HandedOutBlock block = AllocateHandedOutBlock(valueBytes);
    if (block.value == 0) return SQL_ERROR;
    SQLHSTMT statement = ToHandle(StatementHandle);
    SQLRETURN result = Hosted(SQL_HANDLE_STMT, statement, [&] {
        return SQLSetParam(statement, static_cast<SQLUSMALLINT>(ParameterNumber), ValueType, ParameterType,
                           static_cast<SQLULEN>(static_cast<unsigned long>(LengthPrecision)), ParameterScale,
                           block.memory, block.indicatorMemory);
    });
    if (!SQL_SUCCEEDED(result)) {
        DiscardHandedOutBlock(block.value);
        return result;
    }
    BindHandedOutBlock(block.value, statement, BlockUse::Parameter, static_cast<unsigned short>(ParameterNumber));
    *ServerValueAddress = block.value;
    *ServerValueLength = valueBytes;
    *ServerIndicatorAddress = block.indicator;
    return result;
}

short RpcSQLBindParam(hyper StatementHandle, short ParameterNumber, short ValueType, short ParameterType,
                      long LengthPrecision, short ParameterScale, byte* ParameterValue, long* StrLen_or_Ind) {
    REQUIRE_HANDLE(StatementHandle);
    // Only the first value byte and the indicator travel.  The hosted driver
    // reads them at execute time, long after the call: it gets copies that
    // the server keeps until the parameters are reset.
    long valueBytes = ParameterValueSize(ValueType, LengthPrecision);
    long rounded = (valueBytes + 3) & ~3L;
    SQLHSTMT statement = ToHandle(StatementHandle);
    unsigned char* kept = static_cast<unsigned char*>(
        KeepBlock(statement, KeptUse::BoundParameter, static_cast<unsigned short>(ParameterNumber),
                  static_cast<size_t>(rounded) + sizeof(SQLLEN)));
    if (kept == nullptr) return SQL_ERROR;
    memcpy(kept, ParameterValue, 1);
    SQLLEN* indicator = reinterpret_cast<SQLLEN*>(kept + rounded);
    *indicator = *StrLen_or_Ind;
    return Hosted(SQL_HANDLE_STMT, statement, [&] {
        return SQLBindParam(statement, static_cast<SQLUSMALLINT>(ParameterNumber), ValueType, ParameterType,
                            static_cast<SQLULEN>(static_cast<unsigned long>(LengthPrecision)), ParameterScale, kept,
                            indicator);
    });
}

short RpcSQLCancel(hyper StatementHandle) {
    REQUIRE_HANDLE(StatementHandle);
    return Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle), [&] { return SQLCancel(ToHandle(StatementHandle)); });
}

short RpcSQLCloseCursor(hyper StatementHandle) {
    REQUIRE_HANDLE(StatementHandle);
    return Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle),
                  [&] { return SQLCloseCursor(ToHandle(StatementHandle)); });
}

short RpcSQLColAttributeText(hyper StatementHandle, short ColumnNumber, short FieldIdentifier,
                             byte* CharacterAttribute, short BufferLength, short* StringLength,
                             long* NumericAttribute) {
    REQUIRE_HANDLE(StatementHandle);
    // The hosted platform writes a character field as BufferLength
    // characters, twice the bytes, and counts it by reading on to a wide
    // terminator (see RpcExtColAttribute): the buffer is zeros as the
    // interface has it, with guarded room behind it.
    long bytes = BufferLength > 0 ? BufferLength : 0;
    GuardedOutput text(bytes, IntegerOutputRoom);
    REQUIRE_BUFFER(text);
    memset(text.Pointer(), 0, static_cast<size_t>(bytes));
    text.TerminateAt(2 * bytes);
    // What the hosted driver leaves alone comes back marked unwritten.
    SQLSMALLINT length = UnwrittenShort;
    SQLLEN numeric = ExtUnwrittenIndicator;
    SQLRETURN result = Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle), [&] {
        return SQLColAttributeW(ToHandle(StatementHandle), static_cast<SQLUSMALLINT>(ColumnNumber),
                                static_cast<SQLUSMALLINT>(FieldIdentifier), text.Pointer(), BufferLength, &length,
                                &numeric);
    });
    memcpy(CharacterAttribute, text.Pointer(), static_cast<size_t>(bytes));
    *StringLength = length;
    *NumericAttribute = numeric;
    return result;
}

short RpcSQLColAttributeNumeric(hyper StatementHandle, short ColumnNumber, short FieldIdentifier,
                                long CharacterAttribute, short BufferLength, short* StringLength,
                                long* NumericAttribute) {
    REQUIRE_HANDLE(StatementHandle);
    SQLSMALLINT length = UnwrittenShort;
    SQLLEN numeric = ExtUnwrittenIndicator;
    SQLRETURN result = Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle), [&] {
        return SQLColAttributeW(ToHandle(StatementHandle), static_cast<SQLUSMALLINT>(ColumnNumber),
                                static_cast<SQLUSMALLINT>(FieldIdentifier), nullptr, BufferLength, &length, &numeric);
    });
    *StringLength = length;
    *NumericAttribute = numeric;
    return result;
}

short RpcSQLExecute(hyper StatementHandle) {
    REQUIRE_HANDLE(StatementHandle);
    return Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle), [&] { return SQLExecute(ToHandle(StatementHandle)); });
}

short RpcSQLFetch(hyper StatementHandle) {
    REQUIRE_HANDLE(StatementHandle);
    return Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle), [&] { return SQLFetch(ToHandle(StatementHandle)); });
}

short RpcSQLFreeStmt(hyper StatementHandle, short Option) {
    REQUIRE_HANDLE(StatementHandle);
    SQLHSTMT statement = ToHandle(StatementHandle);
    std::unique_lock<std::mutex> lifetimes;
    if (Option == SQL_DROP) lifetimes = HoldHandleLifetimes();
    SQLRETURN result =
        Hosted(SQL_HANDLE_STMT, statement, [&] { return SQLFreeStmt(statement, static_cast<SQLUSMALLINT>(Option)); });
    if (SQL_SUCCEEDED(result)) {
        if (Option == SQL_DROP) HandleFreed(statement);
        if (Option == SQL_UNBIND) ColumnsUnbound(statement);
        if (Option == SQL_RESET_PARAMS) ParametersReset(statement);
    }
    return result;
}

short RpcSQLNumResultCols(hyper StatementHandle, short* ColumnCount) {
    REQUIRE_HANDLE(StatementHandle);
    SQLSMALLINT count = 0;
    SQLRETURN result = Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle),
                              [&] { return SQLNumResultCols(ToHandle(StatementHandle), &count); });
    *ColumnCount = count;
    return result;
}

short RpcSQLRowCount(hyper StatementHandle, long* RowCount) {
    REQUIRE_HANDLE(StatementHandle);
    SQLLEN count = 0;
    SQLRETURN result = Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle),
                              [&] { return SQLRowCount(ToHandle(StatementHandle), &count); });
    *RowCount = count;
    return result;
}

short RpcSQLFetchScroll(hyper StatementHandle, short FetchOrientation, long FetchOffset) {
    REQUIRE_HANDLE(StatementHandle);
    return Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle),
                  [&] { return SQLFetchScroll(ToHandle(StatementHandle), FetchOrientation, FetchOffset); });
}

short RpcSQLGetData(hyper StatementHandle, short ColumnNumber, short TargetType, byte* TargetValue,
                    long BufferLength, long* StrLen_or_Ind) {
    REQUIRE_HANDLE(StatementHandle);
    // Fixed-size types are written whole whatever BufferLength says, and a
    // cut text may get its terminator past the end: the hosted driver writes
    // into memory of ours with room to spare, and exactly the asked count
    // goes back.
    OutputBuffer value(BufferLength, FixedValueSize(TargetType));
    REQUIRE_BUFFER(value);
    long hostedLength = HostedBufferLength(TargetType, BufferLength);
    SQLLEN indicator = 0;
    SQLRETURN result = Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle), [&] {
        return SQLGetData(ToHandle(StatementHandle), static_cast<SQLUSMALLINT>(ColumnNumber), TargetType,
                          value.Pointer(), hostedLength, &indicator);
    });
    value.CopyTo(TargetValue, BufferLength);
    *StrLen_or_Ind = indicator;
    return result;
}

short RpcSQLPutData(hyper StatementHandle, byte* Data, long StrLen_or_Ind) {
    REQUIRE_HANDLE(StatementHandle);
    // One byte travels; the hosted driver may read StrLen_or_Ind bytes.
    OutputBuffer data(StrLen_or_Ind, IntegerOutputRoom);
    REQUIRE_BUFFER(data);
    memcpy(data.Pointer(), Data, 1);
    return Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle),
                  [&] { return SQLPutData(ToHandle(StatementHandle), data.Pointer(), StrLen_or_Ind); });
}

short RpcSQLDescribeCol(hyper StatementHandle, short ColumnNumber, wchar_t* ColumnName, short BufferLength,
                        short* NameLength, short* DataType, long* ColumnSize, short* DecimalDigits,
                        short* Nullable) {
    REQUIRE_HANDLE(StatementHandle);
    // The hosted driver may write a terminator past a name it cuts: it
    // writes into memory of ours with room to spare, and exactly the asked
    // count goes back.
    long bytes = BufferLength > 0 ? BufferLength * static_cast<long>(sizeof(wchar_t)) : 0;
    OutputBuffer name(bytes, IntegerOutputRoom);
    REQUIRE_BUFFER(name);
    SQLSMALLINT nameLength = 0, dataType = 0, decimalDigits = 0, nullable = 0;
    SQLULEN columnSize = 0;
    SQLRETURN result = Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle), [&] {
        return SQLDescribeColW(ToHandle(StatementHandle), static_cast<SQLUSMALLINT>(ColumnNumber),
                               BufferLength > 0 ? static_cast<SQLWCHAR*>(name.Pointer()) : nullptr,
                               BufferLength > 0 ? BufferLength : 0, &nameLength, &dataType, &columnSize, &decimalDigits,
                               &nullable);
    });
    name.CopyTo(reinterpret_cast<unsigned char*>(ColumnName), bytes);
    *NameLength = nameLength;
    *DataType = dataType;
    *ColumnSize = static_cast<long>(columnSize);
    *DecimalDigits = decimalDigits;
    *Nullable = nullable;
    return result;
}

short RpcSQLExecDirect(hyper StatementHandle, wchar_t* StatementText, long TextLength) {
    REQUIRE_HANDLE(StatementHandle);
    CountedText text = TakeText(StatementText, TextLength);
    return Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle),
                  [&] { return SQLExecDirectW(ToHandle(StatementHandle), text.Pointer(), text.Length()); });
}

short RpcSQLPrepare(hyper StatementHandle, wchar_t* StatementText, long TextLength) {
    REQUIRE_HANDLE(StatementHandle);
    CountedText text = TakeText(StatementText, TextLength);
    return Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle),
                  [&] { return SQLPrepareW(ToHandle(StatementHandle), text.Pointer(), text.Length()); });
}

short RpcSQLGetCursorName(hyper StatementHandle, wchar_t* CursorName, short BufferLength, short* NameLength) {
    REQUIRE_HANDLE(StatementHandle);
    // Nothing comes back: the name is written into memory of our own.
    OutputBuffer name(BufferLength * static_cast<long>(sizeof(wchar_t)), IntegerOutputRoom);
    REQUIRE_BUFFER(name);
    SQLSMALLINT length = *NameLength;
    return Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle), [&] {
        return SQLGetCursorNameW(ToHandle(StatementHandle), static_cast<SQLWCHAR*>(name.Pointer()), BufferLength,
                                 &length);
    });
}

short RpcSQLSetCursorName(hyper StatementHandle, wchar_t* CursorName, short NameLength) {
    REQUIRE_HANDLE(StatementHandle);
    // The first character travelled; the driver may read NameLength of them.
    OutputBuffer name(NameLength * static_cast<long>(sizeof(wchar_t)), IntegerOutputRoom);
    REQUIRE_BUFFER(name);
    memcpy(name.Pointer(), CursorName, sizeof(wchar_t));
    return Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle), [&] {
        return SQLSetCursorNameW(ToHandle(StatementHandle), static_cast<SQLWCHAR*>(name.Pointer()), NameLength);
    });
}

short RpcSQLGetStmtAttr(hyper StatementHandle, long Attribute, byte* Value, long BufferLength, long* StringLength) {
    REQUIRE_HANDLE(StatementHandle);
    OutputBuffer value(BufferLength, IntegerOutputRoom);
    REQUIRE_BUFFER(value);
    SQLINTEGER length = *StringLength;
    SQLRETURN result = Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle), [&] {
        return SQLGetStmtAttrW(ToHandle(StatementHandle), Attribute, value.Pointer(), BufferLength, &length);
    });
    value.CopyTo(Value, BufferLength);
    return result;
}

short RpcSQLGetStmtAttrAlt(hyper StatementHandle, long Attribute, byte* Value, long BufferLength,
                           long* StringLength) {
    // The same call as RpcSQLGetStmtAttr; no driver entry point uses this one.
    return RpcSQLGetStmtAttr(StatementHandle, Attribute, Value, BufferLength, StringLength);
}

short RpcSQLSetStmtAttrPtr(hyper StatementHandle, long Attribute, byte* Value, long StringLength) {
    REQUIRE_HANDLE(StatementHandle);
    // The hosted driver gets a pointer to memory of ours: as a row array's
    // size or bind offset it would write past the one-row blocks.
    if (!FitsOneRowBlocks(Attribute, reinterpret_cast<ULONG_PTR>(Value))) return SQL_ERROR;
    // The one byte that travelled, in memory kept with the statement: the
    // driver may read up to the given length, or keep the pointer and write
    // through it later (the status and count pointers).
    size_t bytes = (StringLength > 0 ? static_cast<size_t>(StringLength) : 0) + IntegerOutputRoom;
    void* kept = KeepBlock(ToHandle(StatementHandle), KeptUse::Attribute, Attribute, bytes);
    if (kept == nullptr) return SQL_ERROR;
    memcpy(kept, Value, 1);
    return Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle),
                  [&] { return SQLSetStmtAttrW(ToHandle(StatementHandle), Attribute, kept, StringLength); });
}

short RpcSQLSetStmtAttrInt(hyper StatementHandle, long Attribute, long Value, long StringLength) {
    REQUIRE_HANDLE(StatementHandle);
    if (!FitsOneRowBlocks(Attribute, static_cast<ULONG_PTR>(static_cast<LONG_PTR>(Value)))) return SQL_ERROR;
    return Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle), [&] {
        return SQLSetStmtAttrW(ToHandle(StatementHandle), Attribute,
                               reinterpret_cast<SQLPOINTER>(static_cast<LONG_PTR>(Value)), StringLength);
    });
}

short RpcSQLParamData(hyper StatementHandle, byte** Value) {
    *Value = nullptr;
    REQUIRE_HANDLE(StatementHandle);
    SQLPOINTER token = nullptr;
    SQLRETURN result = Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle),
                              [&] { return SQLParamData(ToHandle(StatementHandle), &token); });
    if (token != nullptr) {
        // The stub sends the byte the pointer addresses and frees the block
        // afterwards: a copy, so that the driver's own memory is untouched.
        byte* copy = static_cast<byte*>(MIDL_user_allocate(1));
        if (copy != nullptr) {
            SIZE_T copied = 0;
            *copy = 0;
            ReadProcessMemory(GetCurrentProcess(), token, copy, 1, &copied);
            *Value = copy;
        }
    }
    return result;
}

short RpcSQLMoreResults(hyper hstmt) {
    REQUIRE_HANDLE(hstmt);
    return Hosted(SQL_HANDLE_STMT, ToHandle(hstmt), [&] { return SQLMoreResults(ToHandle(hstmt)); });
}
