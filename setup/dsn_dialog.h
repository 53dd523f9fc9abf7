// The data source configuration dialog (template IDD_DSN_CONFIGURATION of
// the driver module): the name and the database path of one data source,
// with "Browse..." for the path.  OK writes the data source, Cancel nothing.
#pragma once

#include <windows.h>

#include "setup/dsn_attributes.h"

// Shows the dialog of the module's resources modally over parent for the
// set; the dialog's result: IDOK when OK wrote the data source, IDABORT when
// OK could not write it, IDCANCEL, or 0 or -1 when it could not be shown.
INT_PTR RunDsnDialog(HINSTANCE module, HWND parent, DsnAttributeSet* set);

INT_PTR CALLBACK DsnDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The "Browse..." action: the open-file dialog, starting from the path the
// set holds; a chosen file becomes that path and the field's text.
void BrowseForDatabase(HWND dialog);
