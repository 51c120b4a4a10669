// Running SQL text on the server and installing its answer as the statement's result set.
#pragma once

#include <sql.h>

#include <cstdint>

#include "common/strings.h"

struct Stmt;

// Copies `length` units of `text` (a non-positive length: up to the first zero unit; a null text: the
// empty text) into a new buffer with a terminating zero unit.
void CopySQLText(const char16_t* text, int32_t length, WideText& copy);

// One round trip: posts the statement's SQL text, parses the answer and installs it. SQL_SUCCESS or
// SQL_ERROR; a failed request or a server error becomes an "HY000" record on the statement.
SQLRETURN _SQLExecStmtFromReq(Stmt* stmt);

// What a result-description call finds: a result set to describe (Ready), a statement that has no
// result columns (NotACursor: a prepared text that is not a query, described without a request), or a
// failed run, whose record is posted.
enum class Description { Ready, NotACursor, Failed };

// Readies a prepared text that has no result set yet (before its first SQLExecute, or after a cursor
// close) for a call that needs its result description. A query runs, and its answer is what the
// SQLExecute that follows hands out while the connection sends nothing else; any other text is not
// sent. Ready when nothing is pending.
Description DescribePrepared(Stmt* stmt);

// The work of the exported calls after their texts are wide.
SQLRETURN ExecDirectWide(Stmt* stmt, const char16_t* text, int32_t length);
// Stores the text and sends nothing: SQLExecute (or an earlier description call) runs it.
SQLRETURN PrepareWide(Stmt* stmt, const char16_t* text, int32_t length);
SQLRETURN Execute(Stmt* stmt);
SQLRETURN CloseCursor(Stmt* stmt);

// Decodes a narrow SQL text given with the ODBC length rules: a positive length is a count of UTF-8
// bytes read exactly, SQL_NTS reads up to the NUL. Writes the wide length to use (-3 or the count of
// units) to `wideLength`; a null text gives null. Any other length reads nothing: the empty text, with
// that length, which the wide calls refuse.
WideText WidenSQLText(const char* text, int32_t length, int32_t& wideLength);
