// The type a cell of an answer suggests for its column, and how the column's type follows from its
// cells. The inference runs once per cell while the rows are read: it reads the cell once and
// allocates nothing.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/response_reader.h"

inline int32_t ClampToInt32(size_t n) {
    return n > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
}

// The inference reads UTF-8 bytes (Unit char) or UTF-16 units alike: everything it looks for is ASCII.
template <class Unit>
bool IsDigit(Unit c) { return c >= '0' && c <= '9'; }

// What one cell says of its column: its type and, for the sizing pass, the digits of a number before
// and after its point, or the fraction digits of a timestamp.
struct CellKind {
    int32_t type = kTypeWLongVarChar;
    int32_t intDigits = 0;
    int32_t scale = 0;
};

// The type a cell suggests, with what the sizing pass needs of it: from its UTF-8 bytes or its UTF-16
// units alike (see inferValueType).
CellKind InferType(const char* t, size_t n);
CellKind InferType(const char16_t* t, size_t n);

// The column type after a further non-null cell (see combineColumnType).
inline int32_t CombinedType(int32_t column, int32_t cell) {
    if (column == kTypeUntyped || column == cell) return cell;
    auto number = [](int32_t type) { return type == kTypeBigInt || type == kTypeNumeric || type == kTypeDouble; };
    if (number(column) && number(cell)) {
        return column == kTypeDouble || cell == kTypeDouble ? kTypeDouble : kTypeNumeric;
    }
    if (column == kTypeTimestamp && cell == kTypeDate) return kTypeTimestamp;
    return kTypeWLongVarChar;
}

// The length a cell of a timestamp column keeps (see trimmedTimestampLength).
template <class Unit>
size_t TrimmedLength(const Unit* t, size_t n) {
    const Unit* plus = std::char_traits<Unit>::find(t, n, '+');
    if (plus != nullptr) return static_cast<size_t>(plus - t);
    for (size_t i = n; i > 10;) {
        --i;
        if (t[i] == '-') return i;
    }
    return n;
}
