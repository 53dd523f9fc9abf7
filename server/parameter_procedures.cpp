// The extension's parameters: an execute that carries its parameters'
// values (and brings output values back), data at execution with the
// application's bytes, and the description of a statement's parameters.
//
// The values of one execute live in one block of the statement's, kept
// until its next execute through the extension or its end: the hosted
// driver reads them at execute time and, for data at execution, until the
// last SQLPutData, and writes its output values there until the statement
// has run.  The block holds, per parameter, its values and then its 32-bit
// indicators (column-wise binding), followed by the processed count and
// the status array.  Output values go back as the block holds them: the
// driver sent the application's own bytes, so what the hosted driver did
// not write comes back as it went.
#include "LumetraOdbcExt.h"
#include "hosted_call.h"
#include "server_blocks.h"
#include "statement_state.h"
#include "transport/extension.h"
#include "transport/values_at_length.h"
#include "wire_values.h"

#include <string.h>

#include <map>
#include <mutex>
#include <vector>

namespace {

// One parameter of the execute as the server bound it.
struct BoundRegion {
    long offset = 0;        // of its values in the block
    long elementSize = 0;   // bytes of each value
    bool output = false;    // its region goes back in the reply
    bool valueGiven = true;  // the hosted driver got the block's buffer (else null)
};

// A statement's last execute through the extension: its block (owned here),
// where each parameter lies in it, for mapping the hosted driver's
// data-at-execution token back to a parameter and row and for the reply.
struct ExecuteLayout {
    unsigned char* block = nullptr;
    std::vector<BoundRegion> regions;
    long paramsetSize = 0;
    SQLULEN* processed = nullptr;
    SQLUSMALLINT* status = nullptr;
    // The execute answered SQL_NEED_DATA and the statement has not run
    // since: the reply of the SQLParamData that ends it is due.
    bool awaitingData = false;
};

std::mutex LayoutLock;
std::map<SQLHSTMT, ExecuteLayout> Layouts;

// The bytes one parameter takes among the values: its values, then its
// indicators; -1 when the description cannot be right.
long long RegionBytes(long bufferLength, long paramsetSize) {
    if (bufferLength < 0) return -1;
    return static_cast<long long>(paramsetSize) * (static_cast<long long>(bufferLength) + 4);
}

void ReplaceLayout(SQLHSTMT statement, const ExecuteLayout& layout) {
    std::lock_guard<std::mutex> hold(LayoutLock);
    ExecuteLayout& slot = Layouts[statement];
    if (slot.block != nullptr) HeapFree(GetProcessHeap(), 0, slot.block);
    slot = layout;
}

// The output regions of the layout into the reply, with the processed
// count and the statuses; false (nothing copied) when they do not fit.
bool ReplyOutputs(const ExecuteLayout& layout, long replyCapacity, byte* reply, long* replyLength,
                  long* paramsProcessed, short* paramStatus) {
    long long needed = 0;
    for (const BoundRegion& region : layout.regions) {
        if (region.output) needed += RegionBytes(region.elementSize, layout.paramsetSize);
    }
    if (needed > replyCapacity) return false;
    long replied = 0;
    for (const BoundRegion& region : layout.regions) {
        if (!region.output) continue;
        long bytes = static_cast<long>(RegionBytes(region.elementSize, layout.paramsetSize));
        memcpy(reply + replied, layout.block + region.offset, static_cast<size_t>(bytes));
        replied += bytes;
    }
    *replyLength = replied;
    *paramsProcessed = static_cast<long>(*layout.processed);
    for (long row = 0; row < layout.paramsetSize; ++row) paramStatus[row] = static_cast<short>(layout.status[row]);
    return true;
}

// The block's parameter and row that the hosted driver's token points at;
// -1 for one of none of them.
void MapToken(const ExecuteLayout& layout, SQLPOINTER token, long* parameterIndex, long* row) {
    unsigned char* asked = static_cast<unsigned char*>(token);
    for (size_t p = 0; p < layout.regions.size(); ++p) {
        const BoundRegion& region = layout.regions[p];
        if (!region.valueGiven) continue;
        unsigned char* values = layout.block + region.offset;
        long size = region.elementSize;
        long long span = static_cast<long long>(layout.paramsetSize) * size;
        if (asked >= values && (asked < values + span || (size == 0 && asked == values))) {
            *parameterIndex = static_cast<long>(p);
            *row = size > 0 ? static_cast<long>((asked - values) / size) : 0;
            return;
        }
    }
}

// The hosted driver's SQLParamData, its token mapped into the statement's
// last execute; once the statement has run, its reply as the execute's
// when one is asked for (withOutputs).
SQLRETURN ParamData(SQLHSTMT statement, long* parameterIndex, long* row, bool withOutputs, long paramsetSize,
                    long replyCapacity, byte* reply, long* replyLength, long* paramsProcessed, short* paramStatus) {
    SQLPOINTER token = nullptr;
    SQLRETURN result = Hosted(SQL_HANDLE_STMT, statement, [&] { return SQLParamData(statement, &token); });
    if (result == SQL_NEED_DATA && token == nullptr) *parameterIndex = ExtNullToken;
    std::lock_guard<std::mutex> hold(LayoutLock);
    auto found = Layouts.find(statement);
    if (found == Layouts.end()) return result;
    ExecuteLayout& layout = found->second;
    if (result == SQL_NEED_DATA) {
        if (token != nullptr) MapToken(layout, token, parameterIndex, row);
        return result;
    }
    bool due = layout.awaitingData;
    layout.awaitingData = false;
    if (due && withOutputs && paramsetSize == layout.paramsetSize) {
        ReplyOutputs(layout, replyCapacity, reply, replyLength, paramsProcessed, paramStatus);
    }
    return result;
}

// One execute of either procedure: binds every parameter to the block as
// described (given, or null where the application gave nothing), sets the
// parameter-set attributes, runs the statement and replies.  A reply holds
// the output regions whenever the values reached the block.
short ExecuteWithValues(hyper StatementHandle, wchar_t* Text, long TextLength, long ParamsetSize,
                        const std::vector<ExtBoundParameter>& parameters, long ValuesLength, byte* Values,
                        long ReplyCapacity, byte* Reply, long* ReplyLength, long* ParamsProcessed,
                        short* ParamStatus) {
    if (ParamsetSize < 1 || ValuesLength < 0 || ValuesLength > ExtParameterValuesLimit || ReplyCapacity < 0 ||
        ReplyCapacity > ExtParameterValuesLimit || TextLength < 0) {
        return SQL_ERROR;
    }
    long long total = 0, replyTotal = 0;
    for (const ExtBoundParameter& parameter : parameters) {
        long long bytes = RegionBytes(parameter.BufferLength, ParamsetSize);
        if (bytes < 0) return SQL_ERROR;
        total += bytes;
        if (parameter.InputOutputType != SQL_PARAM_INPUT) replyTotal += bytes;
    }
    if (total != ValuesLength || replyTotal > ReplyCapacity) return SQL_ERROR;

    SQLHSTMT statement = ToHandle(StatementHandle);
    size_t statusOffset = (static_cast<size_t>(ValuesLength) + 7) & ~static_cast<size_t>(7);
    size_t bytes = statusOffset + sizeof(SQLULEN) + static_cast<size_t>(ParamsetSize) * sizeof(SQLUSMALLINT);
    unsigned char* block = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes));
    if (block == nullptr) return SQL_ERROR;
    memcpy(block, Values, static_cast<size_t>(ValuesLength));
    ExecuteLayout layout;
    layout.block = block;
    layout.paramsetSize = ParamsetSize;
    layout.processed = reinterpret_cast<SQLULEN*>(block + statusOffset);
    layout.status = reinterpret_cast<SQLUSMALLINT*>(block + statusOffset + sizeof(SQLULEN));
    *layout.processed = static_cast<SQLULEN>(-1);
    for (long row = 0; row < ParamsetSize; ++row) layout.status[row] = static_cast<SQLUSMALLINT>(ExtStatusUnset);
    long offset = 0;
    for (const ExtBoundParameter& parameter : parameters) {
        BoundRegion region;
        region.offset = offset;
        region.elementSize = parameter.BufferLength;
        region.output = parameter.InputOutputType != SQL_PARAM_INPUT;
        region.valueGiven = (parameter.Given & ExtGivenData) != 0;
        layout.regions.push_back(region);
        offset += static_cast<long>(RegionBytes(parameter.BufferLength, ParamsetSize));
    }
    // The earlier block goes: every parameter it held is bound anew below,
    // or was bound anew or reset since.
    ReplaceLayout(statement, layout);
    auto reply = [&](SQLRETURN result) -> short {
        std::lock_guard<std::mutex> hold(LayoutLock);
        ExecuteLayout& kept = Layouts[statement];
        kept.awaitingData = result == SQL_NEED_DATA;
        ReplyOutputs(kept, ReplyCapacity, Reply, ReplyLength, ParamsProcessed, ParamStatus);
        return result;
    };

    for (size_t p = 0; p < parameters.size(); ++p) {
        const ExtBoundParameter& parameter = parameters[p];
        unsigned char* values = block + layout.regions[p].offset;
        SQLLEN* indicators = reinterpret_cast<SQLLEN*>(values + static_cast<long long>(ParamsetSize) *
                                                                    parameter.BufferLength);
        SQLRETURN bound = Hosted(SQL_HANDLE_STMT, statement, [&] {
            return SQLBindParameter(statement, static_cast<SQLUSMALLINT>(parameter.Number),
                                    static_cast<SQLSMALLINT>(parameter.InputOutputType),
                                    static_cast<SQLSMALLINT>(parameter.ValueType),
                                    static_cast<SQLSMALLINT>(parameter.ParameterType),
                                    static_cast<SQLULEN>(static_cast<unsigned long>(parameter.ColumnSize)),
                                    static_cast<SQLSMALLINT>(parameter.DecimalDigits),
                                    (parameter.Given & ExtGivenData) != 0 ? values : nullptr, parameter.BufferLength,
                                    (parameter.Given & ExtGivenIndicator) != 0 ? indicators : nullptr);
        });
        if (!SQL_SUCCEEDED(bound)) return reply(bound);
    }
    // Every execute binds column-wise at the block and sets the array size,
    // so that an application's values set earlier (the driver lets the
    // hosted driver answer them) never apply to the block; a hosted driver
    // without arrays may refuse the attributes for a single set, which it
    // executes all the same.
    HostedWithoutRecord([&] {
        return SQLSetStmtAttr(statement, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN),
                              0);
    });
    SQLRETURN sized = Hosted(SQL_HANDLE_STMT, statement, [&] {
        return SQLSetStmtAttr(statement, SQL_ATTR_PARAMSET_SIZE,
                              reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(ParamsetSize)), 0);
    });
    if (SQL_SUCCEEDED(sized)) {
        HostedWithoutRecord(
            [&] { return SQLSetStmtAttr(statement, SQL_ATTR_PARAMS_PROCESSED_PTR, layout.processed, 0); });
        HostedWithoutRecord([&] { return SQLSetStmtAttr(statement, SQL_ATTR_PARAM_STATUS_PTR, layout.status, 0); });
    } else if (ParamsetSize > 1) {
        return reply(sized);
    }

    SQLRETURN result = SQL_ERROR;
    if (TextLength == 0) {
        result = Hosted(SQL_HANDLE_STMT, statement, [&] { return SQLExecute(statement); });
    } else {
        CountedText text = TakeText(Text, TextLength);
        result = Hosted(SQL_HANDLE_STMT, statement,
                        [&] { return SQLExecDirectW(statement, text.Pointer(), text.Length()); });
    }
    return reply(result);
}

}  // namespace

void ForgetExecuteLayout(SQLHANDLE statement) {
    std::lock_guard<std::mutex> hold(LayoutLock);
    auto found = Layouts.find(statement);
    if (found == Layouts.end()) return;
    if (found->second.block != nullptr) HeapFree(GetProcessHeap(), 0, found->second.block);
    Layouts.erase(found);
}

short RpcExtExecute(handle_t /*Binding*/, hyper StatementHandle, wchar_t* Text, long TextLength, long ParamsetSize,
                    long ParameterCount, ExtParameter* Parameters, long ValuesLength, byte* Values,
                    long ReplyCapacity, byte* Reply, long* ReplyLength, long* ParamsProcessed, short* ParamStatus) {
    *ReplyLength = 0;
    *ParamsProcessed = -1;
    for (long row = 0; row < ParamsetSize; ++row) ParamStatus[row] = ExtStatusUnset;
    REQUIRE_HANDLE(StatementHandle);
    if (ParameterCount < 0) return SQL_ERROR;
    // Every buffer and indicator given, as the driver sent them before
    // RpcExtExecuteAsBound.
    std::vector<ExtBoundParameter> parameters;
    for (long p = 0; p < ParameterCount; ++p) {
        const ExtParameter& one = Parameters[p];
        parameters.push_back({one.Number, one.InputOutputType, one.ValueType, one.ParameterType, one.ColumnSize,
                              one.DecimalDigits, one.BufferLength, ExtGivenData | ExtGivenIndicator});
    }
    return ExecuteWithValues(StatementHandle, Text, TextLength, ParamsetSize, parameters, ValuesLength, Values,
                             ReplyCapacity, Reply, ReplyLength, ParamsProcessed, ParamStatus);
}

short RpcExtExecuteAsBound(handle_t /*Binding*/, hyper StatementHandle, wchar_t* Text, long TextLength,
                           long ParamsetSize, long ParameterCount, ExtBoundParameter* Parameters, long ValuesLength,
                           byte* Values, long ReplyCapacity, byte* Reply, long* ReplyLength, long* ParamsProcessed,
                           short* ParamStatus) {
    *ReplyLength = 0;
    *ParamsProcessed = -1;
    for (long row = 0; row < ParamsetSize; ++row) ParamStatus[row] = ExtStatusUnset;
    REQUIRE_HANDLE(StatementHandle);
    if (ParameterCount < 0) return SQL_ERROR;
    std::vector<ExtBoundParameter> parameters(Parameters, Parameters + ParameterCount);
    for (const ExtBoundParameter& parameter : parameters) {
        if ((parameter.Given & ~(ExtGivenData | ExtGivenIndicator)) != 0) return SQL_ERROR;
    }
    return ExecuteWithValues(StatementHandle, Text, TextLength, ParamsetSize, parameters, ValuesLength, Values,
                             ReplyCapacity, Reply, ReplyLength, ParamsProcessed, ParamStatus);
}

short RpcExtExecuteWithColumns(handle_t Binding, hyper StatementHandle, short Before, wchar_t* Text, long TextLength,
                               long ParamsetSize, long ParameterCount, ExtBoundParameter* Parameters,
                               long ValuesLength, byte* Values, long ReplyCapacity, byte* Reply, long* ReplyLength,
                               long* ParamsProcessed, short* ParamStatus, short* ColumnsResult, short* ColumnCount) {
    *ReplyLength = 0;
    *ParamsProcessed = -1;
    for (long row = 0; row < ParamsetSize; ++row) ParamStatus[row] = ExtStatusUnset;
    *ColumnsResult = SQL_ERROR;
    *ColumnCount = 0;
    REQUIRE_HANDLE(StatementHandle);
    if ((Before & ~(ExtBeforeClose | ExtBeforeUnbind)) != 0) return SQL_ERROR;
    // The frees the application made, in its order, each as it would have
    // been made alone.
    if ((Before & ExtBeforeClose) != 0) {
        short closed = RpcSQLFreeStmt(StatementHandle, SQL_CLOSE);
        if (!SQL_SUCCEEDED(closed)) return closed;
    }
    if ((Before & ExtBeforeUnbind) != 0) {
        short unbound = RpcSQLFreeStmt(StatementHandle, SQL_UNBIND);
        if (!SQL_SUCCEEDED(unbound)) return unbound;
    }
    if (ParameterCount < 0 || ParamsetSize < 1 || ValuesLength < 0) return SQL_ERROR;
    long long regions = RegionsBytes(Parameters, ParameterCount, ParamsetSize);
    if (regions < 0 || regions > ExtParameterValuesLimit) return SQL_ERROR;
    std::vector<unsigned char> full(static_cast<size_t>(regions) + 1, 0);
    if (!ExpandValuesAtLength(Parameters, ParameterCount, ParamsetSize, Values, ValuesLength, full.data())) {
        return SQL_ERROR;
    }
    short result = RpcExtExecuteAsBound(Binding, StatementHandle, Text, TextLength, ParamsetSize, ParameterCount,
                                        Parameters, static_cast<long>(regions), full.data(), ReplyCapacity, Reply,
                                        ReplyLength, ParamsProcessed, ParamStatus);
    // Only after SQL_SUCCESS: the count clears the statement's records,
    // and an execute that answered so left none.
    if (result == SQL_SUCCESS) *ColumnsResult = RpcSQLNumResultCols(StatementHandle, ColumnCount);
    return result;
}

short RpcExtParamData(handle_t /*Binding*/, hyper StatementHandle, long* ParameterIndex, long* Row) {
    *ParameterIndex = -1;
    *Row = 0;
    REQUIRE_HANDLE(StatementHandle);
    return ParamData(ToHandle(StatementHandle), ParameterIndex, Row, false, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

short RpcExtParamDataWithOutputs(handle_t /*Binding*/, hyper StatementHandle, long* ParameterIndex, long* Row,
                                 long ParamsetSize, long ReplyCapacity, byte* Reply, long* ReplyLength,
                                 long* ParamsProcessed, short* ParamStatus) {
    *ParameterIndex = -1;
    *Row = 0;
    *ReplyLength = 0;
    *ParamsProcessed = -1;
    for (long row = 0; row < ParamsetSize; ++row) ParamStatus[row] = ExtStatusUnset;
    REQUIRE_HANDLE(StatementHandle);
    if (ParamsetSize < 0 || ReplyCapacity < 0) return SQL_ERROR;
    return ParamData(ToHandle(StatementHandle), ParameterIndex, Row, true, ParamsetSize, ReplyCapacity, Reply,
                     ReplyLength, ParamsProcessed, ParamStatus);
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
