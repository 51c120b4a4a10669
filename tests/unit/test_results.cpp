// Describing a result set (SQLNumResultCols, SQLDescribeCol(W), SQLColAttribute(W)), binding its
// columns (SQLBindCol) and the counts and follow-up calls (SQLRowCount, SQLMoreResults).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/response_reader.h"
#include "common/strings.h"
#include "core/entry.h"
#include "core/results.h"
#include "resources/typeinfo.h"
#include "result_fixture.h"

namespace {

// InstallThree gives the tests a fixed result of three rows and three columns: a BIGINT named
// "id", a wide varchar of size 255 whose name is twelve characters long, and a DOUBLE.
struct ResultsTest : ResultFixture {
    void InstallThree() {
        Install({{"id", SQL_BIGINT, true, 20, 0}, {"twelve_chars", SQL_WVARCHAR, true, 255, 5}, {"ratio", SQL_DOUBLE, true, 24, 1}},
                {{"1", "a", "0.5"}, {"2", "b", "1.5"}, {"3", "c", "2.5"}});
    }
};

TEST_F(ResultsTest, NumResultCols) {
    SQLSMALLINT count = 9;
    // Without an installed result the call fails but still writes 0 over the 9, so a caller never
    // reads a stale count.
    EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_ERROR);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Message(), Prefixed("no resultset or IRD"));
    EXPECT_STREQ(S()->diag.lastFunction, "SQLNumResultCols");
    // An answer with no columns counts as a result set: the call succeeds and reports 0 columns.
    Install({}, {});  // the empty answer of a key lookup
    EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 0);
    InstallThree();
    EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 3);
    // The successful calls clear the earlier error, so no diagnostic record is left.
    EXPECT_TRUE(Records().empty());
}

// A 32-byte buffer holds the twelve-character name whole, so the narrow call returns the full name
// and a length of 12.
TEST_F(ResultsTest, DescribeColNarrowAndWide) {
    InstallThree();
    char name[32];
    SQLSMALLINT nameLength = 0, type = 0, digits = 9, nullable = 9;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(stmt, 2, reinterpret_cast<SQLCHAR*>(name), sizeof name, &nameLength, &type, &size,
                             &digits, &nullable),
              SQL_SUCCESS);
    EXPECT_STREQ(name, "twelve_chars");
    EXPECT_EQ(nameLength, 12);
    EXPECT_EQ(type, SQL_WVARCHAR);
    EXPECT_EQ(size, 255u);
    EXPECT_EQ(digits, 0);
    EXPECT_EQ(nullable, SQL_NULLABLE_UNKNOWN);

    // Ten units hold nine name units plus the terminator, so the wide name is cut to "twelve_ch"
    // while the reported length stays the full 12.
    SQLWCHAR wide[10];
    ASSERT_EQ(SQLDescribeColW(stmt, 2, wide, 10, &nameLength, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wide)), u"twelve_ch");
    EXPECT_EQ(nameLength, 12);
    EXPECT_EQ(size, 255u);  // characters in both forms

    // Every output pointer may be null; here only nullable is requested, and BIGINT reports
    // SQL_NO_NULLS.
    ASSERT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, &nullable), SQL_SUCCESS);
    EXPECT_EQ(nullable, SQL_NO_NULLS);
    // A 4-byte buffer takes "rat" and its terminator, while the length reports all 5 bytes of
    // "ratio"; the cut still returns SQL_SUCCESS.
    ASSERT_EQ(SQLDescribeCol(stmt, 3, reinterpret_cast<SQLCHAR*>(name), 4, &nameLength, nullptr, nullptr, nullptr,
                             &nullable),
              SQL_SUCCESS);
    EXPECT_STREQ(name, "rat");
    EXPECT_EQ(nameLength, 5);
    EXPECT_EQ(nullable, SQL_NULLABLE);
}

// With a null buffer and a length of 0, both forms still report the full length of 12, so a caller
// can size a buffer first.
TEST_F(ResultsTest, DescribeColReportsTheNameLengthWithoutABuffer) {
    InstallThree();
    SQLSMALLINT nameLength = -1;
    ASSERT_EQ(SQLDescribeCol(stmt, 2, nullptr, 0, &nameLength, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(nameLength, 12);
    nameLength = -1;
    ASSERT_EQ(SQLDescribeColW(stmt, 2, nullptr, 0, &nameLength, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(nameLength, 12);
}

// The name is 7 bytes of UTF-8, three two-byte sequences and 'w', so the narrow call reports 7.
// The wide call converts the name to 4 UTF-16 units and reports 4, so each form counts in its own
// units.
TEST_F(ResultsTest, DescribeColNonAsciiNames) {
    Install({{"\xC5\xBC\xC3\xB3\xC5\x82w", SQL_VARCHAR}}, {});
    char name[16];
    SQLSMALLINT nameLength = 0;
    ASSERT_EQ(SQLDescribeCol(stmt, 1, reinterpret_cast<SQLCHAR*>(name), sizeof name, &nameLength, nullptr, nullptr,
                             nullptr, nullptr),
              SQL_SUCCESS);
    EXPECT_STREQ(name, "\xC5\xBC\xC3\xB3\xC5\x82w");
    EXPECT_EQ(nameLength, 7);
    SQLWCHAR wide[16];
    ASSERT_EQ(SQLDescribeColW(stmt, 1, wide, 16, &nameLength, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wide)), u"\u017c\u00f3\u0142w");
    EXPECT_EQ(nameLength, 4);
}

// Both functions check in the same order: no result set gives HY010; column 0 gives 07009 "bad
// params"; a column above the count, 4 of 3, gives 07009 "Invalid col num". The lambdas bring the
// two signatures to one form, so the same steps run for each function.
TEST_F(ResultsTest, DescribeAndAttributeRefuseBadColumns) {
    char name[8];
    struct Call {
        const char* function;
        SQLRETURN (*call)(SQLHSTMT, SQLUSMALLINT, char*);
    };
    const Call calls[] = {
        {"SQLDescribeCol",
         [](SQLHSTMT h, SQLUSMALLINT c, char* n) {
             return SQLDescribeCol(h, c, reinterpret_cast<SQLCHAR*>(n), 8, nullptr, nullptr, nullptr, nullptr, nullptr);
         }},
        {"SQLColAttribute",
         [](SQLHSTMT h, SQLUSMALLINT c, char* n) {
             return SQLColAttribute(h, c, SQL_DESC_NAME, n, 8, nullptr, nullptr);
         }},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.function);
        // Installing a null result leaves the statement with no result set for the first check.
        InstallResultSet(S(), nullptr);
        EXPECT_EQ(c.call(stmt, 1, name), SQL_ERROR);
        EXPECT_EQ(Message(), Prefixed("No resultset or no col descriptors"));
        EXPECT_EQ(State(), "HY010");
        InstallThree();
        EXPECT_EQ(c.call(stmt, 0, name), SQL_ERROR);
        EXPECT_EQ(Message(), Prefixed("bad params"));
        EXPECT_EQ(State(), "07009");
        EXPECT_EQ(c.call(stmt, 4, name), SQL_ERROR);
        EXPECT_EQ(Message(), Prefixed("Invalid col num"));
        EXPECT_EQ(State(), "07009");
        EXPECT_STREQ(S()->diag.lastFunction, c.function);
    }
}

// Each numeric field must fill a whole SQLLEN. Column 2 has size 255, so its octet length is 255 ×
// 3 = 765 narrow and 255 × 2 = 510 wide, while the 8-byte BIGINT gives 8 in both forms. The radix
// is 2 for DOUBLE and 10 for BIGINT, and SQL_DESC_COUNT answers 3 whatever column is named.
TEST_F(ResultsTest, ColAttributeNumbersAreFullWidth) {
    InstallThree();
    struct Case {
        SQLUSMALLINT field;
        SQLUSMALLINT column;
        SQLLEN narrow;
        SQLLEN wide;
    };
    const Case cases[] = {
        {SQL_DESC_CONCISE_TYPE, 1, SQL_BIGINT, SQL_BIGINT},
        {SQL_DESC_TYPE, 3, SQL_DOUBLE, SQL_DOUBLE},
        {SQL_DESC_DISPLAY_SIZE, 2, 255, 255},
        {SQL_DESC_LENGTH, 2, 255, 255},
        {SQL_COLUMN_PRECISION, 2, 255, 255},
        {SQL_DESC_OCTET_LENGTH, 2, 765, 510},  // UTF-8 takes at most 3 bytes a character, UTF-16 2
        {SQL_COLUMN_LENGTH, 2, 765, 510},
        {SQL_DESC_OCTET_LENGTH, 1, 8, 8},
        {SQL_DESC_NULLABLE, 2, SQL_NULLABLE_UNKNOWN, SQL_NULLABLE_UNKNOWN},
        {SQL_DESC_NULLABLE, 1, SQL_NO_NULLS, SQL_NO_NULLS},
        {SQL_DESC_UNSIGNED, 1, SQL_FALSE, SQL_FALSE},
        {SQL_DESC_FIXED_PREC_SCALE, 3, 0, 0},
        {SQL_DESC_FIXED_PREC_SCALE, 1, 1, 1},
        {SQL_DESC_NUM_PREC_RADIX, 3, 2, 2},
        {SQL_DESC_NUM_PREC_RADIX, 1, 10, 10},
        {SQL_DESC_SEARCHABLE, 1, SQL_PRED_SEARCHABLE, SQL_PRED_SEARCHABLE},
        {SQL_DESC_UPDATABLE, 1, 0, 0},
        {SQL_DESC_COUNT, 1, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // The repeating 0x55 pattern would survive in the upper bytes if only 32 bits were
        // written, so the equality checks would fail.
        SQLLEN value = 0x5555555555555555LL;
        ASSERT_EQ(SQLColAttribute(stmt, c.column, c.field, nullptr, 0, nullptr, &value), SQL_SUCCESS);
        EXPECT_EQ(value, c.narrow);
        value = 0x5555555555555555LL;
        ASSERT_EQ(SQLColAttributeW(stmt, c.column, c.field, nullptr, 0, nullptr, &value), SQL_SUCCESS);
        EXPECT_EQ(value, c.wide);
    }
}

// Narrow text lengths count bytes without the terminator: "twelve_chars" gives 12.
TEST_F(ResultsTest, ColAttributeTexts) {
    InstallThree();
    char text[32];
    SQLSMALLINT length = -1;
    ASSERT_EQ(SQLColAttribute(stmt, 2, SQL_DESC_NAME, text, sizeof text, &length, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(text, "twelve_chars");
    EXPECT_EQ(length, 12);
    SQLWCHAR wide[32];
    // The wide buffer length is passed in bytes, sizeof wide = 64, and the reported 24 is 12
    // UTF-16 units of 2 bytes each.
    ASSERT_EQ(SQLColAttributeW(stmt, 2, SQL_DESC_NAME, wide, sizeof wide, &length, nullptr), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wide)), u"twelve_chars");
    EXPECT_EQ(length, 24) << "wide text lengths are in bytes";
    ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_LITERAL_PREFIX, text, sizeof text, &length, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(text, "\"");
    EXPECT_EQ(length, 1);
    // A server column has no label of its own and is labelled by its name; a null buffer still
    // learns the length.
    length = -1;
    // 2 is the length of "id", the name of column 1, reported with no buffer.
    ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_LABEL, nullptr, 0, &length, nullptr), SQL_SUCCESS);
    EXPECT_EQ(length, 2);
    length = -1;
    ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_BASE_COLUMN_NAME, nullptr, 0, &length, nullptr), SQL_SUCCESS);
    EXPECT_EQ(length, 2);
    // A cut name keeps the call's success.
    ASSERT_EQ(SQLColAttribute(stmt, 2, SQL_DESC_NAME, text, 4, &length, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(text, "twe");
    EXPECT_EQ(length, 12);
}

// Text columns as the answer reader sizes them: the wide calls count UTF-16 units, the narrow calls
// bytes of UTF-8, so that a SQL_C_CHAR buffer sized from them holds the longest cell.
TEST_F(ResultsTest, TextSizesCountUnitsWideAndBytesNarrow) {
    // Each cell string is cut into cells at its newlines. The size is the longest cell counted in
    // UTF-8 bytes for the narrow calls and in UTF-16 units for the wide ones. Both octet lengths
    // come from the unit count, × 3 narrow and × 2 wide: "café" is 5 bytes and 4 units, giving 12
    // and 8. In the last case the longest by bytes is the 6-byte pair, but the longest by units is
    // a four-unit cell.
    struct Case {
        const char* cells;  // one per line
        SQLLEN narrowSize, wideSize, narrowOctets, wideOctets;
    } cases[] = {
        {"plain\nab\n", 5, 5, 15, 10},
        {"caf\xC3\xA9\n", 5, 4, 12, 8},
        {"\xE6\x9D\xB1\xE4\xBA\xAC\n", 6, 2, 6, 4},        // 東京
        {"x\xF0\x9F\x98\x80\n", 5, 3, 9, 6},                 // an emoji is two UTF-16 units
        {"abcd\n\xE6\x9D\xB1\xE4\xBA\xAC\nNULL\n", 6, 4, 12, 8},  // the longest differs by the count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cells);
        // The "t\n" line heads the single column, and the lines after it are its cells.
        InstallResultSet(S(), parseRestResponse(1, std::string("t\n") + c.cells).release());
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, &type, &size, nullptr, nullptr), SQL_SUCCESS);
        // A text column is described as SQL_WLONGVARCHAR in both forms; only its sizes differ.
        EXPECT_EQ(type, SQL_WLONGVARCHAR);
        EXPECT_EQ(size, static_cast<SQLULEN>(c.narrowSize));
        ASSERT_EQ(SQLDescribeColW(stmt, 1, nullptr, 0, nullptr, nullptr, &size, nullptr, nullptr), SQL_SUCCESS);
        EXPECT_EQ(size, static_cast<SQLULEN>(c.wideSize));
        const struct {
            SQLUSMALLINT field;
            SQLLEN narrow, wide;
        } fields[] = {
            {SQL_DESC_DISPLAY_SIZE, c.narrowSize, c.wideSize}, {SQL_DESC_LENGTH, c.narrowSize, c.wideSize},
            {SQL_COLUMN_PRECISION, c.narrowSize, c.wideSize},  {SQL_DESC_OCTET_LENGTH, c.narrowOctets, c.wideOctets},
            {SQL_COLUMN_LENGTH, c.narrowOctets, c.wideOctets},
        };
        for (const auto& f : fields) {
            SCOPED_TRACE(f.field);
            SQLLEN value = -1;
            ASSERT_EQ(SQLColAttribute(stmt, 1, f.field, nullptr, 0, nullptr, &value), SQL_SUCCESS);
            EXPECT_EQ(value, f.narrow);
            ASSERT_EQ(SQLColAttributeW(stmt, 1, f.field, nullptr, 0, nullptr, &value), SQL_SUCCESS);
            EXPECT_EQ(value, f.wide);
            // The two SQL_COLUMN_ ids are SQLColAttribute identifiers rather than descriptor field
            // ids, so the descriptor check skips them.
            if (f.field == SQL_COLUMN_PRECISION || f.field == SQL_COLUMN_LENGTH) continue;
            // The implementation row descriptor answers the same, narrow and wide.
            ASSERT_EQ(SQLGetDescField(&S()->ird, 1, f.field, &value, 0, nullptr), SQL_SUCCESS);
            EXPECT_EQ(value, f.narrow);
            ASSERT_EQ(SQLGetDescFieldW(&S()->ird, 1, f.field, &value, 0, nullptr), SQL_SUCCESS);
            EXPECT_EQ(value, f.wide);
        }
    }
}

// Result columns are named by their SQL type as the type information names types.
TEST_F(ResultsTest, TypeNamesFollowTheColumnType) {
    // One header line names seven columns and one data row gives them values; the expected names
    // below pair with the columns in order.
    InstallResultSet(S(), parseRestResponse(1, std::string("big|num|dbl|flag|text|day|ts\n"
                                                           "1|2.5|1e3|T|ab|2019-05-31|2019-05-31 12:34:56.12\n"))
                              .release());
    const char* names[] = {"bigint", "numeric", "double precision", "boolean", "text", "date", "timestamp"};
    for (SQLUSMALLINT column = 1; column <= 7; ++column) {
        SCOPED_TRACE(names[column - 1]);
        for (SQLUSMALLINT field : {SQL_DESC_TYPE_NAME, SQL_DESC_LOCAL_TYPE_NAME}) {
            char narrow[32] = "";
            SQLSMALLINT length = -1;
            ASSERT_EQ(SQLColAttribute(stmt, column, field, narrow, sizeof narrow, &length, nullptr), SQL_SUCCESS);
            EXPECT_STREQ(narrow, names[column - 1]);
            EXPECT_EQ(length, static_cast<SQLSMALLINT>(std::strlen(names[column - 1])));
            SQLWCHAR wide[32] = {};
            ASSERT_EQ(SQLColAttributeW(stmt, column, field, wide, sizeof wide, &length, nullptr), SQL_SUCCESS);
            EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wide)), WidenString(names[column - 1]));
        }
    }
    // A column with a type name of its own keeps it.
    S()->ird.result->columnMetas[0].columnTypeName = "INT8";
    char narrow[32] = "";
    SQLSMALLINT length = -1;
    ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_TYPE_NAME, narrow, sizeof narrow, &length, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(narrow, "INT8");
}

// The names agree with the type information: each type SQLGetTypeInfo lists goes by its TYPE_NAME.
TEST_F(ResultsTest, TypeNamesAgreeWithTheTypeInformation) {
    // ASSERT_GT makes sure the loop below checks at least one type.
    ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
    const SQLResponse& info = *S()->ird.result;
    ASSERT_GT(info.rowCount(), 0u);
    // For every type row, SqlTypeName of DATA_TYPE (index 1) must equal TYPE_NAME (index 0), so a
    // type named by SQLGetTypeInfo and a result column of that type carry the same name.
    for (size_t r = 0; r < info.rowCount(); ++r) {
        std::string typeName(info.cell(r, 0).view());
        int32_t dataType = std::stoi(std::string(info.cell(r, 1).view()));
        EXPECT_EQ(SqlTypeName(dataType), typeName) << dataType;
    }
}

TEST_F(ResultsTest, ColAttributeRefusesUnansweredFieldsWithHY091) {
    InstallThree();
    SQLLEN value = 0;
    for (SQLUSMALLINT field : {0, 1, 7, 19, 26, 1004, 1007, 1010, 1014}) {
        EXPECT_EQ(SQLColAttribute(stmt, 1, field, nullptr, 0, nullptr, &value), SQL_ERROR) << field;
        // One record each time shows that each failed call replaces the earlier records rather
        // than adding to them.
        ASSERT_EQ(Records().size(), 1u) << field;
        EXPECT_STREQ(Records()[0].sqlState, "HY091") << field;
    }
}

TEST_F(ResultsTest, BindColRecordsAndUnbinds) {
    char a[8];
    SQLLEN length = 0;
    // Binding needs no result set; the column number is checked only at fetch.
    ASSERT_EQ(SQLBindCol(stmt, 10, SQL_C_CHAR, a, sizeof a, &length), SQL_SUCCESS);
    // The binding is kept as an item in the application row descriptor's list.
    DescItem* item = S()->ard.items;
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->columnNumber, 10);
    EXPECT_EQ(item->conciseType, SQL_C_CHAR);
    EXPECT_EQ(item->dataPtr, a);
    EXPECT_EQ(item->length, 8);
    EXPECT_EQ(item->octetLengthPtr, &length);
    // The descriptor count becomes 10, the highest bound column number, even though columns 1 to 9
    // are unbound.
    EXPECT_EQ(S()->ard.count, 10);

    // A type the driver cannot convert to is refused and leaves the binding as it was: converting to
    // the earlier type would not fit the new buffer.
    EXPECT_EQ(SQLBindCol(stmt, 10, SQL_C_GUID, a, 4, nullptr), SQL_ERROR);
    // The rejected call changes neither the item pointer nor any of its fields.
    EXPECT_EQ(Message(), Prefixed("Program type out of range"));
    EXPECT_EQ(S()->ard.items, item);
    EXPECT_EQ(item->conciseType, SQL_C_CHAR);
    EXPECT_EQ(item->length, 8);
    EXPECT_EQ(item->octetLengthPtr, &length);

    // Rebinding keeps the record.
    ASSERT_EQ(SQLBindCol(stmt, 10, SQL_C_CHAR, a, 4, nullptr), SQL_SUCCESS);
    // The same item is updated in place, and the null indicator pointer replaces the old one.
    EXPECT_EQ(S()->ard.items, item);
    EXPECT_EQ(item->length, 4);
    EXPECT_EQ(item->octetLengthPtr, nullptr);

    // A negative length changes nothing.
    EXPECT_EQ(SQLBindCol(stmt, 10, SQL_C_LONG, a, -1, &length), SQL_ERROR);
    // A failed call on an existing binding keeps its length of 4.
    EXPECT_EQ(Message(), Prefixed("Invalid buffer length"));
    EXPECT_EQ(item->length, 4);
    // For a column not yet bound, a refused length creates no record.
    EXPECT_EQ(SQLBindCol(stmt, 3, SQL_C_LONG, a, -1, &length), SQL_ERROR);
    EXPECT_EQ(FindARDItem(&S()->ard, 3), nullptr);

    // A null data pointer with length 0 unbinds the column; with no item left, the count falls
    // back to 0.
    ASSERT_EQ(SQLBindCol(stmt, 10, SQL_C_CHAR, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(S()->ard.items, nullptr);
    EXPECT_EQ(S()->ard.count, 0);
    // Unbinding a column that is no longer bound is an error.
    EXPECT_EQ(SQLBindCol(stmt, 10, SQL_C_CHAR, nullptr, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(Message(), Prefixed("Bad params"));
    EXPECT_STREQ(S()->diag.lastFunction, "SQLBindCol");
}

// 1 << 32 would become 0 in a 32-bit field, so the length is clamped to INT32_MAX.
TEST_F(ResultsTest, BindColKeepsHugeBufferLengthsPositive) {
    char a[8];
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, a, SQLLEN{1} << 32, nullptr), SQL_SUCCESS);
    EXPECT_EQ(S()->ard.items->length, INT32_MAX);
}

// The row count is 0 with nothing installed, 3 for the three-row set, unchanged by a fetch, and 0
// again after SQL_CLOSE.
TEST_F(ResultsTest, RowCountFollowsTheInstalledResult) {
    SQLLEN count = -1;
    EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 0);
    InstallThree();
    count = -1;
    EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 0);
    Install({}, {});  // an answer without a result set (INSERT, UPDATE, DELETE): how many rows changed is unknown
    EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, -1);
    // Record 0 of the statement's diagnostics carries the same -1 as SQL_DIAG_ROW_COUNT.
    SQLLEN diagnosed = 0;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_ROW_COUNT, &diagnosed, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(diagnosed, -1);
}

TEST_F(ResultsTest, MoreResultsNeverOffersAnotherSetAndKeepsRecords) {
    InstallThree();
    SQLHSTMT later = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &later), SQL_SUCCESS);
    S()->prepared = 1;  // an executed statement followed by another one on its connection
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    AppendDiagRow(S()->diag, "x", "01000", -1, "kept");
    // SQLMoreResults reports SQL_NO_DATA but closes nothing: the diagnostic record survives, the
    // row index stays at 1 and the fetched row can still be read.
    EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
    EXPECT_EQ(Records().size(), 1u);
    EXPECT_EQ(S()->rowIndex(), 1);
    char buffer[4];
    SQLLEN length = 0;
    // "1" is the id cell of the first row, read after SQLMoreResults.
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS);
    EXPECT_STREQ(buffer, "1");
    EXPECT_EQ(SQLMoreResults(later), SQL_NO_DATA);
    // A null handle and a connection handle are both refused as statement handles.
    EXPECT_EQ(SQLMoreResults(nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLMoreResults(dbc), SQL_INVALID_HANDLE);
}

// Row numbers count from 1: number n gives index n - 1, and 0, a number past the last row or a
// null response gives -1.
TEST(GetRowByNumber, CountsFromOne) {
    SQLResponse response;
    response.columnMetas = {newColumnMeta(u"a")};
    response.appendRow({"x"});
    response.appendRow({"y"});
    EXPECT_EQ(GetRowByNumber(&response, 1), 0);
    EXPECT_EQ(GetRowByNumber(&response, 2), 1);
    EXPECT_EQ(GetRowByNumber(&response, 3), -1);
    EXPECT_EQ(GetRowByNumber(&response, 0), -1);
    EXPECT_EQ(GetRowByNumber(nullptr, 1), -1);
}

}  // namespace
