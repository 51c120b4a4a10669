#include "client/answer_sizing.h"

#include <cstring>

#include "client/response_reader.h"

namespace {

bool IsInferredType(int32_t type) {
    switch (type) {
        case kTypeWLongVarChar: case kTypeBit: case kTypeBigInt: case kTypeNumeric: case kTypeDouble:
        case kTypeDate: case kTypeTimestamp:
            return true;
        default:
            return false;
    }
}

}  // namespace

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
            meta.displaySize = s.scale == 0 ? 19 : 20 + s.scale;
            break;
        default:  // text
            meta.precision = std::max(1, longest);
            meta.displaySize = meta.precision;
            meta.narrowSize = ClampToInt32(s.maxBytes);
            break;
    }
}

int32_t maxColumnLength(const SQLResponse& record, size_t column) {
    ColumnSizing sizing;
    for (size_t r = 0; r < record.rowCount(); ++r) {
        sizing.measureCell(record.cell(r, column));
    }
    return ClampToInt32(sizing.maxLength);
}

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
        if (IsInferredType(meta.columnType)) {
            ColumnSizing sizing;
            bool typed = meta.columnType != kTypeWLongVarChar;
            for (size_t r = 0; r < record.rowCount(); ++r) {
                CellText cell = record.cell(r, i);
                sizing.measureCell(cell);
                if (typed && !cell.isNull()) Measure(sizing, InferType(cell.data, cell.size));
            }
            ApplySizes(meta, sizing);
            continue;
        }
        switch (meta.columnType) {
            case -9: case -8: case -1: case 1: case 9: case 12: case 92: {
                ColumnSizing sizing;
                for (size_t r = 0; r < record.rowCount(); ++r) sizing.measureCell(record.cell(r, i));
                int32_t m = std::max(1, ClampToInt32(sizing.maxLength));
                if (m > meta.displaySize) meta.displaySize = m;
                if (m > meta.precision) meta.precision = m;
                meta.narrowSize = std::max(meta.narrowSize, ClampToInt32(sizing.maxBytes));
                break;
            }
            case 3: case 6: case 7:
                meta.scale = maxColumnScale(record, i);
                break;
            default:
                break;
        }
    }
}

