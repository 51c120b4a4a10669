// The threaded feed of an answer's text: the text is inflated (or taken as it is) into blocks, and a
// reading thread hands the complete rows of each block to the answer reader while the next is made.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/answer_reader.h"
#include "client/answer_text.h"
#include "client/codecs.h"
#include "client/response_reader.h"
#include "client/row_end_search.h"
#include "common/response.h"
#include "platform/big_buffer.h"

// The reading half of an answer's text: takes the text in blocks, in order, and hands complete rows to
// the answer reader. Rows that lie whole in a block are read where they are; only a row cut by the
// end of a block is gathered in a window of its own until a later block completes it. The search for
// its end goes on where it stopped, so that a row cut across many blocks costs what short rows cost.
class CsvTextReader {
public:
    // `stop`: when set, reading ends with its failure once the request stops (its deadline, a cancel).
    CsvTextReader(size_t windowBytes, size_t totalGuess, AnswerStats* stats, RequestStop* stop = nullptr)
        : totalGuess_(totalGuess), stats_(stats), stop_(stop), search_(static_cast<char>(kAnswerDelimiter)) {
        window_.reserve(std::max<size_t>(windowBytes, 16), 0);
    }

    // The next block of text, in order.
    void read(const char* text, size_t size);

    // After the last block: the result set, or the error an "ERROR:" text carries.
    std::unique_ptr<SQLResponse> finish();

    // The answer is an "ERROR:" text, and as much of it as is kept has been read.
    bool errorComplete() const { return error_ && errorText_.size() >= kErrorBodyLimit; }

private:
    static constexpr size_t kJoinBytes = 4096;

    void Append(const char* text, size_t size);

    void Start();

    // Hands `rows` units of complete rows at `text` to the reader (the end of the text when `last`).
    void FeedRows(const char* text, size_t rows, bool last);

    // The byte-order mark at the start of the text, which the reader passes over before the header
    // row: the search for row ends passes over it too.
    size_t MarkLength(const char* text, size_t size) const;

    // Reads the block's complete rows in place and keeps the cut row at its end in the window.
    void ReadInPlace(const char* text, size_t size);

    // Hands the complete rows of the window to the reader; at the end, everything.
    void Process(bool last);

    BigBuffer window_;
    size_t begin_ = 0, end_ = 0;  // the unread text in the window
    size_t totalGuess_;
    AnswerStats* stats_;
    RequestStop* stop_;
    bool atEnd_ = false;
    bool decided_ = false;
    bool error_ = false;
    std::string errorText_;
    std::unique_ptr<SQLResponse> record_;
    std::optional<AnswerPieceReader> reader_;
    RowEndSearch search_;  // over the unread text in the window
};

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
                  RequestStop* stop = nullptr)
        : blockBytes_(std::max<size_t>(windowBytes, 16)), text_(windowBytes, totalGuess, stats, stop), stats_(stats),
          request_(stop) {
        if (inflate) in_.emplace(*inflate);
        block_.bytes.resize(blockBytes_);
    }

    // Stops the reading thread, if any, where it is.
    ~CsvAnswerFeed();

    CsvAnswerFeed(const CsvAnswerFeed&) = delete;
    CsvAnswerFeed& operator=(const CsvAnswerFeed&) = delete;

    // The next piece of input, in order; used before the call returns. Ignored once done().
    void feed(std::string_view piece);

    // The answer is an "ERROR:" text and as much of it as is kept has been read: the rest of the input
    // is not needed. Told by the first block, which is read on this thread.
    bool done() const { return !reading_.joinable() && text_.errorComplete(); }

    // After the last piece: the result set, or the error an "ERROR:" text carries.
    std::unique_ptr<SQLResponse> finish();

private:
    static constexpr size_t kBlocksOnTheWay = 4;

    struct Block {
        std::string bytes;  // blockBytes_ long
        size_t size = 0;    // how much of it holds text
    };

    // Inflates into the current block until it is full (and then sends it) or the input given so far is
    // used up.
    void Inflate();

    // Hands the current block to the reading side and starts a fresh one.
    void Send();

    // The reading thread: reads the blocks in order until the last has come or the feed is dropped.
    void ReadBlocks() noexcept;

    size_t blockBytes_;
    CsvTextReader text_;
    AnswerStats* stats_;
    RequestStop* request_;
    std::optional<InflateStream> in_;
    Block block_;  // the block being filled
    bool received_ = false;
    bool sentOne_ = false;

    // Between this thread and the reading one.
    std::thread reading_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block> blocks_;        // full blocks not yet read, in order
    std::vector<std::string> spare_;  // read blocks, for reuse
    bool closed_ = false;             // the last block has been sent
    bool stop_ = false;               // the feed is dropped: read no further
    std::exception_ptr failure_;      // what stopped the reading side
};
