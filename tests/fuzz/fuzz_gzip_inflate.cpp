// gzip and deflate inflation over any bytes (true with the content, or false with nothing), and the
// round trip of the bytes through zlib's compressor.
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/codecs.h"
#include "compress.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string out;
    if (!gzipInflate(bytes, out)) Check(out.empty());
    if (!deflateInflate(bytes, out)) Check(out.empty());

    std::string back;
    Check(gzipInflate(Compress(bytes, 31), back) && back == bytes);
    Check(gzipInflate(Compress(bytes, 31) + Compress(bytes, 31), back) && back == bytes + bytes);
    Check(deflateInflate(Compress(bytes, 15), back) && back == bytes);
    Check(deflateInflate(Compress(bytes, -15), back) && back == bytes);
    return 0;
}
