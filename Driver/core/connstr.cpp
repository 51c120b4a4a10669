#include "core/connstr.h"

#include <cstring>
#include <string_view>

#include "core/handles.h"
#include "core/log.h"

namespace {

constexpr std::string_view kPwdKey = "PWD";
constexpr std::string_view kServerMark = ";SERVER=";
constexpr const char* kMaskedValue = "********";

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

// First position at or after `from` where `mark` begins, ignoring ASCII case; npos when none.
size_t FindIgnoreCase(std::string_view text, std::string_view mark, size_t from) {
    if (text.size() < mark.size()) return std::string_view::npos;
    for (size_t i = from; i + mark.size() <= text.size(); ++i) {
        if (EqualsIgnoreCase(text.substr(i, mark.size()), mark)) return i;
    }
    return std::string_view::npos;
}

// End of a password value that begins at `from`: the first ";SERVER=" or the end of the text, where
// one final ";" is left out (a connection string commonly ends every pair with ";"). `next` receives
// where the following key begins.
size_t PasswordValueEnd(std::string_view text, size_t from, size_t& next) {
    size_t mark = FindIgnoreCase(text, kServerMark, from);
    if (mark != std::string_view::npos) {
        next = mark + 1;  // the next key is "SERVER"
        return mark;
    }
    next = text.size();
    size_t end = text.size();
    if (end > from && text[end - 1] == ';') --end;
    return end;
}

// Length of a text handed with an explicit byte count, or up to its NUL for a negative count; stops
// counting one past `limit` so that an overlong text is recognised without reading all of it.
size_t TextLength(const char* text, int length, size_t limit) {
    if (text == nullptr) return 0;
    if (length >= 0) return static_cast<size_t>(length);
    return ::strnlen(text, limit + 1);
}

}  // namespace

bool AsciiEqualsIgnoreCase(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return EqualsIgnoreCase(a, b);
}

int ParseConnStr(const char* text, int length, std::vector<ConnStrKV>& pairs) {
    pairs.clear();
    size_t n = TextLength(text, length, kConnStrMax);
    if (n > static_cast<size_t>(kConnStrMax)) return 1;
    std::string_view s(text == nullptr ? "" : text, n);

    std::vector<ConnStrKV> parsed;
    size_t pos = 0;
    while (pos < n) {
        if (s[pos] == '=') return 1;  // empty key
        size_t eq = s.find('=', pos);
        ConnStrKV kv;
        if (eq == std::string_view::npos) {  // a key that runs to the end has no value
            kv.key = DupNarrow(s.substr(pos));
            parsed.push_back(std::move(kv));
            break;
        }
        std::string_view key = s.substr(pos, eq - pos);
        kv.key = DupNarrow(key);
        size_t valueStart = eq + 1;
        size_t valueEnd;
        size_t next;
        if (key == kPwdKey) {
            valueEnd = PasswordValueEnd(s, valueStart, next);
        } else {
            size_t semi = s.find(';', valueStart);
            valueEnd = semi == std::string_view::npos ? n : semi;
            next = valueEnd + 1;
        }
        if (valueEnd > valueStart) kv.value = DupNarrow(s.substr(valueStart, valueEnd - valueStart));
        parsed.push_back(std::move(kv));
        pos = next;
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

void FreeConnStrKVs(std::vector<ConnStrKV>& pairs) { pairs.clear(); }

std::string MaskConnStrForLog(const char* text, int length) {
    if (text == nullptr) return "(null)";
    size_t n = length >= 0 ? static_cast<size_t>(length) : std::strlen(text);
    std::string_view s(text, n);
    std::string out;
    out.reserve(n);
    size_t pos = 0;
    while (pos < n) {
        size_t eq = s.find('=', pos);
        if (eq == std::string_view::npos) {
            out.append(s.substr(pos));
            break;
        }
        std::string_view key = s.substr(pos, eq - pos);
        out.append(s.substr(pos, eq + 1 - pos));
        size_t valueStart = eq + 1;
        // Any spelling of the key that could carry a password is masked, with the longest value
        // rule: hiding too much in a log line costs nothing.
        size_t first = key.find_first_not_of(" \t;");
        size_t last = key.find_last_not_of(" \t");
        std::string_view bare = first == std::string_view::npos ? std::string_view() : key.substr(first, last + 1 - first);
        size_t valueEnd;
        size_t next;
        if (EqualsIgnoreCase(bare, kPwdKey)) {
            valueEnd = PasswordValueEnd(s, valueStart, next);
            if (valueEnd > valueStart) out.append(kMaskedValue);
        } else {
            size_t semi = s.find(';', valueStart);
            valueEnd = semi == std::string_view::npos ? n : semi;
            out.append(s.substr(valueStart, valueEnd - valueStart));
        }
        pos = valueEnd;
        if (pos < n) out.push_back(s[pos++]);  // the ";" that ended the value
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

int SetConnProperty(Conn* conn, int id, const void* value) {
    if (conn == nullptr) return 1;
    const char* text = static_cast<const char*>(value);
    switch (id) {
        case kPropServer:
            if (text != nullptr) ReplaceWithTrimmedCopy(conn->server, text);
            if (!conn->server || conn->server[0] == '\0') {
                ShowMessage("Server cannot be empty");
                return 1;
            }
            ODBCLog(LOG_DEBUG, "The server is set to %s", conn->server.get());
            return 0;
        case kPropPort:
            if (value != nullptr) conn->port = *static_cast<const int32_t*>(value);
            if (conn->port == 0) {
                ShowMessage("ServerPort cannot be 0");
                return 1;
            }
            ODBCLog(LOG_DEBUG, "The port is set to %d", conn->port);
            return 0;
        case kPropProject:
            if (text != nullptr) ReplaceWithTrimmedCopy(conn->project, text);
            return 0;
        case kPropUid:
            if (text != nullptr) ReplaceWithTrimmedCopy(conn->uid, text);
            if (!conn->uid || conn->uid[0] == '\0') {
                ShowMessage("UserName cannot be empty");
                return 1;
            }
            ODBCLog(LOG_DEBUG, "The uid is set to %s", conn->uid.get());
            return 0;
        case kPropPwd:
            if (text != nullptr) ReplaceWithTrimmedCopy(conn->pwd, text);
            if (!conn->pwd || conn->pwd[0] == '\0') {
                ShowMessage("Password cannot be empty");
                return 1;
            }
            return 0;  // the password is never logged
        default:
            ErrorPopup("Bad connection property");
            return 1;
    }
}

int SetConnPropertyFromString(Conn* conn, int id, const char* text) {
    if (conn == nullptr) return 1;
    if (id == kPropPort) {
        int32_t port = AtoiInt32(text);
        return SetConnProperty(conn, id, &port);
    }
    return SetConnProperty(conn, id, (text != nullptr && text[0] != '\0') ? text : nullptr);
}
