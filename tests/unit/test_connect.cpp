// Connecting without a reachable server: the two roads, their refusals and the output string.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/connect.h"
#include "core/connstr.h"
#include "core/handles.h"
#include "platform/messagebox.h"
#include "setup/current_dsn.h"
#include "setup/dsn_store.h"
#include "login_server.h"
#include "private_odbc_files.h"

namespace {

struct ConnectTest : ::testing::Test {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    std::vector<std::string> messages;
    void SetUp() override {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        SetMessageSink([this](const std::string&, const std::string& text) { messages.push_back(text); });
    }
    void TearDown() override {
        SetMessageSink(nullptr);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    Conn* C() { return static_cast<Conn*>(dbc); }
    SQLRETURN Connect(const char* text, char* out = nullptr, SQLSMALLINT outMax = 0, SQLSMALLINT* outLength = nullptr) {
        return SQLDriverConnect(dbc, nullptr, (SQLCHAR*)text, SQL_NTS, (SQLCHAR*)out, outMax, outLength,
                                SQL_DRIVER_NOPROMPT);
    }
    std::string Message() { return C()->diag.rows.empty() ? "" : C()->diag.rows.back().messageText.substr(23); }
};

TEST_F(ConnectTest, RefusalsWithAndWithoutRecords) {
    const struct {
        const char* text;
        const char* message;  // empty: no record
    } cases[] = {
        {"", "Only DSN or driver connect is allowed"},
        {"SERVER=h;UID=u;PWD=p", "Only DSN or driver connect is allowed"},
        {"=x;DRIVER=y", "The connection string is not valid: it is longer than 32767 characters or has a pair "
                        "without a key"},
        {"DRIVER", "Connection string is missing required properties"},
        {"DRIVER={x};SERVER=h;UID=u", "Connection string is missing required properties"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Connect(c.text), SQL_ERROR) << c.text;
        EXPECT_EQ(Message(), c.message) << c.text;
        EXPECT_STREQ(C()->diag.rows.back().sqlState, "HY000");
        if (c.text[0] != '=') {
            EXPECT_EQ(C()->diag.rows.back().nativeError, 1045);
            EXPECT_STREQ(C()->diag.lastFunction, "SQLDriverConnectW");
        }
    }
    EXPECT_EQ(SQLDriverConnect(dbc, nullptr, nullptr, SQL_NTS, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(SQLDriverConnect(env, nullptr, (SQLCHAR*)"DRIVER=x", SQL_NTS, nullptr, 0, nullptr, 0), SQL_INVALID_HANDLE);
}

TEST_F(ConnectTest, DriverRoadStoresThePropertiesAndPortDefaultsTo443) {
    EXPECT_EQ(Connect("driver={x};server= host ;uid=me"), SQL_ERROR);  // no PWD key
    EXPECT_STREQ(C()->server.get(), "host");
    EXPECT_STREQ(C()->uid.get(), "me");
    EXPECT_EQ(C()->port, 443);
    EXPECT_EQ(Connect("DRIVER={x};SERVER=h;PORT=abc;UID=u"), SQL_ERROR);
    EXPECT_EQ(C()->port, 0);
    EXPECT_EQ(messages.back(), "ServerPort cannot be 0");
}

TEST_F(ConnectTest, UnreachableServerSaysWhy) {
    char out[256] = "untouched";
    SQLSMALLINT outLength = 99;
    EXPECT_EQ(Connect("DRIVER={Kestrova ODBC Driver};SERVER=127.0.0.1;PORT=1;UID=u;PWD=p;", out, sizeof out, &outLength),
              SQL_ERROR);
    EXPECT_EQ(Message(), "Cannot reach the server 127.0.0.1:1: Failed to connect to any resolved endpoint");
    EXPECT_STREQ(C()->diag.rows.back().sqlState, "08001");
    EXPECT_STREQ(C()->diag.lastFunction, "SQLDriverConnect");
    EXPECT_STREQ(C()->pwd.get(), "p");  // the final ";" is not part of the password
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(outLength, 0);
    EXPECT_EQ(C()->metadata, nullptr);
}

// A key given twice fails before anything is stored or sent, on both roads; the record names the key.
TEST_F(ConnectTest, KeysGivenTwiceFailTheConnect) {
    const std::pair<const char*, const char*> cases[] = {
        {"DRIVER={x};UID=x;SERVER=127.0.0.2;SERVER=127.0.0.1;PWD=secret", "SERVER"},
        {"DRIVER={x};SERVER=127.0.0.1;UID=u;PWD=secret;PORT=1; port =8080", "PORT"},
        {"DRIVER={x};SERVER=127.0.0.1;UID=u;uid=v;PWD=secret", "UID"},
        {"DSN=kv7none;PWD=a;Pwd={b}", "PWD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Connect(c.first), SQL_ERROR) << c.first;
        EXPECT_EQ(Message(), std::string("The connection string gives ") + c.second + " more than once") << c.first;
        EXPECT_STREQ(C()->diag.rows.back().sqlState, "HY000");
        EXPECT_EQ(C()->server, nullptr);
        EXPECT_EQ(C()->pwd, nullptr);
    }
}

// Braced values reach the properties unquoted, and an unbraced password stops before the driver's keys.
TEST_F(ConnectTest, BracedValuesAndThePasswordsEnd) {
    EXPECT_EQ(Connect("DRIVER={x};UID={x;SERVER=127.0.0.2};SERVER=127.0.0.1;PWD={a;b}}c};PORT=1"), SQL_ERROR);
    EXPECT_STREQ(C()->uid.get(), "x;SERVER=127.0.0.2");
    EXPECT_STREQ(C()->server.get(), "127.0.0.1");
    EXPECT_STREQ(C()->pwd.get(), "a;b}c");
    EXPECT_EQ(C()->port, 1);
    EXPECT_EQ(Connect("Driver={x};Server=127.0.0.1;Uid=u;pwd=se;cr=et; Port =1;"), SQL_ERROR);
    EXPECT_STREQ(C()->pwd.get(), "se;cr=et");
    EXPECT_EQ(C()->port, 1);
    EXPECT_STREQ(C()->diag.rows.back().sqlState, "08001");
}

TEST_F(ConnectTest, WideConnectTakesExactlyTheGivenLength) {
    const char16_t text[] = u"DRIVER={x};SERVER=\u00E9t\u00E9;UID=u;PWD=p;GARBAGE";
    const SQLSMALLINT length = 34;  // up to and including "PWD=p;"
    ASSERT_EQ(std::u16string(text, length).substr(length - 6), u"PWD=p;");
    char16_t out[128];
    SQLSMALLINT outLength = 0;
    EXPECT_EQ(SQLDriverConnectW(dbc, nullptr, (SQLWCHAR*)text, length, (SQLWCHAR*)out, 128, &outLength, 0), SQL_ERROR);
    EXPECT_STREQ(C()->server.get(), "\xC3\xA9t\xC3\xA9");
    EXPECT_STREQ(C()->pwd.get(), "p");
    EXPECT_EQ(Message().rfind("The login failed: ", 0), 0u) << Message();
}

TEST_F(ConnectTest, OutputStringHoldsTheSixPairs) {
    C()->server = DupNarrow("h");
    C()->port = 8080;
    C()->uid = DupNarrow("u");
    C()->pwd = DupNarrow("p");
    EXPECT_EQ(OutConnStr(C()), "DRIVER={Kestrova ODBC Driver};SERVER=h;PROJECT=;PORT=8080;UID=u;PWD=p;");
}

// Values that would not read back unbraced are braced, so that the string connects again as it is.
TEST_F(ConnectTest, OutputStringValuesReadBackAsThemselves) {
    C()->server = DupNarrow("h");
    C()->port = 443;
    C()->uid = DupNarrow("a;SERVER=elsewhere");
    C()->pwd = DupNarrow("p}q;{r=");
    const std::string out = OutConnStr(C());
    EXPECT_EQ(out, "DRIVER={Kestrova ODBC Driver};SERVER=h;PROJECT=;PORT=443;UID={a;SERVER=elsewhere};"
                   "PWD={p}}q;{r=};");
    std::vector<ConnStrKV> pairs;
    ASSERT_EQ(ParseConnStr(out.c_str(), -1, pairs), 0);
    int index = 0;
    ASSERT_TRUE(FindConnStrKey("UID", pairs, &index));
    EXPECT_STREQ(pairs[index].value.get(), "a;SERVER=elsewhere");
    ASSERT_TRUE(FindConnStrKey("PWD", pairs, &index));
    EXPECT_STREQ(pairs[index].value.get(), "p}q;{r=");
    ASSERT_TRUE(FindConnStrKey("SERVER", pairs, &index));
    EXPECT_STREQ(pairs[index].value.get(), "h");
    EXPECT_EQ(RepeatedConnStrKey(pairs), nullptr);
    FreeConnStrKVs(pairs);
}

TEST_F(ConnectTest, ConnectAndBrowseConnectRefuseAndPointToDriverConnect) {
    EXPECT_EQ(SQLConnect(dbc, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
    ASSERT_EQ(C()->diag.rows.size(), 1u);
    EXPECT_STREQ(C()->diag.rows[0].sqlState, "HYC00");
    EXPECT_EQ(Message(), "Optional feature not implemented: SQLConnect; connect with SQLDriverConnect and a "
                         "connection string, for example isql -k \"DSN=name\"");
    EXPECT_EQ(SQLConnectW(dbc, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(C()->diag.rows.size(), 1u);
    EXPECT_EQ(SQLBrowseConnect(dbc, nullptr, 0, nullptr, 0, nullptr), SQL_ERROR);
    ASSERT_EQ(C()->diag.rows.size(), 1u);
    EXPECT_STREQ(C()->diag.rows[0].sqlState, "HYC00");
}

TEST_F(ConnectTest, DriverRoadLogsInAndBuildsTheOutputString) {
    LoginServer server;
    const std::string in = "DRIVER={Kestrova ODBC Driver};SERVER=127.0.0.1;PORT=" + std::to_string(server.port()) +
                           ";UID=" + kLoginUser + ";PWD=" + kLoginPassword + ";";
    char out[256];
    SQLSMALLINT outLength = 0;
    ASSERT_EQ(Connect(in.c_str(), out, sizeof out, &outLength), SQL_SUCCESS) << Message();
    const std::string expected = "DRIVER={Kestrova ODBC Driver};SERVER=127.0.0.1;PROJECT=;PORT=" +
                                 std::to_string(server.port()) + ";UID=kv7user;PWD={Sup3r;Secret};";
    EXPECT_EQ(std::string(out), expected);
    EXPECT_EQ(outLength, static_cast<SQLSMALLINT>(expected.size()));
    EXPECT_NE(C()->metadata, nullptr);
}

TEST_F(ConnectTest, DataSourceRoadCopiesTheInputAndReportsACut) {
    LoginServer server;
    const char* name = "connect_test_source";
    const std::string port = std::to_string(server.port());
    StoreDataSource(name, "127.0.0.1", port.c_str(), kLoginUser, kLoginPassword);
    const std::string in = std::string("DSN=") + name + ";UID=ignored;PWD=ignored";
    char out[256];
    SQLSMALLINT outLength = 0;
    ASSERT_EQ(Connect(in.c_str(), out, sizeof out, &outLength), SQL_SUCCESS) << Message();
    EXPECT_EQ(std::string(out), in);
    EXPECT_STREQ(C()->pwd.get(), kLoginPassword);

    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    char16_t wide[12];
    std::u16string wideIn(in.begin(), in.end());
    ASSERT_EQ(SQLDriverConnectW(dbc, nullptr, (SQLWCHAR*)wideIn.c_str(), SQL_NTS, (SQLWCHAR*)wide, 12, &outLength, 0),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::u16string(wide), wideIn.substr(0, 11));
    EXPECT_EQ(outLength, static_cast<SQLSMALLINT>(in.size()));  // the whole length
    EXPECT_STREQ(C()->diag.rows.back().sqlState, "01004");
}

// A logged-in connection refuses a second connect and keeps its session; after a disconnect it connects again.
TEST_F(ConnectTest, ASecondConnectOnAConnectedHandleIsRefused) {
    LoginServer server;
    const std::string in = "DRIVER={x};SERVER=127.0.0.1;PORT=" + std::to_string(server.port()) + ";UID=" + kLoginUser +
                           ";PWD=" + kLoginPassword;
    ASSERT_EQ(Connect(in.c_str()), SQL_SUCCESS) << Message();
    const Metadata* session = C()->metadata.get();
    for (bool wide : {false, true}) {
        const std::u16string wideIn(in.begin(), in.end());
        EXPECT_EQ(wide ? SQLDriverConnectW(dbc, nullptr, (SQLWCHAR*)wideIn.c_str(), SQL_NTS, nullptr, 0, nullptr, 0)
                       : Connect("DRIVER={x};SERVER=elsewhere;UID=a;PWD=b"),
                  SQL_ERROR);
        ASSERT_EQ(C()->diag.rows.size(), 1u);
        EXPECT_STREQ(C()->diag.rows[0].sqlState, "08002");
        EXPECT_EQ(Message(), "Connection name in use");
        EXPECT_EQ(C()->metadata.get(), session);
        EXPECT_STREQ(C()->server.get(), "127.0.0.1");
    }
    EXPECT_EQ(server.requests(), 1);
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(Connect(in.c_str()), SQL_SUCCESS) << Message();
}

// On both roads and in both widths a text that does not fit is cut on a whole character, with "01004",
// SQL_SUCCESS_WITH_INFO and the length of the whole text.
TEST_F(ConnectTest, OutputTextCutToTheBufferKeepsWholeCharactersAndTheWholeLength) {
    const char* user = "\xC3\xA9t\xC3\xA9\xF0\x9F\x98\x80";  // "été" and an emoji: 5 + 4 bytes, 3 + 2 units
    LoginServer server(user);
    const std::string port = std::to_string(server.port());
    StoreDataSource("connect_cut_source", "127.0.0.1", port.c_str(), user, kLoginPassword);
    const std::string driverIn =
        "DRIVER={x};SERVER=127.0.0.1;PORT=" + port + ";UID={" + user + "};PWD={" + kLoginPassword + "}";
    const std::string driverOut = "DRIVER={Kestrova ODBC Driver};SERVER=127.0.0.1;PROJECT=;PORT=" + port + ";UID=" +
                                  user + ";PWD={" + kLoginPassword + "};";
    const std::string dsnIn = std::string("UID=") + user + ";DSN=connect_cut_source";
    const size_t u = driverOut.find("UID=") + 4;  // where the user's text starts, in bytes and in units
    const struct {
        const std::string* in;
        const std::string* out;
        bool wide;
        size_t bufferSize;  // bytes or units, the NUL included
        size_t keptBytes;   // the part of the whole output text that the buffer receives
    } cases[] = {
        {&driverIn, &driverOut, false, 11, 10},
        {&driverIn, &driverOut, true, 11, 10},
        {&driverIn, &driverOut, false, u + 2, u},          // inside the first "é"
        {&driverIn, &driverOut, false, u + 8, u + 5},      // inside the emoji's bytes
        {&driverIn, &driverOut, true, u + 5, u + 5},       // between the emoji's two units
        {&dsnIn, &dsnIn, false, 6, 4},
        {&dsnIn, &dsnIn, true, 9, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << *c.in << " size " << c.bufferSize << (c.wide ? " wide" : " narrow"));
        ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
        SQLSMALLINT outLength = 0;
        const SQLSMALLINT size = static_cast<SQLSMALLINT>(c.bufferSize);
        const std::string kept = c.out->substr(0, c.keptBytes);
        if (c.wide) {
            const std::u16string in = WidenString(*c.in);
            std::vector<char16_t> out(c.bufferSize, u'x');
            ASSERT_EQ(SQLDriverConnectW(dbc, nullptr, (SQLWCHAR*)in.c_str(), SQL_NTS, (SQLWCHAR*)out.data(), size,
                                        &outLength, 0),
                      SQL_SUCCESS_WITH_INFO)
                << Message();
            EXPECT_EQ(std::u16string(out.data()), WidenString(kept));
            EXPECT_EQ(outLength, static_cast<SQLSMALLINT>(WidenString(*c.out).size()));
        } else {
            std::vector<char> out(c.bufferSize, 'x');
            ASSERT_EQ(Connect(c.in->c_str(), out.data(), size, &outLength), SQL_SUCCESS_WITH_INFO) << Message();
            EXPECT_EQ(std::string(out.data()), kept);
            EXPECT_EQ(outLength, static_cast<SQLSMALLINT>(c.out->size()));
        }
        EXPECT_STREQ(C()->diag.rows.back().sqlState, "01004");
    }
}

TEST_F(ConnectTest, UnknownDataSourceFailsWithItsReason) {
    EXPECT_EQ(Connect("DSN=no_such_source_here"), SQL_ERROR);
    ASSERT_EQ(C()->diag.rows.size(), 1u);
    EXPECT_STREQ(C()->diag.rows[0].sqlState, "HY000");
    EXPECT_EQ(C()->diag.rows[0].nativeError, 1045);
    EXPECT_NE(C()->diag.rows[0].messageText.find(kDsnNotConfiguredText), std::string::npos);
}

}  // namespace
