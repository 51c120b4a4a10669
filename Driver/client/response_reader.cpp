#include "client/response_reader.h"

#include <cpprest/json.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "client/answer_status.h"
#include "client/answer_text.h"
#include "client/block_feed.h"
#include "client/client_error.h"
#include "client/codecs.h"
#include "client/request_stop.h"
#include "client/type_inference.h"
#include "common/strings.h"

namespace {

// The slice of inflated text that the answer reader works on at a time: small enough to stay in the
// processor's cache between inflating and reading.
constexpr size_t kAnswerWindow = 512 * 1024;

}  // namespace

std::unique_ptr<SQLResponse> parseRestResponse(int32_t ok, std::u16string_view body) {
    if (ok == 1) {
        // The message is read from the first kErrorBodyLimit bytes of the text's UTF-8 form, as on the
        // other roads. No unit is less than a byte: one unit more than the limit holds them all, and a
        // surrogate pair that the limit cuts whole.
        if (StartsWithError(body)) throw ClientError(ErrorTextOf(NarrowString(body.substr(0, kErrorBodyLimit + 1))));
        return parseCsvResponse(body);
    }
    if (ok == 0) ThrowServerError(500, NarrowString(body));
    return nullptr;
}

std::unique_ptr<SQLResponse> parseRestResponse(int32_t ok, std::string body) {
    if (ok == 1) {
        if (StartsWithError(body)) throw ClientError(ErrorTextOf(body));
        auto record = std::make_unique<SQLResponse>();
        csvToSqlResponse(*record, std::string_view(body));
        return record;
    }
    if (ok == 0) ThrowServerError(500, NarrowString(WidenString(body)));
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
    if (ok == 0) ThrowServerError(500, NarrowString(body));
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
        ThrowServerError(500, start.text());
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
    // A 200 answer is read as it comes (a deflate one once its first two bytes tell its kind); of a 500
    // answer only the start is kept; any other is collected and read at the end.
    std::optional<CsvAnswerFeed> feed;
    std::optional<BodyPrefix> errorBody;
    std::string collected;
    bool deflate = false;
    size_t textGuess = 0;
    DeflateHead deflateHead;  // the first bytes of deflate data, until its kind is told

    // About four bytes of text for each compressed byte (the reader plans for at most kGuessPlanLimit).
    static size_t TextGuess(size_t compressedBytes) {
        return compressedBytes > SIZE_MAX / 4 ? SIZE_MAX : compressedBytes * 4;
    }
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
        impl_->feed.emplace(InflateStream::kGzip, kAnswerWindow, Impl::TextGuess(expectedBytes), stats, stop);
    } else if (ok == 1 && coding == ContentCoding::Deflate) {
        impl_->deflate = true;
        impl_->textGuess = Impl::TextGuess(expectedBytes);
    } else if (ok == 1 && coding == ContentCoding::Identity) {
        impl_->feed.emplace(std::nullopt, kAnswerWindow, expectedBytes, stats, stop);
    } else if (ok == 0) {
        impl_->errorBody.emplace(coding, kErrorBodyLimit);
    }
}

AnswerStream::~AnswerStream() = default;

void AnswerStream::feed(std::string_view received) {
    if (impl_->deflate && !impl_->feed) {
        DeflateHead& head = impl_->deflateHead;
        if (!head.take(received)) return;
        impl_->feed.emplace(head.mode(), kAnswerWindow, impl_->textGuess, impl_->stats, impl_->stop);
        if (!head.carried().empty()) impl_->feed->feed(head.carried());
    }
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
        ThrowServerError(500, impl_->errorBody->text());
    }
    if (impl_->stop != nullptr) impl_->stop->check();
    // Deflate data of fewer than two bytes is read whole (it is no stream, or nothing at all).
    if (impl_->deflate) impl_->collected = impl_->deflateHead.taken();
    return parseRestAnswer(impl_->ok, impl_->contentEncoding, std::move(impl_->collected), impl_->stats);
}
