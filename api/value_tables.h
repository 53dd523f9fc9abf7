// The driver's constant tables of ODBC values (information types,
// descriptor fields), and the one lookup they share.
#pragma once

#include <stddef.h>

// Whether value is one of the table's entries.
template <typename T, size_t Count>
bool TableHolds(const T (&table)[Count], T value) {
    for (const T& entry : table) {
        if (entry == value) return true;
    }
    return false;
}
