// Access to the reference server that the ctest fixture started: its port, its control requests
// (fault switches, the last request it received) and the demo credentials.
#pragma once

#include <gtest/gtest.h>

#include <cpprest/http_client.h>
#include <cpprest/json.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace refserver {

inline constexpr char kHost[] = "127.0.0.1";
inline constexpr char kUser[] = "kv7user";
inline constexpr char kPassword[] = "kv7pass";

// The port written by the fixture; 0 when the file is missing (the server did not start).
inline int32_t Port() {
    const char* env = std::getenv("KV7_REFSERVER_PORT_FILE");
    std::ifstream in(env != nullptr ? env : KV7_REFSERVER_PORT_FILE);
    int32_t port = 0;
    in >> port;
    return port;
}

// A control request to the server; returns the JSON answer. Fails the test on another status.
inline web::json::value Control(const web::http::method& method, const std::string& what, const std::string& body = "") {
    web::http::client::http_client client("http://127.0.0.1:" + std::to_string(Port()));
    web::http::http_request request(method);
    request.set_request_uri("/__control/" + what);
    if (!body.empty()) request.set_body(std::vector<unsigned char>(body.begin(), body.end()));
    web::http::http_response response = client.request(request).get();
    EXPECT_EQ(response.status_code(), 200) << what << " " << body << ": " << response.extract_string(true).get();
    return response.extract_json(true).get();
}

// What the server received last: endpoint, method, path, headers ([name, value] pairs), body, form, sql.
inline web::json::value LastRequest() { return Control(web::http::methods::GET, "last"); }

// The value of a header of the last request, or "(absent)".
inline std::string LastHeader(const web::json::value& last, const std::string& name) {
    for (const web::json::value& pair : last.at("headers").as_array()) {
        std::string key = pair.at(0).as_string();
        if (key.size() == name.size() &&
            std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            return pair.at(1).as_string();
    }
    return "(absent)";
}

// Switches faults on for the lifetime of the scope and resets the server afterwards.
class FaultScope {
public:
    explicit FaultScope(const std::string& faults) { Control(web::http::methods::POST, "fault", faults); }
    ~FaultScope() { Control(web::http::methods::POST, "reset"); }
    FaultScope(const FaultScope&) = delete;
    FaultScope& operator=(const FaultScope&) = delete;
};

// Every test starts with a server without faults.
class RefServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        port = Port();
        ASSERT_NE(port, 0) << "the reference server is not running (the ctest fixture starts it)";
        Control(web::http::methods::POST, "reset");
    }
    int32_t port = 0;
};

}  // namespace refserver
