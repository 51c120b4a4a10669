// What the driver knows about each C type an application may bind a column to or read it as, in one
// table: its size, its kind, whether SQLGetData hands it out in pieces, and the converter that writes
// a cell in it. Every question about a C type reads this table (which codes a binding accepts, how far
// apart the values of a column-wise array lie, whether a value is answered once, how a cell converts),
// so that the answers agree. Also the C type that SQL_C_DEFAULT and SQL_C_BINARY stand for on a column
// of each SQL type.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <array>
#include <cstdint>

#include "common/response.h"
#include "core/text_copy.h"
#include "core/value_parse.h"

enum class CTypeKind : uint8_t {
    kText,      // characters, narrow or wide
    kBytes,     // SQL_C_BINARY
    kNumber,    // integers, floating types, the bit, and SQL_C_NUMERIC
    kDateTime,  // the date, time and timestamp structures
    kInterval,  // the interval structures (a binding takes them through its concise type only)
    kDefault,   // SQL_C_DEFAULT: the column's SQL type picks the C type
};

// Where a converter writes one cell: the binding's buffer (`data`, null for none) of `bufferLength`
// bytes, its length or indicator (null for none), SQLGetData's place in a value handed out in pieces
// (null on the fetch road), the area a cut text posts "01004" on, and the column's SQL type and signed
// flag.
struct CellTarget {
    void* data;
    int32_t bufferLength;
    SQLLEN* lengthPtr;
    PieceState* pieces;
    DiagArea* diag;
    int16_t sourceType;
    bool isSigned;
};

// Writes `cell` (never SQL NULL) as the converter's C type. A value that cannot be written as it is
// sets `fault`: written with a cut (kFaultFraction) or not written at all (the caller posts the record).
// kCopyFailed without a fault: no buffer for a value that needs one.
using CellConverter = CopyStatus (*)(const CellTarget& target, CellText cell, ConversionFault& fault);

struct CTypeInfo {
    int16_t code;
    // Bytes one value takes in a buffer, which a column-wise array of the type steps by; 0 for a value
    // of varying length, and for a type the driver never writes.
    int32_t fixedSize;
    CTypeKind kind;
    // Whether SQLGetData hands a value out in pieces (texts, and the bytes of a text), else whole once.
    bool inPieces;
    // Null for a type that a binding accepts but that no cell converts to: SQL_C_NUMERIC, SQL_DECIMAL,
    // SQL_C_TYPE_TIME and the intervals; a fetch of it fails with "07006".
    CellConverter convert;
};

// The codes of the table lie from SQL_C_UTINYINT (-28) to SQL_C_INTERVAL_MINUTE_TO_SECOND (113).
constexpr int16_t kLowestCType = SQL_C_UTINYINT;
constexpr int16_t kHighestCType = SQL_C_INTERVAL_MINUTE_TO_SECOND;
constexpr size_t kCTypeCodes = static_cast<size_t>(kHighestCType - kLowestCType + 1);

extern const CTypeInfo kCTypes[];
// For each code from kLowestCType, its row in kCTypes, or -1 for a code the table does not hold.
extern const std::array<int8_t, kCTypeCodes> kCTypeRow;

// The row of a C type code, or null for a code the driver does not accept.
inline const CTypeInfo* FindCType(int16_t code) {
    if (code < kLowestCType || code > kHighestCType) return nullptr;
    int8_t row = kCTypeRow[static_cast<size_t>(code - kLowestCType)];
    return row < 0 ? nullptr : &kCTypes[row];
}

// The C type that SQL_C_DEFAULT stands for on a column of `sqlType`; 0 when there is none.
int16_t DefaultCType(int16_t sqlType, bool isSigned);
// The C type whose bytes SQL_C_BINARY gives on a column of `sqlType`: the default C type of a number
// or bit column, the date, time or timestamp structure of a date, time or timestamp column; 0 for a
// text column, whose UTF-8 bytes it gives.
int16_t BinaryValueCType(int16_t sqlType, bool isSigned);
