// The compact result-set storage.
#include <gtest/gtest.h>

#include "core/response.h"

namespace {

std::u16string Cell(const SQLResponse& r, size_t row, size_t col) { return std::u16string(r.cell(row, col).view()); }

TEST(Response, CellsReadBackAsBuilt) {
    SQLResponse r;
    r.columnMetas.push_back(newColumnMeta(u"id"));
    r.columnMetas.push_back(newColumnMeta(u"n\u00E4me"));
    EXPECT_EQ(r.columnMetas[1].name, "n\xC3\xA4me");
    EXPECT_EQ(r.columnMetas[1].columnType, 12);
    r.appendRow({"1", "\xC5\x81\xC3\xB3""d\xC5\xBA"});
    r.appendCell(u"2");
    r.appendCell(u"");
    r.endRow();
    ASSERT_EQ(r.rowCount(), 2u);
    EXPECT_EQ(Cell(r, 0, 0), u"1");
    EXPECT_EQ(Cell(r, 0, 1), u"\u0141\u00F3d\u017A");
    EXPECT_EQ(Cell(r, 1, 0), u"2");
    EXPECT_EQ(Cell(r, 1, 1), u"");
}

TEST(Response, RowsOfDifferentWidthsReadMissingCellsAsEmpty) {
    SQLResponse r;
    r.appendRow({"a", "b", "c"});
    r.appendRow({"d"});
    r.appendRow({"e", "f", "g"});
    ASSERT_EQ(r.rowCount(), 3u);
    EXPECT_EQ(r.rowWidth(1), 1u);
    EXPECT_EQ(Cell(r, 1, 0), u"d");
    EXPECT_EQ(Cell(r, 1, 2), u"");
    EXPECT_EQ(Cell(r, 2, 2), u"g");
    EXPECT_EQ(Cell(r, 0, 1), u"b");
}

TEST(Response, NullIsTheFourLettersInAnyCase) {
    SQLResponse r;
    r.appendRow({"NULL", "null", "Null", " NULL", "NULLs", "", "nul"});
    const bool expected[] = {true, true, true, false, false, false, false};
    for (size_t c = 0; c < 7; ++c) EXPECT_EQ(r.cell(0, c).isNull(), expected[c]) << c;
}

TEST(Response, EmptyResultHasNoRowsOrColumns) {
    SQLResponse r;
    EXPECT_EQ(r.rowCount(), 0u);
    EXPECT_EQ(r.columnCount(), 0u);
    EXPECT_FALSE(r.isException);
    EXPECT_EQ(r.affectedRowCount, 0);
}

}  // namespace
