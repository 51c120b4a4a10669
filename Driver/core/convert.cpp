#include "core/convert.h"

#include <clocale>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <charconv>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <string>

#include "core/entry.h"
#include "core/handles.h"
#include "core/log.h"
#include "core/strings.h"

namespace {

// A text of exactly four characters spelling NULL in any letter case.
template <class Char>
bool IsNullText(const Char* text, size_t size) {
    return size == 4 && (text[0] | 0x20) == 'n' && (text[1] | 0x20) == 'u' && (text[2] | 0x20) == 'l' &&
           (text[3] | 0x20) == 'l';
}

// Reads one code point from UTF-16 (p < end); an unpaired surrogate gives U+FFFD.
inline char32_t NextCodePoint(const char16_t*& p, const char16_t* end) {
    char32_t u = *p++;
    if (u < 0xD800 || u > 0xDFFF) return u;
    if (u <= 0xDBFF && p != end && *p >= 0xDC00 && *p <= 0xDFFF) {
        return 0x10000 + ((u - 0xD800) << 10) + (*p++ - 0xDC00);
    }
    return 0xFFFD;
}

inline size_t Utf8Width(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

inline size_t PutUtf8(char* out, char32_t cp) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// One stretch of a UTF-16 value written as UTF-8.
struct Utf8Piece {
    size_t written = 0;    // bytes written to the buffer
    size_t remaining = 0;  // bytes of the UTF-8 form from the start offset to the end of the value
};

// Writes the UTF-8 form of `src`, starting `offset` bytes into it, into `out` of `capacity` bytes
// (no NUL). With `splitChars` the buffer is filled to the last byte even when that cuts a character
// (pieces of SQLGetData, which the application joins); without it a character that does not fit
// whole is left out. One pass over the text.
Utf8Piece CopyUtf8(const char16_t* src, size_t size, size_t offset, char* out, size_t capacity, bool splitChars) {
    const char16_t* p = src;
    const char16_t* end = src + size;
    size_t n = 0;
    if (offset > 0) {
        size_t skipped = 0;
        while (p < end) {
            const char16_t* q = p;
            size_t w = Utf8Width(NextCodePoint(q, end));
            if (skipped + w > offset) break;
            skipped += w;
            p = q;
        }
        if (skipped < offset && p < end) {
            // The offset falls inside a character: its remaining bytes come first.
            char bytes[4];
            size_t w = PutUtf8(bytes, NextCodePoint(p, end));
            size_t tail = w - (offset - skipped);
            size_t take = tail <= capacity ? tail : capacity;
            if (take > 0) std::memcpy(out, bytes + (w - tail), take);
            n = take;
            if (take < tail) return {n, tail + Utf16SizeAsUtf8(p, static_cast<size_t>(end - p))};
        }
    }
    if (out != nullptr) {
        while (p < end) {
            // Runs of ASCII go eight and four units at a time while the buffer has room.
#if defined(__SSE2__)
            while (end - p >= 8 && capacity - n >= 8) {
                __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                __m128i high = _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80)));
                if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) break;
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + n), _mm_packus_epi16(units, units));
                p += 8;
                n += 8;
            }
#endif
            while (end - p >= 4 && capacity - n >= 4) {
                uint64_t units;
                std::memcpy(&units, p, sizeof units);
                if ((units & 0xFF80FF80FF80FF80ull) != 0) break;
                out[n] = static_cast<char>(units);
                out[n + 1] = static_cast<char>(units >> 16);
                out[n + 2] = static_cast<char>(units >> 32);
                out[n + 3] = static_cast<char>(units >> 48);
                p += 4;
                n += 4;
            }
            if (p == end) break;
            char16_t u = *p;
            if (u < 0x80) {
                if (n >= capacity) break;
                out[n++] = static_cast<char>(u);
                ++p;
                continue;
            }
            const char16_t* q = p;
            char32_t cp = NextCodePoint(q, end);
            size_t w = Utf8Width(cp);
            if (n + w > capacity) {
                if (splitChars && n < capacity) {
                    char bytes[4];
                    PutUtf8(bytes, cp);
                    std::memcpy(out + n, bytes, capacity - n);
                    return {capacity, n + w + Utf16SizeAsUtf8(q, static_cast<size_t>(end - q))};
                }
                break;
            }
            n += PutUtf8(out + n, cp);
            p = q;
        }
    }
    return {n, p == end ? n : n + Utf16SizeAsUtf8(p, static_cast<size_t>(end - p))};
}

// The shared tail of the wide copies: `source` holds `units` UTF-16 units, the whole value.
int CopyWide(DiagArea* diag, void* buffer, int32_t bufferLength, LengthOut length, const char16_t* source,
             size_t units, bool lengthInBytes, PieceState* pieces) {
    size_t total = units * 2;
    size_t offset = 0;
    if (pieces != nullptr) {
        if (*pieces->totalBytes == 0) *pieces->totalBytes = static_cast<int32_t>(total);
        int32_t returned = *pieces->returnedBytes;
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
        std::memcpy(out, source + offset / 2, k);
        std::memset(reinterpret_cast<char*>(out) + k, 0, 2);
    }
    size_t reported = offset > 0 ? k : total;
    length.write(static_cast<int64_t>(lengthInBytes ? reported : reported / 2));
    if (pieces != nullptr) {
        if (!cut) {
            *pieces->returnedBytes = kPieceDone;
        } else {
            *pieces->returnedBytes = static_cast<int32_t>(offset + k);
        }
        if (LogEnabled(LOG_DEBUG) && offset > 0) {
            ODBCLog(LOG_DEBUG,
                    "Chunking: pSizePtr %d is set to %d; value total bytes is %d; total bytes returned before this is %d",
                    LogId(length.ptr), static_cast<int>(reported), static_cast<int>(total), static_cast<int>(offset));
        }
    }
    if (!cut) return 0;
    if (diag != nullptr) AppendDiagRow(*diag, "_SQLCopyWCharDataW", "01004", -1, "string data, right truncated");
    return 1;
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
    if (source != nullptr && IsNullText(source, n)) n = 0;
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
    if (source != nullptr && IsNullText(source, n)) n = 0;
    return CopyWide(diag, buffer, bufferLength, length, source, n, lengthInBytes, pieces);
}

int _SQLCopyWCharData(DiagArea* diag, void* buffer, int32_t bufferLength, LengthOut length, const char* source,
                      int32_t sourceLength, bool lengthInBytes) {
    size_t bytes = 0;
    if (source != nullptr) bytes = sourceLength >= 0 ? static_cast<size_t>(sourceLength) : std::strlen(source);
    if (source == nullptr || IsNullText(source, bytes)) {
        return CopyWide(diag, buffer, bufferLength, length, u"", 0, lengthInBytes, nullptr);
    }
    // Short texts are widened on the stack; longer ones into one buffer of their own.
    char16_t local[256];
    size_t units = Utf8SizeAsUtf16(source, bytes);
    std::unique_ptr<char16_t[]> heap;
    char16_t* wide = local;
    if (units > sizeof local / sizeof local[0]) {
        heap.reset(new char16_t[units]);
        wide = heap.get();
    }
    Utf8ToUtf16(source, bytes, wide, units);
    return CopyWide(diag, buffer, bufferLength, length, wide, units, lengthInBytes, nullptr);
}

int CopyCellAsWChar(DiagArea* diag, void* buffer, int32_t bufferLength, SQLLEN* lengthPtr, CellText cell,
                    PieceState* pieces) {
    if (LogEnabled(LOG_DEBUG)) {
        ODBCLog(LOG_DEBUG, "_SQLCopyWCharDataW called, pTgtDataPtr is null? %d, pSizePtr == null? %d",
                buffer == nullptr, lengthPtr == nullptr);
        ODBCLog(LOG_DEBUG, "_SQLCopyWCharDataW called, the src string is :");
        ODBCLogLine(LOG_DEBUG, NarrowString(cell.view()).c_str());
    }
    size_t n = cell.isNull() ? 0 : cell.size;
    return CopyWide(diag, buffer, bufferLength, LengthOut(lengthPtr), cell.data, n, true, pieces);
}

int CopyCellAsChar(DiagArea* diag, void* buffer, int32_t bufferLength, SQLLEN* lengthPtr, CellText cell,
                   PieceState* pieces) {
    if (LogEnabled(LOG_DEBUG)) {
        std::string text = NarrowString(cell.view());
        ODBCLog(LOG_DEBUG, "_SQLCopyCharData called,pDataBufSize %d, the src is %s, strlen(src) %d, pSrcDataSize %d",
                bufferLength, text.c_str(), static_cast<int>(text.size()), -1);
    }
    char* out = static_cast<char*>(buffer);
    if (out != nullptr && bufferLength >= 1) out[0] = '\0';
    size_t units = cell.isNull() ? 0 : cell.size;
    size_t offset = 0;
    if (pieces != nullptr && *pieces->returnedBytes > 0) offset = static_cast<size_t>(*pieces->returnedBytes);
    size_t capacity = bufferLength >= 1 ? static_cast<size_t>(bufferLength) - 1 : 0;
    Utf8Piece piece = CopyUtf8(cell.data, units, offset, out, out != nullptr ? capacity : 0, pieces != nullptr);
    size_t total = offset + piece.remaining;
    if (pieces != nullptr && *pieces->totalBytes == 0) *pieces->totalBytes = static_cast<int32_t>(total);
    if (out == nullptr) {
        if (lengthPtr != nullptr) StoreLength(lengthPtr, static_cast<SQLLEN>(piece.remaining));
        return 0;
    }
    if (bufferLength >= 1) out[piece.written] = '\0';
    bool cut = piece.written < piece.remaining;
    if (lengthPtr != nullptr) StoreLength(lengthPtr, static_cast<SQLLEN>(offset > 0 ? piece.written : total));
    if (pieces != nullptr) *pieces->returnedBytes = cut ? static_cast<int32_t>(offset + piece.written) : kPieceDone;
    if (!cut) return 0;
    if (diag != nullptr) AppendDiagRow(*diag, "_SQLCopyCharData", "01004", -1, "string data, right truncated");
    return 1;
}

// ---- Numbers, dates and the dispatch ----

namespace {

inline bool IsSpaceUnit(uint32_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// What the C library's integer parsers read: leading white space, an optional sign, then decimal
// digits up to the first other character. The magnitude saturates at the largest 64-bit value.
struct IntegerText {
    bool negative = false;
    bool overflow = false;
    uint64_t magnitude = 0;
};

template <class Char>
IntegerText ScanInteger(const Char* p, const Char* end) {
    IntegerText v;
    while (p < end && IsSpaceUnit(static_cast<uint32_t>(*p))) ++p;
    if (p < end && (*p == '+' || *p == '-')) {
        v.negative = *p == '-';
        ++p;
    }
    for (; p < end; ++p) {
        uint32_t d = static_cast<uint32_t>(*p) - '0';
        if (d > 9) break;
        if (v.magnitude > (UINT64_MAX - d) / 10) {
            v.overflow = true;
            v.magnitude = UINT64_MAX;
        } else if (!v.overflow) {
            v.magnitude = v.magnitude * 10 + d;
        }
    }
    return v;
}

// strtoll: saturates at the 64-bit limits.
int64_t AsInt64(const IntegerText& v) {
    if (v.negative) return v.magnitude > uint64_t{1} << 63 ? INT64_MIN : static_cast<int64_t>(0 - v.magnitude);
    return v.magnitude > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(v.magnitude);
}
// atoi / atol with 32-bit results: saturate at the 32-bit limits.
int32_t AsInt32(const IntegerText& v) {
    int64_t x = AsInt64(v);
    return x > INT32_MAX ? INT32_MAX : x < INT32_MIN ? INT32_MIN : static_cast<int32_t>(x);
}
// strtoul with a 32-bit result: a negative text wraps, a magnitude beyond the range saturates.
uint32_t AsUInt32(const IntegerText& v) {
    if (v.magnitude > UINT32_MAX) return UINT32_MAX;
    uint32_t m = static_cast<uint32_t>(v.magnitude);
    return v.negative ? 0u - m : m;
}
// strtoull.
uint64_t AsUInt64(const IntegerText& v) {
    if (v.overflow) return UINT64_MAX;
    return v.negative ? 0 - v.magnitude : v.magnitude;
}

locale_t CLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// strtod in the C locale. The number's characters are gathered into a small buffer on the stack;
// the common decimal forms are read with from_chars, the rest (hexadecimal, out of range) with strtod.
template <class Char>
double ScanDouble(const Char* p, const Char* end) {
    while (p < end && IsSpaceUnit(static_cast<uint32_t>(*p))) ++p;
    char local[128];
    std::string heap;
    size_t n = 0;
    const Char* q = p;
    while (q < end && *q > ' ' && *q < 0x7F) ++q;
    size_t len = static_cast<size_t>(q - p);
    char* text = local;
    if (len >= sizeof local) {
        heap.resize(len + 1);
        text = &heap[0];
    }
    for (; p < q; ++p) text[n++] = static_cast<char>(*p);
    text[n] = '\0';

    const char* s = text;
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = *s == '-';
        ++s;
    }
    if (*s == '+' || *s == '-') return 0.0;
    if (!(s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))) {
        double value = 0.0;
        std::from_chars_result r = std::from_chars(s, text + n, value, std::chars_format::general);
        if (r.ec == std::errc()) return negative ? -value : value;
        if (r.ec == std::errc::invalid_argument) return 0.0;
    }
    return strtod_l(text, nullptr, CLocale());
}

template <class Char>
bool FirstIsTrue(const Char* p, const Char* end) {
    return p < end && (*p == 'T' || *p == '1' || *p == 't');
}

template <class Char>
int CopyNum(void* data, int16_t targetType, const Char* p, const Char* end, bool isNull, int16_t sourceType,
            SQLLEN* lengthPtr) {
    if (data == nullptr) return -1;
    if (isNull) p = end;
    int width;
    switch (targetType) {
        case SQL_C_UTINYINT: {
            auto v = static_cast<uint8_t>(AsInt32(ScanInteger(p, end)));
            std::memcpy(data, &v, 1);
            width = 1;
            if (LogEnabled(LOG_DEBUG)) ODBCLog(LOG_DEBUG, "The num is set to %d (unsigned char)", v);
            break;
        }
        case SQL_C_STINYINT:
        case SQL_C_TINYINT: {
            auto v = static_cast<int8_t>(AsInt32(ScanInteger(p, end)));
            std::memcpy(data, &v, 1);
            width = 1;
            if (LogEnabled(LOG_DEBUG)) ODBCLog(LOG_DEBUG, "The num is set to %d  (signed char)", v);
            break;
        }
        case SQL_C_USHORT: {
            auto v = static_cast<uint16_t>(AsInt32(ScanInteger(p, end)));
            std::memcpy(data, &v, 2);
            width = 2;
            if (LogEnabled(LOG_DEBUG)) ODBCLog(LOG_DEBUG, "The num is set to %u (signed short)", v);
            break;
        }
        case SQL_C_SSHORT:
        case SQL_C_SHORT: {
            auto v = static_cast<int16_t>(AsInt32(ScanInteger(p, end)));
            std::memcpy(data, &v, 2);
            width = 2;
            if (LogEnabled(LOG_DEBUG)) ODBCLog(LOG_DEBUG, "The num is set to %d (signed short)", v);
            break;
        }
        case SQL_C_ULONG: {
            uint32_t v = AsUInt32(ScanInteger(p, end));
            std::memcpy(data, &v, 4);
            width = 4;
            if (LogEnabled(LOG_DEBUG)) ODBCLog(LOG_DEBUG, "The num is set to %u (unsigned int)", v);
            break;
        }
        case SQL_C_SLONG:
        case SQL_C_LONG: {
            int32_t v = AsInt32(ScanInteger(p, end));
            std::memcpy(data, &v, 4);
            width = 4;
            if (LogEnabled(LOG_DEBUG)) ODBCLog(LOG_DEBUG, "The num is set to %d (signed int)", v);
            break;
        }
        case SQL_C_UBIGINT: {
            uint64_t v = AsUInt64(ScanInteger(p, end));
            std::memcpy(data, &v, 8);
            width = 8;
            if (LogEnabled(LOG_DEBUG)) ODBCLog(LOG_DEBUG, "The num is set to %" PRIu64 " (unsigned big int)", v);
            break;
        }
        case SQL_C_SBIGINT:
        case SQL_BIGINT: {
            int64_t v = AsInt64(ScanInteger(p, end));
            std::memcpy(data, &v, 8);
            width = 8;
            if (LogEnabled(LOG_DEBUG)) ODBCLog(LOG_DEBUG, "The num is set to %" PRId64 " (signed big int)", v);
            break;
        }
        case SQL_FLOAT:
        case SQL_C_FLOAT: {
            auto v = static_cast<float>(p < end ? ScanDouble(p, end) : 0.0);
            std::memcpy(data, &v, 4);
            width = 4;
            if (LogEnabled(LOG_DEBUG)) ODBCLog(LOG_DEBUG, "The num is set to %9.9f (float)", static_cast<double>(v));
            break;
        }
        case SQL_C_DOUBLE: {
            double v;
            if (sourceType == SQL_BIT) {
                v = FirstIsTrue(p, end) ? 1.0 : 0.0;
            } else {
                v = p < end ? ScanDouble(p, end) : 0.0;
            }
            std::memcpy(data, &v, 8);
            width = 8;
            if (LogEnabled(LOG_DEBUG)) ODBCLog(LOG_DEBUG, "The num is set to %9.9f (double), with the pTgtDataSizePtr %d", v, 8);
            break;
        }
        default:
            return 1;
    }
    if (lengthPtr != nullptr) StoreLength(lengthPtr, width);
    return 0;
}

// atoi over at most `n` characters of the text (stopping at its end).
int32_t AtoiN(const char* text, size_t n) {
    size_t len = strnlen(text, n);
    return AsInt32(ScanInteger(text, text + len));
}

// A cell narrowed to UTF-8 for the date parsers: on the stack when short, as date texts are.
class NarrowCell {
public:
    explicit NarrowCell(CellText cell) {
        size_t bytes = Utf16SizeAsUtf8(cell.data, cell.size);
        text_ = local_;
        if (bytes >= sizeof local_) {
            heap_.reset(new char[bytes + 1]);
            text_ = heap_.get();
        }
        Utf16ToUtf8(cell.data, cell.size, text_, bytes);
        text_[bytes] = '\0';
    }
    const char* get() const { return text_; }

private:
    char local_[64];
    std::unique_ptr<char[]> heap_;
    char* text_;
};

bool IsNullNarrow(const char* text) { return text == nullptr || IsNullText(text, strnlen(text, 5)); }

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

int _SQLCopyNumData(void* data, int16_t targetType, const char* text, int16_t sourceType, SQLLEN* lengthPtr) {
    ODBCLog(LOG_DEBUG, "_SQLCopyNumData called");
    ODBCLog(LOG_DEBUG, "The src is %s", text != nullptr ? text : "");
    const char* end = text != nullptr ? text + std::strlen(text) : nullptr;
    return CopyNum<char>(data, targetType, text, end, IsNullNarrow(text), sourceType, lengthPtr);
}

int _SQLCopyNumData(void* data, int16_t targetType, CellText text, int16_t sourceType, SQLLEN* lengthPtr) {
    if (LogEnabled(LOG_DEBUG)) {
        ODBCLog(LOG_DEBUG, "_SQLCopyNumData called");
        ODBCLog(LOG_DEBUG, "The src is %s", NarrowString(text.view()).c_str());
    }
    return CopyNum<char16_t>(data, targetType, text.data, text.data + text.size, text.isNull(), sourceType,
                             lengthPtr);
}

int ParseDateText(const char* text, SQL_DATE_STRUCT* date) {
    size_t len = std::strlen(text);
    if (len != 10 && len != 8) {
        ErrorPopup("Invalid date string for conversion: %s", text);
        return 1;
    }
    date->day = static_cast<SQLUSMALLINT>(AsInt32(ScanInteger(text + (len == 10 ? 8 : 6), text + len)));
    date->month = static_cast<SQLUSMALLINT>(AtoiN(text + (len == 10 ? 5 : 4), 2));
    date->year = static_cast<SQLSMALLINT>(AtoiN(text, 4));
    return 0;
}

int ParseTimestampText(const char* text, SQL_TIMESTAMP_STRUCT* timestamp) {
    size_t len = std::strlen(text);
    const char* blank = std::strchr(text, ' ');
    size_t p = blank != nullptr ? static_cast<size_t>(blank - text) : len;
    if (!(p == 10 && (len >= 19 || len == 10))) {
        ErrorPopup("Invalid timestamp string for conversion: %s", text);
        return 1;
    }
    timestamp->day = static_cast<SQLUSMALLINT>(AtoiN(text + 8, 2));
    timestamp->month = static_cast<SQLUSMALLINT>(AtoiN(text + 5, 2));
    timestamp->year = static_cast<SQLSMALLINT>(AtoiN(text, 4));
    if (len > 10) {
        timestamp->hour = static_cast<SQLUSMALLINT>(AtoiN(text + 11, 2));
        timestamp->minute = static_cast<SQLUSMALLINT>(AtoiN(text + 14, 2));
        timestamp->second = static_cast<SQLUSMALLINT>(AtoiN(text + 17, 2));
    } else {
        timestamp->hour = timestamp->minute = timestamp->second = 0;
    }
    uint32_t fraction = 0;
    if (len >= 21) {
        // Nanoseconds from the digits that follow the separator, scaled by how many of them were
        // read (a zone mark or other text after them does not count); digits past the ninth are
        // below a nanosecond and dropped.
        const char* d = text + 20;
        while (IsSpaceUnit(static_cast<unsigned char>(*d))) ++d;
        int digits = 0;
        for (; *d >= '0' && *d <= '9'; ++d) {
            if (digits < 9) {
                fraction = fraction * 10 + static_cast<uint32_t>(*d - '0');
                ++digits;
            }
        }
        if (digits > 0) {
            for (int i = digits; i < 9; ++i) fraction *= 10;
        }
    }
    timestamp->fraction = fraction;
    return 0;
}

int _SQLCopyDateTimeData(void* data, int16_t targetType, const char* text) {
    if (LogEnabled(LOG_DEBUG)) {
        ODBCLog(LOG_DEBUG, "_SQLCopyDateTimeData called, with the src : %s", text != nullptr ? text : "");
    }
    if (data == nullptr) return -1;
    switch (targetType) {
        case SQL_DATE:
        case SQL_C_TYPE_DATE: {
            if (IsNullNarrow(text)) return 0;
            SQL_DATE_STRUCT date{};
            ParseDateText(text, &date);
            std::memcpy(data, &date, sizeof date);
            return 0;
        }
        case SQL_TIMESTAMP:
        case SQL_C_TYPE_TIMESTAMP: {
            if (IsNullNarrow(text)) return 0;
            SQL_TIMESTAMP_STRUCT timestamp{};
            ParseTimestampText(text, &timestamp);
            std::memcpy(data, &timestamp, sizeof timestamp);
            return 0;
        }
        default:
            return 1;
    }
}

int _SQLCopyDateTimeData(void* data, int16_t targetType, CellText text) {
    if (data == nullptr) {
        ODBCLog(LOG_DEBUG, "_SQLCopyDateTimeData called, with the src : %s", "");
        return -1;
    }
    if (targetType != SQL_DATE && targetType != SQL_C_TYPE_DATE && targetType != SQL_TIMESTAMP &&
        targetType != SQL_C_TYPE_TIMESTAMP) {
        return 1;
    }
    NarrowCell narrow(text);
    return _SQLCopyDateTimeData(data, targetType, narrow.get());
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
            return -1;
        }
    } else {
        if (LogEnabled(LOG_DEBUG)) ODBCLog(LOG_DEBUG, "pTgtDataType is NOT SQL_DEFAULT, it is %d", target);
    }
    PieceState pieces{&stmt->totalBytes, &stmt->returnedBytes};
    PieceState* state = forGetData ? &pieces : nullptr;
    switch (target) {
        case SQL_C_CHAR:
        case SQL_VARCHAR:
            if (source == SQL_BIT) {
                const char16_t* bit = FirstIsTrue(cell.data, cell.data + cell.size) ? u"1" : u"0";
                return CopyCellAsChar(&stmt->diag, data, item->length, lengthPtr, CellText{bit, 1}, state);
            }
            return CopyCellAsChar(&stmt->diag, data, item->length, lengthPtr, cell, state);
        case SQL_C_WCHAR:
        case SQL_WVARCHAR:
            return CopyCellAsWChar(&stmt->diag, data, item->length, lengthPtr, cell, state);
        default:
            break;
    }
    int rc = _SQLCopyNumData(data, target, cell, source, lengthPtr);
    if (rc != 1) return rc;
    rc = _SQLCopyDateTimeData(data, target, cell);
    if (rc != 1) return rc;
    if (target == SQL_C_BIT) {
        ODBCLog(LOG_DEBUG, "the target data type is SQL_C_BIT");
        *static_cast<unsigned char*>(data) = FirstIsTrue(cell.data, cell.data + cell.size) ? 1 : 0;
        return 0;
    }
    ErrorPopup("_SQLColConvert - Unknown data type, Target: %d, Source: %d", target, source);
    AppendDiagRow(stmt->diag, "_SQLColConvert", "01000", -1, "Unknown data type, Target: %d, Source: %d", target,
                  source);
    return -1;
}
