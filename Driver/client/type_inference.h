// The type a cell of an answer suggests for its column, and how the column's type follows from its
// cells. The inference runs once per cell while the rows are read: it reads the cell once and
// allocates nothing. Its rules have internal linkage, so that each file that reads cells (the row
// reader, the sizing pass) compiles them into its own loop: a call into another file per cell was
// measurably slower.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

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

namespace {  // the rules, compiled into each reader

// Whether a digit string without leading zeros stands for a value that a signed 64-bit integer holds;
// a negative one may reach one further.
template <class Unit>
bool FitsInt64(const Unit* t, size_t n, bool negative) {
    static constexpr char kMax[] = "9223372036854775807";
    static constexpr char kMin[] = "9223372036854775808";
    if (n != 19) return n < 19;
    const char* limit = negative ? kMin : kMax;
    for (size_t i = 0; i < 19; ++i) {
        if (t[i] != limit[i]) return t[i] < limit[i];
    }
    return true;
}

inline bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

template <class Unit>
int TwoDigits(const Unit* t) { return (t[0] - '0') * 10 + (t[1] - '0'); }

// A day of the calendar: year 1 to 9999, a month that exists, a day that the month has. The digits
// at 0-3, 5-6 and 8-9 are checked by the caller.
template <class Unit>
bool IsCalendarDate(const Unit* t) {
    int year = TwoDigits(t) * 100 + TwoDigits(t + 2);
    int month = TwoDigits(t + 5);
    int day = TwoDigits(t + 8);
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    return day <= kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

// A number: an optional "-", digits without a leading zero (a lone "0" aside), an optional "." with
// digits, an optional exponent ("e" or "E", an optional sign, digits). Without an exponent it is a
// bigint when a signed 64-bit integer holds it, else numeric; with one it is double.
template <class Unit>
CellKind InferNumber(const Unit* t, size_t n) {
    CellKind kind;
    bool negative = n > 0 && t[0] == '-';
    size_t i = negative ? 1 : 0;
    size_t first = i;
    while (i < n && IsDigit(t[i])) ++i;
    size_t intDigits = i - first;
    if (intDigits == 0 || (intDigits > 1 && t[first] == '0')) return kind;  // "007" is a code, not a number
    size_t fraction = 0;
    if (i < n && t[i] == '.') {
        size_t point = ++i;
        while (i < n && IsDigit(t[i])) ++i;
        fraction = i - point;
        if (fraction == 0) return kind;
    }
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        size_t digits = i;
        while (i < n && IsDigit(t[i])) ++i;
        if (i == digits || i != n) return kind;
        kind.type = kTypeDouble;
        return kind;
    }
    if (i != n) return kind;
    kind.intDigits = ClampToInt32(intDigits);
    kind.scale = ClampToInt32(fraction);
    kind.type = fraction == 0 && FitsInt64(t + first, intDigits, negative) ? kTypeBigInt : kTypeNumeric;
    return kind;
}

// The first 19 characters of a timestamp, "YYYY-MM-DD hh:mm:ss", the first 10 of which are a date:
// 'd' stands for a digit, any other character for itself.
constexpr char kTimestampShape[] = "dddd-dd-dd dd:dd:dd";

// Whether unit `c` fits character `shape` of kTimestampShape.
template <class Unit>
bool FitsShape(Unit c, char shape) { return shape == 'd' ? IsDigit(c) : c == shape; }

template <size_t From, class Unit, size_t... I>
bool HasShapeFrom(const Unit* t, std::index_sequence<I...>) {
    return (FitsShape(t[From + I], kTimestampShape[From + I]) && ...);
}

// Whether the units of `t` from `From` up to `To` have the timestamp's shape. The positions are known
// when compiling, so the check unrolls into one comparison per unit.
template <size_t From, size_t To, class Unit>
bool HasTimestampShape(const Unit* t) {
    return HasShapeFrom<From>(t, std::make_index_sequence<To - From>());
}

// The texts of a bit cell, a letter each: true and false, in either case.
constexpr std::string_view kBitLetters = "TFtf";

template <class Unit>
bool IsBitText(const Unit* t, size_t n) {
    if (n != 1) return false;
    for (char letter : kBitLetters) {
        if (t[0] == letter) return true;
    }
    return false;
}

// The units of the character that begins at `c`, as a date's reader passes over it: one UTF-16 unit,
// or the bytes of one UTF-8 character up to three bytes long. A four-byte character counts one byte,
// just as the first unit of a UTF-16 pair does: what is left of it then ends the date's shape.
inline size_t CharacterUnits(char16_t) { return 1; }
inline size_t CharacterUnits(char c) {
    auto b = static_cast<unsigned char>(c);
    return b >= 0xC0 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : 1;
}

// The rest of an offset after its sign and first digits: nothing (the digits ran to the end: "+08",
// "+0530"), or ":mm" or ":mm:ss" after two digits of hours ("+05:30", "-03:30", "+05:53:28").
template <class Unit>
bool IsOffsetRest(const Unit* t, size_t n, size_t hourDigits) {
    if (n == 0) return true;
    if (hourDigits != 2 || (n != 3 && n != 6)) return false;
    for (size_t i = 0; i < n; i += 3) {
        if (t[i] != ':' || !IsDigit(t[i + 1]) || !IsDigit(t[i + 2])) return false;
    }
    return true;
}

// YYYY-MM-DD (10 characters) or YYYY-MM-DD hh:mm:ss followed by groups: a fraction "." with 1 to 9
// digits, after which the text may end, an offset may follow, or one other character is passed over;
// an offset "+" / "-" with digits that run to the end, or with two digits of hours and ":mm" or
// ":mm:ss". Only values of the calendar and the clock count.
template <class Unit>
CellKind InferDateTime(const Unit* t, size_t n) {
    CellKind kind;
    if (n == 10) {
        if (HasTimestampShape<4, 10>(t) && IsCalendarDate(t)) kind.type = kTypeDate;
        return kind;
    }
    if (n < 19 || !HasTimestampShape<5, 19>(t)) return kind;
    if (!IsCalendarDate(t) || TwoDigits(t + 11) > 23 || TwoDigits(t + 14) > 59 || TwoDigits(t + 17) > 59) {
        return kind;
    }
    int32_t scale = 0;
    size_t i = 19;
    while (i < n) {
        Unit c = t[i];
        if (c == '.') {
            size_t first = ++i;
            while (i < n && IsDigit(t[i])) ++i;
            size_t digits = i - first;
            if (digits == 0 || digits > 9) return kind;
            if (scale == 0) scale = static_cast<int32_t>(digits);
            if (i == n) break;
            if (t[i] != '+' && t[i] != '-') i += std::min(n - i, CharacterUnits(t[i]));  // one other character
            continue;
        }
        if (c == '+' || c == '-') {
            size_t first = ++i;
            while (i < n && IsDigit(t[i])) ++i;
            if (i == first || !IsOffsetRest(t + i, n - i, i - first)) return kind;
            break;
        }
        return kind;
    }
    kind.type = kTypeTimestamp;
    kind.scale = scale;
    return kind;
}

// The type a cell suggests, with what the sizing pass needs of it (see inferValueType).
template <class Unit>
CellKind InferType(const Unit* t, size_t n) {
    if (n == 0) return {};
    if (t[0] == '-') return InferNumber(t, n);
    if (!IsDigit(t[0])) {
        CellKind kind;
        if (IsBitText(t, n)) kind.type = kTypeBit;
        return kind;
    }
    if (n >= 10 && t[4] == '-' && HasTimestampShape<1, 4>(t)) return InferDateTime(t, n);
    return InferNumber(t, n);
}

}  // namespace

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
