// Bounded text records: the text is copied, within its bound, into a local
// buffer first, so that the record never reads beyond what the application
// said it holds.
#include "trace_text.h"

#include "common/trace.h"

void TraceCountedText(const wchar_t* label, const SQLWCHAR* text, SQLINTEGER length) {
    if (TraceEnabled == 0) return;
    if (text == nullptr) {
        TraceParameter(label, static_cast<const SQLWCHAR*>(nullptr));
        return;
    }
    SQLWCHAR copy[TraceTextCapacity];
    SQLINTEGER limit = length == SQL_NTS ? TraceTextCapacity - 1 : length;
    SQLINTEGER count = 0;
    while (count < limit && count < TraceTextCapacity - 1 && text[count] != 0) {
        copy[count] = text[count];
        ++count;
    }
    copy[count] = 0;
    TraceParameter(label, static_cast<const SQLWCHAR*>(copy));
}

void TraceOutputText(const wchar_t* label, const SQLWCHAR* buffer, SQLINTEGER capacity) {
    TraceCountedText(label, buffer, capacity > 0 ? capacity : 0);
}
