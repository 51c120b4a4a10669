#include "core/connstr.h"

#include <cstring>
#include <string_view>

#include "common/log.h"
#include "core/handles.h"

namespace {

constexpr std::string_view kPwdKey = "PWD";
constexpr const char* kMaskedValue = "********";

// The keys this driver reads. An unbraced password ends only before one of them, so that a password
// may hold ";" and "=" and still be followed by further pairs.
constexpr std::string_view kOwnKeys[] = {"DRIVER", "DSN", "SERVER", "PORT", "UID", "PWD"};

// Keys that may appear once only: taking either of two values could send the password elsewhere.
constexpr const char* kSingleKeys[] = {"SERVER", "PORT", "UID", "PWD"};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

size_t SkipBlanks(std::string_view s, size_t pos) {
    while (pos < s.size() && IsBlank(s[pos])) ++pos;
    return pos;
}

std::string_view TrimBlanks(std::string_view s) {
    size_t first = SkipBlanks(s, 0);
    size_t last = s.size();
    while (last > first && IsBlank(s[last - 1])) --last;
    return s.substr(first, last - first);
}

// True when one of the driver's own keys, blanks around it allowed, and "=" begin at `pos`.
bool OwnKeyAt(std::string_view s, size_t pos) {
    pos = SkipBlanks(s, pos);
    for (std::string_view key : kOwnKeys) {
        if (s.size() - pos < key.size() || !EqualsIgnoreCase(s.substr(pos, key.size()), key)) continue;
        size_t after = SkipBlanks(s, pos + key.size());
        if (after < s.size() && s[after] == '=') return true;
    }
    return false;
}

// One pair as it stands in the text, before the value is copied out.
struct RawPair {
    std::string_view key;        // without the blanks around it; never empty for a parsed pair
    bool hasValue = false;       // the key was followed by "="
    bool braced = false;         // the value was written in braces, with "}}" standing for "}"
    std::string_view value;      // the value (inside the braces when braced)
    size_t valueBegin = 0;       // where the written value begins and ends in the text, braces included
    size_t valueEnd = 0;
};

enum class PairStep { kPair, kEnd, kMalformed };

// Why a pair is malformed.
enum class PairFault { kNone, kEmptyKey, kBraceNotClosed, kTextAfterBrace };

// Reads the pair that begins at `pos` and moves `pos` to where the next one begins.
//
// A key runs up to the next "=" (or to the end, and then has no value); blanks around it are not part
// of it. A value that begins with "{" (after blanks) runs to the matching "}", where "}}" stands for
// one "}", and only blanks may follow before ";" or the end. An unbraced value runs to the next ";",
// except the password's (key "PWD" in any case): it ends only at a ";" that is followed by one of the
// driver's own keys and "=", or at the end of the text, where one final ";" is not part of it.
// An empty key is malformed. A `lenient` reading (for log lines) lets empty keys pass and also drops
// ";" before a key, so that a password after an empty pair is still recognised.
PairStep NextPair(std::string_view s, size_t& pos, RawPair& pair, bool lenient, PairFault* fault = nullptr) {
    pair = RawPair();
    PairFault ignored;
    PairFault& why = fault != nullptr ? *fault : ignored;
    why = PairFault::kNone;
    const size_t n = s.size();
    if (pos >= n) return PairStep::kEnd;
    size_t eq = s.find('=', pos);
    if (eq == std::string_view::npos) {
        pair.key = TrimBlanks(s.substr(pos));
        pos = n;
        if (pair.key.empty()) return PairStep::kEnd;  // blanks after the last pair
        pair.valueBegin = pair.valueEnd = n;
        return PairStep::kPair;
    }
    pair.key = TrimBlanks(s.substr(pos, eq - pos));
    if (lenient) {
        while (!pair.key.empty() && pair.key.front() == ';') pair.key = TrimBlanks(pair.key.substr(1));
    } else if (pair.key.empty()) {
        why = PairFault::kEmptyKey;
        return PairStep::kMalformed;
    }
    pair.hasValue = true;
    const size_t valueStart = eq + 1;
    size_t open = SkipBlanks(s, valueStart);
    if (open < n && s[open] == '{') {
        pair.braced = true;
        pair.valueBegin = open;
        size_t i = open + 1;
        for (;; ++i) {
            if (i >= n) {
                why = PairFault::kBraceNotClosed;
                return PairStep::kMalformed;
            }
            if (s[i] != '}') continue;
            if (i + 1 < n && s[i + 1] == '}') {
                ++i;
                continue;
            }
            break;
        }
        pair.value = s.substr(open + 1, i - open - 1);
        pair.valueEnd = i + 1;
        size_t after = SkipBlanks(s, i + 1);
        if (after < n && s[after] != ';') {
            why = PairFault::kTextAfterBrace;
            return PairStep::kMalformed;
        }
        pos = after < n ? after + 1 : n;
        return PairStep::kPair;
    }
    pair.valueBegin = valueStart;
    size_t end;
    if (EqualsIgnoreCase(pair.key, kPwdKey)) {
        end = s.find(';', valueStart);
        while (end != std::string_view::npos && !OwnKeyAt(s, end + 1)) end = s.find(';', end + 1);
        if (end == std::string_view::npos) {
            pos = n;
            end = n;
            if (end > valueStart && s[end - 1] == ';') --end;
        } else {
            pos = end + 1;
        }
    } else {
        end = s.find(';', valueStart);
        if (end == std::string_view::npos) end = n;
        pos = end + 1;
    }
    pair.value = s.substr(valueStart, end - valueStart);
    pair.valueEnd = end;
    return PairStep::kPair;
}

// The value's text: braces removed and "}}" read as "}"; null when it is empty.
NarrowText ValueText(const RawPair& pair) {
    if (pair.value.empty()) return nullptr;
    if (!pair.braced) return DupNarrow(pair.value);
    std::string text;
    text.reserve(pair.value.size());
    for (size_t i = 0; i < pair.value.size(); ++i) {
        text.push_back(pair.value[i]);
        if (pair.value[i] == '}') ++i;  // the second brace of "}}"
    }
    return text.empty() ? nullptr : DupNarrow(text);
}

// Length of a text handed with an explicit byte count, or up to its NUL for a negative count; stops
// counting one past `limit` so that an overlong text is recognised without reading all of it.
size_t TextLength(const char* text, int length, size_t limit) {
    if (text == nullptr) return 0;
    if (length >= 0) return static_cast<size_t>(length);
    return ::strnlen(text, limit + 1);
}

// What a caller is told about a malformed pair; names the key, never the value.
std::string FaultText(PairFault fault, std::string_view key) {
    switch (fault) {
        case PairFault::kBraceNotClosed:
            return "the brace that opens the value of " + std::string(key) + " is not closed";
        case PairFault::kTextAfterBrace:
            return "the braced value of " + std::string(key) + " is followed by more than blanks before the next \";\"";
        default:
            return "it has a pair without a key";
    }
}

}  // namespace

int ParseConnStr(const char* text, int length, std::vector<ConnStrKV>& pairs, std::string* fault) {
    pairs.clear();
    size_t n = TextLength(text, length, kConnStrMax);
    if (n > static_cast<size_t>(kConnStrMax)) {
        if (fault != nullptr) *fault = "it is longer than " + std::to_string(kConnStrMax) + " characters";
        return 1;
    }
    std::string_view s(text == nullptr ? "" : text, n);

    std::vector<ConnStrKV> parsed;
    size_t pos = 0;
    RawPair raw;
    for (;;) {
        PairFault why = PairFault::kNone;
        PairStep step = NextPair(s, pos, raw, false, &why);
        if (step == PairStep::kMalformed) {
            if (fault != nullptr) *fault = FaultText(why, raw.key);
            return 1;
        }
        if (step == PairStep::kEnd) break;
        ConnStrKV kv;
        kv.key = DupNarrow(raw.key);
        kv.value = ValueText(raw);
        kv.braced = raw.braced;
        parsed.push_back(std::move(kv));
    }
    pairs = std::move(parsed);
    return 0;
}

bool FindConnStrKey(const char* key, const std::vector<ConnStrKV>& pairs, int* index) {
    if (key == nullptr) return false;
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (pairs[i].key && EqualsIgnoreCase(pairs[i].key.get(), key)) {
            if (index != nullptr) *index = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

const char* RepeatedConnStrKey(const std::vector<ConnStrKV>& pairs) {
    for (const char* key : kSingleKeys) {
        int seen = 0;
        for (const ConnStrKV& kv : pairs) {
            if (kv.key && EqualsIgnoreCase(kv.key.get(), key) && ++seen > 1) return key;
        }
    }
    return nullptr;
}

void FreeConnStrKVs(std::vector<ConnStrKV>& pairs) { pairs.clear(); }

std::string MaskConnStrForLog(const char* text, int length) {
    if (text == nullptr) return "(null)";
    size_t n = length >= 0 ? static_cast<size_t>(length) : std::strlen(text);
    std::string_view s(text, n);
    std::string out;
    out.reserve(n);
    size_t pos = 0;
    RawPair raw;
    while (pos < n) {
        const size_t pairStart = pos;
        PairStep step = NextPair(s, pos, raw, true);
        if (step == PairStep::kEnd) {
            out.append(s.substr(pairStart));
            break;
        }
        if (step == PairStep::kMalformed) {
            // A brace that is never closed: what follows the key cannot be told apart, so none of it
            // is shown.
            size_t eq = s.find('=', pairStart);
            out.append(s.substr(pairStart, eq + 1 - pairStart)).append(kMaskedValue);
            break;
        }
        out.append(s.substr(pairStart, raw.valueBegin - pairStart));
        if (EqualsIgnoreCase(raw.key, kPwdKey) && raw.valueEnd > raw.valueBegin) {
            out.append(kMaskedValue);
        } else {
            out.append(s.substr(raw.valueBegin, raw.valueEnd - raw.valueBegin));
        }
        out.append(s.substr(raw.valueEnd, pos - raw.valueEnd));
    }
    return out;
}

int32_t AtoiInt32(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (IsCSpace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t value = 0;
    const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    for (; IsAsciiDigit(static_cast<unsigned char>(*p)); ++p) {
        value = value * 10 + (*p - '0');
        if (value > limit) {
            value = limit;
            break;
        }
    }
    return static_cast<int32_t>(negative ? -value : value);
}

bool PortFromText(const char* text, int32_t& port) {
    if (text == nullptr) return false;
    std::string_view s = TrimBlanks(text);
    if (s.empty()) return false;
    int32_t value = 0;
    for (char c : s) {
        if (!IsAsciiDigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + (c - '0');
        if (value > 65535) return false;
    }
    if (value < 1) return false;
    port = value;
    return true;
}

namespace {

// Stores a text property, trimmed unless it is to be taken exactly.
void StoreText(NarrowText& place, const char* text, bool exact) {
    if (text == nullptr) return;
    if (exact) {
        place = DupNarrow(text);
    } else {
        ReplaceWithTrimmedCopy(place, text);
    }
}

int StoreConnProperty(Conn* conn, int id, const void* value, bool exact) {
    if (conn == nullptr) return 1;
    const char* text = static_cast<const char*>(value);
    switch (id) {
        case kPropServer:
            StoreText(conn->server, text, exact);
            if (!conn->server || conn->server[0] == '\0') return 1;
            ODBCLog(LOG_DEBUG, "The server is set to %s", conn->server.get());
            return 0;
        case kPropPort:
            if (value != nullptr) conn->port = *static_cast<const int32_t*>(value);
            if (conn->port == 0) return 1;
            ODBCLog(LOG_DEBUG, "The port is set to %d", conn->port);
            return 0;
        case kPropProject:
            StoreText(conn->project, text, exact);
            return 0;
        case kPropUid:
            StoreText(conn->uid, text, exact);
            if (!conn->uid || conn->uid[0] == '\0') return 1;
            ODBCLog(LOG_DEBUG, "The uid is set to %s", conn->uid.get());
            return 0;
        case kPropPwd:
            StoreText(conn->pwd, text, exact);
            if (!conn->pwd || conn->pwd[0] == '\0') return 1;
            return 0;  // the password is never logged
        default:
            ErrorPopup("Bad connection property");
            return 1;
    }
}

}  // namespace

const char* ConnPropertyRefusal(int id) {
    switch (id) {
        case kPropServer: return "Server cannot be empty";
        case kPropPort: return "ServerPort cannot be 0";
        case kPropUid: return "UserName cannot be empty";
        case kPropPwd: return "Password cannot be empty";
        default: return "Bad connection property";
    }
}

int SetConnProperty(Conn* conn, int id, const void* value) { return StoreConnProperty(conn, id, value, false); }

int SetConnPropertyExact(Conn* conn, int id, const char* text) {
    if (id == kPropPort) return SetConnPropertyFromString(conn, id, text);
    return StoreConnProperty(conn, id, text, true);
}

int SetConnPropertyFromPair(Conn* conn, int id, const ConnStrKV& pair) {
    if (pair.braced && pair.value) return SetConnPropertyExact(conn, id, pair.value.get());
    return SetConnPropertyFromString(conn, id, pair.value.get());
}

int SetConnPropertyFromString(Conn* conn, int id, const char* text) {
    if (conn == nullptr) return 1;
    if (id == kPropPort) {
        int32_t port = AtoiInt32(text);
        return SetConnProperty(conn, id, &port);
    }
    return SetConnProperty(conn, id, (text != nullptr && text[0] != '\0') ? text : nullptr);
}
