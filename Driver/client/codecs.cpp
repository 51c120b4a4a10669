/*
 * Inflates gzip and deflate content through zlib, converts answer bodies to UTF-16, and encodes
 * and decodes base64. InflateAll runs a whole input through one InflateStream and is the path for
 * gzipInflate, deflateInflate and decodeContent. BodyPrefix feeds pieces into an InflateStream as
 * they arrive and calls supply, then read until needsInput(), and finally endOfInput().
 * InflateStream keeps its place as the current piece (in_) plus the count taken from it
 * (consumed_). After each gzip member it decides whether another follows, and one byte can be
 * carried from one piece to the next to make that decision.
 */
#include "client/codecs.h"

#include <cpprest/http_msg.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// This one message is raised for every inflate failure, including deflate and raw deflate data.
constexpr char kInflateFailed[] = "gzip decompress failed";

// zlib counts in 32-bit units: larger buffers are handed over in slices of this size.
constexpr size_t kZlibSlice = size_t{1} << 30;

// Lower-case ASCII search of `needle` (lower-case) in `text`.
bool ContainsNoCase(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) return false;
    for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < needle.size()) {
            if (AsciiLower(text[i + k]) != needle[k]) break;
            ++k;
        }
        if (k == needle.size()) return true;
    }
    return false;
}

// The size a gzip stream says its content has (its last four bytes, modulo 4 GiB); a hint only.
size_t GzipSizeHint(std::string_view in) {
    // Below 18 bytes there is no room for the 10-byte gzip header plus the 8-byte trailer, so no
    // hint is given.
    if (in.size() < 18) return 0;
    const unsigned char* t = reinterpret_cast<const unsigned char*>(in.data() + in.size() - 4);
    // The trailer's size field is little-endian, so the last bytes 00 10 00 00 give 4096.
    return static_cast<size_t>(t[0]) | static_cast<size_t>(t[1]) << 8 | static_cast<size_t>(t[2]) << 16 |
           static_cast<size_t>(t[3]) << 24;
}

// Reads a whole stream into `out`, growing the buffer geometrically from the hint.
bool InflateAll(std::string_view in, std::string& out, InflateStream::Mode mode) {
    out.clear();
    if (in.empty()) return true;
    try {
        InflateStream stream(in, mode);
        size_t hint = stream.sizeHint();
        // A hint beyond what deflate can reach (about 1032:1) is not believed. A little room beyond the
        // content lets the last read see the end of the stream without the buffer growing.
        size_t capacity = hint != 0 && hint / 1032 <= in.size() ? hint + 64 : std::max<size_t>(in.size() * 4, 4096);
        std::string buf;
        buf.resize(capacity);
        size_t produced = 0;
        for (;;) {
            // The buffer doubles only when it is full, so a correct hint never causes growth.
            if (produced == buf.size()) buf.resize(buf.size() * 2);
            size_t n = stream.read(&buf[produced], buf.size() - produced);
            // The input is whole and marked ended, so 0 here means the stream completed; a
            // truncated stream raises inside read instead.
            if (n == 0) break;
            produced += n;
        }
        buf.resize(produced);
        // Give back a large unused tail (the hint was off): one copy now against holding it for good.
        if (buf.capacity() - produced > produced / 8 + 4096) buf.shrink_to_fit();
        out = std::move(buf);
        return true;
    } catch (const ClientError&) {
        out.clear();
        return false;
    }
}

}  // namespace

// The 65th character is the terminating NUL; base64Encode indexes only 0..63.
const char base64Alphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

ContentCoding contentCodingOf(std::string_view headerValue) {
    // Gzip is tested first, so a value naming both codings is gzip.
    if (ContainsNoCase(headerValue, "gzip")) return ContentCoding::Gzip;
    if (ContainsNoCase(headerValue, "deflate")) return ContentCoding::Deflate;
    return ContentCoding::Identity;
}

// The State destructor calls inflateEnd only when `open` is set, so a z_stream whose init failed
// is never ended.
struct InflateStream::State {
    z_stream z{};
    bool open = false;
    ~State() {
        if (open) inflateEnd(&z);
    }
};

InflateStream::InflateStream(Mode mode) : state_(std::make_unique<State>()), mode_(mode) {
    // zlib window bits: 31 accepts only a gzip wrapper, 47 detects a zlib or gzip header
    // automatically, and -15 means raw deflate with no header.
    int bits = mode == kGzip ? 15 + 16 : mode == kZlibOrGzip ? 15 + 32 : -15;
    if (inflateInit2(&state_->z, bits) != Z_OK) throw ClientError(kInflateFailed);
    state_->open = true;
}

InflateStream::InflateStream(std::string_view compressed, Mode mode) : InflateStream(mode) {
    supply(compressed);
    // whole_ allows sizeHint to read the trailer. inputEnded_ turns a stream that ends early into
    // an error instead of a request for more input.
    whole_ = true;
    inputEnded_ = true;
}

InflateStream::~InflateStream() = default;

size_t InflateStream::sizeHint() const {
    return whole_ && (mode_ == kZlibOrGzip || mode_ == kGzip) ? GzipSizeHint(in_) : 0;
}

void InflateStream::supply(std::string_view more) {
    // The new piece replaces the current one and the count restarts, so bytes still unread in the
    // previous piece are never read; supply only when needsInput().
    in_ = more;
    consumed_ = 0;
}

bool InflateStream::DecideAfterMember() {
    size_t left = in_.size() - consumed_;
    unsigned char first, second;
    if (hasCarry_) {
        // A carried byte with no new piece yet: the second byte is still unknown.
        if (left == 0 && !inputEnded_) return false;
        first = carry_;
        second = left != 0 ? static_cast<unsigned char>(in_[consumed_]) : 0;
        // left counts the carried byte together with the bytes of the piece.
        left += 1;
    } else {
        if (left < 2 && !inputEnded_) {
            // A lone last byte is moved into carry_ so the piece counts as used up and
            // needsInput() becomes true.
            if (left == 1) {
                carry_ = static_cast<unsigned char>(in_[consumed_]);
                hasCarry_ = true;
                ++consumed_;
            }
            return false;
        }
        first = left >= 1 ? static_cast<unsigned char>(in_[consumed_]) : 0;
        second = left >= 2 ? static_cast<unsigned char>(in_[consumed_ + 1]) : 0;
    }
    // Either way the member's end is now handled.
    memberEnded_ = false;
    if (left >= 2 && first == 0x1f && second == 0x8b) {
        // Another member follows: go on with it. A carried byte is handed to zlib first.
        if (inflateReset(&state_->z) != Z_OK) throw ClientError(kInflateFailed);
        return true;
    }
    // Anything else after the end is ignored.
    ended_ = true;
    // A lone leftover byte is dropped, so it is not handed to zlib.
    hasCarry_ = false;
    return true;
}

size_t InflateStream::read(char* out, size_t room) {
    z_stream& z = state_->z;
    size_t written = 0;
    while (written < room && !ended_) {
        if (memberEnded_ && !DecideAfterMember()) break;
        if (ended_) break;
        // Slices keep avail_out and avail_in within zlib's 32-bit uInt.
        size_t outChunk = std::min(room - written, kZlibSlice);
        z.next_out = reinterpret_cast<Bytef*>(out + written);
        z.avail_out = static_cast<uInt>(outChunk);
        size_t inChunk;
        bool fromCarry = hasCarry_;
        // A carried byte is inflated on its own, ahead of the current piece.
        if (fromCarry) {
            z.next_in = &carry_;
            z.avail_in = 1;
            inChunk = 1;
        } else {
            inChunk = std::min(in_.size() - consumed_, kZlibSlice);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in_.data() + consumed_));
            z.avail_in = static_cast<uInt>(inChunk);
        }
        int rc = inflate(&z, Z_NO_FLUSH);
        if (fromCarry) {
            // zlib may leave the byte untaken when it has no output room, and it is then offered
            // again.
            hasCarry_ = z.avail_in != 0;
        } else {
            consumed_ += inChunk - z.avail_in;
        }
        written += outChunk - z.avail_out;
        if (rc == Z_STREAM_END) {
            // Only kGzip reads further members; the other modes stop at the first end of stream.
            if (mode_ == kGzip) {
                memberEnded_ = true;
                continue;
            }
            ended_ = true;
            break;
        }
        if (rc == Z_OK) continue;
        if (rc == Z_BUF_ERROR) {
            // No progress: fine when the output slice is full or more input waits.
            if (z.avail_out == 0 || hasCarry_ || consumed_ < in_.size()) continue;
            // The input given so far is used up: more may come; otherwise it ended before the stream.
            if (!inputEnded_) break;
        }
        // Reached on a data error, a need for a dictionary, a memory failure, or input that ended
        // before the stream did.
        throw ClientError(kInflateFailed);
    }
    produced_ += written;
    return written;
}

bool DeflateHead::take(std::string_view received) {
    // carried_ is the number of head bytes that came with earlier pieces. Example: pieces "a" then
    // "bcd" give carried_ = 1, and carried() is "a"; "b" is inflated again as part of the whole
    // second piece.
    carried_ = bytes_.size();
    bytes_.append(received.substr(0, 2 - carried_));
    return bytes_.size() == 2;
}

InflateStream::Mode DeflateHead::mode() const {
    const unsigned first = static_cast<unsigned char>(bytes_[0]), second = static_cast<unsigned char>(bytes_[1]);
    const bool gzip = first == 0x1f && second == 0x8b;
    // A zlib header has method 8 in the low nibble of its first byte, and the two bytes read as a
    // big-endian number are a multiple of 31. For example, 0x78 0x9c is 30876, which is 31 * 996.
    const bool zlib = (first & 0x0f) == 8 && (first << 8 | second) % 31 == 0;
    return gzip || zlib ? InflateStream::kZlibOrGzip : InflateStream::kRawDeflate;
}

BodyPrefix::BodyPrefix(ContentCoding coding, size_t limit) : coding_(coding), limit_(limit) {
    // Gzip's mode is known from the start. Deflate waits until DeflateHead has its two bytes.
    if (coding == ContentCoding::Gzip) inflate_.emplace(InflateStream::kGzip);
}

void BodyPrefix::feed(std::string_view received) {
    // An empty piece does not set received_, so finish() treats a body with only empty pieces as
    // empty.
    if (full() || received.empty()) return;
    received_ = true;
    if (coding_ == ContentCoding::Identity) {
        // Identity text is copied only up to the limit.
        text_.append(received.substr(0, limit_ - text_.size()));
        return;
    }
    if (!inflate_) {
        // Deflate: its kind is told by its first two bytes.
        if (!head_.take(received)) return;
        inflate_.emplace(head_.mode());
        // Head bytes from earlier pieces are inflated first; supply then replaces them with the
        // whole current piece.
        if (!head_.carried().empty()) {
            inflate_->supply(head_.carried());
            Inflate();
        }
    }
    inflate_->supply(received);
    Inflate();
}

void BodyPrefix::Inflate() {
    // The loop stops once the piece is used up, and continues only after the next supply or after
    // endOfInput().
    while (!full() && !inflate_->ended() && !inflate_->needsInput()) {
        const size_t at = text_.size();
        // read writes straight into the string's spare room. Example: with limit 1024 and 300
        // kept, 724 bytes of room are offered; n = 200 leaves 500.
        text_.resize(limit_);
        const size_t n = inflate_->read(&text_[at], limit_ - at);
        text_.resize(at + n);
        // A read of 0 ends the loop even when no condition above has changed.
        if (n == 0) break;
    }
}

void BodyPrefix::finish() {
    if (full() || !received_ || coding_ == ContentCoding::Identity) return;
    // A single byte of deflate data is no stream at all.
    if (!inflate_) throw ClientError(kInflateFailed);
    if (inflate_->ended()) return;
    // With input marked ended, an unfinished stream makes read raise instead of returning 0.
    inflate_->endOfInput();
    Inflate();
}

bool gzipInflate(std::string_view compressed, std::string& output) {
    return InflateAll(compressed, output, InflateStream::kGzip);
}

bool deflateInflate(std::string_view compressed, std::string& output) {
    // zlib or gzip wrapper (told apart by the header), else raw deflate data.
    if (InflateAll(compressed, output, InflateStream::kZlibOrGzip)) return true;
    return InflateAll(compressed, output, InflateStream::kRawDeflate);
}

std::string decodeContent(std::string body, ContentCoding coding) {
    if (coding == ContentCoding::Identity) return body;
    std::string out;
    bool ok = coding == ContentCoding::Gzip ? gzipInflate(body, out) : deflateInflate(body, out);
    if (!ok) throw ClientError(kInflateFailed);
    return out;
}

std::u16string decodeUtf8Body(std::string_view bytes) {
    std::u16string text;
    // The exact UTF-16 length is computed first so that the buffer is allocated once.
    text.resize(Utf8SizeAsUtf16(bytes.data(), bytes.size()));
    Utf8ToUtf16(bytes.data(), bytes.size(), text.data(), text.size());
    return text;
}

std::string readResponseBytes(web::http::http_response& response) {
    // The library reads the stream itself: its stream buffer classes are not ours to call into.
    std::vector<unsigned char> bytes = response.extract_vector().get();
    return std::string(bytes.begin(), bytes.end());
}

std::string decodeResponseBytes(std::string_view contentEncoding, std::string bytes) {
    return decodeContent(std::move(bytes), contentCodingOf(contentEncoding));
}

std::u16string decodeResponseBody(std::string_view contentEncoding, std::string bytes) {
    std::string utf8 = decodeResponseBytes(contentEncoding, std::move(bytes));
    return decodeUtf8Body(utf8);
}

std::u16string readResponseBody(web::http::http_response& response) {
    utility::string_t coding;
    response.headers().match(web::http::header_names::content_encoding, coding);
    return decodeResponseBody(coding, readResponseBytes(response));
}

std::string base64Encode(const void* data, size_t count) {
    const unsigned char* in = static_cast<const unsigned char*>(data);
    std::string out;
    // Every three bytes, or part of three, give four characters; 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((count + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        uint32_t v = static_cast<uint32_t>(in[i]) << 16 | static_cast<uint32_t>(in[i + 1]) << 8 | in[i + 2];
        out += base64Alphabet[v >> 18];
        out += base64Alphabet[(v >> 12) & 63];
        out += base64Alphabet[(v >> 6) & 63];
        out += base64Alphabet[v & 63];
    }
    if (count - i == 1) {
        uint32_t v = static_cast<uint32_t>(in[i]) << 16;
        out += base64Alphabet[v >> 18];
        out += base64Alphabet[(v >> 12) & 63];
        out += "==";
    } else if (count - i == 2) {
        uint32_t v = static_cast<uint32_t>(in[i]) << 16 | static_cast<uint32_t>(in[i + 1]) << 8;
        out += base64Alphabet[v >> 18];
        out += base64Alphabet[(v >> 12) & 63];
        out += base64Alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string base64Decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        // '=' and any other character outside the alphabet give -1, which ends decoding.
        return -1;
    };
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t group = 0;
    int have = 0;
    for (char c : text) {
        int v = value(c);
        if (v < 0) break;
        // Each character adds 6 bits; four characters make 24 bits, which are three bytes.
        group = group << 6 | static_cast<uint32_t>(v);
        if (++have == 4) {
            out += static_cast<char>(group >> 16);
            out += static_cast<char>((group >> 8) & 0xFF);
            out += static_cast<char>(group & 0xFF);
            group = 0;
            have = 0;
        }
    }
    // Three characters make 18 bits: two bytes, with the 2 lowest bits dropped. Two characters
    // make 12 bits: one byte, with 4 bits dropped. One character is only 6 bits, which is less
    // than a byte.
    if (have == 3) {
        out += static_cast<char>(group >> 10);
        out += static_cast<char>((group >> 2) & 0xFF);
    } else if (have == 2) {
        out += static_cast<char>(group >> 4);
    }
    return out;
}

NarrowText DupBase64Decoded(const char* text) {
    if (text == nullptr) return nullptr;
    std::string bytes = base64Decode(text);
    NarrowText out(new char[bytes.size() + 1]);
    // strlen stops at the first zero byte of the decoded data, so only the bytes before it are
    // copied.
    size_t kept = std::min(bytes.size(), std::strlen(bytes.c_str()));
    std::memcpy(out.get(), bytes.data(), kept);
    out[kept] = '\0';
    return out;
}

NarrowText DupBase64EncodedTrimmed(char* text) {
    if (text == nullptr) return nullptr;
    // The caller's buffer is changed: it is trimmed before encoding.
    TrimInPlace(text);
    std::string encoded = base64Encode(text, std::strlen(text));
    return DupNarrow(encoded);
}
