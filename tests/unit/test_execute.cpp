// Statement execution without a reachable server: argument checks, the stored text and the failure
// record of a request that cannot be sent.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "common/response.h"
#include "core/execute.h"
#include "core/handles.h"
#include "core/running_requests.h"
#include "login_server.h"
#include "result_fixture.h"

namespace {

struct ExecuteTest : ResultFixture {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ResultFixture::SetUp());
        // Nothing listens on port 1: every request fails at once.
        Conn* c = static_cast<Conn*>(dbc);
        c->server = DupNarrow("127.0.0.1");
        c->port = 1;
        c->uid = DupNarrow("u");
        c->pwd = DupNarrow("p");
    }
    std::string LastMessage() { return S()->diag.rows.empty() ? "" : S()->diag.rows.back().messageText; }
    // Sends the statement's queries to `server` under the credentials it accepts.
    void Use(const LoginServer& server) {
        Conn* c = static_cast<Conn*>(dbc);
        c->port = server.port();
        c->uid = DupNarrow(kLoginUser);
        c->pwd = DupNarrow(kLoginPassword);
    }
    SQLSMALLINT Columns() {
        SQLSMALLINT count = -1;
        return SQLNumResultCols(stmt, &count) == SQL_SUCCESS ? count : -1;
    }
    void GiveResult() {
        auto* rs = new SQLResponse();
        rs->columnMetas.push_back(newColumnMeta(u"a"));
        rs->appendRow({"1"});
        InstallResultSet(S(), rs);
    }
};

TEST(CopySQLText, LengthRules) {
    struct Case {
        int32_t length;
        std::u16string expected;
    } cases[] = {{SQL_NTS, u"ab"}, {2, u"ab"}, {4, std::u16string(u"ab\0c", 4)}, {1, u"a"}};
    const char16_t text[] = {u'a', u'b', 0, u'c', 0};
    for (const auto& c : cases) {
        WideText copy;
        CopySQLText(text, c.length, copy);
        EXPECT_EQ(std::u16string(copy.get(), c.expected.size()), c.expected) << c.length;
        EXPECT_EQ(copy[c.expected.size()], 0);
    }
    WideText none;
    CopySQLText(nullptr, 5, none);
    EXPECT_EQ(none[0], 0);
}

TEST(WidenSQLText, PositiveLengthCountsUtf8Bytes) {
    int32_t wideLength = 0;
    // Four bytes of "SéLECT" are "S", the two bytes of "é" and "L".
    WideText wide = WidenSQLText("S\xC3\xA9LECT", 4, wideLength);
    EXPECT_EQ(wideLength, 3);
    EXPECT_EQ(std::u16string(wide.get()), u"S\u00E9L");
    wide = WidenSQLText("abc", SQL_NTS, wideLength);
    EXPECT_EQ(wideLength, SQL_NTS);
    EXPECT_EQ(std::u16string(wide.get()), u"abc");
    EXPECT_EQ(WidenSQLText(nullptr, SQL_NTS, wideLength), nullptr);
}

TEST_F(ExecuteTest, BadTextsAreRefusedAndChangeNothing) {
    GiveResult();
    // The message names the argument that is wrong.
    const struct {
        const char16_t* text;
        int32_t length;
        const char* state;
        const char* reason;
    } cases[] = {{nullptr, SQL_NTS, "HY009", "bad params: StatementText is a null pointer"},
                 {u"SELECT 1", 0, "HY090", "bad params: TextLength is 0, neither above 0 nor SQL_NTS"},
                 {u"SELECT 1", -1, "HY090", "bad params: TextLength is -1, neither above 0 nor SQL_NTS"}};
    for (const auto& c : cases) {
        EXPECT_EQ(SQLExecDirectW(stmt, (SQLWCHAR*)c.text, c.length), SQL_ERROR);
        EXPECT_EQ(LastMessage(), std::string("[Kestrova][ODBC Driver]") + c.reason);
        EXPECT_STREQ(S()->diag.rows.back().sqlState, c.state);
        EXPECT_STREQ(S()->diag.lastFunction, "SQLExecDirectW");
        EXPECT_NE(S()->ird.result, nullptr);
        EXPECT_EQ(SQLPrepareW(stmt, (SQLWCHAR*)c.text, c.length), SQL_ERROR);
        EXPECT_EQ(LastMessage(), std::string("[Kestrova][ODBC Driver]SQLPrepare - ") + c.reason);
        EXPECT_STREQ(S()->diag.rows.back().sqlState, c.state);
    }
    EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"SELECT 1", 0), SQL_ERROR);
    EXPECT_EQ(LastMessage(), "[Kestrova][ODBC Driver]bad params: TextLength is 0, neither above 0 nor SQL_NTS");
}

// A negative length other than SQL_NTS is refused before the text is read: the buffers here have no
// terminating NUL to stop a read (the sanitizer build sees any byte read past them).
TEST_F(ExecuteTest, NegativeLengthsAreRefusedUnread) {
    GiveResult();
    const char narrow[8] = {'S', 'E', 'L', 'E', 'C', 'T', ' ', '1'};
    const char16_t wide[8] = {u'S', u'E', u'L', u'E', u'C', u'T', u' ', u'1'};
    const std::function<SQLRETURN(SQLINTEGER)> calls[] = {
        [&](SQLINTEGER n) { return SQLExecDirect(stmt, (SQLCHAR*)narrow, n); },
        [&](SQLINTEGER n) { return SQLPrepare(stmt, (SQLCHAR*)narrow, n); },
        [&](SQLINTEGER n) { return SQLExecDirectW(stmt, (SQLWCHAR*)wide, n); },
        [&](SQLINTEGER n) { return SQLPrepareW(stmt, (SQLWCHAR*)wide, n); },
    };
    for (const auto& call : calls) {
        for (SQLINTEGER length : {SQL_NULL_DATA, -2, -4, INT32_MIN}) {
            SCOPED_TRACE(length);
            EXPECT_EQ(call(length), SQL_ERROR);
            ASSERT_EQ(S()->diag.rows.size(), 1u);
            EXPECT_STREQ(S()->diag.rows.back().sqlState, "HY090");
            EXPECT_NE(S()->ird.result, nullptr);
        }
    }
}

// A NUL inside a text given with its length would end the stored text there: the call is refused and
// says where the NUL is.
TEST_F(ExecuteTest, NulInsideTheGivenLengthIsRefused) {
    GiveResult();
    const char narrow[] = "SELECT\0 1";
    const char16_t wide[] = u"SELECT\0 1";
    const std::function<SQLRETURN()> calls[] = {
        [&] { return SQLExecDirect(stmt, (SQLCHAR*)narrow, 9); },
        [&] { return SQLPrepare(stmt, (SQLCHAR*)narrow, 9); },
        [&] { return SQLExecDirectW(stmt, (SQLWCHAR*)wide, 9); },
        [&] { return SQLPrepareW(stmt, (SQLWCHAR*)wide, 9); },
    };
    for (const auto& call : calls) {
        EXPECT_EQ(call(), SQL_ERROR);
        ASSERT_EQ(S()->diag.rows.size(), 1u);
        EXPECT_STREQ(S()->diag.rows.back().sqlState, "42000");
        EXPECT_EQ(LastMessage(),
                  "[Kestrova][ODBC Driver]Syntax error or access violation: the SQL text holds a NUL character at "
                  "position 7");
        EXPECT_NE(S()->ird.result, nullptr);  // nothing of the statement changed
    }
    // Up to the NUL, or with SQL_NTS, the same text is taken.
    EXPECT_EQ(SQLPrepareW(stmt, (SQLWCHAR*)wide, 6), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(S()->sqlText.get()), u"SELECT");
    EXPECT_EQ(SQLPrepare(stmt, (SQLCHAR*)narrow, SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(S()->sqlText.get()), u"SELECT");
}

TEST_F(ExecuteTest, ExecuteNeedsAStoredText) {
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(LastMessage(), "[Kestrova][ODBC Driver]No prepared stmt");
    EXPECT_STREQ(S()->diag.rows.back().sqlState, "HY010");
}

TEST_F(ExecuteTest, FailedRequestPostsTheRequestErrorAndDropsTheOldResult) {
    GiveResult();
    EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"SELECT 1", SQL_NTS), SQL_ERROR);
    ASSERT_EQ(S()->diag.rows.size(), 1u);
    EXPECT_EQ(LastMessage().rfind("[Kestrova][ODBC Driver]The REST query request failed, the error message is: ", 0), 0u)
        << LastMessage();
    EXPECT_STREQ(S()->diag.lastFunction, "_SQLExecStmtFromReq");
    EXPECT_EQ(S()->ird.result, nullptr);
    EXPECT_EQ(S()->prepared, 1);
    EXPECT_EQ(std::u16string(S()->sqlText.get()), u"SELECT 1");

    GiveResult();  // a failed SQLExecute keeps what the statement holds
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_NE(S()->ird.result, nullptr);
}

// The class of a failed query: the link to the server failed, or the server refused the credentials
// (the login server answers a query with 401).
TEST_F(ExecuteTest, FailedQueriesSayTheClassOfTheirFailure) {
    EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"SELECT 1", SQL_NTS), SQL_ERROR);
    EXPECT_STREQ(S()->diag.rows.back().sqlState, "08S01") << LastMessage();
    LoginServer server;
    static_cast<Conn*>(dbc)->port = server.port();
    EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"SELECT 1", SQL_NTS), SQL_ERROR);
    EXPECT_STREQ(S()->diag.rows.back().sqlState, "28000") << LastMessage();
    EXPECT_EQ(LastMessage(), "[Kestrova][ODBC Driver]The REST query request failed, the error message is: Unknown "
                             "exception in rest query with return code 401");
}

TEST_F(ExecuteTest, NarrowPrepareStoresTheDecodedText) {
    EXPECT_EQ(SQLPrepare(stmt, (SQLCHAR*)"SELECT '\xC3\xA9'", SQL_NTS), SQL_SUCCESS);  // stored, nothing sent
    EXPECT_EQ(std::u16string(S()->sqlText.get()), u"SELECT '\u00E9'");
    EXPECT_EQ(S()->prepared, 1);
}

// The login server refuses every query request, and counts it.
TEST_F(ExecuteTest, PreparedTextReachesTheServerOncePerExecution) {
    LoginServer server;
    static_cast<Conn*>(dbc)->port = server.port();
    GiveResult();
    ASSERT_EQ(SQLPrepareW(stmt, (SQLWCHAR*)u"SELECT 1", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(server.requests(), 0);
    EXPECT_EQ(S()->ird.result, nullptr);  // the earlier result set is closed

    // A description asked for before SQLExecute runs the text then ...
    SQLSMALLINT columns = 7;
    EXPECT_EQ(SQLNumResultCols(stmt, &columns), SQL_ERROR);
    EXPECT_EQ(columns, 0);
    EXPECT_EQ(server.requests(), 1);
    const std::string failure = LastMessage();
    EXPECT_NE(failure.find("The REST query request failed"), std::string::npos) << failure;
    // ... and the SQLExecute that follows reports that run without sending it again, also after a
    // cursor close in between (PHP closes there).
    // ... but a failure is not kept: the next description, and the SQLExecute that follows it, also after
    // a cursor close in between (PHP closes there), send the text again, as what failed may hold no longer.
    EXPECT_EQ(SQLNumResultCols(stmt, &columns), SQL_ERROR);
    EXPECT_EQ(server.requests(), 2);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(server.requests(), 3);
    ASSERT_EQ(S()->diag.rows.size(), 1u);
    EXPECT_EQ(LastMessage(), failure);
    // Every later execution runs it again; a description after a failed execution runs nothing.
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(server.requests(), 4);
    EXPECT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(server.requests(), 4);

    // Without a description call, SQLExecute is the one run, also after a cursor close in between.
    ASSERT_EQ(SQLPrepareW(stmt, (SQLWCHAR*)u"SELECT 2", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(server.requests(), 5);
    EXPECT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_NAME, nullptr, 0, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(server.requests(), 5);

    // A result set installed by another call replaces the pending text: nothing runs for its description.
    ASSERT_EQ(SQLPrepareW(stmt, (SQLWCHAR*)u"SELECT 3", SQL_NTS), SQL_SUCCESS);
    GiveResult();
    EXPECT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 1);
    EXPECT_EQ(server.requests(), 5);
}

// A prepared statement stays prepared when its cursor is closed: a description then runs the text as
// before its first execution, and the SQLExecute that follows hands out that answer.
TEST_F(ExecuteTest, PreparedTextIsDescribedAgainAfterItsCursorIsClosed) {
    LoginServer server(kLoginUser, kLoginPassword, "a|b\n1|x\n");
    Use(server);
    ASSERT_EQ(SQLPrepareW(stmt, (SQLWCHAR*)u"SELECT a, b FROM t", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    EXPECT_EQ(server.requests(), 1);
    const std::function<bool()> descriptions[] = {
        [&] { return Columns() == 2; },
        [&] {
            char name[8] = "";
            return SQLDescribeCol(stmt, 2, (SQLCHAR*)name, sizeof name, nullptr, nullptr, nullptr, nullptr,
                                  nullptr) == SQL_SUCCESS &&
                   std::string(name) == "b";
        },
        [&] {
            SQLLEN type = 0;
            return SQLColAttribute(stmt, 1, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &type) == SQL_SUCCESS &&
                   type != 0;
        },
    };
    int runs = 1;
    for (auto close : {+[](SQLHSTMT h) { return SQLFreeStmt(h, SQL_CLOSE); }, +[](SQLHSTMT h) { return SQLCloseCursor(h); }}) {
        for (const auto& describe : descriptions) {
            ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
            ASSERT_EQ(close(stmt), SQL_SUCCESS);
            EXPECT_TRUE(describe()) << LastMessage();
            EXPECT_EQ(server.requests(), ++runs);
            EXPECT_TRUE(describe());  // described once
            ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
            EXPECT_EQ(server.requests(), runs);  // the describing run's answer
            EXPECT_EQ(Columns(), 2);
        }
    }
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
}

// A prepared text that may change data is never sent to be described: it has no result columns, and only
// SQLExecute runs it, once per execution, also when it is described again after a close.
TEST_F(ExecuteTest, APreparedTextThatIsNotAQueryIsDescribedWithoutARequest) {
    LoginServer server(kLoginUser, kLoginPassword, "");
    Use(server);
    ASSERT_EQ(SQLPrepareW(stmt, (SQLWCHAR*)u"/* purge */ DELETE FROM t", SQL_NTS), SQL_SUCCESS);
    const std::function<SQLRETURN()> columnDescriptions[] = {
        [&] { return SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr); },
        [&] { return SQLDescribeColW(stmt, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr); },
        [&] { return SQLColAttribute(stmt, 1, SQL_DESC_NAME, nullptr, 0, nullptr, nullptr); },
        [&] {
            SQLLEN type = 0;
            return SQLColAttributeW(stmt, 2, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &type);
        },
    };
    for (int execution = 1; execution <= 2; ++execution) {
        SCOPED_TRACE(execution);
        EXPECT_EQ(Columns(), 0);
        for (const auto& describe : columnDescriptions) {
            EXPECT_EQ(describe(), SQL_ERROR);
            ASSERT_EQ(S()->diag.rows.size(), 1u);
            EXPECT_STREQ(S()->diag.rows.back().sqlState, "07005");
            EXPECT_EQ(LastMessage(),
                      "[Kestrova][ODBC Driver]Prepared statement returns no result set: it is run at SQLExecute and "
                      "has no columns");
        }
        EXPECT_EQ(server.requests(), execution - 1);
        ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << LastMessage();
        EXPECT_EQ(Columns(), 0);  // PHP describes again after an execution that found no columns
        EXPECT_EQ(server.requests(), execution);
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    }
}

// The answer of a query that ran to be described is its SQLExecute's answer only while the connection
// sends no other request: another statement's request may have changed what the query reads.
TEST_F(ExecuteTest, AKeptAnswerServesSQLExecuteOnlyWhileTheConnectionSendsNothingElse) {
    LoginServer server(kLoginUser, kLoginPassword, "a\n1\n");
    Use(server);
    SQLHSTMT other = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other), SQL_SUCCESS);
    const struct {
        const char* between;  // run on the other statement between the description and the execution
        int requests;         // sent by the description, `between` and the execution
    } cases[] = {{nullptr, 1}, {"INSERT INTO t VALUES (1)", 3}, {"SELECT 2", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.between == nullptr ? "nothing" : c.between);
        const int before = server.requests();
        ASSERT_EQ(SQLPrepareW(stmt, (SQLWCHAR*)u"SELECT a FROM t", SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(Columns(), 1);  // the query runs to be described
        if (c.between != nullptr) {
            ASSERT_EQ(SQLExecDirect(other, (SQLCHAR*)c.between, SQL_NTS), SQL_SUCCESS);
        }
        ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
        EXPECT_EQ(server.requests() - before, c.requests);
        EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    }
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, other), SQL_SUCCESS);
}

// A result set counts its rows; an answer without columns (no result set) does not say how many rows the
// statement changed: the count is unknown.
TEST_F(ExecuteTest, RowCountOfAnAnswerWithoutColumnsIsUnknown) {
    const struct {
        const char* answer;
        SQLLEN rows;
    } cases[] = {{"", -1}, {"a\n", 0}, {"a\n1\n2\n", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        LoginServer server(kLoginUser, kLoginPassword, c.answer);
        Use(server);
        ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"INSERT INTO t VALUES (1)", SQL_NTS), SQL_SUCCESS) << LastMessage();
        SQLLEN rows = 7;
        EXPECT_EQ(SQLRowCount(stmt, &rows), SQL_SUCCESS);
        EXPECT_EQ(rows, c.rows);
    }
}

// The answer of the run that described a prepared text is what its first SQLExecute hands out: a close
// before that SQLExecute keeps it (rewound), a close after it drops it.
TEST_F(ExecuteTest, CloseBeforeTheFirstExecuteKeepsTheDescribingRunsAnswer) {
    LoginServer server(kLoginUser, kLoginPassword, "a\n1\n");
    Use(server);
    ASSERT_EQ(SQLPrepareW(stmt, (SQLWCHAR*)u"SELECT 1", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(Columns(), 1);  // the description runs the text
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    for (auto close : {+[](SQLHSTMT h) { return SQLFreeStmt(h, SQL_CLOSE); }, +[](SQLHSTMT h) { return SQLCloseCursor(h); }}) {
        EXPECT_EQ(close(stmt), SQL_SUCCESS);
        ASSERT_NE(S()->ird.result, nullptr);
        EXPECT_EQ(S()->rowIndex(), 0);
    }
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    EXPECT_EQ(server.requests(), 1);  // the execution handed out the kept answer
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(S()->ird.result, nullptr);
    EXPECT_EQ(S()->prepared, 1);
}

// A prepared text outlives the close of its cursor; a text run directly goes with it.
TEST_F(ExecuteTest, CursorCloseKeepsOnlyAPreparedText) {
    ASSERT_EQ(SQLPrepareW(stmt, (SQLWCHAR*)u"SELECT 1", SQL_NTS), SQL_SUCCESS);
    GiveResult();
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
    EXPECT_EQ(S()->ird.result, nullptr);
    EXPECT_EQ(S()->prepared, 1);
    EXPECT_EQ(std::u16string(S()->sqlText.get()), u"SELECT 1");

    EXPECT_EQ(SQLExecDirectW(stmt, (SQLWCHAR*)u"SELECT 2", SQL_NTS), SQL_ERROR);  // no server
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(S()->prepared, 0);
    EXPECT_EQ(S()->sqlText, nullptr);
}

TEST_F(ExecuteTest, CloseCursorNeedsAResult) {
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_ERROR);
    EXPECT_STREQ(S()->diag.rows.back().sqlState, "24000");
    GiveResult();
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
    EXPECT_EQ(S()->ird.result, nullptr);
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_ERROR);
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);  // the close cleared the stored text
    EXPECT_EQ(LastMessage(), "[Kestrova][ODBC Driver]No prepared stmt");
}

TEST_F(ExecuteTest, CallsThatDoNothing) {
    EXPECT_EQ(SQLCancel(nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLCancel(dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);  // no transactions: nothing to end
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, env, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_STMT, stmt, SQL_COMMIT), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, env, SQL_COMMIT), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLNativeSql(dbc, nullptr, 0, nullptr, 0, nullptr), SQL_ERROR);
}

// A cancel that lands while an execution has entered and not yet registered its request (as SQLCancel
// from another thread can) ends that execution with "HY008" before anything is sent: a request that
// went out would fail with "08S01". The execution after it is not cancelled.
TEST_F(ExecuteTest, ACancelBeforeTheRequestEndsTheExecutionWithHY008) {
    auto stateAfterExecution = [this] {
        SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT 1")), SQL_NTS);
        return std::to_string(rc) + " " + (S()->diag.rows.empty() ? "none" : S()->diag.rows.front().sqlState);
    };
    {
        CancelableCall entered(stmt);  // the execution of another thread, on its way to its request
        ASSERT_TRUE(CancelRunningRequest(stmt));
        EXPECT_EQ(stateAfterExecution(), "-1 HY008");
        EXPECT_EQ(stateAfterExecution(), "-1 08S01");
    }
    EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);  // no call runs: nothing to cancel
    EXPECT_EQ(stateAfterExecution(), "-1 08S01");
}

}  // namespace
