// What the server client makes of an answer's status before its body: a redirect is refused with
// the place it points to, and a server error is told by its message or, failing that, by its status
// and the start of its body.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace web {
namespace http {
class http_response;
}  // namespace http
}  // namespace web

// The most of an error body that is read (after content decoding): enough for any error object's
// message; the rest of the body is not read.
inline constexpr size_t kErrorBodyLimit = 64 * 1024;

// Raises a ClientError naming the status and the Location when the answer is a redirect (3xx).
// Redirects are never followed: the credentials would go to wherever the Location points.
void refuseRedirect(const web::http::http_response& response);

// The text of a server error answered with `status`: the "msg" of the JSON error object that the body
// holds, else "The server answered status <status>" followed by the start of the body (or by "with an
// empty body"). `body` is the start of the decoded body, at most kErrorBodyLimit bytes of it.
std::string serverErrorText(int status, std::string_view body);

// The text of an answer whose status the request does not expect (403 or 404, say): always
// "The server answered status <status>", then ": " and the "msg" of the JSON error object that the
// body holds, else the start of the body (or " with an empty body"). `body` as for serverErrorText.
std::string statusErrorText(int status, std::string_view body);

// Raises a ClientError with the text of a server error answered with `status`: serverErrorText of the
// first kErrorBodyLimit bytes of `body`, the start of the decoded body.
[[noreturn]] void ThrowServerError(int status, std::string_view body);
