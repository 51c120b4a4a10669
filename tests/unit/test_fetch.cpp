// Moving through a result set with SQLFetch (rowsets, column-wise and row-wise binding, bind
// offsets, row status, rows fetched) and reading cells with SQLGetData (pieces, NULL, errors).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "core/cell_convert.h"
#include "core/entry.h"
#include "core/fetch.h"
#include "result_fixture.h"

namespace {

// Fixture for the fetch tests. It adds two helpers: one installs a one-column result with a known
// text in each row, and the other sets the rowset size together with the outputs that a fetch
// writes. SetRowset writes the descriptor fields directly instead of going through SQLSetStmtAttr,
// so a test can set all three in one step.
struct FetchTest : ResultFixture {
    // A one-column result of `n` rows holding "r1", "r2", ...
    void InstallRows(int n) {
        // Each row's cell is its own 1-based row number prefixed with "r" (n = 3 gives "r1", "r2",
        // "r3"). A test can therefore tell from the text alone which row landed in which buffer
        // element.
        std::vector<std::vector<std::string>> rows;
        for (int i = 1; i <= n; ++i) rows.push_back({"r" + std::to_string(i)});
        // The single column is named "c" and is typed SQL_VARCHAR, so bound SQL_C_CHAR buffers
        // receive the row texts unchanged.
        Install({{"c", SQL_VARCHAR}}, rows);
    }
    // Passing nullptr for status or fetched leaves that output off, and the fetch then has nowhere
    // to write it. The size goes into the ARD array size, which SQLFetch and SQLFetchScroll use as
    // their rowset size.
    void SetRowset(SQLULEN size, SQLUSMALLINT* status, SQLULEN* fetched) {
        // The array size field is an int32_t while the parameter is SQLULEN, so the value is
        // narrowed explicitly.
        S()->ard.arraySize = static_cast<int32_t>(size);
        S()->ird.arrayStatusPtr = status;
        S()->ird.rowsProcessedPtr = fetched;
    }
};

// ---- Position ----

TEST_F(FetchTest, EmptyResultAnswersNoDataEveryTime) {
    // A result with one column and no rows at all, so the very first fetch is already past the
    // end.
    Install({{"c", SQL_VARCHAR}}, {});
    // The second round checks that a fetch on an exhausted empty result still answers SQL_NO_DATA.
    // It also checks that the diagnostics hold exactly one record after each call, so records from
    // the two calls do not pile up.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
        ASSERT_EQ(Records().size(), 1u);
        EXPECT_EQ(State(), "01000");
        EXPECT_EQ(Message(), Prefixed("SQLFetch - no data"));
    }
}

// No result set is installed on the statement, so the fetch has no rows to move through.
TEST_F(FetchTest, WithoutResultSetFails) {
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Message(), Prefixed("no resultset"));
    // The record is posted under the internal function name "_SQLResetRowPos", not under
    // "SQLFetch".
    EXPECT_STREQ(S()->diag.lastFunction, "_SQLResetRowPos");
}

// No SetRowset call here, so the rowset holds one row and the single 8-byte buffer receives one
// row per fetch.
TEST_F(FetchTest, RowsetOfOneWalksEveryRowThenStaysPastTheEnd) {
    InstallRows(3);
    char buffer[8];
    SQLLEN length = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS);
    for (const char* expected : {"r1", "r2", "r3"}) {
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        EXPECT_STREQ(buffer, expected);
    }
    // After three rows, the fourth fetch moves past the end. rowIndex becomes 4 (row count + 1),
    // and a further fetch leaves it there instead of counting on.
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    EXPECT_EQ(S()->rowIndex(), 4);
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    EXPECT_EQ(S()->rowIndex(), 4);
    // Once the cursor is past the end, currentRow answers -1: there is no current row for
    // SQLGetData to read.
    EXPECT_EQ(S()->currentRow(), -1);
}

// SQLFetchScroll with SQL_FETCH_NEXT walks the rowsets exactly as SQLFetch does.
TEST_F(FetchTest, RowsetsOfTwoOverFiveRows) {
    // The whole scenario runs once per fetch callable. Rows are installed again at the top of each
    // round, so both callables start from before the first row.
    const std::function<SQLRETURN()> fetches[] = {[&] { return SQLFetch(stmt); },
                                                  [&] { return SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0); }};
    for (const auto& fetch : fetches) {
        InstallRows(5);
        // Column-wise binding with a buffer length of 8: element j of the rowset is written at
        // buffer + 8 * j, which is buffer[j] of this 2-by-8 array.
        char buffer[2][8];
        SQLLEN length[2];
        SQLUSMALLINT status[2];
        // fetched is preset to 99 so that the check at each fetch proves the rows-fetched count
        // was written.
        SQLULEN fetched = 99;
        SetRowset(2, status, &fetched);
        ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, buffer, 8, length), SQL_SUCCESS);

        ASSERT_EQ(fetch(), SQL_SUCCESS);
        EXPECT_STREQ(buffer[0], "r1");
        EXPECT_STREQ(buffer[1], "r2");
        EXPECT_EQ(fetched, 2u);
        // rowsetFirstRowNumber is 1-based: the first rowset starts at row 1.
        EXPECT_EQ(S()->rowsetFirstRowNumber, 1);

        ASSERT_EQ(fetch(), SQL_SUCCESS);
        EXPECT_STREQ(buffer[0], "r3");
        EXPECT_STREQ(buffer[1], "r4");
        // The second rowset starts at 3 (1 plus a rowset size of 2) and holds rows 3 and 4.
        EXPECT_EQ(S()->rowsetFirstRowNumber, 3);

        // The short last rowset: one row, the second element stays "no row", the move past the end
        // posts its record while the fetch itself succeeds.
        ASSERT_EQ(fetch(), SQL_SUCCESS);
        // Five rows in rowsets of two split as 1-2, 3-4 and 5, so this third rowset holds only r5
        // and fetched drops to 1.
        EXPECT_STREQ(buffer[0], "r5");
        EXPECT_EQ(fetched, 1u);
        EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
        EXPECT_EQ(status[1], SQL_ROW_NOROW);
        ASSERT_EQ(Records().size(), 1u);
        EXPECT_EQ(Message(), Prefixed("SQLFetch - no data"));

        // SQLGetData reads the rowset's first row, which the move past the end leaves in place.
        char cell[8];
        EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, cell, sizeof cell, nullptr), SQL_SUCCESS);
        EXPECT_STREQ(cell, "r5");

        // The fourth fetch finds no row. fetched becomes 0, and even status[0] is set to
        // SQL_ROW_NOROW.
        EXPECT_EQ(fetch(), SQL_NO_DATA);
        EXPECT_EQ(fetched, 0u);
        EXPECT_EQ(status[0], SQL_ROW_NOROW);
    }
}

// No cursor type is set here, so the cursor is the default forward-only one, and only
// SQL_FETCH_NEXT is accepted.
TEST_F(FetchTest, ScrollingInAnyOtherDirectionIsOutOfRangeAndKeepsThePosition) {
    InstallRows(3);
    char buffer[8];
    SQLLEN length = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
    // The list includes 99, a value that is no orientation at all; it is refused in the same way
    // as the scrolling orientations.
    for (int orientation : {SQL_FETCH_PRIOR, SQL_FETCH_FIRST, SQL_FETCH_LAST, SQL_FETCH_ABSOLUTE, SQL_FETCH_RELATIVE,
                            SQL_FETCH_BOOKMARK, 99}) {
        SCOPED_TRACE(orientation);
        // The offset of 1 is valid for the offset-taking orientations, so the refusal is due to
        // the orientation alone.
        EXPECT_EQ(SQLFetchScroll(stmt, static_cast<SQLSMALLINT>(orientation), 1), SQL_ERROR);
        // Each refused call replaces the diagnostics, so exactly one record is present after each
        // of the seven calls.
        ASSERT_EQ(Records().size(), 1u);
        EXPECT_EQ(State(), "HY106");
        EXPECT_EQ(Message(), Prefixed("Fetch type out of range"));
    }
    // The next SQL_FETCH_NEXT gives r2, which directly follows the r1 fetched before the refused
    // calls. None of them moved the cursor.
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
    EXPECT_STREQ(buffer, "r2");
}

// ---- Scrolling on a static cursor ----

// One scrolling fetch over the ten rows r1 ... r10: the fetches that place the cursor first (in rowsets
// of one row), then the fetch under test with its rowset size, and what it gives: return code, the
// first row of the rowset (0: none) and the rows fetched.
struct ScrollCase {
    // Fetches made with a rowset of one row before the fetch under test. Their return codes are
    // not checked.
    std::vector<std::pair<SQLSMALLINT, SQLLEN>> placing;
    // The rowset size in effect for the fetch under test. It also sizes the buffer, length and
    // status arrays.
    SQLULEN rowsetSize;
    SQLSMALLINT orientation;
    SQLLEN offset;
    SQLRETURN rc;
    // The 1-based row number expected at the start of the rowset; 0 when no row is fetched.
    int firstRow;
    SQLULEN fetched;
    const char* state;  // the first record's SQLSTATE, or null for none but "SQLFetch - no data"
};

// Each case installs ten rows afresh, switches to a static cursor, places the cursor, and then
// checks one scrolling fetch against its expected start row, rows fetched, row statuses and first
// SQLSTATE.
TEST_F(FetchTest, StaticCursorScrollsByTheCursorPositioningRules) {
    using P = std::vector<std::pair<SQLSMALLINT, SQLLEN>>;
    // An empty placing list leaves the cursor before the first row.
    const P none;
    // SQL_FETCH_ABSOLUTE 11 is row count + 1 for ten rows, so afterEnd parks the cursor past the
    // last row.
    const P onRow1{{SQL_FETCH_ABSOLUTE, 1}}, onRow3{{SQL_FETCH_ABSOLUTE, 3}}, onRow4{{SQL_FETCH_ABSOLUTE, 4}},
        onRow5{{SQL_FETCH_ABSOLUTE, 5}}, afterEnd{{SQL_FETCH_ABSOLUTE, 11}};
    // Worked examples from the table. LAST with a rowset of 3 starts at 10 - 3 + 1 = 8. PRIOR from
    // row 5 with a rowset of 3 starts at 5 - 3 = 2. From row 3 the same move reaches 0, which
    // still overlaps the start, so it starts at 1 with "01S06". RELATIVE -4 from row 4 reaches 0:
    // with a rowset of 1 this is SQL_NO_DATA, but with a rowset of 5 it overlaps and starts at 1.
    // From afterEnd, RELATIVE -2 lands on 11 - 2 = 9.
    const ScrollCase cases[] = {
        {none, 1, SQL_FETCH_FIRST, 0, SQL_SUCCESS, 1, 1, nullptr},
        {onRow5, 3, SQL_FETCH_FIRST, 0, SQL_SUCCESS, 1, 3, nullptr},
        {none, 1, SQL_FETCH_LAST, 0, SQL_SUCCESS, 10, 1, nullptr},
        {none, 3, SQL_FETCH_LAST, 0, SQL_SUCCESS, 8, 3, nullptr},
        {none, 20, SQL_FETCH_LAST, 0, SQL_SUCCESS, 1, 10, "01000"},  // one rowset holds the whole result
        {none, 1, SQL_FETCH_ABSOLUTE, 4, SQL_SUCCESS, 4, 1, nullptr},
        {none, 1, SQL_FETCH_ABSOLUTE, -1, SQL_SUCCESS, 10, 1, nullptr},
        {none, 1, SQL_FETCH_ABSOLUTE, -10, SQL_SUCCESS, 1, 1, nullptr},
        {none, 1, SQL_FETCH_ABSOLUTE, -11, SQL_NO_DATA, 0, 0, "01000"},  // before the start
        {none, 3, SQL_FETCH_ABSOLUTE, -11, SQL_NO_DATA, 0, 0, "01000"},
        {none, 12, SQL_FETCH_ABSOLUTE, -11, SQL_SUCCESS, 1, 10, "01000"},  // within a rowset of the start
        {onRow4, 1, SQL_FETCH_ABSOLUTE, 0, SQL_NO_DATA, 0, 0, "01000"},
        {none, 1, SQL_FETCH_ABSOLUTE, 11, SQL_NO_DATA, 0, 0, "01000"},
        {none, 3, SQL_FETCH_ABSOLUTE, 9, SQL_SUCCESS, 9, 2, "01000"},  // a short rowset at the end
        {none, 1, SQL_FETCH_ABSOLUTE, INT64_MIN, SQL_NO_DATA, 0, 0, "01000"},
        {none, 1, SQL_FETCH_PRIOR, 0, SQL_NO_DATA, 0, 0, "01000"},
        {onRow1, 1, SQL_FETCH_PRIOR, 0, SQL_NO_DATA, 0, 0, "01000"},
        {onRow5, 3, SQL_FETCH_PRIOR, 0, SQL_SUCCESS, 2, 3, nullptr},
        {onRow3, 3, SQL_FETCH_PRIOR, 0, SQL_SUCCESS_WITH_INFO, 1, 3, "01S06"},
        {afterEnd, 3, SQL_FETCH_PRIOR, 0, SQL_SUCCESS, 8, 3, nullptr},
        {afterEnd, 20, SQL_FETCH_PRIOR, 0, SQL_SUCCESS_WITH_INFO, 1, 10, "01000"},  // and "01S06" after it
        {onRow4, 1, SQL_FETCH_RELATIVE, 2, SQL_SUCCESS, 6, 1, nullptr},
        {onRow4, 1, SQL_FETCH_RELATIVE, 0, SQL_SUCCESS, 4, 1, nullptr},
        {onRow4, 1, SQL_FETCH_RELATIVE, -3, SQL_SUCCESS, 1, 1, nullptr},
        {onRow4, 1, SQL_FETCH_RELATIVE, -4, SQL_NO_DATA, 0, 0, "01000"},
        {onRow4, 5, SQL_FETCH_RELATIVE, -4, SQL_SUCCESS_WITH_INFO, 1, 5, "01S06"},
        {onRow1, 1, SQL_FETCH_RELATIVE, -1, SQL_NO_DATA, 0, 0, "01000"},
        {onRow4, 1, SQL_FETCH_RELATIVE, 6, SQL_SUCCESS, 10, 1, nullptr},
        {onRow4, 1, SQL_FETCH_RELATIVE, 7, SQL_NO_DATA, 0, 0, "01000"},
        {none, 1, SQL_FETCH_RELATIVE, 3, SQL_SUCCESS, 3, 1, nullptr},  // from the start: absolute
        {afterEnd, 1, SQL_FETCH_RELATIVE, -2, SQL_SUCCESS, 9, 1, nullptr},  // from the end: absolute
        {none, 1, SQL_FETCH_RELATIVE, 0, SQL_NO_DATA, 0, 0, "01000"},
        {afterEnd, 1, SQL_FETCH_RELATIVE, 1, SQL_NO_DATA, 0, 0, "01000"},
        {P{{SQL_FETCH_ABSOLUTE, 1}, {SQL_FETCH_PRIOR, 0}}, 1, SQL_FETCH_NEXT, 0, SQL_SUCCESS, 1, 1, nullptr},
        {onRow4, 2, SQL_FETCH_NEXT, 0, SQL_SUCCESS, 5, 2, nullptr},
        {afterEnd, 1, SQL_FETCH_NEXT, 0, SQL_NO_DATA, 0, 0, "01000"},
        {onRow4, 1, SQL_FETCH_BOOKMARK, 0, SQL_ERROR, 0, 0, "HY106"},  // bookmarks are off
    };
    // The case index goes into the trace so that a failing case can be found in the table.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const ScrollCase& c = cases[i];
        SCOPED_TRACE(::testing::Message() << "case " << i << ": orientation " << c.orientation << ", offset "
                                          << c.offset << ", rowset " << c.rowsetSize);
        // Reinstalling gives each case a fresh ten-row result with its own position.
        InstallRows(10);
        // The previous case's buffers were vectors freed at the end of its iteration. Unbinding
        // first means the placing fetches below have no bound column to write into freed memory.
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
        // The placing fetches run with a rowset of one row and no status or rows-fetched outputs.
        // This keeps them from writing into the previous case's freed vectors.
        SetRowset(1, nullptr, nullptr);
        // Scrolling orientations need a non-forward-only cursor; the forward-only test above shows
        // they are otherwise refused with "HY106".
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0),
                  SQL_SUCCESS);
        // The placing fetches' own results are ignored; only the position they leave matters.
        for (const auto& step : c.placing) SQLFetchScroll(stmt, step.first, step.second);
        // One 8-byte element per rowset row, zero-filled. Status is preset to 99 so that every
        // element must be written by the fetch under test.
        std::vector<char> buffer(c.rowsetSize * 8, '\0');
        std::vector<SQLLEN> length(c.rowsetSize);
        std::vector<SQLUSMALLINT> status(c.rowsetSize, 99);
        SQLULEN fetched = 99;
        SetRowset(c.rowsetSize, status.data(), &fetched);
        // Bound after placing, so only the fetch under test writes into these buffers.
        ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, buffer.data(), 8, length.data()), SQL_SUCCESS);

        EXPECT_EQ(SQLFetchScroll(stmt, c.orientation, c.offset), c.rc);
        // A null state in the table means no record is expected, and the fixture's State() is
        // compared with the empty string.
        EXPECT_EQ(State(), c.state ? c.state : "");
        // An error fetch is expected to have written neither fetched nor status, so they are not
        // checked for it.
        if (c.rc == SQL_ERROR) continue;
        EXPECT_EQ(fetched, c.fetched);
        for (SQLULEN j = 0; j < c.rowsetSize; ++j) {
            // Elements below the fetched count are SQL_ROW_SUCCESS and the rest SQL_ROW_NOROW. For
            // the short rowset at the end (start 9, rowset 3, fetched 2), element 2 is
            // SQL_ROW_NOROW.
            EXPECT_EQ(status[j], j < c.fetched ? SQL_ROW_SUCCESS : SQL_ROW_NOROW) << j;
            if (j < c.fetched) {
                // Element j must hold row firstRow + j: with firstRow 8, element 2 holds "r10".
                EXPECT_EQ(std::string(&buffer[j * 8]), "r" + std::to_string(c.firstRow + j)) << j;
            }
        }
        // The rowset's first row number is only checked when some row came back. After a
        // SQL_NO_DATA fetch the cases do not pin it down.
        if (c.fetched > 0) {
            EXPECT_EQ(S()->rowsetFirstRowNumber, c.firstRow);
        }
    }
}

// The rules alone, at the edges that the rowsets above do not reach.
TEST(ScrollRowsetStart, EdgesOfTheRules) {
    // current is the cursor row, where 0 is before the start and rows + 1 is after the end. start
    // is the expected first row of the new rowset, with 0 for before the start. overlapped tells
    // whether a move that passed row 1 still reached it.
    struct Case {
        int64_t current, rows, rowsetSize;
        SQLSMALLINT orientation;
        int64_t offset;
        int64_t start;
        bool overlapped;
    } cases[] = {
        {0, 0, 1, SQL_FETCH_FIRST, 0, 1, false},        // an empty result: after the end (row count + 1)
        {0, 0, 5, SQL_FETCH_LAST, 0, 1, false},
        {1, 0, 5, SQL_FETCH_PRIOR, 0, 0, false},        // after the end of an empty result: nothing before it
        {6, 5, 2, SQL_FETCH_PRIOR, 0, 4, false},
        {3, 10, 2, SQL_FETCH_RELATIVE, INT64_MAX, 11, false},
        {3, 10, 2, SQL_FETCH_RELATIVE, INT64_MIN, 0, false},
        {0, 10, 2, SQL_FETCH_RELATIVE, INT64_MAX, 11, false},
        {11, 10, 2, SQL_FETCH_ABSOLUTE, INT64_MAX, 11, false},
        {2, 10, 2, SQL_FETCH_RELATIVE, -2, 1, true},
        {2, 10, 2, SQL_FETCH_RELATIVE, -3, 0, false},
        {5, 10, 2, SQL_FETCH_RELATIVE, -4, 1, false},  // lands exactly on row 1
    };
    // Worked edges. From row 6 of 5 rows (after the end), PRIOR with a rowset of 2 starts at 6 - 2
    // = 4. RELATIVE INT64_MAX from row 3 ends at 11 and INT64_MIN at 0, without any overflow in
    // the sum. RELATIVE -2 from row 2 reaches 0 and is overlapped, so it starts at 1. RELATIVE -3
    // reaches -1, which is too far to overlap, so it starts at 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "orientation " << c.orientation << " offset " << c.offset << " from "
                                          << c.current);
        // The flag is preset to the opposite of the expected value, so the check proves that
        // ScrollRowsetStart writes it in both directions.
        bool overlapped = !c.overlapped;
        EXPECT_EQ(ScrollRowsetStart(c.current, c.rows, c.rowsetSize, c.orientation, c.offset, &overlapped), c.start);
        EXPECT_EQ(overlapped, c.overlapped);
    }
}

// A rowset that comes back starts every SQLGetData value afresh; SQLGetData reads the first row of the
// rowset, as after SQLFetch.
TEST_F(FetchTest, RowsetFetchedAgainStartsGetDataAfresh) {
    // Two 8-character values, read below through a 4-byte buffer that holds three characters and a
    // NUL.
    Install({{"c", SQL_VARCHAR}}, {{"abcdefgh"}, {"ijklmnop"}});
    // Making the cursor scrollable is what lets SQL_FETCH_ABSOLUTE and SQL_FETCH_FIRST through.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_SCROLLABLE, reinterpret_cast<SQLPOINTER>(SQL_SCROLLABLE), 0),
              SQL_SUCCESS);
    char piece[4];
    SQLLEN length = 0;
    // Both rounds fetch row 1 again and read "abc" rather than continuing with "def". Fetching the
    // rowset again resets the piece position of SQLGetData.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 1), SQL_SUCCESS);
        // Eight characters do not fit three at a time, so each truncated piece answers
        // SQL_SUCCESS_WITH_INFO.
        EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, piece, sizeof piece, &length), SQL_SUCCESS_WITH_INFO);
        EXPECT_STREQ(piece, "abc") << round;
    }
    // With a rowset of 2, FETCH_FIRST brings rows 1 and 2. Two SQLGetData calls in the same rowset
    // continue through row 1's value, "abc" then "def", without moving on to row 2.
    SetRowset(2, nullptr, nullptr);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, piece, sizeof piece, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(piece, "abc");
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, piece, sizeof piece, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(piece, "def");
}

// SQLExtendedFetch answers the same orientations, into the buffers given with the call; a forward-only
// cursor answers "HY106" for all but SQL_FETCH_NEXT.
TEST_F(FetchTest, ExtendedFetchScrollsIntoItsOwnBuffers) {
    // Five rows, with the statement's own rowset size set to 2 and its status and rows-fetched
    // outputs preset to 77. The final checks show that SQLExtendedFetch never writes these.
    InstallRows(5);
    char buffer[2][8];
    SQLLEN length[2];
    SQLUSMALLINT irdStatus[2] = {77, 77};
    SQLULEN irdFetched = 77;
    SetRowset(2, irdStatus, &irdFetched);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, buffer, 8, length), SQL_SUCCESS);
    // SQLExtendedFetch's own outputs, passed with each call.
    SQLUSMALLINT status[2];
    SQLULEN fetched = 0;
    // SQL_ATTR_ROW_ARRAY_SIZE (SetRowset) is SQLFetchScroll's; SQLExtendedFetch's is SQL_ROWSET_SIZE, 1 until set.
    EXPECT_EQ(SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, status), SQL_SUCCESS);
    EXPECT_EQ(fetched, 1u);
    EXPECT_STREQ(buffer[0], "r1");
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ROWSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);

    // With SQL_ROWSET_SIZE now 2, the next rowset after row 1 is rows 2 and 3, so buffer[1] holds
    // "r3".
    EXPECT_EQ(SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, status), SQL_SUCCESS);
    EXPECT_EQ(fetched, 2u);
    EXPECT_STREQ(buffer[1], "r3");
    // The cursor is still forward-only, so LAST is refused, and the record names SQLExtendedFetch.
    EXPECT_EQ(SQLExtendedFetch(stmt, SQL_FETCH_LAST, 0, &fetched, status), SQL_ERROR);
    EXPECT_EQ(State(), "HY106");
    EXPECT_STREQ(S()->diag.lastFunction, "SQLExtendedFetch");

    // Once the cursor is static, the scrolling orientations are accepted by SQLExtendedFetch as
    // well.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0),
              SQL_SUCCESS);
    // LAST with a rowset of 2 over 5 rows starts at 5 - 2 + 1 = 4, so buffer[0] is "r4" and both
    // status entries succeed.
    EXPECT_EQ(SQLExtendedFetch(stmt, SQL_FETCH_LAST, 0, &fetched, status), SQL_SUCCESS);
    EXPECT_EQ(fetched, 2u);
    EXPECT_STREQ(buffer[0], "r4");
    EXPECT_EQ(status[1], SQL_ROW_SUCCESS);
    // ABSOLUTE 5 leaves room for one row only: fetched is 1 and the second status entry is
    // SQL_ROW_NOROW.
    EXPECT_EQ(SQLExtendedFetch(stmt, SQL_FETCH_ABSOLUTE, 5, &fetched, status), SQL_SUCCESS);
    EXPECT_EQ(fetched, 1u);
    EXPECT_STREQ(buffer[0], "r5");
    EXPECT_EQ(status[1], SQL_ROW_NOROW);
    // PRIOR from a rowset that starts at row 5 starts at 5 - 2 = 3.
    EXPECT_EQ(SQLExtendedFetch(stmt, SQL_FETCH_PRIOR, 0, &fetched, status), SQL_SUCCESS);
    EXPECT_STREQ(buffer[0], "r3");
    EXPECT_EQ(irdFetched, 77u);  // the statement's own buffers are not SQLExtendedFetch's
    EXPECT_EQ(irdStatus[0], 77);
}

// An ODBC 2 application sizes SQLExtendedFetch's rowset with SQL_ROWSET_SIZE and SQLFetch's buffers for
// one row: SQLFetch keeps to SQL_ATTR_ROW_ARRAY_SIZE, and SQLFetchScroll too.
TEST_F(FetchTest, RowsetSizeIsSQLExtendedFetchsAlone) {
    // One 8-byte value followed by 24 guard bytes of 0x5A. If SQLFetch used SQL_ROWSET_SIZE 3,
    // rows 2 and 3 would land at value + 8 and value + 16, inside the guard, and in lengths[1] and
    // lengths[2].
    InstallRows(10);
    struct {
        char value[8];
        unsigned char guard[24];
    } one;
    std::memset(one.guard, 0x5A, sizeof one.guard);
    SQLLEN lengths[3] = {0, 77, 77};
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ROWSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, one.value, sizeof one.value, lengths), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_STREQ(one.value, "r1");
    // The guard bytes and the two extra length slots stay untouched, which shows that SQLFetch
    // fetched a single row.
    for (unsigned char c : one.guard) ASSERT_EQ(c, 0x5A);
    EXPECT_EQ(lengths[1], 77);
    EXPECT_EQ(lengths[2], 77);

    // Column 1 is unbound before it is bound again to the five-element array below.
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0),
              SQL_SUCCESS);
    char buffer[5][8];
    SQLULEN fetched = 0;
    S()->ird.rowsProcessedPtr = &fetched;
    // The two sizes now differ, 5 and 2, so each fetch function shows which one it uses.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(5), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ROWSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, buffer, 8, nullptr), SQL_SUCCESS);
    // FetchScroll LAST uses the array size of 5: 10 - 5 + 1 = 6, so the buffers hold r6 through
    // r10 and fetched is 5.
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_LAST, 0), SQL_SUCCESS);
    EXPECT_EQ(fetched, 5u);
    EXPECT_STREQ(buffer[0], "r6");
    EXPECT_STREQ(buffer[4], "r10");
    SQLULEN extended = 0;
    SQLUSMALLINT status[2];
    // SQLExtendedFetch LAST uses SQL_ROWSET_SIZE 2 instead: 10 - 2 + 1 = 9, written into the first
    // two elements of the same bound array.
    ASSERT_EQ(SQLExtendedFetch(stmt, SQL_FETCH_LAST, 0, &extended, status), SQL_SUCCESS);
    EXPECT_EQ(extended, 2u);
    EXPECT_STREQ(buffer[0], "r9");
}

// No column is bound at all. The rowset still moves, and its status entries and rows-fetched count
// are still filled in.
TEST_F(FetchTest, RowsWithoutBindingsAreFetchedAndCounted) {
    InstallRows(3);
    SQLUSMALLINT status[2] = {77, 77};
    SQLULEN fetched = 0;
    SetRowset(2, status, &fetched);
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(status[1], SQL_ROW_SUCCESS);
    // rowIndex ends at 2, the last row of this first rowset.
    EXPECT_EQ(S()->rowIndex(), 2);
}

// ---- SQL NULL ----

TEST_F(FetchTest, OnlyANullCellGivesTheNullIndicator) {
    // Only the exact text "NULL" is SQL NULL. Other casings, a longer word and a leading space are
    // all delivered as text.
    Install({{"c", SQL_VARCHAR}}, {{"NULL"}, {"null"}, {"Null"}, {"NULLS"}, {" NULL"}});
    char buffer[8];
    SQLLEN length = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS);
    // The length is preset to a large value and the buffer to 'x' bytes, so the checks below show
    // that both the indicator and the buffer were written for the NULL row.
    length = 0x7fffffffffffLL;
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(length, SQL_NULL_DATA);
    // The NULL row leaves an empty string in the bound buffer as well as setting the SQL_NULL_DATA
    // indicator.
    EXPECT_EQ(buffer[0], '\0');
    for (const char* text : {"null", "Null", "NULLS", " NULL"}) {
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        EXPECT_STREQ(buffer, text);
        // For each non-NULL text the length is its byte count: 4 for "null", 5 for "NULLS" and for
        // " NULL".
        EXPECT_EQ(length, static_cast<SQLLEN>(std::strlen(text)));
    }
}

// Column b is bound without an indicator and holds NULL in row 1. That row fails, row 2 succeeds,
// and because one row of the two succeeded the fetch as a whole answers SQL_SUCCESS_WITH_INFO.
TEST_F(FetchTest, NullWithoutIndicatorFailsTheColumn) {
    Install({{"a", SQL_INTEGER}, {"b", SQL_VARCHAR}}, {{"1", "NULL"}, {"2", "x"}});
    int32_t a[2] = {0, 0};
    char b[2][4];
    SQLUSMALLINT status[2];
    SQLULEN fetched = 0;
    SetRowset(2, status, &fetched);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, a, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, b, 4, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(status[0], SQL_ROW_ERROR);
    EXPECT_EQ(status[1], SQL_ROW_SUCCESS);
    // Row 1's column a is still delivered although the same row failed at column b.
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[1], 2);
    EXPECT_STREQ(b[1], "x");
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(State(), "22002");
    EXPECT_EQ(Message(), Prefixed("Indicator variable required but not supplied"));
    // The record's row and column numbers are 1-based: the first row of the rowset, the second
    // column.
    EXPECT_EQ(Records()[0].rowNumber, 1);
    EXPECT_EQ(Records()[0].columnNumber, 2);
}

// A value that the C type cannot hold fails its column as a NULL without an indicator does: the
// row's status is an error, the record names the row and the column, the other rows and columns
// are delivered.
TEST_F(FetchTest, ConversionFailureFailsTheColumnOfItsRow) {
    // Traced by row. In row 1, "1.5" read as SQL_C_SLONG becomes 1 with "01S07". In row 2,
    // INT64_MAX does not fit SQL_C_SSHORT, giving "22003". In row 3, "beta" is no number, giving
    // "22018". In each row the other column is still delivered.
    Install({{"a", SQL_BIGINT}, {"b", SQL_NUMERIC}}, {{"1", "1.5"}, {"9223372036854775807", "2"}, {"3", "beta"}});
    int16_t a[3] = {0, 0, 0};
    int32_t b[3] = {0, 0, 0};
    // The length arrays are given so that a failure comes from the conversion alone and not from a
    // missing indicator.
    SQLLEN aLength[3], bLength[3];
    SQLUSMALLINT status[3];
    SQLULEN fetched = 0;
    SetRowset(3, status, &fetched);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SSHORT, a, 0, aLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_SLONG, b, 0, bLength), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(status[0], SQL_ROW_SUCCESS_WITH_INFO);
    EXPECT_EQ(status[1], SQL_ROW_ERROR);
    EXPECT_EQ(status[2], SQL_ROW_ERROR);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(b[0], 1);
    // The failed cell's element is left as it was preset, while b[1] in the same row holds 2.
    EXPECT_EQ(a[1], 0);  // not written
    EXPECT_EQ(b[1], 2);
    EXPECT_EQ(a[2], 3);
    ASSERT_EQ(Records().size(), 3u);
    struct {
        const char* state;
        const char* message;
        int32_t row, column;
    } expected[] = {
        {"01S07", "Fractional truncation", 1, 2},
        {"22003", "Numeric value out of range", 2, 1},
        {"22018", "Invalid character value for this C type", 3, 2},
    };
    // The three records come in row order, each naming the row and column of its failure.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(State(i), expected[i].state);
        EXPECT_EQ(Message(i), Prefixed(expected[i].message));
        EXPECT_EQ(Records()[i].rowNumber, expected[i].row);
        EXPECT_EQ(Records()[i].columnNumber, expected[i].column);
    }
}

// With a single row whose only column fails, no row succeeds, so the fetch answers SQL_ERROR
// instead of SQL_SUCCESS_WITH_INFO.
TEST_F(FetchTest, OneRowWithAFailedColumnIsAnError) {
    Install({{"a", SQL_VARCHAR}}, {{"NULL"}});
    char a[4];
    SQLUSMALLINT status = 0;
    SetRowset(1, &status, nullptr);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, a, 4, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
    EXPECT_EQ(status, SQL_ROW_ERROR);
}

// Column a fails (NULL with no indicator), but column b of the same row is still truncated and
// written.
TEST_F(FetchTest, AFailedColumnWinsOverALaterWarning) {
    Install({{"a", SQL_VARCHAR}, {"b", SQL_VARCHAR}}, {{"NULL", "long text"}, {"x", "y"}});
    char a[4], b[4];
    SQLUSMALLINT status = 0;
    SetRowset(1, &status, nullptr);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, a, 4, nullptr), SQL_SUCCESS);
    SQLLEN bLength = 0;
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, b, 4, &bLength), SQL_SUCCESS);
    // SQL_ERROR wins over b's truncation warning.
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
    EXPECT_EQ(status, SQL_ROW_ERROR);
    EXPECT_STREQ(b, "lon");
    // b receives "lon" (3 bytes and a NUL in 4), while its length reports the full 9 bytes of
    // "long text".
    EXPECT_EQ(bLength, 9);
    // Both records are kept, the failure "22002" first and then the truncation "01004".
    ASSERT_EQ(Records().size(), 2u);
    EXPECT_EQ(State(0), "22002");
    EXPECT_EQ(State(1), "01004");
}

// A wide buffer of 8 bytes holds three UTF-16 units and a NUL.
TEST_F(FetchTest, TruncationWarnsAndMarksTheRow) {
    Install({{"a", SQL_WVARCHAR}}, {{"hello"}});
    char16_t a[4];
    SQLLEN length = 0;
    SQLUSMALLINT status = 0;
    SetRowset(1, &status, nullptr);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_WCHAR, a, 8, &length), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(status, SQL_ROW_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::u16string(a), u"hel");
    // The length is the full value in bytes: 5 characters times 2 = 10, not the 6 bytes delivered.
    EXPECT_EQ(length, 10);
}

// ---- Binding arithmetic ----

TEST_F(FetchTest, ColumnWiseRowsAreBufferLengthApart) {
    // Column-wise with a buffer length of 16, the three rows land at offsets 0, 16 and 32. The 'x'
    // fill and the -5 lengths show what was written.
    Install({{"c", SQL_VARCHAR}}, {{"a"}, {"bb"}, {"ccc"}});
    char buffer[3 * 16];
    std::memset(buffer, 'x', sizeof buffer);
    SQLLEN length[3] = {-5, -5, -5};
    SQLULEN fetched = 0;
    SetRowset(3, nullptr, &fetched);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, buffer, 16, length), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(fetched, 3u);
    EXPECT_STREQ(buffer, "a");
    EXPECT_STREQ(buffer + 16, "bb");
    EXPECT_STREQ(buffer + 32, "ccc");
    EXPECT_EQ(length[0], 1);
    EXPECT_EQ(length[1], 2);
    EXPECT_EQ(length[2], 3);
}

// Fixed-size C types step through the arrays by the size of their type: int32_t (4), double (8)
// and SQL_DATE_STRUCT. The buffer length passed is 0.
TEST_F(FetchTest, ColumnWiseFixedSizeArraysUseTheTypeSize) {
    Install({{"n", SQL_INTEGER}, {"d", SQL_DOUBLE}, {"t", SQL_TYPE_DATE}},
            {{"1", "1.5", "2001-01-01"}, {"2", "2.5", "2002-02-02"}, {"3", "3.5", "2003-03-03"}});
    // Value-initialized arrays, so every element that does not change stays zero.
    int32_t n[3] = {};
    double d[3] = {};
    SQL_DATE_STRUCT t[3] = {};
    SetRowset(3, nullptr, nullptr);
    // Applications commonly pass 0 as the buffer length of fixed-size types.
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, n, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_DOUBLE, d, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_TYPE_DATE, t, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(n[0], 1);
    EXPECT_EQ(n[1], 2);
    EXPECT_EQ(n[2], 3);
    EXPECT_EQ(d[2], 3.5);
    EXPECT_EQ(t[1].year, 2002);
    EXPECT_EQ(t[2].day, 3);
}

// Every C type that converts to a value of a fixed size lays a column-wise array out by that size,
// which is also the length it reports: SQL_FLOAT (6) as a C type is a 4-byte float like SQL_C_FLOAT.
TEST_F(FetchTest, ColumnWiseArraysStepByTheSizeEachFixedTypeWrites) {
    // The loop walks every C type code in range. It skips codes that FindCType does not know,
    // types without a converter, and kinds other than numbers and datetimes.
    for (int code = kLowestCType; code <= kHighestCType; ++code) {
        const CTypeInfo* type = FindCType(static_cast<int16_t>(code));
        if (type == nullptr || type->convert == nullptr) continue;
        if (type->kind != CTypeKind::kNumber && type->kind != CTypeKind::kDateTime) continue;
        // Every converting number or datetime type must declare a size; otherwise it could not
        // step through an array.
        ASSERT_GT(type->fixedSize, 0) << code << " converts but has no size";
        const bool dated = type->kind == CTypeKind::kDateTime;
        // Datetime types read timestamps and numbers read the integers 1 and 0, so each type's
        // second element has a value that can be recognised.
        if (dated) {
            Install({{"c", SQL_TYPE_TIMESTAMP}}, {{"2001-01-01 00:00:00"}, {"2002-02-02 00:00:00"}});
        } else {
            Install({{"c", SQL_INTEGER}}, {{"1"}, {"0"}});
        }
        // 64 bytes of 0xAB aligned to 8. The byte after the second element shows whether the write
        // stopped at two elements.
        alignas(8) unsigned char buffer[64];
        std::memset(buffer, 0xAB, sizeof buffer);
        SQLLEN length[2] = {-5, -5};
        SetRowset(2, nullptr, nullptr);
        ASSERT_EQ(SQLBindCol(stmt, 1, static_cast<SQLSMALLINT>(code), buffer, 0, length), SQL_SUCCESS) << code;
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << code;
        // The reported length of each element equals the type's fixed size.
        EXPECT_EQ(length[0], type->fixedSize) << code;
        EXPECT_EQ(length[1], type->fixedSize) << code;
        // The second element must start exactly fixedSize bytes after the first, whatever buffer
        // length was passed.
        const unsigned char* second = buffer + type->fixedSize;
        if (dated) {
            SQLSMALLINT year = 0;
            // The first SQLSMALLINT of the second element is the year field of the date or
            // timestamp structure.
            std::memcpy(&year, second, sizeof year);
            EXPECT_EQ(year, 2002) << code;
        } else {
            // The value 0 comes out as all-zero bytes in the second element, while the value 1 in
            // the first element leaves at least one non-zero byte.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(second), static_cast<size_t>(type->fixedSize)),
                      std::string(static_cast<size_t>(type->fixedSize), '\0'))
                << code;
            EXPECT_NE(std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(type->fixedSize)),
                      std::string(static_cast<size_t>(type->fixedSize), '\0'))
                << code;
        }
        // The byte after the second element keeps its fill, so the fetch wrote two elements and no
        // more.
        EXPECT_EQ(second[type->fixedSize], 0xAB) << code << ": wrote past the second value";
        // The binding is dropped before the next code binds the same column with another type.
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
    }
}

// Row-wise binding: each rowset row is one Row structure, and the column's address plus j times
// the row size reaches row j.
TEST_F(FetchTest, RowWiseBindingAndBindOffset) {
    struct Row {
        int32_t id;
        SQLLEN idLength;
        char name[16];
        SQLLEN nameLength;
    };
    // On this layout, id (4) plus padding (4), idLength (8), name (16) and nameLength (8) make 40
    // bytes, so each rowset row lies 40 bytes after the one before.
    static_assert(sizeof(Row) == 40, "row layout");
    Install({{"id", SQL_INTEGER}, {"name", SQL_VARCHAR}}, {{"7", "seven"}, {"8", "eight"}});
    // 104 leading bytes, then the two rows that should receive the data.
    alignas(8) unsigned char raw[104 + 2 * sizeof(Row)] = {};
    Row* rows = reinterpret_cast<Row*>(raw + 104);
    SQLLEN offset = 104;
    // bindType holds the row size, which turns on row-wise binding with a 40-byte step.
    S()->ard.bindType = sizeof(Row);
    // The bind offset is added to each bound address at fetch time. The name of row 1 is written
    // at raw + 16 + 104 + 40 = raw + 160.
    S()->ard.bindOffsetPtr = &offset;
    SetRowset(2, nullptr, nullptr);
    // The bound addresses are those of a row at the start of the block; the offset moves them.
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, raw + offsetof(Row, id), 0,
                         reinterpret_cast<SQLLEN*>(raw + offsetof(Row, idLength))),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, raw + offsetof(Row, name), 16,
                         reinterpret_cast<SQLLEN*>(raw + offsetof(Row, nameLength))),
              SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(rows[0].id, 7);
    // The id's length is sizeof(int32_t), which is 4.
    EXPECT_EQ(rows[0].idLength, 4);
    EXPECT_STREQ(rows[0].name, "seven");
    EXPECT_EQ(rows[0].nameLength, 5);
    EXPECT_EQ(rows[1].id, 8);
    EXPECT_STREQ(rows[1].name, "eight");
    EXPECT_EQ(rows[1].nameLength, 5);
    // None of the 104 bytes before the offset may change: the offset moved every bound address,
    // indicators included.
    for (size_t i = 0; i < 104; ++i) ASSERT_EQ(raw[i], 0) << "wrote before the offset at " << i;
}

// Column 10 lies beyond the two columns, and column 0 is the bookmark column, which is off. Both
// are bound all the same, and each fails only itself with "07009" while column 1 is delivered.
TEST_F(FetchTest, BindingOutsideTheColumnsFailsThatColumnOnly) {
    Install({{"a", SQL_VARCHAR}, {"b", SQL_VARCHAR}}, {{"x", "y"}});
    char a[4], beyond[4] = "zz", zero[4] = "zz";
    SQLLEN beyondLength = 55;
    SQLUSMALLINT status = 0;
    SetRowset(1, &status, nullptr);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, a, 4, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 10, SQL_C_CHAR, beyond, 4, &beyondLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 0, SQL_C_CHAR, zero, 4, nullptr), SQL_SUCCESS);
    // The single row has failed columns, so the fetch answers SQL_ERROR even though column 1 was
    // written.
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
    EXPECT_EQ(status, SQL_ROW_ERROR);
    EXPECT_STREQ(a, "x");
    // Nothing was written to the failed bindings, not even their length indicator, which keeps its
    // preset 55.
    EXPECT_STREQ(beyond, "zz");
    EXPECT_EQ(beyondLength, 55);
    EXPECT_STREQ(zero, "zz");
    ASSERT_EQ(Records().size(), 2u);
    EXPECT_EQ(State(0), "07009");
    // The first record names column 10.
    EXPECT_EQ(Records()[0].columnNumber, 10);
    EXPECT_EQ(State(1), "07009");
}

// The second row holds fewer cells than there are columns. Its missing cell in column 2 is
// delivered as an empty text of length 0, not as an error or a NULL.
TEST_F(FetchTest, ShortRowsReadMissingCellsAsEmpty) {
    auto* response = new SQLResponse();
    response->columnMetas = {newColumnMeta(u"a"), newColumnMeta(u"b")};
    response->appendRow({"1", "2"});
    response->appendRow({"3"});
    InstallResultSet(S(), response);
    char b[4];
    SQLLEN length = 0;
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, b, 4, &length), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_STREQ(b, "2");
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_STREQ(b, "");
    EXPECT_EQ(length, 0);
}

// A result whose only cell is empty holds no text at all: every road delivers the empty value.
TEST_F(FetchTest, OnlyCellEmpty) {
    // Each of the three text types is installed in turn with an empty only cell.
    for (SQLSMALLINT sqlType : {SQL_VARCHAR, SQL_WVARCHAR, SQL_WLONGVARCHAR}) {
        SCOPED_TRACE(sqlType);
        Install({{"c", sqlType}}, {{""}});
        char narrow[8] = "zz";
        // Both buffers and both lengths are preset, so the empty value must actively overwrite
        // them.
        SQLWCHAR wide[8] = {'z', 'z', 0};
        SQLLEN narrowLength = 55, wideLength = 55;
        ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, narrow, sizeof narrow, &narrowLength), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        EXPECT_STREQ(narrow, "");
        EXPECT_EQ(narrowLength, 0);
        // SQLGetData reads the same empty cell wide after the narrow binding delivered it: empty
        // text, length 0.
        ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_WCHAR, wide, sizeof wide, &wideLength), SQL_SUCCESS);
        EXPECT_EQ(wide[0], 0);
        EXPECT_EQ(wideLength, 0);
        // narrow is local to this iteration, so its binding is dropped before the buffer goes out
        // of scope.
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
    }
}

// SQL_C_DEFAULT is bound, so the C type comes from the column's SQL type. For SQL_INTEGER that is
// a 4-byte integer, which is why the length is 4.
TEST_F(FetchTest, BindingsFollowTheTypesOfTheCurrentResult) {
    Install({{"c", SQL_INTEGER}}, {{"5"}, {"6"}});
    char buffer[16];
    SQLLEN length = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_DEFAULT, buffer, sizeof buffer, &length), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(length, 4);
    // Bound again between two rows of one result: still read by the column's type.
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_DEFAULT, buffer, sizeof buffer, &length), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(length, 4);
    int32_t six = 0;
    std::memcpy(&six, buffer, sizeof six);
    EXPECT_EQ(six, 6);
    // A new result in which the same column is text: the binding is not made again.
    Install({{"c", SQL_VARCHAR}}, {{"text"}});
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_STREQ(buffer, "text");
    EXPECT_EQ(length, 4);
}

// Bound again to another C type between two rowsets of one result: the next rowset converts by the
// new type, and its array steps by the new type's size.
TEST_F(FetchTest, BindingToAnotherTypeBetweenRowsetsTakesEffect) {
    // Four integer rows are read in two rowsets of two.
    Install({{"c", SQL_INTEGER}}, {{"5"}, {"6"}, {"7"}, {"8"}});
    alignas(8) char buffer[2][16] = {};
    SQLLEN length[2] = {0, 0};
    SetRowset(2, nullptr, nullptr);
    // The first rowset is read as SQL_C_CHAR with a 16-byte buffer length, so "5" and "6" lie 16
    // bytes apart.
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer[0], length), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_STREQ(buffer[1], "6");
    // Bound again as SQL_C_SHORT with the same buffer length. A fixed-size type steps by its own
    // size, so 7 and 8 lie 2 bytes apart at the buffer's start, and the length is 2.
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SHORT, buffer, sizeof buffer[0], length), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    int16_t values[2] = {0, 0};
    std::memcpy(values, buffer, sizeof values);
    EXPECT_EQ(values[0], 7);
    EXPECT_EQ(values[1], 8);
    EXPECT_EQ(length[1], 2);
}

// Fifty rows. Column a holds i % 7 'a's (0 to 6) and column b holds i as text, each read through
// its own wide buffer.
TEST_F(FetchTest, WideColumnsOverManyRowsAreIndependent) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 50; ++i) rows.push_back({std::string(static_cast<size_t>(i % 7), 'a'), std::to_string(i)});
    Install({{"a", SQL_WVARCHAR}, {"b", SQL_WVARCHAR}}, rows);
    char16_t a[4], b[8];
    SQLLEN aLength = 0, bLength = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_WCHAR, a, sizeof a, &aLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_WCHAR, b, sizeof b, &bLength), SQL_SUCCESS);
    // Each fetch overwrites both bindings independently. Row 5 gives five 'a's, cut to "aaa" in
    // a's 4-unit buffer with SQL_SUCCESS_WITH_INFO and a length of 10, while b gets "5" whole.
    for (int i = 0; i < 50; ++i) {
        SQLRETURN rc = SQLFetch(stmt);
        size_t n = static_cast<size_t>(i % 7);
        EXPECT_EQ(rc, n > 3 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << i;
        EXPECT_EQ(std::u16string(a), std::u16string(n > 3 ? 3 : n, u'a'));
        EXPECT_EQ(aLength, static_cast<SQLLEN>(2 * n));
        EXPECT_EQ(std::u16string(b), WidenString(std::to_string(i)));
    }
}

// ---- SQLGetData ----

struct GetDataTest : ResultFixture {};

// Order of refusals. Before any result there is no column, giving "07009". With a result but
// before a fetch it is "HY010". Column 0 and column 3 give "07009". Past the last row it is
// "24000".
TEST_F(GetDataTest, RefusesBadColumnsAndMissingRows) {
    char buffer[8];
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, 8, &length), SQL_ERROR);
    EXPECT_EQ(State(), "07009");
    Install({{"a", SQL_VARCHAR}, {"b", SQL_VARCHAR}}, {{"x", "y"}});
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, 8, &length), SQL_ERROR);
    EXPECT_EQ(State(), "HY010");
    EXPECT_EQ(Message(), Prefixed("CLI-specific condition-function sequence error"));
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(stmt, 0, SQL_C_CHAR, buffer, 8, &length), SQL_ERROR);
    EXPECT_EQ(State(), "07009");
    EXPECT_EQ(Message(), Prefixed("Dynamic SQL error-invalid descriptor index"));
    EXPECT_EQ(SQLGetData(stmt, 3, SQL_C_CHAR, buffer, 8, &length), SQL_ERROR);
    EXPECT_EQ(State(), "07009");
    // A null buffer together with a null length pointer leaves nothing to write, which is refused
    // as "Bad params".
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, nullptr, 8, nullptr), SQL_ERROR);
    EXPECT_EQ(Message(), Prefixed("Bad params"));
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, -1, &length), SQL_ERROR);
    EXPECT_EQ(Message(), Prefixed("Invalid buffer length"));
    // The result holds one row, so this second fetch moves past the end and leaves no current row.
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, 8, &length), SQL_ERROR);
    EXPECT_EQ(State(), "24000");
    EXPECT_EQ(Message(), Prefixed("Invalid cursor state"));
}

// One SQLGetData call's outcome.
struct Piece {
    // The answer of the call.
    SQLRETURN rc;
    std::string text;  // UTF-8 for narrow reads
    // The length reported by the call.
    SQLLEN length;
};

// Ten characters are read through an 8-byte wide buffer, three units and a NUL per call. Each
// length is what was left in bytes before the call: 20, then 20 - 6 = 14, then 8, then 2 for the
// final "j".
TEST_F(GetDataTest, WideValueComesInPiecesThenNoData) {
    Install({{"a", SQL_WVARCHAR}}, {{"abcdefghij"}});
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    const std::vector<std::pair<SQLRETURN, std::pair<std::u16string, SQLLEN>>> expected = {
        {SQL_SUCCESS_WITH_INFO, {u"abc", 20}},
        {SQL_SUCCESS_WITH_INFO, {u"def", 14}},
        {SQL_SUCCESS_WITH_INFO, {u"ghi", 8}},
        {SQL_SUCCESS, {u"j", 2}},
    };
    for (const auto& e : expected) {
        char16_t buffer[4];
        SQLLEN length = 0;
        EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_WCHAR, buffer, 8, &length), e.first);
        EXPECT_EQ(std::u16string(buffer), e.second.first);
        EXPECT_EQ(length, e.second.second);
        // Only the truncated pieces post "01004"; the last piece, which fits, answers SQL_SUCCESS.
        if (e.first == SQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ(State(), "01004");
        }
    }
    char16_t buffer[4];
    SQLLEN length = 0;
    // Once the value is used up, every further call on the same column answers SQL_NO_DATA.
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_WCHAR, buffer, 8, &length), SQL_NO_DATA);
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_WCHAR, buffer, 8, &length), SQL_NO_DATA);
}

// Narrow pieces of three bytes report the bytes left before each call: 10, 7, 4, then 1 for "j",
// which fits and answers SQL_SUCCESS.
TEST_F(GetDataTest, NarrowValueComesInPiecesThenNoData) {
    Install({{"a", SQL_VARCHAR}}, {{"abcdefghij"}});
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    const std::vector<Piece> expected = {
        {SQL_SUCCESS_WITH_INFO, "abc", 10},
        {SQL_SUCCESS_WITH_INFO, "def", 7},
        {SQL_SUCCESS_WITH_INFO, "ghi", 4},
        {SQL_SUCCESS, "j", 1},
    };
    for (const Piece& e : expected) {
        char buffer[4];
        SQLLEN length = 0;
        EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, 4, &length), e.rc);
        EXPECT_EQ(std::string(buffer), e.text);
        EXPECT_EQ(length, e.length);
    }
    char buffer[4];
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, 4, &length), SQL_NO_DATA);
}

TEST_F(GetDataTest, LargerBufferContinuesWhereTheLastPieceEnded) {
    Install({{"a", SQL_VARCHAR}, {"b", SQL_WVARCHAR}}, {{"abcdefghij", "ABCDEFGHIJ"}});
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    char narrow[64];
    SQLLEN length = 0;
    // The first call with 4 bytes takes "abc". The call with 64 bytes then takes all that is left,
    // "defghij", with a length of 7.
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, narrow, 4, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, narrow, sizeof narrow, &length), SQL_SUCCESS);
    EXPECT_STREQ(narrow, "defghij");
    EXPECT_EQ(length, 7);
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, narrow, sizeof narrow, &length), SQL_NO_DATA);

    char16_t wide[32];
    // The same holds wide. After "ABC", the 32-unit buffer gets "DEFGHIJ", whose length is 7 units
    // times 2 = 14 bytes.
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_WCHAR, wide, 8, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_WCHAR, wide, sizeof wide, &length), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(wide), u"DEFGHIJ");
    EXPECT_EQ(length, 14);
}

TEST_F(GetDataTest, StandardLoopJoinsPiecesEvenAcrossCharacters) {
    // The value is 11 bytes long, holding characters of 1, 2, 3 and 4 bytes.
    const std::string value = "a\xC5\xBC\xE6\x97\xA5\xF0\x9F\x98\x80z";  // 1, 2, 3 and 4 byte characters
    Install({{"a", SQL_WVARCHAR}}, {{value}});
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    // Buffer lengths 2, 3 and 5 leave 1, 2 and 4 bytes per piece. Pieces end inside multi-byte
    // characters, yet the NUL-terminated pieces joined in order give back the exact bytes.
    for (SQLLEN bufferLength : {2, 3, 5}) {
        std::string joined;
        char buffer[8];
        SQLLEN length = 0;
        SQLRETURN rc;
        int calls = 0;
        // The standard loop reads until SQL_NO_DATA. The counter stops a loop that never ends.
        while ((rc = SQLGetData(stmt, 1, SQL_C_CHAR, buffer, bufferLength, &length)) != SQL_NO_DATA) {
            ASSERT_NE(rc, SQL_ERROR);
            joined += buffer;
            ASSERT_LT(++calls, 100) << "the loop must end";
        }
        EXPECT_EQ(joined, value) << "buffer length " << bufferLength;
        // Reading the column again starts afresh once another column or row was read.
        S()->lastColumn = -1;
    }
    std::u16string joined;
    // lastColumn is reset again, so the wide read starts at the value's beginning.
    S()->lastColumn = -1;
    // A 2-unit buffer holds one UTF-16 unit and a NUL, so the 4-byte character's surrogate pair
    // comes over two calls.
    char16_t buffer[2];
    SQLLEN length = 0;
    int calls = 0;
    while (SQLGetData(stmt, 1, SQL_C_WCHAR, buffer, sizeof buffer, &length) != SQL_NO_DATA) {
        joined += buffer;
        ASSERT_LT(++calls, 100);
    }
    EXPECT_EQ(joined, WidenString(value));
}

// Each piece reports what was still to be returned before it, and an application that places the next
// piece by that length (as PDO does) joins the whole value: narrow and binary pieces in UTF-8 bytes,
// wide ones in UTF-16 bytes, also where a piece ends inside a character or a surrogate pair.
TEST_F(GetDataTest, EachPieceReportsWhatIsLeft) {
    // Worked lengths. For 511 ASCII bytes with a buffer of 256, 255 bytes fit per narrow call:
    // 511, 256, 1. Read wide, 127 units (254 bytes) fit per call: 1022, 768, 514, 260, 6. Binary
    // has no NUL, so 256 fit: 511, 255. The mixed value is 15 UTF-8 bytes, or 8 UTF-16 units (16
    // bytes).
    const std::string ascii511(511, 'x');
    const std::string mixed = "a\xC5\xBC\xE6\x97\xA5\xF0\x9F\x98\x80z\xF0\x9F\x98\x80";  // 1, 2, 3, 4, 1, 4 bytes
    const struct {
        const char* what;
        SQLSMALLINT cType;
        std::string value;
        SQLLEN bufferLength;
        std::vector<SQLLEN> lengths;
    } cases[] = {
        {"char 511 in 256", SQL_C_CHAR, ascii511, 256, {511, 256, 1}},
        {"char 510 in 256", SQL_C_CHAR, std::string(510, 'x'), 256, {510, 255}},
        {"char multibyte", SQL_C_CHAR, mixed, 4, {15, 12, 9, 6, 3}},
        {"wchar 511 in 256", SQL_C_WCHAR, ascii511, 256, {1022, 768, 514, 260, 6}},
        {"wchar pairs cut in two", SQL_C_WCHAR, mixed, 6, {16, 12, 8, 4}},
        {"wchar odd buffer", SQL_C_WCHAR, mixed, 7, {16, 12, 8, 4}},
        {"binary 511 in 256", SQL_C_BINARY, ascii511, 256, {511, 255}},
        {"binary multibyte", SQL_C_BINARY, mixed, 4, {15, 11, 7, 3}},
    };
    for (const auto& c : cases) {
        // Each case installs its value afresh as a SQL_WLONGVARCHAR and fetches the single row.
        Install({{"a", SQL_WLONGVARCHAR}}, {{c.value}});
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        const bool wide = c.cType == SQL_C_WCHAR;
        // room is the data part of one full piece. Binary uses the whole buffer. Narrow keeps one
        // byte for the NUL. Wide keeps whole units less one for the NUL: a buffer of 7 gives (3 -
        // 1) * 2 = 4 bytes, the same as a buffer of 6.
        const SQLLEN room = c.cType == SQL_C_BINARY ? c.bufferLength : wide ? (c.bufferLength / 2 - 1) * 2 : c.bufferLength - 1;
        std::string joined;
        std::vector<SQLLEN> lengths;
        std::vector<char> buffer(static_cast<size_t>(c.bufferLength));
        SQLLEN length = 0;
        SQLRETURN rc;
        while ((rc = SQLGetData(stmt, 1, c.cType, buffer.data(), c.bufferLength, &length)) != SQL_NO_DATA) {
            ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << c.what;
            lengths.push_back(length);
            // Each piece appends the smaller of what was left and the room, so the last piece adds
            // only its remainder.
            joined.append(buffer.data(), static_cast<size_t>(std::min(length, room)));
            ASSERT_LT(lengths.size(), 1000u) << c.what;
        }
        EXPECT_EQ(lengths, c.lengths) << c.what;
        const std::u16string utf16 = WidenString(c.value);
        // A wide read must join to the raw bytes of the UTF-16 form of the value; narrow and
        // binary reads must join to its UTF-8 bytes.
        EXPECT_EQ(joined, wide ? std::string(reinterpret_cast<const char*>(utf16.data()), 2 * utf16.size()) : c.value)
            << c.what;
    }
}

// Nothing is written into a 4-byte buffer on the heap that an integer's value would overrun, through
// SQLGetData or a binding: its binary form fails the column with "22003", and a C type the driver does
// not convert to is refused with "HY003" (it does not fall back to the column's default type).
TEST_F(GetDataTest, ValuesLongerThanTheirBufferAreNotWritten) {
    // A heap block of exactly 4 bytes, so a write past it would be caught outside the buffer
    // rather than landing in stack memory.
    std::unique_ptr<unsigned char[]> heap(new unsigned char[4]);
    SQLLEN length = 0;
    const struct {
        SQLSMALLINT cType;
        const char* state;
    } cases[] = {{SQL_C_BINARY, "22003"}, {SQL_C_GUID, "HY003"}};
    for (const auto& c : cases) {
        Install({{"a", SQL_BIGINT}}, {{"123"}});
        std::memset(heap.get(), 0xAB, 4);
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        EXPECT_EQ(SQLGetData(stmt, 1, c.cType, heap.get(), 4, &length), SQL_ERROR) << c.cType;
        EXPECT_EQ(State(), c.state) << c.cType;
        // The second byte keeps its 0xAB fill, so nothing was written even partly.
        EXPECT_EQ(heap[1], 0xAB) << c.cType;
    }

    Install({{"a", SQL_BIGINT}}, {{"123"}});
    // The same binary read through a binding fails the fetch with "22003" and writes nothing.
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_BINARY, heap.get(), 4, &length), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
    EXPECT_EQ(State(), "22003");
    EXPECT_EQ(heap[1], 0xAB);

    // A refused type leaves the binding as it was.
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_ULONG, heap.get(), 4, &length), SQL_SUCCESS);
    // The binding to SQL_C_GUID is refused with "HY003".
    EXPECT_EQ(SQLBindCol(stmt, 1, SQL_C_GUID, heap.get(), 4, &length), SQL_ERROR);
    EXPECT_EQ(State(), "HY003");
    // The result is installed afresh and fetched through the binding that is still in force.
    Install({{"a", SQL_BIGINT}}, {{"123"}});
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    uint32_t value = 0;
    std::memcpy(&value, heap.get(), 4);
    // The fetch wrote 123 as a 4-byte unsigned integer, so the SQL_C_ULONG binding made before the
    // refused call is still the one in effect.
    EXPECT_EQ(value, 123u);
}

// Every fixed-size C type reports its size as the length, also through SQLGetData and for the ODBC 2
// codes.
TEST_F(GetDataTest, FixedSizeValuesReportTheirSize) {
    // Read as SQL_C_BINARY, a value's length is the size of its fixed form: 8 for the BIGINT, 1
    // for the BIT, 6 for a date structure. A timestamp read as SQL_C_TYPE_DATE gives 6, the date
    // part only.
    const struct {
        SQLUSMALLINT column;
        SQLSMALLINT cType;
        SQLLEN length;
    } cases[] = {
        {1, SQL_C_STINYINT, 1}, {1, SQL_C_SHORT, 2},          {1, SQL_C_ULONG, 4},          {1, SQL_C_SBIGINT, 8},
        {1, SQL_C_FLOAT, 4},    {1, SQL_C_DOUBLE, 8},         {1, SQL_C_BINARY, 8},         {2, SQL_C_BIT, 1},
        {2, SQL_C_BINARY, 1},   {3, SQL_C_TYPE_DATE, 6},      {3, SQL_C_DATE, 6},           {3, SQL_C_BINARY, 6},
        {4, SQL_C_TIMESTAMP, 16}, {4, SQL_C_TYPE_TIMESTAMP, 16}, {4, SQL_C_TYPE_DATE, 6},
    };
    for (const auto& c : cases) {
        // A fixed-size value is read once per row.
        Install({{"i", SQL_BIGINT}, {"b", SQL_BIT}, {"d", SQL_TYPE_DATE}, {"t", SQL_TYPE_TIMESTAMP}},
                {{"7", "T", "2019-05-31", "2019-05-31 00:00:00"}});
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        alignas(8) unsigned char buffer[32];
        // The length is preset to -5, so each case proves it was written.
        SQLLEN length = -5;
        EXPECT_EQ(SQLGetData(stmt, c.column, c.cType, buffer, sizeof buffer, &length), SQL_SUCCESS)
            << c.column << " as " << c.cType;
        EXPECT_EQ(length, c.length) << c.column << " as " << c.cType;
    }
}

// ODBC hands a fixed-size value, and a NULL, out whole in one call: the next call on the same column
// and row answers SQL_NO_DATA and writes nothing. Texts, also read as their bytes, go on in pieces.
TEST_F(GetDataTest, FixedSizeValueAndNullAnswerOnceThenNoData) {
    // Twelve columns of fixed and text types. The last, "n", is an INTEGER holding the NULL text.
    const std::vector<ColumnShape> columns = {{"i", SQL_INTEGER},        {"g", SQL_BIGINT},   {"s", SQL_SMALLINT},
                                              {"x", SQL_TINYINT},        {"f", SQL_DOUBLE},   {"r", SQL_REAL},
                                              {"b", SQL_BIT},            {"d", SQL_TYPE_DATE},
                                              {"ts", SQL_TYPE_TIMESTAMP}, {"v", SQL_VARCHAR}, {"w", SQL_WVARCHAR},
                                              {"n", SQL_INTEGER}};
    // One value per column in the same order. The two texts are 12 characters, long enough to be
    // cut by the small buffers below.
    const std::vector<std::string> row = {"7",        "9000000000", "3",         "12",  "2.5",       "0.5", "1",
                                          "2019-05-31", "2019-05-31 12:34:56", "abcdefghijkl", "abcdefghijkl", "NULL"};
    // A buffer length of 0 is used for types whose size is fixed. Binary and text cases give
    // buffers large enough for the whole value, except the last four, which give buffers that
    // force more than one piece.
    const struct {
        SQLUSMALLINT column;
        SQLSMALLINT cType;
        SQLLEN bufferLength;
        SQLRETURN second;  // the answer to the same call made again
    } cases[] = {
        {1, SQL_C_LONG, 0, SQL_NO_DATA},          {1, SQL_C_SLONG, 0, SQL_NO_DATA},
        {1, SQL_C_ULONG, 0, SQL_NO_DATA},         {2, SQL_C_SBIGINT, 0, SQL_NO_DATA},
        {2, SQL_C_UBIGINT, 0, SQL_NO_DATA},       {3, SQL_C_SHORT, 0, SQL_NO_DATA},
        {3, SQL_C_USHORT, 0, SQL_NO_DATA},        {4, SQL_C_TINYINT, 0, SQL_NO_DATA},
        {4, SQL_C_UTINYINT, 0, SQL_NO_DATA},      {5, SQL_C_DOUBLE, 0, SQL_NO_DATA},
        {6, SQL_C_FLOAT, 0, SQL_NO_DATA},         {7, SQL_C_BIT, 0, SQL_NO_DATA},
        {8, SQL_C_TYPE_DATE, 0, SQL_NO_DATA},     {8, SQL_C_DATE, 0, SQL_NO_DATA},
        {9, SQL_C_TYPE_TIMESTAMP, 0, SQL_NO_DATA},
        {9, SQL_C_TIMESTAMP, 0, SQL_NO_DATA},    {1, SQL_C_DEFAULT, 0, SQL_NO_DATA},
        {2, SQL_C_BINARY, 8, SQL_NO_DATA},        {7, SQL_C_BINARY, 8, SQL_NO_DATA},
        {8, SQL_C_BINARY, 16, SQL_NO_DATA},       {9, SQL_C_BINARY, 16, SQL_NO_DATA},
        {1, SQL_C_CHAR, 16, SQL_NO_DATA},         {9, SQL_C_WCHAR, 64, SQL_NO_DATA},
        {12, SQL_C_LONG, 0, SQL_NO_DATA},         {12, SQL_C_CHAR, 16, SQL_NO_DATA},
        {12, SQL_C_BINARY, 16, SQL_NO_DATA},
        // texts cut to the buffer go on with the next piece
        {10, SQL_C_CHAR, 4, SQL_SUCCESS_WITH_INFO}, {11, SQL_C_WCHAR, 6, SQL_SUCCESS_WITH_INFO},
        {10, SQL_C_BINARY, 3, SQL_SUCCESS_WITH_INFO}, {11, SQL_C_DEFAULT, 6, SQL_SUCCESS_WITH_INFO},
    };
    // Each case reinstalls and fetches the row, so its column starts unread.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "column " << c.column << " as " << c.cType);
        Install(columns, {row});
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        alignas(8) unsigned char buffer[64];
        SQLLEN length = 0;
        const SQLRETURN first = SQLGetData(stmt, c.column, c.cType, buffer, c.bufferLength, &length);
        // A value delivered whole answers SQL_SUCCESS the first time; a value cut to the buffer
        // answers SQL_SUCCESS_WITH_INFO.
        EXPECT_EQ(first, c.second == SQL_NO_DATA ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO);
        // The buffer is refilled before the repeated call, so any byte that call writes is
        // visible.
        std::memset(buffer, 0xAB, sizeof buffer);
        EXPECT_EQ(SQLGetData(stmt, c.column, c.cType, buffer, c.bufferLength, &length), c.second);
        if (c.second == SQL_NO_DATA) {
            // The SQL_NO_DATA answer wrote nothing into the buffer and posted no diagnostic
            // record.
            EXPECT_EQ(buffer[0], 0xAB);
            EXPECT_TRUE(Records().empty());
            // Whatever C type the next call asks for: the value has been handed out.
            EXPECT_EQ(SQLGetData(stmt, c.column, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_NO_DATA);
        }
    }
    // Another column in between starts the value afresh, as it does for texts.
    Install(columns, {row});
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    int32_t number = 0;
    // Column 1 is read whole and then answers SQL_NO_DATA.
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_LONG, &number, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_LONG, &number, 0, nullptr), SQL_NO_DATA);
    // Reading column 3 in between makes column 1 start afresh, so the read after it gives 7 again
    // with SQL_SUCCESS.
    EXPECT_EQ(SQLGetData(stmt, 3, SQL_C_LONG, &number, 0, nullptr), SQL_SUCCESS);
    number = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_LONG, &number, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(number, 7);
}

// Two rows of two short text columns, each of which fits the 16-byte buffer in one call.
TEST_F(GetDataTest, ShortValueThenNoDataAndOtherColumnsStartAfresh) {
    Install({{"a", SQL_VARCHAR}, {"b", SQL_VARCHAR}}, {{"one", "two"}, {"three", "four"}});
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    char buffer[16];
    SQLLEN length = 0;
    // "one" fits whole, so the next call on the same column answers SQL_NO_DATA without a record.
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS);
    EXPECT_STREQ(buffer, "one");
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_NO_DATA);
    EXPECT_TRUE(Records().empty());
    // Switching to column 2 and back to column 1 makes column 1 start afresh, so "one" comes
    // again.
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS);
    EXPECT_STREQ(buffer, "two");
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS);
    EXPECT_STREQ(buffer, "one");
    // A new row starts every column afresh.
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS);
    EXPECT_STREQ(buffer, "three");
}

// A length query with a null buffer and a buffer length of 0 reports the full length of 5. It
// consumes nothing, so the following call still gets all of "hello".
TEST_F(GetDataTest, LengthQueryWithoutBufferConsumesNothing) {
    Install({{"a", SQL_VARCHAR}}, {{"hello"}});
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, nullptr, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 5);
    char buffer[8];
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(length, 5);
}

// Both cells hold NULL: one is read with an indicator and the other without one.
TEST_F(GetDataTest, NullCell) {
    Install({{"a", SQL_VARCHAR}, {"b", SQL_INTEGER}}, {{"NULL", "NULL"}});
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    char buffer[8];
    SQLLEN length = 0;
    // With a length pointer, the NULL text answers SQL_SUCCESS with SQL_NULL_DATA, and the next
    // call answers SQL_NO_DATA as for any value handed out whole.
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS);
    EXPECT_EQ(length, SQL_NULL_DATA);
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_NO_DATA);
    int32_t number = 5;
    // The NULL integer read with no indicator fails with "22002".
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_LONG, &number, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(State(), "22002");
}

TEST_F(GetDataTest, ConversionFailureIsAnError) {
    // One row: INT64_MAX, a date text for a day that does not exist, and "-1.5".
    Install({{"a", SQL_BIGINT}, {"b", SQL_WLONGVARCHAR}, {"c", SQL_NUMERIC}},
            {{"9223372036854775807", "2019-02-30", "-1.5"}});
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    int32_t number = 5;
    SQLLEN length = 0;
    // INT64_MAX does not fit SQL_C_SLONG, so the call fails with "22003" and leaves the preset 5
    // in place.
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &number, 0, &length), SQL_ERROR);
    EXPECT_EQ(State(), "22003");
    EXPECT_EQ(number, 5);
    SQL_DATE_STRUCT date{};
    // "2019-02-30" has the form of a date but names no real day, so it fails with "22007".
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_TYPE_DATE, &date, 0, &length), SQL_ERROR);
    EXPECT_EQ(State(), "22007");
    EXPECT_EQ(Message(), Prefixed("Invalid datetime format"));
    // "-1.5" read as an integer drops its fraction to give -1, with the "01S07" warning.
    EXPECT_EQ(SQLGetData(stmt, 3, SQL_C_SLONG, &number, 0, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01S07");
    EXPECT_EQ(number, -1);
    int64_t whole = 0;
    // Column 1 is read again after other columns were read, and as SQL_C_SBIGINT it now fits.
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_SBIGINT, &whole, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(whole, INT64_MAX);
}

TEST_F(GetDataTest, UnsignedTypesKeepValuesAboveTheSignedRange) {
    // The two columns given false keep 4000000000 and 18446744073709551615, which are beyond the
    // signed 32-bit and 64-bit ranges, while the SMALLINT keeps its sign.
    Install({{"a", SQL_INTEGER, false}, {"b", SQL_BIGINT, false}, {"c", SQL_SMALLINT}},
            {{"4000000000", "18446744073709551615", "-2"}});
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    uint32_t a = 0;
    uint64_t b = 0;
    int16_t c = 0;
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_ULONG, &a, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(a, 4000000000u);
    // The length of the unsigned 32-bit value is 4 bytes.
    EXPECT_EQ(length, 4);
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_UBIGINT, &b, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(b, UINT64_MAX);
    EXPECT_EQ(SQLGetData(stmt, 3, SQL_C_SSHORT, &c, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(c, -2);
}

// After a block fetch SQLGetData reads the current row: the first row of the rowset.
TEST_F(GetDataTest, ReadsTheFirstRowOfTheCurrentRowset) {
    using Fetches = std::vector<std::pair<SQLSMALLINT, SQLLEN>>;  // SQL_FETCH_NEXT goes through SQLFetch
    // Worked examples. With 12 rows in rowsets of 5, LAST starts at 8, and PRIOR from there starts
    // at 8 - 5 = 3, so SQLGetData reads "r3". With 5 rows in rowsets of 3, the second NEXT starts
    // at 4, and ABSOLUTE 2 then PRIOR overlaps the start, giving r1 with SQL_SUCCESS_WITH_INFO.
    const struct {
        int rows;
        SQLULEN rowsetSize;
        Fetches fetches;
        SQLRETURN lastRc;
        const char* value;  // null: past the end, no current row ("24000")
    } cases[] = {
        {12, 5, {{SQL_FETCH_NEXT, 0}}, SQL_SUCCESS, "r1"},
        {12, 5, {{SQL_FETCH_NEXT, 0}, {SQL_FETCH_NEXT, 0}}, SQL_SUCCESS, "r6"},
        {12, 5, {{SQL_FETCH_ABSOLUTE, 7}}, SQL_SUCCESS, "r7"},
        {12, 5, {{SQL_FETCH_LAST, 0}, {SQL_FETCH_PRIOR, 0}}, SQL_SUCCESS, "r3"},
        {5, 3, {{SQL_FETCH_NEXT, 0}, {SQL_FETCH_NEXT, 0}}, SQL_SUCCESS, "r4"},  // the short last rowset
        {5, 3, {{SQL_FETCH_ABSOLUTE, 5}}, SQL_SUCCESS, "r5"},
        {5, 3, {{SQL_FETCH_NEXT, 0}, {SQL_FETCH_NEXT, 0}, {SQL_FETCH_NEXT, 0}}, SQL_NO_DATA, nullptr},
        {5, 3, {{SQL_FETCH_ABSOLUTE, 2}, {SQL_FETCH_PRIOR, 0}}, SQL_SUCCESS_WITH_INFO, "r1"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(::testing::Message() << "case " << i);
        std::vector<std::vector<std::string>> rows;
        for (int r = 1; r <= c.rows; ++r) rows.push_back({"r" + std::to_string(r)});
        Install({{"c", SQL_VARCHAR}}, rows);
        // The cursor is made static so that FetchScroll accepts the scrolling orientations.
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0),
                  SQL_SUCCESS);
        // No binding and no status or rows-fetched outputs: only the position matters to the read
        // that follows.
        S()->ard.arraySize = static_cast<int32_t>(c.rowsetSize);
        SQLRETURN rc = SQL_ERROR;
        for (const auto& f : c.fetches) {
            rc = f.first == SQL_FETCH_NEXT ? SQLFetch(stmt) : SQLFetchScroll(stmt, f.first, f.second);
        }
        EXPECT_EQ(rc, c.lastRc);
        // The buffer is preset to "?", so a successful read must overwrite it.
        char buffer[8] = "?";
        SQLLEN length = 0;
        // After a fetch past the end there is no current row, so SQLGetData fails with "24000".
        if (c.value == nullptr) {
            EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_ERROR);
            EXPECT_EQ(State(), "24000");
        } else {
            EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS);
            EXPECT_STREQ(buffer, c.value);
        }
    }
}

// A value read in pieces belongs to its rowset: the next rowset, and another column, start afresh.
TEST_F(GetDataTest, PiecesStartAfreshOnEachRowsetAndColumn) {
    // Four rows of 6-character texts in two columns, read in rowsets of two through 4-byte buffers
    // (three characters per piece).
    Install({{"a", SQL_VARCHAR}, {"b", SQL_VARCHAR}},
            {{"abcdef", "ABCDEF"}, {"ghijkl", "GHIJKL"}, {"mnopqr", "MNOPQR"}, {"stuvwx", "STUVWX"}});
    // With a rowset of two, the second fetch brings rows 3 and 4, and SQLGetData reads row 3.
    S()->ard.arraySize = 2;
    const struct {
        bool fetchFirst;  // the next rowset before the read
        SQLUSMALLINT column;
        SQLRETURN rc;
        const char* piece;
    } reads[] = {
        {true, 1, SQL_SUCCESS_WITH_INFO, "abc"}, {false, 2, SQL_SUCCESS_WITH_INFO, "ABC"},
        {true, 2, SQL_SUCCESS_WITH_INFO, "MNO"}, {false, 2, SQL_SUCCESS, "PQR"},
        {false, 1, SQL_SUCCESS_WITH_INFO, "mno"},
    };
    // Traced reads. Column 1 gives "abc", then column 2 starts afresh with "ABC". The next rowset
    // starts column 2 afresh with "MNO" from row 3, and the following call finishes it with "PQR"
    // and SQL_SUCCESS. Returning to column 1 starts afresh with "mno".
    for (const auto& r : reads) {
        SCOPED_TRACE(r.piece);
        if (r.fetchFirst) {
            ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        }
        char piece[4];
        SQLLEN length = 0;
        EXPECT_EQ(SQLGetData(stmt, r.column, SQL_C_CHAR, piece, sizeof piece, &length), r.rc);
        EXPECT_STREQ(piece, r.piece);
    }
}

// A bound rowset of two rows is fetched, and then SQLGetData reads the same column.
TEST_F(GetDataTest, ReadsTheFirstRowOfARowsetAndLeavesBindingsAlone) {
    Install({{"a", SQL_VARCHAR}}, {{"first"}, {"second"}, {"third"}});
    char bound[2][8];
    SQLLEN lengths[2];
    S()->ard.arraySize = 2;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, bound, 8, lengths), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    char buffer[8];
    SQLLEN length = 0;
    // SQLGetData reads the rowset's first row, "first", into its own buffer, not into the bound
    // array.
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS);
    EXPECT_STREQ(buffer, "first");
    // The ARD still holds a single item whose data pointer is the bound array, so the SQLGetData
    // call neither changed nor added a binding.
    DescItem* item = S()->ard.items;
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->dataPtr, static_cast<void*>(bound));
    EXPECT_EQ(item->next, nullptr);
    // With the array size back at 1, the next fetch comes after the two-row rowset. It lands on
    // row 3 and writes "third" through the unchanged binding.
    S()->ard.arraySize = 1;
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_STREQ(bound[0], "third");
}

}  // namespace
