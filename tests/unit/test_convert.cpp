// Cell conversions into every C type the driver serves, and the text copy routines shared by every
// call that hands a text to the application.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/cell_convert.h"
#include "core/descriptors.h"
#include "core/entry.h"
#include "result_fixture.h"

namespace {

// Checks how the driver turns a column's text cell into each C type an application can bind, and
// how its shared routines copy a text into a caller's buffer. A table of cases drives one
// parameterized test: each case installs a one-row, one-column result through the fixture, binds
// the column, fetches once, and compares the buffer bytes, the length or indicator, the return
// code and the diagnostic record. Further tests call the copy routines, the piecewise cell copies,
// the date and timestamp parsers, the C type table's converters and the default C type mapping
// directly.
std::string U16Bytes(const std::u16string& s) { return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2); }

// Value-initialised, then filled, so the six bytes match what a date conversion writes; six is
// also the length the date cases expect.
SQL_DATE_STRUCT Date(int y, int m, int d) {
    SQL_DATE_STRUCT v{};
    v.year = static_cast<SQLSMALLINT>(y);
    v.month = static_cast<SQLUSMALLINT>(m);
    v.day = static_cast<SQLUSMALLINT>(d);
    return v;
}
// `f` is the fraction in nanoseconds: ".123" in a cell becomes 123000000, ".5" becomes 500000000
// and ".000000007" becomes 7.
SQL_TIMESTAMP_STRUCT Stamp(int y, int mo, int d, int h, int mi, int s, unsigned f) {
    SQL_TIMESTAMP_STRUCT v{};
    v.year = static_cast<SQLSMALLINT>(y);
    v.month = static_cast<SQLUSMALLINT>(mo);
    v.day = static_cast<SQLUSMALLINT>(d);
    v.hour = static_cast<SQLUSMALLINT>(h);
    v.minute = static_cast<SQLUSMALLINT>(mi);
    v.second = static_cast<SQLUSMALLINT>(s);
    v.fraction = f;
    return v;
}

// One conversion: a one-row result whose only column has `sqlType` and holds `cell`, bound as
// `cType` with `bufferLength`, fetched once.
struct Case {
    // Also becomes the gtest name of the case, with every character that is not a letter or digit
    // turned into an underscore.
    const char* what;
    // SQL type of the installed column; SQL_C_DEFAULT resolves from it, and it decides whether a
    // binary target gets a fixed-width value or the cell's UTF-8 bytes.
    int sqlType;
    // False on the unsigned integer columns, which lets 4000000000 fit SQL_C_ULONG, map to
    // SQL_C_ULONG by default and become four bytes as binary.
    bool isSigned;
    // Passed to SQLBindCol as the target type; it can also be an SQL type code such as
    // SQL_VARCHAR, or SQL_C_DEFAULT.
    int cType;
    std::string cell;
    // Byte size given to SQLBindCol; the fixed-size cases pass 0 and still expect the type's full
    // width to be written.
    int bufferLength;
    // When empty, no byte may change, so the first byte must still hold the fill pattern after the
    // fetch.
    std::string bytes;  // expected start of the buffer; the byte after it must be untouched
    // A cut text reports its whole length here, not the bytes written; every failing case expects
    // 0 rather than the value the test starts with.
    SQLLEN length;      // expected length/indicator
    // Return code of the single SQLFetch.
    SQLRETURN rc;
    const char* state;  // SQLSTATE of the one record, or "" for none
};

// The rows share rules. A text cut gives SQL_SUCCESS_WITH_INFO with 01004 and reports the full
// length. A dropped fraction from an integer, bit or date gives 01S07. An out-of-range value gives
// 22003, a non-number 22018, a bad date or timestamp 22007, and an unsupported pairing 07006. A
// failure writes no value: with a non-zero buffer length only the first byte becomes zero, and
// with a zero buffer length nothing changes. A midnight timestamp becomes a date with plain
// success, while one with a time part warns.
std::vector<Case> Cases() {
    // Expected bytes for the row that parses the text Infinity; built here so the braced list can
    // use it.
    std::string inf = BytesOf(std::numeric_limits<double>::infinity());
    // Worked cuts: "hello" into 3 bytes keeps "he" and a terminator with length 5. A 40-byte wide
    // buffer holds 19 UTF-16 units and a terminator while the length is 72, the 36 characters at
    // two bytes each. A 9-byte wide buffer acts as 8: three units and a terminator, with the odd
    // byte untouched. A narrow 4-byte buffer keeps only the first two-byte sequence and a
    // terminator rather than half of the next. For binary targets, a bigint needs 8 bytes, a
    // double 8 and a timestamp 16, or the column fails with 22003.
    return {
        // Narrow text: UTF-8, lengths in bytes, a cut is reported.
        {"char fits", SQL_VARCHAR, true, SQL_C_CHAR, "hello", 6, std::string("hello\0", 6), 5, SQL_SUCCESS, ""},
        {"char cut", SQL_VARCHAR, true, SQL_C_CHAR, "hello", 3, std::string("he\0", 3), 5, SQL_SUCCESS_WITH_INFO, "01004"},
        {"char zero buffer", SQL_VARCHAR, true, SQL_C_CHAR, "hello", 0, "", 5, SQL_SUCCESS_WITH_INFO, "01004"},
        {"char empty", SQL_VARCHAR, true, SQL_C_CHAR, "", 4, std::string("\0", 1), 0, SQL_SUCCESS, ""},
        {"char utf8", SQL_WVARCHAR, true, SQL_C_CHAR, "\xC5\xBC\xC3\xB3\xC5\x82w", 20,
         std::string("\xC5\xBC\xC3\xB3\xC5\x82w\0", 8), 7, SQL_SUCCESS, ""},
        {"char utf8 cut between characters", SQL_WVARCHAR, true, SQL_C_CHAR, "\xC5\xBC\xC3\xB3\xC5\x82w", 4,
         std::string("\xC5\xBC\0", 3), 7, SQL_SUCCESS_WITH_INFO, "01004"},
        {"char long ascii cut", SQL_VARCHAR, true, SQL_C_CHAR, "abcdefghijklmnopqrstuvwxyz", 12,
         std::string("abcdefghijk\0", 12), 26, SQL_SUCCESS_WITH_INFO, "01004"},
        {"char long mixed", SQL_VARCHAR, true, SQL_C_CHAR, "abcdefgh\xC3\xA9ijklmnopqrst\xE2\x82\xACuvw", 40,
         std::string("abcdefgh\xC3\xA9ijklmnopqrst\xE2\x82\xACuvw\0", 29), 28, SQL_SUCCESS, ""},
        {"char of a number", SQL_INTEGER, true, SQL_C_CHAR, "-17", 8, std::string("-17\0", 4), 3, SQL_SUCCESS, ""},
        {"varchar code as C type", SQL_VARCHAR, true, SQL_VARCHAR, "ab", 8, std::string("ab\0", 3), 2, SQL_SUCCESS, ""},
        // Wide text: UTF-16, lengths in bytes.
        {"wchar fits", SQL_WVARCHAR, true, SQL_C_WCHAR, "hello", 12, U16Bytes(std::u16string(u"hello\0", 6)), 10,
         SQL_SUCCESS, ""},
        {"wchar cut", SQL_WVARCHAR, true, SQL_C_WCHAR, "hello", 8, U16Bytes(std::u16string(u"hel\0", 4)), 10,
         SQL_SUCCESS_WITH_INFO, "01004"},
        {"wchar odd buffer", SQL_WVARCHAR, true, SQL_C_WCHAR, "hello", 9, U16Bytes(std::u16string(u"hel\0", 4)), 10,
         SQL_SUCCESS_WITH_INFO, "01004"},
        {"wchar non-latin", SQL_WVARCHAR, true, SQL_C_WCHAR, "\xE6\x97\xA5\xE6\x9C\xAC", 8,
         U16Bytes(std::u16string(u"\u65e5\u672c\0", 3)), 4, SQL_SUCCESS, ""},
        {"wchar ascii of 8 to 16 bytes", SQL_WVARCHAR, true, SQL_C_WCHAR, "abcdefghijk", 26,
         U16Bytes(std::u16string(u"abcdefghijk\0", 12)), 22, SQL_SUCCESS, ""},
        {"wchar 8 to 16 bytes not all ascii", SQL_WVARCHAR, true, SQL_C_WCHAR, "abcdefg\xC5\xBC", 26,
         U16Bytes(std::u16string(u"abcdefg\u017C\0", 9)), 16, SQL_SUCCESS, ""},
        {"wchar long ascii cut", SQL_WVARCHAR, true, SQL_C_WCHAR, "abcdefghijklmnopqrstuvwxyz0123456789", 40,
         U16Bytes(std::u16string(u"abcdefghijklmnopqrs\0", 20)), 72, SQL_SUCCESS_WITH_INFO, "01004"},
        {"wchar cut inside a pair", SQL_WVARCHAR, true, SQL_C_WCHAR, "a\xF0\x9F\x98\x80", 6,
         U16Bytes(std::u16string(u"a\xD83D\0", 3)), 6, SQL_SUCCESS_WITH_INFO, "01004"},
        // Integers: the C library's parse rules, the widths of the C types.
        {"long", SQL_INTEGER, true, SQL_C_LONG, "42", 0, BytesOf(int32_t{42}), 4, SQL_SUCCESS, ""},
        {"long blanks and sign", SQL_INTEGER, true, SQL_C_LONG, "  -7 ", 0, BytesOf(int32_t{-7}), 4, SQL_SUCCESS, ""},
        {"long limit", SQL_BIGINT, true, SQL_C_LONG, "-2147483648", 0, BytesOf(INT32_MIN), 4, SQL_SUCCESS, ""},
        {"long of a whole fraction", SQL_NUMERIC, true, SQL_C_LONG, "12.000", 0, BytesOf(int32_t{12}), 4, SQL_SUCCESS,
         ""},
        {"long of an exponent", SQL_DOUBLE, true, SQL_C_LONG, "1.5e2", 0, BytesOf(int32_t{150}), 4, SQL_SUCCESS, ""},
        {"long of bit T", SQL_BIT, true, SQL_C_LONG, "T", 0, BytesOf(int32_t{1}), 4, SQL_SUCCESS, ""},
        {"ulong above signed range", SQL_INTEGER, false, SQL_C_ULONG, "4000000000", 0, BytesOf(uint32_t{4000000000u}),
         4, SQL_SUCCESS, ""},
        {"ushort", SQL_SMALLINT, false, SQL_C_USHORT, "65535", 0, BytesOf(uint16_t{65535}), 2, SQL_SUCCESS, ""},
        {"stinyint", SQL_TINYINT, true, SQL_C_STINYINT, "-5", 0, BytesOf(int8_t{-5}), 1, SQL_SUCCESS, ""},
        {"utinyint", SQL_TINYINT, false, SQL_C_UTINYINT, "250", 0, BytesOf(uint8_t{250}), 1, SQL_SUCCESS, ""},
        {"sbigint min", SQL_BIGINT, true, SQL_C_SBIGINT, "-9223372036854775808", 0,
         BytesOf(std::numeric_limits<int64_t>::min()), 8, SQL_SUCCESS, ""},
        {"sbigint max", SQL_BIGINT, true, SQL_C_SBIGINT, "9223372036854775807", 0,
         BytesOf(std::numeric_limits<int64_t>::max()), 8, SQL_SUCCESS, ""},
        {"ubigint max", SQL_BIGINT, false, SQL_C_UBIGINT, "18446744073709551615", 0,
         BytesOf(std::numeric_limits<uint64_t>::max()), 8, SQL_SUCCESS, ""},
        // Floating types.
        {"double", SQL_DOUBLE, true, SQL_C_DOUBLE, " 3.25e2", 0, BytesOf(325.0), 8, SQL_SUCCESS, ""},
        {"double negative", SQL_DOUBLE, true, SQL_C_DOUBLE, "-0.5", 0, BytesOf(-0.5), 8, SQL_SUCCESS, ""},
        {"double of an exponent", SQL_DOUBLE, true, SQL_C_DOUBLE, "5.311912462713231e-05", 0,
         BytesOf(5.311912462713231e-05), 8, SQL_SUCCESS, ""},
        {"double underflow is zero", SQL_DOUBLE, true, SQL_C_DOUBLE, "1e-400", 0, BytesOf(0.0), 8, SQL_SUCCESS, ""},
        {"double plus sign", SQL_DOUBLE, true, SQL_C_DOUBLE, "+2", 0, BytesOf(2.0), 8, SQL_SUCCESS, ""},
        {"double hexadecimal", SQL_DOUBLE, true, SQL_C_DOUBLE, "0x10", 0, BytesOf(16.0), 8, SQL_SUCCESS, ""},
        {"double of infinity text", SQL_WLONGVARCHAR, true, SQL_C_DOUBLE, "Infinity", 0, inf, 8, SQL_SUCCESS, ""},
        {"float", SQL_FLOAT, true, SQL_C_FLOAT, "1.5", 0, BytesOf(1.5f), 4, SQL_SUCCESS, ""},
        // Bits.
        {"double of bit T", SQL_BIT, true, SQL_C_DOUBLE, "T", 0, BytesOf(1.0), 8, SQL_SUCCESS, ""},
        {"double of bit F", SQL_BIT, true, SQL_C_DOUBLE, "F", 0, BytesOf(0.0), 8, SQL_SUCCESS, ""},
        {"bit of t", SQL_BIT, true, SQL_C_BIT, "t", 0, std::string("\1", 1), 1, SQL_SUCCESS, ""},
        {"bit of 0", SQL_BIT, true, SQL_C_BIT, "0", 0, std::string("\0", 1), 1, SQL_SUCCESS, ""},
        {"char of bit true", SQL_BIT, true, SQL_C_CHAR, "True", 4, std::string("1\0", 2), 1, SQL_SUCCESS, ""},
        {"char of bit false", SQL_BIT, true, SQL_C_CHAR, "false", 4, std::string("0\0", 2), 1, SQL_SUCCESS, ""},
        // Dates and timestamps: the length is the structure's size.
        {"date", SQL_TYPE_DATE, true, SQL_C_TYPE_DATE, "2019-05-31", 0, BytesOf(Date(2019, 5, 31)), 6, SQL_SUCCESS, ""},
        {"date without separators", SQL_TYPE_DATE, true, SQL_C_TYPE_DATE, "20190531", 0, BytesOf(Date(2019, 5, 31)),
         6, SQL_SUCCESS, ""},
        {"date of a midnight timestamp", SQL_TYPE_TIMESTAMP, true, SQL_C_TYPE_DATE, "2019-05-31 00:00:00", 0,
         BytesOf(Date(2019, 5, 31)), 6, SQL_SUCCESS, ""},
        {"date of a timestamp cuts its time", SQL_TYPE_TIMESTAMP, true, SQL_C_TYPE_DATE, "2019-05-31 12:34:56.5", 0,
         BytesOf(Date(2019, 5, 31)), 6, SQL_SUCCESS_WITH_INFO, "01S07"},
        {"timestamp", SQL_TYPE_TIMESTAMP, true, SQL_C_TYPE_TIMESTAMP, "2019-05-31 12:34:56.123", 0,
         BytesOf(Stamp(2019, 5, 31, 12, 34, 56, 123000000u)), 16, SQL_SUCCESS, ""},
        {"timestamp with zone mark", SQL_TYPE_TIMESTAMP, true, SQL_C_TYPE_TIMESTAMP, "2019-05-31 12:34:56.123Z", 0,
         BytesOf(Stamp(2019, 5, 31, 12, 34, 56, 123000000u)), 16, SQL_SUCCESS, ""},
        {"timestamp nanoseconds", SQL_TYPE_TIMESTAMP, true, SQL_C_TYPE_TIMESTAMP, "2019-05-31 12:34:56.000000007", 0,
         BytesOf(Stamp(2019, 5, 31, 12, 34, 56, 7u)), 16, SQL_SUCCESS, ""},
        {"timestamp of a date", SQL_TYPE_TIMESTAMP, true, SQL_C_TYPE_TIMESTAMP, "2019-05-31", 0,
         BytesOf(Stamp(2019, 5, 31, 0, 0, 0, 0)), 16, SQL_SUCCESS, ""},
        {"timestamp one fraction digit", SQL_TYPE_TIMESTAMP, true, SQL_C_TYPE_TIMESTAMP, "2019-05-31 12:34:31.4", 0,
         BytesOf(Stamp(2019, 5, 31, 12, 34, 31, 400000000u)), 16, SQL_SUCCESS, ""},
        {"timestamp with a zone offset", SQL_WLONGVARCHAR, true, SQL_C_TYPE_TIMESTAMP, "2019-05-31 12:34:56+05:30", 0,
         BytesOf(Stamp(2019, 5, 31, 12, 34, 56, 0)), 16, SQL_SUCCESS, ""},
        {"timestamp with a fraction and an offset", SQL_WLONGVARCHAR, true, SQL_C_TYPE_TIMESTAMP,
         "2019-05-31 12:34:56.5-08", 0, BytesOf(Stamp(2019, 5, 31, 12, 34, 56, 500000000u)), 16, SQL_SUCCESS, ""},
        // The ODBC 2 codes are the ODBC 3 date, time and timestamp types.
        {"odbc 2 date", SQL_TYPE_DATE, true, SQL_C_DATE, "2019-05-31", 0, BytesOf(Date(2019, 5, 31)), 6, SQL_SUCCESS,
         ""},
        {"odbc 2 timestamp", SQL_TYPE_TIMESTAMP, true, SQL_C_TIMESTAMP, "2019-05-31 12:34:56", 0,
         BytesOf(Stamp(2019, 5, 31, 12, 34, 56, 0)), 16, SQL_SUCCESS, ""},
        {"odbc 2 date of an integer", SQL_BIGINT, true, SQL_C_DATE, "20190531123", 0, "", 0, SQL_ERROR, "22007"},
        {"odbc 2 time of an integer", SQL_BIGINT, true, SQL_C_TIME, "12", 6, std::string("\0", 1), 0, SQL_ERROR,
         "07006"},
        // Binary: a number, bit, date or timestamp as its C type holds it, whole or not at all; a text as
        // its UTF-8 bytes, without a terminator.
        {"binary of a bigint", SQL_BIGINT, true, SQL_C_BINARY, "-3", 8, BytesOf(int64_t{-3}), 8, SQL_SUCCESS, ""},
        {"binary of a bigint into 4 bytes", SQL_BIGINT, true, SQL_C_BINARY, "-3", 4, std::string("\0", 1), 0,
         SQL_ERROR, "22003"},
        {"binary of an unsigned integer", SQL_INTEGER, false, SQL_C_BINARY, "4000000000", 4,
         BytesOf(uint32_t{4000000000u}), 4, SQL_SUCCESS, ""},
        {"binary of a double", SQL_DOUBLE, true, SQL_C_BINARY, "0.5", 16, BytesOf(0.5), 8, SQL_SUCCESS, ""},
        {"binary of a double into 7 bytes", SQL_DOUBLE, true, SQL_C_BINARY, "0.5", 7, std::string("\0", 1), 0,
         SQL_ERROR, "22003"},
        {"binary of a bit", SQL_BIT, true, SQL_C_BINARY, "T", 1, std::string("\1", 1), 1, SQL_SUCCESS, ""},
        {"binary of a date", SQL_TYPE_DATE, true, SQL_C_BINARY, "2019-05-31", 6, BytesOf(Date(2019, 5, 31)), 6,
         SQL_SUCCESS, ""},
        {"binary of a timestamp", SQL_TYPE_TIMESTAMP, true, SQL_C_BINARY, "2019-05-31 12:34:56.5", 16,
         BytesOf(Stamp(2019, 5, 31, 12, 34, 56, 500000000u)), 16, SQL_SUCCESS, ""},
        {"binary of a timestamp into 15 bytes", SQL_TYPE_TIMESTAMP, true, SQL_C_BINARY, "2019-05-31 12:34:56", 15,
         std::string("\0", 1), 0, SQL_ERROR, "22003"},
        {"binary of a bigint that is not a number", SQL_BIGINT, true, SQL_C_BINARY, "x", 8, std::string("\0", 1), 0,
         SQL_ERROR, "22018"},
        {"binary of a time", SQL_TYPE_TIME, true, SQL_C_BINARY, "12:00:00", 6, std::string("\0", 1), 0, SQL_ERROR,
         "07006"},
        {"binary of a text", SQL_WLONGVARCHAR, true, SQL_C_BINARY, "1234", 4, "1234", 4, SQL_SUCCESS, ""},
        {"binary of a text cut", SQL_WLONGVARCHAR, true, SQL_C_BINARY, "1234", 3, "123", 4, SQL_SUCCESS_WITH_INFO,
         "01004"},
        {"binary of a text in utf8", SQL_VARCHAR, true, SQL_C_BINARY, "\xC5\xBC\xF0\x9F\x98\x80", 8,
         "\xC5\xBC\xF0\x9F\x98\x80", 6, SQL_SUCCESS, ""},
        {"binary of a numeric", SQL_NUMERIC, true, SQL_C_BINARY, "12.50", 8, "12.50", 5, SQL_SUCCESS, ""},
        // SQL_C_DEFAULT: the column's SQL type picks the C type.
        {"default numeric", SQL_NUMERIC, true, SQL_C_DEFAULT, "12.50", 8, std::string("12.50\0", 6), 5, SQL_SUCCESS, ""},
        {"default long varchar", SQL_LONGVARCHAR, true, SQL_C_DEFAULT, "ab", 8, std::string("ab\0", 3), 2, SQL_SUCCESS,
         ""},
        {"default wide long varchar", SQL_WLONGVARCHAR, true, SQL_C_DEFAULT, "ab", 8,
         U16Bytes(std::u16string(u"ab\0", 3)), 4, SQL_SUCCESS, ""},
        {"default real", SQL_REAL, true, SQL_C_DEFAULT, "0.25", 0, BytesOf(0.25f), 4, SQL_SUCCESS, ""},
        {"default signed bigint", SQL_BIGINT, true, SQL_C_DEFAULT, "-3", 0, BytesOf(int64_t{-3}), 8, SQL_SUCCESS, ""},
        {"default unsigned integer", SQL_INTEGER, false, SQL_C_DEFAULT, "4000000000", 0,
         BytesOf(uint32_t{4000000000u}), 4, SQL_SUCCESS, ""},
        {"default date", SQL_TYPE_DATE, true, SQL_C_DEFAULT, "2019-05-31", 12, std::string("2019-05-31\0", 11), 10,
         SQL_SUCCESS, ""},
        {"default binary refused", SQL_BINARY, true, SQL_C_DEFAULT, "00", 8, std::string("\0", 1), 0, SQL_ERROR,
         "07006"},
        // Values that a C type cannot hold, and texts that are not numbers or dates: nothing is written and
        // the column fails; a cut fraction is written with a warning.
        {"long of a fraction", SQL_NUMERIC, true, SQL_C_LONG, "1.5", 0, BytesOf(int32_t{1}), 4, SQL_SUCCESS_WITH_INFO,
         "01S07"},
        {"long of a negative fraction", SQL_NUMERIC, true, SQL_C_SLONG, "-1.5", 0, BytesOf(int32_t{-1}), 4,
         SQL_SUCCESS_WITH_INFO, "01S07"},
        {"long of a small exponent", SQL_DOUBLE, true, SQL_C_LONG, "5e-05", 0, BytesOf(int32_t{0}), 4,
         SQL_SUCCESS_WITH_INFO, "01S07"},
        {"long above its range", SQL_BIGINT, true, SQL_C_LONG, "2147483648", 0, "", 0, SQL_ERROR, "22003"},
        {"short of the largest bigint", SQL_BIGINT, true, SQL_C_SSHORT, "9223372036854775807", 0, "", 0, SQL_ERROR,
         "22003"},
        {"short above its range", SQL_SMALLINT, true, SQL_C_SHORT, "70000", 0, "", 0, SQL_ERROR, "22003"},
        {"stinyint below its range", SQL_BIGINT, true, SQL_C_STINYINT, "-129", 0, "", 0, SQL_ERROR, "22003"},
        {"utinyint above its range", SQL_BIGINT, true, SQL_C_UTINYINT, "256", 0, "", 0, SQL_ERROR, "22003"},
        {"ulong of a negative", SQL_BIGINT, true, SQL_C_ULONG, "-1", 0, "", 0, SQL_ERROR, "22003"},
        {"sbigint above its range", SQL_NUMERIC, true, SQL_C_SBIGINT, "9223372036854775808", 0, "", 0, SQL_ERROR,
         "22003"},
        {"sbigint of a large exponent", SQL_DOUBLE, true, SQL_C_SBIGINT, "1E+20", 0, "", 0, SQL_ERROR, "22003"},
        {"float above its range", SQL_DOUBLE, true, SQL_C_FLOAT, "1e39", 0, "", 0, SQL_ERROR, "22003"},
        {"double above its range", SQL_DOUBLE, true, SQL_C_DOUBLE, "1e400", 0, "", 0, SQL_ERROR, "22003"},
        {"long of a word", SQL_WLONGVARCHAR, true, SQL_C_SLONG, "beta", 0, "", 0, SQL_ERROR, "22018"},
        {"long of trailing text", SQL_INTEGER, true, SQL_C_SLONG, "42abc", 0, "", 0, SQL_ERROR, "22018"},
        {"long of empty", SQL_WLONGVARCHAR, true, SQL_C_LONG, "", 0, "", 0, SQL_ERROR, "22018"},
        {"double of a word", SQL_WLONGVARCHAR, true, SQL_C_DOUBLE, "beta", 0, "", 0, SQL_ERROR, "22018"},
        {"double of trailing text", SQL_DOUBLE, true, SQL_C_DOUBLE, "-0.5x", 0, "", 0, SQL_ERROR, "22018"},
        {"bit of a word", SQL_WLONGVARCHAR, true, SQL_C_BIT, "beta", 0, "", 0, SQL_ERROR, "22018"},
        {"bit of 2", SQL_BIGINT, true, SQL_C_BIT, "2", 0, "", 0, SQL_ERROR, "22003"},
        {"bit of a fraction", SQL_NUMERIC, true, SQL_C_BIT, "1.5", 0, std::string("\1", 1), 1, SQL_SUCCESS_WITH_INFO,
         "01S07"},
        {"bit of true", SQL_WLONGVARCHAR, true, SQL_C_BIT, "true", 0, std::string("\1", 1), 1, SQL_SUCCESS, ""},
        {"date of a word", SQL_WLONGVARCHAR, true, SQL_C_TYPE_DATE, "beta", 0, "", 0, SQL_ERROR, "22007"},
        {"date of the wrong shape", SQL_WLONGVARCHAR, true, SQL_C_TYPE_DATE, "2019-5-31", 0, "", 0, SQL_ERROR, "22007"},
        {"date not in the calendar", SQL_WLONGVARCHAR, true, SQL_C_TYPE_DATE, "2019-02-30", 0, "", 0, SQL_ERROR,
         "22007"},
        {"date of month 13", SQL_WLONGVARCHAR, true, SQL_C_TYPE_DATE, "20191301", 0, "", 0, SQL_ERROR, "22007"},
        {"timestamp of a word", SQL_WLONGVARCHAR, true, SQL_C_TYPE_TIMESTAMP, "beta", 0, "", 0, SQL_ERROR, "22007"},
        {"timestamp without seconds", SQL_WLONGVARCHAR, true, SQL_C_TYPE_TIMESTAMP, "2019-05-31 12:34", 0, "", 0,
         SQL_ERROR, "22007"},
        {"timestamp with a letter for the blank", SQL_WLONGVARCHAR, true, SQL_C_TYPE_TIMESTAMP, "2019-05-31x12:34:56",
         0, "", 0, SQL_ERROR, "22007"},
        {"timestamp with a letter for the point", SQL_WLONGVARCHAR, true, SQL_C_TYPE_TIMESTAMP,
         "2019-05-31 12:34:56x123", 0, "", 0, SQL_ERROR, "22007"},
        {"timestamp with a blank for the point", SQL_WLONGVARCHAR, true, SQL_C_TYPE_TIMESTAMP, "2019-05-31 12:34:56 05",
         0, "", 0, SQL_ERROR, "22007"},
        {"date with slashes", SQL_WLONGVARCHAR, true, SQL_C_TYPE_DATE, "2019/05/31", 0, "", 0, SQL_ERROR, "22007"},
        {"timestamp at hour 24", SQL_WLONGVARCHAR, true, SQL_C_TYPE_TIMESTAMP, "2019-05-31 24:00:00", 0, "", 0,
         SQL_ERROR, "22007"},
        // C types without a converter.
        {"numeric struct refused", SQL_VARCHAR, true, SQL_C_NUMERIC, "1", 32, std::string("\0", 1), 0, SQL_ERROR,
         "07006"},
        {"time struct refused", SQL_TYPE_TIME, true, SQL_C_TYPE_TIME, "12:00:00", 6, std::string("\0", 1), 0, SQL_ERROR,
         "07006"},
    };
}

// The fixture supplies stmt, Install, Records, State and Message; the parameter interface turns
// each Case into its own test.
struct ConversionTable : ResultFixture, ::testing::WithParamInterface<Case> {};

TEST_P(ConversionTable, FetchConvertsTheCell) {
    const Case& c = GetParam();
    // One column named c with the case's type and signedness, and one row holding the cell;
    // binding and fetching work on this result.
    Install({{"c", c.sqlType, c.isSigned}}, {{c.cell}});
    // 64 bytes covers every case: no bufferLength or expected value exceeds 40 bytes, so the byte
    // after the value is always inside the array.
    unsigned char buffer[64];
    // 0xAB marks untouched bytes, so a write past the expected value, or any write at all when
    // none is expected, shows up.
    std::memset(buffer, 0xAB, sizeof buffer);
    // A value no case expects, so a length the driver never stored fails the comparison.
    SQLLEN length = -77;
    // Binding succeeds even for C types that cannot be converted; those failures only appear at
    // fetch time.
    ASSERT_EQ(SQLBindCol(stmt, 1, static_cast<SQLSMALLINT>(c.cType), buffer, c.bufferLength, &length), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt), c.rc);
    // Only the expected prefix is compared; for an empty expectation this is trivially equal and
    // the following check carries the test.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), c.bytes.size()), c.bytes);
    EXPECT_EQ(buffer[c.bytes.size()], 0xAB) << "wrote past the value";
    EXPECT_EQ(length, c.length);
    // A non-empty expected state means exactly one diagnostic record, whose SQLSTATE must match.
    if (*c.state) {
        ASSERT_EQ(Records().size(), 1u);
        EXPECT_EQ(State(), c.state);
    } else {
        // The message of any stray record is streamed so a failure shows what was posted.
        EXPECT_TRUE(Records().empty()) << Message();
    }
}

// One test per row under the prefix Cells.
INSTANTIATE_TEST_SUITE_P(Cells, ConversionTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // gtest parameter names may hold only letters, digits and
                             // underscores, so "char utf8 cut between characters" becomes
                             // "char_utf8_cut_between_characters".
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p) {
                                 // The cast keeps std::isalnum away from negative char values, for
                                 // which it is undefined.
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

using ConvertMessages = ResultFixture;

// SQL_C_NUMERIC has no converter; the message gives the numeric codes of the target, SQL_C_NUMERIC
// (2), and of the source column, SQL_VARCHAR (12).
TEST_F(ConvertMessages, UnknownTargetNamesBothTypes) {
    Install({{"c", SQL_VARCHAR}}, {{"1"}});
    char buffer[32];
    SQLLEN length = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_NUMERIC, buffer, sizeof buffer, &length), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Message(), Prefixed("Unknown data type, Target: 2, Source: 12"));
}

// A fixed-size C type bound without a data pointer cannot take its value, so the fetch fails with
// HY000, and the record names row 1 and column 1 so the application can find the cell.
TEST_F(ConvertMessages, NumericBindingWithoutDataBufferFailsWithARecordForItsCell) {
    Install({{"c", SQL_INTEGER}}, {{"5"}});
    SQLLEN length = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, nullptr, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(State(), "HY000");
    EXPECT_EQ(Records()[0].rowNumber, 1);
    EXPECT_EQ(Records()[0].columnNumber, 1);
}

// A text type bound without a data pointer still fetches successfully and gets the full length, 5
// for "hello", which lets an application size a buffer first.
TEST_F(ConvertMessages, TextBindingWithoutDataBufferGetsItsLength) {
    Install({{"c", SQL_VARCHAR}}, {{"hello"}});
    SQLLEN length = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, nullptr, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(length, 5);
}

// No indicator pointer is accepted; the value is still written and no length is stored anywhere.
TEST_F(ConvertMessages, NumberWithoutIndicatorConvertsAndWritesNoLength) {
    Install({{"c", SQL_INTEGER}}, {{"77"}});
    int32_t value = 0;
    // A buffer length of 0 is ignored for a fixed-size type such as SQL_C_LONG.
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, &value, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(value, 77);
}

TEST_F(ConvertMessages, TextWithoutIndicatorIsStillDelivered) {
    Install({{"c", SQL_VARCHAR}}, {{"abc"}});
    char buffer[8];
    // A null indicator pointer does not stop the text and its terminator from reaching the buffer.
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_STREQ(buffer, "abc");
}

// ---- The copy routines as the other calls use them ----

TEST(CopyCharData, WritesTheLengthAtTheCallersWidth) {
    // One 8-byte buffer serves all four calls; each expected string is checked right after its
    // call.
    char buffer[8];
    // Both bytes set, so a length written at the wrong width would leave a visible trace.
    SQLSMALLINT shortLength = 0x5555;
    // A source length of -1 means the text runs to its terminator; _SQLCopyCharData returns 0 in
    // every call of this group, cut or not.
    EXPECT_EQ(_SQLCopyCharData(buffer, sizeof buffer, &shortLength, "abc", -1), 0);
    EXPECT_EQ(shortLength, 3);
    EXPECT_STREQ(buffer, "abc");

    SQLINTEGER intLength = 0x55555555;
    // A non-negative source length copies just that many bytes: 2 takes "ab" out of "abcdef".
    EXPECT_EQ(_SQLCopyCharData(buffer, sizeof buffer, &intLength, "abcdef", 2), 0);
    EXPECT_EQ(intLength, 2);
    EXPECT_STREQ(buffer, "ab");

    SQLLEN longLength = -1;
    // Ten characters into 8 bytes keep seven and a terminator, while the length field still gets
    // the whole 10.
    EXPECT_EQ(_SQLCopyCharData(buffer, sizeof buffer, &longLength, "abcdefghij", -1), 0);
    EXPECT_EQ(longLength, 10);
    EXPECT_STREQ(buffer, "abcdefg");

    // LengthOut describes the 64-bit variable as a 32-bit field, so the length 2 must land in the
    // low half and the high half keep its all-ones value.
    int64_t wide = -1;
    EXPECT_EQ(_SQLCopyCharData(buffer, sizeof buffer, LengthOut(&wide, 32), "xy", -1), 0);
    EXPECT_EQ(static_cast<int32_t>(wide & 0xffffffff), 2);
    EXPECT_EQ(wide >> 32, -1) << "a 32-bit field must not be written beyond its width";
}

TEST(CopyCharData, CutIsSilentAndKeepsWholeCharacters) {
    // Four bytes hold "a", one two-byte sequence and a terminator; the second two-byte sequence is
    // dropped whole, and the length 5 counts all bytes of the source.
    char buffer[4];
    SQLSMALLINT length = 0;
    EXPECT_EQ(_SQLCopyCharData(buffer, sizeof buffer, &length, "a\xC3\xA9\xC3\xA9", -1), 0);
    EXPECT_STREQ(buffer, "a\xC3\xA9");
    EXPECT_EQ(length, 5);
    // With 3 bytes the first two-byte sequence no longer fits after "a" and the terminator, so
    // only "a" remains.
    EXPECT_EQ(_SQLCopyCharData(buffer, 3, &length, "a\xC3\xA9\xC3\xA9", -1), 0);
    EXPECT_STREQ(buffer, "a");
}

TEST(CopyCharData, ExactFitIsNotCut) {
    char buffer[4];
    SQLSMALLINT length = 0;
    // Three characters and a terminator fill 4 bytes exactly, so nothing is dropped.
    EXPECT_EQ(_SQLCopyCharData(buffer, 4, &length, "abc", -1), 0);
    EXPECT_STREQ(buffer, "abc");
}

TEST(CopyCharData, TheTextNullIsCopiedAsItStands) {
    char buffer[8] = "zzz";
    SQLSMALLINT length = 9;
    // A text spelled like NULL, in any mix of letter cases, is an ordinary text to every copy
    // routine.
    EXPECT_EQ(_SQLCopyCharData(buffer, sizeof buffer, &length, "nULl", -1), 0);
    EXPECT_STREQ(buffer, "nULl");
    EXPECT_EQ(length, 4);
    char16_t wide[8];
    // The wide routine takes a diagnostic area first, here none; with its last argument false the
    // length is in characters, four here.
    EXPECT_EQ(_SQLCopyWCharData(nullptr, wide, sizeof wide, &length, "NULL", -1, false), 0);
    EXPECT_EQ(std::u16string(wide), u"NULL");
    EXPECT_EQ(length, 4);
    // The W form takes a source that is already UTF-16 and copies it without conversion.
    EXPECT_EQ(_SQLCopyWCharDataW(nullptr, wide, sizeof wide, &length, u"null", -1, false), 0);
    EXPECT_EQ(std::u16string(wide), u"null");
    // Only a null source pointer counts as no text, giving length 0.
    EXPECT_EQ(_SQLCopyCharData(buffer, sizeof buffer, &length, nullptr, -1), 0);
    EXPECT_EQ(length, 0);
}

TEST(CopyCharData, WithoutLengthFieldTheTextIsStillCopied) {
    char buffer[16];
    // A null length field is allowed; the text is copied all the same.
    EXPECT_EQ(_SQLCopyCharData(buffer, sizeof buffer, nullptr, "Kestrova", -1), 0);
    EXPECT_STREQ(buffer, "Kestrova");
}

TEST(CopyCharData, ZeroBufferLengthWritesNothing) {
    char buffer[2] = {'q', 'q'};
    SQLINTEGER length = 0;
    // With a zero buffer length the buffer is left alone but the length field still gets 3, the
    // space the text needs.
    EXPECT_EQ(_SQLCopyCharData(buffer, 0, &length, "abc", -1), 0);
    EXPECT_EQ(buffer[0], 'q');
    EXPECT_EQ(length, 3);
}

TEST(CopyWCharData, WidensUtf8AndCountsUtf16) {
    DiagArea diag;
    char16_t buffer[8];
    SQLSMALLINT length = 0;
    // One multi-byte sequence and "x" widen to two UTF-16 units; with the last argument true the
    // length is in bytes, 4.
    EXPECT_EQ(_SQLCopyWCharData(&diag, buffer, sizeof buffer, &length, "\xE6\x97\xA5x", -1, true), 0);
    EXPECT_EQ(std::u16string(buffer), u"\u65e5x");
    EXPECT_EQ(length, 4);
    // The same text with the flag false reports 2, counting UTF-16 units instead of bytes.
    EXPECT_EQ(_SQLCopyWCharData(&diag, buffer, sizeof buffer, &length, "\xE6\x97\xA5x", -1, false), 0);
    EXPECT_EQ(length, 2);
    // No record is posted when nothing is cut, even with an area given.
    EXPECT_TRUE(diag.rows.empty());
}

TEST(CopyWCharData, CutPostsRightTruncation) {
    DiagArea diag;
    char16_t buffer[4];
    SQLINTEGER length = 0;
    // Four units hold three characters and a terminator; the routine returns 1 for the cut, and
    // the length is 12, all six characters at two bytes each.
    EXPECT_EQ(_SQLCopyWCharData(&diag, buffer, sizeof buffer, &length, "abcdef", -1, true), 1);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_EQ(length, 12);
    ASSERT_EQ(diag.rows.size(), 1u);
    EXPECT_STREQ(diag.rows[0].sqlState, "01004");
    EXPECT_EQ(diag.rows[0].messageText, Prefixed("string data, right truncated"));
    // Without an area the cut is only reported by the return code.
    EXPECT_EQ(_SQLCopyWCharData(nullptr, buffer, sizeof buffer, &length, "abcdef", -1, true), 1);
}

TEST(CopyWCharData, LongTextsAreWidenedWhole) {
    // A thousand one-byte characters make sure a long text is converted in full, not cut to some
    // internal size.
    std::string text(1000, 'k');
    std::vector<char16_t> buffer(1001);
    SQLINTEGER length = 0;
    // 2002 bytes are 1001 units: the 1000 widened characters and the terminator fit exactly, so
    // the return is 0 and the length, in characters, is 1000.
    EXPECT_EQ(_SQLCopyWCharData(nullptr, buffer.data(), 2002, &length, text.c_str(), -1, false), 0);
    EXPECT_EQ(length, 1000);
    EXPECT_EQ(buffer[999], u'k');
    EXPECT_EQ(buffer[1000], 0);
}

TEST(CopyWCharDataW, CountsGivenCharactersAndHandlesNullBuffer) {
    SQLLEN length = 0;
    // With no buffer, only four of the given characters are counted: 4 units at two bytes gives 8,
    // and the return is 0.
    EXPECT_EQ(_SQLCopyWCharDataW(nullptr, nullptr, 0, &length, u"abcdef", 4, true), 0);
    EXPECT_EQ(length, 8);
    char16_t buffer[2] = {u'q', u'q'};
    // A one-byte buffer cannot hold one UTF-16 unit, so the return is 1 and the buffer is left as
    // it was.
    EXPECT_EQ(_SQLCopyWCharDataW(nullptr, buffer, 1, &length, u"abc", -1, true), 1);
    EXPECT_EQ(buffer[0], u'q') << "a one-byte buffer cannot hold a character";
}

// A value read in pieces counts its bytes in 64 bits: a cell of more than 2 GiB reports its whole
// length, and a piece after the first 2 GiB goes on where the last one stopped. The cell is an untouched
// mapping: only the pages that the copies read or the test writes take memory.
TEST(CopyCellPieces, ValuesOverTwoGigabytes) {
    // 3 GiB is past what a signed 32-bit count can hold.
    const size_t size = size_t{3} << 30;
    // An anonymous private mapping reads as zeros, and MAP_NORESERVE keeps the untouched pages
    // from being backed by memory.
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // Skipped rather than failed where the address space cannot take the mapping.
    if (map == MAP_FAILED) GTEST_SKIP() << "no room for a 3 GiB mapping";
    char* text = static_cast<char*>(map);
    // Offset 2^31 + 100 lies just past the signed 32-bit limit, so a position kept in 32 bits
    // would read the wrong place.
    const size_t at = (size_t{1} << 31) + 100;
    std::memcpy(text, "first", 5);
    std::memcpy(text + at, "marker", 6);
    const CellText cell{text, size};
    // Seven bytes take six source bytes and a terminator; the first piece's sixth byte is a zero
    // of the fresh mapping, so the buffer reads as "first".
    char buffer[7];
    SQLLEN length = 0;

    PieceState pieces;
    // A fresh PieceState starts at the cell's beginning; the return of 1 reports that more
    // remains, and both the length and totalBytes get the whole 3 GiB.
    EXPECT_EQ(CopyCellAsChar(nullptr, buffer, sizeof buffer, &length, cell, &pieces), 1);
    EXPECT_STREQ(buffer, "first");
    EXPECT_EQ(length, static_cast<SQLLEN>(size));
    EXPECT_EQ(pieces.totalBytes, static_cast<int64_t>(size));
    // Moves straight to the marker instead of copying the roughly 2 GiB of pieces before it.
    pieces.returnedBytes = static_cast<int64_t>(at);  // as after the pieces up to the marker
    EXPECT_EQ(CopyCellAsChar(nullptr, buffer, sizeof buffer, &length, cell, &pieces), 1);
    EXPECT_STREQ(buffer, "marker");
    // On a later piece the length is what remained before it: size minus at.
    EXPECT_EQ(length, static_cast<SQLLEN>(size - at));  // what was left before this piece
    // Advanced by the six bytes delivered, not by the seven-byte buffer size.
    EXPECT_EQ(pieces.returnedBytes, static_cast<int64_t>(at + 6));

    // totalBytes and returnedBytes count UTF-16 output bytes while sourceBytes counts UTF-8 input;
    // they must agree on one place, and here each character is one input byte and two output
    // bytes.
    PieceState wide;  // the same place in the UTF-16 form: two bytes a character
    wide.totalBytes = static_cast<int64_t>(2 * size);
    wide.returnedBytes = static_cast<int64_t>(2 * at);
    wide.sourceBytes = static_cast<int64_t>(at);
    // Seven units take six characters and a terminator.
    char16_t units[7];
    EXPECT_EQ(CopyCellAsWChar(nullptr, units, sizeof units, &length, cell, &wide), 1);
    EXPECT_EQ(std::u16string(units), u"marker");
    EXPECT_EQ(length, static_cast<SQLLEN>(2 * (size - at)));
    // Output advances by 12 bytes and input by 6 for the same six characters.
    EXPECT_EQ(wide.returnedBytes, static_cast<int64_t>(2 * at + 12));
    EXPECT_EQ(wide.sourceBytes, static_cast<int64_t>(at + 6));
    munmap(map, size);
}

// ---- The parsers ----

TEST(ParseDateText, AcceptsBothShapesOnly) {
    SQL_DATE_STRUCT d{};
    // ParseDateText returns 0 on success, 1 for a text of the wrong shape and 2 for the right
    // shape with an impossible date.
    EXPECT_EQ(ParseDateText("1999-12-01", &d), 0);
    EXPECT_EQ(d.year, 1999);
    EXPECT_EQ(d.month, 12);
    EXPECT_EQ(d.day, 1);
    EXPECT_EQ(ParseDateText("19991201", &d), 0);
    EXPECT_EQ(d.day, 1);
    // A one-digit day is the wrong shape, not a date out of range.
    EXPECT_EQ(ParseDateText("1999-12-1", &d), 1);
    EXPECT_EQ(ParseDateText("", &d), 1);
    EXPECT_EQ(ParseDateText("1999-1x-01", &d), 1);
    EXPECT_EQ(ParseDateText("1999/12/01", &d), 1);
    EXPECT_EQ(ParseDateText("1999-12x01", &d), 1);
    // 1999 is not a leap year, so 29 February is shape-correct but out of range.
    EXPECT_EQ(ParseDateText("1999-02-29", &d), 2);
    // Year zero is refused in the same way.
    EXPECT_EQ(ParseDateText("0000-01-01", &d), 2);
    // Failed parses leave the structure as the last success filled it.
    EXPECT_EQ(d.day, 1);  // untouched
}

TEST(ParseTimestampText, RefusesShapesWithoutSecondsAndWritesNothing) {
    // All fields set to 1 so any write by a failed parse shows.
    SQL_TIMESTAMP_STRUCT t = Stamp(1, 1, 1, 1, 1, 1, 1);
    // A T between date and time is refused; only a blank is accepted.
    EXPECT_EQ(ParseTimestampText("2019-05-31T12:34:56", &t), 1);
    EXPECT_EQ(ParseTimestampText("2019-05-31 12:34", &t), 1);
    EXPECT_EQ(t.year, 1);
    EXPECT_EQ(ParseTimestampText("2019-05-31 12:34:56", &t), 0);
    EXPECT_EQ(t.second, 56);
    // A timestamp without a fraction stores 0, replacing the earlier 1.
    EXPECT_EQ(t.fraction, 0u);
    EXPECT_EQ(ParseTimestampText("2019-05-31 12:34:56.5", &t), 0);
    EXPECT_EQ(t.fraction, 500000000u);
    // Offsets written as hh:mm, hh and hhmm are all accepted, and the seconds stay 56.
    for (const char* zoned : {"2019-05-31 12:34:56+05:30", "2019-05-31 12:34:56-08", "2019-05-31 12:34:56+0530"}) {
        EXPECT_EQ(ParseTimestampText(zoned, &t), 0) << zoned;
        EXPECT_EQ(t.second, 56) << zoned;
        EXPECT_EQ(t.fraction, 0u) << zoned;  // the offset's digits are not a fraction
    }
    EXPECT_EQ(ParseTimestampText("2019-05-31 12:34:56.25+05:30", &t), 0);
    EXPECT_EQ(t.fraction, 250000000u);
    // Minute 60 and second 60 have the right shape but are out of range, so the result is 2.
    EXPECT_EQ(ParseTimestampText("2019-05-31 12:60:00", &t), 2);
    EXPECT_EQ(ParseTimestampText("2019-05-31 12:34:60", &t), 2);
    EXPECT_EQ(t.second, 56);  // untouched
}

// Every separator is checked, and after the seconds only a fraction of one to nine digits and a zone
// offset may follow.
TEST(ParseTimestampText, ReadsOnlyItsForms) {
    // Besides the shapes checked above, a ten-digit fraction, a bare point or plus sign, a
    // one-digit offset hour and a blank after a bare date are all refused, while an offset with
    // seconds is accepted.
    const struct {
        const char* text;
        int rc;
    } cases[] = {
        {"2019-05-31 12:34:56", 0},
        {"2019-05-31", 0},
        {"2019-05-31 12:34:56.123456789", 0},
        {"2019-05-31 12:34:56+08", 0},
        {"2019-05-31 12:34:56.5+05:53:28", 0},
        {"2019-05-31x12:34:56", 1},
        {"2019-05-31 12:34:56x123", 1},
        {"2019-05-31 12:34:56 05", 1},
        {"2019-05-31 12:34:56.", 1},
        {"2019-05-31 12:34:56.1234567891", 1},
        {"2019-05-31 12:34:56+", 1},
        {"2019-05-31 12:34:56+5:30", 1},
        {"2019-05-31 12-34-56", 1},
        {"2019-05-31 12:34x56", 1},
        {"2019/05/31 12:34:56", 1},
        {"2019-05-31T12:34:56", 1},
        {"2019/05/31", 1},
        {"2019-05-31 ", 1},
    };
    for (const auto& c : cases) {
        // A fresh sentinel for each row, so one row's writes cannot hide another's.
        SQL_TIMESTAMP_STRUCT t = Stamp(1, 1, 1, 1, 1, 1, 1);
        EXPECT_EQ(ParseTimestampText(c.text, &t), c.rc) << c.text;
        // Only refused rows must leave the year untouched; accepted rows may fill any field.
        if (c.rc != 0) {
            EXPECT_EQ(t.year, 1) << c.text;  // untouched
        }
    }
}

// A converter of the table of C types called as the fetch calls it, on a text column.
CopyStatus ConvertAs(int16_t cType, void* data, const char* text, SQLLEN* length, ConversionFault& fault) {
    // A C type without a table entry or without a converter fails before any target is built.
    const CTypeInfo* type = FindCType(cType);
    if (type == nullptr || type->convert == nullptr) return kCopyFailed;
    // The target points at `data` and `length` and names a VARCHAR source, the same kind of text
    // column the fetch passes for these texts.
    const CellTarget target{data, 0, length, nullptr, nullptr, SQL_VARCHAR, true};
    // A null text becomes a one-byte cell holding kNullCellByte; static so the cell's pointer
    // outlives the call.
    static const char kNull = kNullCellByte;  // a null text is an SQL NULL cell
    // strlen leaves out the terminator, so the cell's size is the text alone.
    const CellText cell = text != nullptr ? CellText{text, std::strlen(text)} : CellText{&kNull, 1};
    // The converter stores its fault through the reference, so a caller sees why a copy failed.
    return type->convert(target, cell, fault);
}

TEST(DateConverters, ServeTheOdbc2CodesThroughTheirOdbc3Rows) {
    // A binding stores the ODBC 2 codes as the ODBC 3 ones, whose rows convert.
    int16_t type = 0, dateCode = 0, stampCode = 0, interval = 0;
    // With SQL_DESC_CONCISE_TYPE, the ODBC 2 date and timestamp codes come back as the codes a
    // binding stores, and only those are then looked up.
    ASSERT_EQ(_SQLSetDataType(SQL_DESC_CONCISE_TYPE, SQL_C_DATE, &type, &dateCode, &interval), 0);
    ASSERT_EQ(_SQLSetDataType(SQL_DESC_CONCISE_TYPE, SQL_C_TIMESTAMP, &type, &stampCode, &interval), 0);
    SQL_DATE_STRUCT d = Date(1, 1, 1);
    SQLLEN length = 0;
    ConversionFault fault = kFaultRange;
    // 2020 is a leap year, so 29 February converts, and the length is the six-byte structure.
    EXPECT_EQ(ConvertAs(dateCode, &d, "2020-02-29", &length, fault), kCopyDone);
    EXPECT_EQ(BytesOf(d), BytesOf(Date(2020, 2, 29)));
    EXPECT_EQ(length, 6);
    // The failed parse reports kFaultNotADate and leaves the earlier date in place.
    EXPECT_EQ(ConvertAs(dateCode, &d, "null", &length, fault), kCopyFailed);  // a text, not a NULL
    EXPECT_EQ(fault, kFaultNotADate);
    EXPECT_EQ(BytesOf(d), BytesOf(Date(2020, 2, 29)));
    SQL_TIMESTAMP_STRUCT t{};
    EXPECT_EQ(ConvertAs(stampCode, &t, "2020-02-29 01:02:03", &length, fault), kCopyDone);
    EXPECT_EQ(t.hour, 1);
    // A null data pointer fails the conversion.
    EXPECT_EQ(ConvertAs(dateCode, nullptr, "2020-02-29", &length, fault), kCopyFailed);
}

TEST(NumberConverters, ReadTheWholeTextAndWriteTheirWidth) {
    int32_t v = 1;
    SQLLEN length = 0;
    ConversionFault fault = kFaultRange;
    // Blanks on both sides are accepted, the length is the four-byte width, and the fault set
    // before the call is cleared to kFaultNone.
    EXPECT_EQ(ConvertAs(SQL_C_LONG, &v, " 12 ", &length, fault), kCopyDone);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(fault, kFaultNone);
    // A trailing letter fails the whole text with kFaultNotANumber, and the earlier value stays.
    EXPECT_EQ(ConvertAs(SQL_C_LONG, &v, " 12x", &length, fault), kCopyFailed);
    EXPECT_EQ(fault, kFaultNotANumber);
    EXPECT_EQ(v, 12);
    // Reset so the next check sees only what the null-text conversion sets.
    fault = kFaultNone;
    EXPECT_EQ(ConvertAs(SQL_C_LONG, &v, nullptr, &length, fault), kCopyDone);  // a null text stores 0
    EXPECT_EQ(v, 0);
    EXPECT_EQ(ConvertAs(SQL_C_LONG, &v, "NULL", &length, fault), kCopyFailed);  // a text, not a NULL
    EXPECT_EQ(fault, kFaultNotANumber);
    // A null data pointer fails even for a valid number.
    EXPECT_EQ(ConvertAs(SQL_C_LONG, nullptr, "1", &length, fault), kCopyFailed);
}

TEST(DefaultCType, MapsTheStandardDefaults) {
    // The second argument is the column's signedness: it turns SMALLINT into SQL_C_USHORT when
    // false, while a signed TINYINT gives SQL_C_STINYINT.
    EXPECT_EQ(DefaultCType(SQL_WVARCHAR, true), SQL_C_WCHAR);
    EXPECT_EQ(DefaultCType(SQL_WLONGVARCHAR, true), SQL_C_WCHAR);
    // NUMERIC maps to SQL_C_CHAR, which is why the default numeric case gets "12.50" as text.
    EXPECT_EQ(DefaultCType(SQL_NUMERIC, true), SQL_C_CHAR);
    EXPECT_EQ(DefaultCType(SQL_REAL, true), SQL_C_FLOAT);
    EXPECT_EQ(DefaultCType(SQL_SMALLINT, false), SQL_C_USHORT);
    EXPECT_EQ(DefaultCType(SQL_TINYINT, true), SQL_C_STINYINT);
    // Binary SQL types map to 0, no C type, which the fetch reports as 07006 in the case where a
    // default binding of a binary column is refused.
    EXPECT_EQ(DefaultCType(SQL_VARBINARY, true), 0);
    EXPECT_EQ(DefaultCType(SQL_LONGVARBINARY, true), 0);
}

}  // namespace
