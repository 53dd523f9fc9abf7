/*
 * Redirects a loaded module's message boxes to a recorder and answers the real dialogs from a
 * second thread, so that a test can run calls that would otherwise wait for a user. The recorder
 * is a plain function with no object behind it, so its lists are file-wide and each new log
 * empties them; only one log can be alive at a time. The constructor finds the real functions
 * before it patches the module, because the replacements call through them. The destructor joins
 * the watcher before it puts the imports back.
 */
#include "install_support.h"

#include <gtest/gtest.h>

#include <string.h>

#include "driver_folder.h"
#include "message_box.h"

namespace {

typedef int(WINAPI* MessageBoxFunction)(HWND, LPCWSTR, LPCWSTR, UINT);

// Guards both lists and also stop_, which the test's thread sets and the watcher reads.
std::mutex LogLock;
std::vector<MessageBoxRecord> RecordedBoxes;
std::vector<WindowSeen> SeenWindows;
MessageBoxFunction RealMessageBox = nullptr;

// The lock is released before the real box opens, because that call blocks until a button is
// pressed. The watcher needs the same lock before it can press the button, so holding it here
// would deadlock. A null caption or text is recorded as empty but passed on unchanged.
int WINAPI RecordingMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags) {
    {
        std::lock_guard<std::mutex> hold(LogLock);
        MessageBoxRecord record;
        record.owner = owner;
        record.caption = caption != nullptr ? caption : L"";
        record.text = text != nullptr ? text : L"";
        record.flags = flags;
        RecordedBoxes.push_back(record);
    }
    return RealMessageBox(owner, text, caption, flags);
}

// Replaces the module's import of function from dll; returns what was there.
void* PatchImport(HMODULE module, const char* dll, const char* function, void* replacement) {
    BYTE* base = reinterpret_cast<BYTE*>(module);
    auto dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    for (auto entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name != 0;
         ++entry) {
        if (_stricmp(reinterpret_cast<char*>(base + entry->Name), dll) != 0) continue;
        // Two parallel arrays: the first keeps the imported names, the second holds the addresses
        // the loader filled in. The index found by name in one is the slot to change in the other.
        auto names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal has no name record, so its value must not be followed as an
            // offset.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<char*>(byName->Name), function) != 0) continue;
            DWORD protection = 0;
            // The page with the slot may be read-only once the module is loaded; its former
            // protection comes back after the write.
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &protection);
            void* previous = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), protection, &protection);
            return previous;
        }
    }
    return nullptr;
}

typedef FARPROC(WINAPI* GetProcAddressFunction)(HMODULE, LPCSTR);
GetProcAddressFunction RealGetProcAddress = nullptr;

// The driver imports its window functions on first use: its delay-load
// helper finds them with GetProcAddress, which then hands out the recorder.
FARPROC WINAPI RecordingGetProcAddress(HMODULE module, LPCSTR name) {
    // A caller may pass an ordinal in place of a name: ordinal 5 arrives as the pointer value 5,
    // which strcmp must not read.
    if (reinterpret_cast<ULONG_PTR>(name) > 0xFFFF && strcmp(name, "MessageBoxW") == 0) {
        return reinterpret_cast<FARPROC>(&RecordingMessageBox);
    }
    return RealGetProcAddress(module, name);
}

// Every pointer-sized word of the module's writable sections that holds
// from is made to hold to: a delay-import slot already resolved.
void ReplaceWords(HMODULE module, void* from, void* to) {
    BYTE* base = reinterpret_cast<BYTE*>(module);
    auto nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        if ((section->Characteristics & IMAGE_SCN_MEM_WRITE) == 0) continue;
        void** words = reinterpret_cast<void**>(base + section->VirtualAddress);
        // Whole words only: with 8-byte pointers, a section of 20 bytes gives 2 words and the last
        // 4 bytes are not looked at.
        size_t count = section->Misc.VirtualSize / sizeof(void*);
        for (size_t w = 0; w < count; ++w) {
            if (words[w] == from) words[w] = to;
        }
    }
}

struct DialogSearch {
    HWND found = nullptr;
};

// Called by EnumWindows for one top-level window after another; FALSE ends the search at the first
// match. #32770 is the system's dialog class, which message boxes use.
BOOL CALLBACK FindOwnDialog(HWND window, LPARAM parameter) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    wchar_t className[16] = L"";
    GetClassNameW(window, className, 16);
    if (processId == GetCurrentProcessId() && wcscmp(className, L"#32770") == 0 && IsWindowVisible(window)) {
        reinterpret_cast<DialogSearch*>(parameter)->found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HMODULE PlaceInstallerLibrary(const wchar_t* environmentVariable) {
    wchar_t system[MAX_PATH];
    UINT length = GetSystemDirectoryW(system, MAX_PATH);
    // A result of MAX_PATH or more is the size needed, not a length written, so the buffer would
    // hold no usable path.
    if (length == 0 || length >= MAX_PATH) return nullptr;
    std::wstring target = std::wstring(system) + L"\\odbccp32.dll";
    if (!CopyFileW(BuildFile(environmentVariable).c_str(), target.c_str(), FALSE)) return nullptr;
    return LoadLibraryExW(target.c_str(), nullptr, 0);
}

MessageBoxLog::MessageBoxLog(HMODULE module) : module_(module) {
    {
        std::lock_guard<std::mutex> hold(LogLock);
        RecordedBoxes.clear();
        SeenWindows.clear();
    }
    if (RealMessageBox == nullptr) {
        RealMessageBox = reinterpret_cast<MessageBoxFunction>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "MessageBoxW")));
    }
    if (RealGetProcAddress == nullptr) {
        RealGetProcAddress = reinterpret_cast<GetProcAddressFunction>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetProcAddress")));
    }
    // An import made when the module was loaded, or one made on first use:
    // either the slot is found now, or the resolution hands out the recorder.
    previous_ = PatchImport(module, "user32.dll", "MessageBoxW", reinterpret_cast<void*>(&RecordingMessageBox));
    ReplaceWords(module, reinterpret_cast<void*>(RealMessageBox), reinterpret_cast<void*>(&RecordingMessageBox));
    previousGetProcAddress_ =
        PatchImport(module, "kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(&RecordingGetProcAddress));
    // Either route is enough: an ordinary import gives the first pointer, an import resolved on
    // first use gives the second.
    EXPECT_TRUE(previous_ != nullptr || previousGetProcAddress_ != nullptr) << "the module imports no MessageBoxW";
    watcher_ = std::thread([this] { Watch(); });
}

MessageBoxLog::~MessageBoxLog() {
    {
        std::lock_guard<std::mutex> hold(LogLock);
        stop_ = true;
    }
    watcher_.join();
    if (previous_ != nullptr) PatchImport(module_, "user32.dll", "MessageBoxW", previous_);
    if (previousGetProcAddress_ != nullptr) PatchImport(module_, "kernel32.dll", "GetProcAddress", previousGetProcAddress_);
    // Also resets slots that were resolved to the recorder while the log was alive, which the two
    // calls above do not reach.
    ReplaceWords(module_, reinterpret_cast<void*>(&RecordingMessageBox), reinterpret_cast<void*>(RealMessageBox));
}

void MessageBoxLog::Watch() {
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(LogLock);
            if (stop_) return;
        }
        DialogSearch search;
        EnumWindows(FindOwnDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found == nullptr) {
            Sleep(20);
            continue;
        }
        WindowSeen seen;
        seen.caption = WindowCaption(search.found);
        seen.text = DialogItemText(search.found, 0xFFFF);
        {
            // Recorded before the button is pressed, so the window is already in the list when the
            // module's call returns.
            std::lock_guard<std::mutex> hold(LogLock);
            SeenWindows.push_back(seen);
        }
        PressDialogButton(search.found, IDOK);
        // Waits up to 250 * 20 ms = 5 seconds for the box to close; searching again at once could
        // find the same box and record it twice.
        for (int i = 0; i < 250 && IsWindow(search.found); ++i) Sleep(20);
    }
}

// Returns a copy made under the lock, so the caller can read it while the watcher and recorder go
// on.
std::vector<MessageBoxRecord> MessageBoxLog::Boxes() {
    std::lock_guard<std::mutex> hold(LogLock);
    return RecordedBoxes;
}

std::vector<WindowSeen> MessageBoxLog::Windows() {
    std::lock_guard<std::mutex> hold(LogLock);
    return SeenWindows;
}

// One character out for each wchar_t in; anything from 128 up becomes '?', so the result is for
// messages, not for converting back.
std::string Narrow(const std::wstring& text) {
    std::string narrow;
    for (wchar_t c : text) narrow += c < 128 ? static_cast<char>(c) : '?';
    return narrow;
}

// Widens char by char without decoding, so it suits ASCII text.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// True for a directory as well, since any readable attributes count.
bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

