#include "client/answer_status.h"

#include <cpprest/http_msg.h>

#include <string>

#include "client/codecs.h"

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
