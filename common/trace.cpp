// The trace facility: process-wide buffers, the record formats, the trace
// file and the exception report.  One lock serialises every append and
// every write-and-empty, so that concurrent calls cannot corrupt the
// buffers; records of calls made at the same time on several threads may
// interleave.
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

TraceSettingsReader SettingsReader = nullptr;
INIT_ONCE SettingsOnce = INIT_ONCE_STATIC_INIT;
volatile LONG SettingsRead = 0;

// The trace file, when one is open: what it may still take, in bytes.
HANDLE TraceFile = INVALID_HANDLE_VALUE;
unsigned long long TraceFileRoom = 0;
const char TraceFileFullNote[] = "\n QelOdbcDriver: trace file size limit reached; tracing stopped\n";
const unsigned long long TraceFileNoteBytes = sizeof(TraceFileFullNote) - 1;
// UTF-8 takes at most three bytes per UTF-16 unit, and the terminator one.
const int TraceFileChunkBytes = TraceBufferLength * 3 + 1;

BOOL CALLBACK RunSettingsReader(PINIT_ONCE, PVOID, PVOID*) {
    SettingsReader();
    SettingsRead = 1;
    return TRUE;
}

// Before the reader is registered (the start-up line, written during the
// attach notification) nothing is read and nothing is used up.
void ReadSettingsOnce() {
    if (SettingsRead != 0 || SettingsReader == nullptr) return;
    InitOnceExecuteOnce(&SettingsOnce, RunSettingsReader, nullptr, nullptr);
}

void WriteFileBytes(const char* bytes, DWORD count) {
    DWORD written = 0;
    WriteFile(TraceFile, bytes, count, &written, nullptr);
}

// Writes text to the trace file while it has room; the write that would
// pass the limit is replaced by the note, and the file is closed.  Caller
// holds the lock.
void WriteTraceFileLocked(const wchar_t* text) {
    if (TraceFile == INVALID_HANDLE_VALUE) return;
    static char bytes[TraceFileChunkBytes];
    int count = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, TraceFileChunkBytes, nullptr, nullptr);
    if (count <= 1) return;
    unsigned long long size = static_cast<unsigned long long>(count - 1);
    if (size + TraceFileNoteBytes <= TraceFileRoom) {
        WriteFileBytes(bytes, static_cast<DWORD>(size));
        TraceFileRoom -= size;
        return;
    }
    WriteFileBytes(TraceFileFullNote, static_cast<DWORD>(TraceFileNoteBytes));
    CloseHandle(TraceFile);
    TraceFile = INVALID_HANDLE_VALUE;
    TraceEnabled = 0;
}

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

// The records of a call go to the trace file when one was started (even
// once it is full: a user who asked for a file gets none of it on the
// debugger output), else to the debugger output.
bool TraceFileStarted = false;

void FlushLocked() {
    if (TraceFileStarted) {
        WriteTraceFileLocked(TraceBuffer);
    } else {
        OutputDebugStringW(TraceBuffer);
    }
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

// The report always reaches the debugger output; with a trace file it also
// goes there, after the call's records.
void EmitExceptionReportLocked() {
    if (TraceFileStarted) {
        AppendLocked(L"\n *** QelOdbcDriver: ");
        AppendLocked(ExceptionTextBuffer);
        WriteTraceFileLocked(TraceBuffer);
        TraceBuffer[0] = L'\0';
    }
    AppendLocked(L"\n *** QelOdbcDriver: ");
    AppendLocked(ExceptionTextBuffer);
    OutputDebugStringW(TraceBuffer);
    TraceBuffer[0] = L'\0';
}

}  // namespace

void SetTraceSettingsReader(TraceSettingsReader reader) { SettingsReader = reader; }

bool StartTraceFile(const wchar_t* path, unsigned long long limitBytes) {
    if (limitBytes <= TraceFileNoteBytes) return false;
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // What earlier runs left in the file counts against the limit.
    LARGE_INTEGER size;
    unsigned long long existing = GetFileSizeEx(file, &size) ? static_cast<unsigned long long>(size.QuadPart) : 0;
    AcquireSRWLockExclusive(&TraceLock);
    if (TraceFile != INVALID_HANDLE_VALUE) CloseHandle(TraceFile);
    TraceFile = file;
    TraceFileRoom = existing < limitBytes ? limitBytes - existing : 0;
    TraceFileStarted = true;
    TraceEnabled = 1;
    if (TraceFileRoom <= TraceFileNoteBytes) {
        // Full from an earlier run: nothing more is written, not even the note.
        CloseHandle(TraceFile);
        TraceFile = INVALID_HANDLE_VALUE;
        TraceEnabled = 0;
    }
    ReleaseSRWLockExclusive(&TraceLock);
    return true;
}

int TraceHeader(const wchar_t* text) {
    ReadSettingsOnce();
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
