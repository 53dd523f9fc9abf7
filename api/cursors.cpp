// Statement entry points that forward to one remote procedure each: cancel,
// cursors and scrolling, result counts, cursor names, the type catalogue.
// Buffers that the wire carries as one element travel inward only: the
// server gets the first element, and nothing comes back through them, so
// reading a cursor name answers SQL_ERROR with HYC00 without calling.
#include "common/odbc_api.h"

#include "LumetraOdbcRpc.h"
#include "call_diagnostics.h"
#include "common/guard.h"
#include "rowset_attributes.h"
#include "extension_values.h"
#include "remote_handle.h"
#include "common/trace.h"
#include "trace_text.h"
#include "wire_arguments.h"

extern "C" SQLRETURN SQL_API SQLCancel(SQLHSTMT StatementHandle) {
    TraceHeader(L"SQLCancel");
    CallTarget call = BeginCancel(StatementHandle);
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] { result = RpcSQLCancel(RemoteHandle(StatementHandle)); });
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT StatementHandle) {
    TraceHeader(L"SQLCloseCursor");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    CursorChanged(HandleValue(StatementHandle));
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] { result = RpcSQLCloseCursor(RemoteHandle(StatementHandle)); });
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLMoreResults(SQLHSTMT hstmt) {
    TraceHeader(L"SQLMoreResults");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, hstmt);
    TraceParameter(L"hstmt", static_cast<const void*>(hstmt));
    CursorChanged(HandleValue(hstmt));
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] { result = RpcSQLMoreResults(RemoteHandle(hstmt)); });
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT StatementHandle, SQLSMALLINT* ColumnCount) {
    TraceHeader(L"SQLNumResultCols");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceParameter(L"ColumnCount", static_cast<const SQLSMALLINT*>(ColumnCount));
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] {
        // The hosted driver takes a null ColumnCount; the wire does not.
        SQLSMALLINT columnCount = 0;
        result = RpcSQLNumResultCols(RemoteHandle(StatementHandle), OutputOrSubstitute(ColumnCount, &columnCount));
    });
    TraceResult(result);
    return result;
}

// The count travels as 32 bits and is widened with its sign, so that -1
// ("not known") stays -1.
extern "C" SQLRETURN SQL_API SQLRowCount(SQLHSTMT StatementHandle, SQLLEN* RowCount) {
    TraceHeader(L"SQLRowCount");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceParameter(L"RowCount", static_cast<const SQLLEN*>(RowCount));
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] {
        long count = 0;
        result = RpcSQLRowCount(RemoteHandle(StatementHandle), &count);
        if (RowCount != nullptr) *RowCount = static_cast<SQLLEN>(count);
    });
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLGetCursorNameW(SQLHSTMT StatementHandle, SQLWCHAR* CursorName,
                                               SQLSMALLINT BufferLength, SQLSMALLINT* NameLength) {
    TraceHeader(L"SQLGetCursorNameW");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceOutputText(L"CursorName", CursorName, BufferLength);
    TraceParameter(L"BufferLength", BufferLength);
    TraceParameter(L"NameLength", static_cast<const SQLSMALLINT*>(NameLength));
    if (GettersThroughExtension()) {
        SQLRETURN result = GetCursorNameThroughExtension(call, StatementHandle, CursorName, BufferLength, NameLength);
        TraceResult(result);
        return result;
    }
    // The interface's procedure (RpcSQLGetCursorName) carries the name
    // inward only: nothing would come back.
    PostNotCarried(call, L"the server's interface cannot return a cursor name");
    TraceResult(SQL_ERROR);
    return SQL_ERROR;
}

extern "C" SQLRETURN SQL_API SQLSetCursorNameW(SQLHSTMT StatementHandle, SQLWCHAR* CursorName,
                                               SQLSMALLINT NameLength) {
    TraceHeader(L"SQLSetCursorNameW");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceCountedText(L"CursorName", CursorName, NameLength);
    TraceParameter(L"NameLength", NameLength);
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] {
        result = RpcSQLSetCursorName(RemoteHandle(StatementHandle), reinterpret_cast<wchar_t*>(CursorName), NameLength);
    });
    TraceResult(result);
    return result;
}

extern "C" SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT StatementHandle, SQLSMALLINT DataType) {
    TraceHeader(L"SQLGetTypeInfoW");
    CallTarget call = BeginCall(SQL_HANDLE_STMT, StatementHandle);
    TraceParameter(L"StatementHandle", static_cast<const void*>(StatementHandle));
    TraceParameter(L"DataType", DataType);
    CursorChanged(HandleValue(StatementHandle));
    SQLRETURN result = SQL_ERROR;
    CallReported(call, [&] { result = RpcSQLGetTypeInfo(RemoteHandle(StatementHandle), DataType); });
    TraceResult(result);
    return result;
}
