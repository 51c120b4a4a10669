/*
 * Derives the ODBC size attributes of a column from its type code and measured widths, and builds
 * the rows of an SQLResponse. Each cell is written as valid UTF-8 into reserved text space, then
 * commitCell records its end offset. endRow closes the open row and keeps row boundaries computed
 * while every row has the same width.
 */
#include "common/response.h"

#include <sql.h>
#include <sqlext.h>

#include "common/strings.h"

ColumnMeta newColumnMeta(std::u16string_view name) {
    ColumnMeta meta;
    meta.name = NarrowString(name);
    meta.columnType = SQL_VARCHAR;
    return meta;
}

namespace {

bool IsCharacterType(int32_t type) {
    switch (type) {
        case SQL_WLONGVARCHAR: case SQL_WVARCHAR: case SQL_WCHAR:  // the wide and narrow text types
        case SQL_LONGVARCHAR: case SQL_CHAR: case SQL_VARCHAR:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Only a text column asked for by the narrow calls can grow: displaySize 10 and narrowSize 25 give
// 25. Otherwise the result is displaySize.
int64_t DisplaySize(const ColumnMeta& column, bool ansi) {
    if (ansi && column.narrowSize > column.displaySize && IsCharacterType(column.columnType)) {
        return column.narrowSize;
    }
    return column.displaySize;
}

int64_t ColumnSize(const ColumnMeta& column, bool ansi) {
    switch (column.columnType) {
        case SQL_BIT: case SQL_TINYINT: case SQL_BIGINT:  // bit and numbers
        case SQL_NUMERIC: case SQL_DECIMAL: case SQL_INTEGER: case SQL_SMALLINT:
        case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE:
            return column.precision;
        default:
            return DisplaySize(column, ansi);
    }
}

int64_t ColumnOctetLength(const ColumnMeta& column, bool ansi) {
    // Three bytes of UTF-8 a UTF-16 unit are never fewer than the bytes of the longest cell.
    if (IsCharacterType(column.columnType)) return (ansi ? 3 : 2) * static_cast<int64_t>(column.displaySize);
    switch (column.columnType) {
        case SQL_BIT: case SQL_TINYINT: return 1;
        case SQL_SMALLINT: return 2;
        case SQL_INTEGER: case SQL_REAL: return 4;
        case SQL_BIGINT: case SQL_FLOAT: case SQL_DOUBLE: return 8;
        case SQL_NUMERIC: case SQL_DECIMAL: return static_cast<int64_t>(column.precision) + 2;
        case SQL_DATE: case SQL_TYPE_DATE: case SQL_TIME: case SQL_TYPE_TIME: return 6;  // date and time structures
        case SQL_TIMESTAMP: case SQL_TYPE_TIMESTAMP: return 16;  // timestamp structure
        default: return column.displaySize;
    }
}

// A plain copy is tried first. When fewer bytes come back than the input holds, the input has
// invalid bytes, so it is written again, repaired, into the same uncommitted space, enlarged to
// the repaired size.
void SQLResponse::appendCell(std::string_view utf8) {
    size_t n = CopyValidUtf8(utf8.data(), utf8.size(), cellSpace(utf8.size()));
    if (n != utf8.size()) {
        n = RepairUtf8(utf8.data(), utf8.size(), cellSpace(RepairedUtf8Size(utf8.data(), utf8.size())));
    }
    commitCell(n);
}

void SQLResponse::appendCell(std::u16string_view utf16) {
    size_t room = utf16.size() * 3;  // at most three bytes per unit
    commitCell(Utf16ToUtf8(utf16.data(), utf16.size(), cellSpace(room), room));
}

// Gives the group a new block of 1024 slots and rebases the group's earlier ends to absolute
// offsets. For index 2050 the group starts at 2048, so two ends move over.
void SQLResponse::Widen(Group& g, size_t index) {
    g.wide = wideEnds_.size();
    wideEnds_.resize(wideEnds_.size() + kGroupMask + 1);
    size_t first = index & ~kGroupMask;
    for (size_t i = first; i < index; ++i) wideEnds_[g.wide + (i - first)] = g.base + Ends()[i];
}

void SQLResponse::appendRow(std::initializer_list<std::string_view> cells) {
    for (std::string_view c : cells) appendCell(c);
    endRow();
}

// The first row sets the width. A row of another width stores the computed ends of all earlier
// rows before turning ragged: rows of 3, 3 and then 2 cells give ends 3, 6 and 8.
void SQLResponse::endRow() {
    size_t closed = ragged_ ? (rowEnds_.empty() ? 0 : rowEnds_.back()) : rowCount_ * width_;
    size_t width = cellCount_ - closed;
    if (rowCount_ == 0) width_ = width;
    if (!ragged_ && width != width_) {
        rowEnds_.reserve(rowCount_ + 1);
        for (size_t r = 1; r <= rowCount_; ++r) rowEnds_.push_back(r * width_);
        ragged_ = true;
    }
    if (ragged_) rowEnds_.push_back(cellCount_);
    ++rowCount_;
}
