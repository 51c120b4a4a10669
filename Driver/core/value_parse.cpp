#include "core/value_parse.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <string_view>

#include "client/response_reader.h"
#include "common/log.h"

namespace {

inline bool IsSpaceUnit(uint32_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void TrimBlanks(const char*& p, const char*& end) {
    while (p < end && IsSpaceUnit(static_cast<uint32_t>(*p))) ++p;
    while (end > p && IsSpaceUnit(static_cast<uint32_t>(end[-1]))) --end;
}

bool IsDigitUnit(char c) {
    return c >= '0' && c <= '9';
}

// A number text read exactly, as far as an integer C type needs it: blanks around it, an optional
// sign, digits with an optional point (at least one digit on either side), an optional exponent.
// The digits are read in place; `pointAt` is where the point stands after the exponent moved it,
// counted in digits from the first.
struct DecimalText {
    bool valid = false;
    bool negative = false;
    const char* intDigits = nullptr;
    size_t intCount = 0;
    const char* fracDigits = nullptr;
    size_t fracCount = 0;
    int64_t pointAt = 0;

    size_t Count() const { return intCount + fracCount; }
    int Digit(size_t k) const {
        return static_cast<int>((k < intCount ? intDigits[k] : fracDigits[k - intCount]) - '0');
    }
};

DecimalText ScanDecimal(const char* p, const char* end) {
    DecimalText v;
    TrimBlanks(p, end);
    if (p < end && (*p == '+' || *p == '-')) {
        v.negative = *p == '-';
        ++p;
    }
    v.intDigits = p;
    while (p < end && IsDigitUnit(*p)) ++p;
    v.intCount = static_cast<size_t>(p - v.intDigits);
    v.fracDigits = p;
    if (p < end && *p == '.') {
        v.fracDigits = ++p;
        while (p < end && IsDigitUnit(*p)) ++p;
        v.fracCount = static_cast<size_t>(p - v.fracDigits);
    }
    if (v.Count() == 0) return v;
    int64_t exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negativeExponent = p < end && *p == '-';
        if (p < end && (*p == '+' || *p == '-')) ++p;
        const char* first = p;
        for (; p < end && IsDigitUnit(*p); ++p) {
            if (exponent < 1000000000) exponent = exponent * 10 + (*p - '0');  // beyond that, saturated
        }
        if (p == first) return v;
        if (negativeExponent) exponent = -exponent;
    }
    if (p != end) return v;
    v.pointAt = static_cast<int64_t>(v.intCount) + exponent;
    v.valid = true;
    return v;
}

// The whole part of a number (toward zero) and whether a digit other than 0 follows the point.
struct WholePart {
    uint64_t magnitude = 0;
    bool overflow = false;
    bool fraction = false;
};

WholePart WholePartOf(const DecimalText& v) {
    WholePart w;
    size_t n = v.Count();
    size_t first = 0;
    while (first < n && v.Digit(first) == 0) ++first;
    if (first == n) return w;  // zero
    if (v.pointAt <= static_cast<int64_t>(first)) {
        w.fraction = true;
        return w;
    }
    if (v.pointAt - static_cast<int64_t>(first) > 20) {
        w.overflow = true;
        return w;
    }
    size_t point = static_cast<size_t>(v.pointAt);
    for (size_t k = first; k < point; ++k) {
        uint64_t d = k < n ? static_cast<uint64_t>(v.Digit(k)) : 0;
        if (w.magnitude > (UINT64_MAX - d) / 10) {
            w.overflow = true;
            return w;
        }
        w.magnitude = w.magnitude * 10 + d;
    }
    for (size_t k = point; k < n && !w.fraction; ++k) w.fraction = v.Digit(k) != 0;
    return w;
}

locale_t CLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// A text that names a truth value: T, F, true or false in any letter case.
int TruthOf(const char* p, const char* end) {
    TrimBlanks(p, end);
    auto is = [&](const char* word) {
        size_t n = std::strlen(word);
        if (static_cast<size_t>(end - p) != n) return false;
        for (size_t i = 0; i < n; ++i) {
            if ((static_cast<uint32_t>(p[i]) | 0x20) != static_cast<uint32_t>(word[i])) return false;
        }
        return true;
    };
    if (is("t") || is("true")) return 1;
    if (is("f") || is("false")) return 0;
    return -1;
}

// The number written by `n` digits; -1 when one of them is not a digit.
int DigitsValue(const char* text, size_t n) {
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!IsDigitUnit(text[i])) return -1;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool IsCalendarDate(int year, int month, int day) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    return day <= kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

}  // namespace

IntegerValue ReadInteger(const char* p, const char* end, bool bit, uint64_t negativeLimit, uint64_t positiveLimit) {
    IntegerValue out;
    if (bit) {  // a bit column's T and F
        out.magnitude = p < end && (*p == 'T' || *p == '1' || *p == 't') ? 1 : 0;
        return out;
    }
    DecimalText v = ScanDecimal(p, end);
    if (!v.valid) {
        out.fault = kFaultNotANumber;
        return out;
    }
    WholePart w = WholePartOf(v);
    out.negative = v.negative && w.magnitude != 0;
    out.magnitude = w.magnitude;
    if (w.overflow || w.magnitude > (out.negative ? negativeLimit : positiveLimit)) {
        out.fault = kFaultRange;
    } else if (w.fraction) {
        // A negative fraction beyond an unsigned type's range is out of range, not cut.
        out.fault = v.negative && negativeLimit == 0 && w.magnitude == 0 ? kFaultRange : kFaultFraction;
    }
    return out;
}

// strtod in the C locale over the whole text (blanks around it aside): a text that is not wholly a
// number is not one, a finite number beyond the double range is out of range. The number's
// characters are gathered into a small buffer on the stack; the common decimal forms are read with
// from_chars, the rest (hexadecimal, infinity, out of range) with strtod.
ConversionFault ReadDouble(const char* p, const char* end, double& value) {
    value = 0.0;
    TrimBlanks(p, end);
    size_t len = static_cast<size_t>(end - p);
    if (len == 0) return kFaultNotANumber;
    char local[128];
    std::string heap;
    char* text = local;
    if (len >= sizeof local) {
        heap.resize(len + 1);
        text = &heap[0];
    }
    for (size_t i = 0; i < len; ++i) {
        auto c = static_cast<uint32_t>(p[i]);
        if (c <= ' ' || c >= 0x7F) return kFaultNotANumber;
        text[i] = static_cast<char>(c);
    }
    text[len] = '\0';
    const char* s = text;
    bool negative = *s == '-';
    if (*s == '+' || *s == '-') ++s;
    if (*s == '+' || *s == '-') return kFaultNotANumber;
    if (!(s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))) {
        std::from_chars_result r = std::from_chars(s, text + len, value, std::chars_format::general);
        if (r.ec == std::errc() && r.ptr == text + len) {
            if (negative) value = -value;
            return kFaultNone;
        }
    }
    char* stop = nullptr;
    errno = 0;
    value = strtod_l(text, &stop, CLocale());
    if (stop != text + len) {
        value = 0.0;
        return kFaultNotANumber;
    }
    if (errno == ERANGE && std::isinf(value)) return kFaultRange;
    return kFaultNone;
}

// SQL_C_BIT: a bit column's first character as before; otherwise a truth word, or a number of 0 or
// 1 (a fraction cut with a warning, anything else out of range).
ConversionFault ReadBit(const char* p, const char* end, bool bitColumn, unsigned char& bit) {
    bit = 0;
    if (bitColumn) {
        bit = FirstIsTrue(p, end) ? 1 : 0;
        return kFaultNone;
    }
    int truth = TruthOf(p, end);
    if (truth >= 0) {
        bit = static_cast<unsigned char>(truth);
        return kFaultNone;
    }
    IntegerValue v = ReadInteger(p, end, false, 0, 1);
    if (v.fault == kFaultNone || v.fault == kFaultFraction) bit = static_cast<unsigned char>(v.magnitude);
    return v.fault;
}

int ParseDateText(const char* text, SQL_DATE_STRUCT* date) {
    size_t len = std::strlen(text);
    // YYYY-MM-DD or YYYYMMDD.
    bool dashed = len == 10 && text[4] == '-' && text[7] == '-';
    int year = DigitsValue(text, 4);
    int month = dashed || len == 8 ? DigitsValue(text + (dashed ? 5 : 4), 2) : -1;
    int day = dashed || len == 8 ? DigitsValue(text + (dashed ? 8 : 6), 2) : -1;
    if (year < 0 || month < 0 || day < 0) {
        ErrorPopup("Invalid date string for conversion: %s", text);
        return 1;
    }
    if (!IsCalendarDate(year, month, day)) return 2;
    date->year = static_cast<SQLSMALLINT>(year);
    date->month = static_cast<SQLUSMALLINT>(month);
    date->day = static_cast<SQLUSMALLINT>(day);
    return 0;
}

int ParseTimestampText(const char* text, SQL_TIMESTAMP_STRUCT* timestamp) {
    size_t len = std::strlen(text);
    bool dated = (len == 10 || len >= 19) && text[4] == '-' && text[7] == '-';
    bool timed = len >= 19 && text[10] == ' ' && text[13] == ':' && text[16] == ':';
    int year = dated ? DigitsValue(text, 4) : -1;
    int month = dated ? DigitsValue(text + 5, 2) : -1;
    int day = dated ? DigitsValue(text + 8, 2) : -1;
    int hour = 0, minute = 0, second = 0;
    if (len >= 19) {
        hour = timed ? DigitsValue(text + 11, 2) : -1;
        minute = timed ? DigitsValue(text + 14, 2) : -1;
        second = timed ? DigitsValue(text + 17, 2) : -1;
    }
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) {
        ErrorPopup("Invalid timestamp string for conversion: %s", text);
        return 1;
    }
    if (!IsCalendarDate(year, month, day) || hour > 23 || minute > 59 || second > 59) return 2;
    // After the seconds, only what the answer reader takes for the end of a timestamp: a fraction
    // of one to nine digits, a zone offset.
    if (len > 19 && inferValueType(std::string_view(text, len)) != kTypeTimestamp) {
        ErrorPopup("Invalid timestamp string for conversion: %s", text);
        return 1;
    }
    uint32_t fraction = 0;
    if (len > 19 && text[19] == '.') {
        // Nanoseconds from the digits after the point, scaled by how many there are. A sign after
        // the seconds starts a zone offset, not a fraction: "12:34:56+05:30" is on the whole second.
        int digits = 0;
        for (const char* d = text + 20; *d >= '0' && *d <= '9'; ++d, ++digits) {
            fraction = fraction * 10 + static_cast<uint32_t>(*d - '0');
        }
        for (int i = digits; i < 9; ++i) fraction *= 10;
    }
    timestamp->year = static_cast<SQLSMALLINT>(year);
    timestamp->month = static_cast<SQLUSMALLINT>(month);
    timestamp->day = static_cast<SQLUSMALLINT>(day);
    timestamp->hour = static_cast<SQLUSMALLINT>(hour);
    timestamp->minute = static_cast<SQLUSMALLINT>(minute);
    timestamp->second = static_cast<SQLUSMALLINT>(second);
    timestamp->fraction = fraction;
    return 0;
}

ConversionFault ReadDateText(const char* text, SQL_DATE_STRUCT& date) {
    int rc;
    ConversionFault found = kFaultNone;
    if (std::strlen(text) >= 19) {
        // A timestamp gives its day; a time of day other than midnight is cut with a warning.
        SQL_TIMESTAMP_STRUCT stamp{};
        rc = ParseTimestampText(text, &stamp);
        date.year = stamp.year;
        date.month = stamp.month;
        date.day = stamp.day;
        if (rc == 0 && (stamp.hour != 0 || stamp.minute != 0 || stamp.second != 0 || stamp.fraction != 0)) {
            found = kFaultFraction;
        }
    } else {
        rc = ParseDateText(text, &date);
    }
    if (rc != 0) found = rc == 1 ? kFaultNotADate : kFaultBadDate;
    return found;
}

ConversionFault ReadTimestampText(const char* text, SQL_TIMESTAMP_STRUCT& timestamp) {
    int rc = ParseTimestampText(text, &timestamp);
    if (rc != 0) return rc == 1 ? kFaultNotADate : kFaultBadDate;
    return kFaultNone;
}
