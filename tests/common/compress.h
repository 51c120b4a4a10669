// Compresses a text with zlib for the tests, fuzzers and benchmarks that feed compressed answers to the
// readers.
#pragma once

#include <zlib.h>

#include <stdexcept>
#include <string>

// `windowBits` picks the wrapper as deflateInit2 reads it: 31 gzip, 15 zlib, -15 raw deflate.
// `level` trades size for speed; the fuzzers use 1 to keep their runs fast.
inline std::string Compress(const std::string& data, int windowBits, int level = 6) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 refused the test's settings");
    }
    std::string out(deflateBound(&z, data.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate did not finish the test's text");
    return out;
}

inline std::string Gzip(const std::string& data) { return Compress(data, 31); }
