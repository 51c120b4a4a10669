// The threaded feed of a "|" answer's text: the text is inflated (or taken as it is) into blocks, and
// a reading thread hands the complete rows of each block to the answer reader while the next block is
// made.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "client/codecs.h"
#include "client/response_reader.h"
#include "common/response.h"

class RequestStop;

// A "|" answer whose text comes in pieces (inflated from compressed pieces, or as it is). The text is
// cut into blocks of one window. The first block is read where it is made; once there is a second, a
// reading thread takes the blocks while this one goes on receiving and inflating, so that inflating and
// reading overlap. A few blocks at most are ever on their way: neither the compressed body nor the
// whole text is ever held.
class CsvAnswerFeed {
public:
    // `inflate`: how to inflate the input, none for a text that is not compressed. `totalGuess`: a guess
    // of the text's length, for the reader's first reservation. `stop`: when set, both threads end with
    // its failure once the request stops.
    CsvAnswerFeed(std::optional<InflateStream::Mode> inflate, size_t windowBytes, size_t totalGuess, AnswerStats* stats,
                  RequestStop* stop = nullptr);
    // Stops the reading thread, if any, where it is.
    ~CsvAnswerFeed();
    CsvAnswerFeed(const CsvAnswerFeed&) = delete;
    CsvAnswerFeed& operator=(const CsvAnswerFeed&) = delete;

    // The next piece of input, in order; used before the call returns. Ignored once done().
    void feed(std::string_view piece);
    // The answer is an "ERROR:" text and as much of it as is kept has been read: the rest of the input
    // is not needed.
    bool done() const;
    // After the last piece: the result set, or the error an "ERROR:" text carries.
    std::unique_ptr<SQLResponse> finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
