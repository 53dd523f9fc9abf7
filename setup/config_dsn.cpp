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

BOOL ConfigureDataSource(HWND hwndParent, WORD fRequest, LPCWSTR lpszDriver, DsnAttributeSet* set) {
    const AttributeSlot& name = set->slots[DsnSlot];
    if (fRequest == ODBC_REMOVE_DSN) {
        // Removal never shows anything, even with a window.
        return name.supplied ? InstallerRemoveDsnFromIni(name.value) : FALSE;
    }
    set->driver = lpszDriver;
    set->adding = fRequest == ODBC_ADD_DSN;
    set->defaultDsn = SameDsnName(name.value, L"Default");
    if (hwndParent != nullptr) return RunDsnDialog(DriverModule, hwndParent, set) == IDOK;
    return name.supplied ? StoreDsnAttributes(nullptr, set) : FALSE;
}

}  // namespace

extern "C" BOOL INSTAPI ConfigDSNW(HWND hwndParent, WORD fRequest, LPCWSTR lpszDriver, LPCWSTR lpszAttributes) {
    DsnAttributeSet* set = MakeDsnAttributeSet();
    if (set == nullptr) return FALSE;
    if (lpszAttributes != nullptr) ReadAttributeList(lpszAttributes, set);
    if (set->slots[DsnSlot].supplied) wcscpy(set->previousDsn, set->slots[DsnSlot].value);
    BOOL result = ConfigureDataSource(hwndParent, fRequest, lpszDriver, set);
    FreeDsnAttributeSet(set);
    return result;
}
