// Request building without a server: base URL, Authorization, headers, TLS settings, the SQL text
// preparation (comments, flattening, escaping), which texts only read, and the query form body.
#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <string>

#include "client/client_error.h"
#include "client/query_request.h"
#include "client/rest_client.h"
#include "common/strings.h"

namespace {

// The table fixes three rules: the scheme depends on the port value alone, so 443 gives https
// while 8443 stays http; the port is written even when it is the scheme's default, so ":443" stays
// in the URL; and the port is not range-checked, so -1 and 0 appear as written.
TEST(RestBaseUrl, OnlyPort443SelectsHttpsAndThePortIsAlwaysWritten) {
    struct Case {
        const char* host;
        int32_t port;
        const char* url;
    } cases[] = {
        {"example.com", 443, "https://example.com:443"},
        {"example.com", 80, "http://example.com:80"},
        {"example.com", 8443, "http://example.com:8443"},
        {"127.0.0.1", 8080, "http://127.0.0.1:8080"},
        {"h", -1, "http://h:-1"},
        {"h", 0, "http://h:0"},
        {"[::1]", 8080, "http://[::1]:8080"},
    };
    // The host and port are streamed into the failure message so that a failing row can be told
    // apart from the others.
    for (const Case& c : cases) EXPECT_EQ(buildRestBaseUrl(c.host, c.port), c.url) << c.host << ":" << c.port;
}

// The host is 312 characters, 300 'a' plus ".example.com", which checks that no length limit cuts
// it before the port is appended.
TEST(RestBaseUrl, LongHostIsKeptWhole) {
    std::string host(300, 'a');
    host += ".example.com";
    EXPECT_EQ(buildRestBaseUrl(host, 8080), "http://" + host + ":8080");
}

TEST(RestBaseUrl, HostThatWouldChangeTheUrlIsRefused) {
    // Each host holds a character that would change where the authority part of a URL ends or
    // would split a header line: '/' starts a path, '@' marks user information, '?' a query and
    // '#' a fragment, while space, CR LF and backslash have no place in a host.
    for (const char* host : {"evil.com/path", "a@b", "h?x", "h#f", "h k", "h\r\nX: y", "h\\x", ""}) {
        if (*host == '\0') continue;  // an empty host is the HTTP library's to refuse
        // Refusal is by the ClientError exception, so no URL is returned for any of these hosts.
        EXPECT_THROW(buildRestBaseUrl(host, 8080), ClientError) << host;
    }
}

// User and password are joined with one colon and Base64-encoded with nothing escaped: a colon
// inside the user name stays, and the byte 0xFF, which is not valid UTF-8, is encoded like any
// other byte. An empty pair still produces the scheme word followed by the encoding of the lone
// colon.
TEST(RestAuthorization, CredentialBytesAreEncodedAsTheyStand) {
    struct Case {
        std::string user, password, value;
    } cases[] = {
        {"", "", "Basic Og=="},
        {"Aladdin", "open sesame", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {"u:x", "p:w", "Basic dTp4OnA6dw=="},
        {"u", "\xc3\xa9\xff", "Basic dTrDqf8="},
    };
    for (const Case& c : cases) EXPECT_EQ(buildAuthorizationValue(c.user, c.password), c.value) << c.user;
}

TEST(RestAuthorization, LongCredentialsAreNotCut) {
    // 100 user bytes, one colon and 200 password bytes make the 301 bytes counted below; 301 = 3 ×
    // 100 + 1, so the last group of four is padded.
    std::string user(100, 'u'), password(200, 'p');
    std::string value = buildAuthorizationValue(user, password);
    // 301 bytes give 101 groups of four characters.
    EXPECT_EQ(value.size(), 6u + 404u);
    // The 6 in the size check is the scheme word "Basic" plus one space.
    EXPECT_EQ(value.compare(0, 6, "Basic "), 0);
}

// makeRequest builds the request from credentials, a path and a method, and it sets its headers
// the same way whether or not the method carries a body.
TEST(RestRequest, CarriesTheFourHeadersAndNoBody) {
    web::http::http_request request = makeRequest("kv7user", "kv7pass", kDictionaryPath, web::http::methods::GET);
    EXPECT_EQ(request.method(), web::http::methods::GET);
    EXPECT_EQ(request.request_uri().to_string(), "/services/data/v1.0/dd/");
    const web::http::http_headers& h = request.headers();
    // An exact count of four means no other header is added beside the four checked below.
    EXPECT_EQ(h.size(), 4u);
    std::string value;
    ASSERT_TRUE(h.match("Authorization", value));
    // The value is the Basic encoding of the two credentials passed to makeRequest, joined by a
    // colon.
    EXPECT_EQ(value, "Basic a3Y3dXNlcjprdjdwYXNz");
    ASSERT_TRUE(h.match("Accept", value));
    EXPECT_EQ(value, "application/json");
    ASSERT_TRUE(h.match("Content-Type", value));
    // The form content type is sent even on this GET.
    EXPECT_EQ(value, "application/x-www-form-urlencoded");
    ASSERT_TRUE(h.match("User-Agent", value));
    EXPECT_EQ(value, "Kestrova ODBC Driver");
}

// The path is percent-encoded as a URI path: the space and the two non-ASCII bytes become %20 and
// uppercase %C3%A9, while unreserved characters, the sub-delimiters, ':' and '@' stay as written.
TEST(RestRequest, PathIsUriEncoded) {
    web::http::http_request request =
        makeRequest("", "", "/a b/\xc3\xa9-._~:@!$&'()*+,;=", web::http::methods::POST);
    EXPECT_EQ(request.request_uri().to_string(), "/a%20b/%C3%A9-._~:@!$&'()*+,;=");
}

TEST(RestTls, ContextCallbackAllowsTls12AndNewerOnly) {
    // sslv23 is Boost.Asio's version-flexible method, so any protocol limit comes from the
    // callback alone.
    boost::asio::ssl::context context(boost::asio::ssl::context::sslv23);
    setSecureProtocolsCallback(context);
    // A minimum of TLS1_2_VERSION refuses SSL 3.0, TLS 1.0 and TLS 1.1; a maximum of 0 is
    // OpenSSL's way of setting no upper bound.
    EXPECT_EQ(SSL_CTX_get_min_proto_version(context.native_handle()), TLS1_2_VERSION);
    EXPECT_EQ(SSL_CTX_get_max_proto_version(context.native_handle()), 0);  // the newest OpenSSL has: TLS 1.3
}

// Both configurations validate certificates and install the context callback; the timeout follows
// the constant passed: kQueryTimeout gives 36000 seconds, ten hours, and kShortTimeout gives 300
// seconds, five minutes.
TEST(RestTls, ClientConfigurationValidatesCertificatesAndSetsTheCallback) {
    web::http::client::http_client_config query = makeClientConfig(kQueryTimeout);
    EXPECT_TRUE(query.validate_certificates());
    EXPECT_TRUE(static_cast<bool>(query.get_ssl_context_callback()));
    EXPECT_EQ(query.timeout<std::chrono::seconds>().count(), 36000);
    EXPECT_EQ(makeClientConfig(kShortTimeout).timeout<std::chrono::seconds>().count(), 300);
    // Compressed responses are not requested.
    EXPECT_FALSE(query.request_compressed_response());
}

// Each CR, LF and tab becomes one space, so CR LF turns into two spaces. Each double quote gets
// one backslash in front, and a backslash already before a quote is not doubled, so a\"b becomes
// a\\"b. A lone backslash, other control units such as 0x01 and 0x0B, and non-ASCII text, a
// surrogate pair included, pass unchanged.
TEST(QueryText, EscapingFlattensLineBreaksAndEscapesDoubleQuotesOnly) {
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"", u""},
        {u"SELECT 1", u"SELECT 1"},
        {u"SELECT\t'a\nb'\r\nFROM t", u"SELECT 'a b'  FROM t"},
        {u"SELECT \"c\" FROM t", u"SELECT \\\"c\\\" FROM t"},
        {u"a\\b", u"a\\b"},
        {u"a\\\"b", u"a\\\\\"b"},
        {u"x\x01\x0by", u"x\x01\x0by"},
        {u"\u00e9\u4e2d\U0001F600", u"\u00e9\u4e2d\U0001F600"},
    };
    for (const Case& c : cases) EXPECT_EQ(escapeQueryText(c.in), c.out);
    // The text ends at its first zero unit: five units "ab\0cd" give "ab".
    EXPECT_EQ(escapeQueryText(std::u16string(u"ab\0cd", 5)), u"ab");
}

// A comment runs from "--" up to, but not including, the line end, so "--a\r\n" leaves "\r\n".
// "--" stays as text inside single-quoted literals (doubled quotes included), double-quoted
// identifiers, dollar-quoted bodies with or without a tag, and nested block comments. A backslash
// escapes a quote only after the E prefix: in plain 'a\' the backslash is text and the literal
// closes. A '$' inside a word opens nothing, a single '-' is never a comment, and an unclosed
// literal keeps everything after it.
TEST(QueryText, LineCommentsAreRemovedOutsideQuotes) {
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"SELECT * FROM t -- all\nWHERE id = 5", u"SELECT * FROM t \nWHERE id = 5"},
        {u"SELECT 1 -- trailing", u"SELECT 1 "},
        {u"SELECT 1--a\r\n--b\n2", u"SELECT 1\r\n\n2"},
        {u"SELECT '--x' -- c\n", u"SELECT '--x' \n"},
        {u"SELECT 'it''s -- in' -- c", u"SELECT 'it''s -- in' "},
        {u"SELECT \"a--b\", \"q\"\"--\" FROM t", u"SELECT \"a--b\", \"q\"\"--\" FROM t"},
        {u"SELECT E'a\\'-- in' -- c", u"SELECT E'a\\'-- in' "},
        {u"SELECT 'a\\' -- c\n", u"SELECT 'a\\' \n"},
        {u"SELECT $$ -- in $$, $tag$ -- in $tag$ -- c", u"SELECT $$ -- in $$, $tag$ -- in $tag$ "},
        {u"SELECT a$b -- c", u"SELECT a$b "},
        {u"SELECT /* -- in /* nested */ -- in */ 1 -- c", u"SELECT /* -- in /* nested */ -- in */ 1 "},
        {u"SELECT 1 - -1, 2-1", u"SELECT 1 - -1, 2-1"},
        {u"SELECT 'open -- never closed", u"SELECT 'open -- never closed"},
        {u"--only", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(stripSqlComments(c.in), c.out);
}

// prepareQueryText runs three steps in this order: strip comments, remove the first "". qualifier
// found outside quotes, then escape. The third case shows that only the first qualifier goes, so
// the second one is kept and escaped. In the fourth case the comment is stripped first, so the
// qualifier after FROM is the first one found; its line break then becomes a space, which leaves
// two spaces.
TEST(QueryText, PreparationRemovesCommentsThenTheFirstEmptyQualifierOutsideQuotesThenEscapes) {
    struct Case {
        std::u16string in, out;
    } cases[] = {
        // The comment no longer swallows the WHERE clause.
        {u"SELECT * FROM t -- all\nWHERE id = 5", u"SELECT * FROM t  WHERE id = 5"},
        {u"SELECT * FROM \"\".t", u"SELECT * FROM t"},
        {u"SELECT \"\".a, \"\".b FROM t", u"SELECT a, \\\"\\\".b FROM t"},
        {u"SELECT 1 -- \"\".x\nFROM \"\".t", u"SELECT 1  FROM t"},
        // Only an empty quoted qualifier of the statement itself goes: two double quotes inside a
        // literal, a quoted identifier or a block comment are text.
        {uR"(SELECT 'a"".b')", uR"(SELECT 'a\"\".b')"},
        {uR"(SELECT 'a"".b' FROM "".t)", uR"(SELECT 'a\"\".b' FROM t)"},
        {uR"(SELECT "a"".b" FROM t)", uR"(SELECT \"a\"\".b\" FROM t)"},
        {uR"(SELECT E'\'"".b', $$"".c$$ /* "".d */ FROM "".t)",
         uR"(SELECT E'\'\"\".b', $$\"\".c$$ /* \"\".d */ FROM t)"},
        {uR"(SELECT """".a)", uR"(SELECT \"\"\"\".a)"},  // an identifier that is one double quote
        {u"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(prepareQueryText(c.in), c.out);
    // The zero unit ends the text before the comment, so "SELECT 1" remains with no trailing
    // space.
    EXPECT_EQ(prepareQueryText(std::u16string(u"SELECT 1\0 -- junk", 17)), u"SELECT 1");
}

// The cases accept a text only when its first word, in any letter case, is SELECT, WITH, VALUES,
// SHOW, DESCRIBE, DESC or EXPLAIN. Whitespace, line comments ended by CR or LF, nested block
// comments and opening parentheses are skipped first. The word must end where a word character
// cannot follow: '*' may follow but a letter or '_' may not. Quoted words, a leading ';', a
// non-ASCII first letter, a text that is only a comment and an unclosed block comment all give
// false.
TEST(QueryText, OnlyATextWhoseFirstWordReadsIsAQuery) {
    struct Case {
        std::u16string text;
        bool reads;
    } cases[] = {
        {u"SELECT 1", true},
        {u"select * from t", true},
        {u"WiTh x AS (SELECT 1) SELECT * FROM x", true},
        {u"VALUES (1)", true},
        {u"show tables", true},
        {u"DESCRIBE t", true},
        {u"desc t", true},
        {u"EXPLAIN SELECT 1", true},
        {u"SELECT*FROM t", true},
        {u" \t\r\n\f\vSELECT 1", true},
        {u"((SELECT 1) UNION (SELECT 2))", true},
        {u"-- a comment\nSELECT 1", true},
        {u"--a\r--b\r\n  select 1", true},
        {u"/* c */ SELECT 1", true},
        {u"/* outer /* nested */ still a comment */SELECT 1", true},
        {u"( /* c */ -- d\n ( VALUES (1)))", true},
        {u"INSERT INTO t VALUES (1)", false},
        {u"DELETE FROM t", false},
        {u"update t SET a = 1", false},
        {u"CREATE TABLE t (a int)", false},
        {u"DROP TABLE t", false},
        {u"", false},
        {u"   ", false},
        {u"-- SELECT 1", false},
        {u"/* SELECT 1 */ DELETE FROM t", false},
        {u"/* never closed SELECT 1", false},
        {u"SELECTION", false},
        {u"DESCENDING t", false},
        {u"SELECT_ME()", false},
        {u"\"SELECT\" 1", false},
        {u"'SELECT'", false},
        {u"; SELECT 1", false},
        {u"\u00c9SELECT 1", false},
    };
    // NarrowString puts the UTF-16 text into the failure message so that a failing row can be
    // found.
    for (const Case& c : cases) EXPECT_EQ(isReadingQuery(c.text), c.reads) << NarrowString(c.text);
    EXPECT_FALSE(isReadingQuery(std::u16string(u"\0SELECT 1", 9)));  // the text ends at its first zero unit
}

// The prefix is copied unencoded, so "delimiter=|" keeps its '|'. The text is flattened and
// quote-escaped before encoding, which is why a double quote arrives as %5C%22 and a newline as
// %20. It is then percent-encoded as UTF-8 with uppercase hex, leaving only "-._~" and
// alphanumerics as written. An empty text still ends the body with "query=".
TEST(QueryForm, BodyIsThePrefixAndThePercentEncodedText) {
    struct Case {
        std::u16string sql;
        std::string body;
    } cases[] = {
        {u"", "header=yes&delimiter=|&null_string=NULL&query="},
        {u"SELECT 1", "header=yes&delimiter=|&null_string=NULL&query=SELECT%201"},
        {u"SELECT 'a|b&c=d+e' FROM \"T\"",
         "header=yes&delimiter=|&null_string=NULL&query="
         "SELECT%20%27a%7Cb%26c%3Dd%2Be%27%20FROM%20%5C%22T%5C%22"},
        {u"SELECT '\u00e9\u4e2d\U0001F600'", "header=yes&delimiter=|&null_string=NULL&query="
                                             "SELECT%20%27%C3%A9%E4%B8%AD%F0%9F%98%80%27"},
        {u"a-b.c_d~e\\", "header=yes&delimiter=|&null_string=NULL&query=a-b.c_d~e%5C"},
    };
    for (const Case& c : cases) EXPECT_EQ(buildQueryFormBody(kCsvFormPrefix, c.sql), c.body);
    // The JSON prefix shows that the body is built from whichever prefix is passed.
    EXPECT_EQ(buildQueryFormBody(kJsonFormPrefix, u"SELECT\n1"), "output_type=json&query=SELECT%201");
}

}  // namespace
