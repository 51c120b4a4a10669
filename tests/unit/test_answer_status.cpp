// What an answer's status and the start of an error body make of a failure: the server's error text.
#include <gtest/gtest.h>

#include <string>

#include "client/answer_status.h"

namespace {

TEST(ServerErrorText, ErrorObjectsGiveTheirMessageAndAnythingElseItsStatusAndStart) {
    const std::string status = "The server answered status 500";
    const struct {
        std::string body;
        std::string text;
    } cases[] = {
        {R"({"url": "/q/", "msg": "ERROR: no such table: nope"})", "ERROR: no such table: nope"},
        {R"({"msg": "ERROR: \u00e9t\u00e9"})", "ERROR: \xc3\xa9t\xc3\xa9"},
        {"", status + " with an empty body"},
        {" \r\n ", status + " with an empty body"},
        {"<html><body>\r\n<h1>Bad gateway</h1>\r\n</body></html>\n",
         status + ": <html><body>  <h1>Bad gateway</h1>  </body></html>"},
        // JSON, but no error object with a message.
        {R"({"url": "/q/"})", status + R"(: {"url": "/q/"})"},
        {R"({"msg": ""})", status + R"(: {"msg": ""})"},
        {R"({"msg": 42})", status + R"(: {"msg": 42})"},
        {"[1, 2]", status + ": [1, 2]"},
        {"null", status + ": null"},
        // An error object cut where the read stopped is not one.
        {R"({"url": "/q/", "msg": "ERROR: x", "detail": "yyy)",
         status + R"(: {"url": "/q/", "msg": "ERROR: x", "detail": "yyy)"},
        // Bytes that are not UTF-8 are replaced; a long body is shown by its first 200 bytes.
        {"bad \xff byte", status + ": bad \xef\xbf\xbd byte"},
        {std::string(300, 'z'), status + ": " + std::string(200, 'z') + "..."},
        {std::string(199, 'z') + "\xc3\xa9", status + ": " + std::string(199, 'z') + "..."},
    };
    for (const auto& c : cases) EXPECT_EQ(serverErrorText(500, c.body), c.text) << c.body;
    EXPECT_EQ(serverErrorText(502, "Bad Gateway"), "The server answered status 502: Bad Gateway");
}

// An answer of a status the request does not expect is always told by its status, then by its error
// object's message or the start of its body.
TEST(StatusErrorText, NamesTheStatusAndTheMessageOrTheStartOfTheBody) {
    const struct {
        int status;
        std::string body;
        std::string text;
    } cases[] = {
        {403, R"({"url": "/services/data/v1.0/query/", "msg": "Forbidden"})", "The server answered status 403: Forbidden"},
        {404, R"({"msg": "Not\nFound"})", "The server answered status 404: Not Found"},
        {404, "<html><body>no such path</body></html>\n",
         "The server answered status 404: <html><body>no such path</body></html>"},
        {405, "", "The server answered status 405 with an empty body"},
        {403, R"({"msg": ""})", R"(The server answered status 403: {"msg": ""})"},
        {502, std::string(300, 'z'), "The server answered status 502: " + std::string(200, 'z') + "..."},
    };
    for (const auto& c : cases) EXPECT_EQ(statusErrorText(c.status, c.body), c.text) << c.body;
}

}  // namespace
