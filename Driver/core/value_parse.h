// Reading numbers, truth values, dates and timestamps from the text of a cell, as the conversions into
// C types need them. Nothing here writes to an application buffer.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

// Why a converter could not write a value as it is. A fraction cut off by an integer type, or a time
// of day cut off by a date, still writes the value ("01S07"); the others write nothing: a number
// outside the C type's range, or a binary form longer than the buffer ("22003"), a text that is not
// a number ("22018"), a text that is not a date or timestamp in the forms read, and one that has the
// form but not a value of the calendar or the clock ("22007").
enum ConversionFault : int {
    kFaultNone = 0,
    kFaultFraction = 1,
    kFaultRange,
    kFaultNotANumber,
    kFaultNotADate,
    kFaultBadDate,
};

// An integer read for a C type whose range is [-negativeLimit, positiveLimit]: its sign and
// magnitude, and why it does not fit (a cut fraction still gives the whole part).
struct IntegerValue {
    ConversionFault fault = kFaultNone;
    bool negative = false;
    uint64_t magnitude = 0;
};

// Reads an integer exactly from the text from `p` to `end`: blanks around it, an optional sign, digits
// with an optional point, an optional exponent. With `bit` (a bit column) the first character alone
// tells: T, t or 1 is 1, anything else 0.
IntegerValue ReadInteger(const char* p, const char* end, bool bit, uint64_t negativeLimit, uint64_t positiveLimit);

inline int64_t Signed(const IntegerValue& v) {
    return v.negative ? static_cast<int64_t>(0 - v.magnitude) : static_cast<int64_t>(v.magnitude);
}

// strtod in the C locale over the whole text (blanks around it aside): a text that is not wholly a
// number is not one (kFaultNotANumber), a finite number beyond the double range is out of range.
ConversionFault ReadDouble(const char* p, const char* end, double& value);

// A bit column's truth: its first character is T, t or 1.
inline bool FirstIsTrue(const char* p, const char* end) { return p < end && (*p == 'T' || *p == '1' || *p == 't'); }

// SQL_C_BIT: a bit column's first character as before; otherwise a truth word (T, F, true, false in any
// letter case), or a number of 0 or 1 (a fraction cut with a warning, anything else out of range).
ConversionFault ReadBit(const char* p, const char* end, bool bitColumn, unsigned char& bit);

// YYYY-MM-DD or YYYYMMDD: 0, 1 for a text of another shape, 2 for a day that the calendar does not
// have (nothing written then).
int ParseDateText(const char* text, SQL_DATE_STRUCT* date);
// YYYY-MM-DD, or YYYY-MM-DD hh:mm:ss followed by what the answer reader takes for a timestamp's end
// (a fraction of one to nine digits, a zone offset; see inferValueType): 0, 1 for a text of another
// shape, 2 for a day or time that the calendar or the clock does not have (nothing written then).
// A zone offset is not applied: the value is the time written.
int ParseTimestampText(const char* text, SQL_TIMESTAMP_STRUCT* timestamp);

// The day of a NUL-terminated date or timestamp text: a timestamp's time of day other than midnight is
// cut (kFaultFraction, the day still read); a text of another shape is kFaultNotADate, a day or time
// that does not exist kFaultBadDate (`date` then holds nothing to use).
ConversionFault ReadDateText(const char* text, SQL_DATE_STRUCT& date);
// A NUL-terminated timestamp (or date) text: kFaultNone, kFaultNotADate or kFaultBadDate.
ConversionFault ReadTimestampText(const char* text, SQL_TIMESTAMP_STRUCT& timestamp);
