// The attributes of one data source and their place in ODBC.INI.
//
// ConfigDSNW works on one DsnAttributeSet: the attribute list it was given
// fills the slots (ReadAttributeList), the dialog fills what the list left
// out from the stored section (LoadDsnDefaults), and StoreDsnAttributes
// writes the data source back through the installer.  Of the keys only DBQ is
// read anywhere else (when a connection is made).
#pragma once

#include <windows.h>

// Slot numbers: the keywords of an attribute list map onto these.
enum AttributeSlotNumber {
    DsnSlot = 0,
    DescriptionSlot = 1,
    DbqSlot = 2,
    TimeoutSlot = 3,
    DriverSlot = 4,
    StepApiSlot = 5,
    SyncPragmaSlot = 6,
    NoTxnSlot = 7,
    ShortNamesSlot = 8,
    LongNamesSlot = 9,
    NoCreatSlot = 10,
    NoWcharSlot = 11,
    LoadExtSlot = 12,
    AttributeSlotCount = 13
};

// Room of a slot's value, terminator included.
const size_t AttributeValueCapacity = 8000;
// Keywords longer than this are never recognised.
const size_t MaxAttributeKeywordLength = 15;

struct AttributeKeyRow {
    const wchar_t* keyword;  // null in the row that ends the table
    int slot;
};

// Keyword to slot, searched from the first row with case ignored; "DESC"
// and "Description" share the description's slot.
extern const AttributeKeyRow AttributeKeyTable[];

struct AttributeSlot {
    int supplied;  // 1 when the attribute list named the attribute
    wchar_t value[AttributeValueCapacity];
};

// The state of one ConfigDSNW call, on the heap for the call only.
struct DsnAttributeSet {
    const wchar_t* driver;  // the caller's driver description, borrowed
    AttributeSlot slots[AttributeSlotCount];
    // The name the attribute list supplied, whole: a rename in the dialog
    // removes exactly this data source and no other whose name it begins.
    wchar_t previousDsn[AttributeValueCapacity];
    BOOL adding;
    BOOL defaultDsn;
};

// A zero-filled set, or null when the memory cannot be had; freed with
// FreeDsnAttributeSet.
DsnAttributeSet* MakeDsnAttributeSet();
void FreeDsnAttributeSet(DsnAttributeSet* set);

// Fills the slots from an attribute list: entries "keyword=value" ended by
// ';' or NUL, in the ODBC form (NUL-separated, an empty string last) or as one
// ';'-separated string.  The parse stops at an entry without '='.
void ReadAttributeList(const wchar_t* list, DsnAttributeSet* set);

// The slot of a keyword of the given length, or -1 when it is unrecognised.
int FindAttributeSlot(const wchar_t* keyword, size_t length);

// The flag rule: on when the first character is one of "Yy123456789Tt".
bool IsFlagOn(const wchar_t* value);

// Case-insensitive equality of two names, as the installer compares the
// sections of its profile.
bool SameDsnName(const wchar_t* a, const wchar_t* b);

// Reads every slot that the list did not supply from the data source's
// section (named by slot 0), with the defaults of the key table.
void LoadDsnDefaults(DsnAttributeSet* set);

// Writes the data source.  With a null window nothing is shown and only the
// supplied keys are written (a reconfiguration keeps the other stored keys);
// with the dialog's window every key is written and a failure is also
// reported in a message box owned by it.  FALSE when the name is empty or
// rejected (nothing is written then) or a key could not be written; the
// reason is posted as an installer error.
BOOL StoreDsnAttributes(HWND window, DsnAttributeSet* set);

// The warning for a rejected name, composed into text (capacity characters):
// a name too long for the buffer is shortened with "..." so that the
// sentence stays whole.
void ComposeRejectedNameWarning(const wchar_t* name, wchar_t* text, size_t capacity);
