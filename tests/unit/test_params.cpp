// The parameter, scrolling and descriptor-record entry points: the refusals, SQLNumParams and
// SQLGetDescRec / SQLSetDescRec.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/descfields.h"
#include "core/entry.h"
#include "core/handles.h"
#include "core/params.h"
#include "handle_fixture.h"

namespace {

// Adds a helper that builds an application row descriptor record straight through the internal
// field setters, so a test can bind a column as SQLBindCol would without calling it.
struct ParamsTest : HandleFixture {

    // A binding of `column` as SQLBindCol makes it.
    void Bind(int16_t column, SQLSMALLINT cType, void* buffer, SQLLEN bufferLength, SQLLEN* indicator) {
        auto* item = new DescItem();
        // InitARDItem gives the record its defaults for this column before any field is set; the
        // record joins the descriptor only at the final attach, after its buffer, type, length and
        // indicator are in place.
        InitARDItem(*item, column);
        Desc* ard = &stmt()->ard;
        _SQLSetARDItemField(ard, item, column, SQL_DESC_DATA_PTR, reinterpret_cast<intptr_t>(buffer), 0);
        _SQLSetARDItemField(ard, item, column, SQL_DESC_CONCISE_TYPE, cType, 0);
        _SQLSetARDItemField(ard, item, column, SQL_DESC_LENGTH, static_cast<intptr_t>(bufferLength), 0);
        _SQLSetARDItemField(ard, item, column, SQL_DESC_OCTET_LENGTH_PTR, reinterpret_cast<intptr_t>(indicator), 0);
        _SQLAttachARDItem(ard, item);
    }
};

TEST_F(ParamsTest, RefusingEntryPointsTouchNoHandle) {
    // A row is planted before the calls so the loop can see whether any refusing entry point
    // clears or adds to the statement's records.
    AppendDiagRow(stmt()->diag, "SQLFetch", "01000", -1, "from the previous call");
    SQLPOINTER token = nullptr;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    char buffer[8];
    SQLLEN indicator = 0;
    const std::function<SQLRETURN(SQLHSTMT)> calls[] = {
        [&](SQLHSTMT h) {
            return SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, buffer, 8, &indicator);
        },
        [&](SQLHSTMT h) { return SQLDescribeParam(h, 1, &type, &size, &type, &type); },
        [&](SQLHSTMT h) { return SQLParamData(h, &token); },
        [&](SQLHSTMT h) { return SQLPutData(h, buffer, 8); },
        [&](SQLHSTMT h) { return SQLSetPos(h, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE); },
        [&](SQLHSTMT h) { return SQLBulkOperations(h, SQL_ADD); },
    };
    for (size_t i = 0; i < sizeof calls / sizeof calls[0]; ++i) {
        SCOPED_TRACE(i);
        // Each call is made twice, first on the real statement and then on a null handle; the
        // single planted row must survive both.
        EXPECT_EQ(calls[i](hstmt), SQL_ERROR);
        EXPECT_EQ(calls[i](nullptr), SQL_INVALID_HANDLE);  // a missing handle is no different
        ASSERT_EQ(stmt()->diag.rows.size(), 1u);   // neither cleared nor added to
    }
    // A refused SQLParamData leaves its token output unwritten.
    EXPECT_EQ(token, nullptr);
}

TEST_F(ParamsTest, NumParamsAnswersNone) {
    // Starting at 5 shows that the count is really written to 0, not just left alone.
    SQLSMALLINT count = 5;
    EXPECT_EQ(SQLNumParams(hstmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(SQLNumParams(nullptr, &count), SQL_INVALID_HANDLE);
    // A null count pointer is accepted and simply not written.
    EXPECT_EQ(SQLNumParams(hstmt, nullptr), SQL_SUCCESS);
}

TEST_F(ParamsTest, GetDescRecReadsABoundColumn) {
    char buffer[40];
    SQLLEN indicator = 0;
    // A 40-byte buffer bound as a timestamp; column 2 is the only bound record, so the head of the
    // item list is its record and the scale of 3 lands on it.
    Bind(2, SQL_C_TYPE_TIMESTAMP, buffer, sizeof buffer, &indicator);
    stmt()->ard.items->scale = 3;

    char name[16] = "unchanged";
    SQLSMALLINT nameLength = -1, type = -1, subType = -1, precision = -1, scale = -1, nullable = -1;
    SQLLEN length = -1;
    EXPECT_EQ(SQLGetDescRec(&stmt()->ard, 2, reinterpret_cast<SQLCHAR*>(name), sizeof name, &nameLength, &type,
                            &subType, &length, &precision, &scale, &nullable),
              SQL_SUCCESS);
    // The concise timestamp type is answered as the verbose SQL_DATETIME with the
    // SQL_CODE_TIMESTAMP subcode, while length and precision both give the buffer's 40 bytes.
    EXPECT_EQ(type, SQL_DATETIME);
    EXPECT_EQ(subType, SQL_CODE_TIMESTAMP);
    EXPECT_EQ(length, 40);
    EXPECT_EQ(precision, 40);
    EXPECT_EQ(scale, 3);
    // The row descriptor of the application knows neither a name nor nullability.
    EXPECT_STREQ(name, "unchanged");
    EXPECT_EQ(nameLength, 0);
    EXPECT_EQ(nullable, -1);
    // Null outputs are skipped.
    EXPECT_EQ(SQLGetDescRec(&stmt()->ard, 2, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr),
              SQL_SUCCESS);
}

// Records run from 1 to SQL_DESC_COUNT: a column inside the count that is not bound answers a fresh
// record, and past the count there is no record.
TEST_F(ParamsTest, GetDescRecAnswersByTheRecordCount) {
    char buffer[8];
    // Binding only column 2 raises the record count to 2, so record 1 exists unbound and record 3
    // lies past the count.
    Bind(2, SQL_C_CHAR, buffer, sizeof buffer, nullptr);
    // This row must be gone after the loop, which the last check uses to show descriptor calls
    // clearing their statement's diagnostics.
    AppendDiagRow(stmt()->diag, "SQLFetch", "01000", -1, "earlier");
    struct Case {
        SQLHDESC desc;
        SQLSMALLINT rec;
        SQLRETURN rc;
        SQLSMALLINT type;    // written for SQL_SUCCESS
        const char* state;   // posted for SQL_ERROR on a descriptor
    };
    const Case cases[] = {
        {&stmt()->ard, 1, SQL_SUCCESS, SQL_C_DEFAULT, nullptr},  // inside the count, not bound
        {&stmt()->ard, 2, SQL_SUCCESS, SQL_C_CHAR, nullptr},
        {&stmt()->ard, 3, SQL_NO_DATA, -1, nullptr},  // past the count
        {&stmt()->ard, 0, SQL_ERROR, -1, "07009"},
        {&stmt()->ird, 1, SQL_NO_DATA, -1, nullptr},  // no result set: no column
        {&stmt()->apd, 1, SQL_NO_DATA, -1, nullptr},
        {&stmt()->ipd, 1, SQL_NO_DATA, -1, nullptr},
        {&stmt()->ipd, 0, SQL_ERROR, -1, "07009"},
        {nullptr, 1, SQL_INVALID_HANDLE, -1, nullptr},
        {hstmt, 1, SQL_INVALID_HANDLE, -1, nullptr},  // not a descriptor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "rec " << c.rec);
        // Starting at -1 lets the cases without a record prove that the type output stays
        // untouched.
        SQLSMALLINT type = -1;
        EXPECT_EQ(SQLGetDescRec(c.desc, c.rec, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr, nullptr,
                                nullptr),
                  c.rc);
        EXPECT_EQ(type, c.type);
        if (c.state != nullptr) {
            SQLCHAR state[6] = "";
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            // For a refused record number, the state is read from the descriptor's own first
            // diagnostic record.
            ASSERT_NE(SQLGetDiagRec(SQL_HANDLE_DESC, c.desc, 1, state, &native, nullptr, 0, &length), SQL_NO_DATA);
            EXPECT_STREQ(reinterpret_cast<const char*>(state), c.state);
        }
    }
    EXPECT_TRUE(stmt()->diag.rows.empty());  // a descriptor call clears its statement's records
}

TEST_F(ParamsTest, SetDescRecIsRefusedAndChangesNothing) {
    char buffer[8];
    SQLLEN indicator = 0;
    Bind(1, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
    char other[32];
    // The refused call passes a different type, buffer and length, so the checks below can see
    // that none of them reached the bound record.
    EXPECT_EQ(SQLSetDescRec(&stmt()->ard, 1, SQL_C_SLONG, 0, sizeof other, 0, 0, other, &indicator, &indicator),
              SQL_ERROR);
    EXPECT_EQ(SQLSetDescRec(nullptr, 1, SQL_C_SLONG, 0, 4, 0, 0, nullptr, nullptr, nullptr), SQL_INVALID_HANDLE);
    // The record is looked up again after both refusals and must still hold SQL_C_CHAR, the
    // original buffer and its 8-byte length.
    DescItem* item = FindARDItem(&stmt()->ard, 1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->conciseType, SQL_C_CHAR);
    EXPECT_EQ(item->dataPtr, buffer);
    EXPECT_EQ(item->length, 8);
}

}  // namespace
