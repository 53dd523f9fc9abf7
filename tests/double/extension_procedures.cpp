// The double's side of the extension interface, served only when the
// startup line says extension=1.  Each call is logged like those of the
// first interface; a fetch copies its transfers out of the double's own
// blocks, as the real server does, for the rows the script names.
#include <windows.h>
#include <sql.h>
#include <sqlext.h>

#include <string.h>

#include <string>

#include "LumetraOdbcExt.h"
#include "call_record.h"
#include "transport/extension.h"

namespace {

void CopyFromBlock(ServerAddress address, unsigned char* target, long count) {
    SIZE_T copied = 0;
    if (count > 0) {
        ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<void*>(static_cast<ULONG_PTR>(address)), target,
                          static_cast<SIZE_T>(count), &copied);
    }
}

// The transfers as the log shows them: value@length/indicator, in order.
std::string TransferText(const ExtTransfer* transfers, long count) {
    std::string text = "[" + std::to_string(count) + "]";
    for (long t = 0; t < count; ++t) {
        text += (t == 0 ? "" : ",") + std::to_string(transfers[t].Value) + "@" + std::to_string(transfers[t].Length) +
                "/" + std::to_string(transfers[t].Indicator);
    }
    return text;
}

}  // namespace

long RpcExtNegotiate(handle_t /*Binding*/, long ClientVersion, long ClientFeatures, long* ServerVersion,
                     long* ServerFeatures) {
    CallRecord call("RpcExtNegotiate");
    call.Value("ClientVersion", ClientVersion).Value("ClientFeatures", ClientFeatures);
    call.Finish();
    *ServerVersion = ExtensionVersion;
    *ServerFeatures = ClientFeatures & ExtFeaturesOffered;
    call.Out("ServerVersion", ServerVersion);
    call.Out("ServerFeatures", ServerFeatures);
    return call.Result(1);
}

// The script gives the result and RowsFetched (1 by default when the result
// succeeds); every fetched row copies the transfers' blocks as they are.
short RpcExtFetch(handle_t /*Binding*/, hyper StatementHandle, short FetchMode, short FetchOrientation,
                  long FetchOffset, long RowArraySize, long TransferCount, ExtTransfer* Transfers,
                  long ReplyCapacity, byte* Reply, long* ReplyLength, long* RowsFetched, short* RowStatus) {
    CallRecord call("RpcExtFetch");
    call.Value("StatementHandle", StatementHandle).Value("FetchMode", FetchMode)
        .Value("FetchOrientation", FetchOrientation).Value("FetchOffset", FetchOffset)
        .Value("RowArraySize", RowArraySize).Value("ReplyCapacity", ReplyCapacity);
    call.Finish();
    WriteLogLine("# transfers " + TransferText(Transfers, TransferCount));
    short result = static_cast<short>(call.Result(SQL_SUCCESS));
    long rows = SQL_SUCCEEDED(result) ? 1 : 0;
    call.Out("RowsFetched", &rows);
    long rowBytes = 0;
    for (long t = 0; t < TransferCount; ++t) rowBytes += Transfers[t].Length + 4;
    if (rows > RowArraySize) rows = RowArraySize;
    if (rowBytes * rows > ReplyCapacity) rows = 0;
    memset(Reply, 0, static_cast<size_t>(ReplyCapacity));
    for (long row = 0; row < RowArraySize; ++row) RowStatus[row] = row < rows ? SQL_ROW_SUCCESS : SQL_ROW_NOROW;
    call.OutShorts("RowStatus", RowStatus, RowArraySize);
    for (long row = 0; row < rows; ++row) {
        unsigned char* target = Reply + row * rowBytes;
        for (long t = 0; t < TransferCount; ++t) {
            CopyFromBlock(Transfers[t].Value, target, Transfers[t].Length);
            target += Transfers[t].Length;
            CopyFromBlock(Transfers[t].Indicator, target, 4);
            target += 4;
        }
    }
    *RowsFetched = rows;
    *ReplyLength = rows * rowBytes;
    return result;
}

short RpcExtGetValue(handle_t /*Binding*/, short ValueKind, hyper Handle, short Record, long Identifier,
                     long BufferLength, byte* Value, long* Length) {
    CallRecord call("RpcExtGetValue");
    call.Value("ValueKind", ValueKind).Value("Handle", Handle).Value("Record", Record)
        .Value("Identifier", Identifier).Value("BufferLength", BufferLength);
    call.Finish();
    memset(Value, 0, static_cast<size_t>(BufferLength > 0 ? BufferLength : 0));
    call.OutBytes("Value", Value, BufferLength);
    *Length = 0;
    call.Out("Length", Length);
    return static_cast<short>(call.Result());
}

short RpcExtGetDescRec(handle_t /*Binding*/, hyper DescriptorHandle, short RecNumber, short BufferLength,
                       wchar_t* Name, short* StringLength, short* Type, short* SubType, long* Length,
                       short* Precision, short* Scale, short* Nullable) {
    CallRecord call("RpcExtGetDescRec");
    call.Value("DescriptorHandle", DescriptorHandle).Value("RecNumber", RecNumber)
        .Value("BufferLength", BufferLength);
    call.Finish();
    call.OutWide("Name", Name, BufferLength);
    *StringLength = *Type = *SubType = *Precision = *Scale = *Nullable = 0;
    *Length = 0;
    call.Out("StringLength", StringLength);
    call.Out("Type", Type);
    call.Out("SubType", SubType);
    call.Out("Length", Length);
    call.Out("Precision", Precision);
    call.Out("Scale", Scale);
    call.Out("Nullable", Nullable);
    return static_cast<short>(call.Result());
}

short RpcExtSpecialColumns(handle_t /*Binding*/, hyper StatementHandle, short IdentifierType, wchar_t* CatalogName,
                           short NameLength1, wchar_t* SchemaName, short NameLength2, wchar_t* TableName,
                           short NameLength3, short Scope, short Nullable) {
    CallRecord call("RpcExtSpecialColumns");
    call.Value("StatementHandle", StatementHandle).Value("IdentifierType", IdentifierType)
        .Wide("CatalogName", CatalogName, NameLength1).Value("NameLength1", NameLength1)
        .Wide("SchemaName", SchemaName, NameLength2).Value("NameLength2", NameLength2)
        .Wide("TableName", TableName, NameLength3).Value("NameLength3", NameLength3).Value("Scope", Scope)
        .Value("Nullable", Nullable);
    call.Finish();
    return static_cast<short>(call.Result());
}

short RpcExtSetDescRec(handle_t /*Binding*/, hyper DescriptorHandle, short RecNumber, short Type, short SubType,
                       long Length, short Precision, short Scale, short Given, byte* Data, long DataLength,
                       long StringLength, long Indicator) {
    CallRecord call("RpcExtSetDescRec");
    call.Value("DescriptorHandle", DescriptorHandle).Value("RecNumber", RecNumber).Value("Type", Type)
        .Value("SubType", SubType).Value("Length", Length).Value("Precision", Precision).Value("Scale", Scale)
        .Value("Given", Given).Bytes("Data", Data, DataLength).Value("DataLength", DataLength)
        .Value("StringLength", StringLength).Value("Indicator", Indicator);
    call.Finish();
    return static_cast<short>(call.Result());
}

short RpcExtSetEnvAttr(handle_t /*Binding*/, hyper EnvironmentHandle, long Attribute, byte* Value, long ValueLength,
                       long StringLength) {
    CallRecord call("RpcExtSetEnvAttr");
    call.Value("EnvironmentHandle", EnvironmentHandle).Value("Attribute", Attribute)
        .Bytes("Value", Value, ValueLength).Value("ValueLength", ValueLength).Value("StringLength", StringLength);
    call.Finish();
    return static_cast<short>(call.Result());
}

// The parameters as the log shows them: number:io:ctype:sqltype:size:digits:buffer, in order.
namespace {
std::string ParameterText(const ExtParameter* parameters, long count) {
    std::string text = "[" + std::to_string(count) + "]";
    for (long p = 0; p < count; ++p) {
        const ExtParameter& one = parameters[p];
        text += (p == 0 ? "" : ",") + std::to_string(one.Number) + ":" + std::to_string(one.InputOutputType) + ":" +
                std::to_string(one.ValueType) + ":" + std::to_string(one.ParameterType) + ":" +
                std::to_string(one.ColumnSize) + ":" + std::to_string(one.DecimalDigits) + ":" +
                std::to_string(one.BufferLength);
    }
    return text;
}
}  // namespace

// The reply echoes the values of the output parameters as they came unless
// the script gives Reply bytes; ParamsProcessed and ParamStatus as
// scripted (unset by default).
short RpcExtExecute(handle_t /*Binding*/, hyper StatementHandle, wchar_t* Text, long TextLength, long ParamsetSize,
                    long ParameterCount, ExtParameter* Parameters, long ValuesLength, byte* Values,
                    long ReplyCapacity, byte* Reply, long* ReplyLength, long* ParamsProcessed, short* ParamStatus) {
    CallRecord call("RpcExtExecute");
    call.Value("StatementHandle", StatementHandle).Wide("Text", Text, TextLength).Value("TextLength", TextLength)
        .Value("ParamsetSize", ParamsetSize).Value("ValuesLength", ValuesLength).Bytes("Values", Values, ValuesLength)
        .Value("ReplyCapacity", ReplyCapacity);
    call.Finish();
    WriteLogLine("# parameters " + ParameterText(Parameters, ParameterCount));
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
    *ParamsProcessed = -1;
    call.Out("ParamsProcessed", ParamsProcessed);
    for (long row = 0; row < ParamsetSize; ++row) ParamStatus[row] = ExtStatusUnset;
    call.OutShorts("ParamStatus", ParamStatus, ParamsetSize);
    return static_cast<short>(call.Result());
}

short RpcExtParamData(handle_t /*Binding*/, hyper StatementHandle, long* ParameterIndex, long* Row) {
    CallRecord call("RpcExtParamData");
    call.Value("StatementHandle", StatementHandle);
    call.Finish();
    *ParameterIndex = -1;
    *Row = 0;
    call.Out("ParameterIndex", ParameterIndex);
    call.Out("Row", Row);
    return static_cast<short>(call.Result());
}

short RpcExtPutData(handle_t /*Binding*/, hyper StatementHandle, byte* Data, long DataLength, long StrLen_or_Ind) {
    CallRecord call("RpcExtPutData");
    call.Value("StatementHandle", StatementHandle).Bytes("Data", Data, DataLength).Value("DataLength", DataLength)
        .Value("StrLen_or_Ind", StrLen_or_Ind);
    call.Finish();
    return static_cast<short>(call.Result());
}

short RpcExtNumParams(handle_t /*Binding*/, hyper StatementHandle, short* ParameterCount) {
    CallRecord call("RpcExtNumParams");
    call.Value("StatementHandle", StatementHandle);
    call.Finish();
    *ParameterCount = 0;
    call.Out("ParameterCount", ParameterCount);
    return static_cast<short>(call.Result());
}

short RpcExtDescribeParam(handle_t /*Binding*/, hyper StatementHandle, short ParameterNumber, short* DataType,
                          long* ParameterSize, short* DecimalDigits, short* Nullable) {
    CallRecord call("RpcExtDescribeParam");
    call.Value("StatementHandle", StatementHandle).Value("ParameterNumber", ParameterNumber);
    call.Finish();
    *DataType = *DecimalDigits = *Nullable = 0;
    *ParameterSize = 0;
    call.Out("DataType", DataType);
    call.Out("ParameterSize", ParameterSize);
    call.Out("DecimalDigits", DecimalDigits);
    call.Out("Nullable", Nullable);
    return static_cast<short>(call.Result());
}
