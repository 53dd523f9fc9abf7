// Logging and scripting of the test double's calls.
#include "call_record.h"

#include <stdio.h>
#include <stdlib.h>

// The functions below read these settings without a lock, so they must be filled in before calls
// arrive on several threads.
DoubleSettings Settings;

namespace {

CRITICAL_SECTION LogLock;
// The variable exists for its initialiser, which sets up the lock during static initialisation.
// WriteLogLine must therefore not be called from static initialisers in other files, whose order
// is not fixed.
bool LogLockReady = [] {
    InitializeCriticalSection(&LogLock);
    return true;
}();

// The first conversion call only measures, the second one fills the string. Passing the length
// explicitly keeps embedded zeros. Empty text returns early because the conversion fails on a
// length of zero.
std::string Narrow(const std::wstring& text) {
    if (text.empty()) return std::string();
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(length, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], length, nullptr, nullptr);
    return result;
}

void AppendEscaped(std::string& out, const wchar_t* text, long count) {
    char buffer[8];
    for (long i = 0; i < count; ++i) {
        wchar_t c = text[i];
        if (c == L'\0') {
            out += "\\0";
        } else if (c == L'\\') {
            out += "\\\\";
        } else if (c == L'"') {
            out += "\\\"";
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            snprintf(buffer, sizeof(buffer), "\\u%04x", static_cast<unsigned>(c));
            out += buffer;
        }
    }
}

// Reads a quoted text with the log's escapes; text starts after the quote.
std::wstring Unescape(const std::string& text) {
    std::wstring result;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != '\\' || i + 1 >= text.size()) {
            // Going through unsigned char keeps bytes above 0x7f from being sign-extended. Each
            // byte becomes one character; UTF-8 sequences are not decoded.
            result += static_cast<wchar_t>(static_cast<unsigned char>(c));
            continue;
        }
        char next = text[++i];
        if (next == '0') {
            result += L'\0';
        } else if (next == 'u' && i + 4 < text.size()) {
            // Here i stands on the "u", so the four digits follow it and are skipped afterwards.
            result += static_cast<wchar_t>(strtoul(text.substr(i + 1, 4).c_str(), nullptr, 16));
            i += 4;
        } else {
            // Covers escaped quotes and backslashes, and a "u" with fewer than four characters
            // after it, which stays a plain "u".
            result += static_cast<wchar_t>(next);
        }
    }
    return result;
}

// The "hex:" prefix is optional: "hex:0aff" and "0aff" both give 0x0a, 0xff. An odd last digit is
// ignored.
std::vector<unsigned char> ParseHex(const std::string& text) {
    std::vector<unsigned char> bytes;
    size_t start = text.compare(0, 4, "hex:") == 0 ? 4 : 0;
    for (size_t i = start; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    }
    return bytes;
}

// Base 0 accepts 0x10 as 16, but also reads a leading zero as octal, so 010 is 8. Text that is no
// number gives 0.
long long ParseNumber(const std::string& text) { return strtoll(text.c_str(), nullptr, 0); }

// Fails only when the file cannot be opened; a read error just ends the text early. The sharing
// flags let the script be changed or replaced while it is open here.
bool ReadFileText(const std::wstring& path, std::string* text) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) text->append(buffer, read);
    CloseHandle(file);
    return true;
}

// Splits "name=value name="quoted text" ..." into pairs.
std::vector<std::pair<std::string, std::string>> SplitValues(const std::string& rest) {
    std::vector<std::pair<std::string, std::string>> values;
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && rest[i] == ' ') ++i;
        size_t equals = rest.find('=', i);
        // Trailing text without an equals sign ends the list.
        if (equals == std::string::npos) break;
        std::string name = rest.substr(i, equals - i);
        i = equals + 1;
        std::string value;
        if (i < rest.size() && rest[i] == '"') {
            ++i;
            while (i < rest.size() && rest[i] != '"') {
                // The backslash is copied along with the character it escapes, so an escaped quote
                // does not end the value. Decoding is left to Unescape.
                if (rest[i] == '\\' && i + 1 < rest.size()) value += rest[i++];
                value += rest[i++];
            }
            // The opening quote stays in front as the mark of a text value, which OutWide and
            // OutString look for; the closing one is dropped.
            value = "\"" + value;
            ++i;
        } else {
            size_t end = rest.find(' ', i);
            if (end == std::string::npos) end = rest.size();
            value = rest.substr(i, end - i);
            i = end;
        }
        values.emplace_back(name, value);
    }
    return values;
}

}  // namespace

// The file is opened and closed for every line, and the lock keeps threads from interleaving. If
// it cannot be opened, the line is dropped and the call carries on.
void WriteLogLine(const std::string& line) {
    EnterCriticalSection(&LogLock);
    HANDLE file = CreateFileW(Settings.logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        // Joined first, so that one write carries the line together with its end.
        std::string text = line + "\n";
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
    }
    LeaveCriticalSection(&LogLock);
}

// With duplicate names the first one wins. The pointer refers into values and is valid only while
// this object lives unchanged.
const std::string* ScriptLine::Find(const std::string& name) const {
    for (const auto& value : values) {
        if (value.first == name) return &value.second;
    }
    return nullptr;
}

ScriptLine ReadScriptLine(const std::string& procedure) {
    ScriptLine line;
    std::string text;
    if (!ReadFileText(Settings.directory + L"\\script.txt", &text)) return line;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string row = text.substr(start, end - start);
        if (!row.empty() && row.back() == '\r') row.pop_back();
        // The name must be followed by a blank or the end of the row, so a procedure does not
        // match a longer one that begins with the same letters.
        if (row.compare(0, procedure.size(), procedure) == 0 &&
            (row.size() == procedure.size() || row[procedure.size()] == ' ')) {
            line.values = SplitValues(row.substr(procedure.size()));
            return line;
        }
        start = end + 1;
    }
    return line;
}

// The script is read once here, so later edits do not affect a call in progress. In quiet mode it
// stays empty, which also turns off delays, exceptions and scripted values.
CallRecord::CallRecord(const char* procedure)
    : line_(procedure), script_(Settings.quiet ? ScriptLine() : ReadScriptLine(procedure)) {}

// Appends to the pending line and returns the record for chaining, so the order of the calls is
// the order in the log.
CallRecord& CallRecord::Value(const char* name, long long value) {
    line_ += " " + std::string(name) + "=" + std::to_string(value);
    return *this;
}

CallRecord& CallRecord::Byte(const char* name, const unsigned char* value) {
    char buffer[8];
    snprintf(buffer, sizeof(buffer), "0x%02x", *value);
    line_ += " " + std::string(name) + "=" + buffer;
    return *this;
}

CallRecord& CallRecord::WideChar(const char* name, const wchar_t* value) {
    line_ += " " + std::string(name) + "=u\"";
    AppendEscaped(line_, value, 1);
    line_ += "\"";
    return *this;
}

// A count of 0 logs "[0]" without touching the pointer; bytes 0x0a and 0xff log as "[2]0aff".
CallRecord& CallRecord::Bytes(const char* name, const unsigned char* bytes, long count) {
    line_ += " " + std::string(name) + "=[" + std::to_string(count) + "]";
    char buffer[4];
    for (long i = 0; i < count; ++i) {
        snprintf(buffer, sizeof(buffer), "%02x", bytes[i]);
        line_ += buffer;
    }
    return *this;
}

CallRecord& CallRecord::Wide(const char* name, const wchar_t* text, long count) {
    line_ += " " + std::string(name) + "=[" + std::to_string(count) + "]\"";
    AppendEscaped(line_, text, count);
    line_ += "\"";
    return *this;
}

CallRecord& CallRecord::Shorts(const char* name, const short* values, long count) {
    line_ += " " + std::string(name) + "=[" + std::to_string(count) + "]";
    for (long i = 0; i < count; ++i) {
        if (i > 0) line_ += ",";
        line_ += std::to_string(values[i]);
    }
    return *this;
}

// The line is written first because RpcRaiseException does not return, so a call that raises is
// logged as well. Code after Finish is then skipped.
void CallRecord::Finish() {
    if (!Settings.quiet) WriteLogLine(line_);
    // A slow answer, so that calls of two client threads would overlap.
    if (const std::string* delay = script_.Find("delay-ms")) Sleep(static_cast<DWORD>(ParseNumber(*delay)));
    if (const std::string* code = script_.Find("raise")) {
        RpcRaiseException(static_cast<RPC_STATUS>(ParseNumber(*code)));
    }
}

long CallRecord::Result(long fallback) const {
    const std::string* value = script_.Find("result");
    return value != nullptr ? static_cast<long>(ParseNumber(*value)) : fallback;
}

bool CallRecord::Has(const char* name) const { return script_.Find(name) != nullptr; }

// Without a scripted value the target is left untouched, so the caller must have given it a
// default.
void CallRecord::Out(const char* name, hyper* target) const {
    if (const std::string* value = script_.Find(name)) *target = ParseNumber(*value);
}

void CallRecord::Out(const char* name, long* target) const {
    if (const std::string* value = script_.Find(name)) *target = static_cast<long>(ParseNumber(*value));
}

void CallRecord::Out(const char* name, short* target) const {
    if (const std::string* value = script_.Find(name)) *target = static_cast<short>(ParseNumber(*value));
}

// The early return keeps a negative count from becoming a huge size in ZeroMemory. Unquoted values
// are ignored, and text that fills all elements gets no terminator.
void CallRecord::OutWide(const char* name, wchar_t* target, long count) const {
    if (count <= 0) return;
    ZeroMemory(target, count * sizeof(wchar_t));
    const std::string* value = script_.Find(name);
    if (value == nullptr || value->empty() || (*value)[0] != '"') return;
    std::wstring text = Unescape(value->substr(1));
    for (long i = 0; i < count && i < static_cast<long>(text.size()); ++i) target[i] = text[i];
}

void CallRecord::OutBytes(const char* name, unsigned char* target, long count) const {
    if (count <= 0) return;
    ZeroMemory(target, count);
    const std::string* value = script_.Find(name);
    if (value == nullptr) return;
    std::vector<unsigned char> bytes = ParseHex(*value);
    for (long i = 0; i < count && i < static_cast<long>(bytes.size()); ++i) target[i] = bytes[i];
}

// One place is kept for the terminator: with capacity 4, "abcdef" becomes "abc". Characters beyond
// the terminator are not cleared.
void CallRecord::OutString(const char* name, wchar_t* target, long capacity) const {
    if (capacity <= 0) return;
    target[0] = L'\0';
    const std::string* value = script_.Find(name);
    if (value == nullptr || value->empty() || (*value)[0] != '"') return;
    std::wstring text = Unescape(value->substr(1));
    long length = 0;
    while (length + 1 < capacity && length < static_cast<long>(text.size())) {
        target[length] = text[length];
        ++length;
    }
    target[length] = L'\0';
}

// Elements past the scripted numbers keep their values, and an empty item counts as 0: "1,,3"
// stores 1, 0, 3.
void CallRecord::OutShorts(const char* name, short* target, long count) const {
    const std::string* value = script_.Find(name);
    if (value == nullptr) return;
    long index = 0;
    size_t start = 0;
    while (index < count && start < value->size()) {
        size_t end = value->find(',', start);
        if (end == std::string::npos) end = value->size();
        target[index++] = static_cast<short>(ParseNumber(value->substr(start, end - start)));
        start = end + 1;
    }
}

std::string NarrowForLog(const std::wstring& text) { return Narrow(text); }
