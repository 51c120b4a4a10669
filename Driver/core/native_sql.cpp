/*
 * Implements SQLNativeSql(W): checks the input text, rewrites it through prepareQueryText, and
 * copies the result into the caller's buffer, cut to fit. The narrow entry widens its input the
 * way SQLExecDirect decodes text and narrows the answer. Failures are reported through RaiseDiag
 * in a fixed order: the input text first, then the buffer length, then whether the connection is
 * open. The length handed back is always the full answer's length, clamped to INT32_MAX, even when
 * the copy is cut.
 */
#include "core/native_sql.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "client/query_request.h"
#include "common/log.h"
#include "common/strings.h"
#include "core/text_copy.h"
#include "core/diag.h"
#include "core/entry.h"
#include "core/execute.h"
#include "core/handles.h"

namespace {

// A negative length is refused only when there is an output buffer; with a null buffer it is never
// used.
void CheckBufferLength(const void* out, int32_t bufferLength) {
    if (out != nullptr && bufferLength < 0) {
        RaiseDiag("HY090", "Invalid string or buffer length: BufferLength is %d", static_cast<int>(bufferLength));
    }
}

// Lengths above INT32_MAX are reported as INT32_MAX.
int32_t ClampLength(size_t length) { return static_cast<int32_t>(std::min<size_t>(length, INT32_MAX)); }

// The text is answered only on a connection that is logged in: never connected, or disconnected, it
// has no server whose text it would be. Checked once the arguments pass, so that a bad one is named
// first.
void RequireOpenConnection(const Conn* conn) {
    if (conn->metadata == nullptr) RaiseDiag("08003", "Connection not open");
}

// "01004" and SQL_SUCCESS_WITH_INFO when the text was cut, else SQL_SUCCESS.
SQLRETURN Answer(Conn* conn, bool cut) {
    if (!cut) return SQL_SUCCESS;
    AppendDiagRow(conn->diag, "SQLNativeSql", "01004", -1, "string data, right truncated");
    return SQL_SUCCESS_WITH_INFO;
}

}  // namespace

// SQL_NTS measures up to the first NUL. An explicit length may take in NULs, which are refused
// with their 1-based position: length 5 over "ab\0cd" names position 3.
std::u16string NativeSqlText(const char16_t* text, int32_t length) {
    if (text == nullptr) RaiseDiag("HY009", "Invalid use of null pointer: InStatementText is a null pointer");
    if (length < 0 && length != SQL_NTS) {
        RaiseDiag("HY090", "Invalid string or buffer length: TextLength1 is %d, neither 0 or above nor SQL_NTS",
                  static_cast<int>(length));
    }
    const std::u16string_view sql(text, length == SQL_NTS ? WideLength(text) : static_cast<size_t>(length));
    const size_t nul = sql.find(u'\0');
    if (nul != std::u16string_view::npos) {
        RaiseDiag("42000", "Syntax error or access violation: the SQL text holds a NUL character at position %d",
                  static_cast<int>(nul) + 1);
    }
    return prepareQueryText(sql);
}

SQLRETURN NativeSqlNarrow(Conn* conn, const char* text, int32_t length, char* out, int32_t bufferLength,
                          int32_t* outLength) {
    ODBCLog(LOG_DEBUG, "SQLNativeSql called, TextLength1: %d, BufferLength: %d", length, bufferLength);
    // Decoded as SQLExecDirect decodes it; a length that is not read is refused as given.
    int32_t wideLength = length;
    WideText wide = WidenSQLText(text, length, wideLength);
    const std::string native = NarrowString(NativeSqlText(wide.get(), wideLength));
    CheckBufferLength(out, bufferLength);
    RequireOpenConnection(conn);
    // The full length is written before any copy, so a call with a null buffer learns the size
    // needed for a second call.
    if (outLength != nullptr) *outLength = ClampLength(native.size());
    if (out == nullptr) return SQL_SUCCESS;
    // Cut, when it must be, before a character that does not fit whole.
    _SQLCopyCharData(out, bufferLength, LengthOut(), native.data(), ClampLength(native.size()));
    // An answer of n bytes needs n + 1 with its NUL, so n at or above bufferLength means it was
    // cut.
    return Answer(conn, native.size() >= static_cast<size_t>(bufferLength));
}

SQLRETURN NativeSqlWide(Conn* conn, const char16_t* text, int32_t length, char16_t* out, int32_t bufferLength,
                        int32_t* outLength) {
    ODBCLog(LOG_DEBUG, "SQLNativeSqlW called, TextLength1: %d, BufferLength: %d", length, bufferLength);
    const std::u16string native = NativeSqlText(text, length);
    CheckBufferLength(out, bufferLength);
    RequireOpenConnection(conn);
    if (outLength != nullptr) *outLength = ClampLength(native.size());
    if (out == nullptr) return SQL_SUCCESS;
    // A zero-sized buffer has no room even for the NUL, so nothing is written and the answer
    // counts as cut.
    if (bufferLength == 0) return Answer(conn, true);
    // Leaves room for the NUL. With 6 units and bufferLength 4, 3 units are copied; if the third
    // is a high surrogate, only 2 are kept.
    size_t copied = std::min(native.size(), static_cast<size_t>(bufferLength) - 1);
    // A surrogate pair is never split.
    if (copied < native.size() && copied > 0 && native[copied - 1] >= 0xD800 && native[copied - 1] <= 0xDBFF) {
        --copied;
    }
    std::memcpy(out, native.data(), copied * sizeof(char16_t));
    out[copied] = u'\0';
    // The cut is judged by units copied, so dropping a lone high surrogate still counts as a cut.
    return Answer(conn, copied < native.size());
}

// ---- Exported entry points ----

KV7_EXPORT SQLRETURN SQL_API SQLNativeSql(SQLHDBC handle, SQLCHAR* text, SQLINTEGER length, SQLCHAR* out,
                                          SQLINTEGER bufferLength, SQLINTEGER* outLength) {
    return EntryGuard<Conn>("SQLNativeSql", handle, [&](Conn& conn) {
        return NativeSqlNarrow(&conn, reinterpret_cast<const char*>(text), length, reinterpret_cast<char*>(out),
                               bufferLength, outLength);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC handle, SQLWCHAR* text, SQLINTEGER length, SQLWCHAR* out,
                                           SQLINTEGER bufferLength, SQLINTEGER* outLength) {
    return EntryGuard<Conn>("SQLNativeSqlW", handle, [&](Conn& conn) {
        return NativeSqlWide(&conn, reinterpret_cast<const char16_t*>(text), length,
                             reinterpret_cast<char16_t*>(out), bufferLength, outLength);
    });
}
