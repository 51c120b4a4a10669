#include "common/response.h"

#include "common/strings.h"

ColumnMeta newColumnMeta(std::u16string_view name) {
    ColumnMeta meta;
    meta.name = NarrowString(name);
    meta.columnType = 12;  // SQL_VARCHAR
    return meta;
}

namespace {

bool IsCharacterType(int32_t type) {
    switch (type) {
        case -10: case -9: case -8: case -1: case 1: case 12:  // the wide and narrow text types
            return true;
        default:
            return false;
    }
}

}  // namespace

int64_t DisplaySize(const ColumnMeta& column, bool ansi) {
    if (ansi && column.narrowSize > column.displaySize && IsCharacterType(column.columnType)) {
        return column.narrowSize;
    }
    return column.displaySize;
}

int64_t ColumnSize(const ColumnMeta& column, bool ansi) {
    switch (column.columnType) {
        case -7: case -6: case -5: case 2: case 3: case 4: case 5: case 6: case 7: case 8:  // bit and numbers
            return column.precision;
        default:
            return DisplaySize(column, ansi);
    }
}

int64_t ColumnOctetLength(const ColumnMeta& column, bool ansi) {
    // Three bytes of UTF-8 a UTF-16 unit are never fewer than the bytes of the longest cell.
    if (IsCharacterType(column.columnType)) return (ansi ? 3 : 2) * static_cast<int64_t>(column.displaySize);
    switch (column.columnType) {
        case -7: case -6: return 1;            // bit, tinyint
        case 5: return 2;                      // smallint
        case 4: case 7: return 4;              // integer, real
        case -5: case 6: case 8: return 8;     // bigint, float, double
        case 2: case 3: return static_cast<int64_t>(column.precision) + 2;  // numeric, decimal
        case 9: case 91: case 10: case 92: return 6;   // date and time structures
        case 11: case 93: return 16;           // timestamp structure
        default: return column.displaySize;
    }
}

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
