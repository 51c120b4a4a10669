#include "client/dictionary_request.h"

#include <cpprest/http_client.h>
#include <cpprest/json.h>

#include <stdexcept>
#include <string>

#include "client/answer_status.h"
#include "client/client_error.h"
#include "client/response_reader.h"
#include "client/rest_client.h"
#include "common/log.h"
#include "common/strings.h"
#include "platform/debugger.h"

namespace {

// The common road of the three requests: GET request with the fixed headers, its body to be received as
// it arrives, send and wait. Failures pass out unchanged.
void GetOnce(Exchange& exchange, const char* name, const utility::string_t& path, std::string_view userId,
             std::string_view password, bool debugOutput) {
    web::http::http_request request = makeRequest(userId, password, path, web::http::methods::GET);
    exchange.receiver = std::make_unique<BodyReceiver>(request, exchange.stop);
    if (debugOutput) OutputDebugText("After makeRequest\n");
    ODBCLog(LOG_DEBUG, "%s: GET %s%s as %.*s", name, exchange.baseUrl.c_str(), path.c_str(),
            static_cast<int>(userId.size()), userId.data());
    exchange.send(request);
    int status = exchange.response.status_code();
    ODBCLog(LOG_DEBUG, "%s: status %d", name, status);
    if (debugOutput) {
        OutputDebugText("After session.request\n");
        std::string line = "response.status_code = " + std::to_string(status) + "\n";
        OutputDebugText(line.c_str());
    }
}

// A GET exchange without a time-out of the application or a way to cancel it.
struct PlainGet {
    PlainGet(std::string_view host, int32_t port) : exchange(buildRestBaseUrl(host, port), kShortTimeout, stop) {}
    RequestStop stop;
    Exchange exchange;
};

// The whole body, as received (the answers to these requests are never content-decoded).
std::string ReceiveBody(Exchange& exchange) {
    std::string body;
    withTransport([&] {
        exchange.receiver->receive(exchange.response, [&body](std::string_view piece) { body.append(piece); });
    });
    return body;
}

// The start of an error body, as received, up to kErrorBodyLimit bytes: the rest is not received.
std::string ReceiveErrorStart(Exchange& exchange) {
    std::string start;
    withTransport([&] {
        receiveWhile(*exchange.receiver, exchange.response, [&start](std::string_view piece) {
            start.append(piece.substr(0, kErrorBodyLimit - start.size()));
            return start.size() < kErrorBodyLimit;
        });
    });
    return start;
}

// Media types that the JSON reading takes.
bool IsJsonMediaType(std::string_view type) {
    for (const char* json : {"application/json", "text/json", "text/x-json", "text/javascript", "text/x-javascript",
                             "application/javascript", "application/x-javascript"}) {
        if (EqualsIgnoreCase(type, json)) return true;
    }
    return false;
}

// The JSON value of a 200 body, read as the HTTP library's JSON extraction reads it: without a content
// type, or with an empty body, the value is null; a content type that is not JSON's is refused, saying so.
// The content type is read before the body is received: while the library still works for the request,
// which orders the read before the library lets the response go.
web::json::value JsonBody(const utility::string_t& contentType, const std::string& body, const char* answer) {
    std::string type = contentType.substr(0, contentType.find(';'));
    type.erase(0, type.find_first_not_of(" \t"));
    type.erase(type.find_last_not_of(" \t") + 1);
    if (type.empty() || body.empty()) return web::json::value::null();
    if (!IsJsonMediaType(type)) {
        throw ClientError(std::string("The ") + answer + " is not JSON: its content type is " + contentType);
    }
    return web::json::value::parse(body);
}

// An error answer as it goes to the debugger output: its status line, its headers and the start of its
// body.
void OutputErrorAnswer(const web::http::http_response& response, const std::string& start) {
    std::string text = "HTTP/1.1 " + std::to_string(response.status_code()) + " " + response.reason_phrase() + "\r\n";
    for (const auto& header : response.headers()) text += header.first + ": " + header.second + "\r\n";
    text += "\r\n" + start + "\n";
    OutputDebugText(text.c_str());
}

}  // namespace

std::unique_ptr<Metadata> restGetMeta(std::string_view host, int32_t port, std::string_view userId,
                                      std::string_view password, int32_t timeoutSeconds) {
    RequestStop stop(timeoutSeconds);
    Exchange exchange(buildRestBaseUrl(host, port), requestTimeout(timeoutSeconds, kShortTimeout), stop);
    GetOnce(exchange, "restGetMeta", kDictionaryPath, userId, password, true);
    const web::http::http_response& response = exchange.response;
    web::http::status_code status = response.status_code();
    if (status == web::http::status_codes::OK) {
        const utility::string_t contentType = response.headers().content_type();
        std::string body = ReceiveBody(exchange);
        std::unique_ptr<Metadata> metadata = parseMetadata(JsonBody(contentType, body, "data dictionary answer"));
        stop.check();
        return metadata;
    }
    if (status == web::http::status_codes::Unauthorized) {
        throw ClientError("Username/Password Unauthorized.", ClientFailure::LoginRefused);
    }
    if (status == web::http::status_codes::Forbidden) {
        throw ClientError("REST request(getmeta) Invalid Response status code : " + std::to_string(status),
                          ClientFailure::LoginRefused);
    }
    if (status == web::http::status_codes::InternalError) {
        std::string start = ReceiveErrorStart(exchange);
        OutputErrorAnswer(response, start);
        ThrowServerError(status, start);
    }
    refuseRedirect(response);
    throw ClientError("REST request(getmeta) Invalid Response status code : " + std::to_string(status));
}

bool restAuthenticate(std::string_view host, int32_t port, std::string_view userId, std::string_view password) {
    PlainGet get(host, port);
    GetOnce(get.exchange, "restAuthenticate", kProjectsPath, userId, password, false);
    return get.exchange.response.status_code() == web::http::status_codes::OK;
}

void restListProjects(std::string_view host, int32_t port, std::string_view userId, std::string_view password,
                      std::vector<std::string>& names) {
    PlainGet get(host, port);
    Exchange& exchange = get.exchange;
    GetOnce(exchange, "restListProjects", kProjectsPath, userId, password, false);
    const web::http::http_response& response = exchange.response;
    web::http::status_code status = response.status_code();
    if (status == web::http::status_codes::OK) {
        const utility::string_t contentType = response.headers().content_type();
        std::string body = ReceiveBody(exchange);
        web::json::value value = JsonBody(contentType, body, "project list");
        for (const web::json::value& project : value.as_array()) {
            names.push_back(project.at("name").as_string());
        }
        if (names.empty()) throw ClientError("There is no project available in this server");
        return;
    }
    if (status == web::http::status_codes::InternalError) ThrowServerError(status, ReceiveErrorStart(exchange));
    throw ClientError("REST request(listproject) Invalid Response status code : " + std::to_string(status));
}
