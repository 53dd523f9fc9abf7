// The trace facility: process-wide buffers, the record formats and the
// exception report.  One lock serialises every append and every
// write-and-empty, so that concurrent calls cannot corrupt the buffers;
// records of calls made at the same time on several threads may interleave.
#include "trace.h"

#include "format_wide.h"

extern "C" volatile LONG TraceEnabled = 0;

namespace {

wchar_t TraceBuffer[TraceBufferLength];
wchar_t ExceptionTextBuffer[ExceptionTextLength];
SRWLOCK TraceLock = SRWLOCK_INIT;

// Line buffers of the record kinds.
const int RecordLength = 100;
const int StringRecordLength = 5000;

size_t TraceLength() {
    size_t length = 0;
    while (length < TraceBufferLength && TraceBuffer[length] != L'\0') ++length;
    return length;
}

// Appends text, cutting it at the end of the buffer.  Caller holds the lock.
void AppendLocked(const wchar_t* text) {
    size_t length = TraceLength();
    while (*text != L'\0' && length + 1 < TraceBufferLength) {
        TraceBuffer[length++] = *text++;
    }
    TraceBuffer[length] = L'\0';
}

void FlushLocked() {
    OutputDebugStringW(TraceBuffer);
    TraceBuffer[0] = L'\0';
}

void Append(const wchar_t* text) {
    AcquireSRWLockExclusive(&TraceLock);
    AppendLocked(text);
    ReleaseSRWLockExclusive(&TraceLock);
}

bool TraceOn() { return TraceEnabled != 0; }

// Formats one record into a line buffer of lineLength characters (a record
// that does not fit is cut there) and appends it.
int AppendFormatted(size_t lineLength, const wchar_t* format, ...) {
    wchar_t line[StringRecordLength];
    if (lineLength > StringRecordLength) lineLength = StringRecordLength;
    va_list arguments;
    va_start(arguments, format);
    FormatWideV(line, lineLength, format, arguments);  // a cut record is still written
    va_end(arguments);
    Append(line);
    return 1;
}

const wchar_t* ReturnCodeText(SQLRETURN result) {
    switch (result) {
        case SQL_SUCCESS: return L"\n     RET:  SQL_SUCCESS";
        case SQL_SUCCESS_WITH_INFO: return L"\n     RET:  SQL_SUCCESS_WITH_INFO";
        case SQL_STILL_EXECUTING: return L"\n     RET:  SQL_STILL_EXECUTING";
        case SQL_NEED_DATA: return L"\n     RET:  SQL_NEED_DATA";
        case SQL_NO_DATA: return L"\n     RET:  SQL_NO_DATA";
        case SQL_INVALID_HANDLE: return L"\n     RET:  SQL_INVALID_HANDLE";
        case SQL_ERROR: return L"\n     RET:  SQL_ERROR";
        default: return nullptr;
    }
}

void EmitExceptionReportLocked() {
    AppendLocked(L"\n *** QelOdbcDriver: ");
    AppendLocked(ExceptionTextBuffer);
    FlushLocked();
}

}  // namespace

int TraceHeader(const wchar_t* text) {
    if (!TraceOn()) return 1;
    AcquireSRWLockExclusive(&TraceLock);
    AppendLocked(L"\n QelOdbcDriver: ");
    if (text != nullptr) AppendLocked(text);
    ReleaseSRWLockExclusive(&TraceLock);
    return 1;
}

int TraceParameter(const wchar_t* label, const void* value) {
    if (!TraceOn()) return 1;
    return AppendFormatted(RecordLength, L"\n   %s ( void*) [0x%p]", label, value);
}

int TraceParameter(const wchar_t* label, SQLSMALLINT value) {
    if (!TraceOn()) return 1;
    return AppendFormatted(RecordLength, L"\n   %s ( short) %2d", label, static_cast<int>(value));
}

int TraceParameter(const wchar_t* label, SQLUSMALLINT value) {
    if (!TraceOn()) return 1;
    return AppendFormatted(RecordLength, L"\n   %s ( unsigned short) %2d", label, static_cast<int>(value));
}

int TraceParameter(const wchar_t* label, const SQLSMALLINT* value) {
    if (!TraceOn()) return 1;
    return AppendFormatted(RecordLength, L"\n   %s ( short*) [0x%p]", label, static_cast<const void*>(value));
}

int TraceParameter(const wchar_t* label, SQLINTEGER value) {
    if (!TraceOn()) return 1;
    return AppendFormatted(RecordLength, L"\n   %s ( long) %8d", label, static_cast<int>(value));
}

int TraceParameter(const wchar_t* label, const SQLINTEGER* value) {
    if (!TraceOn()) return 1;
    return AppendFormatted(RecordLength, L"\n   %s ( long*) [0x%p]", label, static_cast<const void*>(value));
}

int TraceParameter(const wchar_t* label, SQLLEN value) {
    if (!TraceOn()) return 1;
    return AppendFormatted(RecordLength, L"\n   %s ( __int64) %I64d", label, static_cast<long long>(value));
}

int TraceParameter(const wchar_t* label, const SQLLEN* value) {
    if (!TraceOn()) return 1;
    return AppendFormatted(RecordLength, L"\n   %s ( __int64*) [0x%p]", label, static_cast<const void*>(value));
}

int TraceParameter(const wchar_t* /*label*/, SQLULEN value) {
    // This kind is only ever used for LengthPrecision, and always says so.
    if (!TraceOn()) return 1;
    return AppendFormatted(RecordLength, L"\n   %s ( unsigned __int64) %I64d", L"LengthPrecision",
                           static_cast<long long>(value));
}

int TraceParameter(const wchar_t* label, const SQLWCHAR* value) {
    if (!TraceOn()) return 1;
    if (value == nullptr) {
        return AppendFormatted(StringRecordLength, L"\n   %s ( TCHAR*) NULL string", label);
    }
    return AppendFormatted(StringRecordLength, L"\n   %s ( TCHAR*) %s", label,
                           reinterpret_cast<const wchar_t*>(value));
}

int TraceResult(SQLRETURN result) {
    if (!TraceOn()) return 1;
    wchar_t line[RecordLength];
    const wchar_t* text = ReturnCodeText(result);
    if (text == nullptr) {
        FormatWide(line, RecordLength, L"\n     RET:  code %d", static_cast<int>(result));
        text = line;
    }
    AcquireSRWLockExclusive(&TraceLock);
    AppendLocked(text);
    AppendLocked(L"\n");
    FlushLocked();
    ReleaseSRWLockExclusive(&TraceLock);
    return 1;
}

int EmitExceptionReport() {
    AcquireSRWLockExclusive(&TraceLock);
    EmitExceptionReportLocked();
    ReleaseSRWLockExclusive(&TraceLock);
    return 1;
}

void ReportRemoteException(DWORD code) {
    AcquireSRWLockExclusive(&TraceLock);
    FormatWide(ExceptionTextBuffer, ExceptionTextLength, L"\n *** Runtime reported exception 0x%lx = %ld\n",
               static_cast<unsigned long>(code), static_cast<long>(code));
    EmitExceptionReportLocked();
    ReleaseSRWLockExclusive(&TraceLock);
}
