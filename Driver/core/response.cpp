/*
 * Builds the rows of an SQLResponse from UTF-8 texts. Row bounds are computed from one shared
 * width until a row's cell count differs; from then on each row's end is stored.
 */
#include "core/response.h"

#include "core/strings.h"

ColumnMeta newColumnMeta(std::u16string_view name) {
    ColumnMeta meta;
    meta.name = NarrowString(name);
    meta.columnType = 12;  // SQL_VARCHAR
    return meta;
}

// The buffer first grows by one unit per UTF-8 byte, which is enough because UTF-16 never needs
// more units than UTF-8 needs bytes. It is then cut back to the units actually written. For
// example, "é" is 2 bytes and takes 1 unit.
void SQLResponse::appendCell(std::string_view utf8) {
    size_t start = text_.size();
    text_.resize(start + utf8.size());
    size_t n = Utf8ToUtf16(utf8.data(), utf8.size(), text_.data() + start, utf8.size());
    text_.resize(start + n);
    cellEnds_.push_back(text_.size());
}

void SQLResponse::appendRow(std::initializer_list<std::string_view> cells) {
    for (std::string_view c : cells) appendCell(c);
    endRow();
}

// `closed` counts the cells of rows already closed. Example: two rows of 3 cells, then a row of 2,
// gives width 2, not 3. The stored ends become 3, 6, 8.
void SQLResponse::endRow() {
    size_t closed = ragged_ ? (rowEnds_.empty() ? 0 : rowEnds_.back()) : rowCount_ * width_;
    size_t width = cellEnds_.size() - closed;
    if (rowCount_ == 0) width_ = width;
    if (!ragged_ && width != width_) {
        rowEnds_.reserve(rowCount_ + 1);
        for (size_t r = 1; r <= rowCount_; ++r) rowEnds_.push_back(r * width_);
        ragged_ = true;
    }
    if (ragged_) rowEnds_.push_back(cellEnds_.size());
    ++rowCount_;
}
