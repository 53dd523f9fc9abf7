// SQLGetInfoW, SQLDescribeColW, SQLColAttributeW, SQLNativeSqlW and
// SQLBrowseConnectW with the application's own outputs: an output it left
// out reaches the hosted driver as null, a buffer as the length it gave,
// and only what the hosted driver wrote goes back; and SQLSetCursorNameW with the whole name the application gave.  A
// driver that writes past the length it was given writes into room of this
// process's own, which is never sent; the log says so.
#include "LumetraOdbcExt.h"
#include "hosted_call.h"
#include "server_log.h"
#include "transport/extension.h"
#include "wire_values.h"

#include <string.h>

#include <string>

namespace {

template <typename T>
T* GivenOrNull(short given, short bit, T* output) {
    return (given & bit) != 0 ? output : nullptr;
}

// Copies what the hosted driver wrote of an output given to it; false when
// the output was not written (it still holds the unwritten mark).
template <typename T>
bool TakeWritten(short given, short bit, SQLSMALLINT value, T* target) {
    if ((given & bit) == 0 || value == UnwrittenShort) return false;
    *target = static_cast<T>(value);
    return true;
}

// A hosted call that faulted (or returned a code that is none of ODBC's)
// left its outputs in no state worth passing on.
bool HostedCallFaulted(SQLSMALLINT handleType, hyper handle) {
    ServerRecord record;
    return FindServerRecord(handleType, ToHandle(handle), &record);
}

void LogOverrun(const wchar_t* function, long allowed) {
    ServerLog(L"the hosted driver's %ls wrote past a buffer of %ld bytes; nothing beyond it was passed on", function,
              allowed);
}

// What the hosted driver wrote of a text output of `bytes` bytes into the
// reply, as far as it holds; what it wrote past them is logged, never sent.
void TakeWrittenText(GuardedOutput& value, const wchar_t* function, long bytes, long replyCapacity, byte* reply,
                     long* replyLength) {
    if (value.WroteBeyond(bytes)) LogOverrun(function, bytes);
    *replyLength = value.WrittenWithin(replyCapacity < bytes ? replyCapacity : bytes);
    memcpy(reply, value.Pointer(), static_cast<size_t>(*replyLength));
}

}  // namespace

short RpcExtGetInfo(handle_t /*Binding*/, hyper ConnectionHandle, short InfoType, short Given, short BufferLength,
                    long ReplyCapacity, byte* Value, long* ValueLength, short* StringLength, short* Written) {
    *ValueLength = 0;
    *StringLength = 0;
    *Written = 0;
    if (BufferLength < 0 || ReplyCapacity < 0) return SQL_ERROR;
    REQUIRE_HANDLE(ConnectionHandle);
    // An integer is written whole whatever BufferLength says.
    GuardedOutput value(ReplyCapacity > BufferLength ? ReplyCapacity : BufferLength, IntegerOutputRoom);
    REQUIRE_BUFFER(value);
    SQLSMALLINT length = UnwrittenShort;
    SQLRETURN result = Hosted(SQL_HANDLE_DBC, ToHandle(ConnectionHandle), [&] {
        return SQLGetInfoW(ToHandle(ConnectionHandle), static_cast<SQLUSMALLINT>(InfoType),
                           GivenOrNull(Given, ExtGivenValue, value.Pointer()), BufferLength,
                           GivenOrNull(Given, ExtGivenLength, &length));
    });
    if (HostedCallFaulted(SQL_HANDLE_DBC, ConnectionHandle)) return result;
    if ((Given & ExtGivenValue) != 0) {
        long reply = ReplyCapacity > BufferLength ? ReplyCapacity : BufferLength;
        if (value.WroteBeyond(reply > IntegerOutputRoom ? reply : IntegerOutputRoom)) {
            LogOverrun(L"SQLGetInfoW", BufferLength);
        }
        *ValueLength = value.WrittenWithin(ReplyCapacity);
        memcpy(Value, value.Pointer(), static_cast<size_t>(*ValueLength));
    }
    if (TakeWritten(Given, ExtGivenLength, length, StringLength)) *Written |= ExtGivenLength;
    return result;
}

short RpcExtNativeSql(handle_t /*Binding*/, hyper ConnectionHandle, wchar_t* Text, long TextLength, short Given,
                      long BufferLength, long ReplyCapacity, byte* Value, long* ValueLength, long* TextLength2,
                      short* Written) {
    *ValueLength = 0;
    *TextLength2 = 0;
    *Written = 0;
    if (BufferLength < 0 || BufferLength > ExtValueLimit / 2 || ReplyCapacity < 0 || ReplyCapacity > ExtValueLimit ||
        TextLength < 0) {
        return SQL_ERROR;
    }
    REQUIRE_HANDLE(ConnectionHandle);
    CountedText text = TakeText(Text, TextLength);
    long bytes = BufferLength * static_cast<long>(sizeof(wchar_t));
    GuardedOutput value(ReplyCapacity > bytes ? ReplyCapacity : bytes, 0);
    REQUIRE_BUFFER(value);
    SQLINTEGER length = static_cast<SQLINTEGER>(ExtUnwrittenIndicator);
    SQLRETURN result = Hosted(SQL_HANDLE_DBC, ToHandle(ConnectionHandle), [&] {
        return SQLNativeSqlW(ToHandle(ConnectionHandle), text.Pointer(), text.Length(),
                             GivenOrNull(Given, ExtGivenValue, static_cast<SQLWCHAR*>(value.Pointer())), BufferLength,
                             GivenOrNull(Given, ExtGivenLength, &length));
    });
    if (HostedCallFaulted(SQL_HANDLE_DBC, ConnectionHandle)) return result;
    if ((Given & ExtGivenValue) != 0) TakeWrittenText(value, L"SQLNativeSqlW", bytes, ReplyCapacity, Value, ValueLength);
    if ((Given & ExtGivenLength) != 0 && length != static_cast<SQLINTEGER>(ExtUnwrittenIndicator)) {
        *TextLength2 = length;
        *Written |= ExtGivenLength;
    }
    return result;
}

short RpcExtBrowseConnect(handle_t /*Binding*/, hyper ConnectionHandle, wchar_t* Text, long TextLength, short Given,
                          short BufferLength, long ReplyCapacity, byte* Value, long* ValueLength, short* StringLength2,
                          short* Written) {
    *ValueLength = 0;
    *StringLength2 = 0;
    *Written = 0;
    if (BufferLength < 0 || ReplyCapacity < 0 || ReplyCapacity > ExtValueLimit || TextLength < 0 ||
        TextLength > 0x7FFF) {
        return SQL_ERROR;
    }
    REQUIRE_HANDLE(ConnectionHandle);
    CountedText text = TakeText(Text, TextLength);
    long bytes = BufferLength * static_cast<long>(sizeof(wchar_t));
    GuardedOutput value(ReplyCapacity > bytes ? ReplyCapacity : bytes, 0);
    REQUIRE_BUFFER(value);
    SQLSMALLINT length = UnwrittenShort;
    SQLRETURN result = Hosted(SQL_HANDLE_DBC, ToHandle(ConnectionHandle), [&] {
        return SQLBrowseConnectW(ToHandle(ConnectionHandle), text.Pointer(), text.ShortLength(),
                                 GivenOrNull(Given, ExtGivenValue, static_cast<SQLWCHAR*>(value.Pointer())),
                                 BufferLength, GivenOrNull(Given, ExtGivenLength, &length));
    });
    if (HostedCallFaulted(SQL_HANDLE_DBC, ConnectionHandle)) return result;
    if ((Given & ExtGivenValue) != 0) TakeWrittenText(value, L"SQLBrowseConnectW", bytes, ReplyCapacity, Value, ValueLength);
    if (TakeWritten(Given, ExtGivenLength, length, StringLength2)) *Written |= ExtGivenLength;
    return result;
}

short RpcExtDescribeCol(handle_t /*Binding*/, hyper StatementHandle, short ColumnNumber, short Given,
                        short BufferLength, wchar_t* Name, long* NameCharacters, short* NameLength, short* DataType,
                        long* ColumnSize, short* DecimalDigits, short* Nullable, short* Written) {
    *NameCharacters = 0;
    *NameLength = *DataType = *DecimalDigits = *Nullable = 0;
    *ColumnSize = 0;
    *Written = 0;
    REQUIRE_HANDLE(StatementHandle);
    long bytes = BufferLength > 0 ? BufferLength * static_cast<long>(sizeof(wchar_t)) : 0;
    GuardedOutput name(bytes, 0);
    REQUIRE_BUFFER(name);
    SQLSMALLINT nameLength = UnwrittenShort, dataType = UnwrittenShort, decimalDigits = UnwrittenShort,
                nullable = UnwrittenShort;
    // A column size is unsigned: the largest value stands for "not written".
    const SQLULEN unwrittenSize = ~static_cast<SQLULEN>(0);
    SQLULEN columnSize = unwrittenSize;
    SQLRETURN result = Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle), [&] {
        return SQLDescribeColW(ToHandle(StatementHandle), static_cast<SQLUSMALLINT>(ColumnNumber),
                               GivenOrNull(Given, ExtGivenName, static_cast<SQLWCHAR*>(name.Pointer())),
                               BufferLength, GivenOrNull(Given, ExtGivenNameLength, &nameLength),
                               GivenOrNull(Given, ExtGivenDataType, &dataType),
                               GivenOrNull(Given, ExtGivenColumnSize, &columnSize),
                               GivenOrNull(Given, ExtGivenDecimalDigits, &decimalDigits),
                               GivenOrNull(Given, ExtGivenNullable, &nullable));
    });
    if (HostedCallFaulted(SQL_HANDLE_STMT, StatementHandle)) return result;
    if ((Given & ExtGivenName) != 0 && bytes > 0) {
        if (name.WroteBeyond(bytes)) LogOverrun(L"SQLDescribeColW", bytes);
        long written = name.WrittenWithin(bytes);
        *NameCharacters = (written + 1) / static_cast<long>(sizeof(wchar_t));
        memcpy(Name, name.Pointer(), static_cast<size_t>(*NameCharacters) * sizeof(wchar_t));
    }
    short written = 0;
    if (TakeWritten(Given, ExtGivenNameLength, nameLength, NameLength)) written |= ExtGivenNameLength;
    if (TakeWritten(Given, ExtGivenDataType, dataType, DataType)) written |= ExtGivenDataType;
    if (TakeWritten(Given, ExtGivenDecimalDigits, decimalDigits, DecimalDigits)) written |= ExtGivenDecimalDigits;
    if (TakeWritten(Given, ExtGivenNullable, nullable, Nullable)) written |= ExtGivenNullable;
    if ((Given & ExtGivenColumnSize) != 0 && columnSize != unwrittenSize) {
        *ColumnSize = static_cast<long>(columnSize);
        written |= ExtGivenColumnSize;
    }
    *Written = written;
    return result;
}

short RpcExtColAttribute(handle_t /*Binding*/, hyper StatementHandle, short ColumnNumber, short FieldIdentifier,
                         short Given, short BufferLength, long ReplyCapacity, byte* Text, long* TextLength,
                         short* StringLength, long* NumericAttribute, short* Written) {
    *TextLength = 0;
    *StringLength = 0;
    *NumericAttribute = 0;
    *Written = 0;
    if (ReplyCapacity < 0) return SQL_ERROR;
    REQUIRE_HANDLE(StatementHandle);
    // A numeric field may be written as an integer into CharacterAttribute
    // whatever BufferLength says.
    long room = ReplyCapacity > BufferLength ? ReplyCapacity : BufferLength;
    GuardedOutput text(room, IntegerOutputRoom);
    REQUIRE_BUFFER(text);
    // unixODBC answers a driver without SQLColAttributeW with BufferLength
    // characters (twice the bytes), then counts what it wrote by reading on
    // to a wide terminator: in memory of the application's it finds one
    // somewhere, in the pattern never.
    text.TerminateAt(2L * (BufferLength > 0 ? BufferLength : 0));
    SQLSMALLINT length = UnwrittenShort;
    SQLLEN number = static_cast<SQLLEN>(ExtUnwrittenIndicator);
    SQLRETURN result = Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle), [&] {
        return SQLColAttributeW(ToHandle(StatementHandle), static_cast<SQLUSMALLINT>(ColumnNumber),
                                static_cast<SQLUSMALLINT>(FieldIdentifier),
                                GivenOrNull(Given, ExtGivenValue, text.Pointer()), BufferLength,
                                GivenOrNull(Given, ExtGivenLength, &length),
                                GivenOrNull(Given, ExtGivenNumber, &number));
    });
    if (HostedCallFaulted(SQL_HANDLE_STMT, StatementHandle)) return result;
    if ((Given & ExtGivenValue) != 0) {
        if (text.WroteBeyond(room > IntegerOutputRoom ? room : IntegerOutputRoom)) {
            LogOverrun(L"SQLColAttributeW", BufferLength);
        }
        *TextLength = text.WrittenWithin(ReplyCapacity);
        memcpy(Text, text.Pointer(), static_cast<size_t>(*TextLength));
    }
    short written = 0;
    if (TakeWritten(Given, ExtGivenLength, length, StringLength)) written |= ExtGivenLength;
    if ((Given & ExtGivenNumber) != 0 && number != static_cast<SQLLEN>(ExtUnwrittenIndicator)) {
        *NumericAttribute = static_cast<long>(number);
        written |= ExtGivenNumber;
    }
    *Written = written;
    return result;
}

short RpcExtSetCursorName(handle_t /*Binding*/, hyper StatementHandle, wchar_t* CursorName, short NameLength) {
    REQUIRE_HANDLE(StatementHandle);
    if (NameLength < 0) return SQL_ERROR;
    // The name as the application counted it, terminated for the hosted
    // driver's sake.
    std::wstring name(CursorName, static_cast<size_t>(NameLength));
    return Hosted(SQL_HANDLE_STMT, ToHandle(StatementHandle), [&] {
        return SQLSetCursorNameW(ToHandle(StatementHandle), reinterpret_cast<SQLWCHAR*>(&name[0]), NameLength);
    });
}
