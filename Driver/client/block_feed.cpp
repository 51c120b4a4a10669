#include "client/block_feed.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/answer_reader.h"
#include "client/answer_status.h"
#include "client/answer_text.h"
#include "client/request_stop.h"
#include "client/row_end_search.h"
#include "platform/big_buffer.h"

namespace {

using Clock = std::chrono::steady_clock;

uint64_t NanosSince(Clock::time_point start) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
}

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

    void read(const char* text, size_t size) {
        if (errorComplete()) return;
        while (size > 0) {
            if (stop_ != nullptr) stop_->check();
            const bool rows = decided_ && !error_;
            if (rows && begin_ == end_) {
                ReadInPlace(text, size);
                return;
            }
            // The cut row (or the start of the text) is completed a slice at a time: a short slice
            // first, as most cut rows end soon, then slices as long as what is gathered.
            const size_t n = rows ? std::min(size, std::max(kJoinBytes, end_ - begin_)) : size;
            Append(text, n);
            text += n;
            size -= n;
            Process(false);
            const size_t unread = end_ - begin_;
            if (decided_ && !error_ && unread <= n) {
                // The row left unread begins inside this block: read it, and the rest, where they are.
                begin_ = end_ = 0;
                search_.reset();
                text -= unread;
                size += unread;
            }
        }
    }

    // After the last block: the result set, or the error an "ERROR:" text carries.
    std::unique_ptr<SQLResponse> finish() {
        atEnd_ = true;
        Process(true);
        if (error_) throw ClientError(ErrorTextOf(errorText_));
        if (!reader_) Start();
        auto t0 = Clock::now();
        reader_->finish();
        if (stats_ != nullptr) stats_->parseNanos += NanosSince(t0);
        return std::move(record_);
    }

    // The answer is an "ERROR:" text, and as much of it as is kept has been read.
    bool errorComplete() const { return error_ && errorText_.size() >= kErrorBodyLimit; }

private:
    static constexpr size_t kJoinBytes = 4096;

    void Append(const char* text, size_t size) {
        if (begin_ != 0) {
            std::memmove(window_.data(), window_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        if (window_.capacity() - end_ < size) window_.reserve(end_ + size, end_);
        std::memcpy(window_.data() + end_, text, size);
        end_ += size;
    }

    void Start() {
        record_ = std::make_unique<SQLResponse>();
        // A text that is complete here is measured exactly.
        reader_.emplace(*record_, atEnd_ ? end_ - begin_ : totalGuess_);
    }

    // Hands `rows` units of complete rows at `text` to the reader (the end of the text when `last`).
    void FeedRows(const char* text, size_t rows, bool last) {
        if (rows == 0 && !last) return;
        if (!reader_) Start();
        reader_->feed(text, rows, last);
    }

    // The byte-order mark at the start of the text, which the reader passes over before the header
    // row: the search for row ends passes over it too.
    size_t MarkLength(const char* text, size_t size) const {
        return reader_ ? 0 : size - WithoutByteOrderMark(std::string_view(text, size)).size();
    }

    // Reads the block's complete rows in place and keeps the cut row at its end in the window.
    void ReadInPlace(const char* text, size_t size) {
        auto t0 = Clock::now();
        const size_t mark = MarkLength(text, size);
        size_t rows = CompleteRowsLength(text + mark, size - mark);
        if (rows != 0) rows += mark;
        FeedRows(text, rows, false);
        if (stats_ != nullptr) stats_->parseNanos += NanosSince(t0);
        begin_ = end_ = 0;
        search_.reset();
        Append(text + rows, size - rows);
    }

    // Hands the complete rows of the window to the reader; at the end, everything.
    void Process(bool last) {
        if (!decided_) {
            // An "ERROR:" text is told by its first six characters, after a byte-order mark if any.
            if (end_ - begin_ < 9 && !last) return;
            decided_ = true;
            error_ = StartsWithError(std::string_view(window_.data() + begin_, end_ - begin_));
        }
        if (error_) {
            errorText_.append(window_.data() + begin_, std::min(end_ - begin_, kErrorBodyLimit - errorText_.size()));
            begin_ = end_ = 0;
            return;
        }
        auto t0 = Clock::now();
        const char* text = window_.data() + begin_;
        const size_t size = end_ - begin_;
        if (search_.fresh()) search_.reset(MarkLength(text, size));
        const size_t rows = last ? size : search_.completeRows(text, size);
        FeedRows(text, rows, last);
        if (stats_ != nullptr) stats_->parseNanos += NanosSince(t0);
        if (!last) search_.drop(rows);
        begin_ += rows;
    }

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

// The feed behind CsvAnswerFeed: the receiving side inflates into blocks, the reading thread reads them.
class BlockFeed {
public:
    BlockFeed(std::optional<InflateStream::Mode> inflate, size_t windowBytes, size_t totalGuess, AnswerStats* stats,
              RequestStop* stop = nullptr)
        : blockBytes_(std::max<size_t>(windowBytes, 16)), text_(windowBytes, totalGuess, stats, stop), stats_(stats),
          request_(stop) {
        if (inflate) in_.emplace(*inflate);
        block_.bytes.resize(blockBytes_);
    }

    ~BlockFeed() {
        if (!reading_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        reading_.join();
    }

    BlockFeed(const BlockFeed&) = delete;
    BlockFeed& operator=(const BlockFeed&) = delete;

    // The next piece of input, in order; used before the call returns. Ignored once done().
    void feed(std::string_view piece) {
        if (piece.empty() || done()) return;
        received_ = true;
        if (in_) {
            in_->supply(piece);
            while (!in_->needsInput() && !in_->ended() && !done()) Inflate();
        } else {
            while (!piece.empty() && !done()) {
                size_t n = std::min(piece.size(), blockBytes_ - block_.size);
                std::memcpy(&block_.bytes[block_.size], piece.data(), n);
                block_.size += n;
                piece.remove_prefix(n);
                if (block_.size == blockBytes_) Send();
            }
        }
    }

    // The answer is an "ERROR:" text and as much of it as is kept has been read: the rest of the input
    // is not needed. Told by the first block, which is read on this thread.
    bool done() const { return !reading_.joinable() && text_.errorComplete(); }

    // After the last piece: the result set, or the error an "ERROR:" text carries.
    std::unique_ptr<SQLResponse> finish() {
        if (in_ && !done()) {
            in_->endOfInput();
            if (received_) {
                while (!in_->ended() && !done()) Inflate();
            }
        }
        if (block_.size != 0 && !done()) Send();
        if (reading_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                closed_ = true;
            }
            changed_.notify_all();
            reading_.join();
            if (failure_) std::rethrow_exception(failure_);
        }
        return text_.finish();
    }

private:
    static constexpr size_t kBlocksOnTheWay = 4;

    struct Block {
        std::string bytes;  // blockBytes_ long
        size_t size = 0;    // how much of it holds text
    };

    // Inflates into the current block until it is full (and then sends it) or the input given so far is
    // used up.
    void Inflate() {
        auto t0 = Clock::now();
        while (block_.size < blockBytes_) {
            size_t n = in_->read(&block_.bytes[block_.size], blockBytes_ - block_.size);
            if (n == 0) break;
            block_.size += n;
        }
        if (stats_ != nullptr) stats_->inflateNanos += NanosSince(t0);
        if (block_.size == blockBytes_) Send();
    }

    // Hands the current block to the reading side and starts a fresh one.
    void Send() {
        if (request_ != nullptr) request_->check();
        if (!reading_.joinable() && !sentOne_) {
            // An answer of one block is read here, without a thread.
            sentOne_ = true;
            text_.read(block_.bytes.data(), block_.size);
            block_.size = 0;
            return;
        }
        if (!reading_.joinable()) reading_ = std::thread([this] { ReadBlocks(); });
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return blocks_.size() < kBlocksOnTheWay || failure_; });
        if (failure_) {
            // The reading side has stopped; what it raised is raised by finish(), or the exchange ends
            // here with it.
            lock.unlock();
            std::exception_ptr failure = failure_;
            std::rethrow_exception(failure);
        }
        blocks_.push_back(std::move(block_));
        block_ = Block();
        if (!spare_.empty()) {
            block_.bytes = std::move(spare_.back());
            spare_.pop_back();
        }
        lock.unlock();
        changed_.notify_all();
        if (block_.bytes.size() != blockBytes_) block_.bytes.resize(blockBytes_);
    }

    // The reading thread: reads the blocks in order until the last has come or the feed is dropped.
    void ReadBlocks() noexcept {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return !blocks_.empty() || closed_ || stop_; });
            if (stop_ || blocks_.empty()) return;
            Block block = std::move(blocks_.front());
            blocks_.pop_front();
            lock.unlock();
            changed_.notify_all();
            try {
                text_.read(block.bytes.data(), block.size);
            } catch (...) {
                lock.lock();
                failure_ = std::current_exception();
                changed_.notify_all();
                return;
            }
            lock.lock();
            try {
                spare_.push_back(std::move(block.bytes));
            } catch (const std::bad_alloc&) {
                // the block is not kept for reuse
            }
        }
    }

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

}  // namespace

struct CsvAnswerFeed::Impl {
    Impl(std::optional<InflateStream::Mode> inflate, size_t windowBytes, size_t totalGuess, AnswerStats* stats,
         RequestStop* stop)
        : feed(inflate, windowBytes, totalGuess, stats, stop) {}
    BlockFeed feed;
};

CsvAnswerFeed::CsvAnswerFeed(std::optional<InflateStream::Mode> inflate, size_t windowBytes, size_t totalGuess,
                             AnswerStats* stats, RequestStop* stop)
    : impl_(std::make_unique<Impl>(inflate, windowBytes, totalGuess, stats, stop)) {}

CsvAnswerFeed::~CsvAnswerFeed() = default;

void CsvAnswerFeed::feed(std::string_view piece) { impl_->feed.feed(piece); }

bool CsvAnswerFeed::done() const { return impl_->feed.done(); }

std::unique_ptr<SQLResponse> CsvAnswerFeed::finish() { return impl_->feed.finish(); }
