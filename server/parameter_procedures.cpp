// The extension's parameters: an execute that carries its parameters'
// values (and brings output values back), data at execution with the
// application's bytes, and the description of a statement's parameters.
//
// The values of one execute live in one block kept for the statement until
// its next execute through the extension, a reset of its parameters or its
// end: the hosted driver reads them at execute time and, for data at
// execution, until the last SQLPutData.  The block holds, per parameter,
// its values and then its 32-bit indicators (column-wise binding), followed
// by the processed count and the status array.
#include "LumetraOdbcExt.h"
#include "hosted_call.h"
#include "server_blocks.h"
#include "statement_state.h"
#include "transport/extension.h"
#include "wire_values.h"

#include <string.h>

#include <map>
#include <mutex>
#include <vector>

namespace {

// Key of the execute block among the statement's kept blocks: parameter
// numbers (RpcSQLBindParam's keys) start at 1.
const long ExecuteBlockKey = 0;

// Where each parameter's values begin in the statement's block, for mapping
// the hosted driver's data-at-execution token back to a parameter and row.
struct ExecuteLayout {
    unsigned char* block = nullptr;
    std::vector<long> offsets;
    std::vector<long> elementSizes;
    long paramsetSize = 0;
};

std::mutex LayoutLock;
std::map<SQLHSTMT, ExecuteLayout> Layouts;

// The bytes one parameter takes among the values: its values, then its
// indicators; -1 when the description cannot be right.
long long RegionBytes(const ExtParameter& parameter, long paramsetSize) {
    if (parameter.BufferLength < 0) return -1;
    return static_cast<long long>(paramsetSize) * (static_cast<long long>(parameter.BufferLength) + 4);
}

bool IsOutput(const ExtParameter& parameter) { return parameter.InputOutputType != SQL_PARAM_INPUT; }

}  // namespace

void ForgetExecuteLayout(SQLHANDLE statement) {
    std::lock_guard<std::mutex> hold(LayoutLock);
    Layouts.erase(statement);
}

short RpcExtExecute(handle_t /*Binding*/, hyper StatementHandle, wchar_t* Text, long TextLength, long ParamsetSize,
                    long ParameterCount, ExtParameter* Parameters, long ValuesLength, byte* Values,
                    long ReplyCapacity, byte* Reply, long* ReplyLength, long* ParamsProcessed, short* ParamStatus) {
    *ReplyLength = 0;
    *ParamsProcessed = -1;
    for (long row = 0; row < ParamsetSize; ++row) ParamStatus[row] = ExtStatusUnset;
    REQUIRE_HANDLE(StatementHandle);
    if (ParamsetSize < 1 || ParameterCount < 0 || ValuesLength < 0 || ValuesLength > ExtParameterValuesLimit ||
        ReplyCapacity < 0 || ReplyCapacity > ExtParameterValuesLimit || TextLength < 0) {
        return SQL_ERROR;
    }
    long long total = 0, replyTotal = 0;
    for (long p = 0; p < ParameterCount; ++p) {
        long long bytes = RegionBytes(Parameters[p], ParamsetSize);
        if (bytes < 0) return SQL_ERROR;
        total += bytes;
        if (IsOutput(Parameters[p])) replyTotal += bytes;
    }
    if (total != ValuesLength || replyTotal > ReplyCapacity) return SQL_ERROR;

    SQLHSTMT statement = ToHandle(StatementHandle);
    size_t statusOffset = (static_cast<size_t>(ValuesLength) + 3) & ~static_cast<size_t>(3);
    size_t bytes = statusOffset + sizeof(SQLULEN) + static_cast<size_t>(ParamsetSize) * sizeof(SQLUSMALLINT);
    unsigned char* block =
        static_cast<unsigned char*>(KeepBlock(statement, KeptUse::BoundParameter, ExecuteBlockKey, bytes));
    if (block == nullptr) return SQL_ERROR;
    memcpy(block, Values, static_cast<size_t>(ValuesLength));
    SQLULEN* processed = reinterpret_cast<SQLULEN*>(block + statusOffset);
    SQLUSMALLINT* status = reinterpret_cast<SQLUSMALLINT*>(block + statusOffset + sizeof(SQLULEN));
    *processed = static_cast<SQLULEN>(-1);
    for (long row = 0; row < ParamsetSize; ++row) status[row] = static_cast<SQLUSMALLINT>(ExtStatusUnset);

    ExecuteLayout layout;
    layout.block = block;
    layout.paramsetSize = ParamsetSize;
    long offset = 0;
    for (long p = 0; p < ParameterCount; ++p) {
        const ExtParameter& parameter = Parameters[p];
        unsigned char* values = block + offset;
        SQLLEN* indicators = reinterpret_cast<SQLLEN*>(values + static_cast<long long>(ParamsetSize) *
                                                                    parameter.BufferLength);
        SQLRETURN bound = Hosted(SQL_HANDLE_STMT, statement, [&] {
            return SQLBindParameter(statement, static_cast<SQLUSMALLINT>(parameter.Number), parameter.InputOutputType,
                                    parameter.ValueType, parameter.ParameterType,
                                    static_cast<SQLULEN>(static_cast<unsigned long>(parameter.ColumnSize)),
                                    parameter.DecimalDigits, values, parameter.BufferLength, indicators);
        });
        if (!SQL_SUCCEEDED(bound)) return bound;
        layout.offsets.push_back(offset);
        layout.elementSizes.push_back(parameter.BufferLength);
        offset += static_cast<long>(RegionBytes(parameter, ParamsetSize));
    }
    // Every execute sets the array size, so that one of an earlier execute
    // never applies to this one; a hosted driver without arrays may refuse
    // the attributes for a single set, which it executes all the same.
    SQLRETURN sized = Hosted(SQL_HANDLE_STMT, statement, [&] {
        return SQLSetStmtAttr(statement, SQL_ATTR_PARAMSET_SIZE,
                              reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(ParamsetSize)), 0);
    });
    if (SQL_SUCCEEDED(sized)) {
        Hosted(SQL_HANDLE_STMT, statement, [&] {
            return SQLSetStmtAttr(statement, SQL_ATTR_PARAM_BIND_TYPE,
                                  reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN), 0);
        });
        Hosted(SQL_HANDLE_STMT, statement,
               [&] { return SQLSetStmtAttr(statement, SQL_ATTR_PARAMS_PROCESSED_PTR, processed, 0); });
        Hosted(SQL_HANDLE_STMT, statement,
               [&] { return SQLSetStmtAttr(statement, SQL_ATTR_PARAM_STATUS_PTR, status, 0); });
    } else if (ParamsetSize > 1) {
        return sized;
    }
    {
        std::lock_guard<std::mutex> hold(LayoutLock);
        Layouts[statement] = layout;
    }

    SQLRETURN result = SQL_ERROR;
    if (TextLength == 0) {
        result = Hosted(SQL_HANDLE_STMT, statement, [&] { return SQLExecute(statement); });
    } else {
        CountedText text = TakeText(Text, TextLength);
        result = Hosted(SQL_HANDLE_STMT, statement,
                        [&] { return SQLExecDirectW(statement, text.Pointer(), text.Length()); });
    }

    offset = 0;
    long replied = 0;
    for (long p = 0; p < ParameterCount; ++p) {
        long bytes = static_cast<long>(RegionBytes(Parameters[p], ParamsetSize));
        if (IsOutput(Parameters[p])) {
            memcpy(Reply + replied, block + offset, static_cast<size_t>(bytes));
            replied += bytes;
        }
        offset += bytes;
    }
    *ReplyLength = replied;
    *ParamsProcessed = static_cast<long>(*processed);
    for (long row = 0; row < ParamsetSize; ++row) ParamStatus[row] = static_cast<short>(status[row]);
    return result;
}

short RpcExtParamData(handle_t /*Binding*/, hyper StatementHandle, long* ParameterIndex, long* Row) {
    *ParameterIndex = -1;
    *Row = 0;
    REQUIRE_HANDLE(StatementHandle);
    SQLHSTMT statement = ToHandle(StatementHandle);
    SQLPOINTER token = nullptr;
    SQLRETURN result = Hosted(SQL_HANDLE_STMT, statement, [&] { return SQLParamData(statement, &token); });
    if (result != SQL_NEED_DATA || token == nullptr) return result;
    std::lock_guard<std::mutex> hold(LayoutLock);
    auto found = Layouts.find(statement);
    if (found == Layouts.end()) return result;
    const ExecuteLayout& layout = found->second;
    unsigned char* asked = static_cast<unsigned char*>(token);
    for (size_t p = 0; p < layout.offsets.size(); ++p) {
        unsigned char* values = layout.block + layout.offsets[p];
        long size = layout.elementSizes[p];
        long long span = static_cast<long long>(layout.paramsetSize) * size;
        if (asked >= values && (asked < values + span || (size == 0 && asked == values))) {
            *ParameterIndex = static_cast<long>(p);
            *Row = size > 0 ? static_cast<long>((asked - values) / size) : 0;
            break;
        }
    }
    return result;
}

short RpcExtPutData(handle_t /*Binding*/, hyper StatementHandle, byte* Data, long DataLength, long StrLen_or_Ind) {
    REQUIRE_HANDLE(StatementHandle);
    if (DataLength < 0 || DataLength > ExtParameterValuesLimit) return SQL_ERROR;
    // The hosted driver copies the piece during the call; a terminator
    // after it keeps a terminated text from reading further.
    std::vector<unsigned char> piece(static_cast<size_t>(DataLength) + sizeof(SQLWCHAR), 0);
    memcpy(piece.data(), Data, static_cast<size_t>(DataLength));
    return Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle),
                  [&] { return SQLPutData(ToHandle(StatementHandle), piece.data(), StrLen_or_Ind); });
}

short RpcExtNumParams(handle_t /*Binding*/, hyper StatementHandle, short* ParameterCount) {
    *ParameterCount = 0;
    REQUIRE_HANDLE(StatementHandle);
    SQLSMALLINT count = 0;
    SQLRETURN result = Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle),
                              [&] { return SQLNumParams(ToHandle(StatementHandle), &count); });
    *ParameterCount = count;
    return result;
}

short RpcExtDescribeParam(handle_t /*Binding*/, hyper StatementHandle, short ParameterNumber, short* DataType,
                          long* ParameterSize, short* DecimalDigits, short* Nullable) {
    *DataType = *DecimalDigits = *Nullable = 0;
    *ParameterSize = 0;
    REQUIRE_HANDLE(StatementHandle);
    SQLSMALLINT dataType = 0, decimalDigits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLRETURN result = Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle), [&] {
        return SQLDescribeParam(ToHandle(StatementHandle), static_cast<SQLUSMALLINT>(ParameterNumber), &dataType, &size,
                                &decimalDigits, &nullable);
    });
    *DataType = dataType;
    *ParameterSize = static_cast<long>(size);
    *DecimalDigits = decimalDigits;
    *Nullable = nullable;
    return result;
}
