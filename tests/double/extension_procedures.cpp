// The double's side of the extension interface, served only when the
// startup line says extension=1, with the features that features=N leaves
// (all by default).  Each call is logged like those of the first
// interface; a fetch copies its transfers out of the double's own blocks,
// as the real server does, for the rows the script names.  RpcExtBindCol
// gives each column a cell of the double's, which starts unwritten
// (ExtUnwrittenByte throughout) and which a test writes into as the hosted
// driver would; a rowset fetch brings back what is written there.
#include <windows.h>
#include <sql.h>
#include <sqlext.h>

#include <string.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "LumetraOdbcExt.h"
#include "call_record.h"
#include "common/c_type_sizes.h"
#include "transport/extension.h"

namespace {

// Reading through ReadProcessMemory on the double's own process means an address that cannot be
// read makes the call fail, where a plain memcpy would raise an access violation. The outcome is
// not reported, so the caller must have filled the target beforehand; RpcExtFetch zeroes its whole
// reply for this. A count of zero or less copies nothing.
void CopyFromBlock(ServerAddress address, unsigned char* target, long count) {
    SIZE_T copied = 0;
    if (count > 0) {
        ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<void*>(static_cast<ULONG_PTR>(address)), target,
                          static_cast<SIZE_T>(count), &copied);
    }
}

// The transfers as the log shows them: value@length/indicator, in order.
std::string TransferText(const ExtTransfer* transfers, long count) {
    // The count leads in brackets, so an empty list still shows as "[0]". Two transfers of 4 and 8
    // bytes could read "[2]1000@4/2000,3000@8/4000", with the addresses in decimal.
    std::string text = "[" + std::to_string(count) + "]";
    for (long t = 0; t < count; ++t) {
        text += (t == 0 ? "" : ",") + std::to_string(transfers[t].Value) + "@" + std::to_string(transfers[t].Length) +
                "/" + std::to_string(transfers[t].Indicator);
    }
    return text;
}

}  // namespace

// The answer is an intersection of masks: a bit survives only if the client asked for it, the
// extension offers it and the startup line leaves it. Without a features= setting
// Settings.features is -1, all bits set, and so removes nothing.
long RpcExtNegotiate(handle_t /*Binding*/, long ClientVersion, long ClientFeatures, long* ServerVersion,
                     long* ServerFeatures) {
    // The functions here share one order: the inputs are added to the record, Finish closes them,
    // and only then are outputs and result taken from the script. Outputs are mostly given a
    // default first, which stands when the script does not name them.
    CallRecord call("RpcExtNegotiate");
    call.Value("ClientVersion", ClientVersion).Value("ClientFeatures", ClientFeatures);
    call.Finish();
    *ServerVersion = ExtensionVersion;
    // The double speaks RPC only: every call of the driver's is on its log.
    *ServerFeatures = ClientFeatures & ExtFeaturesOffered & ~ExtFeatureChannel & Settings.features;
    // Both outputs are offered to the script after the computed values are in place, so a test can
    // make the double claim another version or a feature mask that the intersection would not
    // give.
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
    // The transfers are an array, so they get a comment line of their own after the call's record
    // instead of a named value in it.
    WriteLogLine("# transfers " + TransferText(Transfers, TransferCount));
    short result = static_cast<short>(call.Result(SQL_SUCCESS));
    // This is only the default for RowsFetched. The script may replace it on the next line, which
    // is why the limits on rows are applied after that and not here.
    long rows = SQL_SUCCEEDED(result) ? 1 : 0;
    call.Out("RowsFetched", &rows);
    long rowBytes = 0;
    // Each transfer takes its value bytes plus 4 for the indicator, with no padding. Lengths of 4
    // and 10 give 8 + 14 = 22 bytes a row, so row 2 starts at offset 44.
    for (long t = 0; t < TransferCount; ++t) rowBytes += Transfers[t].Length + 4;
    if (rows > RowArraySize) rows = RowArraySize;
    // The rows go back all or none. With 22 bytes a row and a capacity of 64, three rows need 66,
    // so rows becomes 0 instead of 2. The result code stays as scripted.
    if (rowBytes * rows > ReplyCapacity) rows = 0;
    // Clearing the reply first gives defined bytes wherever CopyFromBlock cannot read its source,
    // and in the part after the last row.
    memset(Reply, 0, static_cast<size_t>(ReplyCapacity));
    // The statuses follow the limited row count, so a row that was dropped for lack of room is
    // marked as no row. The script can still overwrite them on the next line.
    for (long row = 0; row < RowArraySize; ++row) RowStatus[row] = row < rows ? SQL_ROW_SUCCESS : SQL_ROW_NOROW;
    call.OutShorts("RowStatus", RowStatus, RowArraySize);
    // The source addresses do not advance with the row, so every row carries the same block
    // contents; only the target moves.
    for (long row = 0; row < rows; ++row) {
        unsigned char* target = Reply + row * rowBytes;
        for (long t = 0; t < TransferCount; ++t) {
            CopyFromBlock(Transfers[t].Value, target, Transfers[t].Length);
            target += Transfers[t].Length;
            // The indicator follows directly after its value, at whatever offset that value's
            // length leaves, so a reader of the reply cannot count on it being aligned.
            CopyFromBlock(Transfers[t].Indicator, target, 4);
            target += 4;
        }
    }
    *RowsFetched = rows;
    *ReplyLength = rows * rowBytes;
    return result;
}

// The unscripted answer is BufferLength zero bytes with a Length of 0. Value and Length are
// scripted separately, so a test can report a length that differs from the bytes it supplies.
short RpcExtGetValue(handle_t /*Binding*/, short ValueKind, hyper Handle, short Record, long Identifier,
                     long BufferLength, byte* Value, long* Length) {
    CallRecord call("RpcExtGetValue");
    call.Value("ValueKind", ValueKind).Value("Handle", Handle).Value("Record", Record)
        .Value("Identifier", Identifier).Value("BufferLength", BufferLength);
    call.Finish();
    // A negative BufferLength would turn into a huge size_t in the cast, so it is taken as nothing
    // to clear.
    memset(Value, 0, static_cast<size_t>(BufferLength > 0 ? BufferLength : 0));
    call.OutBytes("Value", Value, BufferLength);
    *Length = 0;
    call.Out("Length", Length);
    return static_cast<short>(call.Result());
}

// The numeric fields are all zeroed before the script is asked, so a script need name only the
// fields its test looks at. No descriptor is kept here: what RpcExtSetDescRec was sent does not
// show up in this answer.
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

// Only the call and its arguments are recorded, and the scripted result is returned. Each name is
// logged next to its length argument, so a test can check the length exactly as it was sent.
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

// One entry point serves several catalog functions, told apart in the log by the Function value.
// The name lengths are passed along with the names but, unlike in RpcExtSpecialColumns, are not
// logged as values of their own.
short RpcExtCatalog(handle_t /*Binding*/, hyper StatementHandle, short Function, wchar_t* Name1, short NameLength1,
                    wchar_t* Name2, short NameLength2, wchar_t* Name3, short NameLength3, wchar_t* Name4,
                    short NameLength4, wchar_t* Name5, short NameLength5, wchar_t* Name6, short NameLength6) {
    CallRecord call("RpcExtCatalog");
    call.Value("StatementHandle", StatementHandle).Value("Function", Function)
        .Wide("Name1", Name1, NameLength1).Wide("Name2", Name2, NameLength2).Wide("Name3", Name3, NameLength3)
        .Wide("Name4", Name4, NameLength4).Wide("Name5", Name5, NameLength5).Wide("Name6", Name6, NameLength6);
    call.Finish();
    return static_cast<short>(call.Result());
}

// Value, ValueLength, TextLength2 and Written as scripted (none by default).
// A text output in the application's shape as the script gives it: the
// bytes written and their count, the length and whether it was written
// (none by default).
template <typename Length>
static short ScriptedText(const CallRecord& call, long replyCapacity, byte* value, long* valueLength,
                          const char* lengthName, Length* length, short* written) {
    *valueLength = 0;
    call.Out("ValueLength", valueLength);
    // A scripted count outside 0 to replyCapacity becomes 0 and is not cut to fit: with a capacity
    // of 10, a ValueLength of 12 sends no bytes. The check has to come before OutBytes, which
    // takes this count as its limit.
    if (*valueLength < 0 || *valueLength > replyCapacity) *valueLength = 0;
    call.OutBytes("Value", value, *valueLength);
    *length = 0;
    // The reported length is not compared with the bytes sent, so a script can describe a
    // truncated text: few bytes in Value, a larger length here. The template exists because the
    // length is a long for RpcExtNativeSql and a short for RpcExtBrowseConnect.
    call.Out(lengthName, length);
    *written = 0;
    call.Out("Written", written);
    return static_cast<short>(call.Result());
}

// BufferLength is only logged. ReplyCapacity is what bounds the bytes sent back, so the two must
// not be swapped in the call to ScriptedText.
short RpcExtNativeSql(handle_t /*Binding*/, hyper ConnectionHandle, wchar_t* Text, long TextLength, short Given,
                      long BufferLength, long ReplyCapacity, byte* Value, long* ValueLength, long* TextLength2,
                      short* Written) {
    CallRecord call("RpcExtNativeSql");
    call.Value("ConnectionHandle", ConnectionHandle).Wide("Text", Text, TextLength).Value("TextLength", TextLength)
        .Value("Given", Given).Value("BufferLength", BufferLength).Value("ReplyCapacity", ReplyCapacity);
    call.Finish();
    return ScriptedText(call, ReplyCapacity, Value, ValueLength, "TextLength2", TextLength2, Written);
}

// The record is logged and not stored, so it has no effect on later calls. Data is logged as
// bytes, and DataLength, which counts them, stands apart from the StringLength and Indicator
// values.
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

// Value is logged as raw bytes because its meaning depends on the attribute. ValueLength counts
// the bytes sent, while StringLength is a separate argument that is only recorded.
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
// A single parameter with number 1, direction 1, C type 4, SQL type 4, size 10, digits 0 and a
// 4-byte buffer reads "[1]1:1:4:4:10:0:4". Tests that compare log text depend on this field order.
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
    // Two positions run through the loop: offset walks the incoming Values, replied walks the
    // outgoing Reply. They part as soon as a parameter is not echoed.
    long replied = 0, offset = 0;
    for (long p = 0; p < ParameterCount; ++p) {
        // Values is laid out parameter by parameter, each with one slot per parameter set of
        // BufferLength bytes plus a 4-byte indicator. Three sets of a 4-byte parameter take 3 * 8
        // = 24 bytes. Values must hold such a block for each parameter listed.
        long bytes = ParamsetSize * (Parameters[p].BufferLength + 4);
        // Anything but a pure input parameter is echoed, so input/output and output ones both are.
        // A block that does not fit is skipped whole, and a smaller one after it may still go in.
        if (Parameters[p].InputOutputType != SQL_PARAM_INPUT && replied + bytes <= ReplyCapacity) {
            memcpy(Reply + replied, Values + offset, static_cast<size_t>(bytes));
            replied += bytes;
        }
        // The offset moves on for input parameters too. If a 24-byte input block comes first, the
        // output block after it is read from offset 24 yet written at offset 0 of the reply.
        offset += bytes;
    }
    // The guard leaves the echo alone when the script has no Reply. Scripted bytes replace the
    // echoed ones but not their count: ReplyLength stays at what the echo came to, so a reply
    // needs output parameters to have any length.
    if (call.Has("Reply")) call.OutBytes("Reply", Reply, replied);
    *ReplyLength = replied;
    *ParamsProcessed = -1;
    call.Out("ParamsProcessed", ParamsProcessed);
    // Every status is preset to the unset marker, so the entries the script leaves alone can be
    // told from a real status value.
    for (long row = 0; row < ParamsetSize; ++row) ParamStatus[row] = ExtStatusUnset;
    call.OutShorts("ParamStatus", ParamStatus, ParamsetSize);
    return static_cast<short>(call.Result());
}

// The defaults are index -1 and row 0. The double does not work out which parameter is waiting for
// data; a test of data at execution has to script the index and the row for each call.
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

// Each piece is logged and then dropped; nothing is joined across calls. DataLength is the number
// of bytes sent, and StrLen_or_Ind is recorded beside it because it may be an indicator and not a
// count.
short RpcExtPutData(handle_t /*Binding*/, hyper StatementHandle, byte* Data, long DataLength, long StrLen_or_Ind) {
    CallRecord call("RpcExtPutData");
    call.Value("StatementHandle", StatementHandle).Bytes("Data", Data, DataLength).Value("DataLength", DataLength)
        .Value("StrLen_or_Ind", StrLen_or_Ind);
    call.Finish();
    return static_cast<short>(call.Result());
}

// The count is not derived from any statement text the double has seen; it is 0 unless the script
// gives it.
short RpcExtNumParams(handle_t /*Binding*/, hyper StatementHandle, short* ParameterCount) {
    CallRecord call("RpcExtNumParams");
    call.Value("StatementHandle", StatementHandle);
    call.Finish();
    *ParameterCount = 0;
    call.Out("ParameterCount", ParameterCount);
    return static_cast<short>(call.Result());
}

// Unscripted outputs are all 0. The parameter number is logged but plays no part in choosing the
// values here.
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

namespace {

// A column bound through RpcExtBindCol: its cell, the indicator first and
// the value 8 bytes on.
struct ColumnCell {
    // Allocated from the process heap by RpcExtBindCol and owned by the entry in Cells; DropCell
    // frees it. ColumnCell has no destructor, so erasing an entry in any other way would leak the
    // block.
    unsigned char* memory = nullptr;
    // The size of the value part only, without the 8 bytes before it. It is 0 when the column was
    // bound without a data buffer.
    long valueBytes = 0;
    // Kept so that a fetch can tell a fixed-size C type from a variable one when it decides how
    // many bytes to send.
    long targetType = 0;
};

// Guards Cells and the memory its entries own, since the RPC runtime may run calls on several
// threads at once.
std::mutex CellsLock;
// Keyed by statement handle and column number. An entry stays until the same column is bound again
// or unbound.
std::map<std::pair<hyper, long>, ColumnCell> Cells;

// The caller must hold CellsLock. A key with no cell is accepted and does nothing, so a first
// binding needs no check. The address logged for the old cell is no longer valid afterwards.
void DropCell(const std::pair<hyper, long>& key) {
    auto found = Cells.find(key);
    if (found == Cells.end()) return;
    HeapFree(GetProcessHeap(), 0, found->second.memory);
    Cells.erase(found);
}

// The fields are number:type:buffer:given, so two columns can read "[2]1:4:4:3,2:1:20:3".
// RpcExtFetchWithData uses the same form for its list of calls.
std::string ColumnText(const ExtColumn* columns, long count) {
    std::string text = "[" + std::to_string(count) + "]";
    for (long c = 0; c < count; ++c) {
        text += (c == 0 ? "" : ",") + std::to_string(columns[c].Number) + ":" + std::to_string(columns[c].TargetType) +
                ":" + std::to_string(columns[c].BufferLength) + ":" + std::to_string(columns[c].Given);
    }
    return text;
}

}  // namespace

short RpcExtBindCol(handle_t /*Binding*/, hyper StatementHandle, short ColumnNumber, short TargetType,
                    long BufferLength, short Given) {
    CallRecord call("RpcExtBindCol");
    call.Value("StatementHandle", StatementHandle).Value("ColumnNumber", ColumnNumber).Value("TargetType", TargetType)
        .Value("BufferLength", BufferLength).Value("Given", Given);
    call.Finish();
    short result = static_cast<short>(call.Result(SQL_SUCCESS));
    // A scripted failure returns before Cells is touched, so an earlier binding of the column
    // stays in force.
    if (!SQL_SUCCEEDED(result)) return result;
    std::pair<hyper, long> key(StatementHandle, ColumnNumber);
    std::lock_guard<std::mutex> hold(CellsLock);
    // The old cell goes first in every successful call. A new binding therefore starts unwritten,
    // and the assignment to Cells further down cannot overwrite a pointer that still owns memory.
    DropCell(key);
    // Given without any bit means unbind: the old cell is gone and no new one is made.
    if (Given == 0) return result;
    long fixed = FixedCTypeSize(TargetType);
    ColumnCell cell;
    // A fixed-size type decides its own size and BufferLength is ignored, so a 4-byte integer
    // bound with a BufferLength of 0 still gets 4 bytes. Other types get BufferLength. Without the
    // data bit the cell holds an indicator alone.
    cell.valueBytes = (Given & ExtGivenData) != 0 ? (fixed > 0 ? fixed : BufferLength) : 0;
    cell.targetType = TargetType;
    // The indicator uses 4 of the first 8 bytes; starting the value at 8 keeps it aligned for
    // 8-byte types. ScriptedRowset relies on the same offset.
    size_t bytes = 8 + static_cast<size_t>(cell.valueBytes);
    cell.memory = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), 0, bytes));
    if (cell.memory == nullptr) return SQL_ERROR;
    memset(cell.memory, ExtUnwrittenByte, bytes);
    Cells[key] = cell;
    // The addresses are logged in decimal so that a test can find the cell and write into it. The
    // line comes after the memset, so a test that waits for it cannot have its bytes overwritten
    // by the fill.
    WriteLogLine("# column ColumnNumber=" + std::to_string(ColumnNumber) +
                 " IndicatorAddress=" + std::to_string(reinterpret_cast<ULONG_PTR>(cell.memory)) +
                 " ValueAddress=" + std::to_string(reinterpret_cast<ULONG_PTR>(cell.memory + 8)));
    return result;
}

// The script gives the result, RowsFetched (1 when the result succeeds, 0
// for no data, unset otherwise), RowsInReply (the rows fetched), RowStatus
// (success for the rows fetched, no row after them) and Emulated; every
// row of the reply brings each column's cell as it is.
static short ScriptedRowset(const CallRecord& call, hyper StatementHandle, long RowArraySize, long ColumnCount,
                            ExtColumn* Columns, long ReplyCapacity, byte* Reply, long* ReplyLength, long* RowsInReply,
                            long* RowsFetched, short* RowStatus, short* Emulated);

// Only the logging is done here. ScriptedRowset builds the reply, so that RpcExtFetchWithData can
// send a rowset in the same format.
short RpcExtFetchRowset(handle_t /*Binding*/, hyper StatementHandle, short FetchMode, short FetchOrientation,
                        long FetchOffset, long RowArraySize, long ColumnCount, ExtColumn* Columns, long ReplyCapacity,
                        byte* Reply, long* ReplyLength, long* RowsInReply, long* RowsFetched, short* RowStatus,
                        short* Emulated) {
    CallRecord call("RpcExtFetchRowset");
    call.Value("StatementHandle", StatementHandle).Value("FetchMode", FetchMode)
        .Value("FetchOrientation", FetchOrientation).Value("FetchOffset", FetchOffset)
        .Value("RowArraySize", RowArraySize).Value("ReplyCapacity", ReplyCapacity);
    call.Finish();
    WriteLogLine("# columns " + ColumnText(Columns, ColumnCount));
    return ScriptedRowset(call, StatementHandle, RowArraySize, ColumnCount, Columns, ReplyCapacity, Reply, ReplyLength,
                          RowsInReply, RowsFetched, RowStatus, Emulated);
}

// The reply of a scripted rowset: the cells the double's bound columns hold.
static short ScriptedRowset(const CallRecord& call, hyper StatementHandle, long RowArraySize, long ColumnCount,
                            ExtColumn* Columns, long ReplyCapacity, byte* Reply, long* ReplyLength, long* RowsInReply,
                            long* RowsFetched, short* RowStatus, short* Emulated) {
    short result = static_cast<short>(call.Result(SQL_SUCCESS));
    long fetched = SQL_SUCCEEDED(result) ? 1 : result == SQL_NO_DATA ? 0 : ExtStatusUnset;
    call.Out("RowsFetched", &fetched);
    // A fetched count that is not positive gives no rows in the reply. The script may then set
    // RowsInReply apart from RowsFetched, to act out a reply that holds fewer rows than were
    // fetched.
    long rows = fetched > 0 ? fetched : 0;
    call.Out("RowsInReply", &rows);
    if (rows > RowArraySize) rows = RowArraySize;
    for (long row = 0; row < RowArraySize; ++row) {
        // The statuses follow fetched and not rows. With an array of 5, RowsFetched 3 and
        // RowsInReply 2, the first three are success and the last two no row. Any result that is
        // not a success, no data included, leaves them all unset.
        RowStatus[row] = !SQL_SUCCEEDED(result) ? ExtStatusUnset : row < fetched ? SQL_ROW_SUCCESS : SQL_ROW_NOROW;
    }
    call.OutShorts("RowStatus", RowStatus, RowArraySize);
    *Emulated = 0;
    call.Out("Emulated", Emulated);
    long length = 0;
    // The lock is held for the whole copy, so a concurrent RpcExtBindCol cannot free a cell while
    // it is being read.
    std::lock_guard<std::mutex> hold(CellsLock);
    for (long row = 0; row < rows; ++row) {
        // Remembered so that a row which turns out not to fit can be taken back whole.
        long rowStart = length;
        bool fits = true;
        for (long c = 0; c < ColumnCount && fits; ++c) {
            // These defaults are what goes out for a column with no cell: an unwritten indicator
            // and a count of 0, 8 bytes in all. The column still takes its place, so the reader's
            // order of columns holds.
            long indicator = ExtUnwrittenIndicator;
            long bytes = 0;
            const unsigned char* value = nullptr;
            auto found = Cells.find(std::make_pair(StatementHandle, Columns[c].Number));
            if (found != Cells.end()) {
                const ColumnCell& cell = found->second;
                // The indicator is read only if the fetch says one was given; otherwise the
                // unwritten marker is sent, whatever the cell holds. Four bytes are the whole of a
                // long on Windows.
                if ((Columns[c].Given & ExtGivenIndicator) != 0) memcpy(&indicator, cell.memory, 4);
                value = cell.memory + 8;
                // The count starts at the full cell and shrinks past trailing bytes that still
                // hold the fill, so a 20-byte cell with 4 bytes written at its start sends 4. A
                // cell nobody wrote to comes down to 0.
                bytes = cell.valueBytes;
                while (bytes > 0 && value[bytes - 1] == ExtUnwrittenByte) --bytes;
                // A fixed-size value goes back whole once any byte of it is written, because its
                // own last bytes may equal the fill and would otherwise be trimmed off.
                if (bytes > 0 && FixedCTypeSize(static_cast<SQLSMALLINT>(cell.targetType)) > 0) bytes = cell.valueBytes;
            }
            // Each column costs 8 bytes of header plus its value. At length 40 with 4 value bytes
            // the entry ends at 52, which a capacity of 50 refuses.
            fits = length + 8 + bytes <= ReplyCapacity;
            if (!fits) break;
            // An entry is the indicator, the byte count, then the value, with no padding after it.
            // Values of 4 and 3 bytes make a row of 12 + 11 = 23 bytes, so later entries may be
            // unaligned; memcpy is used for that reason.
            memcpy(Reply + length, &indicator, 4);
            memcpy(Reply + length + 4, &bytes, 4);
            if (bytes > 0) memcpy(Reply + length + 8, value, static_cast<size_t>(bytes));
            length += 8 + bytes;
        }
        if (!fits) {
            // Too little room: the reply ends before this row.
            length = rowStart;
            // Lowering rows also ends the outer loop, since the next index is already past it.
            // RowsFetched keeps its value, so the client can see that more rows were fetched than
            // the reply holds. If the first row does not fit, the reply is empty.
            rows = row;
        }
    }
    *ReplyLength = length;
    *RowsInReply = rows;
    *RowsFetched = fetched;
    return result;
}

// The script gives the result, the Value bytes the "hosted driver" wrote
// (ValueLength, as many as given by default) and the Indicator (unwritten
// by default).
short RpcExtGetData(handle_t /*Binding*/, hyper StatementHandle, short ColumnNumber, short TargetType,
                    long BufferLength, short Given, byte* Value, long* ValueLength, long* Indicator) {
    CallRecord call("RpcExtGetData");
    call.Value("StatementHandle", StatementHandle).Value("ColumnNumber", ColumnNumber).Value("TargetType", TargetType)
        .Value("BufferLength", BufferLength).Value("Given", Given);
    call.Finish();
    call.OutBytes("Value", Value, BufferLength);
    // The default is the full BufferLength whenever the script has a Value, whatever the size of
    // the scripted bytes; a shorter value needs ValueLength in the script too.
    long length = call.Has("Value") ? BufferLength : 0;
    call.Out("ValueLength", &length);
    // A count out of range becomes BufferLength here, where ScriptedText would turn it into 0.
    if (length < 0 || length > BufferLength) length = BufferLength;
    *ValueLength = length;
    *Indicator = ExtUnwrittenIndicator;
    call.Out("Indicator", Indicator);
    return static_cast<short>(call.Result());
}

// A rowset of one row as RpcExtFetchRowset scripts it; the answers of the
// calls made with it are the script's (none by default).
short RpcExtFetchWithData(handle_t /*Binding*/, hyper StatementHandle, short FetchMode, short FetchOrientation,
                          long FetchOffset, long ColumnCount, ExtColumn* Columns, long ReplyCapacity, byte* Reply,
                          long* ReplyLength, long* RowsInReply, long* RowsFetched, short* RowStatus, short* Emulated,
                          long CallCount, ExtColumn* Calls, long AnswerCapacity, byte* Answers, long* AnswerLength,
                          long* CallsAnswered) {
    CallRecord call("RpcExtFetchWithData");
    call.Value("StatementHandle", StatementHandle).Value("FetchMode", FetchMode)
        .Value("FetchOrientation", FetchOrientation).Value("FetchOffset", FetchOffset)
        .Value("ReplyCapacity", ReplyCapacity).Value("CallCount", CallCount).Value("AnswerCapacity", AnswerCapacity);
    call.Finish();
    WriteLogLine("# columns " + ColumnText(Columns, ColumnCount));
    // The calls are only logged. They are not run against the row, and nothing checks the scripted
    // answers against them.
    WriteLogLine("# calls " + ColumnText(Calls, CallCount));
    // The array size is fixed at 1, so RowStatus needs room for one entry. The result returned to
    // the client is the fetch's; the answers that follow cannot change it.
    short result = ScriptedRowset(call, StatementHandle, 1, ColumnCount, Columns, ReplyCapacity, Reply, ReplyLength,
                                  RowsInReply, RowsFetched, RowStatus, Emulated);
    *AnswerLength = 0;
    call.Out("AnswerLength", AnswerLength);
    // With a capacity of 64, a scripted length of 80 becomes 64, and so does a negative one. The
    // limit must be in place before OutBytes uses the length.
    if (*AnswerLength < 0 || *AnswerLength > AnswerCapacity) *AnswerLength = AnswerCapacity;
    // The whole buffer is cleared, not just AnswerLength bytes, so what the script leaves out is
    // zero.
    memset(Answers, 0, static_cast<size_t>(AnswerCapacity > 0 ? AnswerCapacity : 0));
    call.OutBytes("Answers", Answers, *AnswerLength);
    *CallsAnswered = 0;
    call.Out("CallsAnswered", CallsAnswered);
    return result;
}

// The double keeps no read position for a statement, so there is nothing to move forward; the two
// numbers are logged for the test to check.
short RpcExtCatchUpData(handle_t /*Binding*/, hyper StatementHandle, long CallsServed, long NextColumn) {
    CallRecord call("RpcExtCatchUpData");
    call.Value("StatementHandle", StatementHandle).Value("CallsServed", CallsServed).Value("NextColumn", NextColumn);
    call.Finish();
    return static_cast<short>(call.Result());
}

// A positioned operation: what it was sent, its values as bytes; the
// reply, statuses and counts are the script's (none by default).
short RpcExtSetPos(handle_t /*Binding*/, hyper StatementHandle, short Function, long RowNumber, short Operation,
                   short LockType, long RowArraySize, long ColumnCount, ExtColumn* Columns, long FirstRow,
                   long ValueRows, long ValuesLength, byte* Values, long OperationCount, short* RowOperations,
                   long ReplyCapacity, byte* Reply, long* ReplyLength, long* RowsInReply, long* RowsFetched,
                   short* RowStatus, short* Emulated) {
    // Unlike a fetch, this does not read or change the bound cells. A script that wants rows in
    // the reply has to give the encoded bytes, their length and the row count itself.
    CallRecord call("RpcExtSetPos");
    call.Value("StatementHandle", StatementHandle).Value("Function", Function).Value("RowNumber", RowNumber)
        .Value("Operation", Operation).Value("LockType", LockType).Value("RowArraySize", RowArraySize)
        .Value("FirstRow", FirstRow).Value("ValueRows", ValueRows).Bytes("Values", Values, ValuesLength)
        .Value("OperationCount", OperationCount).Value("ReplyCapacity", ReplyCapacity);
    call.Finish();
    WriteLogLine("# columns " + ColumnText(Columns, ColumnCount));
    // The operations go on one line separated by spaces. With an OperationCount of 0 the line is
    // still written, as a bare "# operations".
    std::string operations = "# operations";
    for (long row = 0; row < OperationCount; ++row) operations += " " + std::to_string(RowOperations[row]);
    WriteLogLine(operations);
    *ReplyLength = 0;
    call.Out("ReplyLength", ReplyLength);
    // An impossible length is dropped to 0 before the memset, whose size would otherwise come from
    // a negative or too large number.
    if (*ReplyLength < 0 || *ReplyLength > ReplyCapacity) *ReplyLength = 0;
    memset(Reply, 0, static_cast<size_t>(*ReplyLength));
    call.OutBytes("Reply", Reply, *ReplyLength);
    *RowsInReply = 0;
    call.Out("RowsInReply", RowsInReply);
    *RowsFetched = ExtStatusUnset;
    call.Out("RowsFetched", RowsFetched);
    // Unset is the default for each status, so a script that names only some rows leaves the
    // others recognisable as not reported.
    for (long row = 0; row < RowArraySize; ++row) RowStatus[row] = ExtStatusUnset;
    call.OutShorts("RowStatus", RowStatus, RowArraySize);
    *Emulated = 0;
    call.Out("Emulated", Emulated);
    return static_cast<short>(call.Result());
}

// Only the Given value arrives here; the operations themselves come with RpcExtSetPos. The value
// is logged and has no effect on later calls.
short RpcExtSetRowOperations(handle_t /*Binding*/, hyper StatementHandle, short Given) {
    CallRecord call("RpcExtSetRowOperations");
    call.Value("StatementHandle", StatementHandle).Value("Given", Given);
    call.Finish();
    return static_cast<short>(call.Result());
}

// Shares ScriptedText with RpcExtNativeSql, here with a short for the length. The connection
// string goes into the log as text, so scripts and tests work with its full contents.
short RpcExtBrowseConnect(handle_t /*Binding*/, hyper ConnectionHandle, wchar_t* Text, long TextLength, short Given,
                          short BufferLength, long ReplyCapacity, byte* Value, long* ValueLength, short* StringLength2,
                          short* Written) {
    CallRecord call("RpcExtBrowseConnect");
    call.Value("ConnectionHandle", ConnectionHandle).Wide("Text", Text, TextLength).Value("TextLength", TextLength)
        .Value("Given", Given).Value("BufferLength", BufferLength).Value("ReplyCapacity", ReplyCapacity);
    call.Finish();
    return ScriptedText(call, ReplyCapacity, Value, ValueLength, "StringLength2", StringLength2, Written);
}

// Always answers 0 and does not consult the script, and it leaves the section and events
// untouched. RpcExtNegotiate removes the channel bit from its computed features, so a client that
// follows that answer has no reason to call this; the log line shows if one does.
long RpcExtOpenChannel(handle_t /*Binding*/, hyper /*Section*/, hyper /*RequestEvent*/, hyper /*ReplyEvent*/,
                       long /*SectionBytes*/) {
    CallRecord call("RpcExtOpenChannel");
    call.Finish();
    return 0;
}
