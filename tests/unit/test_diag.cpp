// Posting and finding status records.
#include <gtest/gtest.h>

#include <string>

#include "core/diag.h"
#include "core/handles.h"

namespace {

// Records are kept in posting order and read by 1-based number. A record posted without row and
// column gets -2 for both. The overload taking two extra numbers stores them as row 4 and column
// 2. Every message text gets the fixed driver prefix, and lastFunction names the latest poster.
TEST(Diag, RecordsKeepPostingOrderAndThePrefix) {
    Stmt stmt;
    AppendDiagRow(stmt.diag, "SQLExecute", "01000", -1, "No prepared stmt");
    AppendDiagRow(stmt.diag, "_SQLFetchCol", "22002", -1, 4, 2, "Indicator %s", "missing");
    ASSERT_EQ(stmt.diag.rows.size(), 2u);
    const DiagRow* first = FindDiagRow(stmt.diag, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->messageText, "[Kestrova][ODBC Driver]No prepared stmt");
    EXPECT_STREQ(first->sqlState, "01000");
    EXPECT_EQ(first->nativeError, -1);
    EXPECT_EQ(first->rowNumber, -2);
    EXPECT_EQ(first->columnNumber, -2);
    const DiagRow* second = FindDiagRow(stmt.diag, 2);
    EXPECT_EQ(second->rowNumber, 4);
    EXPECT_EQ(second->columnNumber, 2);
    EXPECT_EQ(second->messageText, "[Kestrova][ODBC Driver]Indicator missing");
    EXPECT_STREQ(stmt.diag.lastFunction, "_SQLFetchCol");
    EXPECT_EQ(FindDiagRow(stmt.diag, 0), nullptr);
    EXPECT_EQ(FindDiagRow(stmt.diag, 3), nullptr);
    EXPECT_EQ(FindDiagRow(stmt.diag, -1), nullptr);
    ClearDiagRows(stmt.diag);
    EXPECT_TRUE(stmt.diag.rows.empty());
    // Clearing empties rows but leaves lastFunction alone. A later append with a null function
    // name keeps it too.
    EXPECT_STREQ(stmt.diag.lastFunction, "_SQLFetchCol");  // clearing keeps the last poster
    AppendDiagRow(stmt.diag, nullptr, "01000", -1, "no place");
    ASSERT_EQ(stmt.diag.rows.size(), 1u);
    EXPECT_EQ(stmt.diag.rows[0].rowNumber, -2);
    EXPECT_EQ(stmt.diag.rows[0].columnNumber, -2);
    EXPECT_STREQ(stmt.diag.lastFunction, "_SQLFetchCol");  // a record without a poster's name keeps it
}

// The 600-character message is kept to 509 characters in all. The prefix takes the first 23,
// leaving 486 of the message.
TEST(Diag, LongTextsAreCutAt509Characters) {
    Conn conn;
    std::string message(600, 'm');
    AppendDiagRow(conn.diag, "SQLDriverConnect", "HY000", 1045, "%s", message.c_str());
    const std::string& text = conn.diag.rows.at(0).messageText;
    EXPECT_EQ(text.size(), 509u);
    EXPECT_EQ(text.substr(23), std::string(486, 'm'));
}

// The argument goes in once through "%s", so the conversion characters inside it stay as literal
// text.
TEST(Diag, OutsideTextIsNeverAFormat) {
    Stmt stmt;
    AppendDiagRow(stmt.diag, "_SQLExecStmtFromReq", "01000", -1, "failed: %s", "100%d %s %n");
    EXPECT_EQ(stmt.diag.rows.at(0).messageText, "[Kestrova][ODBC Driver]failed: 100%d %s %n");
}

// A null format yields "(unknown)" after the prefix, and the native error is still stored.
TEST(Diag, PostingWithoutAFormatSaysUnknown) {
    Stmt stmt;
    AppendDiagRow(stmt.diag, nullptr, "HY000", 7, nullptr);
    EXPECT_EQ(stmt.diag.rows.at(0).messageText, "[Kestrova][ODBC Driver](unknown)");
    EXPECT_EQ(stmt.diag.rows.at(0).nativeError, 7);
}

// sqlState keeps only the first five characters, and lastFunction keeps 63 of the 100.
TEST(Diag, SqlStateAndFunctionNameAreBounded) {
    Stmt stmt;
    std::string longName(100, 'f');
    AppendDiagRow(stmt.diag, longName.c_str(), "0123456789", -1, "x");
    EXPECT_STREQ(stmt.diag.rows.at(0).sqlState, "01234");
    EXPECT_EQ(std::string(stmt.diag.lastFunction), std::string(63, 'f'));
}

}  // namespace
