#include "client/query_request.h"

#include <cpprest/http_client.h>

#include <stdexcept>
#include <vector>

#include "client/answer_status.h"
#include "client/client_error.h"
#include "client/response_reader.h"
#include "client/rest_client.h"
#include "common/log.h"
#include "common/strings.h"

namespace {

std::u16string_view UpToFirstZero(std::u16string_view text) {
    size_t zero = text.find(u'\0');
    return zero == std::u16string_view::npos ? text : text.substr(0, zero);
}

// Letters, digits, "_", "$" and everything beyond ASCII continue an identifier or keyword.
bool IsIdentifierUnit(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'$' || c >= 0x80;
}
bool IsTagStartUnit(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c >= 0x80;
}

// Index just past a quoted run that opens at `open` with the quote unit q, where a doubled quote
// stands for one quote; with `backslashEscapes` a backslash takes the next unit as it is. The end
// of the text when the run never closes.
size_t SkipQuoted(std::u16string_view s, size_t open, char16_t q, bool backslashEscapes) {
    size_t i = open + 1;
    while (i < s.size()) {
        char16_t c = s[i];
        if (backslashEscapes && c == u'\\') {
            i += 2;
            continue;
        }
        if (c == q) {
            if (i + 1 < s.size() && s[i + 1] == q) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return s.size();
}

// Index just past a /* */ comment that opens at `open`; such comments nest. The end of the text
// when it never closes.
size_t SkipBlockComment(std::u16string_view s, size_t open) {
    size_t depth = 1;
    size_t i = open + 2;
    while (i < s.size()) {
        if (s[i] == u'/' && i + 1 < s.size() && s[i + 1] == u'*') {
            ++depth;
            i += 2;
        } else if (s[i] == u'*' && i + 1 < s.size() && s[i + 1] == u'/') {
            i += 2;
            if (--depth == 0) return i;
        } else {
            ++i;
        }
    }
    return s.size();
}

// Length of a dollar-quote tag ("$", an optional name, "$") that starts at `open`, or 0 when none
// starts there.
size_t DollarTagLength(std::u16string_view s, size_t open) {
    size_t i = open + 1;
    if (i < s.size() && IsTagStartUnit(s[i])) {
        ++i;
        while (i < s.size() && IsIdentifierUnit(s[i]) && s[i] != u'$') ++i;
    }
    return (i < s.size() && s[i] == u'$') ? i + 1 - open : 0;
}

[[noreturn]] void ThrowQueryFailure(const char* what, ClientFailure kind = ClientFailure::Other) {
    throw ClientError(std::string("An exception is throw Error message: ") + what, kind);
}

// The decoded start of an error answer's body, at most kErrorBodyLimit bytes: the rest is not read.
std::string ReceiveErrorStart(Exchange& exchange) {
    utility::string_t coding;
    exchange.response.headers().match(web::http::header_names::content_encoding, coding);
    BodyPrefix start(contentCodingOf(coding), kErrorBodyLimit);
    if (exchange.receiver != nullptr) {
        withTransport([&] {
            receiveWhile(*exchange.receiver, exchange.response, [&start](std::string_view piece) {
                start.feed(piece);
                return !start.full();
            });
        });
    } else {
        start.feed(readResponseBytes(exchange.response));
    }
    start.finish();
    return start.text();
}

}  // namespace

namespace {

// What a piece of SQL text is, as far as the query text's preparation cares: quoted text (a '...' or
// E'...' literal, a "..." identifier, a $tag$...$tag$ string), a /* */ comment, a "--" comment, or one
// unit of the statement itself.
enum class SqlPiece { Code, Quoted, BlockComment, LineComment };

// Index just past the piece that starts at `at`, and its kind. A "--" comment ends before its line end;
// a quoted run or comment that never closes ends with the text.
size_t SqlPieceEnd(std::u16string_view s, size_t at, SqlPiece& kind) {
    const char16_t c = s[at];
    kind = SqlPiece::Quoted;
    if (c == u'\'') {
        // E'...' literals take backslash escapes; the E must start a word of its own.
        bool escapes = at > 0 && (s[at - 1] == u'E' || s[at - 1] == u'e') && (at < 2 || !IsIdentifierUnit(s[at - 2]));
        return SkipQuoted(s, at, u'\'', escapes);
    }
    if (c == u'"') return SkipQuoted(s, at, u'"', false);
    if (c == u'$' && (at == 0 || !IsIdentifierUnit(s[at - 1]))) {
        size_t tag = DollarTagLength(s, at);
        if (tag > 0) {
            size_t close = s.find(s.substr(at, tag), at + tag);
            return close == std::u16string_view::npos ? s.size() : close + tag;
        }
    }
    if (c == u'/' && at + 1 < s.size() && s[at + 1] == u'*') {
        kind = SqlPiece::BlockComment;
        return SkipBlockComment(s, at);
    }
    if (c == u'-' && at + 1 < s.size() && s[at + 1] == u'-') {
        kind = SqlPiece::LineComment;
        size_t lineEnd = s.find_first_of(u"\r\n", at);
        return lineEnd == std::u16string_view::npos ? s.size() : lineEnd;
    }
    kind = SqlPiece::Code;
    return at + 1;
}

// Where the first empty quoted qualifier `"".` of the statement starts: two double quotes that form an
// identifier of their own, not quotes inside a literal, an identifier or a comment. npos when none.
size_t FindEmptyQualifier(std::u16string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        SqlPiece kind;
        const size_t end = SqlPieceEnd(s, i, kind);
        if (end == i + 2 && s[i] == u'"' && s[i + 1] == u'"' && end < s.size() && s[end] == u'.') return i;
        i = end;
    }
    return std::u16string_view::npos;
}

}  // namespace

std::u16string stripSqlComments(std::u16string_view s) {
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        SqlPiece kind;
        const size_t end = SqlPieceEnd(s, i, kind);
        // A line comment is dropped up to, not including, its line end.
        if (kind != SqlPiece::LineComment) out.append(s.substr(i, end - i));
        i = end;
    }
    return out;
}

std::u16string escapeQueryText(std::u16string_view text) {
    text = UpToFirstZero(text);
    std::u16string out;
    out.reserve(text.size() + 16);
    for (char16_t c : text) {
        if (c == u'\t' || c == u'\n' || c == u'\r') {
            out += u' ';
        } else if (c == u'"') {
            out += u'\\';
            out += u'"';
        } else {
            out += c;
        }
    }
    return out;
}

std::u16string prepareQueryText(std::u16string_view text) {
    std::u16string copy = stripSqlComments(UpToFirstZero(text));
    const size_t emptyQualifier = FindEmptyQualifier(copy);
    if (emptyQualifier != std::u16string::npos) copy.erase(emptyQualifier, 3);
    return escapeQueryText(copy);
}

bool isReadingQuery(std::u16string_view text) {
    text = UpToFirstZero(text);
    // Comments, blanks and opening parentheses before the first word are passed over.
    size_t i = 0;
    while (i < text.size()) {
        SqlPiece kind;
        const size_t end = SqlPieceEnd(text, i, kind);
        const char16_t c = text[i];
        const bool blank = c == u'(' || (c < 0x80 && IsCSpace(static_cast<unsigned char>(c)));
        if (kind == SqlPiece::Quoted || (kind == SqlPiece::Code && !blank)) break;
        i = end;
    }
    size_t end = i;
    while (end < text.size() && IsIdentifierUnit(text[end])) ++end;
    const std::u16string_view word = text.substr(i, end - i);
    static constexpr std::string_view kReadingWords[] = {"SELECT", "WITH", "VALUES", "SHOW",
                                                         "DESCRIBE", "DESC", "EXPLAIN"};
    for (std::string_view reading : kReadingWords) {
        if (word.size() != reading.size()) continue;
        bool same = true;
        for (size_t k = 0; k < word.size() && same; ++k) same = AsciiUpper(word[k]) == reading[k];
        if (same) return true;
    }
    return false;
}

std::string buildQueryFormBody(std::string_view prefix, std::u16string_view queryText) {
    std::string utf8 = NarrowString(prepareQueryText(queryText));
    std::string body(prefix);
    body += web::uri::encode_data_string(utf8);
    return body;
}

void sendQueryForm(Exchange& exchange, std::string formBody, std::string_view userId, std::string_view password,
                   int32_t& ok, bool pieceByPiece) {
    web::http::http_request request = makeRequest(userId, password, kQueryPath, web::http::methods::POST);
    // Attached as bytes: Content-Type keeps the value makeRequest gave it, without a charset.
    size_t bodySize = formBody.size();
    request.set_body(std::vector<unsigned char>(formBody.begin(), formBody.end()));
    std::string().swap(formBody);
    request.headers().add(web::http::header_names::accept_encoding, "gzip,deflate");
    if (pieceByPiece) exchange.receiver = std::make_unique<BodyReceiver>(request, exchange.stop);
    ODBCLog(LOG_DEBUG, "restQuery: POST %s%s as %.*s, form of %zu bytes", exchange.baseUrl.c_str(),
            kQueryPath.c_str(), static_cast<int>(userId.size()), userId.data(), bodySize);

    try {
        exchange.send(request);
    } catch (const ClientError& e) {
        ThrowQueryFailure(e.what(), e.kind);
    } catch (const std::exception& e) {
        ThrowQueryFailure(e.what());
    } catch (...) {
        ThrowQueryFailure("unknown failure");
    }

    int status = exchange.response.status_code();
    ODBCLog(LOG_DEBUG, "restQuery: status %d", status);
    if (status == web::http::status_codes::OK) {
        ok = 1;
    } else if (status == web::http::status_codes::InternalError) {
        ok = 0;
    } else {
        refuseRedirect(exchange.response);
        if (status == web::http::status_codes::Unauthorized) {
            throw ClientError("Unknown exception in rest query with return code " + std::to_string(status),
                              ClientFailure::LoginRefused);
        }
        throw ClientError(statusErrorText(status, ReceiveErrorStart(exchange)));
    }
}

std::unique_ptr<SQLResponse> restQueryResult(std::u16string_view queryText, std::string_view host, int32_t port,
                                             std::string_view userId, std::string_view password, int32_t& ok,
                                             RequestStop& stop) {
    std::string form = buildQueryFormBody(kCsvFormPrefix, queryText);
    Exchange exchange(buildRestBaseUrl(host, port), requestTimeout(stop.seconds(), kQueryTimeout), stop);
    sendQueryForm(exchange, std::move(form), userId, password, ok, true);
    utility::string_t coding;
    exchange.response.headers().match(web::http::header_names::content_encoding, coding);
    AnswerStream answer(ok, coding, static_cast<size_t>(exchange.response.headers().content_length()), nullptr,
                        &stop);
    // An error answer is read only as far as its message: the rest is not received.
    withTransport([&] {
        receiveWhile(*exchange.receiver, exchange.response, [&answer](std::string_view piece) {
            answer.feed(piece);
            return !answer.done();
        });
    });
    std::unique_ptr<SQLResponse> result = answer.finish();
    stop.check();
    return result;
}

std::unique_ptr<SQLResponse> restQueryResult(std::u16string_view queryText, std::string_view host, int32_t port,
                                             std::string_view userId, std::string_view password, int32_t& ok,
                                             int32_t timeoutSeconds) {
    RequestStop stop(timeoutSeconds);
    return restQueryResult(queryText, host, port, userId, password, ok, stop);
}
