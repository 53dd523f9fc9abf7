// The driver's records of each handle, under one lock shared by all
// handles: posting and reading are rare, and a record is copied out whole.
#include "driver_diagnostics.h"

#include <windows.h>

#include "common/format_wide.h"

const wchar_t DriverMessagePrefix[] = L"[Lumetra][Lumetra ODBC Driver]";

namespace {

SRWLOCK RecordsLock = SRWLOCK_INIT;

class RecordsHold {
public:
    RecordsHold() { AcquireSRWLockExclusive(&RecordsLock); }
    ~RecordsHold() { ReleaseSRWLockExclusive(&RecordsLock); }
    RecordsHold(const RecordsHold&) = delete;
    RecordsHold& operator=(const RecordsHold&) = delete;
};

}  // namespace

void ClearDriverDiagnostics(DriverDiagnostics& diagnostics) {
    // Most calls posted nothing: no lock is needed to see that.
    if (diagnostics.count == 0) return;
    RecordsHold hold;
    diagnostics.count = 0;
}

void PostDriverDiagnostic(DriverDiagnostics& diagnostics, const wchar_t* sqlstate, SQLINTEGER nativeError,
                          const wchar_t* message) {
    RecordsHold hold;
    if (diagnostics.count >= DiagnosticRecordsPerHandle) return;
    DriverDiagnostic& record = diagnostics.records[diagnostics.count++];
    FormatWide(record.sqlstate, DiagnosticSqlstateLength, L"%s", sqlstate);
    record.nativeError = nativeError;
    // A message too long for the record is cut; FormatWide then reports the
    // cut, and the record keeps what fitted.
    FormatWide(record.message, DiagnosticMessageCapacity, L"%s%s", DriverMessagePrefix, message);
}

int CountDriverDiagnostics(const DriverDiagnostics& diagnostics) {
    RecordsHold hold;
    return diagnostics.count;
}

bool CopyDriverDiagnostic(const DriverDiagnostics& diagnostics, int number, DriverDiagnostic* record) {
    RecordsHold hold;
    if (number < 1 || number > diagnostics.count) return false;
    *record = diagnostics.records[number - 1];
    return true;
}

SQLRETURN DriverDiagnosticsReturnCode(const DriverDiagnostics& diagnostics) {
    RecordsHold hold;
    if (diagnostics.count == 0) return SQL_SUCCESS;
    for (int i = 0; i < diagnostics.count; ++i) {
        const wchar_t* state = diagnostics.records[i].sqlstate;
        if (!(state[0] == L'0' && state[1] == L'1')) return SQL_ERROR;
    }
    return SQL_SUCCESS_WITH_INFO;
}
