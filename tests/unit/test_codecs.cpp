// Answer body decoding (content codings, UTF-8) and base64.
// cpprestsdk's U() macro would clash with GoogleTest.
#define _TURN_OFF_PLATFORM_STRING
#include <cpprest/http_msg.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/client_error.h"
#include "client/codecs.h"
#include "compress.h"

namespace {

const std::string kText = "id|name\n1|\xc3\xa9t\xc3\xa9\n2|NULL\n";

// contentCodingOf maps a Content-Encoding value to a coding and ignores case. "x-gzip" and a list
// that contains gzip both give Gzip. An empty value or an unknown one such as "br" gives Identity,
// so the body is passed through unchanged.
TEST(Codecs, ContentCodingNamesIgnoreCase) {
    struct {
        const char* value;
        ContentCoding coding;
    } cases[] = {
        {"gzip", ContentCoding::Gzip},       {"GZIP", ContentCoding::Gzip},         {"x-gzip", ContentCoding::Gzip},
        {"deflate, gzip", ContentCoding::Gzip}, {"deflate", ContentCoding::Deflate}, {"Deflate", ContentCoding::Deflate},
        {"", ContentCoding::Identity},       {"identity", ContentCoding::Identity}, {"br", ContentCoding::Identity},
    };
    // Streaming the value into the failure message names the header text that produced the wrong
    // coding.
    for (const auto& c : cases) EXPECT_EQ(contentCodingOf(c.value), c.coding) << c.value;
}

// gzipInflate replaces its output rather than appending to it. Empty input counts as success and
// leaves empty output.
TEST(Codecs, GzipInflatesWholeContent) {
    // Starting from "stale" makes each check prove that the output was cleared, not appended to.
    std::string out = "stale";
    EXPECT_TRUE(gzipInflate("", out));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(gzipInflate(Gzip(kText), out));
    EXPECT_EQ(out, kText);
    // Far beyond the compressed size: the buffer grows as often as needed.
    std::string zeros(20 << 20, '\0');
    // Twenty MiB of zeros compresses to a tiny stream, so any output buffer sized from the input
    // alone has to grow many times.
    EXPECT_TRUE(gzipInflate(Gzip(zeros), out));
    EXPECT_EQ(out, zeros);
    // Every member of a multi-member stream, in order (the last member's size says nothing of the whole).
    std::string big(3 << 20, 'x');
    // The expected output is the members' contents joined in stream order: a 3 MiB member followed
    // by the four bytes "tail".
    EXPECT_TRUE(gzipInflate(Gzip(big) + Gzip("tail"), out));
    EXPECT_EQ(out, big + "tail");
    // Bytes after the last member that do not start another member are ignored.
    EXPECT_TRUE(gzipInflate(Gzip("abc") + "junk", out));
    EXPECT_EQ(out, "abc");
}

// Every broken input must fail, and it must also leave the output empty rather than holding a
// partial result.
TEST(Codecs, GzipRefusesBrokenStreams) {
    std::string good = Gzip(kText);
    std::string badCheck = good;
    // The gzip trailer is the last eight bytes: CRC-32, then the input size. Index size - 6 is
    // therefore within the checksum, so only the integrity check can catch this change.
    badCheck[badCheck.size() - 6] ^= 0x55;  // inside the CRC-32
    // The broken inputs are: plain text, a stream cut in half, a stream missing its final trailer
    // byte, a wrong checksum, and a zlib-wrapped stream, which is not gzip.
    const std::string broken[] = {kText, good.substr(0, good.size() / 2), good.substr(0, good.size() - 1), badCheck,
                                  Compress(kText, 15)};
    for (const std::string& b : broken) {
        std::string out = "stale";
        EXPECT_FALSE(gzipInflate(b, out));
        EXPECT_EQ(out, "");
    }
}

// deflateInflate accepts all three wrappers. Using zlib's windowBits convention, 15 makes a zlib
// stream, 31 (15 + 16) a gzip stream, and -15 raw deflate with no header.
TEST(Codecs, DeflateTakesZlibGzipAndRawData) {
    std::string out;
    for (int bits : {15, 31, -15}) {
        EXPECT_TRUE(deflateInflate(Compress(kText, bits), out)) << bits;
        EXPECT_EQ(out, kText);
    }
    // Text that fits none of the three forms is refused.
    EXPECT_FALSE(deflateInflate("not compressed at all", out));
}

// decodeContent returns Identity bodies unchanged and throws ClientError for undecodable
// compressed data. The Deflate coding reports the same "gzip decompress failed" message.
TEST(Codecs, DecodeContentRaisesOnBadData) {
    EXPECT_EQ(decodeContent(kText, ContentCoding::Identity), kText);
    EXPECT_EQ(decodeContent(Gzip(kText), ContentCoding::Gzip), kText);
    for (ContentCoding coding : {ContentCoding::Gzip, ContentCoding::Deflate}) {
        try {
            decodeContent("plain text", coding);
            // This is reached only if decodeContent returned instead of throwing.
            ADD_FAILURE();
        } catch (const ClientError& e) {
            EXPECT_STREQ(e.what(), "gzip decompress failed");
        }
    }
}

// decodeUtf8Body converts to UTF-16. A leading byte order mark is kept as U+FEFF. A bad byte and a
// truncated sequence each become one U+FFFD. A four-byte sequence becomes a surrogate pair.
TEST(Codecs, Utf8BodyDecoding) {
    EXPECT_EQ(decodeUtf8Body(""), u"");
    EXPECT_EQ(decodeUtf8Body("\xef\xbb\xbf" "a"), u"\ufeffa");
    // The explicit lengths keep the embedded NUL. Without them, both constructors would stop at
    // it.
    EXPECT_EQ(decodeUtf8Body(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
    EXPECT_EQ(decodeUtf8Body("x\xff|\xe2\x82|\xf0\x9f\x98\x80"), u"x\ufffd|\ufffd|\U0001F600");
    // decodeResponseBody takes the raw header value, here in upper case, and decompresses before
    // decoding UTF-8. With an empty header, decodeResponseBytes returns the bytes as they are.
    EXPECT_EQ(decodeResponseBody("GZIP", Gzip(kText)), u"id|name\n1|\u00e9t\u00e9\n2|NULL\n");
    EXPECT_EQ(decodeResponseBytes("", kText), kText);
}

// Builds a 200 response carrying the given bytes as its body. The content-encoding header is added
// only when coding is non-null, so the readers are tested both with and without it.
web::http::http_response Response(const std::string& body, const char* coding) {
    web::http::http_response response(200);
    if (coding != nullptr) response.headers().add("content-encoding", coding);
    response.set_body(std::vector<unsigned char>(body.begin(), body.end()));
    return response;
}

// readResponseBody takes the coding from the response's own header. Its case is ignored, so "GZip"
// matches.
TEST(Codecs, ReadsResponseBodies) {
    web::http::http_response gz = Response(Gzip(kText), "GZip");
    EXPECT_EQ(readResponseBody(gz), u"id|name\n1|\u00e9t\u00e9\n2|NULL\n");
    web::http::http_response deflated = Response(Compress(kText, 15), "deflate");
    EXPECT_EQ(readResponseBody(deflated), decodeUtf8Body(kText));
    web::http::http_response plain = Response(kText, nullptr);
    EXPECT_EQ(readResponseBytes(plain), kText);
    // A gzip-labelled body that is not a complete gzip stream throws. An empty gzip body reads as
    // empty text, matching gzipInflate on empty input.
    web::http::http_response corrupt = Response("\x1f\x8b garbage", "gzip");
    EXPECT_THROW(readResponseBody(corrupt), ClientError);
    web::http::http_response empty = Response("", "gzip");
    EXPECT_EQ(readResponseBody(empty), u"");
}

// Padding follows the input length mod 3. One byte gives two characters plus "==", two bytes give
// three plus "=", and three bytes give four characters with no padding.
TEST(Codecs, Base64Encode) {
    const char* bytes = "\x01\x02\x03\x04";
    const char* expected[] = {"", "AQ==", "AQI=", "AQID", "AQIDBA=="};
    // Passing the length n makes the encoder read exactly n bytes, from 0 up to all four.
    for (size_t n = 0; n <= 4; ++n) EXPECT_EQ(base64Encode(bytes, n), expected[n]);
    // The length counts bytes, not characters: "user:p" is 6, the umlaut is 2 and "ss:word" is 7,
    // which totals 15.
    EXPECT_EQ(base64Encode("user:p\xc3\xa4ss:word", 15), "dXNlcjpww6Rzczp3b3Jk");
    // This is the standard alphabet: index 62 is '+' and index 63 is '/'.
    EXPECT_STREQ(base64Alphabet, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
}

// Decoding ends at the first character outside the alphabet. '=', a blank or a line break each
// stop it, so only the four characters before them yield "ABC".
TEST(Codecs, Base64DecodeStopsAtTheFirstOutsider) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    // A round trip of all 256 byte values covers NUL and the high bytes.
    EXPECT_EQ(base64Decode(base64Encode(all.data(), all.size())), all);
    EXPECT_EQ(base64Decode("QUJD=REVG"), "ABC");
    EXPECT_EQ(base64Decode("QUJD REVG"), "ABC");
    EXPECT_EQ(base64Decode("QUJD\nREVG"), "ABC");
    // Six characters form one full group of 3 bytes plus two characters carrying 12 bits. One
    // whole byte of those 12 bits is kept, so unpadded input gives "ABCD".
    EXPECT_EQ(base64Decode("QUJDRA"), "ABCD");
    // One character carries only six bits, which is less than a byte.
    EXPECT_EQ(base64Decode("QUJDR"), "ABC");  // a single leftover character decodes to nothing
    EXPECT_EQ(base64Decode(""), "");
}

// Both wrappers return owning pointers and map a null input to a null result.
TEST(Codecs, Base64TextWrappers) {
    EXPECT_EQ(DupBase64Decoded(nullptr), nullptr);
    // The decoded bytes contain a zero byte right after "AB", and the result is read as a C
    // string.
    EXPECT_STREQ(DupBase64Decoded("QUIAQ0Q=").get(), "AB");  // up to the first zero byte
    EXPECT_EQ(DupBase64EncodedTrimmed(nullptr), nullptr);
    // DupBase64EncodedTrimmed trims blanks and tabs from both ends of its argument in place, then
    // encodes what remains.
    char text[] = "  user:pw \t";
    EXPECT_STREQ(DupBase64EncodedTrimmed(text).get(), "dXNlcjpwdw==");
    EXPECT_STREQ(text, "user:pw");
}

// The start of a body, decoded while it is received: every coding, fed whole and a byte at a time,
// keeps exactly the first `limit` bytes of the content and takes nothing more once full.
TEST(BodyPrefix, KeepsTheDecodedStartUpToItsLimit) {
    // The content is a short JSON text followed by 100000 'x's. Limits of 10 and 4096 cut inside
    // it, and the compressed streams span many decoder calls.
    const std::string content = "{\"msg\": \"ERROR: broken\"}" + std::string(100000, 'x');
    // Every case encodes the same content. "two gzip members" splits it after 10 bytes, so the
    // limit of 10 ends exactly at the member boundary. "gzip as deflate" shows that Deflate also
    // accepts gzip data.
    const struct {
        const char* name;
        ContentCoding coding;
        std::string body;
    } cases[] = {
        {"identity", ContentCoding::Identity, content},
        {"gzip", ContentCoding::Gzip, Gzip(content)},
        {"two gzip members", ContentCoding::Gzip, Gzip(content.substr(0, 10)) + Gzip(content.substr(10))},
        {"zlib", ContentCoding::Deflate, Compress(content, 15)},
        {"raw deflate", ContentCoding::Deflate, Compress(content, -15)},
        {"gzip as deflate", ContentCoding::Deflate, Gzip(content)},
    };
    for (const auto& c : cases) {
        // The limits sit below, at, and one past the content size. full() holds exactly when limit
        // <= size, so a limit equal to the size counts as full and size + 1 never fills.
        for (size_t limit : {size_t{10}, size_t{4096}, content.size(), content.size() + 1}) {
            // Fed the whole body at once, text() ends up holding min(limit, size) bytes.
            BodyPrefix whole(c.coding, limit);
            whole.feed(c.body);
            whole.finish();
            EXPECT_EQ(whole.text(), content.substr(0, limit)) << c.name << " " << limit;
            EXPECT_EQ(whole.full(), limit <= content.size()) << c.name << " " << limit;

            BodyPrefix bytewise(c.coding, limit);
            // Feeding one byte at a time stops as soon as full() reports true. The prefix must
            // therefore notice fullness at once, and finish must not object to the unread rest of
            // the stream.
            size_t fed = 0;
            while (fed < c.body.size() && !bytewise.full()) bytewise.feed(std::string_view(c.body).substr(fed++, 1));
            bytewise.finish();
            EXPECT_EQ(bytewise.text(), content.substr(0, limit)) << c.name << " " << limit;
        }
    }
}

// Half of the 50000-byte gzip stream is kept, a cut that is well past the first 100 decoded bytes.
TEST(BodyPrefix, BrokenOrCutCompressedDataFailsUnlessTheLimitCameFirst) {
    const std::string content(50000, 'y');
    const std::string gz = Gzip(content);
    const std::string half = gz.substr(0, gz.size() / 2);
    for (ContentCoding coding : {ContentCoding::Gzip, ContentCoding::Deflate}) {
        // A limit of 1 MiB exceeds the content, so the cut data ends before the limit is reached
        // and finish throws.
        BodyPrefix cut(coding, 1 << 20);
        cut.feed(half);
        EXPECT_THROW(cut.finish(), ClientError);
        // With a limit of 100, the first half decodes enough bytes to fill the prefix before the
        // cut, so finish succeeds.
        BodyPrefix enough(coding, 100);
        enough.feed(half);
        EXPECT_NO_THROW(enough.finish());
        EXPECT_EQ(enough.text(), content.substr(0, 100));
        // The block covers both feed and finish, so the expectation holds whichever of them raises
        // for uncompressed input.
        BodyPrefix plain(coding, 100);
        EXPECT_THROW(
            {
                plain.feed("not compressed at all");
                plain.finish();
            },
            ClientError);
        // An empty body is an empty start, whatever its coding.
        BodyPrefix empty(coding, 100);
        // Calling finish with nothing fed must not throw.
        EXPECT_NO_THROW(empty.finish());
        EXPECT_EQ(empty.text(), "");
    }
}

}  // namespace
