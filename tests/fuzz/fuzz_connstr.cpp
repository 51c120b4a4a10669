// The connection-string parser over any text: it never fails on hostile input, the log form of any
// text can be built, and pairs written back with braced values parse to the same pairs (or, when the
// braces take the text past the longest one accepted, are refused).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/connstr.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs Flatten(const std::vector<ConnStrKV>& kvs, std::vector<bool>* withValue = nullptr) {
    Pairs out;
    for (const ConnStrKV& kv : kvs) {
        out.emplace_back(kv.key.get(), kv.value ? kv.value.get() : "");
        if (withValue != nullptr) withValue->push_back(kv.value != nullptr);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string terminated(text.c_str());  // up to the first zero byte, as an application hands it
    MaskConnStrForLog(text.data(), static_cast<int>(size > 32767 ? 32767 : size));
    MaskConnStrForLog(terminated.c_str(), -1);

    std::vector<ConnStrKV> pairs;
    if (ParseConnStr(terminated.c_str(), -1, pairs) != 0) {
        Check(pairs.empty());
        return 0;
    }
    RepeatedConnStrKey(pairs);
    std::vector<bool> withValue;
    Pairs parsed = Flatten(pairs, &withValue);

    // Every value written in braces ("}" doubled) reads back as it was.
    std::string again;
    for (size_t i = 0; i < parsed.size(); ++i) {
        if (!again.empty()) again.push_back(';');
        again += parsed[i].first;
        if (!withValue[i] && i + 1 == parsed.size()) break;  // a last key without "="
        again += "={";
        for (char c : parsed[i].second) {
            again.push_back(c);
            if (c == '}') again.push_back('}');
        }
        again.push_back('}');
    }
    std::vector<ConnStrKV> reparsed;
    if (again.size() > static_cast<size_t>(kConnStrMax)) {
        // Braces and doubled "}" can take the text past the longest one accepted: refused, as it should.
        Check(ParseConnStr(again.c_str(), -1, reparsed) == 1 && reparsed.empty());
        return 0;
    }
    Check(ParseConnStr(again.c_str(), -1, reparsed) == 0);
    Check(Flatten(reparsed) == parsed);
    return 0;
}
