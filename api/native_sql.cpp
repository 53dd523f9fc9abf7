// SQLNativeSqlW: the hosted driver's translation of a statement text.  The
// first interface has no procedure that brings a text back, so there it
// answers HYC00 with the driver's record, untraced; through the extension the
// application's outputs keep their shape and receive exactly what the
// hosted driver wrote.
#include "common/odbc_api.h"

#include <string.h>

#include "LumetraOdbcExt.h"
#include "call_diagnostics.h"
#include "entry_point.h"
#include "extension_features.h"
#include "growable_array.h"
#include "remote_handle.h"
#include "trace_text.h"
#include "wire_arguments.h"

extern "C" SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC ConnectionHandle, SQLWCHAR* InStatementText, SQLINTEGER TextLength1,
                                           SQLWCHAR* OutStatementText, SQLINTEGER BufferLength,
                                           SQLINTEGER* TextLength2Ptr) {
    // Where the server cannot carry it the function does nothing, and is
    // not traced, as the driver's other exports that do nothing.
    if (!NativeSqlThroughExtension()) {
        return UntracedEntryPoint().Call(SQL_HANDLE_DBC, ConnectionHandle, [](const CallTarget& call) {
            return RefuseNotCarried(call, L"the server's interface cannot return the translated text");
        });
    }
    return EntryPoint(L"SQLNativeSqlW", TRACED(ConnectionHandle), TracedCounted(L"InStatementText", InStatementText, TextLength1),
                      TRACED(TextLength1), TracedOutput(L"OutStatementText", OutStatementText, BufferLength),
                      TRACED(BufferLength), TRACED(TextLength2Ptr))
        .Call(SQL_HANDLE_DBC, ConnectionHandle, [&](const CallTarget& call) -> SQLRETURN {
            if (InStatementText == nullptr) {
                PostInvalidNull(call, L"the statement text is a null pointer");
                return SQL_ERROR;
            }
            long textLength = 0;
            if (BufferLength < 0 || (TextLength1 < 0 && TextLength1 != SQL_NTS) ||
                !StatementTextLength(InStatementText, TextLength1, &textLength)) {
                PostInvalidLength(call, L"a text length is negative or longer than the server can receive");
                return SQL_ERROR;
            }
            // The hosted driver gets a buffer of the application's length,
            // up to what one value of the extension may hold.
            long characters = OutStatementText == nullptr ? 0 : BufferLength;
            if (characters > ExtValueLimit / 2) characters = ExtValueLimit / 2;
            GrowableArray<unsigned char> reply;
            if (!SetCapacity(reply, characters > 0 ? static_cast<int>(characters * 2) : 1)) {
                PostOutOfMemory(call);
                return SQL_ERROR;
            }
            short given = static_cast<short>((OutStatementText != nullptr ? ExtGivenValue : 0) |
                                             (TextLength2Ptr != nullptr ? ExtGivenLength : 0));
            long valueLength = 0, length = 0;
            short written = 0;
            SQLRETURN result = SQL_ERROR;
            bool called = CallReported(call, [&] {
                result = RpcExtNativeSql(ServerBinding, RemoteHandle(ConnectionHandle),
                                         reinterpret_cast<wchar_t*>(InStatementText), textLength, given, characters,
                                         characters * 2, reply.items, &valueLength, &length, &written);
            });
            bool delivered = called && DeliveredLocally(call, [&] {
                if (OutStatementText != nullptr && valueLength > 0 && valueLength <= characters * 2) {
                    memcpy(OutStatementText, reply.items, static_cast<size_t>(valueLength));
                }
                if (TextLength2Ptr != nullptr && (written & ExtGivenLength) != 0) *TextLength2Ptr = length;
            });
            FreeArray(reply);
            return delivered ? result : SQLRETURN(SQL_ERROR);
        });
}
