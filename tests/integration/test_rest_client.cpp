// The server client against the reference server: what goes on the wire, status handling, content
// codings, the data dictionary and project requests, and every fault switch of the server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/answer_status.h"
#include "client/dictionary_request.h"
#include "client/query_request.h"
#include "client/response_reader.h"
#include "common/strings.h"
#include "plain_queries.h"
#include "refserver_access.h"

namespace {

using refserver::FaultScope;
using refserver::kHost;
using refserver::kPassword;
using refserver::kUser;
using refserver::LastHeader;
using refserver::LastRequest;

const char16_t kAllTypesSql[] = u"SELECT * FROM all_types ORDER BY id";
const char kAllTypesAnswer[] =
    "id|c_bigint|c_integer|c_smallint|c_numeric|c_double|c_boolean|c_varchar|c_text|c_date|c_timestamp\n"
    "1|1|10|100|1.5|0.25|T|alpha|first row|2019-05-31|2019-05-31 12:34:56.123+08\n"
    "2|9223372036854775807|2147483647|32767|12345.6789|1234.5|F|beta|second row|2000-02-29|"
    "2000-02-29 23:59:59.999999+08\n"
    "3|0|0|0|0|0|T|gamma|third row|1970-01-01|1970-01-01 00:00:00+08\n"
    "4|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL\n";

// The text of the failure that a call raises; fails the test when it raises nothing.
template <class Call>
std::string FailureOf(Call&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    ADD_FAILURE() << "no exception";
    return {};
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

struct QueryTest : refserver::RefServerTest {
    std::u16string Query(std::u16string_view sql, int32_t& ok, const char* password = kPassword) {
        return restQuery(sql, kHost, port, kUser, password, ok);
    }
    std::string QueryFailure(std::u16string_view sql, const char* password = kPassword) {
        return FailureOf([&] {
            int32_t ok = -1;
            Query(sql, ok, password);
        });
    }
};

TEST_F(QueryTest, AnswerArrivesGzippedAndDecoded) {
    int32_t ok = -1;
    std::u16string text = Query(kAllTypesSql, ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(text, WidenString(kAllTypesAnswer));

    int32_t ok2 = -1;
    QueryAnswer raw = restQueryAnswer(kAllTypesSql, kHost, port, kUser, kPassword, ok2);
    EXPECT_EQ(ok2, 1);
    EXPECT_EQ(raw.contentEncoding, "gzip");
    ASSERT_GE(raw.bytes.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(raw.bytes[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(raw.bytes[1]), 0x8b);
    // The received form goes straight to the reader that inflates as it reads.
    std::unique_ptr<SQLResponse> rs = parseRestAnswer(ok2, raw.contentEncoding, std::move(raw.bytes));
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->rowCount(), 4u);
    EXPECT_EQ(rs->columnCount(), 11u);
}

TEST_F(QueryTest, RequestOnTheWireCarriesTheFormAndHeadersAndNothingElse) {
    int32_t ok = -1;
    Query(u"SELECT \"c_varchar\", 'a|b' AS x\n  FROM all_types -- every row\nWHERE id = 1", ok);
    ASSERT_EQ(ok, 1);
    web::json::value last = LastRequest();
    EXPECT_EQ(last.at("method").as_string(), "POST");
    EXPECT_EQ(last.at("path").as_string(), "/services/data/v1.0/query/");
    EXPECT_EQ(LastHeader(last, "Authorization"), "Basic a3Y3dXNlcjprdjdwYXNz");
    EXPECT_EQ(LastHeader(last, "Accept"), "application/json");
    EXPECT_EQ(LastHeader(last, "Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(LastHeader(last, "User-Agent"), "Kestrova ODBC Driver");
    EXPECT_EQ(LastHeader(last, "Accept-Encoding"), "gzip,deflate");
    EXPECT_EQ(last.at("body").as_string(),
              "header=yes&delimiter=|&null_string=NULL&query="
              "SELECT%20%5C%22c_varchar%5C%22%2C%20%27a%7Cb%27%20AS%20x%20%20%20FROM%20all_types%20%20WHERE%20id%20%3D%201");
    // The server sees the flattened SQL with its WHERE clause; no project or other field is sent.
    EXPECT_EQ(last.at("sql").as_string(), "SELECT \"c_varchar\", 'a|b' AS x   FROM all_types  WHERE id = 1");
    web::json::object form = last.at("form").as_object();
    std::vector<std::string> fields;
    for (const auto& member : form) fields.push_back(member.first);
    std::sort(fields.begin(), fields.end());
    EXPECT_EQ(fields, (std::vector<std::string>{"delimiter", "header", "null_string", "query"}));
}

TEST_F(QueryTest, CommentNoLongerSwallowsTheRestOfTheStatement) {
    int32_t ok = -1;
    std::u16string text = Query(u"SELECT id FROM all_types -- all of them?\nWHERE id = 3", ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(text, u"id\n3\n");
}

TEST_F(QueryTest, JsonFormAsksForJson) {
    int32_t ok = -1;
    std::u16string text = restQueryJson(u"SELECT id, c_varchar FROM all_types WHERE id = 1", kHost, port, kUser,
                                        kPassword, ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(text, u"[{\"id\":1,\"c_varchar\":\"alpha\"}]");
    EXPECT_EQ(LastRequest().at("form").at("output_type").as_string(), "json");
}

TEST_F(QueryTest, NonAsciiTextsTravelBothWays) {
    int32_t ok = -1;
    std::u16string text = Query(u"SELECT body FROM texts WHERE label IN ('bmp', 'astral') AND '\u00e9' = '\u00e9' "
                                u"ORDER BY id",
                                ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(text, u"body\n\u03a9\u03bc\u03ad\u03b3\u03b1 \u04a9 \u65e5\u672c\u8a9e\n\U0001F600 \U0001D11E \U00020000\n");
    EXPECT_EQ(LastRequest().at("sql").as_string(),
              "SELECT body FROM texts WHERE label IN ('bmp', 'astral') AND '\xc3\xa9' = '\xc3\xa9' ORDER BY id");
}

TEST_F(QueryTest, LargeAnswerArrivesWhole) {
    int32_t ok = -1;
    std::u16string text = Query(u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 300000) "
                                u"SELECT x, 'row ' || x AS label FROM c",
                                ok);
    ASSERT_EQ(ok, 1);
    size_t lines = 0;
    for (char16_t c : text) lines += c == u'\n';
    EXPECT_EQ(lines, 300001u);
    EXPECT_EQ(text.substr(text.size() - 19), u"\n300000|row 300000\n");
}

// What a road to a result set gives: the ok flag and every cell, or the failure text.
template <class Road>
std::string ResultOf(Road&& road) {
    try {
        int32_t ok = -1;
        std::unique_ptr<SQLResponse> rs = road(ok);
        std::string out = "ok=" + std::to_string(ok);
        if (!rs) return out + " none";
        out += " columns=" + std::to_string(rs->columnCount()) + " rows=" + std::to_string(rs->rowCount());
        for (const ColumnMeta& meta : rs->columnMetas) out += " " + meta.name + ":" + std::to_string(meta.columnType);
        for (size_t r = 0; r < rs->rowCount(); ++r) {
            out += '\n';
            for (size_t c = 0; c < rs->columnCount(); ++c) out += std::string(rs->cell(r, c).view()) + "|";
        }
        return out;
    } catch (const std::exception& e) {
        return std::string("failed: ") + e.what();
    }
}

// The answer read while it is received gives what the whole received body gives, under every fault
// switch of the server, for an answer of one piece and for one of many.
TEST_F(QueryTest, AnswerReadWhileReceivedAgreesWithTheWholeBody) {
    const std::u16string large = u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 50000) "
                                 u"SELECT x, 'row ' || x AS label, x * 0.5 AS half FROM c";
    const char* faults[] = {"",           "gzip-truncated", "gzip-corrupt", "gzip-badcrc", "gzip-plain",
                            "gzip-concat", "gzip-upper",     "deflate",      "deflate-raw", "bom",
                            "empty-body", "errors-as-200",  "short-body",   "close",       "reset",
                            "401",        "403",            "404",          "500",         "500-text"};
    // Faults that change the body of an answer also meet the answer of many pieces.
    const std::string bodyFaults = " gzip-truncated gzip-corrupt gzip-badcrc gzip-concat deflate-raw bom short-body ";
    for (const char* name : faults) {
        std::unique_ptr<FaultScope> scope;
        if (*name != '\0') scope = std::make_unique<FaultScope>(name);
        std::vector<std::u16string> sqls = {kAllTypesSql, u"SELECT * FROM nope"};
        if (*name == '\0' || bodyFaults.find(std::string(" ") + name + " ") != std::string::npos) sqls.push_back(large);
        for (const std::u16string& sql : sqls) {
            std::string whole = ResultOf([&](int32_t& ok) {
                QueryAnswer raw = restQueryAnswer(sql, kHost, port, kUser, kPassword, ok);
                return parseRestAnswer(ok, raw.contentEncoding, std::move(raw.bytes));
            });
            std::string streamed =
                ResultOf([&](int32_t& ok) { return restQueryResult(sql, kHost, port, kUser, kPassword, ok); });
            EXPECT_EQ(streamed, whole) << "fault " << name << ", " << NarrowString(sql).substr(0, 30);
            if (*name == '\0' && sql == large) {
                EXPECT_EQ(streamed.substr(0, 56), "ok=1 columns=3 rows=50000 x:-5 label:-10 half:2\n1|row 1|");
            }
        }
    }
}

TEST_F(QueryTest, SqlErrorIsStatus500WithTheJsonBody) {
    int32_t ok = -1;
    std::u16string text = Query(u"SELECT * FROM nope", ok);
    EXPECT_EQ(ok, 0);
    web::json::value error = web::json::value::parse(NarrowString(text));
    EXPECT_EQ(error.at("msg").as_string(), "ERROR: no such table: nope");
    EXPECT_EQ(error.at("url").as_string(), "/services/data/v1.0/query/");
}

TEST_F(QueryTest, SqlErrorAsStatus200IsAnErrorText) {
    FaultScope fault("errors-as-200");
    int32_t ok = -1;
    EXPECT_EQ(Query(u"SELECT * FROM nope", ok), u"ERROR: no such table: nope");
    EXPECT_EQ(ok, 1);
}

// A refused login keeps its own text; any other unexpected status is told by the status and the
// server's message, on both roads.
TEST_F(QueryTest, UnexpectedStatusesSayTheStatusAndTheMessage) {
    EXPECT_EQ(QueryFailure(kAllTypesSql, "wrong"), "Unknown exception in rest query with return code 401");
    {
        FaultScope fault("401");
        EXPECT_EQ(QueryFailure(kAllTypesSql), "Unknown exception in rest query with return code 401");
    }
    for (const char* status : {"403", "404"}) {
        FaultScope fault(status);
        const std::string expected = std::string("The server answered status ") + status + ": " +
                                     (status == std::string("403") ? "Forbidden" : "Not Found");
        EXPECT_EQ(QueryFailure(kAllTypesSql), expected);
        EXPECT_EQ(ResultOf([&](int32_t& ok) { return restQueryResult(kAllTypesSql, kHost, port, kUser, kPassword, ok); }),
                  "failed: " + expected);
    }
}

// No redirect is followed, whatever its status: the failure names the status and the Location, and the
// place that the Location names never sees the request, nor its Authorization.
TEST_F(QueryTest, RedirectsAreRefusedAndNeverFollowed) {
    const std::string location = "http://127.0.0.1:" + std::to_string(port) + "/moved";
    for (const char* status : {"301", "302", "303", "307", "308"}) {
        FaultScope fault(std::string("redirect=") + status);
        auto expected = [&](const char* path) {
            return std::string("The server answered status ") + status + ", a redirect to " + location + path +
                   "; redirects are not followed: check the SERVER and PORT settings";
        };
        EXPECT_EQ(QueryFailure(kAllTypesSql), expected("/services/data/v1.0/query/"));
        EXPECT_EQ(ResultOf([&](int32_t& ok) { return restQueryResult(kAllTypesSql, kHost, port, kUser, kPassword, ok); }),
                  "failed: " + expected("/services/data/v1.0/query/"));
        EXPECT_EQ(FailureOf([&] { restGetMeta(kHost, port, kUser, kPassword); }), expected("/services/data/v1.0/dd/"));
    }
    EXPECT_EQ(refserver::Control(web::http::methods::GET, "faults").at("requests").at("moved").as_integer(), 0);
}

// A server error is told by its error object's message, else by its status and the start of its body:
// at query time (on both roads) as at login.
TEST_F(QueryTest, ServerErrorsSayWhatTheServerAnswered) {
    const std::string html =
        "The server answered status 500: <html><body><h1>500 Internal Server Error</h1></body></html>";
    const std::string empty = "The server answered status 500 with an empty body";
    const struct {
        const char* fault;
        std::string query;  // empty: the fault leaves queries alone
        std::string login;
    } cases[] = {
        {"500", "ERROR: injected server error", "ERROR: injected server error"},
        {"500-text", html, html},
        {"500-empty", empty, empty},
        {"dd-content-type", "",
         "The data dictionary answer is not JSON: its content type is text/plain; charset=utf-8"},
    };
    for (const auto& c : cases) {
        FaultScope fault(c.fault);
        if (!c.query.empty()) {
            EXPECT_EQ(ResultOf([&](int32_t& ok) {
                          return restQueryResult(kAllTypesSql, kHost, port, kUser, kPassword, ok);
                      }),
                      "failed: " + c.query) << c.fault;
            EXPECT_EQ(ResultOf([&](int32_t& ok) {
                          QueryAnswer raw = restQueryAnswer(kAllTypesSql, kHost, port, kUser, kPassword, ok);
                          return parseRestAnswer(ok, raw.contentEncoding, std::move(raw.bytes));
                      }),
                      "failed: " + c.query) << c.fault;
        }
        EXPECT_EQ(FailureOf([&] { restGetMeta(kHost, port, kUser, kPassword); }), c.login) << c.fault;
    }
    // A 401 at query time is a refusal of the credentials.
    try {
        int32_t ok = -1;
        restQueryResult(kAllTypesSql, kHost, port, kUser, "wrong", ok);
        ADD_FAILURE() << "the query went through with a wrong password";
    } catch (const ClientError& e) {
        EXPECT_EQ(e.kind, ClientFailure::LoginRefused) << e.what();
    }
}

// Growth of this process's peak resident memory while `call` runs, in KiB (the peak is reset first);
// -1 where the peak cannot be reset.
template <class Call>
long PeakMemoryGrowthKiB(Call&& call) {
    auto status = [](const char* field) {
        std::ifstream in("/proc/self/status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
        }
        return -1L;
    };
    const long before = status("VmRSS:");
    if (!(std::ofstream("/proc/self/clear_refs") << "5" << std::flush)) return -1;
    call();
    return status("VmHWM:") - before;
}

// Of an error answer only the start is read, however large its body: a 1 GiB JSON error object on 500
// and a 1 GiB "ERROR:" text on 200 (both gzip, as the query asks) and a 256 MiB plain error body at
// login keep memory within a few MiB.
TEST_F(QueryTest, HugeErrorBodiesAreReadOnlyAsFarAsTheirMessage) {
    const std::string objectStart = "The server answered status 500: {\"url\": \"/services/data/v1.0/";
    std::string failure;
    long growth = PeakMemoryGrowthKiB([&] {
        FaultScope fault("500-huge");
        failure = ResultOf([&](int32_t& ok) {
            return restQueryResult(kAllTypesSql, kHost, port, kUser, kPassword, ok);
        });
    });
    EXPECT_TRUE(StartsWith(failure, "failed: " + objectStart + "query/\", \"msg\": \"ERROR: injected huge server "
                                                                "error\", \"detail\": \"xxxx"))
        << failure.substr(0, 300);
    EXPECT_EQ(failure.size(), std::string("failed: The server answered status 500: ").size() + 200 + 3);
    EXPECT_LT(growth, 16 * 1024) << "KiB";

    growth = PeakMemoryGrowthKiB([&] {
        FaultScope fault("error-text-huge");
        failure = ResultOf([&](int32_t& ok) {
            return restQueryResult(kAllTypesSql, kHost, port, kUser, kPassword, ok);
        });
    });
    EXPECT_TRUE(StartsWith(failure, "failed: ERROR: injected huge error text xxxx")) << failure.substr(0, 300);
    EXPECT_EQ(failure.size(), std::string("failed: ").size() + kErrorBodyLimit);
    EXPECT_LT(growth, 16 * 1024) << "KiB";

    growth = PeakMemoryGrowthKiB([&] {
        FaultScope fault("500-huge=268435456@dd");
        failure = FailureOf([&] { restGetMeta(kHost, port, kUser, kPassword); });
    });
    EXPECT_TRUE(StartsWith(failure, objectStart + "dd/\", \"msg\"")) << failure.substr(0, 300);
    EXPECT_LT(growth, 16 * 1024) << "KiB";
}

// The announced length of an answer is a hint, not a reservation: an answer that announces 2^40 bytes
// over a short body is not reserved for, and, since its body ends before the announced length, it is a
// broken transfer (a failure of the link), not a short result.
TEST_F(QueryTest, AnnouncedLengthIsAHintAndAShortBodyIsABrokenTransfer) {
    FaultScope fault("huge-length");
    for (const char* sql : {"SELECT 1", "SELECT * FROM nope"}) {
        try {
            int32_t ok = -1;
            restQueryResult(WidenString(sql), kHost, port, kUser, kPassword, ok);
            ADD_FAILURE() << sql << ": the short body was taken for the whole answer";
        } catch (const ClientError& e) {
            EXPECT_EQ(e.kind, ClientFailure::Unreachable) << sql << ": " << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << sql << ": " << e.what();
        }
    }
}

TEST_F(QueryTest, Status500IsHandedBackWhateverItsBody) {
    {
        FaultScope fault("500");
        int32_t ok = -1;
        std::u16string text = Query(kAllTypesSql, ok);
        EXPECT_EQ(ok, 0);
        EXPECT_NE(text.find(u"ERROR: injected server error"), std::u16string::npos);
    }
    {
        FaultScope fault("500-text");
        int32_t ok = -1;
        std::u16string text = Query(kAllTypesSql, ok);
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(text.rfind(u"<html>", 0), 0u);
    }
}

TEST_F(QueryTest, BrokenGzipBodiesFail) {
    for (const char* name : {"gzip-truncated", "gzip-corrupt", "gzip-badcrc", "gzip-plain"}) {
        FaultScope fault(name);
        EXPECT_EQ(QueryFailure(kAllTypesSql), "gzip decompress failed") << name;
    }
}

TEST_F(QueryTest, EveryContentCodingOfTheAnswerIsDecoded) {
    // gzip in upper case and the two forms of deflate.
    for (const char* name : {"gzip-upper", "deflate", "deflate-raw"}) {
        FaultScope fault(name);
        int32_t ok = -1;
        EXPECT_EQ(Query(kAllTypesSql, ok), WidenString(kAllTypesAnswer)) << name;
        EXPECT_EQ(ok, 1);
    }
    // Two gzip members are read as gzip readers read them: one after the other.
    FaultScope fault("gzip-concat");
    int32_t ok = -1;
    EXPECT_EQ(Query(kAllTypesSql, ok), WidenString(std::string(kAllTypesAnswer) + kAllTypesAnswer));
}

TEST_F(QueryTest, BytesFormIsTheInflatedUtf8Answer) {
    int32_t ok = -1;
    EXPECT_EQ(restQueryBytes(kAllTypesSql, kHost, port, kUser, kPassword, ok), kAllTypesAnswer);
    EXPECT_EQ(ok, 1);
    for (const char* name : {"deflate", "gzip-upper"}) {
        FaultScope fault(name);
        EXPECT_EQ(restQueryBytes(kAllTypesSql, kHost, port, kUser, kPassword, ok), kAllTypesAnswer) << name;
    }
    FaultScope fault("gzip-truncated");
    EXPECT_EQ(FailureOf([&] { restQueryBytes(kAllTypesSql, kHost, port, kUser, kPassword, ok); }),
              "gzip decompress failed");
}

TEST_F(QueryTest, ByteOrderMarkStaysAsFirstUnit) {
    FaultScope fault("bom");
    int32_t ok = -1;
    EXPECT_EQ(Query(kAllTypesSql, ok), u"\uFEFF" + WidenString(kAllTypesAnswer));
}

TEST_F(QueryTest, EmptyBodyGivesEmptyText) {
    FaultScope fault("empty-body");
    int32_t ok = -1;
    EXPECT_EQ(Query(kAllTypesSql, ok), u"");
    EXPECT_EQ(ok, 1);
}

TEST_F(QueryTest, SlowAnswerIsWaitedFor) {
    FaultScope fault("slow=1");
    auto start = std::chrono::steady_clock::now();
    int32_t ok = -1;
    EXPECT_EQ(Query(kAllTypesSql, ok), WidenString(kAllTypesAnswer));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

TEST_F(QueryTest, ClosedOrResetConnectionIsWrapped) {
    for (const char* name : {"close", "reset"}) {
        FaultScope fault(name);
        std::string failure = QueryFailure(kAllTypesSql);
        EXPECT_TRUE(StartsWith(failure, "An exception is throw Error message: ")) << name << ": " << failure;
        EXPECT_GT(failure.size(), std::string("An exception is throw Error message: ").size()) << name;
    }
}

TEST_F(QueryTest, ShortBodyFailsWithoutPartialText) {
    FaultScope fault("short-body");
    std::string failure = QueryFailure(kAllTypesSql);
    EXPECT_FALSE(failure.empty());
    EXPECT_FALSE(StartsWith(failure, "An exception is throw Error message: ")) << failure;
}

TEST_F(QueryTest, RefusedConnectionIsWrapped) {
    int32_t ok = -1;
    std::string failure = FailureOf([&] { restQuery(kAllTypesSql, kHost, 1, kUser, kPassword, ok); });
    EXPECT_TRUE(StartsWith(failure, "An exception is throw Error message: ")) << failure;
}

struct DictionaryTest : refserver::RefServerTest {
    std::string MetaFailure(const char* password = kPassword) {
        return FailureOf([&] { restGetMeta(kHost, port, kUser, password); });
    }
};

TEST_F(DictionaryTest, DictionaryListsEveryViewWithItsColumns) {
    std::unique_ptr<Metadata> meta = restGetMeta(kHost, port, kUser, kPassword);
    ASSERT_TRUE(meta);
    std::vector<std::string> names;
    for (const MetadataTable& t : meta->metaTables) names.push_back(t.TABLE_NAME);
    // The two unicode views differ only above U+00FF and stay two distinct names.
    EXPECT_EQ(names, (std::vector<std::string>{"all_types", "empty_table", "every_type", "number_forms", "texts",
                                               "unicode_base", "unicode_\xce\xa9", "unicode_\xd2\xa9", "v_all_types",
                                               "v_every_type", "v_texts"}));
    ASSERT_FALSE(meta->metaColumns.empty());
    const MetadataColumn& first = meta->metaColumns.front();
    EXPECT_EQ(first.TABLE_NAME, "all_types");
    EXPECT_EQ(first.COLUMN_NAME, "id");
    EXPECT_EQ(first.TYPE_NAME, "bigint");
    EXPECT_EQ(first.DATA_TYPE, -5);
    EXPECT_EQ(meta->metaTables.front().REMARKS, "Every server type; row 4 holds NULLs");

    web::json::value last = LastRequest();
    EXPECT_EQ(last.at("method").as_string(), "GET");
    EXPECT_EQ(last.at("body").as_string(), "");
    EXPECT_EQ(LastHeader(last, "Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(LastHeader(last, "User-Agent"), "Kestrova ODBC Driver");
    EXPECT_EQ(LastHeader(last, "Accept-Encoding"), "(absent)");
}

TEST_F(DictionaryTest, StatusesGiveTheirMessages) {
    EXPECT_EQ(MetaFailure("wrong"), "Username/Password Unauthorized.");
    {
        FaultScope fault("401");
        EXPECT_EQ(MetaFailure(), "Username/Password Unauthorized.");
    }
    for (const char* status : {"403", "404"}) {
        FaultScope fault(status);
        EXPECT_EQ(MetaFailure(), std::string("REST request(getmeta) Invalid Response status code : ") + status);
    }
    {
        FaultScope fault("500");
        EXPECT_EQ(MetaFailure(), "ERROR: injected server error");
    }
}

TEST_F(DictionaryTest, AnswersThatAreNotJsonFailInTheJsonReader) {
    for (const char* name : {"500-text", "dd-content-type", "dd-bad-json"}) {
        FaultScope fault(name);
        std::string failure = MetaFailure();
        EXPECT_FALSE(failure.empty()) << name;
        EXPECT_EQ(failure.find("ERROR: injected"), std::string::npos) << name;
    }
}

TEST_F(DictionaryTest, TransportFailuresPassOutUnwrapped) {
    for (const char* name : {"close", "reset"}) {
        FaultScope fault(name);
        std::string failure = MetaFailure();
        EXPECT_FALSE(failure.empty()) << name;
        EXPECT_FALSE(StartsWith(failure, "An exception is throw")) << failure;
    }
    EXPECT_FALSE(FailureOf([&] { restGetMeta(kHost, 1, kUser, kPassword); }).empty());
}

TEST_F(DictionaryTest, SlowDictionaryIsWaitedFor) {
    FaultScope fault("slow=1");
    EXPECT_TRUE(restGetMeta(kHost, port, kUser, kPassword));
}

TEST_F(DictionaryTest, AuthenticateReportsOnlyStatus200AsTrue) {
    EXPECT_TRUE(restAuthenticate(kHost, port, kUser, kPassword));
    EXPECT_EQ(LastRequest().at("path").as_string(), "/zarvo/api/projects");
    EXPECT_FALSE(restAuthenticate(kHost, port, kUser, "wrong"));
    for (const char* status : {"403", "500", "500-text"}) {
        FaultScope fault(status);
        EXPECT_FALSE(restAuthenticate(kHost, port, kUser, kPassword)) << status;
    }
    EXPECT_FALSE(FailureOf([&] { restAuthenticate(kHost, 1, kUser, kPassword); }).empty());
}

TEST_F(DictionaryTest, ProjectListAppendsNamesInOrder) {
    std::vector<std::string> names{"kept"};
    restListProjects(kHost, port, kUser, kPassword, names);
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "demo", "analytics", "projekt_\xce\xa9"}));
}

TEST_F(DictionaryTest, ProjectListFailures) {
    auto failure = [&](const char* password, std::vector<std::string> names = {}) {
        return FailureOf([&] { restListProjects(kHost, port, kUser, password, names); });
    };
    EXPECT_EQ(failure("wrong"), "REST request(listproject) Invalid Response status code : 401");
    {
        FaultScope fault("projects-empty");
        EXPECT_EQ(failure(kPassword), "There is no project available in this server");
        std::vector<std::string> names{"earlier"};
        restListProjects(kHost, port, kUser, kPassword, names);  // names held before count
        EXPECT_EQ(names.size(), 1u);
    }
    {
        FaultScope fault("404");
        EXPECT_EQ(failure(kPassword), "REST request(listproject) Invalid Response status code : 404");
    }
    {
        FaultScope fault("500");
        EXPECT_EQ(failure(kPassword), "ERROR: injected server error");
    }
}

}  // namespace
