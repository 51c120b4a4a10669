/*
 * Widens UTF-8 into a caller's UTF-16 buffer one piece at a time. Between calls the read position
 * is kept in `pos`, and a low surrogate that did not fit is kept in `lowHalf`. The text is fully
 * delivered only when pos reaches size and lowHalf is 0. Non-ASCII bytes go through
 * NextUtf8CodePoint, so invalid sequences become U+FFFD exactly as in the other conversions.
 */
#include "common/utf8_to_utf16.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/strings.h"

size_t DecodeUtf8Piece(const char* src, size_t size, size_t& pos, char16_t* out, size_t room, char16_t& lowHalf) {
    size_t n = 0;
    // The pending half of the previous piece's last character goes first. With room 0 it stays
    // pending.
    if (lowHalf != 0 && room > 0) {
        out[n++] = lowHalf;
        lowHalf = 0;
    }
    const char* p = src + pos;
    const char* end = src + size;
#if defined(__SSE2__)
    // A short ASCII text that fits, as most cells are, in two overlapping moves.
    size_t left = static_cast<size_t>(end - p);
    // Two overlapping eight-byte loads cover 8 to 16 bytes. For left = 11, head holds bytes 0–7
    // and tail holds bytes 3–10, and the two stores overlap on equal units.
    if (left >= 8 && left <= 16 && room - n >= left) {
        __m128i head = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(end - 8));
        // The low eight mask bits cover the loaded bytes. Any set bit means a non-ASCII byte, so
        // the general loop handles the text instead.
        if ((_mm_movemask_epi8(_mm_or_si128(head, tail)) & 0xFF) == 0) {
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), _mm_unpacklo_epi8(head, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n + left - 8), _mm_unpacklo_epi8(tail, zero));
            pos = size;
            return n + left;
        }
    }
#endif
    while (n < room && p < end) {
        // Runs of ASCII are widened sixteen and eight bytes at a time while the buffer has room, and
        // the rest of a run byte by byte.
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        while (end - p >= 16 && room - n >= 16) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            if (_mm_movemask_epi8(bytes) != 0) break;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n + 8), _mm_unpackhi_epi8(bytes, zero));
            p += 16;
            n += 16;
        }
        while (end - p >= 8 && room - n >= 8) {
            __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
            if ((_mm_movemask_epi8(bytes) & 0xFF) != 0) break;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), _mm_unpacklo_epi8(bytes, zero));
            p += 8;
            n += 8;
        }
#endif
        while (p < end && n < room && static_cast<unsigned char>(*p) < 0x80) {
            out[n++] = static_cast<unsigned char>(*p++);
        }
        // When the buffer is full, p stays on the next unread byte, which becomes pos.
        if (p == end || n == room) break;
        char32_t cp = NextUtf8CodePoint(p, end);
        if (cp < 0x10000) {
            out[n++] = static_cast<char16_t>(cp);
            continue;
        }
        // The high half may take the last unit. Its low half is then kept for the next piece,
        // because p has already moved past the whole character.
        out[n++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        auto low = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        if (n < room) {
            out[n++] = low;
        } else {
            lowHalf = low;
        }
    }
    pos = static_cast<size_t>(p - src);
    return n;
}
