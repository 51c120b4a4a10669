// SQLNativeSql: the text that the server receives for an SQL text. The driver translates no escape
// sequences; it hands back the text as the query request sends it.
#pragma once

#include <sql.h>

#include <cstdint>
#include <string>

struct Conn;

// The text sent for `text` (`length` units, or SQL_NTS): as the query request prepares it (comments
// dropped, line breaks and tabs as blanks, double quotes escaped). Raises the diagnostic of a text that
// the driver would not send: "HY009" without a text, "HY090" for a negative length that is not SQL_NTS,
// "42000" for a NUL unit inside the given length.
std::u16string NativeSqlText(const char16_t* text, int32_t length);

// The bodies of SQLNativeSql (lengths in bytes of UTF-8) and SQLNativeSqlW (lengths in UTF-16 units).
// The whole length goes to `outLength`; a text that does not fit is cut on a whole character, with
// "01004" and SQL_SUCCESS_WITH_INFO. A negative `bufferLength` with a buffer is refused with "HY090".
// Once the arguments pass, a connection that is not logged in (never connected, or disconnected) is
// refused with "08003".
SQLRETURN NativeSqlNarrow(Conn* conn, const char* text, int32_t length, char* out, int32_t bufferLength,
                          int32_t* outLength);
SQLRETURN NativeSqlWide(Conn* conn, const char16_t* text, int32_t length, char16_t* out, int32_t bufferLength,
                        int32_t* outLength);
