// Conversions between wire values and hosted-driver arguments.
#include "wire_values.h"

#include <string.h>

CountedText TakeText(const wchar_t* text, long count) {
    CountedText taken;
    if (text == nullptr || count <= 0) return taken;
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

void OutputBuffer::CopyTo(unsigned char* target, long count) const {
    if (target == nullptr || count <= 0) return;
    if (bytes == nullptr) return;
    memcpy(target, bytes, static_cast<size_t>(count));
}
