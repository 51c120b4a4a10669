// SQLNativeSql(W): the text that the server receives for an SQL text, with ODBC's lengths and cuts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "client/metadata.h"
#include "client/query_request.h"
#include "common/strings.h"
#include "core/handles.h"
#include "core/native_sql.h"
#include "handle_fixture.h"

namespace {

struct NativeSqlTest : HandleFixture {
    // Logged in: the answer of a login is the data dictionary, which an empty one stands for here.
    void SetUp() override {
        HandleFixture::SetUp();
        if (HasFatalFailure()) return;
        conn()->metadata.reset(new Metadata());
    }
    std::string State() { return conn()->diag.rows.empty() ? "none" : conn()->diag.rows.back().sqlState; }
    std::string Message() { return conn()->diag.rows.empty() ? "" : conn()->diag.rows.back().messageText.substr(23); }
};

// What the query request would send, on both forms: the driver translates nothing, and the answer is
// the prepared text exactly (before the form's percent-encoding).
TEST_F(NativeSqlTest, AnswersTheTextThatTheQueryRequestSends) {
    const struct {
        const char* sql;
        const char* sent;
    } cases[] = {
        {"SELECT 1", "SELECT 1"},
        {"  SELECT 1 ;  ", "  SELECT 1 ;  "},  // nothing trimmed, the ';' stays
        {"SELECT a -- the a\nFROM\tt", "SELECT a  FROM t"},
        {"SELECT \"x\" FROM \"\".t", "SELECT \\\"x\\\" FROM t"},
        {"SELECT '--not a comment', '\xc3\xa9'", "SELECT '--not a comment', '\xc3\xa9'"},
        {"{fn UCASE(x)}", "{fn UCASE(x)}"},  // escape sequences are not translated
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(NarrowString(prepareQueryText(WidenString(c.sql))), c.sent);
        char out[128];
        SQLINTEGER length = -1;
        EXPECT_EQ(SQLNativeSql(dbc, (SQLCHAR*)c.sql, SQL_NTS, (SQLCHAR*)out, sizeof out, &length), SQL_SUCCESS);
        EXPECT_STREQ(out, c.sent);
        EXPECT_EQ(length, static_cast<SQLINTEGER>(std::strlen(c.sent)));

        const std::u16string wide = WidenString(c.sql);
        char16_t wideOut[128];
        EXPECT_EQ(SQLNativeSqlW(dbc, (SQLWCHAR*)wide.c_str(), static_cast<SQLINTEGER>(wide.size()),
                                (SQLWCHAR*)wideOut, 128, &length),
                  SQL_SUCCESS);
        EXPECT_EQ(std::u16string(wideOut), WidenString(c.sent));
        EXPECT_EQ(length, static_cast<SQLINTEGER>(WidenString(c.sent).size()));
        EXPECT_EQ(State(), "none");
    }
    // A given length is read exactly, with no terminator needed.
    char out[16];
    SQLINTEGER length = 0;
    EXPECT_EQ(SQLNativeSql(dbc, (SQLCHAR*)"SELECT 12345", 8, (SQLCHAR*)out, sizeof out, &length), SQL_SUCCESS);
    EXPECT_STREQ(out, "SELECT 1");
}

// A text that does not fit is cut on a whole character, with the whole length and "01004"; without a
// buffer only the length is answered.
TEST_F(NativeSqlTest, CutTextsWarnAndGiveTheWholeLength) {
    const char* sql = "SELECT '\xc3\xa9t\xc3\xa9'";  // 14 bytes, 12 characters
    char out[11];
    SQLINTEGER length = 0;
    EXPECT_EQ(SQLNativeSql(dbc, (SQLCHAR*)sql, SQL_NTS, (SQLCHAR*)out, 11, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(out, "SELECT '\xc3\xa9");  // the next character would end past the 10 bytes
    EXPECT_EQ(length, 14);
    EXPECT_EQ(State(), "01004");
    EXPECT_EQ(SQLNativeSql(dbc, (SQLCHAR*)sql, SQL_NTS, nullptr, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 14);
    EXPECT_EQ(SQLNativeSql(dbc, (SQLCHAR*)sql, SQL_NTS, (SQLCHAR*)out, 0, &length), SQL_SUCCESS_WITH_INFO);

    const std::u16string wide = u"SELECT '\U0001F600'";  // the emoji is a surrogate pair
    char16_t wideOut[12];
    std::memset(wideOut, 0x55, sizeof wideOut);
    EXPECT_EQ(SQLNativeSqlW(dbc, (SQLWCHAR*)wide.c_str(), SQL_NTS, (SQLWCHAR*)wideOut, 10, &length),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::u16string(wideOut), u"SELECT '");  // the pair is not split
    EXPECT_EQ(length, 11);
    EXPECT_EQ(State(), "01004");
    EXPECT_EQ(SQLNativeSqlW(dbc, (SQLWCHAR*)wide.c_str(), SQL_NTS, (SQLWCHAR*)wideOut, 12, &length), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(wideOut), wide);
    EXPECT_EQ(State(), "none");
}

TEST_F(NativeSqlTest, BadArgumentsAreRefusedWithTheirStates) {
    char out[16];
    char16_t wideOut[16];
    SQLINTEGER length = 0;
    const struct {
        std::function<SQLRETURN()> call;
        const char* state;
        const char* message;
    } cases[] = {
        {[&] { return SQLNativeSql(dbc, nullptr, SQL_NTS, (SQLCHAR*)out, 16, &length); }, "HY009",
         "Invalid use of null pointer: InStatementText is a null pointer"},
        {[&] { return SQLNativeSqlW(dbc, nullptr, SQL_NTS, (SQLWCHAR*)wideOut, 16, &length); }, "HY009",
         "Invalid use of null pointer: InStatementText is a null pointer"},
        {[&] { return SQLNativeSql(dbc, (SQLCHAR*)"SELECT 1", -5, (SQLCHAR*)out, 16, &length); }, "HY090",
         "Invalid string or buffer length: TextLength1 is -5, neither 0 or above nor SQL_NTS"},
        {[&] { return SQLNativeSqlW(dbc, (SQLWCHAR*)u"SELECT 1", -1, (SQLWCHAR*)wideOut, 16, &length); }, "HY090",
         "Invalid string or buffer length: TextLength1 is -1, neither 0 or above nor SQL_NTS"},
        {[&] { return SQLNativeSql(dbc, (SQLCHAR*)"SELECT 1", SQL_NTS, (SQLCHAR*)out, -1, &length); }, "HY090",
         "Invalid string or buffer length: BufferLength is -1"},
        {[&] { return SQLNativeSqlW(dbc, (SQLWCHAR*)u"SELECT 1", SQL_NTS, (SQLWCHAR*)wideOut, -2, &length); },
         "HY090", "Invalid string or buffer length: BufferLength is -2"},
        {[&] { return SQLNativeSql(dbc, (SQLCHAR*)"SELECT\0 1", 9, (SQLCHAR*)out, 16, &length); }, "42000",
         "Syntax error or access violation: the SQL text holds a NUL character at position 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.call(), SQL_ERROR);
        ASSERT_EQ(conn()->diag.rows.size(), 1u);
        EXPECT_EQ(State(), c.state);
        EXPECT_EQ(Message(), c.message);
    }
    EXPECT_EQ(SQLNativeSql(hstmt, (SQLCHAR*)"SELECT 1", SQL_NTS, (SQLCHAR*)out, 16, &length), SQL_INVALID_HANDLE);
}

// A connection that is not logged in has no text to answer, before and after a session.
TEST_F(NativeSqlTest, AConnectionThatIsNotOpenIsRefused) {
    const auto expectRefused = [&] {
        char out[16] = "untouched";
        char16_t wideOut[16];
        SQLINTEGER length = -1;
        EXPECT_EQ(SQLNativeSql(dbc, (SQLCHAR*)"SELECT 1", SQL_NTS, (SQLCHAR*)out, 16, &length), SQL_ERROR);
        EXPECT_EQ(State(), "08003");
        EXPECT_EQ(Message(), "Connection not open");
        EXPECT_STREQ(out, "untouched");
        EXPECT_EQ(length, -1);
        EXPECT_EQ(SQLNativeSqlW(dbc, (SQLWCHAR*)u"SELECT 1", SQL_NTS, (SQLWCHAR*)wideOut, 16, &length), SQL_ERROR);
        ASSERT_EQ(conn()->diag.rows.size(), 1u);
        EXPECT_EQ(State(), "08003");
        EXPECT_EQ(length, -1);
    };
    {
        SCOPED_TRACE("never connected");
        conn()->metadata.reset();
        expectRefused();
    }
    {
        SCOPED_TRACE("disconnected");
        conn()->metadata.reset(new Metadata());
        char out[16];
        SQLINTEGER length = -1;
        ASSERT_EQ(SQLNativeSql(dbc, (SQLCHAR*)"SELECT 1", SQL_NTS, (SQLCHAR*)out, 16, &length), SQL_SUCCESS);
        ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
        expectRefused();
    }
}

}  // namespace
