// The in-memory result set of one statement: column descriptions and rows of UTF-8 cell texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/big_buffer.h"

// One result column.
struct ColumnMeta {
    bool autoIncrement = false;
    bool caseSensitive = false;
    bool searchable = false;
    bool currency = false;
    int32_t isNullable = 0;  // 1 nullable, 0 not nullable, other values unknown
    bool isSigned = false;   // "signed" in the JSON form
    int32_t displaySize = 0;  // in characters (UTF-16 units)
    // The longest cell in bytes of UTF-8, where the answer reader measured the column (0 elsewhere).
    // A character of the narrow calls is a byte of UTF-8, so they size a text column by it.
    int32_t narrowSize = 0;
    std::string label;
    std::string name;  // UTF-8
    std::string schemaName;
    std::string catelogName;
    std::string tableName;
    int32_t precision = 0;
    int32_t scale = 0;
    int32_t columnType = 0;  // ODBC SQL type code
    std::string columnTypeName;
    bool readOnly = false;
    bool writable = false;
    bool definitelyWritable = false;
};

// A fresh column named by the UTF-8 form of `name`, typed SQL_VARCHAR.
ColumnMeta newColumnMeta(std::u16string_view name);

// The display size ODBC defines for a column, in the characters of the calls asking: UTF-16 units for
// the wide calls, bytes of UTF-8 for the narrow ones (`ansi`), where a text column is at least as wide
// as its longest cell in bytes. Clients size their SQL_C_CHAR buffers from it.
int64_t DisplaySize(const ColumnMeta& column, bool ansi);
// The column size ODBC defines for a column, counted as DisplaySize counts: the precision of a numeric
// type (exact, approximate or bit), the display size of every other type (the length of a text, date
// or timestamp).
int64_t ColumnSize(const ColumnMeta& column, bool ansi);
// The octet length: the most bytes a value of the column takes in the form asked for. A text counts
// 3 bytes a character in UTF-8 (`ansi`) and 2 in UTF-16; every other type the size of its default C
// type (numeric and decimal: their digits, sign and point as text).
int64_t ColumnOctetLength(const ColumnMeta& column, bool ansi);

// How an SQL NULL cell is stored: one byte that valid UTF-8 never holds, so that a NULL stands apart
// from every text (the text "NULL" included) without a flag of its own.
constexpr char kNullCellByte = static_cast<char>(0xFF);

// Read-only view of one cell: its bytes, valid UTF-8, not NUL-terminated; or an SQL NULL.
struct CellText {
    const char* data = nullptr;
    size_t size = 0;

    std::string_view view() const { return {data, size}; }
    // An SQL NULL cell (stored by appendNull); every other cell is a text.
    bool isNull() const { return size == 1 && data[0] == kNullCellByte; }
};

// The rows live in one growing buffer of UTF-8 text with a table of cell end offsets, so that building
// a result set allocates per buffer growth, never per cell. Both grow in big blocks that are never
// copied (BigBuffer). An end offset takes 2 bytes: it counts from the start of its group of 1024 cells
// (a 64-bit base per group), which holds for every group of cells up to 64 bytes long on average; a
// group whose cells span more than 2 bytes can count keeps 8-byte ends, a few percent of its text.
// Every text cell is valid UTF-8: invalid input is stored repaired (see CopyValidUtf8); an SQL NULL is
// the one byte kNullCellByte.
class SQLResponse {
public:
    std::vector<ColumnMeta> columnMetas;
    int32_t affectedRowCount = 0;
    bool isException = false;
    std::u16string exceptionMessage;

    size_t columnCount() const { return columnMetas.size(); }
    size_t rowCount() const { return rowCount_; }
    // Cells stored for a row; a row built short reads its missing cells as empty texts.
    size_t rowWidth(size_t row) const { return RowEnd(row) - RowBegin(row); }

    CellText cell(size_t row, size_t column) const {
        size_t index = RowBegin(row) + column;
        if (index >= RowEnd(row)) return {Text(), 0};
        const Group& g = groups_[index >> kGroupBits];
        size_t slot = index & kGroupMask;
        uint64_t begin, end;
        if (g.wide == kNarrow) {
            const uint16_t* ends = Ends();
            begin = g.base + (slot == 0 ? 0 : ends[index - 1]);
            end = g.base + ends[index];
        } else {
            const uint64_t* ends = wideEnds_.data() + g.wide;
            begin = slot == 0 ? g.base : ends[slot - 1];
            end = ends[slot];
        }
        return {Text() + begin, static_cast<size_t>(end - begin)};
    }

    // Building: cells are appended to the open row, and endRow closes it.
    void appendCell(std::string_view utf8);     // repaired where it is not valid UTF-8
    void appendCell(std::u16string_view utf16);  // converted to UTF-8
    void appendNull() {
        *cellSpace(1) = kNullCellByte;
        commitCell(1);
    }
    // Room for a cell of up to `bytes` bytes at the end of the text, written there by the caller (as
    // valid UTF-8) and then stored with commitCell and its real length.
    char* cellSpace(size_t bytes) {
        if (textBytes_ + bytes > text_.capacity()) text_.reserve(textBytes_ + bytes, textBytes_);
        return text_.data() + textBytes_;
    }
    void commitCell(size_t bytes) {
        size_t index = cellCount_;
        if ((index & kGroupMask) == 0) groups_.push_back({textBytes_, kNarrow});
        if ((index + 1) * sizeof(uint16_t) > ends_.capacity()) {
            ends_.reserve((index + 1) * sizeof(uint16_t), index * sizeof(uint16_t));
        }
        textBytes_ += bytes;
        Group& g = groups_.back();
        uint64_t rel = textBytes_ - g.base;
        if (g.wide == kNarrow && rel > narrowLimit_) Widen(g, index);
        if (g.wide == kNarrow) {
            reinterpret_cast<uint16_t*>(ends_.data())[index] = static_cast<uint16_t>(rel);
        } else {
            reinterpret_cast<uint16_t*>(ends_.data())[index] = 0;
            wideEnds_[g.wide + (index & kGroupMask)] = textBytes_;
        }
        cellCount_ = index + 1;
    }
    void endRow();
    // Appends a whole row of UTF-8 texts.
    void appendRow(std::initializer_list<std::string_view> cells);

    // Room for this many more cells and bytes of text, so that building grows nothing.
    void reserve(size_t cells, size_t bytes) {
        if (cells != 0) ends_.reserve((cellCount_ + cells) * sizeof(uint16_t), cellCount_ * sizeof(uint16_t));
        if (bytes != 0) text_.reserve(textBytes_ + bytes, textBytes_);
    }
    // Releases spare capacity once building is over (the row list only: the big buffers hold no
    // touched memory beyond what they use).
    void shrinkToFit() { rowEnds_.shrink_to_fit(); }
    // Bytes held by the cell storage (capacity, not size).
    size_t storageBytes() const {
        return text_.capacity() + ends_.capacity() + groups_.capacity() * sizeof(Group) +
               wideEnds_.capacity() * sizeof(uint64_t) + rowEnds_.capacity() * sizeof(uint64_t);
    }
    // Bytes of cell storage in use: the text and the offsets.
    size_t storageUsed() const {
        return textBytes_ + cellCount_ * sizeof(uint16_t) + groups_.size() * sizeof(Group) +
               wideEnds_.size() * sizeof(uint64_t) + rowEnds_.size() * sizeof(uint64_t);
    }
    // Lowers the span a group may cover with 2-byte ends (for tests of the 8-byte road).
    void limitNarrowSpanForTests(uint64_t bytes) { narrowLimit_ = bytes; }

private:
    static constexpr size_t kGroupBits = 10;
    static constexpr size_t kGroupMask = (size_t{1} << kGroupBits) - 1;
    static constexpr uint32_t kNarrow = UINT32_MAX;
    struct Group {
        uint64_t base;   // text offset where the group's first cell begins
        uint64_t wide;   // kNarrow, or where the group's 8-byte ends start in wideEnds_
    };

    const char* Text() const { return text_.data(); }
    const uint16_t* Ends() const { return reinterpret_cast<const uint16_t*>(ends_.data()); }
    // The group of cell `index` turns to 8-byte ends; the ends written so far move over.
    void Widen(Group& g, size_t index);

    // While every row has the same number of cells, row boundaries are computed, not stored.
    size_t RowBegin(size_t row) const { return ragged_ ? (row == 0 ? 0 : rowEnds_[row - 1]) : row * width_; }
    size_t RowEnd(size_t row) const { return ragged_ ? rowEnds_[row] : (row + 1) * width_; }

    BigBuffer text_;                  // the UTF-8 text of every cell, one after the other
    size_t textBytes_ = 0;
    BigBuffer ends_;                  // per cell: its end, counted from its group's base
    size_t cellCount_ = 0;
    std::vector<Group> groups_;       // per 1024 cells
    std::vector<uint64_t> wideEnds_;  // the ends of groups that outgrew 2-byte offsets
    uint64_t narrowLimit_ = UINT16_MAX;
    size_t rowCount_ = 0;
    size_t width_ = 0;                // cells per row while the rows are uniform
    bool ragged_ = false;
    std::vector<uint64_t> rowEnds_;   // once rows differ: index one past the last cell of each row
};
