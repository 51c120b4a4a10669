// Reading status records: SQLGetDiagRec(W) and SQLGetDiagField(W), their truncation rules, header
// and record fields, and the promise that reading never changes the list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/response.h"
#include "common/strings.h"
#include "core/diagread.h"
#include "core/entry.h"
#include "core/handles.h"
#include "handle_fixture.h"

namespace {

// Builds on HandleFixture, whose env, dbc and hstmt handles and conn()/stmt() objects the tests
// use directly.
struct DiagReadTest : HandleFixture {
    // Posts the two records a failed fetch leaves: the second carries its row and column.
    void PostTwo() {
        AppendDiagRow(stmt()->diag, "SQLFetch", "01004", 7, "string data, right truncated");
        AppendDiagRow(stmt()->diag, "_SQLFetchCol", "22002", -1, 3, 2, "%s",
                      "Indicator variable required but not supplied");
    }
};

// Record 1's message as read back, prefix included. Its size is the length every read of record 1
// reports.
const std::string kFirst = "[Kestrova][ODBC Driver]string data, right truncated";  // 51 characters

// An empty list answers SQL_NO_DATA for record 1 in both forms, even with every output null. The
// header field SQL_DIAG_NUMBER still succeeds and reports 0.
TEST_F(DiagReadTest, AnEmptyListHasNoRecords) {
    SQLCHAR state[6];
    SQLCHAR text[64];
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, hstmt, 1, state, nullptr, text, sizeof text, &length), SQL_NO_DATA);
    EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_DBC, dbc, 1, nullptr, nullptr, nullptr, 0, nullptr), SQL_NO_DATA);
    SQLINTEGER number = -1;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_ENV, env, 0, SQL_DIAG_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(number, 0);
}

// SQL_DIAG_NUMBER is read from the header, record 0. The records then read back in the order
// PostTwo posted them, in either form.
TEST_F(DiagReadTest, RecordsReadInPostingOrder) {
    PostTwo();
    SQLINTEGER number = -1;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, hstmt, 0, SQL_DIAG_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(number, 2);

    SQLCHAR state[6];
    SQLINTEGER native = 0;
    SQLCHAR text[128];
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, hstmt, 1, state, &native, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(state), "01004");
    EXPECT_EQ(native, 7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text)), kFirst);
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(kFirst.size()));

    SQLWCHAR wstate[6];
    SQLWCHAR wtext[128];
    // The wide form takes its buffer length in characters (128 here) and returns the state as
    // UTF-16 too.
    EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, hstmt, 2, wstate, &native, wtext, 128, &length), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wstate)), u"22002");
    EXPECT_EQ(native, -1);
    EXPECT_EQ(NarrowString(reinterpret_cast<char16_t*>(wtext)),
              "[Kestrova][ODBC Driver]Indicator variable required but not supplied");
    // 67 is the second message in characters: the 23-character prefix plus 44 characters of text.
    EXPECT_EQ(length, 67);

    // Record numbers below 1 or past the count give SQL_NO_DATA in both forms, not an error.
    for (SQLSMALLINT rec : {0, -1, 3}) {
        EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, hstmt, rec, state, &native, text, sizeof text, &length),
                  SQL_NO_DATA);
        EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, hstmt, rec, wstate, &native, wtext, 128, &length), SQL_NO_DATA);
    }
}

// The buffer length counts the terminator, so n + 1 holds all 51 characters. With n the last
// character is lost and the call returns SQL_SUCCESS_WITH_INFO. The reported length is always the
// full 51. A buffer length of 0 or below writes nothing, not even a terminator.
TEST_F(DiagReadTest, GetDiagRecTruncationRules) {
    PostTwo();
    const SQLSMALLINT n = static_cast<SQLSMALLINT>(kFirst.size());
    struct Case {
        SQLSMALLINT bufferLength;
        SQLRETURN rc;
        size_t kept;     // characters of the message in the buffer
        bool written;    // the buffer received a terminator at all
    };
    // For example, length 10 keeps 9 characters plus the terminator, and length 1 keeps only the
    // terminator.
    const Case cases[] = {
        {static_cast<SQLSMALLINT>(n + 10), SQL_SUCCESS, kFirst.size(), true},
        {static_cast<SQLSMALLINT>(n + 1), SQL_SUCCESS, kFirst.size(), true},
        {n, SQL_SUCCESS_WITH_INFO, kFirst.size() - 1, true},
        {10, SQL_SUCCESS_WITH_INFO, 9, true},
        {1, SQL_SUCCESS_WITH_INFO, 0, true},
        {0, SQL_SUCCESS_WITH_INFO, 0, false},
        {-5, SQL_SUCCESS_WITH_INFO, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bufferLength);
        char text[128];
        // Filling with 'x' shows which bytes the call wrote: an untouched first byte means nothing
        // was written.
        std::memset(text, 'x', sizeof text);
        SQLSMALLINT length = 0;
        EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, hstmt, 1, nullptr, nullptr, reinterpret_cast<SQLCHAR*>(text),
                                c.bufferLength, &length),
                  c.rc);
        EXPECT_EQ(length, n);
        if (c.written) {
            EXPECT_EQ(std::string(text), kFirst.substr(0, c.kept));
        } else {
            EXPECT_EQ(text[0], 'x');
        }

        // The same cases in the wide form, where bufferLength counts characters. The codes, the
        // kept counts and the reported length match the narrow form.
        char16_t wide[128];
        std::fill(std::begin(wide), std::end(wide), u'x');
        length = 0;
        EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, hstmt, 1, nullptr, nullptr, reinterpret_cast<SQLWCHAR*>(wide),
                                 c.bufferLength, &length),
                  c.rc);
        EXPECT_EQ(length, n);  // characters
        if (c.written) {
            EXPECT_EQ(NarrowString(wide), kFirst.substr(0, c.kept));
            // The slot after the terminator is still 'x', so the copy writes only the kept
            // characters and one terminator.
            EXPECT_EQ(wide[c.kept + 1], u'x');
        } else {
            EXPECT_EQ(wide[0], u'x');
        }
    }
    // Without a length holder the message is copied all the same; without a buffer only the length.
    char text[128];
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, hstmt, 1, nullptr, nullptr, reinterpret_cast<SQLCHAR*>(text),
                            sizeof text, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(std::string(text), kFirst);
    SQLSMALLINT length = 0;
    // A null text buffer still succeeds and fills only the length, though bufferLength 100 is
    // given.
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, hstmt, 1, nullptr, nullptr, nullptr, 100, &length), SQL_SUCCESS);
    EXPECT_EQ(length, n);
}

// The narrow form counts UTF-8 bytes and the wide form UTF-16 units. ü takes 2 bytes and € takes
// 3, but each is one unit wide, so the narrow length exceeds the wide one by 3.
TEST_F(DiagReadTest, NonAsciiMessagesCountBytesNarrowAndCharactersWide) {
    AppendDiagRow(conn()->diag, "SQLDriverConnect", "HY000", 1045, "%s", "Zugriff verweigert f\xc3\xbcr \xe2\x82\xac");
    const std::string expected = "[Kestrova][ODBC Driver]Zugriff verweigert f\xc3\xbcr \xe2\x82\xac";
    char text[128];
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, nullptr, nullptr, reinterpret_cast<SQLCHAR*>(text), sizeof text,
                            &length),
              SQL_SUCCESS);
    EXPECT_EQ(std::string(text), expected);
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(expected.size()));
    SQLWCHAR wide[128];
    EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_DBC, dbc, 1, nullptr, nullptr, wide, 128, &length), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wide)), WidenString(expected));
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(WidenString(expected).size()));
    // A narrow cut never splits a character: the buffer ends before the euro sign's three bytes.
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, nullptr, nullptr, reinterpret_cast<SQLCHAR*>(text),
                            static_cast<SQLSMALLINT>(expected.size() - 1), &length),
              SQL_SUCCESS_WITH_INFO);
    // A buffer of size - 1 leaves room for size - 2 bytes, which would end inside the euro sign's
    // three bytes. The whole sign is dropped, keeping size - 3.
    EXPECT_EQ(std::string(text), expected.substr(0, expected.size() - 3));
}

// Each field is read into a 128-byte buffer pre-filled with 0xAB. Numbers are checked at their
// width: 4 bytes for native and column, 8 for row number. Texts are checked in the narrow form and
// then the wide form. Class origin is a fixed text, record 2's subclass origin repeats its state,
// and connection and server name are empty here.
TEST_F(DiagReadTest, RecordFieldsTable) {
    PostTwo();
    struct Case {
        SQLSMALLINT rec;
        SQLSMALLINT field;
        int width;  // 0 for a text
        int64_t number;
        const char* text;
    };
    const Case cases[] = {
        {1, SQL_DIAG_SQLSTATE, 0, 0, "01004"},
        {2, SQL_DIAG_SUBCLASS_ORIGIN, 0, 0, "22002"},
        {1, SQL_DIAG_CLASS_ORIGIN, 0, 0, "ODBC 3.0"},
        {1, SQL_DIAG_CONNECTION_NAME, 0, 0, ""},
        {1, SQL_DIAG_SERVER_NAME, 0, 0, ""},
        {1, SQL_DIAG_MESSAGE_TEXT, 0, 0, "[Kestrova][ODBC Driver]string data, right truncated"},
        {1, SQL_DIAG_NATIVE, 4, 7, nullptr},
        {1, SQL_DIAG_ROW_NUMBER, 8, SQL_ROW_NUMBER_UNKNOWN, nullptr},
        {1, SQL_DIAG_COLUMN_NUMBER, 4, SQL_COLUMN_NUMBER_UNKNOWN, nullptr},
        {2, SQL_DIAG_ROW_NUMBER, 8, 3, nullptr},
        {2, SQL_DIAG_COLUMN_NUMBER, 4, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "rec " << c.rec << " field " << c.field);
        unsigned char info[128];
        std::memset(info, 0xAB, sizeof info);
        SQLSMALLINT length = -1;
        ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, hstmt, c.rec, c.field, info, sizeof info, &length), SQL_SUCCESS);
        if (c.text == nullptr) {
            int64_t v = 0;
            if (c.width == 4) {
                int32_t v32;
                std::memcpy(&v32, info, 4);
                v = v32;
            } else {
                std::memcpy(&v, info, 8);
            }
            EXPECT_EQ(v, c.number);
            // The byte just past the width is still 0xAB, so a 4-byte field writes exactly 4
            // bytes.
            EXPECT_EQ(info[c.width], 0xAB);
            continue;
        }
        EXPECT_EQ(std::string(reinterpret_cast<char*>(info)), c.text);
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(std::strlen(c.text)));
        std::memset(info, 0xAB, sizeof info);
        ASSERT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, hstmt, c.rec, c.field, info, sizeof info, &length), SQL_SUCCESS);
        EXPECT_EQ(NarrowString(reinterpret_cast<char16_t*>(info)), c.text);
        // The wide length is in bytes, twice the character count, unlike SQLGetDiagRecW, which
        // reports characters.
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(2 * std::strlen(c.text)));  // bytes
    }
}

// A narrow message text cut to 10 bytes keeps 9 characters and still returns SQL_SUCCESS. The wide
// read cut to 20 bytes keeps the same 9 but returns SQL_SUCCESS_WITH_INFO. Both report the full
// length, in bytes for the wide form.
TEST_F(DiagReadTest, MessageTextCutIsInfoOnlyInTheWideForm) {
    PostTwo();
    char text[10];
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, hstmt, 1, SQL_DIAG_MESSAGE_TEXT, text, sizeof text, &length),
              SQL_SUCCESS);
    EXPECT_STREQ(text, "[Kestrova");
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(kFirst.size()));
    char16_t wide[10];
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, hstmt, 1, SQL_DIAG_MESSAGE_TEXT, wide, sizeof wide, &length),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::u16string(wide), u"[Kestrova");  // 20 bytes: nine characters and the terminator
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(2 * kFirst.size()));
    // Reading, however often and however cut, never adds a record.
    for (int i = 0; i < 20; ++i) {
        for (SQLSMALLINT rec = 1; rec <= 3; ++rec) {
            SQLGetDiagFieldW(SQL_HANDLE_STMT, hstmt, rec, SQL_DIAG_MESSAGE_TEXT, wide, 4, &length);
            SQLGetDiagRecW(SQL_HANDLE_STMT, hstmt, rec, nullptr, nullptr, reinterpret_cast<SQLWCHAR*>(wide), 2,
                           &length);
            SQLGetDiagRec(SQL_HANDLE_STMT, hstmt, rec, nullptr, nullptr, reinterpret_cast<SQLCHAR*>(text), 2,
                          &length);
        }
    }
    EXPECT_EQ(stmt()->diag.rows.size(), 2u);
}

// Record fields need a record number of 1 or more: 0 or a negative gives SQL_ERROR, and past the
// count gives SQL_NO_DATA. A negative length for a text field, an unknown field id and
// SQL_DIAG_RETURNCODE on record 0 or 1 all give SQL_ERROR. The header field SQL_DIAG_NUMBER
// ignores both the record number and the buffer length.
TEST_F(DiagReadTest, RecordNumberAndBufferChecksOfGetDiagField) {
    PostTwo();
    SQLINTEGER value = 0;
    struct Case {
        SQLSMALLINT rec;
        SQLSMALLINT field;
        SQLSMALLINT bufferLength;
        SQLRETURN rc;
    };
    const Case cases[] = {
        {0, SQL_DIAG_RETURNCODE, 4, SQL_ERROR},     // "GetDiagField  xxx1"
        {3, SQL_DIAG_RETURNCODE, 4, SQL_NO_DATA},   // past the end
        {1, SQL_DIAG_RETURNCODE, 4, SQL_ERROR},     // not answered
        {0, SQL_DIAG_SQLSTATE, 8, SQL_ERROR},
        {1, SQL_DIAG_SQLSTATE, -1, SQL_ERROR},
        {-2, SQL_DIAG_NATIVE, 4, SQL_ERROR},
        {9, SQL_DIAG_NATIVE, 4, SQL_NO_DATA},
        {1, 777, 4, SQL_ERROR},
        {9, SQL_DIAG_NUMBER, -1, SQL_SUCCESS},      // a header field ignores both
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "rec " << c.rec << " field " << c.field);
        // Both forms must agree on every case; no length holder is passed.
        EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, hstmt, c.rec, c.field, &value, c.bufferLength, nullptr), c.rc);
        EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, hstmt, c.rec, c.field, &value, c.bufferLength, nullptr), c.rc);
    }
}

// The statement header fields come from the installed result and the stored statement text. Five
// appended rows make both row counts 5, and the dynamic function code reads 1.
// SQL_DIAG_DYNAMIC_FUNCTION returns sqlText narrowed to UTF-8, so é makes the narrow length one
// more than the character count.
TEST_F(DiagReadTest, HeaderFieldsOfAStatement) {
    auto* rs = new SQLResponse();
    rs->columnMetas.push_back(newColumnMeta(u"a"));
    for (int i = 0; i < 5; ++i) rs->appendRow({"x"});
    InstallResultSet(stmt(), rs);
    const std::u16string sql = u"SELECT a FROM t WHERE b = '\u00e9'";
    stmt()->sqlText.reset(new char16_t[sql.size() + 1]);
    std::copy(sql.begin(), sql.end(), stmt()->sqlText.get());
    stmt()->sqlText[sql.size()] = 0;
    // SQL_NTS makes the reader take the text up to its terminator.
    stmt()->sqlTextLength = SQL_NTS;

    SQLLEN rows = -1;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, hstmt, 0, SQL_DIAG_ROW_COUNT, &rows, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(rows, 5);
    rows = -1;
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, hstmt, 0, SQL_DIAG_CURSOR_ROW_COUNT, &rows, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(rows, 5);
    SQLINTEGER code = 0;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, hstmt, 0, SQL_DIAG_DYNAMIC_FUNCTION_CODE, &code, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(code, 1);

    char text[64];
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, hstmt, 0, SQL_DIAG_DYNAMIC_FUNCTION, text, sizeof text, &length),
              SQL_SUCCESS);
    EXPECT_EQ(std::string(text), NarrowString(sql));
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(NarrowString(sql).size()));
    char16_t wide[64];
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, hstmt, 0, SQL_DIAG_DYNAMIC_FUNCTION, wide, sizeof wide, &length),
              SQL_SUCCESS);
    EXPECT_EQ(std::u16string(wide), sql);
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(2 * sql.size()));
    // A shorter stored length is honoured; a longer one never reads past the text.
    stmt()->sqlTextLength = 8;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, hstmt, 0, SQL_DIAG_DYNAMIC_FUNCTION, text, sizeof text, &length),
              SQL_SUCCESS);
    EXPECT_STREQ(text, "SELECT a");
    stmt()->sqlTextLength = 500;
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, hstmt, 0, SQL_DIAG_DYNAMIC_FUNCTION, wide, sizeof wide, &length),
              SQL_SUCCESS);
    EXPECT_EQ(std::u16string(wide), sql);
    // A cut text still answers SQL_SUCCESS.
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, hstmt, 0, SQL_DIAG_DYNAMIC_FUNCTION, wide, 8, &length), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(wide), u"SEL");
    // No statement text: an empty text.
    stmt()->sqlText.reset();
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, hstmt, 0, SQL_DIAG_DYNAMIC_FUNCTION, text, sizeof text, &length),
              SQL_SUCCESS);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(length, 0);
}

// Row counts and the dynamic function fields exist only on statement handles. A connection or
// environment returns SQL_ERROR and leaves the 42 in the output untouched.
TEST_F(DiagReadTest, StatementHeaderFieldsOnOtherHandlesFail) {
    for (SQLSMALLINT field : {SQL_DIAG_ROW_COUNT, SQL_DIAG_CURSOR_ROW_COUNT, SQL_DIAG_DYNAMIC_FUNCTION,
                              SQL_DIAG_DYNAMIC_FUNCTION_CODE}) {
        SCOPED_TRACE(field);
        SQLLEN value = 42;
        EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, dbc, 0, field, &value, 8, nullptr), SQL_ERROR);
        EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_ENV, env, 0, field, &value, 8, nullptr), SQL_ERROR);
        EXPECT_EQ(value, 42);
    }
}

// SQL_DIAG_SERVER_NAME comes from the connection's server string. Statement and connection records
// both report it, 15 characters here. An environment record reports an empty text of length 0.
TEST_F(DiagReadTest, ServerNameComesFromTheConnection) {
    conn()->server = DupNarrow("kv7.example.net");
    AppendDiagRow(conn()->diag, "SQLDriverConnect", "HY000", 1045, "%s", "denied");
    AppendDiagRow(stmt()->diag, "SQLExecDirectW", "01000", -1, "%s", "failed");
    // The env handle is the Env object itself, so the cast reaches its record list directly.
    AppendDiagRow(static_cast<Env*>(env)->diag, nullptr, "01000", -1, "env");
    char text[64];
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, hstmt, 1, SQL_DIAG_SERVER_NAME, text, sizeof text, &length),
              SQL_SUCCESS);
    EXPECT_STREQ(text, "kv7.example.net");
    EXPECT_EQ(length, 15);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, dbc, 1, SQL_DIAG_SERVER_NAME, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_STREQ(text, "kv7.example.net");
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_ENV, env, 1, SQL_DIAG_SERVER_NAME, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(length, 0);
}

// A call on a descriptor posts to that descriptor's own list. The refused SQLSetDescField leaves
// the ARD with one HYC00 record pointing to SQLBindCol, while the untouched IPD has none.
TEST_F(DiagReadTest, DescriptorsHoldTheRecordsOfTheCallsMadeOnThem) {
    EXPECT_EQ(SQLSetDescField(&stmt()->ard, 0, SQL_DESC_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(5), 0), SQL_ERROR);
    SQLINTEGER number = -1;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DESC, &stmt()->ard, 0, SQL_DIAG_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(number, 1);
    SQLCHAR state[6] = {0};
    SQLCHAR text[256];
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DESC, &stmt()->ard, 1, state, nullptr, text, sizeof text, nullptr),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(state), "HYC00");
    EXPECT_NE(std::string(reinterpret_cast<char*>(text)).find("SQLSetDescField; bind columns with SQLBindCol"),
              std::string::npos);
    EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_DESC, &stmt()->ipd, 1, nullptr, nullptr, nullptr, 0, nullptr), SQL_NO_DATA);
}

// A null handle returns SQL_INVALID_HANDLE, and so does hstmt passed as a connection, environment
// or descriptor handle.
TEST_F(DiagReadTest, BadHandlesAreRefused) {
    PostTwo();
    SQLINTEGER number = -1;
    SQLCHAR text[32];
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, nullptr, 1, nullptr, nullptr, text, sizeof text, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, hstmt, 1, nullptr, nullptr, text, sizeof text, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_ENV, hstmt, 0, SQL_DIAG_NUMBER, &number, 0, nullptr), SQL_INVALID_HANDLE);
    // A statement handle is no descriptor.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DESC, hstmt, 0, SQL_DIAG_NUMBER, &number, 0, nullptr), SQL_INVALID_HANDLE);
    // The refused calls write nothing, so the output keeps its -1 and the list keeps its two
    // records.
    EXPECT_EQ(number, -1);
    EXPECT_EQ(stmt()->diag.rows.size(), 2u);  // the failed reads left the list alone
}

}  // namespace
