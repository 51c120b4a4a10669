// The reader of a "|"-delimited answer's rows: it stores each field in the record once, inferring the
// column types and measuring the columns on the way, so that the result set is ready after one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/answer_sizing.h"
#include "client/answer_text.h"
#include "client/csv_parser.h"
#include "common/response.h"

// What the reader learns of a column while it reads the rows.
struct ColumnState {
    int32_t type = kTypeUntyped;
    ColumnSizing sizing;
    // While the column is a timestamp column its cells are stored without their offsets. So that a
    // column that later turns to text can give the cells back their offsets, the cut parts are kept
    // from the first cut on: per row the number of bytes cut, and the cut bytes. A length of
    // kLongCut or more is kept in longCuts, in row order, and stands as kLongCut in cutLengths.
    static constexpr uint8_t kLongCut = 255;
    bool logging = false;
    size_t logFirstRow = 0;
    std::vector<uint8_t> cutLengths;
    std::vector<size_t> longCuts;
    std::string cutText;
    bool restore = false;
};

// Reads a "|"-delimited answer with a header row into a fresh record, in one pass: types are inferred
// and column sizes measured while the cells are stored. The text comes whole or in pieces, each
// ending where a row ends.
template <class Unit>
class AnswerReader {
public:
    using Scanner = CsvScanner<Unit>;

    // `totalUnits`: the length of the whole text, or a guess of it when it comes in pieces.
    AnswerReader(SQLResponse& record, size_t totalUnits)
        : record_(record), totalUnits_(totalUnits), scanner_(nullptr, 0, static_cast<Unit>(kAnswerDelimiter)) {}

    // Reads the rows of a piece that ends where a row ends, or at the end of the answer (`last`).
    void feed(const Unit* text, size_t size, bool last);
    // After the last piece: the column types and sizes, and a warning for rows with missing fields.
    void finish();
    // A whole text at once.
    void read(const Unit* text, size_t size);

private:
    // The UTF-16 form of a field: the field itself, or its decoding into a reused buffer.
    std::u16string_view Wide(std::u16string_view field) { return field; }
    std::u16string_view Wide(std::string_view field);

    bool readHeader();

    // Reserves the cell storage, so that it is allocated once. For a whole text, from its count of line
    // feeds and delimiters: without quotes every unit of a cell comes from one unit of the text that is
    // neither, with quotes the text's length bounds it. For a text in pieces, from the first piece and
    // the guessed length (up to kGuessPlanLimit), generously: reserved room that is never written costs
    // address space, not memory.
    void planStorage(const Unit* text, size_t size, bool whole);

    // Grows the reservation by half when the plan falls short.
    void ensureRoom(size_t bytes);

    // Room for a cell of up to `bytes` bytes at the end of the store, written there by the caller and then
    // stored by commitCell.
    char* cellSpace(size_t bytes);

    // An SQL NULL: it leaves the column's type as it is.
    void addNull(size_t column);

    // A field of the answer, written into the store once: UTF-16 converted to UTF-8; UTF-8 copied as it
    // is while it is valid, the common case, else repaired.
    void addField(size_t column, std::u16string_view field);
    void addField(size_t column, std::string_view field);

    // A field that is not valid UTF-8 as it stands, or whose runs (cut by a skipped carriage return) are
    // each valid or repaired on their own.
    void addRepairedField(size_t column, std::string_view field);

    // Stores the cell of `n` bytes just written at `t`, the end of the store: infers its column's type from
    // it and measures it on the way.
    void commitCell(size_t column, const char* t, size_t n);

    void readRows();

    // A column that had cut offsets off its timestamps turned to text: the record is rebuilt with those
    // cells whole again.
    void restoreOffsets();

    void finishColumns();

    SQLResponse& record_;
    size_t totalUnits_;
    Scanner scanner_;
    bool headerRead_ = false;
    bool hasHeader_ = false;
    std::vector<ColumnState> columns_;
    std::u16string wide_;
    size_t rows_ = 0;
    size_t plannedCells_ = 0, plannedBytes_ = 0, usedCells_ = 0, usedBytes_ = 0;
    size_t shortRows_ = 0, firstShortRow_ = 0;
    bool restorePending_ = false;
};
