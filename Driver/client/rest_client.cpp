#include "client/rest_client.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cpprest/astreambuf.h>
#include <cpprest/streams.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <stdexcept>

#include "client/client_error.h"
#include "client/codecs.h"
#include "client/http_pool.h"
#include "common/log.h"
#include "platform/debugger.h"

namespace {

// How long a call waits, at its end, for the library to end a request that it has stopped.
constexpr std::chrono::seconds kRequestEndWait{10};

// Characters that would make the host text change the structure of the URL around it.
bool IsUnsafeHostChar(unsigned char c) {
    return c <= 0x20 || c == 0x7f || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\';
}

// Why the TLS check of a client's connections refused the server's certificate (an X509_V_ERR_ code),
// X509_V_OK while it refused none. Shared by the client's configuration and the TLS contexts of its
// connections, which may outlive the client for a moment.
struct CertificateCheck {
    std::atomic<int> error{X509_V_OK};
};

// Where a TLS context keeps its client's CertificateCheck (a shared_ptr of its own, freed with it).
int CertificateCheckIndex() {
    static const int index = SSL_CTX_get_ex_new_index(
        0, nullptr, nullptr, nullptr, [](void*, void* kept, CRYPTO_EX_DATA*, int, long, void*) {
            delete static_cast<std::shared_ptr<CertificateCheck>*>(kept);
        });
    return index;
}

// The check of the server's certificate chain, as OpenSSL makes it (the HTTP library's own check of the
// name included), recording why it refused: a refusal by the name check, which OpenSSL leaves without a
// reason of its own, is told apart by checking the name here.
int CheckAndRecord(X509_STORE_CTX* store, void*) {
    const int ok = X509_verify_cert(store);
    if (ok > 0) return ok;
    int error = X509_STORE_CTX_get_error(store);
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (ssl == nullptr) return ok;
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    if ((error == X509_V_OK || error == X509_V_ERR_UNSPECIFIED) && leaf != nullptr && name != nullptr) {
        std::string host(name);
        if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        const int ip = X509_check_ip_asc(leaf, host.c_str(), 0);
        if (ip == 0) error = X509_V_ERR_IP_ADDRESS_MISMATCH;
        if (ip == -2 && X509_check_host(leaf, host.c_str(), host.size(), 0, nullptr) != 1) {
            error = X509_V_ERR_HOSTNAME_MISMATCH;
        }
    }
    auto* check = static_cast<std::shared_ptr<CertificateCheck>*>(
        SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), CertificateCheckIndex()));
    if (check != nullptr) (*check)->error.store(error);
    return ok;
}

// The TLS set-up of a client's connections: the protocol versions, and the certificate check that
// records its reason.
struct TlsSetup {
    std::shared_ptr<CertificateCheck> check = std::make_shared<CertificateCheck>();
    void operator()(boost::asio::ssl::context& context) const {
        setSecureProtocolsCallback(context);
        SSL_CTX* ctx = context.native_handle();
        auto* kept = new std::shared_ptr<CertificateCheck>(check);
        if (SSL_CTX_set_ex_data(ctx, CertificateCheckIndex(), kept) != 1) delete kept;
        SSL_CTX_set_cert_verify_callback(ctx, CheckAndRecord, nullptr);
    }
};

// OpenSSL's reason for a failed TLS handshake, with the certificate check's own reason when it refused
// the server's certificate; empty when the failure was not the handshake's.
std::string TlsFailureReason(const web::http::http_exception& failure, const web::http::client::http_client& client) {
    if (std::string_view(failure.what()).find("SSL handshake") == std::string_view::npos) return {};
    std::string reason;
    const auto code = static_cast<unsigned long>(static_cast<unsigned int>(failure.error_code().value()));
    const char* text = ERR_GET_LIB(code) != 0 ? ERR_reason_error_string(code) : nullptr;
    if (text != nullptr) reason = text;
    const auto* setup = client.client_config().get_ssl_context_callback().target<TlsSetup>();
    const int error = setup != nullptr ? setup->check->error.load() : X509_V_OK;
    if (error != X509_V_OK) {
        const std::string check = X509_verify_cert_error_string(error);
        reason = reason.empty() ? check : reason + " (" + check + ")";
    }
    return reason;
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
        throw ClientError("Unable to set the allowed TLS protocol versions. Error code is " +
                          std::to_string(code) + ".");
    }
    OutputDebugText("The allowed TLS protocol versions were set.\n");
}

web::http::client::http_client_config makeClientConfig(std::chrono::microseconds timeout) {
    web::http::client::http_client_config config;
    config.set_timeout(timeout);
    config.set_validate_certificates(true);
    // A redirect would carry the Authorization header to wherever it points (and turn the query's POST
    // into a GET): none is followed, the request functions report it.
    config.set_max_redirects(0);
    config.set_ssl_context_callback(TlsSetup());
    return config;
}

std::chrono::microseconds requestTimeout(int32_t seconds, std::chrono::microseconds ownLimit) {
    if (seconds <= 0) return ownLimit;
    return std::chrono::seconds(seconds);
}

void throwTransportFailure(const web::http::http_exception& failure, std::string_view reason) {
    // The library's text names the step that failed; its error code is a coarse class of the failure
    // (a refused connection reads "host unreachable"), so only the time-out is taken from it.
    const bool timedOut = failure.error_code().value() == static_cast<int>(std::errc::timed_out);
    std::string text = failure.what();
    if (!reason.empty()) text.append(": ").append(reason);
    throw ClientError(text, timedOut ? ClientFailure::TimedOut : ClientFailure::Unreachable);
}

// What the calling thread waits for, set by the HTTP library's continuations on its own threads. It
// lives as long as the library works for the request. The request's ticket goes when the library has
// ended the request (its body ended, or its send failed): from then on a fork does not find the request
// on its way, although the continuation that ended it may still be unwinding on a pool thread.
struct Exchange::Transfer {
    std::optional<RequestTicket> ticket{std::in_place};
    std::mutex mutex;
    std::condition_variable changed;
    bool headersArrived = false;  // the send has ended, with the headers or with a failure
    bool bodyEnded = false;       // the body has ended, whole or with a failure; the ticket is gone

    void set(bool Transfer::*flag) {
        std::lock_guard<std::mutex> lock(mutex);
        this->*flag = true;
        changed.notify_all();
    }

    // The library has ended the request: its ticket goes before anyone learns of the end.
    void end() {
        std::lock_guard<std::mutex> lock(mutex);
        ticket.reset();
        bodyEnded = true;
        changed.notify_all();
    }

    // Waits until `flag` is set; raises the stop's failure when the request stops first.
    void await(RequestStop& stop, bool Transfer::*flag) {
        bool arrived;
        {
            StopWake wake(stop, mutex, changed);
            std::unique_lock<std::mutex> lock(mutex);
            arrived = stop.wait(lock, changed, [&] { return this->*flag; });
        }
        if (!arrived) {
            stop.check();
            throw ClientError("The request was stopped");
        }
    }
};

Exchange::Exchange(const utility::string_t& baseUrl, std::chrono::microseconds timeout, RequestStop& stop)
    : stop(stop), baseUrl(baseUrl), transfer_(std::make_shared<Transfer>()), client(baseUrl, makeClientConfig(timeout)) {}

Exchange::~Exchange() {
    {
        std::lock_guard<std::mutex> lock(transfer_->mutex);
        // Nothing was sent, or the library has ended the request already.
        if (!sent_ || transfer_->bodyEnded) return;
    }
    // Left before the library ended the request (a body cut short, a cancel, the deadline, a failed send):
    // the connection is dropped rather than the rest received, and a piece that the library waits to hand
    // over is let go, so that it can end the request.
    if (receiver == nullptr || !receiver->received()) stop.stop(StopReason::Failed);
    receiver.reset();
    // The call waits for the library to end the request, which gives up its ticket: a fork right after the
    // call does not find it on its way. A dropped connection ends it at once; the wait is bounded all the
    // same, so that no call hangs on the library.
    std::unique_lock<std::mutex> lock(transfer_->mutex);
    if (!transfer_->changed.wait_for(lock, kRequestEndWait, [this] { return transfer_->bodyEnded; })) {
        ODBCLog(LOG_WARN, "The HTTP library did not end a stopped request in time; it still counts as on its way");
    }
}

void Exchange::send(web::http::http_request& request) {
    // A request stopped before it is sent (a cancel that came first) sends nothing.
    stop.check();
    std::shared_ptr<Transfer> transfer = transfer_;
    pplx::task<web::http::http_response> sent = client.request(request, stop.token());
    sent_ = true;
    sent.then([transfer](pplx::task<web::http::http_response> done) {
        try {
            web::http::http_response arrived = done.get();
            arrived.content_ready().then([transfer](pplx::task<web::http::http_response> body) {
                try {
                    body.wait();
                } catch (...) {
                    // the reader of the body sees the failure
                }
                transfer->end();
            });
        } catch (...) {
            transfer->end();  // no body comes
        }
        transfer->set(&Transfer::headersArrived);
    });
    transfer->await(stop, &Transfer::headersArrived);
    try {
        response = sent.get();
    } catch (const web::http::http_exception& e) {
        throwTransportFailure(e, TlsFailureReason(e, client));
    }
}

// The write end of the response body stream. The library writes each received piece with putn_nocopy
// and waits for the returned task before it receives more; the task completes when the reader has
// read the piece, so the piece is read in the library's own buffer and never copied.
struct BodyReceiver::Pipe : concurrency::streams::details::streambuf_state_manager<uint8_t> {
    using Base = concurrency::streams::details::streambuf_state_manager<uint8_t>;
    Pipe() : Base(std::ios_base::out) {}

    std::mutex mutex;
    std::condition_variable changed;
    const uint8_t* piece = nullptr;
    size_t pieceSize = 0;
    bool hasPiece = false;
    pplx::task_completion_event<size_t> pieceRead;
    bool ended = false;                  // the library has finished the body (or failed)
    std::exception_ptr failure;          // its failure
    bool dropping = false;               // nobody reads: pieces are dropped as they come
    uint8_t single = 0;                  // a piece of one byte written with putc

    // Reader side: waits for the next piece. False once the body has ended; raises the stop's failure
    // when the request stops first.
    bool next(std::string_view& out, RequestStop& stop) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (stop.wait(lock, changed, [&] { return hasPiece || ended; })) {
                if (!hasPiece) return false;
                out = std::string_view(reinterpret_cast<const char*>(piece), pieceSize);
                return true;
            }
        }
        stop.check();
        throw ClientError("The receiving of the answer was stopped");
    }
    // Reader side: the piece handed out last has been read; the library may go on.
    void done() {
        pplx::task_completion_event<size_t> event;
        size_t n;
        {
            std::lock_guard<std::mutex> lock(mutex);
            event = pieceRead;
            n = pieceSize;
            hasPiece = false;
            piece = nullptr;
            pieceSize = 0;
        }
        event.set(n);
    }
    void end(std::exception_ptr error) {
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        failure = error;
        changed.notify_all();
    }
    // Nobody reads any more: a piece waiting now and every later one is dropped.
    void drop() {
        bool waiting;
        {
            std::lock_guard<std::mutex> lock(mutex);
            dropping = true;
            waiting = hasPiece;
        }
        if (waiting) done();
    }

    bool can_seek() const override { return false; }
    bool has_size() const override { return false; }
    size_t buffer_size(std::ios_base::openmode) const override { return 0; }
    void set_buffer_size(size_t, std::ios_base::openmode) override {}
    size_t in_avail() const override { return 0; }
    pos_type getpos(std::ios_base::openmode) const override { return pos_type(-1); }
    pos_type seekpos(pos_type, std::ios_base::openmode) override { return pos_type(-1); }
    pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override { return pos_type(-1); }
    bool acquire(uint8_t*&, size_t&) override { return false; }
    void release(uint8_t*, size_t) override {}

protected:
    pplx::task<size_t> _putn(const uint8_t* ptr, size_t count) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (dropping || count == 0) return pplx::task_from_result(count);
        piece = ptr;
        pieceSize = count;
        hasPiece = true;
        pieceRead = pplx::task_completion_event<size_t>();
        changed.notify_all();
        return pplx::create_task(pieceRead);
    }
    pplx::task<int_type> _putc(uint8_t ch) override {
        single = ch;
        return _putn(&single, 1).then([ch](size_t) { return static_cast<int_type>(ch); });
    }
    pplx::task<int_type> _bumpc() override { return pplx::task_from_result(traits::eof()); }
    int_type _sbumpc() override { return traits::eof(); }
    pplx::task<int_type> _getc() override { return pplx::task_from_result(traits::eof()); }
    int_type _sgetc() override { return traits::eof(); }
    pplx::task<int_type> _nextc() override { return pplx::task_from_result(traits::eof()); }
    pplx::task<int_type> _ungetc() override { return pplx::task_from_result(traits::eof()); }
    pplx::task<size_t> _getn(uint8_t*, size_t) override { return pplx::task_from_result<size_t>(0); }
    size_t _scopy(uint8_t*, size_t) override { return 0; }
    pplx::task<bool> _sync() override { return pplx::task_from_result(true); }
    uint8_t* _alloc(size_t) override { return nullptr; }
    void _commit(size_t) override {}
};

BodyReceiver::BodyReceiver(web::http::http_request& request, RequestStop& stop)
    : pipe_(std::make_shared<Pipe>()), stop_(stop) {
    concurrency::streams::streambuf<uint8_t> buffer(
        std::static_pointer_cast<concurrency::streams::details::basic_streambuf<uint8_t>>(pipe_));
    request.set_response_stream(concurrency::streams::ostream(buffer));
}

BodyReceiver::~BodyReceiver() {
    if (!ended_) stop_.stop(StopReason::Failed);
    pipe_->drop();
}

void BodyReceiver::receive(web::http::http_response& response, const std::function<void(std::string_view)>& read) {
    std::shared_ptr<Pipe> pipe = pipe_;
    response.content_ready().then([pipe](pplx::task<web::http::http_response> done) {
        try {
            done.wait();
            pipe->end(nullptr);
        } catch (...) {
            pipe->end(std::current_exception());
        }
    });
    try {
        StopWake wake(stop_, pipe->mutex, pipe->changed);
        std::string_view piece;
        while (pipe->next(piece, stop_)) {
            stop_.check();
            read(piece);
            pipe->done();
        }
    } catch (...) {
        // Nothing more of the body is wanted: the connection goes at once.
        stop_.stop(StopReason::Failed);
        pipe->drop();
        throw;
    }
    ended_ = true;
    if (pipe->failure) {
        // The library's failure after a stop (the dropped connection) is the stop's.
        if (stop_.stopped()) stop_.check();
        std::rethrow_exception(pipe->failure);
    }
}

void receiveWhile(BodyReceiver& receiver, web::http::http_response& response,
                  const std::function<bool(std::string_view)>& read) {
    // The reader's way of saying that it is done: a failure of its own kind, which ends the receiving.
    struct Enough {};
    try {
        receiver.receive(response, [&read](std::string_view piece) {
            if (!read(piece)) throw Enough();
        });
    } catch (const Enough&) {
        // the rest of the body is not wanted
    }
}
