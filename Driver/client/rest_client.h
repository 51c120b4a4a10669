// The common machinery of every request to the server: the base URL, the request with its fixed
// headers and Basic authorization, the client configuration with its time-out and TLS settings, and
// one send that is waited for on the calling thread. Nothing here outlives a call: every request
// builds its own client, configuration and connection.
#pragma once

#include <cpprest/http_client.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "client/request_stop.h"

// Paths of the server's services.
inline const utility::string_t kQueryPath = "/services/data/v1.0/query/";
inline const utility::string_t kDictionaryPath = "/services/data/v1.0/dd/";
inline const utility::string_t kProjectsPath = "/zarvo/api/projects";

// The User-Agent of every request.
inline constexpr char kRestUserAgent[] = "Kestrova ODBC Driver";

// Queries may run for hours; every other request waits at most five minutes in each phase.
inline constexpr std::chrono::microseconds kQueryTimeout{36'000'000'000LL};
inline constexpr std::chrono::microseconds kShortTimeout{300'000'000LL};

// The time-out of a request: `seconds` when the application set one (above 0), else the request's
// own limit.
std::chrono::microseconds requestTimeout(int32_t seconds, std::chrono::microseconds ownLimit);

// Turns a failure of the transport into a ClientError with the transport's own text: TimedOut when
// the time-out expired, Unreachable otherwise. A `reason` (OpenSSL's for a failed TLS handshake) follows
// the library's text after ": ".
[[noreturn]] void throwTransportFailure(const web::http::http_exception& failure, std::string_view reason = {});

// Runs one step of an exchange (the send, a body read) with its transport failures turned into
// ClientErrors.
template <class Step>
auto withTransport(Step&& step) -> decltype(step()) {
    try {
        return step();
    } catch (const web::http::http_exception& e) {
        throwTransportFailure(e);
    }
}

// "https://" for port 443 and "http://" for every other port, then the host and ":" with the port
// in decimal. The host goes in as given; a host holding a character that would change the URL's
// structure (a path, query, fragment or user-info separator, a blank or a control character) is
// refused with an exception before anything is sent.
utility::string_t buildRestBaseUrl(std::string_view host, int32_t port);

// "Basic " followed by the base64 form of the bytes "<user id>:<password>", taken as they are.
std::string buildAuthorizationValue(std::string_view userId, std::string_view password);

// A request with the method, the URI-encoded path and the headers Authorization, Accept,
// Content-Type and User-Agent, and no body.
web::http::http_request makeRequest(std::string_view userId, std::string_view password, const utility::string_t& path,
                                    const web::http::method& method);

// The TLS context callback: allows TLS 1.2 and TLS 1.3 and nothing older. Raises an exception
// with "Unable to set the allowed TLS protocol versions. Error code is <n>." when OpenSSL refuses.
void setSecureProtocolsCallback(boost::asio::ssl::context& context);

// A fresh client configuration: the time-out, certificate validation on, the TLS callback set, no
// redirect followed.
web::http::client::http_client_config makeClientConfig(std::chrono::microseconds timeout);

// Receives a response body piece by piece on the calling thread, straight from the HTTP library's
// receive buffer: a piece is handed to the reader where the library received it, and the library
// receives the next one only once the reader is done with it. Attach it to the request before it is
// sent; receive() after the status line and headers have arrived.
class BodyReceiver {
public:
    BodyReceiver(web::http::http_request& request, RequestStop& stop);
    // A body not received to its end stops the request: the connection is dropped, nothing more received.
    ~BodyReceiver();
    BodyReceiver(const BodyReceiver&) = delete;
    BodyReceiver& operator=(const BodyReceiver&) = delete;

    // Hands every piece of the body, in order, to `read`. The first failure ends the transfer at once,
    // dropping the connection: the reader's failure as it comes, a failure of the library while it
    // receives (transport, time-out) as it comes, the stop's failure when the request stops (its deadline,
    // a cancel).
    void receive(web::http::http_response& response, const std::function<void(std::string_view)>& read);
    // The body has been received to its end (whole, or ended by the library's failure) by receive().
    bool received() const { return ended_; }

    struct Pipe;

private:
    std::shared_ptr<Pipe> pipe_;
    RequestStop& stop_;
    bool ended_ = false;
};

// One exchange with the server, from the send to the end of the answer's body. The client stays with
// the response until the body has been read. Every wait of the exchange ends when its request stops:
// at the deadline, on a cancel from another thread or at a failure, the stop's failure is raised at
// once and the connection dropped. An exchange left before its body has ended stops its request too,
// so that the connection is dropped rather than the rest of the body downloaded. However it ended, the
// exchange is over only once the library has ended its request: the destructor waits for that.
class Exchange {
public:
    Exchange(const utility::string_t& baseUrl, std::chrono::microseconds timeout, RequestStop& stop);
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Sends the request and waits on the calling thread for the status line and headers, which land in
    // `response`. Failures of the transport (connection, TLS, time-out) leave as ClientErrors
    // (withTransport); the TLS callback's own failure passes out as it comes.
    void send(web::http::http_request& request);
    RequestStop& stop;
    const utility::string_t baseUrl;
    struct Transfer;

private:
    // Shared with the library's continuations. Made before the client: it readies the library's thread
    // pool, which the client uses from its start.
    std::shared_ptr<Transfer> transfer_;
    bool sent_ = false;  // the request went to the library

public:
    web::http::client::http_client client;
    web::http::http_response response;
    std::unique_ptr<BodyReceiver> receiver;  // when the body is read piece by piece as it arrives
};

// Hands the body's pieces to `read` until it answers false (it has read all that it needs) or the body
// ends; whatever of the body is left is not read. Failures pass out as BodyReceiver::receive says.
void receiveWhile(BodyReceiver& receiver, web::http::http_response& response,
                  const std::function<bool(std::string_view)>& read);
