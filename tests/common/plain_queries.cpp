/*
 * Sends a query form to the query service and reads the answer in one of the forms the tests take.
 * Each function first builds a PlainQuery, whose constructor opens the exchange and sends the form
 * at once, so the status is sorted and `ok` written before any body is read. The functions then
 * differ only in the form prefix (CSV or JSON) and in how they read the body: as received with its
 * Content-Encoding value, as inflated bytes, or as UTF-16 text.
 */
#include "plain_queries.h"

#include <cpprest/http_client.h>

#include <utility>

#include "client/codecs.h"
#include "client/query_request.h"
#include "client/request_stop.h"
#include "client/rest_client.h"

namespace {

// A query exchange without a time-out or a way to cancel it, its form sent and its status sorted.
struct PlainQuery {
    // The form goes out in the constructor body, so a send that raises leaves no half-built
    // PlainQuery behind and no body is read.
    PlainQuery(std::string formBody, std::string_view host, int32_t port, std::string_view userId,
               std::string_view password, int32_t& ok)
        : exchange(buildRestBaseUrl(host, port), kQueryTimeout, stop) {
        sendQueryForm(exchange, std::move(formBody), userId, password, ok);
    }
    // Declared before `exchange` on purpose: members are built in declaration order, and the
    // exchange is handed this RequestStop, which must already exist when the exchange is built.
    RequestStop stop;
    Exchange exchange;
};

// `coding` starts empty, so a response without the header gives an empty string, which the
// QueryAnswer field documents.
std::string ContentEncoding(web::http::http_response& response) {
    utility::string_t coding;
    response.headers().match(web::http::header_names::content_encoding, coding);
    return coding;
}

}  // namespace

QueryAnswer postQueryForm(std::string formBody, std::string_view host, int32_t port, std::string_view userId,
                          std::string_view password, int32_t& ok) {
    PlainQuery query(std::move(formBody), host, port, userId, password, ok);
    QueryAnswer answer;
    // The header is kept beside the raw bytes so the caller can pick the inflater later.
    answer.contentEncoding = ContentEncoding(query.exchange.response);
    answer.bytes = readResponseBytes(query.exchange.response);
    return answer;
}

QueryAnswer restQueryAnswer(std::u16string_view queryText, std::string_view host, int32_t port,
                            std::string_view userId, std::string_view password, int32_t& ok) {
    return postQueryForm(buildQueryFormBody(kCsvFormPrefix, queryText), host, port, userId, password, ok);
}

std::u16string restQuery(std::u16string_view queryText, std::string_view host, int32_t port,
                         std::string_view userId, std::string_view password, int32_t& ok) {
    // restQuery and restQueryJson differ only in the form prefix, which asks for CSV or JSON.
    PlainQuery query(buildQueryFormBody(kCsvFormPrefix, queryText), host, port, userId, password, ok);
    return readResponseBody(query.exchange.response);
}

std::u16string restQueryJson(std::u16string_view queryText, std::string_view host, int32_t port,
                             std::string_view userId, std::string_view password, int32_t& ok) {
    PlainQuery query(buildQueryFormBody(kJsonFormPrefix, queryText), host, port, userId, password, ok);
    return readResponseBody(query.exchange.response);
}

std::string restQueryBytes(std::u16string_view queryText, std::string_view host, int32_t port,
                           std::string_view userId, std::string_view password, int32_t& ok) {
    PlainQuery query(buildQueryFormBody(kCsvFormPrefix, queryText), host, port, userId, password, ok);
    // The header value tells decodeResponseBytes whether and how to inflate the bytes before they
    // are returned.
    std::string coding = ContentEncoding(query.exchange.response);
    return decodeResponseBytes(coding, readResponseBytes(query.exchange.response));
}
