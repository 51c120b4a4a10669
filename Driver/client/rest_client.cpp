#include "client/rest_client.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <stdexcept>

#include "client/codecs.h"
#include "core/log.h"
#include "platform/debugger.h"

namespace {

// Characters that would make the host text change the structure of the URL around it.
bool IsUnsafeHostChar(unsigned char c) {
    return c <= 0x20 || c == 0x7f || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\';
}

}  // namespace

utility::string_t buildRestBaseUrl(std::string_view host, int32_t port) {
    for (unsigned char c : host) {
        if (IsUnsafeHostChar(c)) {
            throw ClientError("The server name is not a valid host name: " + std::string(host));
        }
    }
    utility::string_t url = port == 443 ? "https://" : "http://";
    url.append(host.data(), host.size());
    url += ':';
    url += std::to_string(port);
    return url;
}

std::string buildAuthorizationValue(std::string_view userId, std::string_view password) {
    std::string credentials;
    credentials.reserve(userId.size() + 1 + password.size());
    credentials.append(userId);
    credentials += ':';
    credentials.append(password);
    std::string value = "Basic ";
    value += base64Encode(credentials.data(), credentials.size());
    // The credential text is a secret: do not leave it behind in freed memory.
    std::fill(credentials.begin(), credentials.end(), '\0');
    return value;
}

web::http::http_request makeRequest(std::string_view userId, std::string_view password, const utility::string_t& path,
                                    const web::http::method& method) {
    web::http::http_request request(method);
    std::string authorization = buildAuthorizationValue(userId, password);
    request.set_request_uri(web::uri::encode_uri(path, web::uri::components::full_uri));
    web::http::http_headers& headers = request.headers();
    headers.add(web::http::header_names::authorization, authorization);
    headers.add(web::http::header_names::accept, "application/json");
    headers.add(web::http::header_names::content_type, "application/x-www-form-urlencoded");
    headers.add(web::http::header_names::user_agent, kRestUserAgent);
    std::fill(authorization.begin(), authorization.end(), '\0');
    return request;
}

void setSecureProtocolsCallback(boost::asio::ssl::context& context) {
    // Minimum TLS 1.2; the maximum stays at the newest version OpenSSL offers (TLS 1.3).
    if (SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(context.native_handle(), 0) != 1) {
        unsigned long code = ERR_get_error();
        throw ClientError("Unable to set WINHTTP_OPTION_SECURE_PROTOCOLS. Error code is " + std::to_string(code) +
                          ".");
    }
    OutputDebugText("WINHTTP_OPTION_SECURE_PROTOCOLS was set.\n");
}

web::http::client::http_client_config makeClientConfig(std::chrono::microseconds timeout) {
    web::http::client::http_client_config config;
    config.set_timeout(timeout);
    config.set_validate_certificates(true);
    config.set_ssl_context_callback(setSecureProtocolsCallback);
    return config;
}

web::http::http_response sendRequest(web::http::client::http_client& client, const web::http::http_request& request) {
    return client.request(request).get();
}
