// The copy routines through which every text of the driver reaches an application buffer: fetched
// values (whole or in pieces), information values, attributes, descriptor fields, diagnostic texts and
// column names.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/response.h"
#include "core/diag.h"

// What a copy or a conversion did: wrote the value, wrote it with a warning (a text cut to the buffer, a
// fraction or a time of day cut off), or wrote nothing.
enum CopyStatus : int {
    kCopyFailed = -1,
    kCopyDone = 0,
    kCopyWarned = 1,
};

// A length or indicator output of an application together with the width of its field: 16 bits for
// SQLSMALLINT, 32 bits for SQLINTEGER, 64 bits for SQLLEN. A typed pointer picks its width itself;
// a null pointer means the caller gave no length field.
struct LengthOut {
    void* ptr = nullptr;
    int width = 64;

    LengthOut() = default;
    LengthOut(std::nullptr_t) {}
    LengthOut(SQLSMALLINT* p) : ptr(p), width(16) {}
    LengthOut(SQLINTEGER* p) : ptr(p), width(32) {}
    LengthOut(SQLLEN* p) : ptr(p), width(64) {}
    // An untyped field whose width (16, 32 or 64) the caller states.
    LengthOut(void* p, int bits) : ptr(p), width(bits) {}

    bool present() const { return ptr != nullptr; }
    // Stores the value at the field's width (cut to its low bits for the narrower ones), whatever
    // the alignment of the field.
    void write(int64_t value) const {
        if (ptr == nullptr) return;
        if (width == 16) {
            auto v = static_cast<SQLSMALLINT>(value);
            std::memcpy(ptr, &v, sizeof v);
        } else if (width == 32) {
            auto v = static_cast<SQLINTEGER>(value);
            std::memcpy(ptr, &v, sizeof v);
        } else {
            auto v = static_cast<SQLLEN>(value);
            std::memcpy(ptr, &v, sizeof v);
        }
    }
};

// Stores a length or indicator of the fetch road; application row structures need not align it.
inline void StoreLength(SQLLEN* target, SQLLEN value) { std::memcpy(target, &value, sizeof value); }

// Where SQLGetData stands in one text value handed out in pieces; a statement keeps one, and a fresh
// value starts from PieceState{}. Lengths count bytes of the target form (UTF-8 for SQL_C_CHAR, UTF-16
// for SQL_C_WCHAR).
struct PieceState {
    int64_t totalBytes = 0;     // the whole value's length; 0 until the first piece
    int64_t returnedBytes = 0;  // bytes handed out so far, or kPieceDone
    // SQL_C_WCHAR from a UTF-8 cell: where the next piece begins in the cell's bytes, and the second
    // unit of a character whose pair the last piece cut in two (0 for none).
    int64_t sourceBytes = 0;
    char16_t lowHalf = 0;
};
// returnedBytes once the whole value has been handed out: a further SQLGetData answers SQL_NO_DATA.
constexpr int64_t kPieceDone = -1;

// Copies a narrow (UTF-8) text and its NUL into `buffer` of `bufferLength` bytes and writes the
// whole text's length in bytes to `length`. A negative `sourceLength` means the whole NUL-terminated
// text (null: the empty text). A text that does not fit is cut at a character boundary and
// terminated, silently (kCopyDone, no record). Without a length field the text is still copied.
CopyStatus _SQLCopyCharData(void* buffer, int32_t bufferLength, LengthOut length, const char* source,
                            int32_t sourceLength);

// Copies a wide (UTF-16) text and its NUL character into `buffer` of `bufferLength` bytes (an odd
// length counts as the even one below it). `sourceLength` is in characters, negative for the whole
// NUL-terminated text. The length written is in bytes when `lengthInBytes` is set, else in
// characters. A text cut to the buffer posts "01004" on `diag` (when given): kCopyWarned.
CopyStatus _SQLCopyWCharDataW(DiagArea* diag, void* buffer, int32_t bufferLength, LengthOut length,
                              const char16_t* source, int32_t sourceLength, bool lengthInBytes);

// The same for a narrow (UTF-8) source, widened to UTF-16 on the way; `sourceLength` is in bytes,
// negative for the whole text, and the length written counts the UTF-16 form.
CopyStatus _SQLCopyWCharData(DiagArea* diag, void* buffer, int32_t bufferLength, LengthOut length,
                             const char* source, int32_t sourceLength, bool lengthInBytes);

// The cell forms of the two text copies, used on the fetch and SQLGetData road: the UTF-8 cell goes
// straight into the application's buffer (converted to UTF-16 on the way for the wide form), with no
// copy in between. A text that does not fit posts "01004" "string data, right truncated" on `diag`
// (when given): kCopyWarned.
// Lengths are 64-bit bytes: each call writes the length of what was still to be returned before it
// (the whole value's on the first call). Without `pieces` a narrow cut keeps whole characters; with
// `pieces` every piece fills the buffer to its last byte, so that the pieces join into the whole UTF-8
// text.
CopyStatus CopyCellAsChar(DiagArea* diag, void* buffer, int32_t bufferLength, SQLLEN* lengthPtr, CellText cell,
                          PieceState* pieces);
CopyStatus CopyCellAsWChar(DiagArea* diag, void* buffer, int32_t bufferLength, SQLLEN* lengthPtr, CellText cell,
                           PieceState* pieces);
// SQL_C_BINARY of a text: its UTF-8 bytes without a terminator, cut and continued as the narrow copy's
// pieces are.
CopyStatus CopyCellAsBinary(DiagArea* diag, void* buffer, int32_t bufferLength, SQLLEN* lengthPtr, CellText cell,
                            PieceState* pieces);
