// Unicode text to the console or to a pipe: a console gets the characters
// themselves, a file or pipe gets UTF-8.
#pragma once

#include <windows.h>

#include <string>

void WriteText(DWORD standardHandle, const std::wstring& text);
inline void WriteOut(const std::wstring& text) { WriteText(STD_OUTPUT_HANDLE, text); }
inline void WriteError(const std::wstring& text) { WriteText(STD_ERROR_HANDLE, text); }

// Reads standard input to its end as UTF-8.
std::wstring ReadAllInput();

// The number of columns a text takes in a terminal: wide (East Asian)
// characters take two.
size_t DisplayWidth(const std::wstring& text);
