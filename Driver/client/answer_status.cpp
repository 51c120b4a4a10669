#include "client/answer_status.h"

#include <cpprest/http_msg.h>
#include <cpprest/json.h>

#include <string>

#include "client/client_error.h"
#include "client/response_reader.h"
#include "common/strings.h"

namespace {

// How much of a body that is not an error object the error text shows.
constexpr size_t kBodyStartShown = 200;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The start of a body (valid UTF-8) as one line: control characters become blanks, blanks at either
// end go, and a body longer than what is shown ends in "...".
std::string OneLineStart(std::string_view body) {
    while (!body.empty() && IsBlank(body.front())) body.remove_prefix(1);
    while (!body.empty() && IsBlank(body.back())) body.remove_suffix(1);
    bool cut = body.size() > kBodyStartShown;
    if (cut) {
        size_t n = kBodyStartShown;
        while (n > 0 && (static_cast<unsigned char>(body[n]) & 0xC0) == 0x80) --n;
        body = body.substr(0, n);
    }
    std::string text(body);
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    }
    if (cut) text += "...";
    return text;
}

}  // namespace

void refuseRedirect(const web::http::http_response& response) {
    const int status = response.status_code();
    if (status < 300 || status > 399) return;
    utility::string_t location;
    std::string text = "The server answered status " + std::to_string(status);
    if (response.headers().match(web::http::header_names::location, location) && !location.empty()) {
        text += ", a redirect to " + location;
    } else {
        text += ", a redirect without a Location";
    }
    text += "; redirects are not followed: check the SERVER and PORT settings";
    throw ClientError(text);
}

namespace {

// The "msg" of the JSON error object that `body` holds, or the empty text.
std::string ErrorObjectMessage(const std::string& body) {
    try {
        web::json::value value = web::json::value::parse(body);
        if (value.is_object()) return parseErrorObject(value).msg;
    } catch (const web::json::json_exception&) {
        // not an error object
    }
    return std::string();
}

// "The server answered status <status>" followed by `detail`, or by the start of the body.
std::string StatusText(int status, const std::string& detail, const std::string& body) {
    std::string text = "The server answered status " + std::to_string(status);
    if (!detail.empty()) return text + ": " + detail;
    std::string start = OneLineStart(body);
    if (start.empty()) return text + " with an empty body";
    return text + ": " + start;
}

}  // namespace

std::string serverErrorText(int status, std::string_view received) {
    // Bytes that are not UTF-8 are replaced first, so that every road to the text reads the same one.
    const std::string body = NarrowString(WidenString(received));
    std::string msg = ErrorObjectMessage(body);
    if (!msg.empty()) return msg;
    return StatusText(status, std::string(), body);
}

std::string statusErrorText(int status, std::string_view received) {
    const std::string body = NarrowString(WidenString(received));
    return StatusText(status, OneLineStart(ErrorObjectMessage(body)), body);
}

void ThrowServerError(int status, std::string_view body) {
    throw ClientError(serverErrorText(status, body.substr(0, kErrorBodyLimit)));
}
