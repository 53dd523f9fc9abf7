// Descriptors.  Their pointer arguments travel as one element each; the
// hosted driver gets memory of the server instead (kept with the descriptor
// where it may use the pointers later).
#include "LumetraOdbcRpc.h"
#include "hosted_call.h"
#include "server_blocks.h"
#include "wire_values.h"

#include <string.h>

short RpcSQLCopyDesc(hyper SourceDescHandle, hyper TargetDescHandle) {
    REQUIRE_HANDLE(SourceDescHandle);
    REQUIRE_HANDLE(TargetDescHandle);
    return Hosted(SQL_HANDLE_DESC, ToHandle(TargetDescHandle),
                  [&] { return SQLCopyDesc(ToHandle(SourceDescHandle), ToHandle(TargetDescHandle)); });
}

short RpcSQLSetDescRec(hyper DescriptorHandle, short RecNumber, short Type, short SubType, long Length,
                       short Precision, short Scale, byte* Data, long* StringLength, long* Indicator) {
    REQUIRE_HANDLE(DescriptorHandle);
    // Data, then the length and the indicator, in one block kept with the
    // descriptor record: the driver reads them at execute or fetch time.
    size_t dataBytes = ((Length > 0 ? static_cast<size_t>(Length) : 0) + IntegerOutputRoom + 3) & ~static_cast<size_t>(3);
    unsigned char* kept = static_cast<unsigned char*>(
        KeepBlock(ToHandle(DescriptorHandle), KeptUse::DescriptorRecord, RecNumber, dataBytes + 2 * sizeof(SQLLEN)));
    if (kept == nullptr) return SQL_ERROR;
    memcpy(kept, Data, 1);
    SQLLEN* length = reinterpret_cast<SQLLEN*>(kept + dataBytes);
    SQLLEN* indicator = length + 1;
    *length = *StringLength;
    *indicator = *Indicator;
    return Hosted(SQL_HANDLE_DESC, ToHandle(DescriptorHandle), [&] {
        return SQLSetDescRec(ToHandle(DescriptorHandle), RecNumber, Type, SubType, Length, Precision, Scale, kept,
                             length, indicator);
    });
}

short RpcSQLGetDescField(hyper DescriptorHandle, short RecNumber, short FieldIdentifier, byte* Value,
                         long BufferLength, long* StringLength) {
    REQUIRE_HANDLE(DescriptorHandle);
    OutputBuffer value(BufferLength, IntegerOutputRoom);
    REQUIRE_BUFFER(value);
    memcpy(value.Pointer(), Value, 1);
    SQLINTEGER length = *StringLength;
    return Hosted(SQL_HANDLE_DESC, ToHandle(DescriptorHandle), [&] {
        return SQLGetDescFieldW(ToHandle(DescriptorHandle), RecNumber, FieldIdentifier, value.Pointer(), BufferLength,
                                &length);
    });
}

short RpcSQLGetDescRec(hyper DescriptorHandle, short RecNumber, wchar_t* Name, short BufferLength,
                       short* StringLength, short* Type, short* SubType, long* Length, short* Precision,
                       short* Scale, short* Nullable) {
    REQUIRE_HANDLE(DescriptorHandle);
    OutputBuffer name(BufferLength * static_cast<long>(sizeof(wchar_t)), IntegerOutputRoom);
    REQUIRE_BUFFER(name);
    memcpy(name.Pointer(), Name, sizeof(wchar_t));
    SQLSMALLINT stringLength = *StringLength, type = *Type, subType = *SubType, precision = *Precision,
                scale = *Scale, nullable = *Nullable;
    SQLLEN length = *Length;
    return Hosted(SQL_HANDLE_DESC, ToHandle(DescriptorHandle), [&] {
        return SQLGetDescRecW(ToHandle(DescriptorHandle), RecNumber, static_cast<SQLWCHAR*>(name.Pointer()),
                              BufferLength, &stringLength, &type, &subType, &length, &precision, &scale, &nullable);
    });
}

short RpcSQLSetDescField(hyper DescriptorHandle, short RecNumber, short FieldIdentifier, byte* Value,
                         long BufferLength) {
    REQUIRE_HANDLE(DescriptorHandle);
    // The hosted driver gets a pointer to memory of ours: as an array size
    // or a bind offset it would fetch past the one-row blocks.
    if (FieldIdentifier == SQL_DESC_ARRAY_SIZE || FieldIdentifier == SQL_DESC_BIND_OFFSET_PTR) return SQL_ERROR;
    // Pointer fields (data, length, indicator) are kept by the driver.
    size_t bytes = (BufferLength > 0 ? static_cast<size_t>(BufferLength) : 0) + IntegerOutputRoom;
    void* kept = KeepBlock(ToHandle(DescriptorHandle), KeptUse::Attribute,
                           (static_cast<long>(RecNumber) << 16) | static_cast<unsigned short>(FieldIdentifier), bytes);
    if (kept == nullptr) return SQL_ERROR;
    memcpy(kept, Value, 1);
    return Hosted(SQL_HANDLE_DESC, ToHandle(DescriptorHandle), [&] {
        return SQLSetDescFieldW(ToHandle(DescriptorHandle), RecNumber, FieldIdentifier, kept, BufferLength);
    });
}
