// Query requests without a deadline or a way to cancel them, for the integration tests and the
// benchmarks: the same request as the driver's (sendQueryForm), the answer read whole in one of the
// forms the answer readers take.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What came back for a posted query, before the body is decoded.
struct QueryAnswer {
    std::string contentEncoding;  // the Content-Encoding header, empty when absent
    std::string bytes;            // the body as received
};

// Posts a ready form body to the query service and reads the whole answer without decoding it.
// Raises what sendQueryForm raises for the send, the wait and the status; `ok` is written before the
// body is read.
QueryAnswer postQueryForm(std::string formBody, std::string_view host, int32_t port, std::string_view userId,
                          std::string_view password, int32_t& ok);

// Runs one SQL text on the server and returns the answer as UTF-16 text, inflated when the server
// compressed it. `ok` is 1 for status 200 and 0 for status 500, written before the body is read.
// Raises what sendQueryForm raises, and "gzip decompress failed" for a compressed body that does not
// inflate.
std::u16string restQuery(std::u16string_view queryText, std::string_view host, int32_t port,
                         std::string_view userId, std::string_view password, int32_t& ok);
// The same request asking for the JSON form of the answer.
std::u16string restQueryJson(std::u16string_view queryText, std::string_view host, int32_t port,
                             std::string_view userId, std::string_view password, int32_t& ok);
// The same as restQuery, the answer left as received (with its Content-Encoding value): what
// parseRestAnswer reads while it inflates, the road that holds the least memory.
QueryAnswer restQueryAnswer(std::u16string_view queryText, std::string_view host, int32_t port,
                            std::string_view userId, std::string_view password, int32_t& ok);
// The same as restQuery, the answer left as UTF-8 bytes (inflated): the form that the answer parser
// reads fastest, without holding a UTF-16 copy of a large body.
std::string restQueryBytes(std::u16string_view queryText, std::string_view host, int32_t port,
                           std::string_view userId, std::string_view password, int32_t& ok);
