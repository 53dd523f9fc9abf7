// The double's side of the extension's executes with the application's
// shape (RpcExtExecuteAsBound) and of the data at execution that ends them
// (RpcExtParamDataWithOutputs).  As the real server does, a reply holds the
// output parameters' regions as they came, unless the script gives Reply
// bytes (or a ReplyLength); the SQLParamData that ends a statement replies
// those of its last execute.
#include <windows.h>
#include <sql.h>
#include <sqlext.h>

#include <string.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "LumetraOdbcExt.h"
#include "call_record.h"
#include "transport/extension.h"
#include "transport/values_at_length.h"

namespace {

// The parameters as the log shows them: number:io:ctype:sqltype:size:digits:buffer:given, in order.
std::string BoundParameterText(const ExtBoundParameter* parameters, long count) {
    std::string text = "[" + std::to_string(count) + "]";
    for (long p = 0; p < count; ++p) {
        const ExtBoundParameter& one = parameters[p];
        text += (p == 0 ? "" : ",") + std::to_string(one.Number) + ":" + std::to_string(one.InputOutputType) + ":" +
                std::to_string(one.ValueType) + ":" + std::to_string(one.ParameterType) + ":" +
                std::to_string(one.ColumnSize) + ":" + std::to_string(one.DecimalDigits) + ":" +
                std::to_string(one.BufferLength) + ":" + std::to_string(one.Given);
    }
    return text;
}

// Each statement's last reply, for the SQLParamData that ends it.
std::mutex Lock;
std::map<hyper, std::vector<unsigned char>> LastReplies;

}  // namespace

namespace {

// An execute's arguments, outputs and scripted result, as both executes
// with the application's shapes log and answer them.
short ExecuteAsScripted(CallRecord& call, hyper StatementHandle, wchar_t* Text, long TextLength, long ParamsetSize,
                        long ParameterCount, ExtBoundParameter* Parameters, long ValuesLength, byte* Values,
                        long ReplyCapacity, byte* Reply, long* ReplyLength, long* ParamsProcessed,
                        short* ParamStatus) {
    call.Value("StatementHandle", StatementHandle).Wide("Text", Text, TextLength).Value("TextLength", TextLength)
        .Value("ParamsetSize", ParamsetSize).Value("ValuesLength", ValuesLength).Bytes("Values", Values, ValuesLength)
        .Value("ReplyCapacity", ReplyCapacity);
    call.Finish();
    WriteLogLine("# parameters " + BoundParameterText(Parameters, ParameterCount));
    long replied = 0, offset = 0;
    for (long p = 0; p < ParameterCount; ++p) {
        long bytes = ParamsetSize * (Parameters[p].BufferLength + 4);
        if (Parameters[p].InputOutputType != SQL_PARAM_INPUT && replied + bytes <= ReplyCapacity) {
            memcpy(Reply + replied, Values + offset, static_cast<size_t>(bytes));
            replied += bytes;
        }
        offset += bytes;
    }
    if (call.Has("Reply")) call.OutBytes("Reply", Reply, replied);
    *ReplyLength = replied;
    call.Out("ReplyLength", ReplyLength);
    {
        std::lock_guard<std::mutex> hold(Lock);
        LastReplies[StatementHandle].assign(Reply, Reply + replied);
    }
    *ParamsProcessed = -1;
    call.Out("ParamsProcessed", ParamsProcessed);
    for (long row = 0; row < ParamsetSize; ++row) ParamStatus[row] = ExtStatusUnset;
    call.OutShorts("ParamStatus", ParamStatus, ParamsetSize);
    return static_cast<short>(call.Result());
}

}  // namespace

short RpcExtExecuteAsBound(handle_t /*Binding*/, hyper StatementHandle, wchar_t* Text, long TextLength,
                           long ParamsetSize, long ParameterCount, ExtBoundParameter* Parameters, long ValuesLength,
                           byte* Values, long ReplyCapacity, byte* Reply, long* ReplyLength, long* ParamsProcessed,
                           short* ParamStatus) {
    CallRecord call("RpcExtExecuteAsBound");
    return ExecuteAsScripted(call, StatementHandle, Text, TextLength, ParamsetSize, ParameterCount, Parameters,
                             ValuesLength, Values, ReplyCapacity, Reply, ReplyLength, ParamsProcessed, ParamStatus);
}

// Before is logged first; ColumnsResult and ColumnCount are as scripted
// (SQL_ERROR and 0 by default: no count).
short RpcExtExecuteWithColumns(handle_t /*Binding*/, hyper StatementHandle, short Before, wchar_t* Text,
                               long TextLength, long ParamsetSize, long ParameterCount, ExtBoundParameter* Parameters,
                               long ValuesLength, byte* Values, long ReplyCapacity, byte* Reply, long* ReplyLength,
                               long* ParamsProcessed, short* ParamStatus, short* ColumnsResult, short* ColumnCount) {
    CallRecord call("RpcExtExecuteWithColumns");
    call.Value("Before", Before).Bytes("ValuesAtLength", Values, ValuesLength);
    // Logged and replied as the regions they make.
    long long regions = RegionsBytes(Parameters, ParameterCount, ParamsetSize);
    std::vector<unsigned char> full(static_cast<size_t>(regions > 0 ? regions : 0) + 1, 0);
    if (regions < 0 ||
        !ExpandValuesAtLength(Parameters, ParameterCount, ParamsetSize, Values, ValuesLength, full.data())) {
        WriteLogLine("# values do not fit their parameters");
        regions = 0;
    }
    short result = ExecuteAsScripted(call, StatementHandle, Text, TextLength, ParamsetSize, ParameterCount,
                                     Parameters, static_cast<long>(regions), full.data(), ReplyCapacity, Reply,
                                     ReplyLength, ParamsProcessed, ParamStatus);
    *ColumnsResult = SQL_ERROR;
    *ColumnCount = 0;
    call.Out("ColumnsResult", ColumnsResult);
    call.Out("ColumnCount", ColumnCount);
    return result;
}

// ParameterIndex and Row as scripted (-1 and 0 by default); an answer other
// than SQL_NEED_DATA (99) replies the statement's last execute's outputs,
// or the scripted Reply bytes.
short RpcExtParamDataWithOutputs(handle_t /*Binding*/, hyper StatementHandle, long* ParameterIndex, long* Row,
                                 long ParamsetSize, long ReplyCapacity, byte* Reply, long* ReplyLength,
                                 long* ParamsProcessed, short* ParamStatus) {
    CallRecord call("RpcExtParamDataWithOutputs");
    call.Value("StatementHandle", StatementHandle).Value("ParamsetSize", ParamsetSize)
        .Value("ReplyCapacity", ReplyCapacity);
    call.Finish();
    *ParameterIndex = -1;
    *Row = 0;
    call.Out("ParameterIndex", ParameterIndex);
    call.Out("Row", Row);
    *ReplyLength = 0;
    long result = call.Result();
    if (result != SQL_NEED_DATA) {
        std::lock_guard<std::mutex> hold(Lock);
        const std::vector<unsigned char>& last = LastReplies[StatementHandle];
        if (static_cast<long>(last.size()) <= ReplyCapacity) {
            if (!last.empty()) memcpy(Reply, last.data(), last.size());
            *ReplyLength = static_cast<long>(last.size());
            if (call.Has("Reply")) call.OutBytes("Reply", Reply, *ReplyLength);
        }
    }
    *ParamsProcessed = -1;
    call.Out("ParamsProcessed", ParamsProcessed);
    for (long row = 0; row < ParamsetSize; ++row) ParamStatus[row] = ExtStatusUnset;
    call.OutShorts("ParamStatus", ParamStatus, ParamsetSize);
    return static_cast<short>(result);
}
