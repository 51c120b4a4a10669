#include "client/block_feed.h"

#include <chrono>
#include <cstring>

#include "client/request_stop.h"

namespace {

using Clock = std::chrono::steady_clock;

uint64_t NanosSince(Clock::time_point start) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
}

}  // namespace

inline void CsvTextReader::read(const char* text, size_t size) {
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

inline std::unique_ptr<SQLResponse> CsvTextReader::finish() {
    atEnd_ = true;
    Process(true);
    if (error_) throw ClientError(ErrorTextOf(errorText_));
    if (!reader_) Start();
    auto t0 = Clock::now();
    reader_->finish();
    if (stats_ != nullptr) stats_->parseNanos += NanosSince(t0);
    return std::move(record_);
}

inline void CsvTextReader::Append(const char* text, size_t size) {
    if (begin_ != 0) {
        std::memmove(window_.data(), window_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (window_.capacity() - end_ < size) window_.reserve(end_ + size, end_);
    std::memcpy(window_.data() + end_, text, size);
    end_ += size;
}

inline void CsvTextReader::Start() {
    record_ = std::make_unique<SQLResponse>();
    // A text that is complete here is measured exactly.
    reader_.emplace(*record_, atEnd_ ? end_ - begin_ : totalGuess_);
}

inline void CsvTextReader::FeedRows(const char* text, size_t rows, bool last) {
    if (rows == 0 && !last) return;
    if (!reader_) Start();
    reader_->feed(text, rows, last);
}

inline size_t CsvTextReader::MarkLength(const char* text, size_t size) const {
    return reader_ ? 0 : size - WithoutByteOrderMark(std::string_view(text, size)).size();
}

inline void CsvTextReader::ReadInPlace(const char* text, size_t size) {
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

inline void CsvTextReader::Process(bool last) {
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

CsvAnswerFeed::~CsvAnswerFeed() {
    if (!reading_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    reading_.join();
}

void CsvAnswerFeed::feed(std::string_view piece) {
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

std::unique_ptr<SQLResponse> CsvAnswerFeed::finish() {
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

inline void CsvAnswerFeed::Inflate() {
    auto t0 = Clock::now();
    while (block_.size < blockBytes_) {
        size_t n = in_->read(&block_.bytes[block_.size], blockBytes_ - block_.size);
        if (n == 0) break;
        block_.size += n;
    }
    if (stats_ != nullptr) stats_->inflateNanos += NanosSince(t0);
    if (block_.size == blockBytes_) Send();
}

inline void CsvAnswerFeed::Send() {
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

inline void CsvAnswerFeed::ReadBlocks() noexcept {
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
