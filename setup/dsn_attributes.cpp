// Attribute lists, flag values and the reading and writing of one data
// source in ODBC.INI.
#include "setup/dsn_attributes.h"

#include <odbcinst.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "common/format_wide.h"
#include "setup/installer.h"

const AttributeKeyRow AttributeKeyTable[] = {
    {L"DSN", DsnSlot},
    {L"DESC", DescriptionSlot},
    {L"Description", DescriptionSlot},
    {L"DBQ", DbqSlot},
    {L"Timeout", TimeoutSlot},
    {L"Driver", DriverSlot},
    {L"StepAPI", StepApiSlot},
    {L"SyncPragma", SyncPragmaSlot},
    {L"NoTXN", NoTxnSlot},
    {L"ShortNames", ShortNamesSlot},
    {L"LongNames", LongNamesSlot},
    {L"NoCreat", NoCreatSlot},
    {L"NoWCHAR", NoWcharSlot},
    {L"LoadExt", LoadExtSlot},
    {nullptr, 0},
};

namespace {

const wchar_t ProfileFile[] = L"ODBC.INI";
const wchar_t SetupCaption[] = L"QEL ODBC Setup";
const wchar_t RejectedNameTail[] = L" cannot be used as a data source name.";
const size_t WarningCapacity = 256;

// The keys of a data source section in the order they are read and
// written, with their slots and the values read when a key is missing.
struct ProfileKey {
    const wchar_t* key;
    int slot;
    const wchar_t* defaultValue;
};

const ProfileKey ProfileKeys[] = {
    {L"Description", DescriptionSlot, L""},
    {L"DBQ", DbqSlot, L""},
    {L"Timeout", TimeoutSlot, L"100000"},
    {L"StepAPI", StepApiSlot, L"0"},
    {L"SyncPragma", SyncPragmaSlot, L"NORMAL"},
    {L"NoTXN", NoTxnSlot, L""},
    {L"ShortNames", ShortNamesSlot, L""},
    {L"LongNames", LongNamesSlot, L""},
    {L"NoCreat", NoCreatSlot, L""},
    {L"NoWCHAR", NoWcharSlot, L""},
    {L"LoadExt", LoadExtSlot, L""},
};

// Copies length characters, cut to what the destination holds, and
// terminates.
void CopyBounded(wchar_t* destination, size_t capacity, const wchar_t* source, size_t length) {
    if (length > capacity - 1) length = capacity - 1;
    wmemcpy(destination, source, length);
    destination[length] = L'\0';
}

}  // namespace

DsnAttributeSet* MakeDsnAttributeSet() {
    return static_cast<DsnAttributeSet*>(calloc(1, sizeof(DsnAttributeSet)));
}

void FreeDsnAttributeSet(DsnAttributeSet* set) { free(set); }

int FindAttributeSlot(const wchar_t* keyword, size_t length) {
    if (length > MaxAttributeKeywordLength) return -1;
    for (const AttributeKeyRow* row = AttributeKeyTable; row->keyword != nullptr; ++row) {
        if (wcslen(row->keyword) == length && _wcsnicmp(row->keyword, keyword, length) == 0) return row->slot;
    }
    return -1;
}

void ReadAttributeList(const wchar_t* list, DsnAttributeSet* set) {
    const wchar_t* position = list;
    while (*position != L'\0') {
        // The '=' must lie in the current NUL-terminated string; a ';' on
        // the way belongs to the keyword.
        const wchar_t* equals = wcschr(position, L'=');
        if (equals == nullptr) return;
        const wchar_t* value = equals + 1;
        size_t valueLength = wcscspn(value, L";");
        int slot = FindAttributeSlot(position, static_cast<size_t>(equals - position));
        if (slot >= 0) {
            set->slots[slot].supplied = 1;
            CopyBounded(set->slots[slot].value, AttributeValueCapacity, value, valueLength);
        }
        position = value + valueLength + 1;
    }
}

bool IsFlagOn(const wchar_t* value) { return value[0] != L'\0' && wcschr(L"Yy123456789Tt", value[0]) != nullptr; }

bool SameDsnName(const wchar_t* a, const wchar_t* b) {
    return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

void LoadDsnDefaults(DsnAttributeSet* set) {
    const wchar_t* section = set->slots[DsnSlot].value;
    for (const ProfileKey& key : ProfileKeys) {
        AttributeSlot& slot = set->slots[key.slot];
        if (slot.supplied) continue;
        InstallerGetPrivateProfileString(section, key.key, key.defaultValue, slot.value,
                                         static_cast<int>(AttributeValueCapacity), ProfileFile);
    }
}

void ComposeRejectedNameWarning(const wchar_t* name, wchar_t* text, size_t capacity) {
    const size_t tailLength = wcslen(RejectedNameTail);
    const wchar_t ellipsis[] = L"...";
    const size_t ellipsisLength = wcslen(ellipsis);
    // A whole name, or a buffer too small for anything better: the text as
    // it comes, cut at the end of the buffer.
    if (capacity <= tailLength + ellipsisLength + 1 || wcslen(name) <= capacity - 1 - tailLength) {
        FormatWide(text, capacity, L"%s%s", name, RejectedNameTail);
        return;
    }
    CopyBounded(text, capacity, name, capacity - 1 - tailLength - ellipsisLength);
    wcscat(text, ellipsis);
    wcscat(text, RejectedNameTail);
}

namespace {

// Reads the stored value of a key that the list did not name into its slot;
// true when the section holds the key (also with an empty value).
bool ReadStoredKey(const wchar_t* section, const ProfileKey& key, AttributeSlot& slot) {
    const int capacity = static_cast<int>(AttributeValueCapacity);
    InstallerGetPrivateProfileString(section, key.key, L"", slot.value, capacity, ProfileFile);
    if (slot.value[0] != L'\0') return true;
    // Empty: stored so, or missing.  Only a missing key yields a non-empty
    // default.
    InstallerGetPrivateProfileString(section, key.key, L"-", slot.value, capacity, ProfileFile);
    bool stored = slot.value[0] == L'\0';
    slot.value[0] = L'\0';
    return stored;
}

}  // namespace

BOOL StoreDsnAttributes(HWND window, DsnAttributeSet* set) {
    const AttributeSlot& name = set->slots[DsnSlot];
    if (set->adding && name.value[0] == L'\0') {
        InstallerPostError(ODBC_ERROR_INVALID_KEYWORD_VALUE, L"The data source name is empty.");
        return FALSE;
    }
    // Registering the name replaces the whole section.  A reconfiguration
    // without a window names only the keys it changes; the others are read
    // first and written back, so that they are not lost.
    const size_t keyCount = sizeof(ProfileKeys) / sizeof(ProfileKeys[0]);
    bool keep[keyCount] = {};
    if (window == nullptr && !set->adding) {
        for (size_t i = 0; i < keyCount; ++i) {
            AttributeSlot& slot = set->slots[ProfileKeys[i].slot];
            if (!slot.supplied) keep[i] = ReadStoredKey(name.value, ProfileKeys[i], slot);
        }
    }
    if (!InstallerWriteDsnToIni(name.value, set->driver)) {
        // Nothing is written.  The installer's caller reads why from its
        // error records (the installer posts none for a name it finds
        // invalid); the dialog's user reads it in the warning.
        wchar_t warning[WarningCapacity];
        ComposeRejectedNameWarning(name.value, warning, WarningCapacity);
        InstallerPostError(ODBC_ERROR_REQUEST_FAILED, warning);
        if (window != nullptr) {
            MessageBoxW(window, warning, SetupCaption, MB_ICONWARNING | MB_TASKMODAL | MB_SETFOREGROUND | MB_OK);
        }
        return FALSE;
    }
    // Every key is tried; a data source that lacks one (its DBQ, say) is
    // not what was asked for.
    const wchar_t* unwritten = nullptr;
    for (size_t i = 0; i < keyCount; ++i) {
        const AttributeSlot& slot = set->slots[ProfileKeys[i].slot];
        if (window != nullptr || slot.supplied || keep[i]) {
            if (!InstallerWritePrivateProfileString(name.value, ProfileKeys[i].key, slot.value, ProfileFile) &&
                unwritten == nullptr) {
                unwritten = ProfileKeys[i].key;
            }
        }
    }
    // Only a rename in the dialog makes the names differ.
    if (name.supplied && !SameDsnName(set->previousDsn, name.value)) {
        InstallerRemoveDsnFromIni(set->previousDsn);
    }
    if (unwritten != nullptr) {
        wchar_t text[WarningCapacity];
        FormatWide(text, WarningCapacity, L"The key %s of the data source could not be written.", unwritten);
        InstallerPostError(ODBC_ERROR_REQUEST_FAILED, text);
        if (window != nullptr) {
            MessageBoxW(window, text, SetupCaption, MB_ICONWARNING | MB_TASKMODAL | MB_SETFOREGROUND | MB_OK);
        }
        return FALSE;
    }
    return TRUE;
}
