// Conversions between wire values and hosted-driver arguments.
#include "wire_values.h"

#include "transport/extension.h"

#include <string.h>

// A null text or a count of 0 or less leaves `present` false, so Pointer() gives null; a text that
// starts with its terminator is present but empty.
CountedText TakeText(const wchar_t* text, long count) {
    CountedText taken;
    if (text == nullptr || count <= 0) return taken;
    // The count is tested before the character, so a text without a terminator is not read past
    // its end.
    long length = 0;
    while (length < count && text[length] != L'\0') ++length;
    taken.text.assign(text, length);
    taken.present = true;
    return taken;
}

std::wstring FirstCharacterText(const wchar_t* first) {
    if (first == nullptr || *first == L'\0') return std::wstring();
    return std::wstring(1, *first);
}

OutputBuffer::OutputBuffer(long count, long minimum) {
    size_t size = static_cast<size_t>(count > minimum ? count : minimum);
    // Two spare zero bytes keep a text written to the full count terminated.
    bytes = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size + 2));
}

OutputBuffer::~OutputBuffer() {
    if (bytes != nullptr) HeapFree(GetProcessHeap(), 0, bytes);
}

// The count must not exceed the size given to the constructor, since nothing here checks it.
void OutputBuffer::CopyTo(unsigned char* target, long count) const {
    if (target == nullptr || count <= 0) return;
    if (bytes == nullptr) return;
    memcpy(target, bytes, static_cast<size_t>(count));
}

namespace {

size_t PageSize() {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return system.dwPageSize;
}

}  // namespace

GuardedOutput::GuardedOutput(long count, long minimum) {
    long wanted = count > minimum ? count : minimum;
    // The buffer starts on a 16-byte boundary, as the heap would give it.
    size = (wanted + OverrunRoom + 15) / 16 * 16;
    static const size_t page = PageSize();
    // With 4096-byte pages, a count of 10 and a minimum of 64 give size 16448 and used 32832, so
    // 36864 bytes are committed; the buffer starts at offset 20416 and the front room at 4032.
    size_t used = static_cast<size_t>(OverrunRoom + size);
    size_t committed = (used + page - 1) / page * page;
    // The extra page is reserved but never committed, so touching it faults.
    pages = VirtualAlloc(nullptr, committed + page, MEM_RESERVE, PAGE_NOACCESS);
    if (pages == nullptr) return;
    // On failure `bytes` stays null, which Failed() reports.
    if (VirtualAlloc(pages, committed, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
        VirtualFree(pages, 0, MEM_RELEASE);
        pages = nullptr;
        return;
    }
    // The room in front takes what a driver writes before the buffer
    // (unixODBC's conversion of a short text answer does).
    bytes = static_cast<unsigned char*>(pages) + committed - size;
    front = bytes - OverrunRoom;
    memset(front, ExtUnwrittenByte, used);
}

GuardedOutput::~GuardedOutput() {
    if (pages != nullptr) VirtualFree(pages, 0, MEM_RELEASE);
}

// Scans backwards, so trailing bytes equal to the pattern count as unwritten, while TerminateAt's
// zeros count as written if the limit reaches past them.
long GuardedOutput::WrittenWithin(long limit) const {
    if (bytes == nullptr) return 0;
    long end = limit < size ? limit : size;
    while (end > 0 && bytes[end - 1] == ExtUnwrittenByte) --end;
    return end;
}

bool GuardedOutput::WroteBeyond(long allowed) const {
    if (bytes == nullptr) return false;
    for (long i = 0; i < OverrunRoom; ++i) {
        if (front[i] != ExtUnwrittenByte) return true;
    }
    for (long i = allowed < 0 ? 0 : allowed; i < size; ++i) {
        // The two bytes TerminateAt set must still be zero; all others must hold the pattern.
        bool terminator = terminator_ >= 0 && (i == terminator_ || i == terminator_ + 1);
        if (bytes[i] != (terminator ? 0 : ExtUnwrittenByte)) return true;
    }
    return false;
}

void GuardedOutput::TerminateAt(long at) {
    // Rounds up to a whole character: 5 becomes 6, 4 stays 4.
    long even = at < 0 ? 0 : (at + 1) & ~1L;
    if (bytes == nullptr || even + 2 > size) return;
    bytes[even] = bytes[even + 1] = 0;
    terminator_ = even;
}
