// gzip and deflate inflation over any bytes (true with the content, or false with nothing), and the
// round trip of the bytes through zlib's compressor.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "client/codecs.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

std::string Compress(const std::string& data, int windowBits) {
    z_stream z{};
    Check(deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) == Z_OK);
    std::string out(deflateBound(&z, data.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    Check(deflate(&z, Z_FINISH) == Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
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
