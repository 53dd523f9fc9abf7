// Whole files read and written as bytes, for tests that compare or plant
// files (call logs, scripts, installed copies).
#pragma once

#include <string>

// The file's bytes; empty when it cannot be opened.  Opened with every
// sharing mode, so that a file another process still writes can be read.
std::string ReadFileText(const std::wstring& path);

// Replaces the file with the bytes; fails the test when it cannot be created.
void WriteFileText(const std::wstring& path, const std::string& text);
