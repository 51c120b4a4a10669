// The query request: posts SQL text to the server's query service as a form and reads the answer into
// a result set, with an ok flag (1 for status 200, 0 for status 500).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class Exchange;
class RequestStop;
class SQLResponse;

// Form prefixes: a "|"-delimited answer with a header row and "NULL" for nulls, or a JSON answer.
inline constexpr char kCsvFormPrefix[] = "header=yes&delimiter=|&null_string=NULL&query=";
inline constexpr char kJsonFormPrefix[] = "output_type=json&query=";

// Removes every "--" comment up to its line end (the line end stays). A "--" inside a '...' or
// E'...' literal, a "..." identifier, a $tag$...$tag$ string or a /* */ comment is text, not a comment.
std::u16string stripSqlComments(std::u16string_view text);

// TAB, LF and CR become blanks and a double quote becomes a backslash and a double quote; every
// other unit is copied unchanged. Reads up to the first zero unit.
std::u16string escapeQueryText(std::u16string_view text);

// The query text as it is sent, before percent-encoding: up to its first zero unit, without "--"
// comments, without the first empty quoted qualifier (two double quotes and a full stop, outside
// literals, quoted identifiers and comments, as the comment stripper tells them apart), then escaped.
std::u16string prepareQueryText(std::u16string_view text);

// True when the text only reads, so that running it changes nothing: its first word (after blanks,
// "--" and /* */ comments and opening parentheses) is SELECT, WITH, VALUES, SHOW, DESCRIBE, DESC or
// EXPLAIN, in any letter case. Reads up to the first zero unit.
bool isReadingQuery(std::u16string_view text);

// The form body: the prefix followed by the UTF-8 form of the prepared text, percent-encoded (every
// byte but ASCII letters, digits, "-", ".", "_" and "~" becomes "%XX").
std::string buildQueryFormBody(std::string_view prefix, std::u16string_view queryText);

// Posts a ready form body to the query service on `exchange` and sorts the status: 200 sets `ok` to 1
// and 500 sets it to 0, both before the body is read; the body is left to the caller. Raises "An
// exception is throw Error message: <failure>" when the send or the wait fails (the failure's kind
// kept), the status and the Location for a redirect (3xx), "Unknown exception in rest query with return
// code 401" (LoginRefused) for 401, and statusErrorText (the status and the server's message or the
// start of the body) for any other status. With `pieceByPiece` the body is
// left to a receiver that it attaches to the request (exchange.receiver).
void sendQueryForm(Exchange& exchange, std::string formBody, std::string_view userId, std::string_view password,
                   int32_t& ok, bool pieceByPiece = false);

// Runs one SQL text on the server and reads the answer into a result set while it is received: each
// received piece is inflated and read at once, so the body is never held whole (parseRestAnswer's
// results and errors). `ok` is as sendQueryForm writes it. An error answer (500, or an "ERROR:" text) is
// received only as far as its message. The first failure, of the transport or of the reading, ends the
// transfer and drops the connection. `stop` bounds the whole call, send, receive and reading, by its
// deadline (and each phase waits at most its seconds, or ten hours without a deadline) and stops it when
// it is cancelled: its failure (TimedOut, Canceled) is raised at once. Transport failures leave as
// Unreachable or TimedOut ClientErrors (those of the send wrapped as sendQueryForm says).
std::unique_ptr<SQLResponse> restQueryResult(std::u16string_view queryText, std::string_view host, int32_t port,
                                             std::string_view userId, std::string_view password, int32_t& ok,
                                             RequestStop& stop);
// The same with a deadline `timeoutSeconds` from now (0: none) and no way to cancel it.
std::unique_ptr<SQLResponse> restQueryResult(std::u16string_view queryText, std::string_view host, int32_t port,
                                             std::string_view userId, std::string_view password, int32_t& ok,
                                             int32_t timeoutSeconds = 0);
