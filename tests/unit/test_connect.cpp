// Connecting without a reachable server: the two roads, their refusals and the output string.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "common/dsn_store.h"
#include "core/connect.h"
#include "core/connstr.h"
#include "core/current_dsn.h"
#include "core/handles.h"
#include "login_server.h"
#include "platform/messagebox.h"
#include "private_odbc_files.h"

namespace {

// Fixture shared by every test: each test gets a fresh environment and connection handle, and the
// message sink collects the text of any message box so that a test can show that none was raised.
struct ConnectTest : ::testing::Test {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    std::vector<std::string> messages;
    void SetUp() override {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        // Every message-box text is appended to messages instead of being shown; tests that end
        // with messages.empty() prove that the connect paths raised no box.
        SetMessageSink([this](const std::string&, const std::string& text) { messages.push_back(text); });
    }
    void TearDown() override {
        // The sink is cleared before the handles are freed because the lambda captures this, and
        // the fixture object does not outlive TearDown.
        SetMessageSink(nullptr);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    // The tests read the connection's stored properties and diagnostics directly through this cast
    // of the connection handle.
    Conn* C() { return static_cast<Conn*>(dbc); }
    // Narrow connect with SQL_NTS for the input length and SQL_DRIVER_NOPROMPT; the output buffer,
    // its size and the length pointer default to none.
    SQLRETURN Connect(const char* text, char* out = nullptr, SQLSMALLINT outMax = 0, SQLSMALLINT* outLength = nullptr) {
        return SQLDriverConnect(dbc, nullptr, (SQLCHAR*)text, SQL_NTS, (SQLCHAR*)out, outMax, outLength,
                                SQL_DRIVER_NOPROMPT);
    }
    // Returns the text of the last diagnostic record with its first 23 characters dropped, which
    // is the bracketed prefix shown in full in the thread test's expectation; it returns "" when
    // there is no record.
    std::string Message() { return C()->diag.rows.empty() ? "" : C()->diag.rows.back().messageText.substr(23); }
};

TEST_F(ConnectTest, RefusalsWithAndWithoutRecords) {
    const struct {
        const char* text;
        const char* message;  // empty: no record
    } cases[] = {
        {"", "Only DSN or driver connect is allowed"},
        {"SERVER=h;UID=u;PWD=p", "Only DSN or driver connect is allowed"},
        {"=x;DRIVER=y", "The connection string is not valid: it has a pair without a key"},
        {"DRIVER={x};SERVER=h;UID=u;PWD={abc", "The connection string is not valid: the brace that opens the value "
                                               "of PWD is not closed"},
        {"DRIVER", "Connection string is missing required properties"},
        {"DRIVER={x};SERVER=h;UID=u", "Connection string is missing required properties"},
    };
    // Each case must fail with HY000 in the last record, whether the refusal comes from parsing or
    // from the required-key checks.
    for (const auto& c : cases) {
        EXPECT_EQ(Connect(c.text), SQL_ERROR) << c.text;
        EXPECT_EQ(Message(), c.message) << c.text;
        EXPECT_STREQ(C()->diag.rows.back().sqlState, "HY000");
        // rfind with position 0 tests for a prefix, so only refusals that are not parse errors are
        // checked for native error 1045 and the recorded function name.
        if (std::string(c.message).rfind("The connection string is not valid", 0) != 0) {
            EXPECT_EQ(C()->diag.rows.back().nativeError, 1045);
            // The expected function name here is the wide one, even though the narrow entry point
            // was called.
            EXPECT_STREQ(C()->diag.lastFunction, "SQLDriverConnectW");
        }
    }
    // A null connection string with SQL_NTS length is an error, not an empty string.
    EXPECT_EQ(SQLDriverConnect(dbc, nullptr, nullptr, SQL_NTS, nullptr, 0, nullptr, 0), SQL_ERROR);
    // An environment handle given where a connection handle belongs is answered with
    // SQL_INVALID_HANDLE, which is checked only by its return code.
    EXPECT_EQ(SQLDriverConnect(env, nullptr, (SQLCHAR*)"DRIVER=x", SQL_NTS, nullptr, 0, nullptr, 0), SQL_INVALID_HANDLE);
}

TEST_F(ConnectTest, DriverRoadStoresThePropertiesAndPortDefaultsTo443) {
    // Keys match in any case, and the blanks around the unbraced server value are trimmed; the
    // connect still fails because PWD is missing, but the properties read before that check are
    // already stored.
    EXPECT_EQ(Connect("driver={x};server= host ;uid=me"), SQL_ERROR);  // no PWD key
    EXPECT_STREQ(C()->server.get(), "host");
    EXPECT_STREQ(C()->uid.get(), "me");
    // No PORT key was given, so the stored port is the default of 443.
    EXPECT_EQ(C()->port, 443);
}

// A PORT that is not a number from 1 to 65535 is refused before anything is stored or sent, with a
// record that names PORT and its range, and without a message box (which would go to standard error).
TEST_F(ConnectTest, PortOutsideItsRangeIsRefusedBeforeConnecting) {
    // The local login server counts the requests it receives, which lets the test prove that a
    // refused connect sent nothing.
    LoginServer server;
    // The cases cover non-numeric text, zero, values just past the maximum, trailing junk after
    // digits, an empty value and a negative number.
    for (const char* port : {"abc", "0", "70000", "8080abc", "", "-1", "65536"}) {
        const std::string in = std::string("DRIVER={x};SERVER=127.0.0.1;PORT=") + port + ";UID=" + kLoginUser +
                               ";PWD={" + kLoginPassword + "}";
        EXPECT_EQ(Connect(in.c_str()), SQL_ERROR) << port;
        // Exactly one record is expected even though earlier iterations failed too, so each
        // connect starts with a fresh diagnostic area.
        ASSERT_EQ(C()->diag.rows.size(), 1u);
        EXPECT_STREQ(C()->diag.rows[0].sqlState, "HY000");
        EXPECT_EQ(C()->diag.rows[0].nativeError, 0);  // no login was tried
        EXPECT_EQ(Message(), std::string("PORT must be a number from 1 to 65535; the connection string gives \"") +
                                 port + "\"");
        // The server is still null and the port still 0, so the range check runs before any
        // property is stored.
        EXPECT_EQ(C()->server, nullptr);
        EXPECT_EQ(C()->port, 0);
    }
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(server.requests(), 0);
    // Blanks around a valid port number are trimmed, so " 12345 " is read as a port and the login
    // goes through.
    const std::string in = "DRIVER={x};SERVER=127.0.0.1;PORT= " + std::to_string(server.port()) + " ;UID=" +
                           kLoginUser + ";PWD={" + kLoginPassword + "}";
    EXPECT_EQ(Connect(in.c_str()), SQL_SUCCESS) << Message();
}

// An empty or blank SERVER, UID or PWD fails the connect before anything is sent, with the reason in
// the record and nothing on standard error (no message box: the connect road has no window).
TEST_F(ConnectTest, EmptyServerUserOrPasswordIsRefusedBeforeConnecting) {
    LoginServer server;
    const std::string port = ";PORT=" + std::to_string(server.port());
    const std::string uid = std::string(";UID=") + kLoginUser;
    const std::string pwd = std::string(";PWD={") + kLoginPassword + "}";
    const struct {
        std::string text;
        const char* reason;
    } cases[] = {
        {"DRIVER={x};SERVER=127.0.0.1" + port + uid + ";PWD=", "Password cannot be empty"},
        {"DRIVER={x};SERVER=127.0.0.1" + port + uid + ";PWD={}", "Password cannot be empty"},
        {"DRIVER={x};SERVER=127.0.0.1" + port + uid + ";PWD=   ", "Password cannot be empty"},
        {"DRIVER={x};SERVER=" + port + uid + pwd, "Server cannot be empty"},
        {"DRIVER={x};SERVER= " + port + ";UID=" + pwd, "Server cannot be empty"},
        {"DRIVER={x};SERVER=127.0.0.1" + port + ";UID=\t" + pwd, "UserName cannot be empty"},
    };
    for (const auto& c : cases) {
        // Each case is run through the narrow entry point and, converted to UTF-16, through the
        // wide one; both must give the same single record.
        for (bool wide : {false, true}) {
            SQLRETURN rc = SQL_SUCCESS;
            if (wide) {
                const std::u16string text = WidenString(c.text);
                rc = SQLDriverConnectW(dbc, nullptr, (SQLWCHAR*)text.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                       SQL_DRIVER_NOPROMPT);
            } else {
                rc = Connect(c.text.c_str());
            }
            EXPECT_EQ(rc, SQL_ERROR) << c.text;
            // After the narrow failure the wide call must still leave exactly one record, not two.
            ASSERT_EQ(C()->diag.rows.size(), 1u) << c.text;
            EXPECT_STREQ(C()->diag.rows[0].sqlState, "HY000");
            EXPECT_EQ(C()->diag.rows[0].nativeError, 0);
            EXPECT_EQ(Message(), c.reason) << c.text;
        }
    }
    // A data source's PORT that is no port is refused so too, on both of its roads, and a blank user id
    // given beside it is refused, not replaced by the stored one.
    StoreDataSource("connect_bad_port", "127.0.0.1", "http", kLoginUser, kLoginPassword);
    // The refusal for a stored bad port names the data source and quotes the stored value, rather
    // than speaking of the connection string.
    const char* badPort = "PORT must be a number from 1 to 65535; the data source connect_bad_port stores \"http\"";
    EXPECT_EQ(Connect("DSN=connect_bad_port"), SQL_ERROR);
    ASSERT_EQ(C()->diag.rows.size(), 1u);
    EXPECT_EQ(Message(), badPort);
    EXPECT_EQ(C()->diag.rows[0].nativeError, 0);
    // SQLConnect with a null user and password reaches the same port check as the DSN connect
    // string.
    EXPECT_EQ(SQLConnect(dbc, (SQLCHAR*)"connect_bad_port", SQL_NTS, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(Message(), badPort);
    const std::string number = std::to_string(server.port());
    StoreDataSource("connect_blank_given", "127.0.0.1", number.c_str(), kLoginUser, kLoginPassword);
    // A user id of blanks and a tab given beside DSN is refused rather than falling back to the
    // stored user; compare the empty UID= in the data-source test, which does fall back.
    EXPECT_EQ(Connect("DSN=connect_blank_given;UID= \t "), SQL_ERROR);
    EXPECT_EQ(Message(), "UserName cannot be empty");
    EXPECT_EQ(C()->diag.rows[0].nativeError, 0);
    EXPECT_TRUE(messages.empty());
    // None of the refusals above reached the server, and the final connect below shows that the
    // same server and credentials do log in.
    EXPECT_EQ(server.requests(), 0);
    EXPECT_EQ(Connect(("DRIVER={x};SERVER=127.0.0.1" + port + uid + pwd).c_str()), SQL_SUCCESS) << Message();
}

// A length that is negative and not SQL_NTS is refused before the text is read.
TEST_F(ConnectTest, NegativeLengthsOtherThanNtsAreRefused) {
    const char text[] = "DRIVER={x};SERVER=127.0.0.1;UID=u;PWD=p";
    // Each byte is copied to one UTF-16 unit, which is a valid widening only because the text is
    // ASCII; sizeof text - 1 leaves out the NUL.
    const std::u16string wide(text, text + sizeof text - 1);
    // SQL_NTS is -3, so -2 and -4 sit on either side of it, and INT16_MIN is the most negative
    // value that fits.
    for (SQLSMALLINT length : {-2, -4, -100, INT16_MIN}) {
        EXPECT_EQ(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)text, length, nullptr, 0, nullptr, 0), SQL_ERROR);
        EXPECT_STREQ(C()->diag.rows.back().sqlState, "HY090");
        EXPECT_EQ(SQLDriverConnectW(dbc, nullptr, (SQLWCHAR*)wide.c_str(), length, nullptr, 0, nullptr, 0), SQL_ERROR);
        EXPECT_STREQ(C()->diag.rows.back().sqlState, "HY090");
        // Message() reads the last record, which comes from the wide call, and its text names the
        // connection-string length.
        EXPECT_EQ(Message(), "Invalid string or buffer length: the length of the connection string is negative and "
                             "not SQL_NTS");
        // Each of SQLConnect's three lengths is made bad in turn while the other two stay SQL_NTS;
        // the record names the argument whose length was bad.
        for (int argument = 0; argument < 3; ++argument) {
            SQLSMALLINT lengths[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
            lengths[argument] = length;
            EXPECT_EQ(SQLConnect(dbc, (SQLCHAR*)"src", lengths[0], (SQLCHAR*)"u", lengths[1], (SQLCHAR*)"p",
                                 lengths[2]),
                      SQL_ERROR);
            EXPECT_STREQ(C()->diag.rows.back().sqlState, "HY090");
            EXPECT_EQ(SQLConnectW(dbc, (SQLWCHAR*)u"src", lengths[0], (SQLWCHAR*)u"u", lengths[1], (SQLWCHAR*)u"p",
                                  lengths[2]),
                      SQL_ERROR);
            // The wide call's record replaces the narrow call's, leaving one record.
            ASSERT_EQ(C()->diag.rows.size(), 1u);
            EXPECT_STREQ(C()->diag.rows[0].sqlState, "HY090");
            const char* names[] = {"ServerName", "UserName", "Authentication"};
            EXPECT_EQ(Message(), std::string("Invalid string or buffer length: the length of ") + names[argument] +
                                     " is negative and not SQL_NTS");
        }
    }
    // None of the refused calls stored a server.
    EXPECT_EQ(C()->server, nullptr);
}

TEST_F(ConnectTest, UnreachableServerSaysWhy) {
    // The output buffer and its length are filled with other values first, so the test can see
    // that a failed connect writes an empty string and a length of 0.
    char out[256] = "untouched";
    SQLSMALLINT outLength = 99;
    // Port 1 on the loopback address is expected to have no listener, so the failure comes from
    // the transport and not from a login.
    EXPECT_EQ(Connect("DRIVER={Kestrova ODBC Driver};SERVER=127.0.0.1;PORT=1;UID=u;PWD=p;", out, sizeof out, &outLength),
              SQL_ERROR);
    EXPECT_EQ(Message(), "Cannot reach the server 127.0.0.1:1: Failed to connect to any resolved endpoint");
    EXPECT_STREQ(C()->diag.rows.back().sqlState, "08001");
    // Unlike the refusals in the first test, this failure records the narrow function's name.
    EXPECT_STREQ(C()->diag.lastFunction, "SQLDriverConnect");
    // The connection string ends with ";" after p, and the stored password is just "p".
    EXPECT_STREQ(C()->pwd.get(), "p");  // the final ";" is not part of the password
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(outLength, 0);
    // No session object exists after a failed connect.
    EXPECT_EQ(C()->metadata, nullptr);
}

// A key given twice fails before anything is stored or sent, on both roads; the record names the key.
TEST_F(ConnectTest, KeysGivenTwiceFailTheConnect) {
    // The repeats differ in case (uid, Pwd) or carry blanks ( port ), and they still count as the
    // same key, so key matching ignores case and surrounding blanks. The DSN case is refused for
    // the repeat without naming an unknown data source, so the repeat check comes first.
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
        // The checks for a null server and password show that nothing was stored before the
        // refusal.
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
    // The unbraced password runs on past "cr=et" because cr is not one of the driver's keys, and
    // it ends at " Port ", which is one.
    EXPECT_EQ(Connect("Driver={x};Server=127.0.0.1;Uid=u;pwd=se;cr=et; Port =1;"), SQL_ERROR);
    EXPECT_STREQ(C()->pwd.get(), "se;cr=et");
    EXPECT_EQ(C()->port, 1);
    // 08001 means parsing succeeded and the connect reached the unreachable port 1.
    EXPECT_STREQ(C()->diag.rows.back().sqlState, "08001");
    // Blanks inside braces are part of the value; an unbraced value loses those around it.
    for (const auto& c : {std::pair{"{ lead}", " lead"}, {"{trail }", "trail "}, {" plain ", "plain"}}) {
        // The password is the last pair, so any blanks in c.first reach the parser untouched.
        EXPECT_EQ(Connect((std::string("DRIVER={x};SERVER=127.0.0.1;UID=u;PORT=1;PWD=") + c.first).c_str()), SQL_ERROR);
        EXPECT_STREQ(C()->pwd.get(), c.second) << c.first;
    }
}

TEST_F(ConnectTest, WideConnectTakesExactlyTheGivenLength) {
    // Each é (U+00E9) is one UTF-16 unit; GARBAGE follows the counted part with no separator, so
    // reading past the length would show up in the stored properties.
    const char16_t text[] = u"DRIVER={x};SERVER=\u00E9t\u00E9;UID=u;PWD=p;GARBAGE";
    // 11 for "DRIVER={x};", 7 for "SERVER=", 3 for "été", 1 for ";", 6 for "UID=u;" and 6 for
    // "PWD=p;" make 34.
    const SQLSMALLINT length = 34;  // up to and including "PWD=p;"
    ASSERT_EQ(std::u16string(text, length).substr(length - 6), u"PWD=p;");
    char16_t out[128];
    SQLSMALLINT outLength = 0;
    EXPECT_EQ(SQLDriverConnectW(dbc, nullptr, (SQLWCHAR*)text, length, (SQLWCHAR*)out, 128, &outLength, 0), SQL_ERROR);
    // The server name is stored as UTF-8: each é becomes the two bytes C3 A9.
    EXPECT_STREQ(C()->server.get(), "\xC3\xA9t\xC3\xA9");
    EXPECT_STREQ(C()->pwd.get(), "p");
    // The expected failure is a login failure, so the text up to the given length was read and
    // used to connect.
    EXPECT_EQ(Message().rfind("The login failed: ", 0), 0u) << Message();
}

TEST_F(ConnectTest, OutputStringHoldsTheSixPairs) {
    // The properties are set by hand, with no connect, so only the building of the output string
    // is tested; PROJECT is never set and comes out empty.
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
    // The user id holds ";" and "=", and the password holds "}", ";", "{" and "=", so neither
    // value can be written unbraced.
    C()->uid = DupNarrow("a;SERVER=elsewhere");
    C()->pwd = DupNarrow("p}q;{r=");
    const std::string out = OutConnStr(C());
    // Inside braces each "}" of the value is doubled, as in p}}q.
    EXPECT_EQ(out, "DRIVER={Kestrova ODBC Driver};SERVER=h;PROJECT=;PORT=443;UID={a;SERVER=elsewhere};"
                   "PWD={p}}q;{r=};");
    C()->pwd = DupNarrow(" p ");  // blanks around a value read back only in braces
    EXPECT_NE(OutConnStr(C()).find(";PWD={ p };"), std::string::npos) << OutConnStr(C());
    std::vector<ConnStrKV> pairs;
    // The built string is parsed back, and each value must equal what was stored; 0 is the
    // parser's success result.
    ASSERT_EQ(ParseConnStr(out.c_str(), -1, pairs), 0);
    int index = 0;
    // FindConnStrKey writes the position of the found pair into index.
    ASSERT_TRUE(FindConnStrKey("UID", pairs, &index));
    EXPECT_STREQ(pairs[index].value.get(), "a;SERVER=elsewhere");
    ASSERT_TRUE(FindConnStrKey("PWD", pairs, &index));
    EXPECT_STREQ(pairs[index].value.get(), "p}q;{r=");
    ASSERT_TRUE(FindConnStrKey("SERVER", pairs, &index));
    EXPECT_STREQ(pairs[index].value.get(), "h");
    // A null result means no key occurs twice in the output.
    EXPECT_EQ(RepeatedConnStrKey(pairs), nullptr);
    // The parsed values are owned by the pairs and are freed explicitly.
    FreeConnStrKVs(pairs);
}

TEST_F(ConnectTest, BrowseConnectRefusesAndPointsToDriverConnect) {
    EXPECT_EQ(SQLBrowseConnect(dbc, nullptr, 0, nullptr, 0, nullptr), SQL_ERROR);
    ASSERT_EQ(C()->diag.rows.size(), 1u);
    // HYC00 is the optional-feature state; all arguments are null or 0 because the refusal does
    // not depend on them.
    EXPECT_STREQ(C()->diag.rows[0].sqlState, "HYC00");
    EXPECT_EQ(Message(), "Optional feature not implemented: SQLBrowseConnect; connect with SQLDriverConnect and a "
                         "complete connection string");
}

// SQLConnect names a stored data source; a user id and password given to it replace the stored ones.
TEST_F(ConnectTest, ConnectByDataSourceName) {
    LoginServer server;
    const std::string port = std::to_string(server.port());
    StoreDataSource("connect_by_name", "127.0.0.1", port.c_str(), kLoginUser, kLoginPassword);
    StoreDataSource("connect_by_name_other", "127.0.0.1", port.c_str(), "someone", "else");
    const std::u16string right = WidenString(kLoginPassword);
    // A null uid or pwd means the argument is passed as a null pointer; an empty string is passed
    // as a pointer to "", and both cases expect the stored value to be used.
    const struct {
        bool wide;
        const char* name;
        const char* uid;  // null: not given
        const char* pwd;
        SQLRETURN rc;
        const char* state;  // of the failure
        const char* message;
    } cases[] = {
        {false, "connect_by_name", nullptr, nullptr, SQL_SUCCESS, "", ""},
        {true, "connect_by_name", "", "", SQL_SUCCESS, "", ""},
        {false, "connect_by_name_other", kLoginUser, kLoginPassword, SQL_SUCCESS, "", ""},
        {true, "connect_by_name_other", kLoginUser, kLoginPassword, SQL_SUCCESS, "", ""},
        {false, "connect_by_name", nullptr, "wrong", SQL_ERROR, "28000", "Access denied. (using password: YES)"},
        {true, "connect_by_name", "nobody", nullptr, SQL_ERROR, "28000", "Access denied. (using password: YES)"},
        {false, "no_such_source_here", nullptr, nullptr, SQL_ERROR, "HY000", kDsnNotConfiguredText},
        {true, nullptr, nullptr, nullptr, SQL_ERROR, "HY000", kDsnNotConfiguredText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.name ? c.name : "(null)") << (c.wide ? " wide" : " narrow") << " "
                                          << (c.uid ? c.uid : "-") << " " << (c.pwd ? c.pwd : "-"));
        // Disconnect is expected to succeed even on the first pass, when the handle has never
        // connected.
        ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
        SQLRETURN rc;
        if (c.wide) {
            // The strings are widened only when they will be passed; a null field becomes a null
            // pointer, not an empty string.
            const std::u16string name = WidenString(c.name ? c.name : ""), uid = WidenString(c.uid ? c.uid : ""),
                                 pwd = WidenString(c.pwd ? c.pwd : "");
            rc = SQLConnectW(dbc, c.name ? (SQLWCHAR*)name.c_str() : nullptr, SQL_NTS,
                             c.uid ? (SQLWCHAR*)uid.c_str() : nullptr, SQL_NTS,
                             c.pwd ? (SQLWCHAR*)pwd.c_str() : nullptr, SQL_NTS);
        } else {
            rc = SQLConnect(dbc, (SQLCHAR*)c.name, SQL_NTS, (SQLCHAR*)c.uid, SQL_NTS, (SQLCHAR*)c.pwd, SQL_NTS);
        }
        EXPECT_EQ(rc, c.rc) << Message();
        if (c.rc == SQL_SUCCESS) {
            EXPECT_NE(C()->metadata, nullptr);
            // Whether the user came from the store or from the argument, the stored uid ends up
            // equal to the login user.
            EXPECT_STREQ(C()->uid.get(), kLoginUser);
        } else {
            ASSERT_EQ(C()->diag.rows.size(), 1u);
            EXPECT_STREQ(C()->diag.rows[0].sqlState, c.state);
            EXPECT_EQ(Message(), c.message);
        }
    }
    // The password argument is taken exactly: blanks around the right one make it wrong.
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    // Unlike unbraced connection-string values, the SQLConnect password is not trimmed, so the
    // padded copy must fail.
    const std::string padded = std::string(" ") + kLoginPassword + " ";
    EXPECT_EQ(SQLConnect(dbc, (SQLCHAR*)"connect_by_name", SQL_NTS, nullptr, 0, (SQLCHAR*)padded.c_str(), SQL_NTS),
              SQL_ERROR);
    EXPECT_EQ(Message(), "Access denied. (using password: YES)");
    // Lengths in bytes or characters: the texts need no NUL of their own.
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    const std::string name = "connect_by_name_other;garbage";
    const std::string uid = std::string(kLoginUser) + "garbage";
    const std::string pwd = std::string(kLoginPassword) + "garbage";
    // 21 is the length of "connect_by_name_other", and sizeof minus 1 gives the lengths of the
    // user and password arrays, so the text after each one is never read.
    EXPECT_EQ(SQLConnect(dbc, (SQLCHAR*)name.c_str(), 21, (SQLCHAR*)uid.c_str(), sizeof kLoginUser - 1,
                         (SQLCHAR*)pwd.c_str(), sizeof kLoginPassword - 1),
              SQL_SUCCESS)
        << Message();
    // A connect on a handle that is already connected fails with 08002.
    EXPECT_EQ(SQLConnect(dbc, (SQLCHAR*)"connect_by_name", SQL_NTS, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_STREQ(C()->diag.rows.back().sqlState, "08002");
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    const std::u16string wideName = WidenString(name), wideUid = WidenString(uid), widePwd = WidenString(pwd);
    // For the wide call the same counts are taken in UTF-16 units, which match the byte counts
    // because the texts are ASCII.
    EXPECT_EQ(SQLConnectW(dbc, (SQLWCHAR*)wideName.c_str(), 21, (SQLWCHAR*)wideUid.c_str(), sizeof kLoginUser - 1,
                          (SQLWCHAR*)widePwd.c_str(), sizeof kLoginPassword - 1),
              SQL_SUCCESS)
        << Message();
    // None of the cases raised a message box.
    EXPECT_TRUE(messages.empty());
}

TEST_F(ConnectTest, DriverRoadLogsInAndBuildsTheOutputString) {
    LoginServer server;
    const std::string in = "DRIVER={Kestrova ODBC Driver};SERVER=127.0.0.1;PORT=" + std::to_string(server.port()) +
                           ";UID=" + kLoginUser + ";PWD=" + kLoginPassword + ";";
    char out[256];
    SQLSMALLINT outLength = 0;
    ASSERT_EQ(Connect(in.c_str(), out, sizeof out, &outLength), SQL_SUCCESS) << Message();
    // The password holds ";", so the output braces it, while the plain user id is written
    // unbraced; the driver name in the output is the driver's own, not the DRIVER value from the
    // input.
    const std::string expected = "DRIVER={Kestrova ODBC Driver};SERVER=127.0.0.1;PROJECT=;PORT=" +
                                 std::to_string(server.port()) + ";UID=kv7user;PWD={Sup3r;Secret};";
    EXPECT_EQ(std::string(out), expected);
    // The reported length equals the text's length, without the NUL.
    EXPECT_EQ(outLength, static_cast<SQLSMALLINT>(expected.size()));
    EXPECT_NE(C()->metadata, nullptr);
}

TEST_F(ConnectTest, DataSourceRoadCopiesTheInputAndReportsACut) {
    LoginServer server;
    const char* name = "connect_test_source";
    const std::string port = std::to_string(server.port());
    StoreDataSource(name, "127.0.0.1", port.c_str(), kLoginUser, kLoginPassword);
    // SERVER and PORT given beside DSN are not used: the connect succeeds against the stored
    // server and port.
    const std::string in = std::string("DSN=") + name + ";SERVER=ignored;PORT=ignored";
    char out[256];
    SQLSMALLINT outLength = 0;
    ASSERT_EQ(Connect(in.c_str(), out, sizeof out, &outLength), SQL_SUCCESS) << Message();
    // On the data-source path the output string is the input copied as it is, not a rebuilt
    // string.
    EXPECT_EQ(std::string(out), in);
    EXPECT_STREQ(C()->pwd.get(), kLoginPassword);

    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    // Twelve units hold 11 characters of the copied input plus the NUL.
    char16_t wide[12];
    std::u16string wideIn(in.begin(), in.end());
    ASSERT_EQ(SQLDriverConnectW(dbc, nullptr, (SQLWCHAR*)wideIn.c_str(), SQL_NTS, (SQLWCHAR*)wide, 12, &outLength, 0),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::u16string(wide), wideIn.substr(0, 11));
    // After the cut, the length still reports the whole text, in units, and 01004 marks the
    // truncation.
    EXPECT_EQ(outLength, static_cast<SQLSMALLINT>(in.size()));  // the whole length
    EXPECT_STREQ(C()->diag.rows.back().sqlState, "01004");
}

// A logged-in connection refuses a second connect and keeps its session; after a disconnect it connects again.
TEST_F(ConnectTest, ASecondConnectOnAConnectedHandleIsRefused) {
    LoginServer server;
    const std::string in = "DRIVER={x};SERVER=127.0.0.1;PORT=" + std::to_string(server.port()) + ";UID=" + kLoginUser +
                           ";PWD=" + kLoginPassword;
    ASSERT_EQ(Connect(in.c_str()), SQL_SUCCESS) << Message();
    // The session pointer is kept so the test can show that the refused second connects leave the
    // same session in place.
    const Metadata* session = C()->metadata.get();
    for (bool wide : {false, true}) {
        const std::u16string wideIn(in.begin(), in.end());
        // The narrow repeat names another server and user, but it is still refused before those
        // values are stored.
        EXPECT_EQ(wide ? SQLDriverConnectW(dbc, nullptr, (SQLWCHAR*)wideIn.c_str(), SQL_NTS, nullptr, 0, nullptr, 0)
                       : Connect("DRIVER={x};SERVER=elsewhere;UID=a;PWD=b"),
                  SQL_ERROR);
        ASSERT_EQ(C()->diag.rows.size(), 1u);
        EXPECT_STREQ(C()->diag.rows[0].sqlState, "08002");
        EXPECT_EQ(Message(), "Connection name in use");
        EXPECT_EQ(C()->metadata.get(), session);
        EXPECT_STREQ(C()->server.get(), "127.0.0.1");
    }
    // Only the first connect reached the server; after a disconnect the handle logs in again.
    EXPECT_EQ(server.requests(), 1);
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(Connect(in.c_str()), SQL_SUCCESS) << Message();
}

// On both roads and in both widths a text that does not fit is cut on a whole character, with "01004",
// SQL_SUCCESS_WITH_INFO and the length of the whole text; without room for it (no buffer, or a buffer
// of size 0) the length of the whole text is still answered.
TEST_F(ConnectTest, OutputTextCutToTheBufferKeepsWholeCharactersAndTheWholeLength) {
    const char* user = "\xC3\xA9t\xC3\xA9\xF0\x9F\x98\x80";  // "été" and an emoji: 5 + 4 bytes, 3 + 2 units
    // The login server is built to accept this non-ASCII user, so each connect below succeeds and
    // only the output is cut.
    LoginServer server(user);
    const std::string port = std::to_string(server.port());
    StoreDataSource("connect_cut_source", "127.0.0.1", port.c_str(), user, kLoginPassword);
    const std::string driverIn =
        "DRIVER={x};SERVER=127.0.0.1;PORT=" + port + ";UID={" + user + "};PWD={" + kLoginPassword + "}";
    const std::string driverOut = "DRIVER={Kestrova ODBC Driver};SERVER=127.0.0.1;PROJECT=;PORT=" + port + ";UID=" +
                                  user + ";PWD={" + kLoginPassword + "};";
    const std::string dsnIn = std::string("UID=") + user + ";DSN=connect_cut_source";
    // Everything before the user's text is ASCII, so u is the same offset in bytes and in UTF-16
    // units.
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
            // The buffer is filled with 'x' so that a missing NUL or an over-long copy would show
            // in the comparison.
            std::vector<char16_t> out(c.bufferSize, u'x');
            ASSERT_EQ(SQLDriverConnectW(dbc, nullptr, (SQLWCHAR*)in.c_str(), SQL_NTS, (SQLWCHAR*)out.data(), size,
                                        &outLength, 0),
                      SQL_SUCCESS_WITH_INFO)
                << Message();
            // The kept UTF-8 bytes are widened before the comparison, so a byte count in keptBytes
            // is checked as the matching whole characters.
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
    // Asked for the length alone (no buffer, or a buffer of size 0): the whole length, no buffer written.
    for (const auto& road : {std::make_pair(&driverIn, &driverOut), std::make_pair(&dsnIn, &dsnIn)}) {
        for (bool wide : {false, true}) {
            for (bool buffer : {false, true}) {
                SCOPED_TRACE(::testing::Message() << *road.first << (wide ? " wide" : " narrow")
                                                  << (buffer ? " size 0" : " no buffer"));
                ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
                // -1 is a length the driver never reports, so an unwritten outLength would be
                // caught.
                SQLSMALLINT outLength = -1;
                if (wide) {
                    const std::u16string in = WidenString(*road.first);
                    // Only out[0] is checked; it must keep its 'x' because a size of 0 gives no
                    // room to write.
                    char16_t out[4] = {u'x', 0};
                    ASSERT_EQ(SQLDriverConnectW(dbc, nullptr, (SQLWCHAR*)in.c_str(), SQL_NTS,
                                                buffer ? (SQLWCHAR*)out : nullptr, 0, &outLength, 0),
                              SQL_SUCCESS)
                        << Message();
                    EXPECT_EQ(outLength, static_cast<SQLSMALLINT>(WidenString(*road.second).size()));
                    EXPECT_EQ(out[0], u'x');
                } else {
                    char out[4] = "x";
                    ASSERT_EQ(Connect(road.first->c_str(), buffer ? out : nullptr, 0, &outLength), SQL_SUCCESS)
                        << Message();
                    EXPECT_EQ(outLength, static_cast<SQLSMALLINT>(road.second->size()));
                    EXPECT_STREQ(out, "x");
                }
            }
        }
    }
}

// UID and PWD given beside DSN replace the stored ones; only absent ones come from the data source.
TEST_F(ConnectTest, DataSourceRoadTakesTheGivenUserAndPassword) {
    LoginServer server;
    const std::string port = std::to_string(server.port());
    StoreDataSource("connect_given_right", "127.0.0.1", port.c_str(), kLoginUser, kLoginPassword);
    StoreDataSource("connect_given_wrong", "127.0.0.1", port.c_str(), "someone", "else");
    // This data source stores no user and no password.
    StoreDataSource("connect_given_none", "127.0.0.1", port.c_str(), nullptr, nullptr);
    const std::string right = std::string("PWD={") + kLoginPassword + "}";
    const std::pair<std::string, const char*> cases[] = {  // the text; the failure's message, or "" for success
        {"DSN=connect_given_right;UID=" + std::string(kLoginUser) + ";PWD=wrong", "Access denied. (using password: YES)"},
        {"DSN=connect_given_right;UID=bob", "Access denied. (using password: YES)"},
        {"DSN=connect_given_right;UID=;PWD=", ""},
        {"DSN=connect_given_wrong;UID=" + std::string(kLoginUser) + ";" + right, ""},
        {"DSN=connect_given_none;UID=" + std::string(kLoginUser) + ";" + right, ""},
        {"UID=" + std::string(kLoginUser) + ";DSN=connect_given_none", kDsnNotConfiguredText},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
        // An empty expected message marks a case that must succeed.
        EXPECT_EQ(Connect(c.first.c_str()), c.second[0] == '\0' ? SQL_SUCCESS : SQL_ERROR) << c.first;
        EXPECT_EQ(Message(), c.second) << c.first;
        if (c.second[0] == '\0') {
            EXPECT_NE(C()->metadata, nullptr) << c.first;
        }
    }
}

// A failed SQLDriverConnectW is answered again, without a request, to the narrow SQLDriverConnect that
// repeats it on the same thread (pyodbc 4.0's retry), once. Two threads failing at the same time each
// get their own answer: neither thread's narrow repeat reaches its server.
TEST_F(ConnectTest, RepeatedFailedLoginIsAnsweredOncePerThread) {
    // Each thread has its own server, so each server's request count shows how many of that
    // thread's connects reached it.
    LoginServer servers[2];
    std::atomic<int> wideDone{0};
    std::string outcome[2];
    auto run = [&](int t) {
        const std::string text = "DRIVER={x};SERVER=127.0.0.1;PORT=" + std::to_string(servers[t].port()) + ";UID=" +
                                 kLoginUser + ";PWD=wrong" + std::to_string(t);
        const std::u16string wide = WidenString(text);
        // The narrow repeat uses a second handle, so the remembered failure is found without
        // regard to which connection handle made it.
        SQLHDBC first = nullptr, second = nullptr;
        SQLAllocHandle(SQL_HANDLE_DBC, env, &first);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &second);
        const SQLRETURN wideRc = SQLDriverConnectW(first, nullptr, (SQLWCHAR*)wide.c_str(), SQL_NTS, nullptr, 0,
                                                   nullptr, SQL_DRIVER_NOPROMPT);
        // The atomic counter holds both threads at the barrier until both wide failures are done,
        // so each narrow repeat happens while the other thread's failure is also remembered.
        ++wideDone;
        while (wideDone < 2) std::this_thread::yield();  // both failures are remembered before either repeat
        const SQLRETURN narrowRc = SQLDriverConnect(second, nullptr, (SQLCHAR*)text.c_str(), SQL_NTS, nullptr, 0,
                                                    nullptr, SQL_DRIVER_NOPROMPT);
        const DiagArea& diag = static_cast<Conn*>(second)->diag;
        // The outcome is one string of both return codes and the first record, so a single
        // comparison checks everything the thread saw.
        outcome[t] = std::to_string(wideRc) + " " + std::to_string(narrowRc) + " " +
                     (diag.rows.empty() ? "" : std::string(diag.rows[0].sqlState) + " " + diag.rows[0].messageText);
        SQLFreeHandle(SQL_HANDLE_DBC, first);
        SQLFreeHandle(SQL_HANDLE_DBC, second);
    };
    std::thread threads[] = {std::thread(run, 0), std::thread(run, 1)};
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 2; ++t) {
        // -1 is SQL_ERROR for both calls, and the record holds the full message, prefix included,
        // that Message() would trim.
        EXPECT_EQ(outcome[t], "-1 -1 28000 [Kestrova][ODBC Driver]Access denied. (using password: YES)") << t;
        // One request per server means each narrow repeat was answered without contacting the
        // server.
        EXPECT_EQ(servers[t].requests(), 1) << t;
    }
    // The answer is given once: the next narrow connect with the same text asks the server again.
    const std::string text = "DRIVER={x};SERVER=127.0.0.1;PORT=" + std::to_string(servers[0].port()) + ";UID=" +
                             kLoginUser + ";PWD=wrong";
    const std::u16string wide = WidenString(text);
    // The text ends with PWD=wrong, not wrong0 as in thread 0; the server's count goes from 1 to 2
    // on the wide call, stays at 2 on the first narrow repeat, which is answered from the
    // remembered failure, and reaches 3 on the second.
    EXPECT_EQ(SQLDriverConnectW(dbc, nullptr, (SQLWCHAR*)wide.c_str(), SQL_NTS, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(Connect(text.c_str()), SQL_ERROR);
    EXPECT_EQ(Connect(text.c_str()), SQL_ERROR);
    EXPECT_EQ(Message(), "Access denied. (using password: YES)");
    EXPECT_EQ(servers[0].requests(), 3);
}

TEST_F(ConnectTest, UnknownDataSourceFailsWithItsReason) {
    EXPECT_EQ(Connect("DSN=no_such_source_here"), SQL_ERROR);
    ASSERT_EQ(C()->diag.rows.size(), 1u);
    EXPECT_STREQ(C()->diag.rows[0].sqlState, "HY000");
    // The unknown data source carries native error 1045, while the bad stored port earlier carried
    // 0; the text is checked with find, so the full message only has to contain it.
    EXPECT_EQ(C()->diag.rows[0].nativeError, 1045);
    EXPECT_NE(C()->diag.rows[0].messageText.find(kDsnNotConfiguredText), std::string::npos);
}

}  // namespace
