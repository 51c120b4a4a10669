// Byte-level codecs of the server client: the body of a query answer (content decoding and UTF-8 to
// UTF-16), gzip / deflate inflation and base64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/client_error.h"
#include "common/strings.h"

namespace web {
namespace http {
class http_response;
}  // namespace http
}  // namespace web

// The content codings that the query answer reader decodes.
enum class ContentCoding { Identity, Gzip, Deflate };

// Sorts a Content-Encoding value, ignoring letter case: a value that names "gzip" (also inside a longer
// token such as "x-gzip" or a list) is gzip, otherwise one that names "deflate" is deflate, otherwise
// identity (the body is passed on undecoded).
ContentCoding contentCodingOf(std::string_view headerValue);

// Inflates compressed content slice by slice, so that a reader can consume it as it comes. The
// compressed input is given whole or in pieces as they arrive (supply, then endOfInput). z_stream
// counts are 32-bit; input and output are handed over in slices, so sizes beyond 4 GiB work.
class InflateStream {
public:
    enum Mode {
        kGzip,        // gzip members, one after the other
        kZlibOrGzip,  // one zlib or gzip stream, told apart by its header
        kRawDeflate,  // raw deflate data
    };
    // Input given piece by piece.
    explicit InflateStream(Mode mode);
    // The whole input at once.
    InflateStream(std::string_view compressed, Mode mode);
    ~InflateStream();
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    // The next piece of input, read in place: it must stay valid until read() has taken all of it
    // (needsInput()).
    void supply(std::string_view more);
    // No further input comes.
    void endOfInput() { inputEnded_ = true; }

    // Writes up to `room` (> 0) further bytes of content at `out` and returns how many. 0 when the
    // content is complete (ended()) or when the input given so far is used up (needsInput()). Raises
    // ClientError "gzip decompress failed" when the data is not valid or the input ends before the
    // stream does.
    size_t read(char* out, size_t room);
    bool ended() const { return ended_; }
    bool needsInput() const { return !ended_ && !inputEnded_ && consumed_ == in_.size(); }
    // The content size a gzip trailer announces (modulo 4 GiB; a hint only), 0 when unknown: known only
    // when the whole input was given at once.
    size_t sizeHint() const;
    bool producedAny() const { return produced_ != 0; }

private:
    // After a gzip member: whether another one follows. False when the bytes to tell are yet to come.
    bool DecideAfterMember();

    struct State;
    std::unique_ptr<State> state_;
    std::string_view in_;
    Mode mode_;
    size_t consumed_ = 0;
    size_t produced_ = 0;
    bool whole_ = false;
    bool inputEnded_ = false;
    bool memberEnded_ = false;
    bool ended_ = false;
    // A byte at the end of one piece that, with the next piece's first byte, tells whether another
    // gzip member starts.
    unsigned char carry_ = 0;
    bool hasCarry_ = false;
};

// The first two bytes of "deflate" content, gathered from the pieces it is received in: they tell how it
// is inflated. A zlib header (method 8, the two bytes a multiple of 31) or a gzip one is read as such,
// anything else as raw deflate data.
class DeflateHead {
public:
    // Takes what `received` adds to the first two bytes; true once both are known.
    bool take(std::string_view received);
    // Once both bytes are known: how the content is inflated.
    InflateStream::Mode mode() const;
    // The bytes that came with earlier pieces than the one that completed the head: to be inflated
    // before that piece (empty when it brought both).
    std::string_view carried() const { return std::string_view(bytes_).substr(0, carried_); }
    // The bytes taken so far: the whole content when it ended before the head was complete.
    const std::string& taken() const { return bytes_; }

private:
    std::string bytes_;
    size_t carried_ = 0;
};

// The start of a body, decoded by its content coding while it is received and kept up to a limit:
// what is read of an answer that is wanted only for its message. Deflate data is told zlib (or gzip)
// or raw by its first two bytes.
class BodyPrefix {
public:
    BodyPrefix(ContentCoding coding, size_t limit);
    // The next received piece, in order; nothing more is kept once full(). Raises ClientError
    // "gzip decompress failed" when compressed data is found broken.
    void feed(std::string_view received);
    // After the last piece: raises "gzip decompress failed" when compressed data ended before its
    // stream did (unless the limit was reached first).
    void finish();
    bool full() const { return text_.size() >= limit_; }
    // The decoded start of the body, at most the limit.
    const std::string& text() const { return text_; }

private:
    void Inflate();

    ContentCoding coding_;
    size_t limit_;
    std::string text_;
    DeflateHead head_;  // the first bytes of deflate data, until its kind is told
    std::optional<InflateStream> inflate_;
    bool received_ = false;
};

// Inflates a gzip stream (every member, in order; bytes after the last member that do not start
// another member are ignored). True: `output` holds the whole content. False: the data is not valid
// gzip or ends early, and `output` is empty. An empty input gives an empty output and true. Counts are
// 64-bit: bodies beyond 4 GiB are handled.
bool gzipInflate(std::string_view compressed, std::string& output);
// The same for the "deflate" content coding: a zlib stream (or a gzip one), else raw deflate data.
bool deflateInflate(std::string_view compressed, std::string& output);

// Decodes a body by its content coding; raises ClientError "gzip decompress failed" when a compressed
// body does not inflate. The input is released as soon as it has been consumed.
std::string decodeContent(std::string body, ContentCoding coding);

// UTF-8 to UTF-16 of a whole body, allocated once at its exact size. Invalid sequences become U+FFFD;
// zero bytes become U+0000 units (the text is not cut there).
std::u16string decodeUtf8Body(std::string_view bytes);

// Reads the whole body of a response whose headers have arrived, as received (no content decoding).
// The HTTP library's stream failures pass through unchanged. The status code is not examined.
std::string readResponseBytes(web::http::http_response& response);

// A received body with its Content-Encoding value (empty when absent): inflated by its coding, as
// UTF-8 bytes. The form that parseRestResponse(int32_t, std::string) reads fastest.
std::string decodeResponseBytes(std::string_view contentEncoding, std::string bytes);
// The same, then decoded from UTF-8 to UTF-16; each intermediate buffer is released once consumed.
std::u16string decodeResponseBody(std::string_view contentEncoding, std::string bytes);

// The whole body of a response as UTF-16 text: read, inflated when its Content-Encoding (looked up
// without regard to letter case) names gzip or deflate, decoded from UTF-8. Raises ClientError
// "gzip decompress failed"; the HTTP library's stream failures pass through unchanged.
std::u16string readResponseBody(web::http::http_response& response);

// The standard base64 alphabet of RFC 4648.
extern const char base64Alphabet[65];

// base64 of `count` bytes, "=" padded, no line breaks.
std::string base64Encode(const void* data, size_t count);
// Decodes up to the end of the text, the first "=" or the first character outside the alphabet; a
// single character left after the last full group of four is ignored. Never fails.
std::string base64Decode(std::string_view text);

// NUL-terminated wrappers (array new; null gives null). The first copies the decoded bytes up to their
// first zero byte; the second trims the text in place and encodes what is left.
NarrowText DupBase64Decoded(const char* text);
NarrowText DupBase64EncodedTrimmed(char* text);
