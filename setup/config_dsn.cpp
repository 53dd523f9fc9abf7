// ConfigDSNW, the setup entry point the ODBC installer calls to add,
// reconfigure or remove a data source of this driver.  With a parent window
// the configuration dialog edits the data source; without one the attribute
// list is written as given.
#include <windows.h>

#include <odbcinst.h>
#include <wchar.h>

#include "common/driver_module.h"
#include "setup/dsn_attributes.h"
#include "setup/dsn_dialog.h"
#include "setup/installer.h"

namespace {

// FALSE, with the reason posted for the installer's caller: a setup
// function that fails says why in the installer's error records.
BOOL Refused(DWORD code, const wchar_t* reason) {
    InstallerPostError(code, reason);
    return FALSE;
}

BOOL ConfigureDataSource(HWND hwndParent, WORD fRequest, LPCWSTR lpszDriver, DsnAttributeSet* set) {
    const AttributeSlot& name = set->slots[DsnSlot];
    const wchar_t noName[] = L"The attribute list names no data source (DSN=).";
    if (fRequest == ODBC_REMOVE_DSN) {
        // Removal never shows anything, even with a window.
        if (!name.supplied) return Refused(ODBC_ERROR_INVALID_KEYWORD_VALUE, noName);
        return InstallerRemoveDsnFromIni(name.value);
    }
    set->driver = lpszDriver;
    set->adding = fRequest == ODBC_ADD_DSN;
    set->defaultDsn = SameDsnName(name.value, L"Default");
    if (hwndParent != nullptr) {
        // IDABORT: OK was pressed, but the data source could not be
        // written; the dialog has told the user why.
        INT_PTR ended = RunDsnDialog(DriverModule, hwndParent, set);
        if (ended == IDOK || ended == IDCANCEL || ended == IDABORT) return ended == IDOK;
        return Refused(ODBC_ERROR_REQUEST_FAILED, L"The data source configuration dialog could not be shown.");
    }
    if (!name.supplied) return Refused(ODBC_ERROR_INVALID_KEYWORD_VALUE, noName);
    return StoreDsnAttributes(nullptr, set);
}

}  // namespace

extern "C" BOOL INSTAPI ConfigDSNW(HWND hwndParent, WORD fRequest, LPCWSTR lpszDriver, LPCWSTR lpszAttributes) {
    DsnAttributeSet* set = MakeDsnAttributeSet();
    if (set == nullptr) return Refused(ODBC_ERROR_OUT_OF_MEM, L"Out of memory.");
    if (lpszAttributes != nullptr) ReadAttributeList(lpszAttributes, set);
    if (set->slots[DsnSlot].supplied) wcscpy(set->previousDsn, set->slots[DsnSlot].value);
    BOOL result = ConfigureDataSource(hwndParent, fRequest, lpszDriver, set);
    FreeDsnAttributeSet(set);
    return result;
}
