#include "core/convert.h"

#include <clocale>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <string>

#include "client/response_reader.h"
#include "common/log.h"
#include "common/strings.h"
#include "core/entry.h"
#include "core/fetch.h"
#include "core/handles.h"

namespace {

// Decodes UTF-8 from `pos` into `out`, filling its `room` units to the last one: a character whose
// two units do not both fit leaves its second in `lowHalf`, which comes first in the next piece. Moves
// `pos` past what was decoded; returns the units written.
size_t DecodeUtf8Piece(const char* src, size_t size, size_t& pos, char16_t* out, size_t room, char16_t& lowHalf) {
    size_t n = 0;
    if (lowHalf != 0 && room > 0) {
        out[n++] = lowHalf;
        lowHalf = 0;
    }
    const char* p = src + pos;
    const char* end = src + size;
#if defined(__SSE2__)
    // A short ASCII text that fits, as most cells are, in two overlapping moves.
    size_t left = static_cast<size_t>(end - p);
    if (left >= 8 && left <= 16 && room - n >= left) {
        __m128i head = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(end - 8));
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
        if (p == end || n == room) break;
        char32_t cp = NextUtf8CodePoint(p, end);
        if (cp < 0x10000) {
            out[n++] = static_cast<char16_t>(cp);
            continue;
        }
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

// The common end of the wide copies, once `pieceBytes` bytes of UTF-16 of a value of `totalBytes` are
// in the buffer after `handed` bytes that earlier pieces gave: writes the length (what was still to
// be returned before this piece, the whole value's for a first piece), moves the piece state on and
// posts a cut ("01004").
int EndWidePiece(DiagArea* diag, LengthOut length, bool lengthInBytes, PieceState* pieces, size_t handed,
                 size_t pieceBytes, size_t totalBytes, bool cut) {
    size_t reported = totalBytes - handed;
    length.write(static_cast<int64_t>(lengthInBytes ? reported : reported / 2));
    if (pieces != nullptr) {
        pieces->returnedBytes = cut ? static_cast<int64_t>(handed + pieceBytes) : kPieceDone;
        if (LogEnabled(LOG_DEBUG) && handed > 0) {
            ODBCLog(LOG_DEBUG,
                    "Chunking: pSizePtr %d is set to %d; value total bytes is %d; total bytes returned before this is %d",
                    LogId(length.ptr), static_cast<int>(reported), static_cast<int>(totalBytes),
                    static_cast<int>(handed));
        }
    }
    if (!cut) return 0;
    if (diag != nullptr) AppendDiagRow(*diag, "_SQLCopyWCharDataW", "01004", -1, "string data, right truncated");
    return 1;
}

// Writes a UTF-8 text of `bytes` bytes as UTF-16 and its NUL into `buffer` of `bufferLength` bytes,
// converting as it copies. A text cut to the buffer posts "01004" on `diag` (when given) and returns 1.
// With `pieces`, successive calls hand the value out piece by piece (SQLGetData); each piece goes on
// where the last one stopped in the UTF-8 text, so that no piece reads the text before it.
int CopyUtf8AsWide(DiagArea* diag, void* buffer, int32_t bufferLength, LengthOut length, const char* src,
                   size_t bytes, bool lengthInBytes, PieceState* pieces) {
    size_t handed = 0;  // bytes of UTF-16 handed out by earlier pieces
    size_t pos = 0;
    char16_t lowHalf = 0;
    if (pieces != nullptr && pieces->returnedBytes > 0) {
        handed = static_cast<size_t>(pieces->returnedBytes);
        pos = std::min(static_cast<size_t>(pieces->sourceBytes), bytes);
        lowHalf = pieces->lowHalf;
    }
    // Units from `from` to the end, a pending second half included.
    auto unitsFrom = [&](size_t from, char16_t half) {
        return (half != 0 ? 1 : 0) + Utf8SizeAsUtf16(src + from, bytes - from);
    };
    char16_t* out = static_cast<char16_t*>(buffer);
    if (out == nullptr) {
        size_t remaining = 2 * unitsFrom(pos, lowHalf);
        if (pieces != nullptr && pieces->totalBytes == 0) {
            pieces->totalBytes = static_cast<int64_t>(handed + remaining);
        }
        length.write(static_cast<int64_t>(lengthInBytes ? remaining : remaining / 2));
        return 0;
    }
    size_t capacity = bufferLength >= 2 ? static_cast<size_t>(bufferLength) / 2 : 0;  // in units
    size_t k = DecodeUtf8Piece(src, bytes, pos, out, capacity >= 1 ? capacity - 1 : 0, lowHalf);
    if (capacity >= 1) out[k] = 0;
    bool cut = pos < bytes || lowHalf != 0;
    // The whole value's length: known after the first piece, else counted once.
    size_t total;
    if (pieces != nullptr && pieces->totalBytes != 0) {
        total = static_cast<size_t>(pieces->totalBytes);
    } else {
        total = handed + 2 * k + (cut ? 2 * unitsFrom(pos, lowHalf) : 0);
        if (pieces != nullptr) pieces->totalBytes = static_cast<int64_t>(total);
    }
    if (pieces != nullptr && cut) {
        pieces->sourceBytes = static_cast<int64_t>(pos);
        pieces->lowHalf = lowHalf;
    }
    return EndWidePiece(diag, length, lengthInBytes, pieces, handed, 2 * k, total, cut);
}

// The same for a UTF-16 text: `source` holds `units` units, the whole value.
int CopyWide(DiagArea* diag, void* buffer, int32_t bufferLength, LengthOut length, const char16_t* source,
             size_t units, bool lengthInBytes, PieceState* pieces) {
    size_t total = units * 2;
    size_t offset = 0;
    if (pieces != nullptr) {
        if (pieces->totalBytes == 0) pieces->totalBytes = static_cast<int64_t>(total);
        int64_t returned = pieces->returnedBytes;
        if (returned > 0) offset = static_cast<size_t>(returned) < total ? static_cast<size_t>(returned) & ~size_t{1} : total;
    }
    size_t remaining = total - offset;
    size_t capacity = bufferLength >= 2 ? static_cast<size_t>(bufferLength) & ~size_t{1} : 0;
    char16_t* out = static_cast<char16_t*>(buffer);

    if (out == nullptr) {
        length.write(static_cast<int64_t>(lengthInBytes ? remaining : remaining / 2));
        return 0;
    }
    size_t k;
    bool cut;
    if (remaining + 2 <= capacity) {
        k = remaining;
        cut = false;
    } else {
        k = capacity >= 2 ? capacity - 2 : 0;
        cut = remaining > 0;
    }
    if (capacity >= 2) {
        // An empty cell may have no text behind it at all (a result whose only cell is empty).
        if (k > 0) std::memcpy(out, source + offset / 2, k);
        std::memset(reinterpret_cast<char*>(out) + k, 0, 2);
    }
    return EndWidePiece(diag, length, lengthInBytes, pieces, offset, k, total, cut);
}

}  // namespace

int _SQLCopyCharData(DiagArea*, void* buffer, int32_t bufferLength, LengthOut length, const char* source,
                     int32_t sourceLength) {
    size_t n = 0;
    if (source != nullptr) n = sourceLength >= 0 ? static_cast<size_t>(sourceLength) : std::strlen(source);
    if (LogEnabled(LOG_DEBUG)) {
        ODBCLog(LOG_DEBUG, "_SQLCopyCharData called,pDataBufSize %d, the src is %s, strlen(src) %d, pSrcDataSize %d",
                bufferLength, source != nullptr ? source : "", static_cast<int>(n), sourceLength);
    }
    char* out = static_cast<char*>(buffer);
    if (out != nullptr && bufferLength >= 1) out[0] = '\0';
    length.write(static_cast<int64_t>(n));
    if (out == nullptr) return 0;
    if (source == nullptr || n == 0) {
        ODBCLog(LOG_DEBUG, "_SQLCopyCharData has been called, the string is (empty) %s", "");
        return 0;
    }
    if (static_cast<int64_t>(bufferLength) >= static_cast<int64_t>(n) + 1) {
        std::memcpy(out, source, n);
        out[n] = '\0';
        ODBCLog(LOG_DEBUG, "_SQLCopyCharData has been called, the string(not truncated) is %s", out);
        return 0;
    }
    if (bufferLength >= 1) {
        // Cut before a character that does not fit whole, so that the text stays valid UTF-8.
        size_t k = static_cast<size_t>(bufferLength) - 1;
        while (k > 0 && (static_cast<unsigned char>(source[k]) & 0xC0) == 0x80) --k;
        std::memcpy(out, source, k);
        out[k] = '\0';
        ODBCLog(LOG_WARN, "_SQLCopyCharData has been called, the target string is (truncated) %s", out);
        ODBCLog(LOG_WARN, "string data truncated");
    }
    return 0;
}

int _SQLCopyWCharDataW(DiagArea* diag, void* buffer, int32_t bufferLength, LengthOut length, const char16_t* source,
                       int32_t sourceLength, bool lengthInBytes, PieceState* pieces) {
    if (LogEnabled(LOG_DEBUG)) {
        ODBCLog(LOG_DEBUG, "_SQLCopyWCharDataW called, pTgtDataPtr is null? %d, pSizePtr == null? %d",
                buffer == nullptr, !length.present());
        ODBCLog(LOG_DEBUG, "_SQLCopyWCharDataW called, the src string is :");
        if (source != nullptr) {
            size_t shown = sourceLength >= 0 ? static_cast<size_t>(sourceLength) : WideLength(source);
            ODBCLogLine(LOG_DEBUG, NarrowString(std::u16string_view(source, shown)).c_str());
        }
    }
    size_t n = 0;
    if (source != nullptr) n = sourceLength >= 0 ? static_cast<size_t>(sourceLength) : WideLength(source);
    return CopyWide(diag, buffer, bufferLength, length, source, n, lengthInBytes, pieces);
}

int _SQLCopyWCharData(DiagArea* diag, void* buffer, int32_t bufferLength, LengthOut length, const char* source,
                      int32_t sourceLength, bool lengthInBytes) {
    size_t bytes = 0;
    if (source != nullptr) bytes = sourceLength >= 0 ? static_cast<size_t>(sourceLength) : std::strlen(source);
    if (source == nullptr) bytes = 0;
    return CopyUtf8AsWide(diag, buffer, bufferLength, length, source, bytes, lengthInBytes, nullptr);
}

int CopyCellAsWChar(DiagArea* diag, void* buffer, int32_t bufferLength, SQLLEN* lengthPtr, CellText cell,
                    PieceState* pieces) {
    if (LogEnabled(LOG_DEBUG)) {
        ODBCLog(LOG_DEBUG, "_SQLCopyWCharDataW called, pTgtDataPtr is null? %d, pSizePtr == null? %d",
                buffer == nullptr, lengthPtr == nullptr);
        ODBCLog(LOG_DEBUG, "_SQLCopyWCharDataW called, the src string is :");
        ODBCLogLine(LOG_DEBUG, std::string(cell.view()).c_str());
    }
    size_t n = cell.isNull() ? 0 : cell.size;
    return CopyUtf8AsWide(diag, buffer, bufferLength, LengthOut(lengthPtr), cell.data, n, true, pieces);
}

namespace {

// The bytes of a UTF-8 cell into `buffer`, as text (`terminated`: a NUL after them, which takes one
// byte of the buffer) or as binary (the bytes alone). The length written is what was still to be
// returned before this call: the whole value's for a first piece. A cut posts "01004" on `diag`. A
// template, so that each form compiles into its caller without the other's tests.
template <bool terminated>
int CopyCellBytes(DiagArea* diag, void* buffer, int32_t bufferLength, SQLLEN* lengthPtr, CellText cell,
                  PieceState* pieces, const char* function) {
    char* out = static_cast<char*>(buffer);
    if constexpr (terminated) {
        if (out != nullptr && bufferLength >= 1) out[0] = '\0';
    }
    size_t total = cell.isNull() ? 0 : cell.size;
    size_t offset = 0;
    if (pieces != nullptr && pieces->returnedBytes > 0) {
        offset = std::min(static_cast<size_t>(pieces->returnedBytes), total);
    }
    size_t remaining = total - offset;
    if (pieces != nullptr && pieces->totalBytes == 0) pieces->totalBytes = static_cast<int64_t>(total);
    if (out == nullptr) {
        if (lengthPtr != nullptr) StoreLength(lengthPtr, static_cast<SQLLEN>(remaining));
        return 0;
    }
    size_t capacity = bufferLength >= 1 ? static_cast<size_t>(bufferLength) - (terminated ? 1 : 0) : 0;
    size_t k = std::min(remaining, capacity);
    bool cut = k < remaining;
    // A cut text keeps whole characters, except in pieces, which fill the buffer to its last byte so
    // that they join into the whole text.
    if (terminated && cut && pieces == nullptr) {
        while (k > 0 && (static_cast<unsigned char>(cell.data[offset + k]) & 0xC0) == 0x80) --k;
    }
    if (!CopyShortText(cell.data + offset, k, out, false) && k != 0) std::memcpy(out, cell.data + offset, k);
    if (terminated && bufferLength >= 1) out[k] = '\0';
    if (lengthPtr != nullptr) StoreLength(lengthPtr, static_cast<SQLLEN>(remaining));
    if (pieces != nullptr) pieces->returnedBytes = cut ? static_cast<int64_t>(offset + k) : kPieceDone;
    if (!cut) return 0;
    if (diag != nullptr) AppendDiagRow(*diag, function, "01004", -1, "string data, right truncated");
    return 1;
}

}  // namespace

int CopyCellAsChar(DiagArea* diag, void* buffer, int32_t bufferLength, SQLLEN* lengthPtr, CellText cell,
                   PieceState* pieces) {
    if (LogEnabled(LOG_DEBUG)) {
        std::string text(cell.view());
        ODBCLog(LOG_DEBUG, "_SQLCopyCharData called,pDataBufSize %d, the src is %s, strlen(src) %d, pSrcDataSize %d",
                bufferLength, text.c_str(), static_cast<int>(text.size()), -1);
    }
    return CopyCellBytes<true>(diag, buffer, bufferLength, lengthPtr, cell, pieces, "_SQLCopyCharData");
}

int CopyCellAsBinary(DiagArea* diag, void* buffer, int32_t bufferLength, SQLLEN* lengthPtr, CellText cell,
                     PieceState* pieces) {
    return CopyCellBytes<false>(diag, buffer, bufferLength, lengthPtr, cell, pieces, "_SQLColConvert");
}

// ---- Numbers, dates and the dispatch ----

namespace {

inline bool IsSpaceUnit(uint32_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

template <class Char>
void TrimBlanks(const Char*& p, const Char*& end) {
    while (p < end && IsSpaceUnit(static_cast<uint32_t>(*p))) ++p;
    while (end > p && IsSpaceUnit(static_cast<uint32_t>(end[-1]))) --end;
}

template <class Char>
bool IsDigitUnit(Char c) {
    return c >= '0' && c <= '9';
}

// A number text read exactly, as far as an integer C type needs it: blanks around it, an optional
// sign, digits with an optional point (at least one digit on either side), an optional exponent.
// The digits are read in place; `pointAt` is where the point stands after the exponent moved it,
// counted in digits from the first.
template <class Char>
struct DecimalText {
    bool valid = false;
    bool negative = false;
    const Char* intDigits = nullptr;
    size_t intCount = 0;
    const Char* fracDigits = nullptr;
    size_t fracCount = 0;
    int64_t pointAt = 0;

    size_t Count() const { return intCount + fracCount; }
    int Digit(size_t k) const {
        return static_cast<int>((k < intCount ? intDigits[k] : fracDigits[k - intCount]) - '0');
    }
};

template <class Char>
DecimalText<Char> ScanDecimal(const Char* p, const Char* end) {
    DecimalText<Char> v;
    TrimBlanks(p, end);
    if (p < end && (*p == '+' || *p == '-')) {
        v.negative = *p == '-';
        ++p;
    }
    v.intDigits = p;
    while (p < end && IsDigitUnit(*p)) ++p;
    v.intCount = static_cast<size_t>(p - v.intDigits);
    v.fracDigits = p;
    if (p < end && *p == '.') {
        v.fracDigits = ++p;
        while (p < end && IsDigitUnit(*p)) ++p;
        v.fracCount = static_cast<size_t>(p - v.fracDigits);
    }
    if (v.Count() == 0) return v;
    int64_t exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negativeExponent = p < end && *p == '-';
        if (p < end && (*p == '+' || *p == '-')) ++p;
        const Char* first = p;
        for (; p < end && IsDigitUnit(*p); ++p) {
            if (exponent < 1000000000) exponent = exponent * 10 + (*p - '0');  // beyond that, saturated
        }
        if (p == first) return v;
        if (negativeExponent) exponent = -exponent;
    }
    if (p != end) return v;
    v.pointAt = static_cast<int64_t>(v.intCount) + exponent;
    v.valid = true;
    return v;
}

// The whole part of a number (toward zero) and whether a digit other than 0 follows the point.
struct WholePart {
    uint64_t magnitude = 0;
    bool overflow = false;
    bool fraction = false;
};

template <class Char>
WholePart WholePartOf(const DecimalText<Char>& v) {
    WholePart w;
    size_t n = v.Count();
    size_t first = 0;
    while (first < n && v.Digit(first) == 0) ++first;
    if (first == n) return w;  // zero
    if (v.pointAt <= static_cast<int64_t>(first)) {
        w.fraction = true;
        return w;
    }
    if (v.pointAt - static_cast<int64_t>(first) > 20) {
        w.overflow = true;
        return w;
    }
    size_t point = static_cast<size_t>(v.pointAt);
    for (size_t k = first; k < point; ++k) {
        uint64_t d = k < n ? static_cast<uint64_t>(v.Digit(k)) : 0;
        if (w.magnitude > (UINT64_MAX - d) / 10) {
            w.overflow = true;
            return w;
        }
        w.magnitude = w.magnitude * 10 + d;
    }
    for (size_t k = point; k < n && !w.fraction; ++k) w.fraction = v.Digit(k) != 0;
    return w;
}

// An integer value of a C type whose range is [-negativeLimit, positiveLimit].
struct IntegerValue {
    ConversionFault fault = kFaultNone;
    bool negative = false;
    uint64_t magnitude = 0;
};

template <class Char>
IntegerValue ReadInteger(const Char* p, const Char* end, bool bit, uint64_t negativeLimit, uint64_t positiveLimit) {
    IntegerValue out;
    if (bit) {  // a bit column's T and F
        out.magnitude = p < end && (*p == 'T' || *p == '1' || *p == 't') ? 1 : 0;
        return out;
    }
    DecimalText<Char> v = ScanDecimal(p, end);
    if (!v.valid) {
        out.fault = kFaultNotANumber;
        return out;
    }
    WholePart w = WholePartOf(v);
    out.negative = v.negative && w.magnitude != 0;
    out.magnitude = w.magnitude;
    if (w.overflow || w.magnitude > (out.negative ? negativeLimit : positiveLimit)) {
        out.fault = kFaultRange;
    } else if (w.fraction) {
        // A negative fraction beyond an unsigned type's range is out of range, not cut.
        out.fault = v.negative && negativeLimit == 0 && w.magnitude == 0 ? kFaultRange : kFaultFraction;
    }
    return out;
}

int64_t Signed(const IntegerValue& v) {
    return v.negative ? static_cast<int64_t>(0 - v.magnitude) : static_cast<int64_t>(v.magnitude);
}

locale_t CLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// strtod in the C locale over the whole text (blanks around it aside): a text that is not wholly a
// number is not one, a finite number beyond the double range is out of range. The number's
// characters are gathered into a small buffer on the stack; the common decimal forms are read with
// from_chars, the rest (hexadecimal, infinity, out of range) with strtod.
template <class Char>
ConversionFault ReadDouble(const Char* p, const Char* end, double& value) {
    value = 0.0;
    TrimBlanks(p, end);
    size_t len = static_cast<size_t>(end - p);
    if (len == 0) return kFaultNotANumber;
    char local[128];
    std::string heap;
    char* text = local;
    if (len >= sizeof local) {
        heap.resize(len + 1);
        text = &heap[0];
    }
    for (size_t i = 0; i < len; ++i) {
        auto c = static_cast<uint32_t>(p[i]);
        if (c <= ' ' || c >= 0x7F) return kFaultNotANumber;
        text[i] = static_cast<char>(c);
    }
    text[len] = '\0';
    const char* s = text;
    bool negative = *s == '-';
    if (*s == '+' || *s == '-') ++s;
    if (*s == '+' || *s == '-') return kFaultNotANumber;
    if (!(s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))) {
        std::from_chars_result r = std::from_chars(s, text + len, value, std::chars_format::general);
        if (r.ec == std::errc() && r.ptr == text + len) {
            if (negative) value = -value;
            return kFaultNone;
        }
    }
    char* stop = nullptr;
    errno = 0;
    value = strtod_l(text, &stop, CLocale());
    if (stop != text + len) {
        value = 0.0;
        return kFaultNotANumber;
    }
    if (errno == ERANGE && std::isinf(value)) return kFaultRange;
    return kFaultNone;
}

template <class Char>
bool FirstIsTrue(const Char* p, const Char* end) {
    return p < end && (*p == 'T' || *p == '1' || *p == 't');
}

// A text that names a truth value: T, F, true or false in any letter case.
template <class Char>
int TruthOf(const Char* p, const Char* end) {
    TrimBlanks(p, end);
    auto is = [&](const char* word) {
        size_t n = std::strlen(word);
        if (static_cast<size_t>(end - p) != n) return false;
        for (size_t i = 0; i < n; ++i) {
            if ((static_cast<uint32_t>(p[i]) | 0x20) != static_cast<uint32_t>(word[i])) return false;
        }
        return true;
    };
    if (is("t") || is("true")) return 1;
    if (is("f") || is("false")) return 0;
    return -1;
}

// SQL_C_BIT: a bit column's first character as before; otherwise a truth word, or a number of 0 or
// 1 (a fraction cut with a warning, anything else out of range).
template <class Char>
ConversionFault ReadBit(const Char* p, const Char* end, bool bitColumn, unsigned char& bit) {
    bit = 0;
    if (bitColumn) {
        bit = FirstIsTrue(p, end) ? 1 : 0;
        return kFaultNone;
    }
    int truth = TruthOf(p, end);
    if (truth >= 0) {
        bit = static_cast<unsigned char>(truth);
        return kFaultNone;
    }
    IntegerValue v = ReadInteger(p, end, false, 0, 1);
    if (v.fault == kFaultNone || v.fault == kFaultFraction) bit = static_cast<unsigned char>(v.magnitude);
    return v.fault;
}

// Reads an integer of the C type T from the text and stores it at `data` (a null text stores 0).
// The width stored, or 0 when nothing was: `fault` then says why the value does not fit T. The log
// line ends with `logSuffix`, the name of the C type.
template <class T, class Char>
int StoreInteger(void* data, const Char* p, const Char* end, bool isNull, bool bit, ConversionFault& fault,
                 const char* logSuffix) {
    using Limits = std::numeric_limits<T>;
    constexpr uint64_t kPositiveLimit = static_cast<uint64_t>(Limits::max());
    constexpr uint64_t kNegativeLimit = Limits::is_signed ? kPositiveLimit + 1 : 0;
    IntegerValue v;
    if (!isNull) {
        v = ReadInteger(p, end, bit, kNegativeLimit, kPositiveLimit);
        fault = v.fault;
    }
    if (fault > kFaultFraction) return 0;
    T value;
    if constexpr (Limits::is_signed) {
        value = static_cast<T>(Signed(v));
        if (LogEnabled(LOG_DEBUG)) {
            ODBCLog(LOG_DEBUG, "The num is set to %" PRId64 "%s", static_cast<int64_t>(value), logSuffix);
        }
    } else {
        value = static_cast<T>(v.magnitude);
        if (LogEnabled(LOG_DEBUG)) {
            ODBCLog(LOG_DEBUG, "The num is set to %" PRIu64 "%s", static_cast<uint64_t>(value), logSuffix);
        }
    }
    std::memcpy(data, &value, sizeof value);
    return static_cast<int>(sizeof value);
}

template <class Char>
int CopyNum(void* data, int16_t targetType, const Char* p, const Char* end, bool isNull, int16_t sourceType,
            SQLLEN* lengthPtr, ConversionFault* faultOut) {
    if (faultOut != nullptr) *faultOut = kFaultNone;
    if (data == nullptr) return -1;
    const bool bit = sourceType == SQL_BIT;
    ConversionFault fault = kFaultNone;
    int width = 0;
    switch (targetType) {
        case SQL_C_UTINYINT:
            width = StoreInteger<uint8_t>(data, p, end, isNull, bit, fault, " (unsigned char)");
            break;
        case SQL_C_STINYINT:
        case SQL_C_TINYINT:
            width = StoreInteger<int8_t>(data, p, end, isNull, bit, fault, "  (signed char)");
            break;
        case SQL_C_USHORT:
            width = StoreInteger<uint16_t>(data, p, end, isNull, bit, fault, " (signed short)");
            break;
        case SQL_C_SSHORT:
        case SQL_C_SHORT:
            width = StoreInteger<int16_t>(data, p, end, isNull, bit, fault, " (signed short)");
            break;
        case SQL_C_ULONG:
            width = StoreInteger<uint32_t>(data, p, end, isNull, bit, fault, " (unsigned int)");
            break;
        case SQL_C_SLONG:
        case SQL_C_LONG:
            width = StoreInteger<int32_t>(data, p, end, isNull, bit, fault, " (signed int)");
            break;
        case SQL_C_UBIGINT:
            width = StoreInteger<uint64_t>(data, p, end, isNull, bit, fault, " (unsigned big int)");
            break;
        case SQL_C_SBIGINT:
        case SQL_BIGINT:
            width = StoreInteger<int64_t>(data, p, end, isNull, bit, fault, " (signed big int)");
            break;
        case SQL_FLOAT:
        case SQL_C_FLOAT:
        case SQL_C_DOUBLE: {
            double d = 0.0;
            if (bit) {
                d = FirstIsTrue(p, end) ? 1.0 : 0.0;
            } else if (!isNull) {
                fault = ReadDouble(p, end, d);
            }
            if (targetType == SQL_C_DOUBLE) {
                if (fault != kFaultNone) break;
                std::memcpy(data, &d, 8);
                width = 8;
                if (LogEnabled(LOG_DEBUG)) {
                    ODBCLog(LOG_DEBUG, "The num is set to %9.9f (double), with the pTgtDataSizePtr %d", d, 8);
                }
                break;
            }
            if (fault == kFaultNone && std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) {
                fault = kFaultRange;
            }
            if (fault != kFaultNone) break;
            auto v = static_cast<float>(d);
            std::memcpy(data, &v, 4);
            width = 4;
            if (LogEnabled(LOG_DEBUG)) ODBCLog(LOG_DEBUG, "The num is set to %9.9f (float)", static_cast<double>(v));
            break;
        }
        default:
            return 1;
    }
    if (faultOut != nullptr) *faultOut = fault;
    if (fault > kFaultFraction) return -1;
    if (lengthPtr != nullptr) StoreLength(lengthPtr, width);
    return 0;
}

// The number written by `n` digits; -1 when one of them is not a digit.
int DigitsValue(const char* text, size_t n) {
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!IsDigitUnit(text[i])) return -1;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool IsCalendarDate(int year, int month, int day) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    return day <= kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

// A cell as a NUL-terminated text for the date parsers: on the stack when short, as date texts are.
class TerminatedCell {
public:
    explicit TerminatedCell(CellText cell) {
        text_ = local_;
        if (cell.size >= sizeof local_) {
            heap_.reset(new char[cell.size + 1]);
            text_ = heap_.get();
        }
        if (cell.size != 0) std::memcpy(text_, cell.data, cell.size);
        text_[cell.size] = '\0';
    }
    const char* get() const { return text_; }

private:
    char local_[64];
    std::unique_ptr<char[]> heap_;
    char* text_;
};


}  // namespace

int16_t DefaultCType(int16_t sqlType, bool isSigned) {
    switch (sqlType) {
        case SQL_WVARCHAR:
        case SQL_WCHAR:
        case SQL_WLONGVARCHAR:
            return SQL_C_WCHAR;
        case SQL_BIT:
            return SQL_C_BIT;
        case SQL_TINYINT:
            return isSigned ? SQL_C_STINYINT : SQL_C_UTINYINT;
        case SQL_BIGINT:
            return isSigned ? SQL_C_SBIGINT : SQL_C_UBIGINT;
        case SQL_INTEGER:
            return isSigned ? SQL_C_SLONG : SQL_C_ULONG;
        case SQL_SMALLINT:
            return isSigned ? SQL_C_SSHORT : SQL_C_USHORT;
        case SQL_CHAR:
        case SQL_DECIMAL:
        case SQL_VARCHAR:
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME:
        case SQL_TYPE_TIMESTAMP:
        case SQL_LONGVARCHAR:
        case SQL_NUMERIC:
            return SQL_C_CHAR;
        case SQL_FLOAT:
        case SQL_REAL:
            return SQL_C_FLOAT;
        case SQL_DOUBLE:
            return SQL_C_DOUBLE;
        default:
            return 0;
    }
}

int16_t BinaryValueCType(int16_t sqlType, bool isSigned) {
    switch (sqlType) {
        case SQL_DATE:
        case SQL_TYPE_DATE:
            return SQL_C_TYPE_DATE;
        case SQL_TIME:
        case SQL_TYPE_TIME:
            return SQL_C_TYPE_TIME;
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIMESTAMP:
            return SQL_C_TYPE_TIMESTAMP;
        default: {
            int16_t cType = DefaultCType(sqlType, isSigned);
            return cType == SQL_C_CHAR || cType == SQL_C_WCHAR ? 0 : cType;
        }
    }
}

int _SQLCopyNumData(void* data, int16_t targetType, const char* text, int16_t sourceType, SQLLEN* lengthPtr,
                    ConversionFault* fault) {
    ODBCLog(LOG_DEBUG, "_SQLCopyNumData called");
    ODBCLog(LOG_DEBUG, "The src is %s", text != nullptr ? text : "");
    const char* end = text != nullptr ? text + std::strlen(text) : nullptr;
    return CopyNum<char>(data, targetType, text, end, text == nullptr, sourceType, lengthPtr, fault);
}

int _SQLCopyNumData(void* data, int16_t targetType, CellText text, int16_t sourceType, SQLLEN* lengthPtr,
                    ConversionFault* fault) {
    if (LogEnabled(LOG_DEBUG)) {
        ODBCLog(LOG_DEBUG, "_SQLCopyNumData called");
        ODBCLog(LOG_DEBUG, "The src is %s", std::string(text.view()).c_str());
    }
    return CopyNum<char>(data, targetType, text.data, text.data + text.size, text.isNull(), sourceType,
                             lengthPtr, fault);
}

int ParseDateText(const char* text, SQL_DATE_STRUCT* date) {
    size_t len = std::strlen(text);
    // YYYY-MM-DD or YYYYMMDD.
    bool dashed = len == 10 && text[4] == '-' && text[7] == '-';
    int year = DigitsValue(text, 4);
    int month = dashed || len == 8 ? DigitsValue(text + (dashed ? 5 : 4), 2) : -1;
    int day = dashed || len == 8 ? DigitsValue(text + (dashed ? 8 : 6), 2) : -1;
    if (year < 0 || month < 0 || day < 0) {
        ErrorPopup("Invalid date string for conversion: %s", text);
        return 1;
    }
    if (!IsCalendarDate(year, month, day)) return 2;
    date->year = static_cast<SQLSMALLINT>(year);
    date->month = static_cast<SQLUSMALLINT>(month);
    date->day = static_cast<SQLUSMALLINT>(day);
    return 0;
}

int ParseTimestampText(const char* text, SQL_TIMESTAMP_STRUCT* timestamp) {
    size_t len = std::strlen(text);
    bool dated = (len == 10 || len >= 19) && text[4] == '-' && text[7] == '-';
    bool timed = len >= 19 && text[10] == ' ' && text[13] == ':' && text[16] == ':';
    int year = dated ? DigitsValue(text, 4) : -1;
    int month = dated ? DigitsValue(text + 5, 2) : -1;
    int day = dated ? DigitsValue(text + 8, 2) : -1;
    int hour = 0, minute = 0, second = 0;
    if (len >= 19) {
        hour = timed ? DigitsValue(text + 11, 2) : -1;
        minute = timed ? DigitsValue(text + 14, 2) : -1;
        second = timed ? DigitsValue(text + 17, 2) : -1;
    }
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) {
        ErrorPopup("Invalid timestamp string for conversion: %s", text);
        return 1;
    }
    if (!IsCalendarDate(year, month, day) || hour > 23 || minute > 59 || second > 59) return 2;
    // After the seconds, only what the answer reader takes for the end of a timestamp: a fraction
    // of one to nine digits, a zone offset.
    if (len > 19 && inferValueType(std::string_view(text, len)) != kTypeTimestamp) {
        ErrorPopup("Invalid timestamp string for conversion: %s", text);
        return 1;
    }
    uint32_t fraction = 0;
    if (len > 19 && text[19] == '.') {
        // Nanoseconds from the digits after the point, scaled by how many there are. A sign after
        // the seconds starts a zone offset, not a fraction: "12:34:56+05:30" is on the whole second.
        int digits = 0;
        for (const char* d = text + 20; *d >= '0' && *d <= '9'; ++d, ++digits) {
            fraction = fraction * 10 + static_cast<uint32_t>(*d - '0');
        }
        for (int i = digits; i < 9; ++i) fraction *= 10;
    }
    timestamp->year = static_cast<SQLSMALLINT>(year);
    timestamp->month = static_cast<SQLUSMALLINT>(month);
    timestamp->day = static_cast<SQLUSMALLINT>(day);
    timestamp->hour = static_cast<SQLUSMALLINT>(hour);
    timestamp->minute = static_cast<SQLUSMALLINT>(minute);
    timestamp->second = static_cast<SQLUSMALLINT>(second);
    timestamp->fraction = fraction;
    return 0;
}

int _SQLCopyDateTimeData(void* data, int16_t targetType, const char* text, ConversionFault* fault) {
    if (fault != nullptr) *fault = kFaultNone;
    if (LogEnabled(LOG_DEBUG)) {
        ODBCLog(LOG_DEBUG, "_SQLCopyDateTimeData called, with the src : %s", text != nullptr ? text : "");
    }
    if (data == nullptr) return -1;
    ConversionFault found = kFaultNone;
    switch (targetType) {
        case SQL_DATE:
        case SQL_C_TYPE_DATE: {
            if (text == nullptr) return 0;
            SQL_DATE_STRUCT date{};
            size_t len = std::strlen(text);
            int rc;
            if (len >= 19) {
                // A timestamp gives its day; a time of day other than midnight is cut with a warning.
                SQL_TIMESTAMP_STRUCT stamp{};
                rc = ParseTimestampText(text, &stamp);
                date.year = stamp.year;
                date.month = stamp.month;
                date.day = stamp.day;
                if (rc == 0 && (stamp.hour != 0 || stamp.minute != 0 || stamp.second != 0 || stamp.fraction != 0)) {
                    found = kFaultFraction;
                }
            } else {
                rc = ParseDateText(text, &date);
            }
            if (rc != 0) found = rc == 1 ? kFaultNotADate : kFaultBadDate;
            if (rc == 0) std::memcpy(data, &date, sizeof date);
            break;
        }
        case SQL_TIMESTAMP:
        case SQL_C_TYPE_TIMESTAMP: {
            if (text == nullptr) return 0;
            SQL_TIMESTAMP_STRUCT timestamp{};
            int rc = ParseTimestampText(text, &timestamp);
            if (rc != 0) found = rc == 1 ? kFaultNotADate : kFaultBadDate;
            if (rc == 0) std::memcpy(data, &timestamp, sizeof timestamp);
            break;
        }
        default:
            return 1;
    }
    if (fault != nullptr) *fault = found;
    return found > kFaultFraction ? -1 : 0;
}

int _SQLCopyDateTimeData(void* data, int16_t targetType, CellText text, ConversionFault* fault) {
    if (fault != nullptr) *fault = kFaultNone;
    if (data == nullptr) {
        ODBCLog(LOG_DEBUG, "_SQLCopyDateTimeData called, with the src : %s", "");
        return -1;
    }
    if (targetType != SQL_DATE && targetType != SQL_C_TYPE_DATE && targetType != SQL_TIMESTAMP &&
        targetType != SQL_C_TYPE_TIMESTAMP) {
        return 1;
    }
    TerminatedCell terminated(text);
    return _SQLCopyDateTimeData(data, targetType, terminated.get(), fault);
}

// A cell into a fixed-size C type at `data`, with the type's width at `lengthPtr`: 0 written (`fault`
// tells of a cut), -1 not written (`fault` says why), 1 for a C type that is not a fixed-size one.
// Inlined into both callers: on the fetch road a call per cell costs two percent of a fetch.
[[gnu::always_inline]] inline int ConvertFixed(void* data, int16_t target, CellText cell, int16_t source,
                                               SQLLEN* lengthPtr, ConversionFault& fault) {
    int rc = _SQLCopyNumData(data, target, cell, source, lengthPtr, &fault);
    if (rc == 1) {
        rc = _SQLCopyDateTimeData(data, target, cell, &fault);
        if (rc == 0 && lengthPtr != nullptr) StoreLength(lengthPtr, FixedCTypeSize(target));
    }
    if (rc == 1 && target == SQL_C_BIT) {
        ODBCLog(LOG_DEBUG, "the target data type is SQL_C_BIT");
        if (data == nullptr) return -1;
        unsigned char bit = 0;
        fault = ReadBit(cell.data, cell.data + cell.size, source == SQL_BIT, bit);
        if (fault > kFaultFraction) return -1;
        *static_cast<unsigned char*>(data) = bit;
        if (lengthPtr != nullptr) StoreLength(lengthPtr, 1);
        rc = 0;
    }
    return rc;
}

// Posts the record of a value that could not be written as it is; the record names the row and the
// column. -1 for a failed column, 1 for a value written with a warning.
static int PostConversionFault(Stmt* stmt, const DescItem* item, ConversionFault fault) {
    const char* state = "22018";
    const char* message = "Invalid character value for this C type";
    switch (fault) {
        case kFaultFraction:
            state = "01S07";
            message = "Fractional truncation";
            break;
        case kFaultRange:
            state = "22003";
            message = "Numeric value out of range";
            break;
        case kFaultNotADate:
        case kFaultBadDate:
            state = "22007";
            message = "Invalid datetime format";
            break;
        default:
            break;
    }
    _SQLPutDiagRow(kHandleStmt, stmt, "_SQLColConvert", state, -1, stmt->rowIndex(), item->columnNumber, "%s", message);
    return fault == kFaultFraction ? 1 : -1;
}

int _SQLColConvert(Stmt* stmt, void* data, SQLLEN* lengthPtr, CellText cell, const DescItem* item, bool isSigned,
                   bool forGetData) {
    int16_t source = item->sourceType;
    int16_t target = item->conciseType;
    if (LogEnabled(LOG_DEBUG)) {
        ODBCLog(LOG_DEBUG, "_SQLColConvert called");
        ODBCLog(LOG_DEBUG, "The SrcDataType is %d, the TgtDataType is %d, the TgtDataSize is %d", source, target,
                item->length);
    }
    if (target == SQL_C_DEFAULT) {
        if (LogEnabled(LOG_DEBUG)) ODBCLog(LOG_DEBUG, "pTgtDataType is SQL_DEFAULT, use default type mapping.");
        target = DefaultCType(source, isSigned);
        if (target == 0) {
            ErrorPopup("The data type %d not implemented", source);
            AppendDiagRow(stmt->diag, "_SQLColConvert", "07006", -1, "The data type %d not implemented", source);
            return -1;
        }
    } else {
        if (LogEnabled(LOG_DEBUG)) ODBCLog(LOG_DEBUG, "pTgtDataType is NOT SQL_DEFAULT, it is %d", target);
    }
    PieceState* state = forGetData ? &stmt->pieces : nullptr;
    switch (target) {
        case SQL_C_CHAR:
        case SQL_VARCHAR:
            if (source == SQL_BIT) {
                const char* bit = FirstIsTrue(cell.data, cell.data + cell.size) ? "1" : "0";
                return CopyCellAsChar(&stmt->diag, data, item->length, lengthPtr, CellText{bit, 1}, state);
            }
            return CopyCellAsChar(&stmt->diag, data, item->length, lengthPtr, cell, state);
        case SQL_C_WCHAR:
        case SQL_WVARCHAR:
            return CopyCellAsWChar(&stmt->diag, data, item->length, lengthPtr, cell, state);
        default:
            break;
    }
    ConversionFault fault = kFaultNone;
    int rc;
    if (target == SQL_C_BINARY) {
        int16_t valueType = BinaryValueCType(source, isSigned);
        if (valueType == 0) return CopyCellAsBinary(&stmt->diag, data, item->length, lengthPtr, cell, state);
        // A fixed-size value is written whole, or not at all when the buffer cannot hold it.
        if (data == nullptr) return -1;
        alignas(8) unsigned char value[sizeof(SQL_TIMESTAMP_STRUCT)];
        SQLLEN width = 0;
        rc = ConvertFixed(value, valueType, cell, source, &width, fault);
        if (rc == 0 && width > item->length) {
            fault = kFaultRange;
            rc = -1;
        }
        if (rc == 0) {
            std::memcpy(data, value, static_cast<size_t>(width));
            if (lengthPtr != nullptr) StoreLength(lengthPtr, width);
        }
    } else {
        rc = ConvertFixed(data, target, cell, source, lengthPtr, fault);
    }
    if (rc != 1) return fault != kFaultNone ? PostConversionFault(stmt, item, fault) : rc;
    ErrorPopup("_SQLColConvert - Unknown data type, Target: %d, Source: %d", target, source);
    AppendDiagRow(stmt->diag, "_SQLColConvert", "07006", -1, "Unknown data type, Target: %d, Source: %d", target,
                  source);
    return -1;
}
