// What the server client makes of an answer's status before its body: a redirect is refused with
// the place it points to.
#pragma once

namespace web {
namespace http {
class http_response;
}  // namespace http
}  // namespace web

// Raises a ClientError naming the status and the Location when the answer is a redirect (3xx).
// Redirects are never followed: the credentials would go to wherever the Location points.
void refuseRedirect(const web::http::http_response& response);

