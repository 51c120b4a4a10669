#include "core/text_copy.h"

#include <algorithm>
#include <string>

#include "common/log.h"
#include "common/strings.h"
#include "common/utf8_to_utf16.h"
#include "core/entry.h"

namespace {

// The common end of the wide copies, once `pieceBytes` bytes of UTF-16 of a value of `totalBytes` are
// in the buffer after `handed` bytes that earlier pieces gave: writes the length (what was still to
// be returned before this piece, the whole value's for a first piece), moves the piece state on and
// posts a cut ("01004").
CopyStatus EndWidePiece(DiagArea* diag, LengthOut length, bool lengthInBytes, PieceState* pieces, size_t handed,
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
    if (!cut) return kCopyDone;
    if (diag != nullptr) AppendDiagRow(*diag, "_SQLCopyWCharDataW", "01004", -1, "string data, right truncated");
    return kCopyWarned;
}

// Writes a UTF-8 text of `bytes` bytes as UTF-16 and its NUL into `buffer` of `bufferLength` bytes,
// converting as it copies. A text cut to the buffer posts "01004" on `diag` (when given) and returns 1.
// With `pieces`, successive calls hand the value out piece by piece (SQLGetData); each piece goes on
// where the last one stopped in the UTF-8 text, so that no piece reads the text before it.
CopyStatus CopyUtf8AsWide(DiagArea* diag, void* buffer, int32_t bufferLength, LengthOut length, const char* src,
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
        return kCopyDone;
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

// The same for a UTF-16 text: `source` holds `units` units, the whole value, handed out in one piece.
CopyStatus CopyWide(DiagArea* diag, void* buffer, int32_t bufferLength, LengthOut length, const char16_t* source,
                    size_t units, bool lengthInBytes) {
    size_t total = units * 2;
    size_t capacity = bufferLength >= 2 ? static_cast<size_t>(bufferLength) & ~size_t{1} : 0;
    char16_t* out = static_cast<char16_t*>(buffer);

    if (out == nullptr) {
        length.write(static_cast<int64_t>(lengthInBytes ? total : total / 2));
        return kCopyDone;
    }
    size_t k;
    bool cut;
    if (total + 2 <= capacity) {
        k = total;
        cut = false;
    } else {
        k = capacity >= 2 ? capacity - 2 : 0;
        cut = total > 0;
    }
    if (capacity >= 2) {
        // An empty cell may have no text behind it at all (a result whose only cell is empty).
        if (k > 0) std::memcpy(out, source, k);
        std::memset(reinterpret_cast<char*>(out) + k, 0, 2);
    }
    return EndWidePiece(diag, length, lengthInBytes, nullptr, 0, k, total, cut);
}

}  // namespace

CopyStatus _SQLCopyCharData(void* buffer, int32_t bufferLength, LengthOut length, const char* source,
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
    if (out == nullptr) return kCopyDone;
    if (source == nullptr || n == 0) {
        ODBCLog(LOG_DEBUG, "_SQLCopyCharData has been called, the string is (empty) %s", "");
        return kCopyDone;
    }
    if (static_cast<int64_t>(bufferLength) >= static_cast<int64_t>(n) + 1) {
        std::memcpy(out, source, n);
        out[n] = '\0';
        ODBCLog(LOG_DEBUG, "_SQLCopyCharData has been called, the string(not truncated) is %s", out);
        return kCopyDone;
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
    return kCopyDone;
}

CopyStatus _SQLCopyWCharDataW(DiagArea* diag, void* buffer, int32_t bufferLength, LengthOut length,
                              const char16_t* source, int32_t sourceLength, bool lengthInBytes) {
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
    return CopyWide(diag, buffer, bufferLength, length, source, n, lengthInBytes);
}

CopyStatus _SQLCopyWCharData(DiagArea* diag, void* buffer, int32_t bufferLength, LengthOut length,
                             const char* source, int32_t sourceLength, bool lengthInBytes) {
    size_t bytes = 0;
    if (source != nullptr) bytes = sourceLength >= 0 ? static_cast<size_t>(sourceLength) : std::strlen(source);
    if (source == nullptr) bytes = 0;
    return CopyUtf8AsWide(diag, buffer, bufferLength, length, source, bytes, lengthInBytes, nullptr);
}

CopyStatus CopyCellAsWChar(DiagArea* diag, void* buffer, int32_t bufferLength, SQLLEN* lengthPtr, CellText cell,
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
CopyStatus CopyCellBytes(DiagArea* diag, void* buffer, int32_t bufferLength, SQLLEN* lengthPtr, CellText cell,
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
        return kCopyDone;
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
    if (!cut) return kCopyDone;
    if (diag != nullptr) AppendDiagRow(*diag, function, "01004", -1, "string data, right truncated");
    return kCopyWarned;
}

}  // namespace

CopyStatus CopyCellAsChar(DiagArea* diag, void* buffer, int32_t bufferLength, SQLLEN* lengthPtr, CellText cell,
                          PieceState* pieces) {
    if (LogEnabled(LOG_DEBUG)) {
        std::string text(cell.view());
        ODBCLog(LOG_DEBUG, "_SQLCopyCharData called,pDataBufSize %d, the src is %s, strlen(src) %d, pSrcDataSize %d",
                bufferLength, text.c_str(), static_cast<int>(text.size()), -1);
    }
    return CopyCellBytes<true>(diag, buffer, bufferLength, lengthPtr, cell, pieces, "_SQLCopyCharData");
}

CopyStatus CopyCellAsBinary(DiagArea* diag, void* buffer, int32_t bufferLength, SQLLEN* lengthPtr, CellText cell,
                            PieceState* pieces) {
    return CopyCellBytes<false>(diag, buffer, bufferLength, lengthPtr, cell, pieces, "_SQLColConvert");
}
