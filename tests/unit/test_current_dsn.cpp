// The process-wide current data-source name and loading a stored data source into a connection.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/dsn_store.h"
#include "common/log.h"
#include "core/connstr.h"
#include "core/current_dsn.h"
#include "core/handles.h"
#include "platform/messagebox.h"
#include "platform/odbcinst.h"
#include "private_odbc_files.h"
#include "temp_log.h"

namespace fs = std::filesystem;

namespace {


// Each helper takes the lock only for its own call; Load below holds one lock across both steps.
std::string Current() {
    CurrentDSNLock lock;
    return CurrentDSN(lock);
}

// The caller name is only a label: it opens every log line this call writes.
void Set(const char* text, int length = SQL_NTS, const char* caller = "SQLDriverConnect") {
    CurrentDSNLock lock;
    SetCurrentDSN(lock, text, length, caller);
}

// Points the log at a file of its own with DEBUG lines on, and captures the message boxes.
struct CurrentDsnTest : ::testing::Test {
    // Text of every message box shown during a test, filled by the sink set in SetUp.
    std::vector<std::string> messages;
    TempLog tempLog;
    // Data source names stored by this test, removed again in TearDown so tests do not see each
    // other's sources.
    std::vector<std::string> sections;

    void SetUp() override {
        // The test must run with ODBCSYSINI pointing at its private directory, so stored data
        // sources land in a test-only ini file.
        ASSERT_EQ(std::getenv("ODBCSYSINI"), PrivateOdbcDir());
        SetMessageSink([this](const std::string&, const std::string& text) { messages.push_back(text); });
        tempLog.Open("currentdsn");
    }
    void TearDown() override {
        // A null key and value drop the whole section, the profile API's way to delete a data
        // source.
        for (const std::string& s : sections) WritePrivateProfileText(s.c_str(), nullptr, nullptr, kOdbcIni);
        tempLog.Close();
        SetMessageSink(nullptr);
        // Clears the process-wide name so the next test starts without one.
        Set(nullptr);
    }
    std::string LogText() const { return tempLog.Text(); }
    // Stores a data source with the given settings; a null value leaves the key out.
    void Store(const std::string& name, const char* server, const char* port, const char* uid, const char* pwd) {
        sections.push_back(name);
        StoreDataSource(name, server, port, uid, pwd);
    }
    // Holding one lock from setting the name through the load means no other thread can swap the
    // name in between; the concurrency test below depends on this.
    int Load(const char* inText, Conn* conn, const GivenLogin& given = GivenLogin(), std::string* failure = nullptr) {
        CurrentDSNLock lock;
        SetCurrentDSN(lock, inText, SQL_NTS, "SQLDriverConnect");
        return LoadDSNIntoConn(lock, conn, given, failure);
    }
};

struct SetCase {
    const char* name;
    std::string text;  // may hold NULs: an installer attribute list
    const char* expected;
};

TEST_F(CurrentDsnTest, TakesTheNameFromTheDsnPair) {
    // A name of exactly kMaxDSNLength characters is kept; one character more is refused.
    const std::string name255(kMaxDSNLength, 'n');
    const SetCase cases[] = {
        {"only pair", "DSN=Sales", "Sales"},
        {"lower-case key", "dsn=Sales", "Sales"},
        {"among others", "DRIVER={X};UID=u;DSN=My Sales;PWD=p", "My Sales"},
        {"blanks kept", "DSN= Sales ", " Sales "},
        {"first attribute", std::string("DSN=Sales\0SERVER=h\0\0", 21), "Sales"},
        {"later attribute", std::string("SERVER=h\0DSN=Sales\0\0", 20), ""},
        {"no DSN pair", "DRIVER={X};SERVER=h", ""},
        {"DSN without value", "DSN=;UID=u", ""},
        {"DSN key alone", "DSN", ""},
        {"malformed", "=x;DSN=Sales", ""},
        {"255 characters", "DSN=" + name255, name255.c_str()},
        {"256 characters", "DSN=" + name255 + "n", ""},
    };
    for (const SetCase& c : cases) {
        // The name is reset to "Previous" before each case, so an expected "" shows that a failed
        // parse clears the name instead of keeping the earlier one.
        Set("DSN=Previous");
        ASSERT_EQ(Current(), "Previous");
        Set(c.text.c_str());  // read up to the first NUL
        EXPECT_EQ(Current(), c.expected) << c.name;
    }
    // A null text also clears a name that was set.
    Set("DSN=Previous");
    Set(nullptr);
    EXPECT_EQ(Current(), "");
}

TEST_F(CurrentDsnTest, ExplicitLengthIsHonoured) {
    // The array has no NUL, so only the length bounds the read. Length 9 covers "DSN=Sales" and
    // length 6 covers "DSN=Sa".
    const char text[] = {'D', 'S', 'N', '=', 'S', 'a', 'l', 'e', 's', ';', 'X'};  // no NUL
    Set(text, 9);
    EXPECT_EQ(Current(), "Sales");
    Set(text, 6);
    EXPECT_EQ(Current(), "Sa");
}

// Every line starts with the caller name. The password value, whatever the case of its key, is
// written as eight asterisks in success lines, parse failures and missing-DSN lines alike. A null
// text is logged as "(null)".
TEST_F(CurrentDsnTest, LogLinesNameTheCallerAndHideThePassword) {
    Set("DSN=Sales;PWD=topsecret1", SQL_NTS, "SQLDriverConnect");
    Set("=x;PWD=topsecret2", SQL_NTS, "ConfigDSN");
    Set("UID=u;pwd=topsecret3", SQL_NTS, "DlgDSNCfg2Proc");
    Set(nullptr, SQL_NTS, "ConfigDSN");
    std::string log = LogText();
    EXPECT_EQ(log.find("topsecret"), std::string::npos) << log;
    // Two blanks before the colon on the line that echoes the input.
    EXPECT_NE(log.find("SQLDriverConnect  : lparam: DSN=Sales;PWD=********"), std::string::npos) << log;
    EXPECT_NE(log.find("SQLDriverConnect: success to set the currentDSN: Sales"), std::string::npos) << log;
    EXPECT_NE(log.find("ConfigDSN: failed to parse the attribute string =x;PWD=********"), std::string::npos) << log;
    EXPECT_NE(log.find("DlgDSNCfg2Proc: failed to find the DSN attribute in UID=u;pwd=********"), std::string::npos)
        << log;
    EXPECT_NE(log.find("ConfigDSN: failed to parse the attribute string (null)"), std::string::npos) << log;
}

TEST_F(CurrentDsnTest, ReplaceKeepsAtMost255Characters) {
    CurrentDSNLock lock;
    // Replacing goes through the same length limit as parsing. Too long a name is refused and the
    // old name kept; a null name clears it and counts as success.
    EXPECT_TRUE(ReplaceCurrentDSN(lock, "Renamed"));
    EXPECT_EQ(CurrentDSN(lock), "Renamed");
    EXPECT_FALSE(ReplaceCurrentDSN(lock, std::string(kMaxDSNLength + 1, 'x').c_str()));
    EXPECT_EQ(CurrentDSN(lock), "Renamed");
    EXPECT_TRUE(ReplaceCurrentDSN(lock, nullptr));
    EXPECT_EQ(CurrentDSN(lock), "");
}

TEST_F(CurrentDsnTest, LoadsAllFourSettingsAndTheEmptyProject) {
    // The stored server has blanks around it and the password holds a ';' that a connection string
    // would split on.
    Store("Kv7Load_Full", " h.example ", "8443", "Zoë", "p@ss;word");
    Conn conn;
    // UID and PWD in the connection text are ignored; only the given login passed separately can
    // replace the stored ones.
    EXPECT_EQ(Load("DSN=Kv7Load_Full;UID=ignored;PWD=ignored", &conn), 0);
    EXPECT_STREQ(conn.server.get(), "h.example");
    EXPECT_EQ(conn.port, 8443);
    EXPECT_STREQ(conn.uid.get(), "Zoë");
    EXPECT_STREQ(conn.pwd.get(), "p@ss;word");
    // With no stored project the connection gets an empty string, not null.
    ASSERT_NE(conn.project, nullptr);
    EXPECT_STREQ(conn.project.get(), "");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(LogText().find("p@ss;word"), std::string::npos);
}

// Blanks around a stored password are part of it; the other settings lose theirs.
TEST_F(CurrentDsnTest, StoredPasswordIsLoadedExactly) {
    for (const char* password : {" lead", "trail ", "\t both  "}) {
        // The same section is stored again on each pass, overwriting the settings of the one
        // before.
        Store("Kv7Load_Blanks", " h ", "443", " u ", password);
        Conn conn;
        EXPECT_EQ(Load("DSN=Kv7Load_Blanks", &conn), 0);
        EXPECT_STREQ(conn.uid.get(), "u");
        ASSERT_NE(conn.pwd, nullptr);
        EXPECT_STREQ(conn.pwd.get(), password);
    }
}

TEST_F(CurrentDsnTest, MissingSettingEndsTheLoadAndKeepsWhatWasRead) {
    // PORT is left out of the stored source.
    Store("Kv7Load_NoPort", "h.example", nullptr, "u", "p");
    Conn conn;
    // Settings are read in turn and the load stops at the first missing one. The server read
    // before it stays set, while port, user and project are left at their initial values.
    EXPECT_EQ(Load("DSN=Kv7Load_NoPort", &conn), 1);
    EXPECT_STREQ(conn.server.get(), "h.example");
    EXPECT_EQ(conn.port, 0);
    EXPECT_EQ(conn.uid, nullptr);
    EXPECT_EQ(conn.project, nullptr);
    EXPECT_NE(LogText().find(kDsnNotConfiguredText),
              std::string::npos);
}

TEST_F(CurrentDsnTest, UnreadablePasswordMeansNotConfigured) {
    Store("Kv7Load_BadPwd", "h", "443", "u", nullptr);
    // A PWD stored directly that the loader cannot turn into a password; the user read before it
    // is kept.
    ASSERT_NE(WritePrivateProfileText("Kv7Load_BadPwd", "PWD", "00112233445566778899AABBCCDDEEFF", kOdbcIni), 0);
    Conn conn;
    EXPECT_EQ(Load("DSN=Kv7Load_BadPwd", &conn), 1);
    EXPECT_STREQ(conn.uid.get(), "u");
    EXPECT_EQ(conn.pwd, nullptr);
}

// A stored PORT that is not a port number fails the load with a text that names PORT and its range,
// before any message box.
TEST_F(CurrentDsnTest, StoredPortThatIsNoPortNumberFailsTheLoad) {
    // Zero, no digits, out of range and digits followed by other text are each refused, and the
    // failure text quotes exactly what is stored.
    for (const char* port : {"0", "abc", "70000", "8080abc"}) {
        const std::string name = std::string("Kv7Load_Port_") + port;
        Store(name, "h", port, "u", "p");
        Conn conn;
        std::string failure;
        EXPECT_EQ(Load(("DSN=" + name).c_str(), &conn, GivenLogin(), &failure), 1) << port;
        EXPECT_EQ(failure, "PORT must be a number from 1 to 65535; the data source " + name + " stores \"" + port + "\"");
        EXPECT_EQ(conn.port, 0);
        EXPECT_EQ(conn.uid, nullptr);
    }
    // A bad port fails through the failure text only; no message box is shown.
    EXPECT_TRUE(messages.empty());
}

// A user id or password that the application gave replaces the stored one, which is then not needed.
TEST_F(CurrentDsnTest, GivenUserAndPasswordReplaceTheStoredOnes) {
    // One source stores both user and password and the other stores neither.
    Store("Kv7Load_Given", "h", "443", "stored", "storedpw");
    Store("Kv7Load_NoLogin", "h", "443", nullptr, nullptr);
    // An empty given value counts as not given. A given user or password replaces only its own
    // stored value. Without a stored or given password the load fails, yet a given user is still
    // set.
    const struct {
        const char* source;
        GivenLogin given;
        int result;
        const char* uid;  // expected; null: not set
        const char* pwd;
    } cases[] = {
        {"Kv7Load_Given", {nullptr, nullptr}, 0, "stored", "storedpw"},
        {"Kv7Load_Given", {"", ""}, 0, "stored", "storedpw"},
        {"Kv7Load_Given", {"bob", nullptr}, 0, "bob", "storedpw"},
        {"Kv7Load_Given", {nullptr, "wrong"}, 0, "stored", "wrong"},
        {"Kv7Load_Given", {"bob", "given;pw"}, 0, "bob", "given;pw"},
        {"Kv7Load_NoLogin", {"bob", "given"}, 0, "bob", "given"},
        {"Kv7Load_NoLogin", {"bob", nullptr}, 1, "bob", nullptr},
        // Given in braces, they keep the blanks around them; otherwise they lose them.
        {"Kv7Load_Given", {" bob ", " pw ", true, true}, 0, " bob ", " pw "},
        {"Kv7Load_Given", {" bob ", " pw "}, 0, "bob", "pw"},
    };
    for (const auto& c : cases) {
        Conn conn;
        std::string failure;
        EXPECT_EQ(Load((std::string("DSN=") + c.source).c_str(), &conn, c.given, &failure), c.result) << c.source;
        EXPECT_STREQ(conn.uid.get(), c.uid);
        EXPECT_STREQ(conn.pwd.get(), c.pwd);
        // The failure text stays empty on success.
        EXPECT_EQ(failure, c.result == 0 ? "" : kDsnNotConfiguredText);
    }
}

TEST_F(CurrentDsnTest, NoNameOrNoConnIsNotLoaded) {
    Store("Kv7Load_Any", "h", "443", "u", "p");
    Conn conn;
    // The text has no DSN pair, so no name is current and no setting is read.
    EXPECT_EQ(Load("DRIVER={X}", &conn), 1);  // no current name: nothing is read
    EXPECT_EQ(conn.server, nullptr);
    // An unknown name also fails, and so does a null connection, which is logged by name.
    EXPECT_EQ(Load("DSN=Kv7Load_Unknown", &conn), 1);
    EXPECT_EQ(Load("DSN=Kv7Load_Any", nullptr), 1);
    EXPECT_NE(LogText().find("GetDataFromDlgDSNCfg1 - Bad params: pConn is NULL"), std::string::npos);
}

// Connections on several threads, each to its own data source: holding the lock from setting the
// name through the load keeps every connection on the settings of the data source it named.
TEST_F(CurrentDsnTest, ConcurrentLoadsEachGetTheirOwnDataSource) {
    // DEBUG lines are not written during this test.
    logThreshold = LOG_ERROR;  // keep the log small
    constexpr int kThreads = 4;
    // Each thread's source differs in every setting, so a load that picked up another thread's
    // name shows up in any field.
    for (int t = 0; t < kThreads; ++t) {
        std::string n = std::to_string(t);
        Store("Kv7Load_Thread" + n, ("host" + n).c_str(), std::to_string(1000 + t).c_str(), ("user" + n).c_str(),
              ("pass" + n).c_str());
    }
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread writes only its own slot in wrong, so no two threads touch the same counter.
        threads.emplace_back([t, &wrong, this] {
            std::string n = std::to_string(t);
            std::string text = "DSN=Kv7Load_Thread" + n;
            for (int i = 0; i < 15; ++i) {
                Conn conn;
                // Any failed load or any setting from another source counts as one wrong load.
                if (Load(text.c_str(), &conn) != 0 || std::string(conn.server.get()) != "host" + n ||
                    conn.port != 1000 + t || std::string(conn.uid.get()) != "user" + n ||
                    std::string(conn.pwd.get()) != "pass" + n) {
                    ++wrong[static_cast<size_t>(t)];
                }
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[static_cast<size_t>(t)], 0) << "thread " << t;
}

}  // namespace
