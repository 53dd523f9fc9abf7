// The configuration dialog in a real window: ConfigDSNW runs it modally over
// a parent window on the test's thread while a second thread plays the user
// (finds the dialog, reads and types into its controls, opens Browse, presses
// the buttons).  What the dialog wrote is read back from ODBC.INI through
// the real installer.  The template itself is checked in the module's
// resources.
//
// With LUMETRA_DIALOG_SCREENSHOT set to a file path, the test of a new data
// source saves a picture of the dialog there as a BMP file.
#include <windows.h>

#include <commdlg.h>
#include <dlgs.h>
#include <odbcinst.h>
#include <string.h>
#include <wctype.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "message_box.h"
#include "setup_fixture.h"

namespace {

// The pointer comes from DriverExport at run time, so the compiler cannot check it against the
// module. Parameters and calling convention must be kept equal to those of ConfigDSNW by hand.
typedef BOOL(INSTAPI* ConfigDsnFunction)(HWND, WORD, LPCWSTR, LPCWSTR);

const wchar_t DialogCaption[] = L"Lumetra ODBC DSN Configuration";
const wchar_t OpenCaption[] = L"Open";
const wchar_t WarningCaption[] = L"QEL ODBC Setup";
// What StoredValue is expected to give for a key the section lacks. It differs from the empty text
// expected for a key that is stored empty, such as Description in the test of a new data source.
const std::wstring Absent = L"<absent>";

// Control ids as the dialog's template gives them.
enum {
    // The ids must equal those in the module's resource, because the tests reach the controls
    // through GetDlgItem with them. OK and Cancel have no entry here, as they use the standard
    // IDOK and IDCANCEL.
    NameField = 400, NameLabel = 401, DatabaseField = 402, DatabaseLabel = 403, TimeoutField = 405,
    TimeoutLabel = 406, BrowseButton = 407, StepApiBox = 408, NoWcharBox = 409, SyncPragmaList = 410,
    SyncPragmaLabel = 411, NoTxnBox = 412, LongNamesBox = 413, NoCreatBox = 414, ShortNamesBox = 415,
    LoadExtField = 416, LoadExtLabel = 417
};

// The template: every control, in creation and tab order.
struct TemplateControl {
    int id;
    const wchar_t* className;
    const wchar_t* text;
    // Position and size are in dialog units, as the resource stores them, not in pixels. They can
    // be compared with the template but not with window rectangles.
    short x, y, cx, cy;
    DWORD style;
};

// The template test compares the whole style value, so WS_CHILD has to be part of every entry as
// well. An entry without WS_VISIBLE describes a control that exists but stays hidden, which the
// test of a new data source checks on the real window.
const DWORD Child = WS_CHILD;
// The order of the entries matters twice: the template test reads the resource's items in step
// with this table, and the test of a new data source compares the n-th child window with the n-th
// entry. Moving a control in the template means moving its entry here too.
const TemplateControl TemplateControls[] = {
    {NameField, L"Edit", L"", 82, 20, 140, 12, Child | WS_VISIBLE | WS_BORDER | WS_GROUP | WS_TABSTOP | ES_AUTOHSCROLL},
    {DatabaseField, L"Edit", L"", 82, 36, 140, 12, Child | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
    {BrowseButton, L"Button", L"Browse...", 225, 35, 40, 14, Child | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {TimeoutField, L"Edit", L"", 82, 51, 53, 12, Child | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
    {NoTxnBox, L"Button", L"No TXN", 170, 50, 52, 15, Child | WS_TABSTOP | BS_AUTOCHECKBOX},
    {StepApiBox, L"Button", L"Step API", 224, 50, 52, 15, Child | WS_TABSTOP | BS_AUTOCHECKBOX},
    {SyncPragmaList, L"ComboBox", L"", 82, 53, 69, 52,
     Child | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWN | CBS_HASSTRINGS},
    {IDOK, L"Button", L"OK", 175, 72, 40, 14, Child | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {IDCANCEL, L"Button", L"Cancel", 225, 72, 40, 14, Child | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {NameLabel, L"Static", L"Data Source Name:", 6, 22, 73, 9, Child | WS_VISIBLE | SS_RIGHT},
    {DatabaseLabel, L"Static", L"Database Name:", 7, 38, 71, 9, Child | WS_VISIBLE | SS_RIGHT},
    {SyncPragmaLabel, L"Static", L"Sync.Mode:", 6, 56, 72, 9, Child | SS_RIGHT},
    {ShortNamesBox, L"Button", L"Short Column Names", 170, 51, 95, 15, Child | WS_TABSTOP | BS_AUTOCHECKBOX},
    {LongNamesBox, L"Button", L"Long Column Names", 170, 55, 95, 15, Child | WS_TABSTOP | BS_AUTOCHECKBOX},
    {NoCreatBox, L"Button", L"Don't Create Database", 170, 59, 95, 15, Child | WS_TABSTOP | BS_AUTOCHECKBOX},
    {NoWcharBox, L"Button", L"No WCHAR", 170, 55, 52, 15, Child | WS_TABSTOP | BS_AUTOCHECKBOX},
    {LoadExtLabel, L"Static", L"Load Extensions:", 6, 57, 73, 9, Child | SS_RIGHT},
    {LoadExtField, L"Edit", L"", 82, 55, 185, 12, Child | WS_BORDER | WS_GROUP | WS_TABSTOP | ES_AUTOHSCROLL},
    {TimeoutLabel, L"Static", L"Lock Timeout [ms]:", 6, 53, 73, 9, Child | SS_RIGHT},
};

// Reads the parts of an extended dialog template in order.
struct TemplateReader {
    // Each read moves this past what it returned. The fields therefore have to be read in exactly
    // the template's order and width, since one read too many or too few shifts everything that
    // follows.
    const BYTE* at;

    WORD Word() {
        WORD value;
        // Copying the bytes avoids reading through a cast pointer, so the value need not be
        // aligned for its type.
        memcpy(&value, at, sizeof(value));
        at += sizeof(value);
        return value;
    }
    DWORD Dword() {
        DWORD value;
        memcpy(&value, at, sizeof(value));
        at += sizeof(value);
        return value;
    }
    BYTE Byte() { return *at++; }
    std::wstring String() {
        std::wstring text;
        // The terminating zero word is consumed too, which leaves the reader at the next field. An
        // empty string still takes up one word.
        for (WORD c = Word(); c != 0; c = Word()) text += static_cast<wchar_t>(c);
        return text;
    }
    // A name or an ordinal; an ordinal of a predefined class becomes its name.
    std::wstring NameOrOrdinal() {
        WORD first;
        // This looks at the first word without moving on, because it decides between three
        // layouts. Zero means nothing is given and takes one word, 0xFFFF is followed by an
        // ordinal and takes two, and anything else is already the first character that String has
        // to return.
        memcpy(&first, at, sizeof(first));
        if (first == 0) {
            Word();
            return std::wstring();
        }
        if (first != 0xFFFF) return String();
        Word();
        WORD ordinal = Word();
        static const wchar_t* const classes[] = {L"Button", L"Edit", L"Static", L"ListBox", L"ScrollBar", L"ComboBox"};
        // The predefined classes have consecutive ordinals, so 0x81 picks index 1, L"Edit". Any
        // other ordinal becomes text such as L"#200", which shows up readably in a failed
        // comparison.
        if (ordinal >= 0x80 && ordinal <= 0x85) return classes[ordinal - 0x80];
        return L"#" + std::to_wstring(ordinal);
    }
    // Each control's entry starts on a four-byte boundary counted from the start of the template.
    // An offset of 70 moves on to 72, while an offset of 72 stays where it is.
    void AlignDword(const BYTE* base) {
        while ((at - base) % 4 != 0) ++at;
    }
};

// Window class names do not depend on case, and the resource or the window may spell them
// differently from the table. Both sides of such a comparison go through here.
std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = towlower(c);
    return text;
}

// Text typed into an edit field key by key, as a user would.
void Type(HWND field, const std::wstring& text) {
    // WM_CHAR takes the path of real typing, so the field's length limit applies, which text set
    // with SetDlgItemTextW would bypass. SendMessageW returns after the dialog's thread has
    // handled the character, so the caller can check the result at once.
    for (wchar_t c : text) SendMessageW(field, WM_CHAR, c, 1);
}

void ClearField(HWND field) {
    // The range 0 to -1 selects the whole text, and the backspace that follows deletes the
    // selection. On an empty field the pair changes nothing.
    SendMessageW(field, EM_SETSEL, 0, -1);
    SendMessageW(field, WM_CHAR, VK_BACK, 1);
}

bool IsChecked(HWND dialog, int id) { return SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }

std::wstring SelectedSyncMode(HWND dialog) {
    LRESULT selected = SendDlgItemMessageW(dialog, SyncPragmaList, CB_GETCURSEL, 0, 0);
    // Having no selected item is a valid state of this list, and the test with the stored mode
    // "fast" relies on telling it apart from an item's text.
    if (selected == CB_ERR) return L"<none>";
    // CB_GETLBTEXT is not told the size of the buffer, so this array must be larger than the
    // longest item in the list, including its terminator.
    wchar_t text[32] = L"";
    SendDlgItemMessageW(dialog, SyncPragmaList, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(text));
    return text;
}

// Waits until the window is gone; false after the time-out.
bool WaitUntilClosed(HWND window, DWORD timeoutMs = 10000) {
    DWORD start = GetTickCount();
    while (IsWindow(window)) {
        // The unsigned difference stays right when the tick counter wraps. With a start of
        // 0xFFFFFFF0 and a current value of 0x10 it gives 32 milliseconds.
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(20);
    }
    return true;
}

// Saves what the window shows as a 24-bit BMP file.
void SaveWindowPicture(HWND window, const std::wstring& path) {
    RECT frame;
    GetWindowRect(window, &frame);
    int width = frame.right - frame.left, height = frame.bottom - frame.top;
    // The window DC covers the caption and the borders as well as the client area, which matches
    // the size taken from GetWindowRect.
    HDC source = GetWindowDC(window);
    HDC memory = CreateCompatibleDC(source);
    HBITMAP bitmap = CreateCompatibleBitmap(source, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
    // GetDIBits requires that the bitmap is not selected into a device context, so the old object
    // goes back in before the pixels are read.
    SelectObject(memory, old);
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = width;
    // A positive height asks for the rows from bottom to top, the usual order in a BMP file, so
    // the pixels can be written just as they arrive.
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // Rows of a bitmap are padded to a multiple of four bytes. A width of 101 pixels needs 303
    // bytes, and (303 + 3) & ~3 gives 304.
    DWORD rowSize = (width * 3 + 3) & ~3u;
    std::vector<BYTE> pixels(rowSize * height);
    GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    BITMAPFILEHEADER header = {};
    header.bfType = 0x4D42;
    // The pixels follow directly after the two headers. A 24-bit picture has no colour table, so
    // the offset is 14 + 40 = 54 bytes.
    header.bfOffBits = sizeof(header) + sizeof(info);
    header.bfSize = header.bfOffBits + static_cast<DWORD>(pixels.size());
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // A path that cannot be opened just leaves no picture. The picture is an aid for people and
    // does not decide the test's result.
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, &header, sizeof(header), &written, nullptr);
        WriteFile(file, &info, sizeof(info), &written, nullptr);
        WriteFile(file, pixels.data(), static_cast<DWORD>(pixels.size()), &written, nullptr);
        CloseHandle(file);
    }
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, source);
}

// The driver folder, the loaded export and the two database paths are static, so they are prepared
// once and shared by all tests of the suite. The data sources are not reset between tests, which
// is why the tests use names of their own.
class DsnDialog : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new DriverFolder(PrepareDriverFolder("dsn-dialog"));
        // Registration lets the installer find this module by the driver's name, which the tests
        // that go through SQLConfigDataSourceW depend on.
        RegisterSetupDriver(*folder);
        configDsn = DriverExport<ConfigDsnFunction>(*folder, "ConfigDSNW");
        databaseA = folder->path + L"\\first.mdb";
        databaseB = folder->path + L"\\second.mdb";
        // Both database files are made as empty files, so the paths name something that exists
        // when they are shown or chosen in the Open dialog.
        for (const std::wstring& path : {databaseA, databaseB}) {
            HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            CloseHandle(file);
        }
    }

    static void TearDownTestSuite() {
        // Unloading needs the folder object, so it comes before the delete.
        UnloadDriver(*folder);
        delete folder;
        folder = nullptr;
    }

    // A failed assertion here keeps the test body from running, and so from calling through a null
    // pointer.
    void SetUp() override { ASSERT_NE(configDsn, nullptr); }

    // Calls ConfigDSNW with a parent window while user plays the dialog from
    // another thread.  Should the dialog still be open afterwards, it is
    // cancelled so that the call returns.
    // With throughInstaller the request goes to SQLConfigDataSourceW, which
    // hands it with the window to the registered setup module (this build).
    static BOOL RunDialog(WORD request, const std::wstring& list, const std::function<void(HWND)>& user,
                          bool throughInstaller = false) {
        HWND parent = CreateWindowW(L"STATIC", L"ODBC Data Source Administrator", WS_OVERLAPPEDWINDOW, 0, 0, 300,
                                    200, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(parent, nullptr);
        // The thread has to start before the call below, because that call does not return while
        // the modal dialog is open. The lambda captures locals by reference, which holds because
        // the thread is joined before they go out of scope.
        std::thread player([&] {
            HWND dialog = WaitForDialog(DialogCaption);
            if (dialog == nullptr) {
                ADD_FAILURE() << "the dialog did not appear";
                return;
            }
            EXPECT_EQ(parent, GetWindow(dialog, GW_OWNER));
            user(dialog);
            // An ASSERT that fails inside user leaves just that function, so control still arrives
            // here. With OK or Cancel never pressed, the wait runs out after five seconds, the
            // failure is recorded, and the cancel releases the test's thread.
            if (!WaitUntilClosed(dialog, 5000)) {
                ADD_FAILURE() << "the dialog stayed open";
                PressDialogButton(dialog, IDCANCEL);
            }
        });
        BOOL result = throughInstaller ? SQLConfigDataSourceW(parent, request, SetupTestDriver, list.c_str())
                                       : configDsn(parent, request, SetupTestDriver, list.c_str());
        // Joining first keeps the parent window alive while the player may still compare it with
        // the dialog's owner, and makes sure that the player's checks are finished before the
        // caller goes on.
        player.join();
        DestroyWindow(parent);
        return result;
    }

    static DriverFolder* folder;
    static ConfigDsnFunction configDsn;
    static std::wstring databaseA, databaseB;
};

DriverFolder* DsnDialog::folder = nullptr;
ConfigDsnFunction DsnDialog::configDsn = nullptr;
std::wstring DsnDialog::databaseA, DsnDialog::databaseB;

}  // namespace

TEST_F(DsnDialog, TheTemplateIsInTheModulesResources) {
    // The number of the resource type is spelled out because RT_DIALOG has the character type of
    // the build and fits FindResourceW only in a Unicode build.
    HRSRC found = FindResourceW(folder->module, MAKEINTRESOURCEW(105), MAKEINTRESOURCEW(5) /* RT_DIALOG */);
    ASSERT_NE(found, nullptr);
    const BYTE* base = static_cast<const BYTE*>(LockResource(LoadResource(folder->module, found)));
    ASSERT_NE(base, nullptr);
    TemplateReader reader{base};
    EXPECT_EQ(1, reader.Word());        // version
    EXPECT_EQ(0xFFFF, reader.Word());   // extended template
    EXPECT_EQ(0u, reader.Dword());      // help id
    EXPECT_EQ(0u, reader.Dword());      // extended style
    // DS_SETFONT does more than set a style here. It is the reason that the font's size, weight,
    // italic flag, character set and face name follow the caption, so the reads below depend on
    // it.
    EXPECT_EQ(static_cast<DWORD>(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT |
                                 DS_CENTER),
              reader.Dword());
    WORD count = reader.Word();
    // The loop below reads one entry for each row of the table, so a different count must stop the
    // test before it reads something that is not a control.
    ASSERT_EQ(19, count);
    // Position and size are signed fields, so the word is converted to short before the
    // comparison.
    EXPECT_EQ(65, static_cast<short>(reader.Word()));
    EXPECT_EQ(43, static_cast<short>(reader.Word()));
    EXPECT_EQ(277, static_cast<short>(reader.Word()));
    EXPECT_EQ(97, static_cast<short>(reader.Word()));
    EXPECT_EQ(L"", reader.NameOrOrdinal());  // menu
    EXPECT_EQ(L"", reader.NameOrOrdinal());  // window class
    EXPECT_EQ(DialogCaption, reader.String());
    EXPECT_EQ(8, reader.Word());   // points
    EXPECT_EQ(0, reader.Word());   // weight
    EXPECT_EQ(0, reader.Byte());   // italic
    EXPECT_EQ(0, reader.Byte());   // character set
    EXPECT_EQ(L"MS Shell Dlg", reader.String());
    for (const TemplateControl& want : TemplateControls) {
        reader.AlignDword(base);
        EXPECT_EQ(0u, reader.Dword()) << want.id;  // help id
        EXPECT_EQ(0u, reader.Dword()) << want.id;  // extended style
        EXPECT_EQ(want.style, reader.Dword()) << want.id;
        EXPECT_EQ(want.x, static_cast<short>(reader.Word())) << want.id;
        EXPECT_EQ(want.y, static_cast<short>(reader.Word())) << want.id;
        EXPECT_EQ(want.cx, static_cast<short>(reader.Word())) << want.id;
        EXPECT_EQ(want.cy, static_cast<short>(reader.Word())) << want.id;
        EXPECT_EQ(static_cast<DWORD>(want.id), reader.Dword());
        EXPECT_EQ(Lower(want.className), Lower(reader.NameOrOrdinal())) << want.id;
        EXPECT_EQ(want.text, reader.NameOrOrdinal()) << want.id;
        WORD extra = reader.Word();
        // A control can carry creation data after its text, preceded by its size in bytes.
        // Skipping it leads to the next entry, which AlignDword then rounds up to.
        reader.at += extra;
    }
}

TEST_F(DsnDialog, ANewDataSourceTypedInAndBrowsedFor) {
    BOOL result = RunDialog(ODBC_ADD_DSN, AttributeList({}), [&](HWND dialog) {
        EXPECT_EQ(DialogCaption, WindowCaption(dialog));
        // The children in template order, shown or hidden as designed.
        std::vector<int> ids;
        // Walking the siblings from the first child gives the order in which the dialog created
        // its controls, since nothing has moved them since.
        for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
            ids.push_back(GetDlgCtrlID(child));
        }
        // The ids index the table in the loop below, so the count must be right before going on.
        ASSERT_EQ(19u, ids.size());
        for (size_t i = 0; i < ids.size(); ++i) {
            const TemplateControl& want = TemplateControls[i];
            EXPECT_EQ(want.id, ids[i]);
            HWND control = GetDlgItem(dialog, want.id);
            // IsWindowVisible also requires the parent to be visible, so a control without
            // WS_VISIBLE must give false and the others true only once the dialog itself is shown.
            EXPECT_EQ((want.style & WS_VISIBLE) != 0, IsWindowVisible(control) != FALSE) << want.id;
            wchar_t className[32] = L"";
            GetClassNameW(control, className, 32);
            EXPECT_EQ(Lower(want.className), Lower(className)) << want.id;
        }
        EXPECT_EQ(L"Data Source Name:", DialogItemText(dialog, NameLabel));
        EXPECT_EQ(L"Database Name:", DialogItemText(dialog, DatabaseLabel));
        EXPECT_EQ(L"Browse...", DialogItemText(dialog, BrowseButton));
        // OK follows the name field.
        HWND name = GetDlgItem(dialog, NameField);
        HWND ok = GetDlgItem(dialog, IDOK);
        EXPECT_EQ(L"", DialogItemText(dialog, NameField));
        EXPECT_FALSE(IsWindowEnabled(ok));
        Type(name, L"D");
        EXPECT_TRUE(IsWindowEnabled(ok));
        ClearField(name);
        EXPECT_EQ(L"", DialogItemText(dialog, NameField));
        EXPECT_FALSE(IsWindowEnabled(ok));
        // Typing stops at 32 characters.
        Type(name, L"Dialog New Data Source and then some more");
        // The typed text has 41 characters. The 32 that remain include the space after "then", and
        // the last nine, "some more", are refused by the field.
        EXPECT_EQ(L"Dialog New Data Source and then ", DialogItemText(dialog, NameField));
        ClearField(name);
        Type(name, L"Dialog New");
        EXPECT_TRUE(IsWindowEnabled(ok));
        // Tab order over the controls that are shown and enabled.
        std::vector<int> tabs;
        HWND at = name;
        // Five controls can be reached, so the sixth entry shows that the order wraps around to
        // the name field. OK is among them because a name has just been typed; with an empty name
        // it would be disabled and skipped.
        for (int i = 0; i < 6; ++i) {
            tabs.push_back(GetDlgCtrlID(at));
            at = GetNextDlgTabItem(dialog, at, FALSE);
        }
        EXPECT_EQ((std::vector<int>{NameField, DatabaseField, BrowseButton, IDOK, IDCANCEL, NameField}), tabs);
        HWND database = GetDlgItem(dialog, DatabaseField);
        Type(database, databaseA);
        EXPECT_EQ(databaseA, DialogItemText(dialog, DatabaseField));

        wchar_t picture[MAX_PATH];
        if (GetEnvironmentVariableW(L"LUMETRA_DIALOG_SCREENSHOT", picture, MAX_PATH) > 0) {
            UpdateWindow(dialog);
            // The picture is copied from what is on the screen, so the dialog gets some time to
            // finish painting first.
            Sleep(300);
            SaveWindowPicture(dialog, picture);
        }

        // Browse starts from the path the data source had, none here, not
        // from what was typed; cancelling it leaves the field alone.
        PressDialogButton(dialog, BrowseButton);
        HWND open = WaitForDialog(OpenCaption);
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(dialog, GetWindow(open, GW_OWNER));
        // In the common file dialog cmb13 is the file name box, cmb1 the list of file types and
        // cmb2 the box with the current folder.
        EXPECT_EQ(L"", DialogItemText(open, cmb13));
        // The file types: both generations of Access files first.
        HWND types = GetDlgItem(open, cmb1);
        std::vector<std::wstring> offered;
        for (LRESULT i = 0; i < SendMessageW(types, CB_GETCOUNT, 0, 0); ++i) {
            wchar_t item[128] = {};
            SendMessageW(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
            offered.push_back(item);
        }
        EXPECT_EQ((std::vector<std::wstring>{L"Access databases (*.mdb;*.accdb)", L"Access 2007 and later (*.accdb)",
                                             L"Access 2003 and earlier (*.mdb)"}),
                  offered);
        EXPECT_EQ(0, SendMessageW(types, CB_GETCURSEL, 0, 0));
        PressDialogButton(open, IDCANCEL);
        // The Open dialog is modal to this one, so OK may be pressed only after it has gone.
        EXPECT_TRUE(WaitUntilClosed(open));
        EXPECT_EQ(databaseA, DialogItemText(dialog, DatabaseField));
        PressDialogButton(dialog, IDOK);
    });
    EXPECT_TRUE(result);
    EXPECT_EQ(SetupTestDriver, RegisteredDriver(L"Dialog New"));
    // The dialog writes every key: the defaults, and flags as "0" or "1".
    const std::pair<const wchar_t*, std::wstring> written[] = {
        {L"DBQ", databaseA},      {L"Description", L""}, {L"Timeout", L"100000"}, {L"StepAPI", L"0"},
        {L"SyncPragma", L"NORMAL"}, {L"NoTXN", L"0"},      {L"ShortNames", L"0"},   {L"LongNames", L"0"},
        {L"NoCreat", L"0"},       {L"NoWCHAR", L"0"},    {L"LoadExt", L""},
    };
    for (const auto& key : written) EXPECT_EQ(key.second, StoredValue(L"Dialog New", key.first)) << key.first;
}

TEST_F(DsnDialog, AnExistingDataSourceRidesThroughTheHiddenControls) {
    // The flags are stored in several spellings to show how they are read: "yes", "True" and "7"
    // set a box, while "no", an empty value and the missing NoWCHAR leave it clear. The sync mode
    // is in lower case and still selects the item OFF.
    MakeDataSource(L"Dialog Existing",
                   {{L"DBQ", databaseA}, {L"Description", L"Kept words"}, {L"Timeout", L"5"},
                    {L"StepAPI", L"yes"}, {L"NoTXN", L"no"}, {L"ShortNames", L"True"}, {L"LongNames", L""},
                    {L"NoCreat", L"7"}, {L"SyncPragma", L"off"}, {L"LoadExt", L"ext.dll"}});
    BOOL result = RunDialog(ODBC_CONFIG_DSN, AttributeList({L"DSN=Dialog Existing"}), [&](HWND dialog) {
        EXPECT_EQ(L"Dialog Existing", DialogItemText(dialog, NameField));
        EXPECT_EQ(databaseA, DialogItemText(dialog, DatabaseField));
        EXPECT_EQ(L"5", DialogItemText(dialog, TimeoutField));
        EXPECT_EQ(L"ext.dll", DialogItemText(dialog, LoadExtField));
        EXPECT_TRUE(IsChecked(dialog, StepApiBox));
        EXPECT_FALSE(IsChecked(dialog, NoTxnBox));
        EXPECT_TRUE(IsChecked(dialog, ShortNamesBox));
        EXPECT_FALSE(IsChecked(dialog, LongNamesBox));
        EXPECT_TRUE(IsChecked(dialog, NoCreatBox));
        EXPECT_FALSE(IsChecked(dialog, NoWcharBox));
        EXPECT_EQ(L"OFF", SelectedSyncMode(dialog));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));

        // Browse shows the stored path; the file chosen there becomes the
        // database path.
        PressDialogButton(dialog, BrowseButton);
        HWND open = WaitForDialog(OpenCaption);
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(L"first.mdb", DialogItemText(open, cmb13));
        // The folder box shows the last part of the path only, so for C:\work\setup the expected
        // text would be "setup".
        std::wstring folderName = folder->path.substr(folder->path.rfind(L'\\') + 1);
        EXPECT_EQ(folderName, DialogItemText(open, cmb2));
        SetDlgItemTextW(open, cmb13, databaseB.c_str());
        PressDialogButton(open, IDOK);
        EXPECT_TRUE(WaitUntilClosed(open));
        EXPECT_EQ(databaseB, DialogItemText(dialog, DatabaseField));
        PressDialogButton(dialog, IDOK);
    });
    EXPECT_TRUE(result);
    // Flags come back normalised, so "yes", "True" and "7" are all stored as "1" and the empty
    // LongNames as "0". Description has no control in the template, yet its text must survive the
    // rewriting of the data source.
    const std::pair<const wchar_t*, std::wstring> written[] = {
        {L"DBQ", databaseB},  {L"Description", L"Kept words"}, {L"Timeout", L"5"}, {L"StepAPI", L"1"},
        {L"SyncPragma", L"OFF"}, {L"NoTXN", L"0"}, {L"ShortNames", L"1"}, {L"LongNames", L"0"},
        {L"NoCreat", L"1"},   {L"NoWCHAR", L"0"}, {L"LoadExt", L"ext.dll"},
    };
    for (const auto& key : written) EXPECT_EQ(key.second, StoredValue(L"Dialog Existing", key.first)) << key.first;
}

TEST_F(DsnDialog, ASyncModeNoItemBeginsWithIsWrittenBackUnchanged) {
    MakeDataSource(L"Dialog Fast", {{L"SyncPragma", L"fast"}, {L"StepAPI", L""}});
    BOOL result = RunDialog(ODBC_CONFIG_DSN, AttributeList({L"DSN=Dialog Fast"}), [&](HWND dialog) {
        // With no item selected, the stored text has to be kept by some way other than the
        // selection. Writing back a default such as NORMAL would change a setting the user never
        // touched.
        EXPECT_EQ(L"<none>", SelectedSyncMode(dialog));
        EXPECT_FALSE(IsChecked(dialog, StepApiBox));
        PressDialogButton(dialog, IDOK);
    });
    EXPECT_TRUE(result);
    EXPECT_EQ(L"fast", StoredValue(L"Dialog Fast", L"SyncPragma"));
    EXPECT_EQ(L"0", StoredValue(L"Dialog Fast", L"StepAPI"));
}

TEST_F(DsnDialog, RenamingRemovesTheOldNameOnly) {
    MakeDataSource(L"Dialog Old", {{L"DBQ", databaseA}});
    BOOL result = RunDialog(ODBC_CONFIG_DSN, AttributeList({L"DSN=Dialog Old"}), [&](HWND dialog) {
        ClearField(GetDlgItem(dialog, NameField));
        Type(GetDlgItem(dialog, NameField), L"Dialog Renamed");
        PressDialogButton(dialog, IDOK);
    });
    EXPECT_TRUE(result);
    EXPECT_EQ(SetupTestDriver, RegisteredDriver(L"Dialog Renamed"));
    EXPECT_EQ(databaseA, StoredValue(L"Dialog Renamed", L"DBQ"));
    // The new name must hold the settings and the old one must be gone, otherwise renaming would
    // leave a copy behind.
    EXPECT_EQ(L"", RegisteredDriver(L"Dialog Old"));

    // A change of case only is the same data source.
    MakeDataSource(L"Dialog Case", {{L"DBQ", databaseA}});
    // Section names in the INI file do not depend on case. If the old name were removed after the
    // new one was written, as in a real rename, the data source just stored would vanish.
    result = RunDialog(ODBC_CONFIG_DSN, AttributeList({L"DSN=Dialog Case"}), [&](HWND dialog) {
        ClearField(GetDlgItem(dialog, NameField));
        Type(GetDlgItem(dialog, NameField), L"DIALOG CASE");
        PressDialogButton(dialog, IDOK);
    });
    EXPECT_TRUE(result);
    EXPECT_EQ(SetupTestDriver, RegisteredDriver(L"Dialog Case"));
    EXPECT_EQ(databaseA, StoredValue(L"Dialog Case", L"DBQ"));
}

TEST_F(DsnDialog, RenamingFromANameTooLongForTheInstallerRemovesNoOtherDataSource) {
    // A stored data source whose name is the first 32 characters of the
    // name the list supplies.
    const std::wstring stored = L"Dialog Long Name Prefix 32 chars";
    ASSERT_EQ(32u, stored.size());
    MakeDataSource(stored, {{L"DBQ", databaseA}});
    // Cutting this name to 32 characters gives exactly the stored name. If the dialog removed the
    // old name in its cut form, it would delete a data source that the request never named.
    const std::wstring supplied = stored + L" and more";
    BOOL result = RunDialog(ODBC_CONFIG_DSN, AttributeList({L"DSN=" + supplied}), [&](HWND dialog) {
        // The limit binds typing only: the whole name shows.
        EXPECT_EQ(supplied, DialogItemText(dialog, NameField));
        ClearField(GetDlgItem(dialog, NameField));
        Type(GetDlgItem(dialog, NameField), L"Dialog Long Renamed");
        PressDialogButton(dialog, IDOK);
    });
    EXPECT_TRUE(result);
    EXPECT_EQ(SetupTestDriver, RegisteredDriver(L"Dialog Long Renamed"));
    EXPECT_EQ(SetupTestDriver, RegisteredDriver(stored));
    EXPECT_EQ(databaseA, StoredValue(stored, L"DBQ"));
}

// Nothing was written, so the request failed: the dialog closes after its
// warning and ConfigDSNW answers FALSE, also to the installer's caller.
TEST_F(DsnDialog, ARejectedNameIsReportedAndTheRequestFails) {
    const std::wstring tail = L" cannot be used as a data source name.";
    const std::wstring longName(300, L'L');
    const struct {
        std::wstring name;
        std::wstring warning;
        bool throughInstaller;
    } cases[] = {
        {L"Dialog[Bad]", L"Dialog[Bad]" + tail, false},
        {L"Dialog[Bad]", L"Dialog[Bad]" + tail, true},
        // Shortened to fit the warning's 255 characters.
        {longName, longName.substr(0, 255 - tail.size() - 3) + L"..." + tail, false},
    };
    for (const auto& c : cases) {
        BOOL result = RunDialog(ODBC_ADD_DSN, AttributeList({L"DSN=" + c.name, L"DBQ=" + databaseA}), [&](HWND dialog) {
            PressDialogButton(dialog, IDOK);
            HWND box = WaitForDialog(WarningCaption);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(dialog, GetWindow(box, GW_OWNER));
            // Dismissing the warning is the last thing the player does. The dialog must then close
            // without another press, or RunDialog reports that it stayed open.
            MessageBoxSeen seen = DismissMessageBox(WarningCaption);
            EXPECT_EQ(c.warning, seen.text);
        }, c.throughInstaller);
        EXPECT_FALSE(result);
        EXPECT_EQ(L"", RegisteredDriver(c.name));
    }
}

TEST_F(DsnDialog, TheDefaultDataSourceKeepsItsName) {
    MakeDataSource(L"Default", {{L"DBQ", databaseA}});
    BOOL result = RunDialog(ODBC_CONFIG_DSN, AttributeList({L"DSN=default"}), [&](HWND dialog) {
        // The request spells the name in lower case while the stored one is "Default", so the
        // special treatment must not depend on case.
        EXPECT_EQ(L"default", DialogItemText(dialog, NameField));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, NameField)));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, NameLabel)));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
        // Even a name put there some other way is not read back.
        SetDlgItemTextW(dialog, NameField, L"Not Default");
        SetDlgItemTextW(dialog, DatabaseField, databaseB.c_str());
        PressDialogButton(dialog, IDOK);
    });
    EXPECT_TRUE(result);
    EXPECT_EQ(databaseB, StoredValue(L"Default", L"DBQ"));
    EXPECT_EQ(SetupTestDriver, RegisteredDriver(L"Default"));
    EXPECT_EQ(L"", RegisteredDriver(L"Not Default"));
}

TEST_F(DsnDialog, TheInstallerShowsTheDialogForAWindow) {
    BOOL result = RunDialog(ODBC_ADD_DSN, AttributeList({L"DSN=Dialog Installer", L"DBQ=" + databaseA}),
                            [&](HWND dialog) {
                                EXPECT_EQ(L"Dialog Installer", DialogItemText(dialog, NameField));
                                EXPECT_EQ(databaseA, DialogItemText(dialog, DatabaseField));
                                PressDialogButton(dialog, IDOK);
                            },
                            true);
    EXPECT_TRUE(result);
    EXPECT_EQ(SetupTestDriver, RegisteredDriver(L"Dialog Installer"));
    EXPECT_EQ(databaseA, StoredValue(L"Dialog Installer", L"DBQ"));
    // The list names no time-out, so this value can come only from the dialog's defaults.
    EXPECT_EQ(L"100000", StoredValue(L"Dialog Installer", L"Timeout"));

    // Cancelling must reach the installer's caller as a failure too, not just the direct caller of
    // ConfigDSNW.
    result = RunDialog(ODBC_CONFIG_DSN, AttributeList({L"DSN=Dialog Installer"}),
                       [&](HWND dialog) { PressDialogButton(dialog, IDCANCEL); }, true);
    EXPECT_FALSE(result);
}

TEST_F(DsnDialog, CancelWritesNothing) {
    MakeDataSource(L"Dialog Cancel", {{L"DBQ", databaseA}});
    BOOL result = RunDialog(ODBC_CONFIG_DSN, AttributeList({L"DSN=Dialog Cancel"}), [&](HWND dialog) {
        ClearField(GetDlgItem(dialog, NameField));
        Type(GetDlgItem(dialog, NameField), L"Dialog Cancelled");
        SetDlgItemTextW(dialog, DatabaseField, databaseB.c_str());
        PressDialogButton(dialog, IDCANCEL);
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(databaseA, StoredValue(L"Dialog Cancel", L"DBQ"));
    // OK writes every key, including Timeout, which this data source was made without. Its absence
    // shows that the section was not rewritten with the same values.
    EXPECT_EQ(Absent, StoredValue(L"Dialog Cancel", L"Timeout"));
    EXPECT_EQ(L"", RegisteredDriver(L"Dialog Cancelled"));
}
