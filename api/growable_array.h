// The driver's one container: an array that grows in steps of growBy
// elements.  It serves as a statement's list of binding records and as the
// registry's array of chain heads.
//
// Elements are plain values (copied bytewise).  New storage is zero-filled,
// and slots beyond count are kept zero, so they always hold default
// elements.  No operation throws: a failed allocation makes the operation
// return false and leaves the array as it was.
#pragma once

#include <limits.h>
#include <string.h>

#include <type_traits>

#include "registry_storage.h"

const int ArrayGrowthStep = 8;

template <typename T>
struct GrowableArray {
    static_assert(std::is_trivially_copyable<T>::value, "elements are copied bytewise");
    int count = 0;
    int capacity = 0;
    int growBy = ArrayGrowthStep;
    T* items = nullptr;  // null while capacity is 0
};

// Sizes the storage to n elements.  Keeps it when n is at most capacity and
// more than three quarters of it; n = 0 frees it; a negative n does nothing.
// The first min(n, count) elements survive and count drops to n if larger.
template <typename T>
bool SetCapacity(GrowableArray<T>& array, int n) {
    if (n < 0) return true;
    if (n <= array.capacity && static_cast<double>(n) > 0.75 * static_cast<double>(array.capacity)) return true;
    if (n == 0) {
        FreeStorage(array.items);
        array.items = nullptr;
        array.count = 0;
        array.capacity = 0;
        return true;
    }
    T* storage = static_cast<T*>(AllocateStorage(static_cast<size_t>(n), sizeof(T)));
    if (storage == nullptr) return false;
    int kept = array.count < n ? array.count : n;
    if (kept > 0) memcpy(storage, array.items, static_cast<size_t>(kept) * sizeof(T));
    FreeStorage(array.items);
    array.items = storage;
    array.capacity = n;
    if (array.count > n) array.count = n;
    return true;
}

// Stores element at index, growing count to index + 1 and the storage to the
// smallest multiple of growBy that holds it.  False for a negative index or
// when the storage cannot grow.
template <typename T>
bool SetAtGrow(GrowableArray<T>& array, int index, const T& element) {
    if (index < 0) return false;
    if (index < array.count && array.items != nullptr) {
        array.items[index] = element;
        return true;
    }
    if (index == INT_MAX) return false;
    int newCount = index + 1;
    if (newCount > array.capacity) {
        long long step = array.growBy > 0 ? array.growBy : 1;
        long long rounded = (static_cast<long long>(newCount - 1) / step + 1) * step;
        if (rounded > INT_MAX) return false;
        if (!SetCapacity(array, static_cast<int>(rounded))) return false;
    }
    array.count = newCount;
    array.items[index] = element;
    return true;
}

template <typename T>
bool Append(GrowableArray<T>& array, const T& element) {
    return SetAtGrow(array, array.count, element);
}

// Makes array a copy of other: count, growBy and the elements; the storage
// holds exactly other's count.  On failure array is unchanged.
template <typename T>
bool Assign(GrowableArray<T>& array, const GrowableArray<T>& other) {
    if (&array == &other) return true;
    T* storage = nullptr;
    if (other.count > 0) {
        storage = static_cast<T*>(AllocateStorage(static_cast<size_t>(other.count), sizeof(T)));
        if (storage == nullptr) return false;
        memcpy(storage, other.items, static_cast<size_t>(other.count) * sizeof(T));
    }
    FreeStorage(array.items);
    array.items = storage;
    array.capacity = other.count;
    array.count = other.count;
    array.growBy = other.growBy;
    return true;
}

// Takes out the element at index; the later ones move down one place and the
// slot left free at the end is zeroed.  The storage stays.
template <typename T>
void RemoveAt(GrowableArray<T>& array, int index) {
    if (index < 0 || index >= array.count) return;
    int later = array.count - index - 1;
    if (later > 0) memmove(&array.items[index], &array.items[index + 1], static_cast<size_t>(later) * sizeof(T));
    --array.count;
    memset(static_cast<void*>(&array.items[array.count]), 0, sizeof(T));
}

// Frees the storage: count and capacity 0.
template <typename T>
void FreeArray(GrowableArray<T>& array) {
    SetCapacity(array, 0);
}
