#include "core/c_types.h"

#include "core/cell_convert.h"

namespace {

constexpr int32_t kDateSize = static_cast<int32_t>(sizeof(SQL_DATE_STRUCT));
constexpr int32_t kTimestampSize = static_cast<int32_t>(sizeof(SQL_TIMESTAMP_STRUCT));

// A row of a type that a binding accepts but no cell converts to: it is never written, so it has no
// size, and a fetch of it fails with "07006".
constexpr CTypeInfo Unconverted(int16_t code, CTypeKind kind) { return {code, 0, kind, false, nullptr}; }

}  // namespace

// Codes that share a row's meaning (SQL_C_LONG and SQL_C_SLONG...) each have their own row, so that a
// binding keeps the code it was given.
constexpr CTypeInfo kCTypes[] = {
    // Texts: UTF-8 for the narrow codes, UTF-16 for the wide ones.
    {SQL_C_CHAR, 0, CTypeKind::kText, true, ConvertToChar},
    {SQL_VARCHAR, 0, CTypeKind::kText, true, ConvertToChar},
    {SQL_C_WCHAR, 0, CTypeKind::kText, true, ConvertToWChar},
    {SQL_WVARCHAR, 0, CTypeKind::kText, true, ConvertToWChar},
    // A text's bytes come in pieces; the binary form of a fixed-size value goes whole (see
    // BinaryValueCType).
    {SQL_C_BINARY, 0, CTypeKind::kBytes, true, ConvertToBinary},
    // Integers.
    {SQL_C_BIT, 1, CTypeKind::kNumber, false, ConvertToBit},
    {SQL_C_TINYINT, 1, CTypeKind::kNumber, false, ConvertToInteger<int8_t>},
    {SQL_C_STINYINT, 1, CTypeKind::kNumber, false, ConvertToInteger<int8_t>},
    {SQL_C_UTINYINT, 1, CTypeKind::kNumber, false, ConvertToInteger<uint8_t>},
    {SQL_C_SHORT, 2, CTypeKind::kNumber, false, ConvertToInteger<int16_t>},
    {SQL_C_SSHORT, 2, CTypeKind::kNumber, false, ConvertToInteger<int16_t>},
    {SQL_C_USHORT, 2, CTypeKind::kNumber, false, ConvertToInteger<uint16_t>},
    {SQL_C_LONG, 4, CTypeKind::kNumber, false, ConvertToInteger<int32_t>},
    {SQL_C_SLONG, 4, CTypeKind::kNumber, false, ConvertToInteger<int32_t>},
    {SQL_C_ULONG, 4, CTypeKind::kNumber, false, ConvertToInteger<uint32_t>},
    {SQL_BIGINT, 8, CTypeKind::kNumber, false, ConvertToInteger<int64_t>},
    {SQL_C_SBIGINT, 8, CTypeKind::kNumber, false, ConvertToInteger<int64_t>},
    {SQL_C_UBIGINT, 8, CTypeKind::kNumber, false, ConvertToInteger<uint64_t>},
    // Floating types; SQL_FLOAT (6) as a C type is the 4-byte float, as SQL_C_FLOAT is.
    {SQL_FLOAT, 4, CTypeKind::kNumber, false, ConvertToFloat},
    {SQL_C_FLOAT, 4, CTypeKind::kNumber, false, ConvertToFloat},
    {SQL_C_DOUBLE, 8, CTypeKind::kNumber, false, ConvertToDouble},
    // Dates and timestamps. The ODBC 2 codes SQL_C_DATE and SQL_C_TIMESTAMP are not rows: a binding
    // stores them as the ODBC 3 codes (see _SQLSetDataType).
    {SQL_C_TYPE_DATE, kDateSize, CTypeKind::kDateTime, false, ConvertToDate},
    {SQL_C_TYPE_TIMESTAMP, kTimestampSize, CTypeKind::kDateTime, false, ConvertToTimestamp},
    // Accepted, never converted: no answer holds a time of day alone, and the driver does not build
    // the numeric structure or the intervals.
    Unconverted(SQL_C_TYPE_TIME, CTypeKind::kDateTime),
    Unconverted(SQL_C_NUMERIC, CTypeKind::kNumber),
    Unconverted(SQL_DECIMAL, CTypeKind::kNumber),
    Unconverted(SQL_C_INTERVAL_YEAR, CTypeKind::kInterval),
    Unconverted(SQL_C_INTERVAL_MONTH, CTypeKind::kInterval),
    Unconverted(SQL_C_INTERVAL_DAY, CTypeKind::kInterval),
    Unconverted(SQL_C_INTERVAL_HOUR, CTypeKind::kInterval),
    Unconverted(SQL_C_INTERVAL_MINUTE, CTypeKind::kInterval),
    Unconverted(SQL_C_INTERVAL_SECOND, CTypeKind::kInterval),
    Unconverted(SQL_C_INTERVAL_YEAR_TO_MONTH, CTypeKind::kInterval),
    Unconverted(SQL_C_INTERVAL_DAY_TO_HOUR, CTypeKind::kInterval),
    Unconverted(SQL_C_INTERVAL_DAY_TO_MINUTE, CTypeKind::kInterval),
    Unconverted(SQL_C_INTERVAL_DAY_TO_SECOND, CTypeKind::kInterval),
    Unconverted(SQL_C_INTERVAL_HOUR_TO_MINUTE, CTypeKind::kInterval),
    Unconverted(SQL_C_INTERVAL_HOUR_TO_SECOND, CTypeKind::kInterval),
    Unconverted(SQL_C_INTERVAL_MINUTE_TO_SECOND, CTypeKind::kInterval),
    // The column's SQL type picks the C type (DefaultCType) before a cell converts.
    Unconverted(SQL_C_DEFAULT, CTypeKind::kDefault),
};

namespace {

constexpr std::array<int8_t, kCTypeCodes> BuildRowIndex() {
    std::array<int8_t, kCTypeCodes> index{};
    for (auto& slot : index) slot = -1;
    for (size_t i = 0; i < sizeof kCTypes / sizeof kCTypes[0]; ++i) {
        index[static_cast<size_t>(kCTypes[i].code - kLowestCType)] = static_cast<int8_t>(i);
    }
    return index;
}

}  // namespace

extern const std::array<int8_t, kCTypeCodes> kCTypeRow = BuildRowIndex();

namespace {

// What a column of one SQL type is read as: the C type SQL_C_DEFAULT stands for (by the column's sign),
// and the structure SQL_C_BINARY gives of a date, time or timestamp column (0: the default C type's
// bytes for a number, the text's own bytes for a text).
struct SqlTypeDefaults {
    int16_t sqlType;
    int16_t signedCType;
    int16_t unsignedCType;
    int16_t binaryStructure;
};

constexpr SqlTypeDefaults kSqlTypes[] = {
    {SQL_WVARCHAR, SQL_C_WCHAR, SQL_C_WCHAR, 0},
    {SQL_WCHAR, SQL_C_WCHAR, SQL_C_WCHAR, 0},
    {SQL_WLONGVARCHAR, SQL_C_WCHAR, SQL_C_WCHAR, 0},
    {SQL_BIT, SQL_C_BIT, SQL_C_BIT, 0},
    {SQL_TINYINT, SQL_C_STINYINT, SQL_C_UTINYINT, 0},
    {SQL_BIGINT, SQL_C_SBIGINT, SQL_C_UBIGINT, 0},
    {SQL_INTEGER, SQL_C_SLONG, SQL_C_ULONG, 0},
    {SQL_SMALLINT, SQL_C_SSHORT, SQL_C_USHORT, 0},
    {SQL_CHAR, SQL_C_CHAR, SQL_C_CHAR, 0},
    {SQL_DECIMAL, SQL_C_CHAR, SQL_C_CHAR, 0},
    {SQL_VARCHAR, SQL_C_CHAR, SQL_C_CHAR, 0},
    {SQL_LONGVARCHAR, SQL_C_CHAR, SQL_C_CHAR, 0},
    {SQL_NUMERIC, SQL_C_CHAR, SQL_C_CHAR, 0},
    {SQL_TYPE_DATE, SQL_C_CHAR, SQL_C_CHAR, SQL_C_TYPE_DATE},
    {SQL_TYPE_TIME, SQL_C_CHAR, SQL_C_CHAR, SQL_C_TYPE_TIME},
    {SQL_TYPE_TIMESTAMP, SQL_C_CHAR, SQL_C_CHAR, SQL_C_TYPE_TIMESTAMP},
    {SQL_FLOAT, SQL_C_FLOAT, SQL_C_FLOAT, 0},
    {SQL_REAL, SQL_C_FLOAT, SQL_C_FLOAT, 0},
    {SQL_DOUBLE, SQL_C_DOUBLE, SQL_C_DOUBLE, 0},
    // The ODBC 2 codes: no default, the structure of their ODBC 3 type as binary.
    {SQL_DATE, 0, 0, SQL_C_TYPE_DATE},
    {SQL_TIME, 0, 0, SQL_C_TYPE_TIME},
    {SQL_TIMESTAMP, 0, 0, SQL_C_TYPE_TIMESTAMP},
};

constexpr int16_t kLowestSqlType = SQL_WLONGVARCHAR;
constexpr int16_t kHighestSqlType = SQL_TYPE_TIMESTAMP;
constexpr size_t kSqlTypeCodes = static_cast<size_t>(kHighestSqlType - kLowestSqlType + 1);

constexpr std::array<SqlTypeDefaults, kSqlTypeCodes> BuildSqlTypeIndex() {
    std::array<SqlTypeDefaults, kSqlTypeCodes> index{};
    for (const SqlTypeDefaults& row : kSqlTypes) index[static_cast<size_t>(row.sqlType - kLowestSqlType)] = row;
    return index;
}

constexpr std::array<SqlTypeDefaults, kSqlTypeCodes> kSqlTypeIndex = BuildSqlTypeIndex();

const SqlTypeDefaults* FindSqlType(int16_t sqlType) {
    if (sqlType < kLowestSqlType || sqlType > kHighestSqlType) return nullptr;
    const SqlTypeDefaults& row = kSqlTypeIndex[static_cast<size_t>(sqlType - kLowestSqlType)];
    return row.signedCType != 0 || row.binaryStructure != 0 ? &row : nullptr;
}

}  // namespace

int16_t DefaultCType(int16_t sqlType, bool isSigned) {
    const SqlTypeDefaults* row = FindSqlType(sqlType);
    if (row == nullptr) return 0;
    return isSigned ? row->signedCType : row->unsignedCType;
}

int16_t BinaryValueCType(int16_t sqlType, bool isSigned) {
    const SqlTypeDefaults* row = FindSqlType(sqlType);
    if (row == nullptr) return 0;
    if (row->binaryStructure != 0) return row->binaryStructure;
    const CTypeInfo* type = FindCType(isSigned ? row->signedCType : row->unsignedCType);
    return type != nullptr && type->kind != CTypeKind::kText ? type->code : 0;
}
