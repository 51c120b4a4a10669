// The sizes of result-set columns: what a column's cells tell of them, measured while the rows are
// read, and the column sizes, decimal digits and display sizes that ODBC gives each inferred type.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "client/answer_text.h"
#include "client/type_inference.h"
#include "common/response.h"
#include "common/strings.h"

// What the sizing pass learns of a column from its cells.
struct ColumnSizing {
    size_t maxLength = 0;   // longest cell, in UTF-16 units (NULL cells count as "NULL")
    size_t maxBytes = 0;    // longest cell, in bytes of UTF-8
    int32_t intDigits = 0;  // most digits before the point of a number cell
    int32_t scale = 0;      // most digits after it, or most fraction digits of a timestamp cell

    // Counts a cell of `bytes` bytes of UTF-8 at `t`. A cell never has more UTF-16 units than bytes,
    // so maxLength <= maxBytes: a cell shorter than maxLength changes neither, and its UTF-16 length
    // is worked out only when it could be the longest.
    void measureLength(const char* t, size_t bytes) {
        if (bytes > maxLength) {
            if (bytes > maxBytes) maxBytes = bytes;
            maxLength = std::max(maxLength, Utf8SizeAsUtf16(t, bytes));
        }
    }
    // A stored cell; an SQL NULL counts as the four letters of its mark.
    void measureCell(CellText cell) {
        if (cell.isNull()) {
            measureLength(kNullText, 4);
        } else {
            measureLength(cell.data, cell.size);
        }
    }
};

inline void Measure(ColumnSizing& s, const CellKind& kind) {
    if (kind.intDigits > s.intDigits) s.intDigits = kind.intDigits;
    if (kind.scale > s.scale) s.scale = kind.scale;
}

// The description of an inferred column as ODBC defines it for its type (column size, decimal digits
// and display size; the octet lengths follow from the type, see ColumnOctetLength). Texts are as long
// as their longest cell, and never 0; a numeric column is as wide as the most digits any cell needs
// before and after the point, so that reading it by its precision and scale loses nothing.
void ApplySizes(ColumnMeta& meta, const ColumnSizing& s);
