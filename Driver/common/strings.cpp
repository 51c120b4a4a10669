/*
 * Converts text between UTF-8 bytes and UTF-16 units, sizes and repairs UTF-8, and supplies small
 * in-place helpers for C strings. DecodeUtf8 and DecodeUtf16 each read one code point, and PutUtf8
 * and Utf8Width write or measure one. Utf8ToUtf16 and Utf16ToUtf8 build every conversion on these
 * and also serve as size counters when given no buffer. The Dup and Copy forms therefore measure
 * first and convert second, while the Append forms reserve an upper bound and shrink afterwards.
 * Each invalid UTF-8 sequence is consumed by the same rule in the converters, the repair pair and
 * NextUtf8CodePoint, so a repaired text converts exactly as the original does.
 */
#include "common/strings.h"

#include <cstdint>
#include <cstring>

namespace {

// Every invalid UTF-8 sequence and every unpaired surrogate decodes to this code point.
constexpr char16_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence starting at p (p < end, *p >= 0x80). Returns the code point (U+FFFD for
// an invalid sequence) and advances p past the bytes consumed: a whole valid sequence, or the
// longest prefix of one that was valid, at least one byte.
char32_t DecodeUtf8(const unsigned char*& p, const unsigned char* end) {
    unsigned char b0 = *p++;
    int extra;
    char32_t cp;
    // These are the bounds for the first continuation byte only. They are narrowed for leads E0,
    // ED, F0 and F4 to reject overlong forms, encoded surrogates and values above U+10FFFF, then
    // reset to 80..BF. For example, E0 80 80 would be an overlong U+0000: lo is A0, so 0x80 fails
    // and only E0 is consumed.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 could only begin overlong two-byte forms, so valid two-byte leads start at C2.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no encoded surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // A stray continuation byte, C0, C1 or F5..FF consumes exactly one byte.
        return kReplacement;
    }
    for (int i = 0; i < extra; ++i) {
        // On truncation or a bad continuation byte, p stays on that byte so that it starts the
        // next decode. For example, E2 82 41 yields U+FFFD after consuming E2 82, and then 'A'.
        if (p == end || *p < lo || *p > hi) return kReplacement;
        // Worked example: E2 82 AC gives cp = 2, then (2<<6)|2 = 0x82, then (0x82<<6)|0x2C =
        // 0x20AC.
        cp = (cp << 6) | (*p++ & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    return cp;
}

// Reads one code point from UTF-16 (p < end), an unpaired surrogate giving U+FFFD.
char32_t DecodeUtf16(const char16_t*& p, const char16_t* end) {
    char32_t u = *p++;
    if (u < 0xD800 || u > 0xDFFF) return u;
    // Only a high surrogate followed by a low one forms a pair. For example, D83D DE00 gives
    // 0x10000 + (0x3D<<10) + 0x200 = 0x1F600.
    if (u <= 0xDBFF && p != end && *p >= 0xDC00 && *p <= 0xDFFF) {
        return 0x10000 + ((u - 0xD800) << 10) + (*p++ - 0xDC00);
    }
    // A lone low surrogate, or a high one at the end or before a non-low unit, consumes one unit
    // only.
    return kReplacement;
}

// This is the byte count that PutUtf8 writes for cp. U+FFFD counts as 3, so each replaced sequence
// costs three bytes.
int Utf8Width(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// The caller must have room for Utf8Width(cp) bytes at out. The return value points just past
// them.
char* PutUtf8(char* out, char32_t cp) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// Requires eight readable bytes at p. memcpy allows an unaligned read, and the mask tests the top
// bit of all eight bytes at once.
bool AllAscii8(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return (v & 0x8080808080808080ull) == 0;
}

}  // namespace

size_t WideLength(const char16_t* text) {
    if (text == nullptr) return 0;
    const char16_t* p = text;
    while (*p) ++p;
    return static_cast<size_t>(p - text);
}

// n counts every unit the text needs, whether or not it is written. Writes happen only below
// capacity, so a null out with capacity 0 turns this into a pure size count.
size_t Utf8ToUtf16(const char* text, size_t size, char16_t* out, size_t capacity) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + size;
    size_t n = 0;
    while (p < end) {
        // ASCII runs eight bytes at a time while they fit.
        while (end - p >= 8 && n + 8 <= capacity && AllAscii8(p)) {
            for (int i = 0; i < 8; ++i) out[n + i] = p[i];
            p += 8;
            n += 8;
        }
        if (p == end) break;
        if (*p < 0x80) {
            // Past capacity a unit is counted but not stored, so the return value stays the full
            // length.
            if (n < capacity) out[n] = *p;
            ++p;
            ++n;
            continue;
        }
        char32_t cp = DecodeUtf8(p, end);
        if (cp < 0x10000) {
            if (n < capacity) out[n] = static_cast<char16_t>(cp);
            ++n;
        } else {
            if (n + 2 <= capacity) {
                out[n] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                out[n + 1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                // Shrinking capacity to n makes every later write fail as well, leaving no gap in
                // the output. For example, with capacity 5 at n = 4, the pair is skipped and a
                // following 'a' at n = 6 is not written either; the return value still counts
                // both.
                capacity = n;  // never split a pair: nothing more is written
            }
            n += 2;
        }
    }
    return n;
}

// With a null buffer and capacity 0, every write test fails.
size_t Utf8SizeAsUtf16(const char* text, size_t size) { return Utf8ToUtf16(text, size, nullptr, 0); }

// Scans for the first invalid sequence and copies everything before it into out at the same
// offsets. The return value is that offset, or size when the whole text is valid.
size_t CopyValidUtf8Run(const char* text, size_t size, char* out) {
    const unsigned char* begin = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* p = begin;
    const unsigned char* end = p + size;
    // Bytes from copied up to p have been checked but not yet copied.
    const unsigned char* copied = p;  // the text before this is in `out`
    while (p < end) {
        while (end - p >= 8 && AllAscii8(p)) p += 8;
        if (p == end) break;
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const unsigned char* q = p;
        // A genuine EF BF BD also decodes to U+FFFD. It is told apart from an invalid sequence by
        // having consumed exactly those three bytes.
        if (DecodeUtf8(q, end) == kReplacement && !(q - p == 3 && p[0] == 0xEF && p[1] == 0xBF && p[2] == 0xBD)) {
            // p is not advanced, so the flush below stops at the first byte of the bad sequence.
            break;
        }
        p = q;
        // Long stretches are copied as they are found, while they are still in the cache.
        if (p - copied >= 4096) {
            std::memcpy(out + (copied - begin), copied, static_cast<size_t>(p - copied));
            copied = p;
        }
    }
    // Flushes the checked stretch that is shorter than 4096 bytes.
    if (p != copied) std::memcpy(out + (copied - begin), copied, static_cast<size_t>(p - copied));
    return static_cast<size_t>(p - begin);
}

// Sums the width of every decoded code point. For example, "a" followed by a lone 0x80 gives 1 + 3
// = 4.
size_t RepairedUtf8Size(const char* text, size_t size) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + size;
    size_t n = 0;
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            ++n;
            continue;
        }
        n += static_cast<size_t>(Utf8Width(DecodeUtf8(p, end)));
    }
    return n;
}

// Writes exactly RepairedUtf8Size bytes. Valid sequences come out byte-for-byte the same because
// the decoder accepts no overlong forms.
size_t RepairUtf8(const char* text, size_t size, char* out) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + size;
    char* o = out;
    while (p < end) {
        if (*p < 0x80) {
            *o++ = static_cast<char>(*p++);
            continue;
        }
        o = PutUtf8(o, DecodeUtf8(p, end));
    }
    return static_cast<size_t>(o - out);
}

char32_t NextUtf8CodePoint(const char*& p, const char* end) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    // The caller must keep p < end. ASCII is read inline; other bytes advance by the same rule the
    // converters use.
    char32_t cp = *u < 0x80 ? *u++ : DecodeUtf8(u, reinterpret_cast<const unsigned char*>(end));
    p = reinterpret_cast<const char*>(u);
    return cp;
}

size_t Utf16ToUtf8(const char16_t* text, size_t size, char* out, size_t capacity) {
    const char16_t* p = text;
    const char16_t* end = text + size;
    size_t n = 0;
    while (p < end) {
        if (*p < 0x80) {
            if (n < capacity) out[n] = static_cast<char>(*p);
            ++p;
            ++n;
            continue;
        }
        char32_t cp = DecodeUtf16(p, end);
        size_t w = static_cast<size_t>(Utf8Width(cp));
        if (n + w <= capacity) {
            PutUtf8(out + n, cp);
        } else {
            // As in Utf8ToUtf16, later writes are cut off so that no character is split, but the
            // count continues.
            capacity = n;  // never split a character
        }
        n += w;
    }
    return n;
}

size_t Utf16SizeAsUtf8(const char16_t* text, size_t size) { return Utf16ToUtf8(text, size, nullptr, 0); }

void AppendUtf8AsUtf16(const char* text, size_t size, std::u16string& out) {
    size_t start = out.size();
    // Sequences of one to three bytes give one unit and four bytes give two units, so size units
    // always suffice.
    out.resize(start + size);  // UTF-16 never needs more units than UTF-8 has bytes
    size_t n = Utf8ToUtf16(text, size, &out[start], size);
    // Shrinks the string to the units actually produced.
    out.resize(start + n);
}

void AppendUtf16AsUtf8(const char16_t* text, size_t size, std::string& out) {
    size_t start = out.size();
    // A BMP unit needs at most three bytes, a pair needs four for two units, and an unpaired
    // surrogate becomes a three-byte U+FFFD.
    out.resize(start + size * 3);  // at most three bytes per unit
    size_t n = Utf16ToUtf8(text, size, &out[start], size * 3);
    out.resize(start + n);
}

std::string NarrowString(std::u16string_view text) {
    std::string out;
    AppendUtf16AsUtf8(text.data(), text.size(), out);
    return out;
}

std::u16string WidenString(std::string_view text) {
    std::u16string out;
    AppendUtf8AsUtf16(text.data(), text.size(), out);
    return out;
}

WideText DupNarrowToWide(const char* text) {
    if (text == nullptr) return nullptr;
    size_t size = std::strlen(text);
    // Measures first with a null buffer, then allocates one extra unit for the NUL.
    size_t units = Utf8SizeAsUtf16(text, size);
    WideText out(new char16_t[units + 1]);
    // Capacity equals the measured size, so every unit is written.
    Utf8ToUtf16(text, size, out.get(), units);
    out[units] = 0;
    return out;
}

NarrowText DupWideToNarrow(const char16_t* text) {
    if (text == nullptr) return nullptr;
    size_t size = WideLength(text);
    size_t bytes = Utf16SizeAsUtf8(text, size);
    NarrowText out(new char[bytes + 1]);
    Utf16ToUtf8(text, size, out.get(), bytes);
    out[bytes] = 0;
    return out;
}

NarrowText DupNarrow(std::string_view text) {
    // Copies the view's bytes as they are. A NUL inside the view is copied too, and it ends the
    // text for C readers.
    NarrowText out(new char[text.size() + 1]);
    std::memcpy(out.get(), text.data(), text.size());
    out[text.size()] = 0;
    return out;
}

bool CopyNarrowToWide(const char* text, char16_t* buffer, int bound) {
    if (text == nullptr) return true;
    size_t size = std::strlen(text);
    size_t units = Utf8SizeAsUtf16(text, size);
    // The NUL needs one more unit, so a bound of 10 admits at most 9 converted units.
    if (bound > 0 && units >= static_cast<size_t>(bound)) return false;
    Utf8ToUtf16(text, size, buffer, units);
    buffer[units] = 0;
    return true;
}

bool CopyWideToNarrow(const char16_t* text, char* buffer, int bound) {
    if (text == nullptr) return true;
    size_t size = WideLength(text);
    size_t bytes = Utf16SizeAsUtf8(text, size);
    // The same rule applies in bytes: a bound of 10 admits at most 9 converted bytes.
    if (bound > 0 && bytes >= static_cast<size_t>(bound)) return false;
    Utf16ToUtf8(text, size, buffer, bytes);
    buffer[bytes] = 0;
    return true;
}

void TrimInPlace(char* text) {
    if (text == nullptr || *text == '\0') return;
    char* first = text;
    while (*first && IsCSpace(static_cast<unsigned char>(*first))) ++first;
    // Leading white space is skipped first, so the backward scan never passes first.
    char* last = first + std::strlen(first);
    while (last > first && IsCSpace(static_cast<unsigned char>(last[-1]))) --last;
    size_t kept = static_cast<size_t>(last - first);
    // memmove is used because the kept text and its destination can overlap.
    std::memmove(text, first, kept);
    text[kept] = '\0';
}

void ReplaceWithTrimmedCopy(NarrowText& place, const char* text) {
    // The reset comes first, so a null text leaves place empty, which PropertyText reads as an
    // empty view.
    place.reset();
    if (text == nullptr) return;
    place = DupNarrow(text);
    TrimInPlace(place.get());
}

NarrowText& AllocNarrowBuffer(NarrowText& place, size_t n) {
    // The buffer is left uninitialised. Returning place lets the caller fill the new buffer in the
    // same expression.
    place.reset(new char[n + 1]);
    return place;
}

void RemoveCharInPlace(char* text, char removed) {
    if (text == nullptr) return;
    char* out = text;
    // Compacts in one pass: out never moves ahead of p, so the bytes still to be read are never
    // overwritten.
    for (const char* p = text; *p; ++p) {
        if (*p != removed) *out++ = *p;
    }
    *out = '\0';
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Only A–Z are folded; every other byte, including non-ASCII, must match exactly.
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

bool AsciiEqualsIgnoreCase(const char* a, const char* b) {
    // A null text equals only another null; otherwise both texts are measured up to their NULs.
    if (a == nullptr || b == nullptr) return a == b;
    return EqualsIgnoreCase(a, b);
}
