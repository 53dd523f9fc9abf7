// The double's SQLGetInfoW, SQLDescribeColW and SQLColAttributeW with the
// caller's output shape, and SQLSetCursorNameW with the whole name: the log shows Given; the script gives the result, the bytes and
// the outputs, and Written says which of them the "hosted driver" wrote
// (all that were given, unless the script says otherwise).
#include <windows.h>
#include <sql.h>
#include <sqlext.h>

#include <string.h>

#include "LumetraOdbcExt.h"
#include "call_record.h"
#include "transport/extension.h"

// Logs the arguments of four extension calls and answers them from the script. Each call is
// recorded up to Finish. The three that return data then clear their buffer, set defaults, let Out
// replace them, and cut the byte or character count to the room available before the data is
// copied. The data itself is left out of the default Written, so a script that returns it has to
// say so there. No state is kept between calls.
short RpcExtGetInfo(handle_t /*Binding*/, hyper ConnectionHandle, short InfoType, short Given, short BufferLength,
                    long ReplyCapacity, byte* Value, long* ValueLength, short* StringLength, short* Written) {
    CallRecord call("RpcExtGetInfo");
    call.Value("ConnectionHandle", ConnectionHandle).Value("InfoType", InfoType).Value("Given", Given)
        .Value("BufferLength", BufferLength).Value("ReplyCapacity", ReplyCapacity);
    call.Finish();
    // Clears the whole room, so bytes the script does not give are zeros. A negative capacity
    // becomes 0 instead of a huge size_t.
    memset(Value, 0, static_cast<size_t>(ReplyCapacity > 0 ? ReplyCapacity : 0));
    *ValueLength = 0;
    call.Out("ValueLength", ValueLength);
    // With a capacity of 20, a scripted 50 or -1 becomes 20.
    if (*ValueLength < 0 || *ValueLength > ReplyCapacity) *ValueLength = ReplyCapacity;
    call.OutBytes("Value", Value, *ValueLength);
    *StringLength = 0;
    // Not cut to the capacity, so a script can report a longer string than the bytes returned, as
    // ODBC does on truncation.
    call.Out("StringLength", StringLength);
    *Written = static_cast<short>(Given & ExtGivenLength);
    // The default keeps only the length bit of Given, and drops it too when the caller gave no
    // length.
    call.Out("Written", Written);
    return static_cast<short>(call.Result());
}

short RpcExtDescribeCol(handle_t /*Binding*/, hyper StatementHandle, short ColumnNumber, short Given,
                        short BufferLength, wchar_t* Name, long* NameCharacters, short* NameLength, short* DataType,
                        long* ColumnSize, short* DecimalDigits, short* Nullable, short* Written) {
    CallRecord call("RpcExtDescribeCol");
    call.Value("StatementHandle", StatementHandle).Value("ColumnNumber", ColumnNumber).Value("Given", Given)
        .Value("BufferLength", BufferLength);
    call.Finish();
    long capacity = BufferLength > 0 ? BufferLength : 0;
    // The capacity counts characters: 10 of them clear 20 bytes.
    memset(Name, 0, static_cast<size_t>(capacity) * sizeof(wchar_t));
    *NameCharacters = 0;
    call.Out("NameCharacters", NameCharacters);
    // The limit also keeps the cast to short below from losing anything, as capacity comes from a
    // short.
    if (*NameCharacters < 0 || *NameCharacters > capacity) *NameCharacters = capacity;
    call.OutWide("Name", Name, static_cast<short>(*NameCharacters));
    *NameLength = *DataType = *DecimalDigits = *Nullable = 0;
    *ColumnSize = 0;
    call.Out("NameLength", NameLength);
    call.Out("DataType", DataType);
    call.Out("ColumnSize", ColumnSize);
    call.Out("DecimalDigits", DecimalDigits);
    call.Out("Nullable", Nullable);
    *Written = static_cast<short>(Given & ~ExtGivenName);
    // By default everything given except the name counts as written.
    call.Out("Written", Written);
    return static_cast<short>(call.Result());
}

short RpcExtColAttribute(handle_t /*Binding*/, hyper StatementHandle, short ColumnNumber, short FieldIdentifier,
                         short Given, short BufferLength, long ReplyCapacity, byte* Text, long* TextLength,
                         short* StringLength, long* NumericAttribute, short* Written) {
    CallRecord call("RpcExtColAttribute");
    call.Value("StatementHandle", StatementHandle).Value("ColumnNumber", ColumnNumber)
        .Value("FieldIdentifier", FieldIdentifier).Value("Given", Given).Value("BufferLength", BufferLength)
        .Value("ReplyCapacity", ReplyCapacity);
    call.Finish();
    memset(Text, 0, static_cast<size_t>(ReplyCapacity > 0 ? ReplyCapacity : 0));
    *TextLength = 0;
    call.Out("TextLength", TextLength);
    // Must come before OutBytes, which takes this length as its room.
    if (*TextLength < 0 || *TextLength > ReplyCapacity) *TextLength = ReplyCapacity;
    call.OutBytes("Text", Text, *TextLength);
    *StringLength = 0;
    call.Out("StringLength", StringLength);
    *NumericAttribute = 0;
    call.Out("NumericAttribute", NumericAttribute);
    *Written = static_cast<short>(Given & ~ExtGivenValue);
    // Here both the length and the number stay in the default, if given.
    call.Out("Written", Written);
    return static_cast<short>(call.Result());
}

short RpcExtSetCursorName(handle_t /*Binding*/, hyper StatementHandle, wchar_t* CursorName, short NameLength) {
    CallRecord call("RpcExtSetCursorName");
    // Wide gets NameLength, so the log can show the name in full.
    call.Value("StatementHandle", StatementHandle).Wide("CursorName", CursorName, NameLength)
        .Value("NameLength", NameLength);
    call.Finish();
    return static_cast<short>(call.Result());
}
