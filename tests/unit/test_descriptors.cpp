// Column bindings of the row descriptor, result-set installation and the type-field rules.
#include <gtest/gtest.h>

#include <vector>

#include "common/response.h"
#include "core/descriptors.h"
#include "core/handles.h"

namespace {

// Fixture holding one Stmt whose four descriptors are initialised against it before each test.
// TearDown resets the ARD and clears the IRD. BindingsKeepAttachmentOrder never detaches the items
// its Bind calls create and leaves them to these resets.
struct DescriptorsTest : ::testing::Test {
    Stmt stmt;
    void SetUp() override {
        InitARD(stmt.ard, &stmt);
        InitAPD(stmt.apd, &stmt);
        InitIRD(stmt.ird, &stmt);
        InitIPD(stmt.ipd, &stmt);
    }
    void TearDown() override {
        ResetARD(stmt.ard);
        ClearIRD(stmt.ird);
    }
    // Creates a heap item for the column and attaches it to the ARD, expecting 0 for success. A
    // test that detaches an item deletes it itself, as CountFollowsTheHighestBoundColumn does.
    DescItem* Bind(int16_t column) {
        auto* item = new DescItem();
        InitARDItem(*item, column);
        EXPECT_EQ(_SQLAttachARDItem(&stmt.ard, item), 0);
        return item;
    }
    // Follows next from the list head, so the vector gives the list order, not the column order.
    std::vector<int16_t> Order() {
        std::vector<int16_t> columns;
        for (DescItem* i = stmt.ard.items; i; i = i->next) columns.push_back(i->columnNumber);
        return columns;
    }
};

// count tracks the highest attached column number, not the number of items. Binding 2 and 5 gives
// 5, detaching 5 drops it back to 2, and detaching the last item leaves 0 with a null list head.
TEST_F(DescriptorsTest, CountFollowsTheHighestBoundColumn) {
    DescItem* two = Bind(2);
    DescItem* five = Bind(5);
    EXPECT_EQ(stmt.ard.count, 5);
    _SQLDetachARDItem(&stmt.ard, five);
    delete five;
    EXPECT_EQ(stmt.ard.count, 2);
    _SQLDetachARDItem(&stmt.ard, two);
    delete two;
    EXPECT_EQ(stmt.ard.count, 0);
    EXPECT_EQ(stmt.ard.items, nullptr);
}

// New items go after existing ones: binding 4 and then 2 lists {4, 2}, while count is 4, the
// higher of the two. FindARDItem looks up by column number, so column 3 is not found even though
// it is below count.
TEST_F(DescriptorsTest, BindingsKeepAttachmentOrder) {
    Bind(4);
    Bind(2);
    EXPECT_EQ(stmt.ard.count, 4);
    EXPECT_EQ(Order(), (std::vector<int16_t>{4, 2}));
    EXPECT_NE(FindARDItem(&stmt.ard, 2), nullptr);
    EXPECT_EQ(FindARDItem(&stmt.ard, 3), nullptr);
    // After the reset empties the list, a fresh Bind starts a new list holding only its own
    // column.
    ResetARD(stmt.ard);
    EXPECT_EQ(stmt.ard.count, 0);
    Bind(1);
    EXPECT_EQ(Order(), (std::vector<int16_t>{1}));
}

// Attach and detach return 1 instead of 0 when the descriptor or the item is null. The stack item
// is never attached, so nothing here needs deleting.
TEST_F(DescriptorsTest, MissingArgumentsAreRefused) {
    DescItem item;
    EXPECT_EQ(_SQLAttachARDItem(nullptr, &item), 1);
    EXPECT_EQ(_SQLAttachARDItem(&stmt.ard, nullptr), 1);
    EXPECT_EQ(_SQLDetachARDItem(nullptr, &item), 1);
}

// InstallResultSet makes the heap SQLResponse the statement's result. rowCount takes its row count
// and the IRD count takes its column count. Rowset start, row offset, returned piece bytes and
// last column all go back to their start values, while prepared keeps its value.
TEST_F(DescriptorsTest, InstallingReplacesTheResultAndResetsThePosition) {
    auto* first = new SQLResponse();
    first->columnMetas.push_back(newColumnMeta(u"a"));
    first->columnMetas.push_back(newColumnMeta(u"b"));
    first->appendRow({"1", "2"});
    first->appendRow({"3", "4"});
    stmt.rowsetFirstRowNumber = 4;  // on row 5, the second of its rowset
    stmt.rowOffset = 1;
    stmt.pieces.returnedBytes = 10;
    stmt.lastColumn = 2;
    stmt.prepared = 1;
    InstallResultSet(&stmt, first);
    EXPECT_EQ(stmt.rowCount, 2);
    EXPECT_EQ(stmt.ird.count, 2);
    EXPECT_EQ(stmt.rowsetFirstRowNumber, 0);
    EXPECT_EQ(stmt.rowOffset, 0);
    EXPECT_EQ(stmt.currentRow(), -1);
    EXPECT_EQ(stmt.pieces.returnedBytes, 0);
    EXPECT_EQ(stmt.lastColumn, -1);
    EXPECT_EQ(stmt.prepared, 1);

    InstallResultSet(&stmt, new SQLResponse());  // the first one is destroyed (ASan checks once)
    EXPECT_EQ(stmt.rowCount, -1);  // no columns: no result set whose rows count
    EXPECT_EQ(stmt.ird.count, 0);
}

// FindIRDColumn uses 1-based numbers. With two columns only 1 and 2 are found; 0, negatives and 3
// give null, as do a null descriptor and an IRD with no result installed.
TEST_F(DescriptorsTest, FindIRDColumnChecksTheRange) {
    EXPECT_EQ(FindIRDColumn(&stmt.ird, 1), nullptr);  // no result
    auto* rs = new SQLResponse();
    rs->columnMetas.push_back(newColumnMeta(u"first"));
    rs->columnMetas.push_back(newColumnMeta(u"second"));
    InstallResultSet(&stmt, rs);
    for (int16_t bad : {0, -1, 3}) EXPECT_EQ(FindIRDColumn(&stmt.ird, bad), nullptr) << bad;
    ASSERT_NE(FindIRDColumn(&stmt.ird, 1), nullptr);
    EXPECT_EQ(FindIRDColumn(&stmt.ird, 1)->name, "first");
    EXPECT_EQ(FindIRDColumn(nullptr, 1), nullptr);
}

// GetIRDColDescInfo copies type, precision, scale and display size from the ColumnMeta into the
// four outputs and returns 0. A null meta returns 1.
TEST(Descriptors, ColumnInformationIsCopiedIntoTheBinding) {
    ColumnMeta meta;
    meta.columnType = -5;
    meta.precision = 19;
    meta.scale = 0;
    meta.displaySize = 20;
    DescItem item;
    EXPECT_EQ(GetIRDColDescInfo(&meta, &item.sourceType, &item.sourcePrecision, &item.sourceScale,
                                &item.sourceDisplaySize), 0);
    EXPECT_EQ(item.sourceType, -5);
    EXPECT_EQ(item.sourcePrecision, 19);
    EXPECT_EQ(item.sourceDisplaySize, 20);
    EXPECT_EQ(GetIRDColDescInfo(nullptr, &item.sourceType, nullptr, nullptr, nullptr), 1);
}

// One row of the table: the field being set and its value, the three fields before the call, the
// expected return and the three fields after it.
struct TypeCase {
    int16_t field;
    int16_t value;
    int16_t typeBefore, conciseBefore, intervalBefore;
    int result;
    int16_t type, concise, interval;
};

// _SQLSetDataType keeps type, concise type and interval code in step. For example, concise 93 on
// 99/99/0 gives type 9 and interval 3, concise 4 on 9/93/3 makes both types 4 and clears the
// interval, and type 10 with interval 13 gives concise 113. A refused value returns 1 and leaves
// all three fields unchanged, as with concise -10, type 10 with interval 0, or type 9 with
// interval 7.
TEST(Descriptors, TypeFieldsStayConsistent) {
    const TypeCase cases[] = {
        {SQL_DESC_CONCISE_TYPE, 93, 99, 99, 0, 0, 9, 93, 3},
        {SQL_DESC_CONCISE_TYPE, 103, 99, 99, 0, 0, 10, 103, 3},
        {SQL_DESC_CONCISE_TYPE, 4, 9, 93, 3, 0, 4, 4, 0},
        {SQL_DESC_CONCISE_TYPE, -2, 99, 99, 0, 0, -2, -2, 0},
        {SQL_DESC_CONCISE_TYPE, 9, 99, 99, 0, 0, 9, 91, 1},     // the ODBC 2 date, time and timestamp codes
        {SQL_DESC_CONCISE_TYPE, 10, 99, 99, 0, 0, 9, 92, 2},
        {SQL_DESC_CONCISE_TYPE, 11, 99, 99, 0, 0, 9, 93, 3},
        {SQL_DESC_CONCISE_TYPE, -10, 99, 99, 0, 1, 99, 99, 0},
        {SQL_DESC_TYPE, 9, 99, 99, 2, 0, 9, 92, 2},
        {SQL_DESC_TYPE, 10, 99, 99, 0, 1, 99, 99, 0},           // interval code not set
        {SQL_DESC_TYPE, 9, 99, 99, 7, 1, 99, 99, 7},
        {SQL_DESC_TYPE, 10, 99, 99, 13, 0, 10, 113, 13},
        {SQL_DESC_TYPE, 12, 9, 93, 3, 0, 12, 12, 0},
        {SQL_DESC_DATETIME_INTERVAL_CODE, 5, 4, 4, 0, 0, 4, 4, 5},
        {SQL_DESC_LENGTH, 5, 4, 4, 0, 1, 4, 4, 0},              // not a type field
    };
    // Each row starts from its own copies of the before values, and the streamed field=value names
    // a failing row.
    for (const auto& c : cases) {
        int16_t type = c.typeBefore, concise = c.conciseBefore, interval = c.intervalBefore;
        EXPECT_EQ(_SQLSetDataType(c.field, c.value, &type, &concise, &interval), c.result)
            << c.field << "=" << c.value;
        EXPECT_EQ(type, c.type) << c.field << "=" << c.value;
        EXPECT_EQ(concise, c.concise) << c.field << "=" << c.value;
        EXPECT_EQ(interval, c.interval) << c.field << "=" << c.value;
    }
}

}  // namespace
