#include "core/convert.h"

#include <cstring>
#include <memory>

#include "core/entry.h"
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
    return {n, n + Utf16SizeAsUtf8(p, static_cast<size_t>(end - p))};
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
        out[k / 2] = 0;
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
    size_t n = cell.isNull() ? 0 : cell.size;
    return CopyWide(diag, buffer, bufferLength, LengthOut(lengthPtr), cell.data, n, true, pieces);
}

int CopyCellAsChar(DiagArea* diag, void* buffer, int32_t bufferLength, SQLLEN* lengthPtr, CellText cell,
                   PieceState* pieces) {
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
        if (lengthPtr != nullptr) *lengthPtr = static_cast<SQLLEN>(piece.remaining);
        return 0;
    }
    if (bufferLength >= 1) out[piece.written] = '\0';
    bool cut = piece.written < piece.remaining;
    if (lengthPtr != nullptr) *lengthPtr = static_cast<SQLLEN>(offset > 0 ? piece.written : total);
    if (pieces != nullptr) *pieces->returnedBytes = cut ? static_cast<int32_t>(offset + piece.written) : kPieceDone;
    if (!cut) return 0;
    if (diag != nullptr) AppendDiagRow(*diag, "_SQLCopyCharData", "01004", -1, "string data, right truncated");
    return 1;
}
