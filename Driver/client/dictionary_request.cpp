#include "client/dictionary_request.h"

#include <cpprest/http_client.h>
#include <cpprest/json.h>

#include <stdexcept>

#include "client/answer_status.h"
#include "client/codecs.h"
#include "client/response_reader.h"
#include "client/rest_client.h"
#include "core/log.h"
#include "platform/debugger.h"

namespace {

// One GET exchange: the client stays with the response until the body has been read.
struct Exchange {
    Exchange(const utility::string_t& baseUrl, std::chrono::microseconds timeout)
        : client(baseUrl, makeClientConfig(timeout)) {}
    web::http::client::http_client client;
    web::http::http_response response;
};

// The common road of the three requests: base URL, client, GET request with the fixed headers,
// send and wait. Failures pass out unchanged.
Exchange GetOnce(const char* name, const utility::string_t& path, std::string_view host, int32_t port,
                 std::string_view userId, std::string_view password, bool debugOutput,
                 std::chrono::microseconds timeout = kShortTimeout) {
    utility::string_t baseUrl = buildRestBaseUrl(host, port);
    Exchange exchange(baseUrl, timeout);
    web::http::http_request request = makeRequest(userId, password, path, web::http::methods::GET);
    if (debugOutput) OutputDebugText("After makeRequest\n");
    ODBCLog(LOG_DEBUG, "%s: GET %s%s as %.*s", name, baseUrl.c_str(), path.c_str(), static_cast<int>(userId.size()),
            userId.data());
    exchange.response = sendRequest(exchange.client, request);
    int status = exchange.response.status_code();
    ODBCLog(LOG_DEBUG, "%s: status %d", name, status);
    if (debugOutput) {
        OutputDebugText("After session.request\n");
        std::string line = "response.status_code = " + std::to_string(status) + "\n";
        OutputDebugText(line.c_str());
    }
    return exchange;
}

// The server's error object of a 500 answer, raised as its message text.
[[noreturn]] void ThrowServerError(const web::http::http_response& response) {
    web::json::value value = response.extract_json().get();
    RestError error = parseErrorObject(value);
    throw ClientError(error.msg);
}

}  // namespace

std::unique_ptr<Metadata> restGetMeta(std::string_view host, int32_t port, std::string_view userId,
                                      std::string_view password, int32_t timeoutSeconds) {
    Exchange exchange = GetOnce("restGetMeta", kDictionaryPath, host, port, userId, password, true,
                                requestTimeout(timeoutSeconds, kShortTimeout));
    const web::http::http_response& response = exchange.response;
    web::http::status_code status = response.status_code();
    if (status == web::http::status_codes::OK) {
        web::json::value value = withTransport([&] { return response.extract_json().get(); });
        return parseMetadata(value);
    }
    if (status == web::http::status_codes::Unauthorized) {
        throw ClientError("Username/Password Unauthorized.", ClientFailure::LoginRefused);
    }
    if (status == web::http::status_codes::Forbidden) {
        throw ClientError("REST request(getmeta) Invalid Response status code : " + std::to_string(status),
                          ClientFailure::LoginRefused);
    }
    if (status == web::http::status_codes::InternalError) {
        // The whole answer goes to the debugger output; the body is complete before it is shown.
        withTransport([&] { return response.content_ready().wait(); });
        std::string text = response.to_string();
        text += '\n';
        OutputDebugText(text.c_str());
        ThrowServerError(response);
    }
    refuseRedirect(response);
    throw ClientError("REST request(getmeta) Invalid Response status code : " + std::to_string(status));
}

bool restAuthenticate(std::string_view host, int32_t port, std::string_view userId, std::string_view password) {
    Exchange exchange = GetOnce("restAuthenticate", kProjectsPath, host, port, userId, password, false);
    return exchange.response.status_code() == web::http::status_codes::OK;
}

void restListProjects(std::string_view host, int32_t port, std::string_view userId, std::string_view password,
                      std::vector<std::string>& names) {
    Exchange exchange = GetOnce("restListProjects", kProjectsPath, host, port, userId, password, false);
    const web::http::http_response& response = exchange.response;
    web::http::status_code status = response.status_code();
    if (status == web::http::status_codes::OK) {
        web::json::value value = response.extract_json().get();
        for (const web::json::value& project : value.as_array()) {
            names.push_back(project.at("name").as_string());
        }
        if (names.empty()) throw ClientError("There is no project available in this server");
        return;
    }
    if (status == web::http::status_codes::InternalError) ThrowServerError(response);
    throw ClientError("REST request(listproject) Invalid Response status code : " + std::to_string(status));
}
