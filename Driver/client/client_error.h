// How the server client fails: what a failure means to the caller and the message it reports.
#pragma once

#include <stdexcept>
#include <string>

// What a failure of the server client means to its caller.
enum class ClientFailure {
    Other,         // the answer, or the reading of it, failed
    LoginRefused,  // the server refused the credentials (status 401 or 403)
    Unreachable,   // the transport failed: connection refused, unknown name, TLS, a dropped connection
    TimedOut,      // the request's time-out expired
    Canceled,      // the application cancelled the request
};

// A failure of the server client. what() is the message text (UTF-8) that the caller reports.
struct ClientError : std::runtime_error {
    explicit ClientError(const std::string& text, ClientFailure failure = ClientFailure::Other)
        : std::runtime_error(text), kind(failure) {}
    ClientFailure kind;
};
