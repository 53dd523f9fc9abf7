// The test double's record of one call and its scripted answer.
//
// Every call is written as one line to the call log: the procedure's name,
// then name=value for each parameter that travels to the server, in wire
// order.  Values: integers in decimal; a single byte as 0xNN; a single wide
// character as u"c"; a byte array as [n] and hexadecimal digits; a wide array
// as [n] and a quoted text with \0, \\, \" and \uXXXX escapes; a short array
// as [n] and comma-separated numbers.
//
// The answer comes from the script file, read again on every call: the first
// line that starts with the procedure's name gives name=value pairs for the
// result ("result"), for out parameters (by their names), or "raise" with an
// exception code for the server to raise instead of answering; "delay-ms"
// makes it answer that much later.
#pragma once

#include <windows.h>
#include <rpc.h>
#include <rpcndr.h>

#include <string>
#include <vector>

// Where the double keeps its files and how it was started.
struct DoubleSettings {
    std::wstring directory;     // holds script.txt and the call logs
    unsigned long clientProcessId = 0;
    std::wstring logPath;       // calls-<client pid>.log
    bool quiet = false;         // no call lines and no script after start-up (for timing)
    long features = -1;         // the extension features it offers at most (RpcExtNegotiate)
    bool keepBound = false;     // a freed block stays bound to its column, as on servers in the field
};

extern DoubleSettings Settings;

// UTF-8 form of a wide text, for the log.
std::string NarrowForLog(const std::wstring& text);

// Appends one line to the call log (thread-safe).
void WriteLogLine(const std::string& line);

// The values of the script line for one procedure.
struct ScriptLine {
    std::vector<std::pair<std::string, std::string>> values;
    const std::string* Find(const std::string& name) const;
};

// The first script line for the procedure (empty when there is none).
ScriptLine ReadScriptLine(const std::string& procedure);

class CallRecord {
public:
    explicit CallRecord(const char* procedure);

    // Parameters that travel to the server, in wire order.
    CallRecord& Value(const char* name, long long value);
    CallRecord& Byte(const char* name, const unsigned char* value);
    CallRecord& WideChar(const char* name, const wchar_t* value);
    CallRecord& Bytes(const char* name, const unsigned char* bytes, long count);
    CallRecord& Wide(const char* name, const wchar_t* text, long count);
    CallRecord& Shorts(const char* name, const short* values, long count);

    // Writes the log line, then raises the scripted exception if there is one.
    void Finish();

    // The scripted result, or fallback.
    long Result(long fallback = 0) const;

    // Scripted out values: each stores into target only when the script names it.
    void Out(const char* name, hyper* target) const;
    void Out(const char* name, long* target) const;
    void Out(const char* name, short* target) const;
    // Fills count elements: the scripted text or bytes, zeros after them.
    void OutWide(const char* name, wchar_t* target, long count) const;
    void OutBytes(const char* name, unsigned char* target, long count) const;
    // A terminated text of at most capacity characters, terminator included.
    void OutString(const char* name, wchar_t* target, long capacity) const;
    // Overwrites the first elements with the scripted numbers.
    void OutShorts(const char* name, short* target, long count) const;

    bool Has(const char* name) const;

private:
    std::string line_;
    ScriptLine script_;
};
