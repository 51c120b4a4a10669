// Turns the body of a query answer into a result set: the "|"-delimited text with a header row (or
// its JSON form), the ODBC SQL type of every column inferred from its cells, and the column sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/client_error.h"
#include "client/codecs.h"
#include "common/response.h"

class RequestStop;

namespace web {
namespace json {
class value;
}  // namespace json
}  // namespace web

// The server's error object; texts in UTF-8.
struct RestError {
    std::string url;
    std::string msg;
};

// ODBC SQL type codes the readers give columns, and the mark of a column without a typed cell yet.
enum : int32_t {
    kTypeWLongVarChar = -10,
    kTypeBit = -7,
    kTypeBigInt = -5,
    kTypeNumeric = 2,
    kTypeInteger = 4,
    kTypeDouble = 8,
    kTypeVarChar = 12,
    kTypeDate = 91,
    kTypeTimestamp = 93,
    kTypeUntyped = -9999,
};

// The most columns an answer may have: ODBC counts columns in a 16-bit signed number. A wider answer
// is refused with a ClientError that gives its count.
constexpr size_t kMaxResultColumns = 32767;

// ok 1 (HTTP 200): the "|"-delimited answer, or a text beginning "ERROR:", which is raised as a
// ClientError carrying the text (the UTF-8 form below and the readers of received answers keep its
// first kErrorBodyLimit bytes: the rest is never read). ok 0 (HTTP 500): raises
// serverErrorText of the body's first kErrorBodyLimit bytes: the JSON error object's "msg", else the
// status and the start of the body. Any other ok value: null.
std::unique_ptr<SQLResponse> parseRestResponse(int32_t ok, std::u16string_view body);
// The same over the UTF-8 bytes of the body: each cell's bytes are stored as they are (repaired where
// they are not valid UTF-8), never decoding the body. Same result as decoding first; the fast road for
// large answers.
std::unique_ptr<SQLResponse> parseRestResponse(int32_t ok, std::string body);
// Time spent in the stages of parseRestAnswer, for benchmarks.
struct AnswerStats {
    uint64_t inflateNanos = 0;
    uint64_t parseNanos = 0;  // reading rows, inferring types, measuring columns
};

// The fastest road: an answer straight from its received bytes and Content-Encoding value. A gzip or
// deflate "|" answer is inflated a slice at a time and each slice read at once, so that the whole
// inflated text is never held; otherwise as parseRestResponse(ok, inflated
// bytes). Same results and errors as parseRestResponse over decodeResponseBody's text.
std::unique_ptr<SQLResponse> parseRestAnswer(int32_t ok, std::string_view contentEncoding, std::string body,
                                             AnswerStats* stats = nullptr);
// The gzip / deflate reader behind it, reading `windowBytes` of text at a time (exposed for tests).
std::unique_ptr<SQLResponse> readCompressedCsvAnswer(std::string_view compressed, InflateStream::Mode mode,
                                                     size_t windowBytes, AnswerStats* stats);

// An answer read while it is received: the received bytes are handed over piece by piece in order, a
// gzip, deflate or plain "|" answer is inflated and read as each piece comes (the pieces are never kept),
// of an error answer only the start is kept, any other is collected and read at the end. finish() gives
// what parseRestAnswer gives for the whole received body: the same result set and the same errors
// (deflate data is told zlib or raw by its first two bytes, DeflateHead, where parseRestAnswer tries
// zlib first and raw after).
class AnswerStream {
public:
    // `expectedBytes`: the announced body length, 0 when unknown (a hint for the first reservation).
    // `stop`: when set, reading ends with the stop's failure as soon as its request stops.
    AnswerStream(int32_t ok, std::string_view contentEncoding, size_t expectedBytes, AnswerStats* stats = nullptr,
                 RequestStop* stop = nullptr);
    ~AnswerStream();
    AnswerStream(const AnswerStream&) = delete;
    AnswerStream& operator=(const AnswerStream&) = delete;

    // Raises ClientError "gzip decompress failed" as soon as the data is found broken.
    void feed(std::string_view received);
    // Nothing more of the body is needed: it is an error whose message has been read (the first
    // kErrorBodyLimit bytes of its decoded text), so the rest need not be received.
    bool done() const;
    std::unique_ptr<SQLResponse> finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The same for the JSON form of answers.
std::unique_ptr<SQLResponse> parseRestResponseJson(int32_t ok, std::u16string_view body);

// A record from the text of a 200 answer: an "ERROR:" text sets isException and exceptionMessage;
// otherwise columns, rows, types and sizes.
std::unique_ptr<SQLResponse> parseCsvResponse(std::u16string_view body);
std::unique_ptr<SQLResponse> parseCsvResponse(std::string_view utf8Body);
// Fills a fresh record from "|"-delimited text with a header row. An unquoted field that is exactly
// NULL is an SQL NULL; every other field is a text. A body without a header row gives no columns; a
// row with fewer fields than the header is completed with NULL cells, one with more keeps only the
// first ones. Column sizes are set as adjustColumnSizes would set them.
void csvToSqlResponse(SQLResponse& record, std::u16string_view body);
void csvToSqlResponse(SQLResponse& record, std::string_view utf8Body);

std::unique_ptr<SQLResponse> parseJsonResponse(const web::json::value& value);
void jsonToSqlResponse(SQLResponse& record, const web::json::value& value);

// The ODBC SQL type a cell text suggests: -7 bit ("T", "F", "t", "f"); -5 bigint and 2 numeric (an
// optional "-", digits without a leading zero, an optional fraction; numeric when it has a fraction or
// a signed 64-bit integer cannot hold it); 8 double (the same with an exponent); 91 date and 93
// timestamp (a day of the calendar, a time of the clock to the second, 0 to 9 fraction digits, an
// offset "+08", "+0530", "+05:30" or "+05:53:28" and the same with "-"); -10 text for everything else,
// "007", "2019-02-30" and "NaN" among them.
int32_t inferValueType(std::u16string_view text);
int32_t inferValueType(std::string_view utf8);
// The column type after a further non-null cell of type `cell`: the cell's type while the column has
// none; among bigint, numeric and double cells the widest (double over numeric over bigint);
// timestamp for a date cell in a timestamp column; the column's own type for a cell of that type;
// text otherwise.
int32_t combineColumnType(int32_t column, int32_t cell);
// The length a cell of a timestamp column keeps: up to its first "+", else up to its last "-" when that
// stands at index 10 or later, else all of it.
size_t trimmedTimestampLength(std::u16string_view cell);

// Sizing pass over every column. Inferred columns get the sizes ODBC gives their type: bit 1; bigint
// precision 19, display size 20; numeric the most digits a cell needs before plus after the point
// (at least 1) as precision, the most after it as scale, display size precision + 2; double precision
// 15, display size 24 or the longest cell; date display size 10; timestamp the most fraction digits
// as scale and precision, display size 19 or 20 + scale; text the longest cell (at least 1) as
// display size and precision, and its length in bytes of UTF-8 as narrow size. Other character
// columns get the longest cell (at least 1) when it is larger than what they have, and the longest
// in bytes as narrow size; other exact and floating numeric columns their scale from
// maxColumnScale.
void adjustColumnSizes(SQLResponse& record);
int32_t maxColumnScale(const SQLResponse& record, size_t column);
int32_t maxColumnLength(const SQLResponse& record, size_t column);

// Reads the server's error object (null counts as an object without members); raises the JSON
// library's exception for any other kind or for a member that is neither null nor a string.
RestError parseErrorObject(const web::json::value& value);
