// The dialog edits the DsnAttributeSet of its ConfigDSNW call, which it
// keeps in its DWLP_USER slot.  The hidden controls carry the attributes that
// the dialog does not show, so that OK writes them back as they were (flags
// as "1" or "0").
#include "setup/dsn_dialog.h"

#include <commdlg.h>
#include <wchar.h>

#include "setup/dsn_dialog_ids.h"

namespace {

// The boxes of the flag attributes.
struct FlagControl {
    int control;
    int slot;
};

const FlagControl FlagControls[] = {
    {IDC_STEP_API, StepApiSlot},   {IDC_NO_TXN, NoTxnSlot},     {IDC_SHORT_NAMES, ShortNamesSlot},
    {IDC_LONG_NAMES, LongNamesSlot}, {IDC_NO_CREAT, NoCreatSlot}, {IDC_NO_WCHAR, NoWcharSlot},
};

// The edit fields shown with a slot's text, and what may be typed into them.
struct TextControl {
    int control;
    int slot;
    int typingLimit;
};

// The description is carried through unchanged: the dialog has no field
// for it, so it is neither set nor read back (reading an absent control
// would empty the stored description).
const TextControl TextControls[] = {
    {IDC_DATABASE, DbqSlot, 255},
    {IDC_TIMEOUT, TimeoutSlot, 32},
    {IDC_LOAD_EXT, LoadExtSlot, 1023},
};

const int NameTypingLimit = 32;
const int SyncPragmaTypingLimit = 10;
const wchar_t* const SyncPragmaModes[] = {L"NORMAL", L"OFF", L"FULL"};
const DWORD BrowseFileCapacity = 256;

DsnAttributeSet* DialogSet(HWND dialog) {
    return reinterpret_cast<DsnAttributeSet*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

void ReadControlText(HWND dialog, int control, AttributeSlot& slot) {
    GetDlgItemTextW(dialog, control, slot.value, static_cast<int>(AttributeValueCapacity));
}

BOOL InitialiseDialog(HWND dialog, DsnAttributeSet* set) {
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(set));
    LoadDsnDefaults(set);
    // Setting the name sends EN_CHANGE, which enables or disables OK.
    SetDlgItemTextW(dialog, IDC_DSN_NAME, set->slots[DsnSlot].value);
    for (const TextControl& text : TextControls) SetDlgItemTextW(dialog, text.control, set->slots[text.slot].value);
    for (const FlagControl& flag : FlagControls) {
        CheckDlgButton(dialog, flag.control, IsFlagOn(set->slots[flag.slot].value) ? BST_CHECKED : BST_UNCHECKED);
    }
    HWND syncPragma = GetDlgItem(dialog, IDC_SYNC_PRAGMA);
    SendMessageW(syncPragma, CB_LIMITTEXT, SyncPragmaTypingLimit, 0);
    for (const wchar_t* mode : SyncPragmaModes) SendMessageW(syncPragma, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(mode));
    // From 0xFFFF the search covers the whole list; no match selects nothing.
    SendMessageW(syncPragma, CB_SELECTSTRING, 0xFFFF, reinterpret_cast<LPARAM>(set->slots[SyncPragmaSlot].value));
    if (set->defaultDsn) {
        // The default data source keeps its name.
        EnableWindow(GetDlgItem(dialog, IDC_DSN_NAME), FALSE);
        EnableWindow(GetDlgItem(dialog, IDC_DSN_NAME_LABEL), FALSE);
    } else {
        SendDlgItemMessageW(dialog, IDC_DSN_NAME, EM_LIMITTEXT, NameTypingLimit, 0);
        for (const TextControl& text : TextControls) {
            SendDlgItemMessageW(dialog, text.control, EM_LIMITTEXT, text.typingLimit, 0);
        }
    }
    return TRUE;
}

// Writes what the dialog shows; false when the data source could not be
// written.
bool AcceptDialog(HWND dialog) {
    DsnAttributeSet* set = DialogSet(dialog);
    if (!set->defaultDsn) ReadControlText(dialog, IDC_DSN_NAME, set->slots[DsnSlot]);
    for (const TextControl& text : TextControls) ReadControlText(dialog, text.control, set->slots[text.slot]);
    HWND syncPragma = GetDlgItem(dialog, IDC_SYNC_PRAGMA);
    LRESULT selected = SendMessageW(syncPragma, CB_GETCURSEL, 0, 0);
    if (selected != CB_ERR) {
        // The items are short; a longer item could not come from this dialog.
        LRESULT length = SendMessageW(syncPragma, CB_GETLBTEXTLEN, selected, 0);
        if (length != CB_ERR && static_cast<size_t>(length) < AttributeValueCapacity) {
            SendMessageW(syncPragma, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(set->slots[SyncPragmaSlot].value));
        }
    }
    for (const FlagControl& flag : FlagControls) {
        wcscpy(set->slots[flag.slot].value, IsDlgButtonChecked(dialog, flag.control) == BST_CHECKED ? L"1" : L"0");
    }
    // A failure has been reported by now; the dialog closes anyway, and
    // ConfigDSNW fails.
    return StoreDsnAttributes(dialog, set) != FALSE;
}

}  // namespace

INT_PTR RunDsnDialog(HINSTANCE module, HWND parent, DsnAttributeSet* set) {
    return DialogBoxParamW(module, MAKEINTRESOURCEW(IDD_DSN_CONFIGURATION), parent, DsnDialogProc,
                           reinterpret_cast<LPARAM>(set));
}

INT_PTR CALLBACK DsnDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) return InitialiseDialog(dialog, reinterpret_cast<DsnAttributeSet*>(lParam));
    if (message != WM_COMMAND) return FALSE;
    switch (LOWORD(wParam)) {
        case IDOK:
            EndDialog(dialog, AcceptDialog(dialog) ? IDOK : IDABORT);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, wParam);
            return TRUE;
        case IDC_DSN_NAME:
            if (HIWORD(wParam) != EN_CHANGE) return FALSE;
            EnableWindow(GetDlgItem(dialog, IDOK), GetWindowTextLengthW(GetDlgItem(dialog, IDC_DSN_NAME)) > 0);
            return TRUE;
        case IDC_BROWSE:
            BrowseForDatabase(dialog);
            return FALSE;
        default:
            return FALSE;
    }
}

void BrowseForDatabase(HWND dialog) {
    DsnAttributeSet* set = DialogSet(dialog);
    OPENFILENAMEW request;
    ZeroMemory(&request, sizeof(request));
    request.lStructSize = sizeof(request);
    request.hwndOwner = dialog;
    request.hInstance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE));
    // Both generations of Access files first, then each on its own; the
    // file is kept as chosen, whichever type it is.
    request.lpstrFilter = L"Access databases (*.mdb;*.accdb)\0*.mdb;*.accdb\0"
                          L"Access 2007 and later (*.accdb)\0*.accdb\0"
                          L"Access 2003 and earlier (*.mdb)\0*.mdb\0";
    request.nFilterIndex = 1;
    request.lpstrFile = set->slots[DbqSlot].value;
    request.nMaxFile = BrowseFileCapacity;
    request.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    if (GetOpenFileNameW(&request)) SetDlgItemTextW(dialog, IDC_DATABASE, set->slots[DbqSlot].value);
}
