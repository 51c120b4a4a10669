// Conversions between narrow texts (UTF-8 bytes) and wide texts (UTF-16 units), bounded copies and
// in-place trimming. Every conversion is UTF-8 <-> UTF-16; an invalid UTF-8 sequence or an unpaired
// surrogate becomes U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

using NarrowText = std::unique_ptr<char[]>;
using WideText = std::unique_ptr<char16_t[]>;

// Number of units before the terminating NUL of a wide text; 0 for null.
size_t WideLength(const char16_t* text);

// Appends the conversion of `size` bytes / units to `out`.
void AppendUtf8AsUtf16(const char* text, size_t size, std::u16string& out);
void AppendUtf16AsUtf8(const char16_t* text, size_t size, std::string& out);

// Converts into a caller's buffer of `capacity` units, writing no NUL. Returns the number of units
// the whole conversion needs; only the first `capacity` of them are written. The first form never
// splits a surrogate pair: it stops before a pair that does not fit.
size_t Utf8ToUtf16(const char* text, size_t size, char16_t* out, size_t capacity);
// Same, UTF-16 to UTF-8; never splits the bytes of one character.
size_t Utf16ToUtf8(const char16_t* text, size_t size, char* out, size_t capacity);
// Number of bytes / units the conversion needs, without writing.
size_t Utf16SizeAsUtf8(const char16_t* text, size_t size);
size_t Utf8SizeAsUtf16(const char* text, size_t size);

// Valid UTF-8: each invalid sequence (as the conversions to UTF-16 find them) stands as the three
// bytes of U+FFFD, so that a repaired text converts to UTF-16 exactly as the original does.
// Copies the valid start of `text` into `out` (room for `size` bytes) and returns its length: `size`
// when the whole text is valid, the common case, done in one pass.
size_t CopyValidUtf8Run(const char* text, size_t size, char* out);
// Copies a text of 4 to 16 bytes, the length of most cells, by two overlapping word moves; with
// `asciiOnly`, only when every byte is ASCII. False when it copied nothing.
inline bool CopyShortText(const char* text, size_t size, char* out, bool asciiOnly) {
    auto move = [&](auto word, decltype(word) high) {
        constexpr size_t n = sizeof word;
        decltype(word) head, tail;
        std::memcpy(&head, text, n);
        std::memcpy(&tail, text + size - n, n);
        if (asciiOnly && ((head | tail) & high) != 0) return false;
        std::memcpy(out, &head, n);
        std::memcpy(out + size - n, &tail, n);
        return true;
    };
    if (size >= 8 && size <= 16) return move(uint64_t{}, 0x8080808080808080ull);
    if (size >= 4 && size < 8) return move(uint32_t{}, 0x80808080u);
    return false;
}
// CopyValidUtf8Run, with short ASCII texts copied inline.
inline size_t CopyValidUtf8(const char* text, size_t size, char* out) {
    return CopyShortText(text, size, out, true) ? size : CopyValidUtf8Run(text, size, out);
}
// The length of the repaired text, and the repair written into `out`, which has room for it.
size_t RepairedUtf8Size(const char* text, size_t size);
size_t RepairUtf8(const char* text, size_t size, char* out);
// Decodes one character at `p` (p < end) and moves past it; an invalid sequence gives U+FFFD and is
// passed over as the conversions pass over it.
char32_t NextUtf8CodePoint(const char*& p, const char* end);

std::string NarrowString(std::u16string_view text);
std::u16string WidenString(std::string_view text);

// New NUL-terminated copies (array new); null gives null.
WideText DupNarrowToWide(const char* text);
NarrowText DupWideToNarrow(const char16_t* text);
NarrowText DupNarrow(std::string_view text);

// A stored text as a view; null gives an empty view.
inline std::string_view PropertyText(const NarrowText& text) {
    return text ? std::string_view(text.get()) : std::string_view();
}

// Converts the whole text and its NUL into the buffer. A null text writes nothing and succeeds. With
// a bound above 0, a text whose converted length is not below the bound writes nothing and fails. A
// bound of 0 or less means the caller guarantees the room.
bool CopyNarrowToWide(const char* text, char16_t* buffer, int bound);
bool CopyWideToNarrow(const char16_t* text, char* buffer, int bound);

// Removes leading and trailing white space (blank, \t, \n, \v, \f, \r) in place.
void TrimInPlace(char* text);
// Replaces the text held in `place` with a trimmed copy of `text` (null leaves null).
void ReplaceWithTrimmedCopy(NarrowText& place, const char* text);
// Stores a new uninitialised buffer of n + 1 bytes in `place`.
NarrowText& AllocNarrowBuffer(NarrowText& place, size_t n);
// Removes every occurrence of the byte.
void RemoveCharInPlace(char* text, char removed);

// ASCII-only, locale-independent helpers.
inline bool IsAsciiDigit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool IsCSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline char16_t AsciiUpper(char16_t c) { return (c >= 'a' && c <= 'z') ? static_cast<char16_t>(c - 32) : c; }
inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// True when the two texts are equal ignoring ASCII letter case; for the pointer form two nulls are equal.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool AsciiEqualsIgnoreCase(const char* a, const char* b);
