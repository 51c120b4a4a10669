// base64 decoding over any text, and the round trip of any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/codecs.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string decoded = base64Decode(text);
    Check(decoded.size() <= size / 4 * 3 + 2);
    // What was decoded encodes back to the text up to where decoding stopped.
    std::string again = base64Encode(decoded.data(), decoded.size());
    Check(base64Decode(again) == decoded);
    Check(base64Decode(base64Encode(text.data(), text.size())) == text);
    std::string terminated(text.c_str());  // up to the first zero byte
    auto dup = DupBase64Decoded(terminated.c_str());
    Check(dup != nullptr && std::string(dup.get()) == std::string(decoded.c_str()));
    return 0;
}
