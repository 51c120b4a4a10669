#include "client/response_reader.h"

#include <cpprest/json.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>
#include <cstring>
#include <optional>

#include "client/answer_reader.h"
#include "client/answer_sizing.h"
#include "client/answer_status.h"
#include "client/answer_text.h"
#include "client/codecs.h"
#include "client/csv_parser.h"
#include "client/request_stop.h"
#include "client/row_end_search.h"
#include "client/type_inference.h"
#include "common/log.h"
#include "common/strings.h"

namespace {

// The slice of inflated text that the answer reader works on at a time: small enough to stay in the
// processor's cache between inflating and reading.
constexpr size_t kAnswerWindow = 512 * 1024;

// The message of a 500 answer, from the start of its (decoded) body.
[[noreturn]] void ThrowServerError(std::string_view utf8Body) {
    throw ClientError(serverErrorText(500, utf8Body.substr(0, kErrorBodyLimit)));
}

// A JSON member's text, normalised to valid UTF-8.
std::string JsonText(const web::json::value& v) { return NarrowString(WidenString(v.as_string())); }

}  // namespace

std::unique_ptr<SQLResponse> parseRestResponse(int32_t ok, std::u16string_view body) {
    if (ok == 1) {
        std::unique_ptr<SQLResponse> record = parseCsvResponse(body);
        if (record->isException) throw ClientError(NarrowString(record->exceptionMessage));
        return record;
    }
    if (ok == 0) ThrowServerError(NarrowString(body));
    return nullptr;
}

std::unique_ptr<SQLResponse> parseRestResponse(int32_t ok, std::string body) {
    if (ok == 1) {
        if (StartsWithError(body)) throw ClientError(ErrorTextOf(body));
        auto record = std::make_unique<SQLResponse>();
        csvToSqlResponse(*record, std::string_view(body));
        return record;
    }
    if (ok == 0) ThrowServerError(NarrowString(WidenString(body)));
    return nullptr;
}

std::unique_ptr<SQLResponse> parseRestResponseJson(int32_t ok, std::u16string_view body) {
    if (ok == 1) {
        web::json::value value = web::json::value::parse(NarrowString(body));
        std::unique_ptr<SQLResponse> record = parseJsonResponse(value);
        if (record->isException) throw ClientError(NarrowString(record->exceptionMessage));
        adjustColumnSizes(*record);
        return record;
    }
    if (ok == 0) ThrowServerError(NarrowString(body));
    return nullptr;
}

std::unique_ptr<SQLResponse> parseCsvResponse(std::u16string_view body) {
    auto record = std::make_unique<SQLResponse>();
    if (StartsWithError(body)) {
        record->isException = true;
        record->exceptionMessage.assign(WithoutByteOrderMark(body));
        return record;
    }
    csvToSqlResponse(*record, body);
    return record;
}

std::unique_ptr<SQLResponse> parseCsvResponse(std::string_view utf8Body) {
    auto record = std::make_unique<SQLResponse>();
    if (StartsWithError(utf8Body)) {
        record->isException = true;
        record->exceptionMessage = WidenString(WithoutByteOrderMark(utf8Body));
        return record;
    }
    csvToSqlResponse(*record, utf8Body);
    return record;
}

void csvToSqlResponse(SQLResponse& record, std::u16string_view body) {
    AnswerReader<char16_t>(record, body.size()).read(body.data(), body.size());
}

void csvToSqlResponse(SQLResponse& record, std::string_view utf8Body) {
    AnswerReader<char>(record, utf8Body.size()).read(utf8Body.data(), utf8Body.size());
}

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
    std::optional<AnswerReader<char>> reader_;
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

    ~CsvAnswerFeed() {
        if (!reading_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        reading_.join();
    }

    CsvAnswerFeed(const CsvAnswerFeed&) = delete;
    CsvAnswerFeed& operator=(const CsvAnswerFeed&) = delete;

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

std::unique_ptr<SQLResponse> readCompressedCsvAnswer(std::string_view compressed, InflateStream::Mode mode,
                                                     size_t windowBytes, AnswerStats* stats) {
    InflateStream probe(compressed, mode);
    size_t hint = probe.sizeHint();
    size_t total = hint != 0 && hint / 1032 <= compressed.size() ? hint : compressed.size() * 4;
    CsvAnswerFeed feed(mode, windowBytes, total, stats);
    feed.feed(compressed);
    return feed.finish();
}

std::unique_ptr<SQLResponse> parseRestAnswer(int32_t ok, std::string_view contentEncoding, std::string body,
                                             AnswerStats* stats) {
    ContentCoding coding = contentCodingOf(contentEncoding);
    if (ok == 0) {
        // Only the start of an error body is read, as while it is received.
        BodyPrefix start(coding, kErrorBodyLimit);
        start.feed(body);
        start.finish();
        ThrowServerError(start.text());
    }
    if (ok != 1 || coding == ContentCoding::Identity || body.empty()) {
        return parseRestResponse(ok, decodeContent(std::move(body), coding));
    }
    std::unique_ptr<SQLResponse> record;
    if (coding == ContentCoding::Gzip) {
        record = readCompressedCsvAnswer(body, InflateStream::kGzip, kAnswerWindow, stats);
    } else {
        // zlib or gzip wrapper, else raw deflate data, as deflateInflate reads it.
        try {
            record = readCompressedCsvAnswer(body, InflateStream::kZlibOrGzip, kAnswerWindow, stats);
        } catch (const ClientError& e) {
            if (std::strcmp(e.what(), "gzip decompress failed") != 0) throw;
            if (stats != nullptr) *stats = AnswerStats();
            record = readCompressedCsvAnswer(body, InflateStream::kRawDeflate, kAnswerWindow, stats);
        }
    }
    return record;
}

struct AnswerStream::Impl {
    int32_t ok;
    std::string contentEncoding;
    AnswerStats* stats;
    RequestStop* stop;
    // A gzip or plain 200 answer is read as it comes; of a 500 answer only the start is kept; any other
    // is collected and read at the end.
    std::optional<CsvAnswerFeed> feed;
    std::optional<BodyPrefix> errorBody;
    std::string collected;
};

AnswerStream::AnswerStream(int32_t ok, std::string_view contentEncoding, size_t expectedBytes, AnswerStats* stats,
                           RequestStop* stop)
    : impl_(std::make_unique<Impl>()) {
    impl_->ok = ok;
    impl_->contentEncoding.assign(contentEncoding);
    impl_->stats = stats;
    impl_->stop = stop;
    ContentCoding coding = contentCodingOf(contentEncoding);
    if (ok == 1 && coding == ContentCoding::Gzip) {
        // About four bytes of text for each byte of gzip (the reader plans for at most kGuessPlanLimit).
        const size_t guess = expectedBytes > SIZE_MAX / 4 ? SIZE_MAX : expectedBytes * 4;
        impl_->feed.emplace(InflateStream::kGzip, kAnswerWindow, guess, stats, stop);
    } else if (ok == 1 && coding == ContentCoding::Identity) {
        impl_->feed.emplace(std::nullopt, kAnswerWindow, expectedBytes, stats, stop);
    } else if (ok == 0) {
        impl_->errorBody.emplace(coding, kErrorBodyLimit);
    }
}

AnswerStream::~AnswerStream() = default;

void AnswerStream::feed(std::string_view received) {
    if (impl_->feed) {
        impl_->feed->feed(received);
    } else if (impl_->errorBody) {
        impl_->errorBody->feed(received);
    } else {
        impl_->collected.append(received);
    }
}

bool AnswerStream::done() const {
    return impl_->feed ? impl_->feed->done() : impl_->errorBody && impl_->errorBody->full();
}

std::unique_ptr<SQLResponse> AnswerStream::finish() {
    if (impl_->feed) return impl_->feed->finish();
    if (impl_->errorBody) {
        impl_->errorBody->finish();
        ThrowServerError(impl_->errorBody->text());
    }
    if (impl_->stop != nullptr) impl_->stop->check();
    return parseRestAnswer(impl_->ok, impl_->contentEncoding, std::move(impl_->collected), impl_->stats);
}

std::unique_ptr<SQLResponse> parseJsonResponse(const web::json::value& value) {
    auto record = std::make_unique<SQLResponse>();
    if (value.is_object()) {
        const web::json::object& object = value.as_object();
        auto error = object.find("error");
        if (error != object.end()) {
            record->isException = true;
            if (!error->second.is_null()) record->exceptionMessage = WidenString(error->second.as_string());
            return record;
        }
    }
    jsonToSqlResponse(*record, value);
    return record;
}

void jsonToSqlResponse(SQLResponse& record, const web::json::value& value) {
    if (value.is_null()) return;
    if (!value.is_array()) {
        record.columnMetas.push_back(newColumnMeta(u"No Results"));
        return;
    }
    const web::json::array& elements = value.as_array();
    size_t n = 0;
    std::string text;
    bool first = true;
    for (const web::json::value& element : elements) {
        const web::json::object& members = element.as_object();
        if (first && members.size() > kMaxResultColumns) ThrowTooManyColumns(members.size());
        size_t cells = 0;
        for (const auto& member : members) {
            const web::json::value& v = member.second;
            bool integral = v.is_number() && v.as_number().is_integral();
            if (first) {
                ColumnMeta meta = newColumnMeta(WidenString(member.first));
                meta.columnType = integral ? kTypeInteger : kTypeVarChar;
                meta.precision = 0;
                meta.scale = 5;
                meta.readOnly = true;
                meta.writable = false;
                meta.definitelyWritable = false;
                record.columnMetas.push_back(std::move(meta));
            } else if (cells >= n) {
                continue;  // more members than columns: only the first ones have a column
            }
            if (v.is_null()) {
                record.appendNull();
                ++cells;
                continue;
            }
            if (integral) {
                const web::json::number& number = v.as_number();
                text = number.is_int64() ? std::to_string(number.to_int64()) : std::to_string(number.to_uint64());
            } else if (v.is_boolean()) {
                text = v.as_bool() ? "true" : "false";
            } else {
                text = v.as_string();
            }
            record.appendCell(std::string_view(text));
            ++cells;
        }
        if (first) {
            n = record.columnMetas.size();
            first = false;
        }
        for (; cells < n; ++cells) record.appendNull();
        record.endRow();
    }
}

RestError parseErrorObject(const web::json::value& value) {
    RestError error;
    if (value.is_null()) return error;
    const web::json::object& object = value.as_object();
    auto url = object.find("url");
    if (url != object.end() && !url->second.is_null()) error.url = JsonText(url->second);
    auto msg = object.find("msg");
    if (msg != object.end() && !msg->second.is_null()) error.msg = JsonText(msg->second);
    return error;
}

std::vector<std::u16string> splitString(std::u16string_view text, char16_t delimiter) {
    std::vector<std::u16string> pieces;
    size_t start = 0;
    while (start < text.size()) {
        size_t at = text.find(delimiter, start);
        if (at == std::u16string_view::npos) at = text.size();
        pieces.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
    return pieces;
}

bool isAllDigits(std::u16string_view text) {
    if (text.empty()) return false;
    for (char16_t c : text) {
        if (!IsDigit(c)) return false;
    }
    return true;
}
