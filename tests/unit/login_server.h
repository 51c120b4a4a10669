// A minimal data-dictionary service for unit tests that need a login to succeed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "client/rest_client.h"

// The credentials a default-built LoginServer expects; a test must hand the driver the same pair
// for its Authorization header to match.
inline constexpr char kLoginUser[] = "kv7user";
inline constexpr char kLoginPassword[] = "Sup3r;Secret";

// A dictionary service on a loopback port: answers the dictionary request with an empty dictionary
// when the credentials are the expected ones, and with 401 otherwise. Given a query answer (the
// "|"-delimited text), it also answers every query request with it under those credentials.
class LoginServer {
public:
    // sin_port stays 0 from the value-initialized address, so bind takes a free loopback port and
    // getsockname reads back the chosen one.
    explicit LoginServer(std::string user = kLoginUser, std::string password = kLoginPassword,
                         std::optional<std::string> queryAnswer = std::nullopt)
        : user_(std::move(user)), password_(std::move(password)), queryAnswer_(std::move(queryAnswer)) {
        // SOCK_CLOEXEC keeps the listening socket out of any child process a test starts.
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // Any failure aborts the whole test process, because no later call could reach the server
        // without a bound port.
        if (listener_ == -1 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            std::abort();
        }
        port_ = ntohs(address.sin_port);
        // The thread starts only after every field is set, since Serve reads the credentials, the
        // answer and the listener.
        thread_ = std::thread([this] { Serve(); });
    }
    // Shutting down the listener makes the blocked accept4 in Serve return -1, so the thread ends
    // and join returns; the socket is closed only after join so its descriptor cannot be reused
    // while Serve still holds it.
    ~LoginServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    // Written by the server thread and read by the test thread, hence atomic. requests counts
    // every connection served; accepted counts only authorized dictionary requests.
    int requests() const { return requests_; }
    int accepted() const { return accepted_; }

private:
    // Serves one connection at a time, in order: read the headers, read the body, compare the
    // Authorization value, send one answer, close.
    void Serve() {
        const std::string expected = buildAuthorizationValue(user_, password_);
        for (;;) {
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            // The only way out of the loop: accept fails once the destructor shuts the listener
            // down.
            if (client == -1) return;
            std::string request;
            char chunk[1024];
            // Reads until the blank line that ends the headers; a peer that closes early leaves a
            // partial request, which is still counted and answered.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
                if (n <= 0) break;
                request.append(chunk, static_cast<size_t>(n));
            }
            ++requests_;
            // A lowercased copy makes the header-name searches case-insensitive; tolower keeps the
            // length, so offsets found in lower index the same bytes in request.
            std::string lower = request;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The body is read whole before answering: a close with unread bytes would reset the connection.
            size_t length = lower.find("\r\ncontent-length:");
            if (length != std::string::npos) {
                // 17 is the length of "\r\ncontent-length:". With headers ending at offset 100 and
                // a length of 20, end is 100 + 4 + 20 = 124 bytes to read in all.
                const size_t end = request.find("\r\n\r\n") + 4 + std::strtoul(lower.c_str() + length + 17, nullptr, 10);
                while (request.size() < end) {
                    ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
                    if (n <= 0) break;
                    request.append(chunk, static_cast<size_t>(n));
                }
            }
            // 16 is the length of "\r\nauthorization:"; the value starts past any spaces and runs
            // to the end of its line, and is compared whole with the expected one.
            size_t at = lower.find("\r\nauthorization:");
            std::string authorization;
            if (at != std::string::npos) {
                at = request.find_first_not_of(' ', at + 16);
                authorization = request.substr(at, request.find("\r\n", at) - at);
            }
            const bool authorized = authorization == expected;
            // rfind with a start of 0 tests only whether the request line begins with the method
            // and path.
            const bool ok = authorized && request.rfind("GET /services/data/v1.0/dd/", 0) == 0;
            const bool query = authorized && queryAnswer_ && request.rfind("POST /services/data/v1.0/query/", 0) == 0;
            if (ok) ++accepted_;
            // Every other request gets a 401, including an unauthorized query and an authorized
            // request to any other path.
            std::string answer = ok ? "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                                      "Connection: close\r\n\r\n[]"
                                    : "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            // A query answer replaces the 401 chosen above, since a query request never sets ok.
            if (query) {
                answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                         std::to_string(queryAnswer_->size()) + "\r\nConnection: close\r\n\r\n" + *queryAnswer_;
            }
            ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    std::string user_;
    std::string password_;
    std::optional<std::string> queryAnswer_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> requests_{0};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

