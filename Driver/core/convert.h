// Turning a result cell into the C type an application asked for, and the copy routines through
// which every text of the driver reaches an application buffer (fetched values, information values,
// attributes, descriptor fields, diagnostic texts, column names).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/response.h"
#include "core/diag.h"

struct DescItem;
struct Stmt;

// A length or indicator output of an application together with the width of its field: 16 bits for
// SQLSMALLINT, 32 bits for SQLINTEGER, 64 bits for SQLLEN. A typed pointer picks its width itself;
// a null pointer means the caller gave no length field.
struct LengthOut {
    void* ptr = nullptr;
    int width = 64;

    LengthOut() = default;
    LengthOut(std::nullptr_t) {}
    LengthOut(SQLSMALLINT* p) : ptr(p), width(16) {}
    LengthOut(SQLINTEGER* p) : ptr(p), width(32) {}
    LengthOut(SQLLEN* p) : ptr(p), width(64) {}
    // An untyped field whose width (16, 32 or 64) the caller states.
    LengthOut(void* p, int bits) : ptr(p), width(bits) {}

    bool present() const { return ptr != nullptr; }
    // Stores the value at the field's width (cut to its low bits for the narrower ones), whatever
    // the alignment of the field.
    void write(int64_t value) const {
        if (ptr == nullptr) return;
        if (width == 16) {
            auto v = static_cast<SQLSMALLINT>(value);
            std::memcpy(ptr, &v, sizeof v);
        } else if (width == 32) {
            auto v = static_cast<SQLINTEGER>(value);
            std::memcpy(ptr, &v, sizeof v);
        } else {
            auto v = static_cast<SQLLEN>(value);
            std::memcpy(ptr, &v, sizeof v);
        }
    }
};

// Stores a length or indicator of the fetch road; application row structures need not align it.
inline void StoreLength(SQLLEN* target, SQLLEN value) { std::memcpy(target, &value, sizeof value); }

// Where SQLGetData stands in one text value handed out in pieces; a statement keeps one, and a fresh
// value starts from PieceState{}. Lengths count bytes of the target form (UTF-8 for SQL_C_CHAR, UTF-16
// for SQL_C_WCHAR).
struct PieceState {
    int64_t totalBytes = 0;     // the whole value's length; 0 until the first piece
    int64_t returnedBytes = 0;  // bytes handed out so far, or kPieceDone
    // SQL_C_WCHAR from a UTF-8 cell: where the next piece begins in the cell's bytes, and the second
    // unit of a character whose pair the last piece cut in two (0 for none).
    int64_t sourceBytes = 0;
    char16_t lowHalf = 0;
};
// returnedBytes once the whole value has been handed out: a further SQLGetData answers SQL_NO_DATA.
constexpr int64_t kPieceDone = -1;

// Return codes of the converters and copiers: 0 done; 1 done with a warning (a text cut to the
// buffer) or, for the numeric and date converters, a C type that is not theirs; -1 failed.

// Converts one cell into the column's binding: `item` gives the C type (conciseType), the buffer
// length and the column's SQL type (sourceType); `isSigned` is the column's signed flag. `data` and
// `lengthPtr` may each be null. `forGetData` selects the piece-by-piece delivery of texts.
int _SQLColConvert(Stmt* stmt, void* data, SQLLEN* lengthPtr, CellText cell, const DescItem* item, bool isSigned,
                   bool forGetData);

// Copies a narrow (UTF-8) text and its NUL into `buffer` of `bufferLength` bytes and writes the
// whole text's length in bytes to `length`. A negative `sourceLength` means the whole NUL-terminated
// text (null: the empty text). A text that does not fit is cut at a character boundary and
// terminated (0, no record). Without a length field the text is still copied.
int _SQLCopyCharData(DiagArea* diag, void* buffer, int32_t bufferLength, LengthOut length, const char* source,
                     int32_t sourceLength);

// Copies a wide (UTF-16) text and its NUL character into `buffer` of `bufferLength` bytes (an odd
// length counts as the even one below it). `sourceLength` is in characters, negative for the whole
// NUL-terminated text. The length written is in bytes when `lengthInBytes` is set, else in
// characters. A text cut to the buffer posts "01004" on `diag` (when given) and returns 1. With
// `pieces`, successive calls hand the value out piece by piece (SQLGetData).
int _SQLCopyWCharDataW(DiagArea* diag, void* buffer, int32_t bufferLength, LengthOut length, const char16_t* source,
                       int32_t sourceLength, bool lengthInBytes, PieceState* pieces = nullptr);

// The same for a narrow (UTF-8) source, widened to UTF-16 on the way; `sourceLength` is in bytes,
// negative for the whole text, and the length written counts the UTF-16 form.
int _SQLCopyWCharData(DiagArea* diag, void* buffer, int32_t bufferLength, LengthOut length, const char* source,
                      int32_t sourceLength, bool lengthInBytes);

// The cell forms of the two text copies, used on the fetch and SQLGetData road: the UTF-8 cell goes
// straight into the application's buffer (converted to UTF-16 on the way for the wide form), with no
// copy in between. A text that does not fit posts "01004" "string data, right truncated" on `diag`
// and returns 1.
// Lengths are 64-bit bytes: each call writes the length of what was still to be returned before it
// (the whole value's on the first call). Without `pieces` a narrow cut keeps whole characters; with
// `pieces` every piece fills the buffer to its last byte, so that the pieces join into the whole UTF-8
// text.
int CopyCellAsChar(DiagArea* diag, void* buffer, int32_t bufferLength, SQLLEN* lengthPtr, CellText cell,
                   PieceState* pieces);
int CopyCellAsWChar(DiagArea* diag, void* buffer, int32_t bufferLength, SQLLEN* lengthPtr, CellText cell,
                    PieceState* pieces);
// SQL_C_BINARY of a text: its UTF-8 bytes without a terminator, cut and continued as the narrow copy's
// pieces are.
int CopyCellAsBinary(DiagArea* diag, void* buffer, int32_t bufferLength, SQLLEN* lengthPtr, CellText cell,
                     PieceState* pieces);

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

// Integer and floating C types: stores the value at `data` and its width at `lengthPtr`. Integers
// are read exactly from the text (sign, digits, fraction, exponent); floating types as strtod reads
// the whole text. A bit column's T and F are 1 and 0. 0 when written (`fault` tells of a cut
// fraction), -1 when not written (`fault` says why; none without a data address), 1 for a C type
// that is not numeric.
int _SQLCopyNumData(void* data, int16_t targetType, const char* text, int16_t sourceType, SQLLEN* lengthPtr,
                    ConversionFault* fault = nullptr);
int _SQLCopyNumData(void* data, int16_t targetType, CellText text, int16_t sourceType, SQLLEN* lengthPtr,
                    ConversionFault* fault = nullptr);

// Date and timestamp C types. 0 when written (`fault` tells of a time of day cut off a date), -1
// when not written (`fault` says why; none without a data address), 1 for another C type.
int _SQLCopyDateTimeData(void* data, int16_t targetType, const char* text, ConversionFault* fault = nullptr);
int _SQLCopyDateTimeData(void* data, int16_t targetType, CellText text, ConversionFault* fault = nullptr);

// YYYY-MM-DD or YYYYMMDD: 0, 1 for a text of another shape, 2 for a day that the calendar does not
// have (nothing written then).
int ParseDateText(const char* text, SQL_DATE_STRUCT* date);
// YYYY-MM-DD, or YYYY-MM-DD hh:mm:ss followed by what the answer reader takes for a timestamp's end
// (a fraction of one to nine digits, a zone offset; see inferValueType): 0, 1 for a text of another
// shape, 2 for a day or time that the calendar or the clock does not have (nothing written then).
// A zone offset is not applied: the value is the time written.
int ParseTimestampText(const char* text, SQL_TIMESTAMP_STRUCT* timestamp);

// The C type that SQL_C_DEFAULT stands for on a column of `sqlType`; 0 when there is none.
int16_t DefaultCType(int16_t sqlType, bool isSigned);
// The C type whose bytes SQL_C_BINARY gives on a column of `sqlType`: the default C type of a number
// or bit column, the date, time or timestamp structure of a date, time or timestamp column; 0 for a
// text column, whose UTF-8 bytes it gives.
int16_t BinaryValueCType(int16_t sqlType, bool isSigned);
