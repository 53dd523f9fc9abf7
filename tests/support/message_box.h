// Watching a message box or dialog shown by another thread or process.
//
// The windows appear on the test run's X display; a test finds them by
// class and caption, reads their controls and closes them as a user would.
#pragma once

#include <windows.h>

#include <string>

// The top-level dialog window (class "#32770") with the caption, once it
// has appeared; null after timeoutMs.
HWND WaitForDialog(const wchar_t* caption, DWORD timeoutMs = 10000);

// The text of a control of the dialog; a message box shows its text in the
// static control 0xFFFF.
std::wstring DialogItemText(HWND dialog, int controlId);
std::wstring WindowCaption(HWND window);

// Presses the button with the id (IDOK for a message box's OK).
void PressDialogButton(HWND dialog, int buttonId);

// What a message box showed: caption and text; empty when none appeared.
struct MessageBoxSeen {
    std::wstring caption;
    std::wstring text;
};

// Waits for a message box with the caption, reads it and presses OK.
MessageBoxSeen DismissMessageBox(const wchar_t* caption, DWORD timeoutMs = 10000);
