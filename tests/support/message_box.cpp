#include "message_box.h"

HWND WaitForDialog(const wchar_t* caption, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        HWND dialog = FindWindowW(L"#32770", caption);
        if (dialog != nullptr && IsWindowVisible(dialog)) return dialog;
        if (GetTickCount() - start > timeoutMs) return nullptr;
        Sleep(20);
    }
}

std::wstring DialogItemText(HWND dialog, int controlId) {
    wchar_t text[4096] = L"";
    GetDlgItemTextW(dialog, controlId, text, 4096);
    return text;
}

std::wstring WindowCaption(HWND window) {
    wchar_t text[1024] = L"";
    GetWindowTextW(window, text, 1024);
    return text;
}

void PressDialogButton(HWND dialog, int buttonId) {
    // Posted, so that a dialog of another thread or process handles it in
    // its own message loop.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, buttonId)));
}

MessageBoxSeen DismissMessageBox(const wchar_t* caption, DWORD timeoutMs) {
    MessageBoxSeen seen;
    HWND box = WaitForDialog(caption, timeoutMs);
    if (box == nullptr) return seen;
    seen.caption = WindowCaption(box);
    seen.text = DialogItemText(box, 0xFFFF);
    PressDialogButton(box, IDOK);
    // Gone before the next one is looked for.
    for (int i = 0; i < 250 && IsWindow(box); ++i) Sleep(20);
    return seen;
}
