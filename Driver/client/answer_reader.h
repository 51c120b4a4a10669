// The reader of a "|"-delimited answer's rows: it stores each field in the record once, inferring the
// column types and measuring the columns on the way, so that the result set is ready after one pass.
// csvToSqlResponse reads a whole text; the block feed hands its text over in pieces.
#pragma once

#include <cstddef>
#include <memory>

#include "common/response.h"

// Reads the UTF-8 text of an answer handed over in pieces, each ending where a row ends, into a fresh
// record.
class AnswerPieceReader {
public:
    // `totalUnits`: the length of the whole text, or a guess of it.
    AnswerPieceReader(SQLResponse& record, size_t totalUnits);
    ~AnswerPieceReader();
    AnswerPieceReader(const AnswerPieceReader&) = delete;
    AnswerPieceReader& operator=(const AnswerPieceReader&) = delete;

    // Reads the rows of a piece that ends where a row ends, or at the end of the answer (`last`).
    void feed(const char* text, size_t size, bool last);
    // After the last piece: the column types and sizes.
    void finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
