/*
 * Keeps, per driver handle, the attributes set on it in the order of their last setting, and a
 * private copy of its connection string. The record is made by the first call that has something
 * to remember and lives until ForgetReplay. Once unrepeatable is set, nothing here clears it short
 * of dropping the whole record.
 */
#include "handle_replay.h"

#include <new>
#include <stdlib.h>
#include <string.h>

namespace {

HandleReplay* ReplayOf(DriverHandle* handle) {
    if (handle->replay == nullptr) {
        // Raw memory with placement new makes running out a null return, not an exception;
        // ForgetReplay must therefore pair the destructor with free, not delete.
        void* memory = calloc(1, sizeof(HandleReplay));
        if (memory == nullptr) return nullptr;
        handle->replay = new (memory) HandleReplay();
    }
    return handle->replay;
}

void Wipe(wchar_t* text, int length) {
    if (text == nullptr) return;
    // A plain memset just before free could be optimised away; length counts characters, not
    // bytes.
    SecureZeroMemory(text, static_cast<size_t>(length) * sizeof(wchar_t));
    free(text);
}

}  // namespace

bool RememberAttribute(DriverHandle* handle, SQLINTEGER attribute, long value, SQLINTEGER stringLength) {
    HandleReplay* replay = ReplayOf(handle);
    if (replay == nullptr) return false;
    GrowableArray<ReplayedAttribute>& kept = replay->attributes;
    ReplayedAttribute entry{attribute, value, stringLength, handle->connected};
    // The latest value of an attribute replaces the earlier one, which
    // leaves its place in the order.
    int at = 0;
    while (at < kept.count && kept.items[at].attribute != attribute) ++at;
    if (at < kept.count) {
        // With A, B, C kept, setting A again gives B, C, A; the append below refills the freed
        // slot.
        memmove(kept.items + at, kept.items + at + 1, static_cast<size_t>(kept.count - at - 1) * sizeof(entry));
        --kept.count;
    }
    if (!SetAtGrow(kept, kept.count, entry)) {
        replay->unrepeatable = true;
        return false;
    }
    return true;
}

void RememberUnrepeatable(DriverHandle* handle) {
    HandleReplay* replay = ReplayOf(handle);
    // Without a record the connection is not made again anyway.
    if (replay != nullptr) replay->unrepeatable = true;
}

void RememberConnectionString(DriverHandle* handle, const wchar_t* text, int length) {
    HandleReplay* replay = ReplayOf(handle);
    if (replay == nullptr) return;
    // The old copy goes first, so text must not point into it, and a failed malloc leaves no
    // string.
    ForgetConnectionString(handle);
    wchar_t* copy = static_cast<wchar_t*>(malloc(static_cast<size_t>(length) * sizeof(wchar_t)));
    if (copy == nullptr) return;
    memcpy(copy, text, static_cast<size_t>(length) * sizeof(wchar_t));
    replay->connection = copy;
    replay->connectionLength = length;
}

void ForgetConnectionString(DriverHandle* handle) {
    HandleReplay* replay = handle->replay;
    if (replay == nullptr) return;
    Wipe(replay->connection, replay->connectionLength);
    replay->connection = nullptr;
    replay->connectionLength = 0;
}

void ForgetReplay(DriverHandle* handle) {
    if (handle->replay == nullptr) return;
    ForgetConnectionString(handle);
    // GrowableArray has no destructor, so its storage must be freed here.
    SetCapacity(handle->replay->attributes, 0);
    handle->replay->~HandleReplay();
    free(handle->replay);
    handle->replay = nullptr;
}
