// The in-memory result set of one statement: column descriptions and rows of UTF-16 cell texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One result column.
struct ColumnMeta {
    bool autoIncrement = false;
    bool caseSensitive = false;
    bool searchable = false;
    bool currency = false;
    int32_t isNullable = 0;  // 1 nullable, 0 not nullable, other values unknown
    bool isSigned = false;   // "signed" in the JSON form
    int32_t displaySize = 0;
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

// The column size ODBC defines for a column, in characters in the narrow and the wide calls alike:
// the precision of a numeric type (exact, approximate or bit), the display size of every other type
// (the length of a text, date or timestamp).
int64_t ColumnSize(const ColumnMeta& column);
// The octet length: the most bytes a value of the column takes in the form asked for. A text counts
// 3 bytes a character in UTF-8 (`ansi`) and 2 in UTF-16; every other type the size of its default C
// type (numeric and decimal: their digits, sign and point as text).
int64_t ColumnOctetLength(const ColumnMeta& column, bool ansi);

// Read-only view of one cell: its UTF-16 units, not NUL-terminated.
struct CellText {
    const char16_t* data = nullptr;
    size_t size = 0;

    std::u16string_view view() const { return {data, size}; }
    // A cell is SQL NULL exactly when its text is "NULL" in any letter case.
    bool isNull() const {
        return size == 4 && (data[0] | 0x20) == u'n' && (data[1] | 0x20) == u'u' && (data[2] | 0x20) == u'l' &&
               (data[3] | 0x20) == u'l';
    }
};

// The rows live in one growing UTF-16 buffer with a table of cell end offsets, so that building a
// result set allocates per buffer growth, never per cell.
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
        if (index >= RowEnd(row)) return {text_.data(), 0};
        size_t begin = index == 0 ? 0 : cellEnds_[index - 1];
        return {text_.data() + begin, static_cast<size_t>(cellEnds_[index] - begin)};
    }

    // Building: cells are appended to the open row, and endRow closes it.
    void appendCell(const char16_t* data, size_t size) {
        text_.insert(text_.end(), data, data + size);
        cellEnds_.push_back(text_.size());
    }
    void appendCell(std::u16string_view cell) { appendCell(cell.data(), cell.size()); }
    void appendCell(std::string_view utf8);  // converts from UTF-8
    void endRow();
    // Appends a whole row of UTF-8 texts.
    void appendRow(std::initializer_list<std::string_view> cells);

    // Room for this many more cells and UTF-16 units, so that building grows nothing.
    void reserve(size_t cells, size_t units) {
        cellEnds_.reserve(cellEnds_.size() + cells);
        text_.reserve(text_.size() + units);
    }
    // Releases spare capacity once building is over.
    void shrinkToFit() {
        text_.shrink_to_fit();
        cellEnds_.shrink_to_fit();
        rowEnds_.shrink_to_fit();
    }
    // Bytes held by the cell storage (capacity, not size).
    size_t storageBytes() const {
        return text_.capacity() * sizeof(char16_t) + cellEnds_.capacity() * sizeof(uint64_t) +
               rowEnds_.capacity() * sizeof(uint64_t);
    }

private:
    // While every row has the same number of cells, row boundaries are computed, not stored.
    size_t RowBegin(size_t row) const { return ragged_ ? (row == 0 ? 0 : rowEnds_[row - 1]) : row * width_; }
    size_t RowEnd(size_t row) const { return ragged_ ? rowEnds_[row] : (row + 1) * width_; }

    std::vector<char16_t> text_;
    std::vector<uint64_t> cellEnds_;  // end offset in text_ of each cell; a cell starts where the previous ended
    size_t rowCount_ = 0;
    size_t width_ = 0;                // cells per row while the rows are uniform
    bool ragged_ = false;
    std::vector<uint64_t> rowEnds_;   // once rows differ: index one past the last cell of each row
};
