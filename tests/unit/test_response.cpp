// The compact result-set storage.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

#include "common/response.h"
#include "common/strings.h"
#include "platform/big_buffer.h"

namespace {

std::u16string Cell(const SQLResponse& r, size_t row, size_t col) { return WidenString(r.cell(row, col).view()); }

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

// Many cells across the groups of 2-byte ends and the move of the text from the heap to a mapping,
// with 2-byte ends and with groups forced onto 8-byte ends (a group that spans too much for 2 bytes).
TEST(Response, LargeStorageReadsBackAsBuilt) {
    for (uint64_t limit : {uint64_t{UINT16_MAX}, uint64_t{5000}, uint64_t{0}}) {
        SQLResponse r;
        r.limitNarrowSpanForTests(limit);
        std::u16string text;
        const size_t rows = 150000;
        for (size_t i = 0; i < rows; ++i) {
            text.assign(i % 97, static_cast<char16_t>(u'a' + i % 26));
            r.appendCell(text);
            r.appendCell(u"");
            r.endRow();
        }
        ASSERT_EQ(r.rowCount(), rows);
        for (size_t i = 0; i < rows; i += 7) {
            ASSERT_EQ(Cell(r, i, 0), std::u16string(i % 97, static_cast<char16_t>(u'a' + i % 26))) << limit << " " << i;
            ASSERT_EQ(Cell(r, i, 1), u"") << limit << " " << i;
        }
        // 2-byte ends: the offsets cost 2 bytes a cell and a little per group.
        if (limit == UINT16_MAX) {
            EXPECT_LT(r.storageUsed(), 2 * 48 * rows + rows * 2 * 2 + 16 * rows * 2 / 1024 + 64);
        }
    }
}

TEST(Response, BigBufferGrowsKeepingItsContent) {
    BigBuffer b;
    b.reserve(100, 0);
    std::memcpy(b.data(), "start", 5);
    b.reserve(3 << 20, 5);  // onto a mapping of its own
    EXPECT_TRUE(b.mapped());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data()) % (2 << 20), 0u);
    EXPECT_EQ(std::string(b.data(), 5), "start");
    b.data()[(3 << 20) - 1] = 'e';
    b.reserve(40 << 20, 3 << 20);  // the mapping moves
    EXPECT_EQ(std::string(b.data(), 5), "start");
    EXPECT_EQ(b.data()[(3 << 20) - 1], 'e');
    BigBuffer moved = std::move(b);
    EXPECT_EQ(b.capacity(), 0u);
    EXPECT_GE(moved.capacity(), size_t{40} << 20);
    EXPECT_EQ(std::string(moved.data(), 5), "start");
}

// A mapping is address space: one far beyond the machine's memory is had, its pages costing memory only
// once written; a size that cannot be had at all is refused, never wrapped.
TEST(Response, BigBufferReservesAddressSpaceAndRefusesTheImpossible) {
    BigBuffer b;
    EXPECT_THROW(b.reserve(SIZE_MAX, 0), std::bad_alloc);
    EXPECT_THROW(b.reserve(SIZE_MAX - (1 << 20), 0), std::bad_alloc);
    EXPECT_EQ(b.capacity(), 0u);
    std::ifstream overcommit("/proc/sys/vm/overcommit_memory");
    int mode = 0;
    overcommit >> mode;
    rlimit space{};
    getrlimit(RLIMIT_AS, &space);
    if (mode == 2 || space.rlim_cur != RLIM_INFINITY) {
        GTEST_SKIP() << "the kernel charges every mapping (overcommit mode 2) or address space is limited";
    }
    const size_t tebibyte = size_t{1} << 40;
    b.reserve(tebibyte, 0);
    ASSERT_GE(b.capacity(), tebibyte);
    b.data()[0] = 'a';
    b.data()[tebibyte - 1] = 'z';
    EXPECT_EQ(b.data()[tebibyte - 1], 'z');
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

TEST(Response, NullStandsApartFromEveryText) {
    SQLResponse r;
    r.appendRow({"NULL", "null", "Null", " NULL", "", "\xFF"});
    r.appendNull();
    r.endRow();
    for (size_t c = 0; c < 6; ++c) EXPECT_FALSE(r.cell(0, c).isNull()) << c;
    EXPECT_EQ(r.cell(0, 0).view(), "NULL");
    EXPECT_EQ(r.cell(0, 5).view(), "\xEF\xBF\xBD");  // a stray 0xFF byte is stored repaired, never as a NULL
    EXPECT_TRUE(r.cell(1, 0).isNull());
}

TEST(Response, EmptyResultHasNoRowsOrColumns) {
    SQLResponse r;
    EXPECT_EQ(r.rowCount(), 0u);
    EXPECT_EQ(r.columnCount(), 0u);
    EXPECT_FALSE(r.isException);
    EXPECT_EQ(r.affectedRowCount, 0);
}

}  // namespace
