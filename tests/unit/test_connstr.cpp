// Connection strings split into pairs, the password masked for log lines, and the connection
// properties stored and checked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/log.h"
#include "core/connstr.h"
#include "core/handles.h"
#include "platform/messagebox.h"
#include "temp_log.h"

namespace {

// One pair as the test expects it; a null value is written as kNone.
constexpr const char* kNone = "<null>";
using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs Flatten(const std::vector<ConnStrKV>& kvs) {
    Pairs out;
    for (const ConnStrKV& kv : kvs) out.emplace_back(kv.key.get(), kv.value ? kv.value.get() : kNone);
    return out;
}

struct ParseCase {
    const char* name;
    std::string text;
    Pairs expected;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

// Each case is parsed twice, once as a NUL-terminated text (SQL_NTS) and once with its exact byte
// count, and both results must match the same expected pairs. A return of 0 means the text parsed;
// 1 means it is malformed.
TEST_P(ParseTest, SplitsIntoPairs) {
    const ParseCase& c = GetParam();
    std::vector<ConnStrKV> pairs;
    ASSERT_EQ(ParseConnStr(c.text.c_str(), SQL_NTS, pairs), 0);
    EXPECT_EQ(Flatten(pairs), c.expected);
    // The same text handed with its exact length parses alike.
    std::vector<ConnStrKV> counted;
    ASSERT_EQ(ParseConnStr(c.text.data(), static_cast<int>(c.text.size()), counted), 0);
    EXPECT_EQ(Flatten(counted), c.expected);
}

// The lambda makes each case's name part of the generated test name, so every ParseCase name must
// be unique and use only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseTest,
    ::testing::Values(
        ParseCase{"Empty", "", {}},
        ParseCase{"DriverString",
                  "DRIVER={Kestrova ODBC Driver};SERVER=h.example;PORT=8443;UID=u;PWD=secret",
                  {{"DRIVER", "Kestrova ODBC Driver"}, {"SERVER", "h.example"}, {"PORT", "8443"}, {"UID", "u"},
                   {"PWD", "secret"}}},
        // The password is the last pair and the string ends every pair with ";": the final ";" is
        // not part of the password.
        ParseCase{"PasswordLastWithFinalSemicolon",
                  "DRIVER={X};SERVER=h;UID=u;PWD=secret;",
                  {{"DRIVER", "X"}, {"SERVER", "h"}, {"UID", "u"}, {"PWD", "secret"}}},
        ParseCase{"OnlyOneFinalSemicolonDropped", "PWD=se;;", {{"PWD", "se;"}}},
        ParseCase{"PasswordOfOnlyASemicolonIsEmpty", "UID=u;PWD=;", {{"UID", "u"}, {"PWD", kNone}}},
        ParseCase{"PasswordWithSemicolonBeforeServer",
                  "UID=u;PWD=a;b=c;server=h;PORT=1",
                  {{"UID", "u"}, {"PWD", "a;b=c"}, {"server", "h"}, {"PORT", "1"}}},
        ParseCase{"PasswordEmptyBeforeServer", "PWD=;SERVER=h", {{"PWD", kNone}, {"SERVER", "h"}}},
        // An unbraced password ends before any of the driver's own keys, in any case and with blanks.
        ParseCase{"PasswordEndsBeforeTheDriversKeys",
                  "SERVER=h;PWD=p;UID=u;PORT=1",
                  {{"SERVER", "h"}, {"PWD", "p"}, {"UID", "u"}, {"PORT", "1"}}},
        ParseCase{"PasswordEndsBeforeAPortThatFollows", "PWD=secret;PORT=8080;", {{"PWD", "secret"}, {"PORT", "8080"}}},
        ParseCase{"PasswordEndsBeforeKeysInAnyCaseAndBlanks",
                  "Pwd=a;b; dsn =x;pwd=c;Driver={d}",
                  {{"Pwd", "a;b"}, {"dsn", "x"}, {"pwd", "c"}, {"Driver", "d"}}},
        ParseCase{"PasswordKeepsOtherKeysAndEquals", "pwd=a;b=c;UIDX=1", {{"pwd", "a;b=c;UIDX=1"}}},
        ParseCase{"PasswordKeepsAKeyWithoutEquals", "PWD=a;UID;b", {{"PWD", "a;UID;b"}}},
        // Braces quote any value: ";", "=" and "}}" (one "}") inside, blanks around the braces.
        ParseCase{"BracedPassword", "PWD={a;b}}c};SERVER=h", {{"PWD", "a;b}c"}, {"SERVER", "h"}}},
        ParseCase{"BracedValuesHoldKeysOfTheirOwn",
                  "UID={x;SERVER=127.0.0.2};SERVER=real;PWD={p;PORT=80}",
                  {{"UID", "x;SERVER=127.0.0.2"}, {"SERVER", "real"}, {"PWD", "p;PORT=80"}}},
        ParseCase{"BracesWithBlanksAround", "DSN= {My DSN} ;UID={}", {{"DSN", "My DSN"}, {"UID", kNone}}},
        // Blanks inside the braces are part of the value.
        ParseCase{"BracedValuesKeepTheirOuterBlanks", "PWD={ lead};UID={trail } ;SERVER= { h }",
                  {{"PWD", " lead"}, {"UID", "trail "}, {"SERVER", " h "}}},
        ParseCase{"BraceInsideAnUnbracedValueIsText", "UID=a{b}c;PWD=}{", {{"UID", "a{b}c"}, {"PWD", "}{"}}},
        ParseCase{"KeyAloneHasNoValue", "DRIVER", {{"DRIVER", kNone}}},
        ParseCase{"LastKeyWithoutEquals", "A=1;B", {{"A", "1"}, {"B", kNone}}},
        ParseCase{"EmptyValueIsNull", "A=;B=2", {{"A", kNone}, {"B", "2"}}},
        ParseCase{"TrailingEquals", "A=", {{"A", kNone}}},
        ParseCase{"EmptyPairGluesSemicolonToNextKey", "A=1;;SERVER=h", {{"A", "1"}, {";SERVER", "h"}}},
        ParseCase{"BlanksAroundKeysDropped", " Server = h ;dsn=My DSN; ", {{"Server", " h "}, {"dsn", "My DSN"}}},
        ParseCase{"SixthPairAfterGrowth",
                  "K1=v1;K2=v2;K3=v3;K4=v4;K5=v5;K6=v6;K7=v7",
                  {{"K1", "v1"}, {"K2", "v2"}, {"K3", "v3"}, {"K4", "v4"}, {"K5", "v5"}, {"K6", "v6"}, {"K7", "v7"}}},
        ParseCase{"NonAsciiKeptAsBytes", "UID=Zoë;PWD=пароль", {{"UID", "Zoë"}, {"PWD", "пароль"}}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Each text either has a pair with an empty key or has a brace problem. "PWD={a}}" never closes,
// because "}}" stands for one literal brace. "UID={a}b" and "DSN={a} {b}" have text after the
// closing brace. The stale pair is seeded first, so the empty result proves a failed parse clears
// its output rather than leaving earlier entries behind.
TEST(ConnStrParse, EmptyKeyOrBadBracesAreMalformedAndLeaveNothing) {
    for (const char* text : {"=x", "A=1;=2", "=", "A=1;B=2;=3", " =x", "PWD={abc", "PWD={a}}", "UID={a}b;SERVER=h",
                             "DSN={a} {b}"}) {
        std::vector<ConnStrKV> pairs;
        pairs.push_back(ConnStrKV{DupNarrow("stale"), nullptr});
        EXPECT_EQ(ParseConnStr(text, SQL_NTS, pairs), 1) << text;
        EXPECT_TRUE(pairs.empty()) << text;
    }
}

// What a malformed text is told: the key concerned is named, its value never.
TEST(ConnStrParse, FaultSaysWhatIsWrong) {
    // The fault names the key as it was written: "Pwd" keeps its case and loses its surrounding
    // blanks. The value itself never appears. The last text is kConnStrMax plus 4 characters long,
    // so it is refused on length alone.
    const std::pair<std::string, std::string> cases[] = {
        {"DRIVER={x};PWD={abc", "the brace that opens the value of PWD is not closed"},
        {"UID=u; Pwd = {a}}b;SERVER=h", "the brace that opens the value of Pwd is not closed"},
        {"UID={a}b;SERVER=h", "the braced value of UID is followed by more than blanks before the next \";\""},
        {"A=1;=2", "it has a pair without a key"},
        {"DSN=" + std::string(kConnStrMax, 'x'), "it is longer than 32767 characters"},
    };
    for (const auto& c : cases) {
        std::vector<ConnStrKV> pairs;
        std::string fault;
        // Only the first 40 characters go into the failure note, which keeps the long case
        // readable.
        EXPECT_EQ(ParseConnStr(c.first.c_str(), SQL_NTS, pairs, &fault), 1) << c.first.substr(0, 40);
        EXPECT_EQ(fault, c.second);
    }
}

// A null text with SQL_NTS counts as an empty connection string: it succeeds and gives no pairs.
TEST(ConnStrParse, NullTextIsEmpty) {
    std::vector<ConnStrKV> pairs;
    EXPECT_EQ(ParseConnStr(nullptr, SQL_NTS, pairs), 0);
    EXPECT_TRUE(pairs.empty());
}

// A length given by the application is honoured exactly: nothing past it is read, and no NUL is
// needed (the bytes after the text are poison).
TEST(ConnStrParse, ExplicitLengthReadsExactlyThatManyBytes) {
    // The buffer holds "DSN=abc;UID=u" followed by ";X=y" and no NUL. A length of 13 stops exactly
    // before the extra bytes. A length of 5 cuts the text to "DSN=a", and 0 gives no pairs. The
    // same vector is reused, so each call must replace its contents rather than append.
    const std::string text = "DSN=abc;UID=u";
    std::vector<char> buffer(text.begin(), text.end());
    buffer.insert(buffer.end(), {';', 'X', '=', 'y'});  // no NUL anywhere
    std::vector<ConnStrKV> pairs;
    ASSERT_EQ(ParseConnStr(buffer.data(), static_cast<int>(text.size()), pairs), 0);
    EXPECT_EQ(Flatten(pairs), (Pairs{{"DSN", "abc"}, {"UID", "u"}}));
    ASSERT_EQ(ParseConnStr(buffer.data(), 5, pairs), 0);
    EXPECT_EQ(Flatten(pairs), (Pairs{{"DSN", "a"}}));
    ASSERT_EQ(ParseConnStr(buffer.data(), 0, pairs), 0);
    EXPECT_TRUE(pairs.empty());
}

TEST(ConnStrParse, TextsLongerThan32767BytesAreMalformed) {
    // "A=" plus kConnStrMax-2 characters is exactly kConnStrMax characters long, the largest text
    // accepted, and its whole value survives.
    std::string longest = "A=" + std::string(kConnStrMax - 2, 'v');
    std::vector<ConnStrKV> pairs;
    ASSERT_EQ(ParseConnStr(longest.c_str(), SQL_NTS, pairs), 0);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(std::strlen(pairs[0].value.get()), static_cast<size_t>(kConnStrMax - 2));

    // One more character makes the text too long. It is refused both with SQL_NTS and with an
    // explicit length, and the vector is emptied.
    std::string tooLong = longest + "w";
    EXPECT_EQ(ParseConnStr(tooLong.c_str(), SQL_NTS, pairs), 1);
    EXPECT_TRUE(pairs.empty());
    EXPECT_EQ(ParseConnStr(tooLong.data(), static_cast<int>(tooLong.size()), pairs), 1);
}

TEST(ConnStrRepeated, NamesTheFirstKeyGivenTwice) {
    // The key returned is upper-case even when the second copy differs, as with "port" or " uid ".
    // DSN and DRIVER repeat in the fifth case yet give null, so the check covers only some keys,
    // not every key. Keys inside braced values do not count.
    const std::pair<const char*, const char*> cases[] = {
        {"DRIVER={x};UID=x;SERVER=127.0.0.2;SERVER=real;PWD=p", "SERVER"},
        {"DRIVER={x};SERVER=h;PORT=443;UID=u;PWD=p;port=8080", "PORT"},
        {"UID=a; uid =b", "UID"},
        {"PWD=a;Pwd={b}", "PWD"},
        {"DSN=a;DSN=b;DRIVER=x;DRIVER=y;SERVER=h;UID={SERVER=x};PWD={PWD=y}", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        std::vector<ConnStrKV> pairs;
        ASSERT_EQ(ParseConnStr(c.first, SQL_NTS, pairs), 0) << c.first;
        const char* repeated = RepeatedConnStrKey(pairs);
        EXPECT_STREQ(repeated, c.second) << c.first;
    }
}

// Only whole keys match, ignoring case: "DS" finds nothing. The index is that of the first match,
// so "Dsn" at 1 is found, not "DSN" at 2. FreeConnStrKVs leaves the vector empty.
TEST(ConnStrFind, MatchesKeysIgnoringCaseAndGivesTheFirst) {
    std::vector<ConnStrKV> pairs;
    ASSERT_EQ(ParseConnStr("driver=x;Dsn=one;DSN=two; DSN=three", SQL_NTS, pairs), 0);
    int index = -1;
    ASSERT_TRUE(FindConnStrKey("DSN", pairs, &index));
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(FindConnStrKey("DRIVER", pairs));  // the index output may be absent
    EXPECT_FALSE(FindConnStrKey("SERVER", pairs, &index));
    EXPECT_FALSE(FindConnStrKey("DS", pairs, &index));
    FreeConnStrKVs(pairs);
    EXPECT_TRUE(pairs.empty());
}

struct MaskCase {
    const char* text;
    const char* masked;
};

// Every password value becomes exactly eight asterisks, whatever its length. An unbraced password
// runs up to the next driver key, as in the parser. A braced one is replaced together with its
// braces, while blanks around the braces are kept. After an unclosed brace, everything from that
// value on is replaced and the rest is dropped. This happens even for UID, since the cut-off text
// may hold the password. An empty password is left as written.
TEST(ConnStrMask, HidesEveryPasswordValue) {
    const MaskCase cases[] = {
        {"DRIVER={X};SERVER=h;UID=u;PWD=secret;", "DRIVER={X};SERVER=h;UID=u;PWD=********;"},
        {"DRIVER={X};SERVER=h;UID=u;PWD=secret", "DRIVER={X};SERVER=h;UID=u;PWD=********"},
        {"PWD=a;b=c;SERVER=h;UID=u", "PWD=********;SERVER=h;UID=u"},
        {"pwd=ab;cd;SERVER=h", "pwd=********;SERVER=h"},
        {"UID=u; Pwd =x", "UID=u; Pwd =********"},
        {"PWD={a;b}}c};SERVER=h", "PWD=********;SERVER=h"},
        {"PWD=a;b;PORT=1;pwd= {x} ;UID=u", "PWD=********;PORT=1;pwd= ******** ;UID=u"},
        {"UID=u;PWD={never closed;SERVER=h", "UID=u;PWD=********"},
        {"UID={never closed;PWD=secret", "UID=********"},
        {"A=1;;PWD=x;y", "A=1;;PWD=********"},
        {"=x;PWD=secret", "=x;PWD=********"},  // malformed texts are masked too
        {"PWD=;SERVER=h", "PWD=;SERVER=h"},
        {"DSN=Sales;UID=u", "DSN=Sales;UID=u"},
        {"DRIVER", "DRIVER"},
        {"", ""},
    };
    for (const MaskCase& c : cases) EXPECT_EQ(MaskConnStrForLog(c.text, SQL_NTS), c.masked) << c.text;
    // A null text is logged as the literal "(null)".
    EXPECT_EQ(MaskConnStrForLog(nullptr, SQL_NTS), "(null)");
    // The array has no NUL, so sizeof gives its length of 10 and masking must stop there.
    const char counted[] = {'P', 'W', 'D', '=', 's', 'e', 'c', 'r', 'e', 't'};  // no NUL
    EXPECT_EQ(MaskConnStrForLog(counted, sizeof counted), "PWD=********");
}

TEST(ConnStrAtoi, BehavesLikeA32BitAtoi) {
    // Leading whitespace is skipped, one sign is read, then digits up to the first non-digit.
    // "0x10" stops at "x" and gives 0. Values outside the 32-bit range clamp to INT32_MAX or
    // INT32_MIN instead of wrapping.
    const std::pair<const char*, int32_t> cases[] = {
        {"443", 443},       {"  8443x", 8443},         {"+12", 12},         {"-7", -7},
        {"abc", 0},         {"", 0},                   {"2147483647", INT32_MAX}, {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN}, {"-99999999999", INT32_MIN}, {"99999999999999999999", INT32_MAX},
        {"0x10", 0},        {"\t\n5", 5},
    };
    for (const auto& c : cases) EXPECT_EQ(AtoiInt32(c.first), c.second) << c.first;
    EXPECT_EQ(AtoiInt32(nullptr), 0);
}

TEST(ConnStrPort, OnlyANumberFrom1To65535IsAPort) {
    // The shown cases accept leading zeros, a leading space and a trailing tab.
    const std::pair<const char*, int32_t> accepted[] = {
        {"1", 1}, {"443", 443}, {"65535", 65535}, {" 8080\t", 8080}, {"000443", 443},
    };
    for (const auto& c : accepted) {
        int32_t port = -1;
        EXPECT_TRUE(PortFromText(c.first, port)) << c.first;
        EXPECT_EQ(port, c.second) << c.first;
    }
    // The whole text must be digits, with no sign or inner blank, and within 1..65535. A leading
    // newline and a non-ASCII digit are also refused. On every refusal the output keeps its old
    // value of 7.
    for (const char* text : {"", " ", "abc", "0", "00", "65536", "70000", "99999999999", "8080abc", "80 80", "+80",
                             "-1", "0x50", "\n80", "٣"}) {
        int32_t port = 7;
        EXPECT_FALSE(PortFromText(text, port)) << text;
        EXPECT_EQ(port, 7) << text;
    }
    int32_t port = 7;
    EXPECT_FALSE(PortFromText(nullptr, port));
}

// Captures the message boxes and points the log at a file of its own with DEBUG lines on.
struct ConnPropertyTest : ::testing::Test {
    // gtest builds a new fixture for every test, so each test starts with a default Conn and an
    // empty message list.
    Conn conn;
    std::vector<std::string> messages;
    TempLog tempLog;

    void SetUp() override {
        // The sink captures this, so TearDown must clear it. Otherwise a later message would write
        // into a destroyed fixture's vector.
        SetMessageSink([this](const std::string&, const std::string& text) { messages.push_back(text); });
        tempLog.Open("connstr");
    }
    void TearDown() override {
        // The log is closed before the sink is cleared, and the order is the reverse of SetUp.
        tempLog.Close();
        SetMessageSink(nullptr);
    }
    std::string LogText() const { return tempLog.Text(); }
};

TEST_F(ConnPropertyTest, TextsAreStoredTrimmedAndChecked) {
    // Text properties lose their leading and trailing blanks and tabs before they are stored. An
    // empty project is accepted and stored as an empty text, not as null. The port is passed as a
    // pointer to an int32_t.
    EXPECT_EQ(SetConnProperty(&conn, kPropServer, "  h.example \t"), 0);
    EXPECT_STREQ(conn.server.get(), "h.example");
    EXPECT_EQ(SetConnProperty(&conn, kPropUid, " Zoë "), 0);
    EXPECT_STREQ(conn.uid.get(), "Zoë");
    EXPECT_EQ(SetConnProperty(&conn, kPropPwd, " s3cret;= "), 0);
    EXPECT_STREQ(conn.pwd.get(), "s3cret;=");
    EXPECT_EQ(SetConnProperty(&conn, kPropProject, ""), 0);
    ASSERT_NE(conn.project, nullptr);
    EXPECT_STREQ(conn.project.get(), "");
    int32_t port = 8443;
    EXPECT_EQ(SetConnProperty(&conn, kPropPort, &port), 0);
    EXPECT_EQ(conn.port, 8443);
    EXPECT_TRUE(messages.empty());

    // The log records the stored server, uid and port, each after trimming.
    std::string log = LogText();
    EXPECT_NE(log.find("The server is set to h.example"), std::string::npos);
    EXPECT_NE(log.find("The uid is set to Zoë"), std::string::npos);
    EXPECT_NE(log.find("The port is set to 8443"), std::string::npos);
    EXPECT_EQ(log.find("s3cret"), std::string::npos);  // the password is never logged
}

// A refusal shows nothing (the connect road has no window): its caller tells it.
TEST_F(ConnPropertyTest, RefusedValuesAreNamedAndKeepWhatWasStored) {
    // field is a pointer to a member of Conn, so one loop can read back whichever text the case's
    // id sets.
    struct Case {
        int id;
        const char* value;
        const char* message;
        NarrowText Conn::*field;
    };
    // A value made only of blanks is refused with 1 and shows no message box. The text for the
    // caller comes from ConnPropertyRefusal instead.
    const Case cases[] = {
        {kPropServer, "   ", "Server cannot be empty", &Conn::server},
        {kPropUid, "\t", "UserName cannot be empty", &Conn::uid},
        {kPropPwd, " ", "Password cannot be empty", &Conn::pwd},
    };
    for (const Case& c : cases) {
        messages.clear();
        EXPECT_EQ(SetConnProperty(&conn, c.id, c.value), 1) << c.message;
        EXPECT_TRUE(messages.empty());
        EXPECT_STREQ(ConnPropertyRefusal(c.id), c.message);
        ASSERT_NE(conn.*c.field, nullptr);  // a value of blanks leaves the empty text
        EXPECT_STREQ((conn.*c.field).get(), "");
    }
    // On a fresh Conn a null value stores nothing, so the check runs against an unset field and
    // refuses it.
    Conn fresh;
    for (const Case& c : cases) {
        messages.clear();
        EXPECT_EQ(SetConnProperty(&fresh, c.id, nullptr), 1);  // unset and only checked
    }
    // Port 0 is refused, and conn.port stays 0.
    int32_t zero = 0;
    EXPECT_EQ(SetConnProperty(&conn, kPropPort, &zero), 1);
    EXPECT_EQ(conn.port, 0);
    EXPECT_STREQ(ConnPropertyRefusal(kPropPort), "ServerPort cannot be 0");
    EXPECT_TRUE(messages.empty());
}

// A null value means "keep what is stored". It succeeds because the stored value still passes the
// check.
TEST_F(ConnPropertyTest, NullValueKeepsTheStoredOne) {
    ASSERT_EQ(SetConnProperty(&conn, kPropServer, "h"), 0);
    EXPECT_EQ(SetConnProperty(&conn, kPropServer, nullptr), 0);
    EXPECT_STREQ(conn.server.get(), "h");
    int32_t port = 1;
    ASSERT_EQ(SetConnProperty(&conn, kPropPort, &port), 0);
    EXPECT_EQ(SetConnProperty(&conn, kPropPort, nullptr), 0);
    EXPECT_EQ(conn.port, 1);
}

// 105 is not a known property id. The refusal goes to the log, and the message list stays empty. A
// null Conn is refused by both setters.
TEST_F(ConnPropertyTest, UnknownIdAndNullConnAreRefused) {
    EXPECT_EQ(SetConnProperty(&conn, 105, "x"), 1);
    EXPECT_TRUE(messages.empty());  // reported through the error report, not a message box
    EXPECT_NE(LogText().find("Bad connection property"), std::string::npos);
    EXPECT_EQ(SetConnProperty(nullptr, kPropServer, "h"), 1);
    EXPECT_EQ(SetConnPropertyFromString(nullptr, kPropServer, "h"), 1);
}

// A value written in braces reaches the connection exactly as written between them; any other value
// loses the blanks around it.
TEST_F(ConnPropertyTest, BracedValuesAreTakenExactlyFromTheParsedPair) {
    // SetConnPropertyFromPair takes a braced value exactly as written between the braces. An
    // unbraced value is trimmed. The port text " 8080 " is read as a number in both forms.
    const struct {
        const char* text;
        int id;
        const char* expected;
    } cases[] = {
        {"PWD={ lead}", kPropPwd, " lead"},
        {"PWD={trail }", kPropPwd, "trail "},
        {"PWD= {\t both  } ;UID=u", kPropPwd, "\t both  "},
        {"PWD={ a;b}}c }", kPropPwd, " a;b}c "},
        {"PWD= plain ", kPropPwd, "plain"},
        {"UID={ u }", kPropUid, " u "},
        {"UID= u ", kPropUid, "u"},
        {"SERVER={h }", kPropServer, "h "},
        {"PORT={ 8080 }", kPropPort, nullptr},  // the port is a number either way
    };
    for (const auto& c : cases) {
        std::vector<ConnStrKV> pairs;
        ASSERT_EQ(ParseConnStr(c.text, SQL_NTS, pairs), 0) << c.text;
        Conn target;
        EXPECT_EQ(SetConnPropertyFromPair(&target, c.id, pairs[0]), 0) << c.text;
        // Any id that is not PWD or UID falls back to the server field. For the port case the
        // field is never read.
        const NarrowText* field = c.id == kPropPwd ? &target.pwd : c.id == kPropUid ? &target.uid : &target.server;
        if (c.expected == nullptr) {
            EXPECT_EQ(target.port, 8080);
        } else {
            ASSERT_NE(*field, nullptr) << c.text;
            EXPECT_STREQ(field->get(), c.expected) << c.text;
        }
    }
    // Empty braces give no value: the password is refused as before.
    std::vector<ConnStrKV> pairs;
    // Empty braces parse to a null value, so the password check finds nothing stored and refuses
    // it.
    ASSERT_EQ(ParseConnStr("PWD={}", SQL_NTS, pairs), 0);
    EXPECT_EQ(SetConnPropertyFromPair(&conn, kPropPwd, pairs[0]), 1);
    EXPECT_TRUE(messages.empty());
}

TEST_F(ConnPropertyTest, FromStringConvertsThePortAndPassesEmptyTextsAsNull) {
    // The port text is read with blanks around it allowed, giving 8080.
    EXPECT_EQ(SetConnPropertyFromString(&conn, kPropPort, " 8080 "), 0);
    EXPECT_EQ(conn.port, 8080);
    // "https" is refused, and the port ends at 0 rather than keeping the earlier 8080. A null port
    // text is refused too.
    EXPECT_EQ(SetConnPropertyFromString(&conn, kPropPort, "https"), 1);
    EXPECT_EQ(conn.port, 0);
    EXPECT_EQ(SetConnPropertyFromString(&conn, kPropPort, nullptr), 1);
    EXPECT_EQ(SetConnPropertyFromString(&conn, kPropServer, "h"), 0);
    // An empty text passes null: the server stays, and it is only checked.
    EXPECT_EQ(SetConnPropertyFromString(&conn, kPropServer, ""), 0);
    EXPECT_STREQ(conn.server.get(), "h");
    // The uid was never set, so a null text is refused and the field stays null.
    EXPECT_EQ(SetConnPropertyFromString(&conn, kPropUid, nullptr), 1);
    EXPECT_EQ(conn.uid, nullptr);
}

}  // namespace
