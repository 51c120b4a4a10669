/*
 * Works out the sizes of result-set columns from their stored cells: ApplySizes turns a
 * ColumnSizing gathered over a column's cells into ODBC precision, scale and display size for each
 * inferred type. adjustColumnSizes walks every column of a finished record, re-measures its cells
 * and, by which list the column's type is in, rebuilds, widens or re-scales its description; types
 * in none of the lists are left alone.
 */
#include "client/answer_sizing.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "client/response_reader.h"

namespace {

// The types the reader infers: their sizes come from their cells alone.
constexpr int32_t kInferredTypes[] = {kTypeWLongVarChar, kTypeBit, kTypeBigInt, kTypeNumeric,
                                      kTypeDouble, kTypeDate, kTypeTimestamp};
// Other types that grow to their longest cell: SQL_WVARCHAR, SQL_WCHAR, SQL_LONGVARCHAR, SQL_CHAR,
// SQL_DATETIME, SQL_VARCHAR and SQL_TYPE_TIME.
constexpr int32_t kLengthSizedTypes[] = {-9, -8, -1, 1, 9, 12, 92};
// Other types whose scale is the most digits after a point in their cells: SQL_DECIMAL, SQL_FLOAT and
// SQL_REAL.
constexpr int32_t kScaleSizedTypes[] = {3, 6, 7};

template <size_t N>
bool IsOneOf(int32_t type, const int32_t (&types)[N]) {
    return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

}  // namespace

// Scale is reset first, so only the numeric and timestamp cases carry a nonzero one.
void ApplySizes(ColumnMeta& meta, const ColumnSizing& s) {
    int32_t longest = ClampToInt32(s.maxLength);
    meta.scale = 0;
    switch (meta.columnType) {
        case kTypeBit:
            meta.precision = 1;
            meta.displaySize = 1;
            break;
        case kTypeBigInt:
            meta.precision = 19;
            meta.displaySize = 20;
            break;
        case kTypeNumeric:
            meta.scale = s.scale;
            // Digits before and after the point add up: intDigits 5 and scale 2 give precision 7
            // and display size 9, room for a sign and a point.
            meta.precision = std::max(1, ClampToInt32(static_cast<size_t>(s.intDigits) + static_cast<size_t>(s.scale)));
            meta.displaySize = ClampToInt32(static_cast<size_t>(meta.precision) + 2);
            break;
        case kTypeDouble:
            // A cell is handed out as the server wrote it, which may be longer than the usual 24.
            meta.precision = 15;
            meta.displaySize = std::max(24, longest);
            break;
        case kTypeDate:
            meta.precision = 0;
            meta.displaySize = 10;
            break;
        case kTypeTimestamp:
            meta.scale = s.scale;
            meta.precision = s.scale;
            // A timestamp with 3 fraction digits shows as 23 characters: 19, the point, then the
            // digits.
            meta.displaySize = s.scale == 0 ? 19 : 20 + s.scale;
            break;
        default:  // text
            // An empty or all-empty column still reports a size of 1.
            meta.precision = std::max(1, longest);
            meta.displaySize = meta.precision;
            meta.narrowSize = ClampToInt32(s.maxBytes);
            break;
    }
}

// A column with any NULL cell is at least 4 long, since NULL is measured as its four letters.
int32_t maxColumnLength(const SQLResponse& record, size_t column) {
    ColumnSizing sizing;
    for (size_t r = 0; r < record.rowCount(); ++r) {
        sizing.measureCell(record.cell(r, column));
    }
    return ClampToInt32(sizing.maxLength);
}

// Counts the UTF-16 units after the first point of each cell up to its end: "12.345" gives 3;
// cells without a point add nothing.
int32_t maxColumnScale(const SQLResponse& record, size_t column) {
    size_t m = 0;
    for (size_t r = 0; r < record.rowCount(); ++r) {
        CellText cell = record.cell(r, column);
        const void* point = std::memchr(cell.data, '.', cell.size);
        if (point != nullptr) {
            const char* after = static_cast<const char*>(point) + 1;
            m = std::max(m, Utf8SizeAsUtf16(after, static_cast<size_t>(cell.data + cell.size - after)));
        }
    }
    return ClampToInt32(m);
}

void adjustColumnSizes(SQLResponse& record) {
    for (size_t i = 0; i < record.columnMetas.size(); ++i) {
        ColumnMeta& meta = record.columnMetas[i];
        if (IsOneOf(meta.columnType, kInferredTypes)) {
            ColumnSizing sizing;
            // A text column keeps only its lengths; digits are inferred for typed columns alone,
            // and NULL cells are skipped there.
            bool typed = meta.columnType != kTypeWLongVarChar;
            for (size_t r = 0; r < record.rowCount(); ++r) {
                CellText cell = record.cell(r, i);
                sizing.measureCell(cell);
                if (typed && !cell.isNull()) Measure(sizing, InferType(cell.data, cell.size));
            }
            ApplySizes(meta, sizing);
            continue;
        }
        // For these types the sizes only grow, so a value already given that exceeds every cell is
        // kept.
        if (IsOneOf(meta.columnType, kLengthSizedTypes)) {
            ColumnSizing sizing;
            for (size_t r = 0; r < record.rowCount(); ++r) sizing.measureCell(record.cell(r, i));
            int32_t m = std::max(1, ClampToInt32(sizing.maxLength));
            if (m > meta.displaySize) meta.displaySize = m;
            if (m > meta.precision) meta.precision = m;
            meta.narrowSize = std::max(meta.narrowSize, ClampToInt32(sizing.maxBytes));
        } else if (IsOneOf(meta.columnType, kScaleSizedTypes)) {
            // The scale is replaced outright, so it may shrink below what was set before.
            meta.scale = maxColumnScale(record, i);
        }
    }
}

