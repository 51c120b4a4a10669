// Environment, connection and statement attributes, the descriptor handles and the cursor name,
// driven through the exported calls as an application makes them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/metadata.h"
#include "common/response.h"
#include "common/strings.h"
#include "core/attributes.h"
#include "core/entry.h"
#include "core/handles.h"
#include "handle_fixture.h"

namespace {

// Out fills its bytes with this pattern, so any byte that no longer holds it was written by the
// call.
constexpr unsigned char kFill = 0xAB;

// ODBC set calls take integer values in the pointer argument; V casts them so.
SQLPOINTER V(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }

// A value buffer filled with a pattern, so that the width of what a get writes shows.
struct Out {
    unsigned char bytes[16];
    Out() { std::memset(bytes, kFill, sizeof bytes); }
    SQLPOINTER ptr() { return bytes; }
    // One past the last changed byte: a 4-byte write of 1 leaves bytes 01 00 00 00, so Written
    // gives 4.
    int Written() const {
        int n = 0;
        for (int i = 0; i < 16; ++i) {
            if (bytes[i] != kFill) n = i + 1;
        }
        return n;
    }
    // Reads the first 4 or 8 bytes in host order; a 4-byte value is sign-extended into the result.
    int64_t As(int width) const {
        if (width == 4) {
            int32_t v;
            std::memcpy(&v, bytes, 4);
            return v;
        }
        int64_t v;
        std::memcpy(&v, bytes, 8);
        return v;
    }
};

// Adds nothing to HandleFixture; it only names the attribute tests.
struct AttributesTest : HandleFixture {
};

// Expects a value written at exactly `width` bytes.
void ExpectValue(const Out& out, int width, int64_t value) {
    EXPECT_EQ(out.As(width), value);
    // Bytes still holding the fill past the width show the get wrote no wider than expected.
    for (int i = width; i < 16; ++i) EXPECT_EQ(out.bytes[i], kFill) << "byte " << i << " past the width " << width;
}

// Cases run in order on one environment, so the second ODBC version case starts from the 2 the
// first one set. Every value is written at 4 bytes.
TEST_F(AttributesTest, EnvironmentAttributesTable) {
    struct Case {
        SQLINTEGER attribute;
        int64_t initial;
        intptr_t set;
    };
    const Case cases[] = {
        {SQL_ATTR_ODBC_VERSION, 3, 2},
        {SQL_ATTR_ODBC_VERSION, 2, 0},  // any value is kept, 0 included
        {SQL_ATTR_CONNECTION_POOLING, 0, SQL_CP_ONE_PER_HENV},
        {SQL_ATTR_CP_MATCH, 0, SQL_CP_RELAXED_MATCH},
        {SQL_ATTR_OUTPUT_NTS, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "attr " << c.attribute);
        Out before;
        EXPECT_EQ(SQLGetEnvAttr(env, c.attribute, before.ptr(), 0, nullptr), SQL_SUCCESS);
        ExpectValue(before, 4, c.initial);
        EXPECT_EQ(SQLSetEnvAttr(env, c.attribute, V(c.set), 0), SQL_SUCCESS);
        Out after;
        EXPECT_EQ(SQLGetEnvAttr(env, c.attribute, after.ptr(), 0, nullptr), SQL_SUCCESS);
        ExpectValue(after, 4, c.set);
    }
    Out out;
    // An unknown attribute is refused both ways, and a null value pointer is refused; none of
    // these three writes into out.
    EXPECT_EQ(SQLGetEnvAttr(env, 12345, out.ptr(), 0, nullptr), SQL_ERROR);
    EXPECT_EQ(SQLSetEnvAttr(env, 12345, V(1), 0), SQL_ERROR);
    EXPECT_EQ(SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, nullptr, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(out.Written(), 0);
    // Passing a connection where an environment is expected is caught before the attribute is
    // looked at.
    EXPECT_EQ(SQLGetEnvAttr(dbc, SQL_ATTR_ODBC_VERSION, out.ptr(), 0, nullptr), SQL_INVALID_HANDLE);  // not an Env
}

// A new connection reports dead until it holds metadata.
TEST_F(AttributesTest, ConnectionIsAliveOnceLoggedIn) {
    Out out;
    ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, out.ptr(), 0, nullptr), SQL_SUCCESS);
    ExpectValue(out, 4, SQL_CD_TRUE);
    // Installing a Metadata stands for a completed login; reset gives the connection ownership of
    // it.
    static_cast<Conn*>(dbc)->metadata.reset(new Metadata());
    Out alive;
    ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, alive.ptr(), 0, nullptr), SQL_SUCCESS);
    ExpectValue(alive, 4, SQL_CD_FALSE);
    // Disconnecting drops the metadata, so the connection reads as dead again.
    SQLDisconnect(dbc);
    Out dead;
    ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, dead.ptr(), 0, nullptr), SQL_SUCCESS);
    ExpectValue(dead, 4, SQL_CD_TRUE);
}

TEST_F(AttributesTest, ConnectionAttributesTable) {
    // Stored keeps a set value; Accepted succeeds on set but a get still answers the initial
    // value; Error is refused both ways.
    enum Kind { Stored, Accepted, Error };
    struct Case {
        SQLINTEGER attribute;
        int64_t initial;  // what a get answers on a new connection
        int width;
        Kind kind;
    };
    const Case cases[] = {
        {SQL_QUERY_TIMEOUT, 0, 4, Stored},
        {SQL_MAX_ROWS, 0, 4, Stored},
        {SQL_ATTR_ASYNC_ENABLE, 0, 8, Stored},
        {SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY, 4, Stored},
        {SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON, 4, Stored},
        {SQL_ATTR_LOGIN_TIMEOUT, 0, 4, Stored},
        {SQL_ATTR_TXN_ISOLATION, 0, 4, Stored},
        {SQL_ATTR_ODBC_CURSORS, SQL_CUR_USE_DRIVER, 8, Stored},
        {SQL_ATTR_QUIET_MODE, 0, 8, Stored},
        {SQL_ATTR_CONNECTION_TIMEOUT, 0, 4, Stored},
        {SQL_ATTR_CONNECTION_DEAD, SQL_CD_TRUE, 4, Accepted},
        {SQL_ATTR_METADATA_ID, 0, 4, Stored},
        {SQL_ATTR_PACKET_SIZE, 0, 0, Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "attr " << c.attribute);
        Out out;
        if (c.kind == Error) {
            EXPECT_EQ(SQLGetConnectAttr(dbc, c.attribute, out.ptr(), 0, nullptr), SQL_ERROR);
            EXPECT_EQ(SQLSetConnectAttr(dbc, c.attribute, V(30), 0), SQL_ERROR);
            EXPECT_EQ(out.Written(), 0);
            continue;
        }
        EXPECT_EQ(SQLGetConnectAttr(dbc, c.attribute, out.ptr(), 0, nullptr), SQL_SUCCESS);
        ExpectValue(out, c.width, c.initial);
        // Setting through the narrow call and reading through the wide one, then the reverse,
        // shows both entry points share one store.
        EXPECT_EQ(SQLSetConnectAttr(dbc, c.attribute, V(30), 0), SQL_SUCCESS);
        Out after;
        EXPECT_EQ(SQLGetConnectAttrW(dbc, c.attribute, after.ptr(), 0, nullptr), SQL_SUCCESS);
        // For the dead flag the set of 30 is accepted but ignored, so SQL_CD_TRUE comes back.
        ExpectValue(after, c.width, c.kind == Stored ? 30 : c.initial);
        EXPECT_EQ(SQLSetConnectAttrW(dbc, c.attribute, V(31), 0), SQL_SUCCESS);
        Out wide;
        EXPECT_EQ(SQLGetConnectAttr(dbc, c.attribute, wide.ptr(), 0, nullptr), SQL_SUCCESS);
        ExpectValue(wide, c.width, c.kind == Stored ? 31 : c.initial);
    }
}

TEST_F(AttributesTest, ConnectionAttributesTheDriverDoesNotKeep) {
    // Trace settings belong to the Driver Manager: answered without a value.
    Out out;
    // The same out is reused for these gets and the ones below, so the Written check after them
    // covers all of them.
    for (SQLINTEGER a : {SQL_ATTR_TRACE, SQL_ATTR_TRACEFILE, SQL_ATTR_TRANSLATE_LIB, SQL_ATTR_TRANSLATE_OPTION}) {
        EXPECT_EQ(SQLGetConnectAttr(dbc, a, out.ptr(), 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(SQLSetConnectAttr(dbc, a, V(1), 0), SQL_SUCCESS);
    }
    // Not recognized: a get writes nothing and succeeds, a set succeeds.
    EXPECT_EQ(SQLGetConnectAttr(dbc, 99999, out.ptr(), 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLGetConnectAttrW(dbc, SQL_ATTR_ANSI_APP, out.ptr(), 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLSetConnectAttr(dbc, 99999, V(1), 0), SQL_SUCCESS);
    EXPECT_EQ(out.Written(), 0);
    // The get of this attribute succeeds with nothing written, but a set is refused.
    EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_ANSI_APP, V(SQL_AA_TRUE), 0), SQL_ERROR);
    // The automatic IPD is read from its slot but cannot be set.
    conn()->autoIpd = 0;
    EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTO_IPD, V(1), 0), SQL_SUCCESS);
    EXPECT_EQ(conn()->autoIpd, 0);
    // Only the low 32 bits of a value are kept.
    EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, V(0x100000008LL), 0), SQL_SUCCESS);
    EXPECT_EQ(conn()->txnIsolation, 8);
    // A value the driver writes needs a place to go.
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, nullptr, 0, nullptr), SQL_ERROR);
}

TEST_F(AttributesTest, CurrentCatalogIsTheTextDefault) {
    struct Case {
        bool wide;
        SQLINTEGER bufferLength;
        std::string text;  // what the buffer holds, as UTF-8
        SQLINTEGER length;
    };
    // Narrow length 7 counts the characters of "default"; wide length 14 is 7 UTF-16 units of 2
    // bytes. A wide buffer of 8 or 9 bytes holds 3 characters and a terminator, an odd last byte
    // being left unused.
    const Case cases[] = {
        {false, 8, "default", 7}, {false, 4, "def", 7}, {false, 100, "default", 7},
        {true, 16, "default", 14}, {true, 8, "def", 14}, {true, 9, "def", 14},  // odd: whole characters only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.wide ? "wide " : "narrow ") << c.bufferLength);
        char buffer[128];
        std::memset(buffer, 'x', sizeof buffer);
        SQLINTEGER length = -1;
        SQLRETURN rc = c.wide ? SQLGetConnectAttrW(dbc, SQL_ATTR_CURRENT_CATALOG, buffer, c.bufferLength, &length)
                              : SQLGetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, buffer, c.bufferLength, &length);
        EXPECT_EQ(length, c.length);
        if (c.wide) {
            EXPECT_EQ(NarrowString(reinterpret_cast<const char16_t*>(buffer)), c.text);
            EXPECT_EQ(rc, c.text == "default" ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO);
        } else {
            EXPECT_EQ(std::string(buffer), c.text);
            // A narrow text cut to fit still returns SQL_SUCCESS, while a cut wide text returns
            // SQL_SUCCESS_WITH_INFO.
            EXPECT_EQ(rc, SQL_SUCCESS);  // a cut narrow text keeps its return code
        }
        // The fill byte just past the buffer length shows the terminator and text stayed inside
        // the buffer.
        EXPECT_EQ(buffer[c.bufferLength], 'x');  // nothing past the buffer
    }
    SQLINTEGER length = -1;
    // A null buffer still yields the full length.
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, nullptr, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 7);
    EXPECT_EQ(SQLGetConnectAttrW(dbc, SQL_ATTR_CURRENT_CATALOG, nullptr, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 14);
    char buffer[16];
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, buffer, sizeof buffer, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(buffer, "default");
}

// Setting the current catalog is accepted and not kept; its length is a count or SQL_NTS.
TEST_F(AttributesTest, CurrentCatalogLengthIsACountOrNts) {
    Conn* conn = static_cast<Conn*>(dbc);
    // SQL_NTS, 0 and an exact count are accepted from both entry points; negative lengths other
    // than SQL_NTS are refused with HY090.
    for (SQLINTEGER length : {static_cast<SQLINTEGER>(SQL_NTS), 0, 7}) {
        EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "default", length), SQL_SUCCESS);
        EXPECT_EQ(SQLSetConnectAttrW(dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER)u"default", length), SQL_SUCCESS);
    }
    for (SQLINTEGER length : {-7, -1, -100}) {
        EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "default", length), SQL_ERROR);
        // Exactly one record each time, so every call first clears what the previous one left.
        ASSERT_EQ(conn->diag.rows.size(), 1u);
        EXPECT_STREQ(conn->diag.rows[0].sqlState, "HY090");
        EXPECT_EQ(SQLSetConnectAttrW(dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER)u"default", length), SQL_ERROR);
        ASSERT_EQ(conn->diag.rows.size(), 1u);
        EXPECT_STREQ(conn->diag.rows[0].sqlState, "HY090");
    }
}

// The cursor is forward-only or static; the cursor type and the scrollable attribute follow each other,
// and a keyset-driven or dynamic cursor is answered with a static one.
TEST_F(AttributesTest, CursorTypeAndScrollableFollowEachOther) {
    struct Case {
        SQLINTEGER attribute;
        intptr_t value;
        SQLRETURN rc;
        int32_t cursorType;
        int32_t scrollable;
    };
    // Each set moves both fields together; keyset-driven and dynamic are turned into static with
    // the 01S02 record.
    const Case cases[] = {
        {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_SUCCESS, SQL_CURSOR_STATIC, SQL_SCROLLABLE},
        {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, SQL_SUCCESS, SQL_CURSOR_FORWARD_ONLY, SQL_NONSCROLLABLE},
        {SQL_ATTR_CURSOR_SCROLLABLE, SQL_SCROLLABLE, SQL_SUCCESS, SQL_CURSOR_STATIC, SQL_SCROLLABLE},
        {SQL_ATTR_CURSOR_SCROLLABLE, SQL_NONSCROLLABLE, SQL_SUCCESS, SQL_CURSOR_FORWARD_ONLY, SQL_NONSCROLLABLE},
        {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, SQL_SUCCESS_WITH_INFO, SQL_CURSOR_STATIC, SQL_SCROLLABLE},
        {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, SQL_SUCCESS_WITH_INFO, SQL_CURSOR_STATIC, SQL_SCROLLABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "attr " << c.attribute << " = " << c.value);
        EXPECT_EQ(SQLSetStmtAttr(hstmt, c.attribute, V(c.value), 0), c.rc);
        EXPECT_EQ(stmt()->cursorType, c.cursorType);
        EXPECT_EQ(stmt()->cursorScrollable, c.scrollable);
        if (c.rc == SQL_SUCCESS_WITH_INFO) {
            ASSERT_EQ(stmt()->diag.rows.size(), 1u);
            EXPECT_STREQ(stmt()->diag.rows[0].sqlState, "01S02");
        } else {
            // A plain success leaves no record, the earlier warning having been cleared.
            EXPECT_TRUE(stmt()->diag.rows.empty());
        }
    }
}

TEST_F(AttributesTest, StatementSlotsRoundTripAs64BitValues) {
    struct Case {
        SQLINTEGER attribute;
        int64_t initial;
    };
    // Every statement slot is read and written at 8 bytes, unlike the 4-byte connection values.
    const Case cases[] = {
        {SQL_ATTR_QUERY_TIMEOUT, 0},          {SQL_ATTR_NOSCAN, 0},
        {SQL_ATTR_ASYNC_ENABLE, 0},           {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY},
        {SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY}, {SQL_ATTR_KEYSET_SIZE, 0},
        {SQL_ATTR_RETRIEVE_DATA, SQL_RD_ON},  {SQL_ATTR_ENABLE_AUTO_IPD, 0},
        {SQL_ATTR_METADATA_ID, 0},            {SQL_ATTR_CURSOR_SCROLLABLE, 0},
        {SQL_ATTR_CURSOR_SENSITIVITY, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "attr " << c.attribute);
        Out before;
        EXPECT_EQ(SQLGetStmtAttr(hstmt, c.attribute, before.ptr(), 0, nullptr), SQL_SUCCESS);
        ExpectValue(before, 8, c.initial);
        EXPECT_EQ(SQLSetStmtAttr(hstmt, c.attribute, V(30), 0), SQL_SUCCESS);
        Out after;
        EXPECT_EQ(SQLGetStmtAttrW(hstmt, c.attribute, after.ptr(), 0, nullptr), SQL_SUCCESS);
        ExpectValue(after, 8, 30);
        EXPECT_EQ(SQLSetStmtAttrW(hstmt, c.attribute, V(31), 0), SQL_SUCCESS);
        Out wide;
        EXPECT_EQ(SQLGetStmtAttr(hstmt, c.attribute, wide.ptr(), 0, nullptr), SQL_SUCCESS);
        ExpectValue(wide, 8, 31);
    }
    // A query time-out of 0 takes the limit away.
    EXPECT_EQ(SQLSetStmtAttr(hstmt, SQL_ATTR_QUERY_TIMEOUT, V(0), 0), SQL_SUCCESS);
    EXPECT_EQ(stmt()->queryTimeout, 0);
    // Slots are handed out without sign.
    stmt()->keysetSize = -1;
    Out out;
    EXPECT_EQ(SQLGetStmtAttr(hstmt, SQL_ATTR_KEYSET_SIZE, out.ptr(), 0, nullptr), SQL_SUCCESS);
    ExpectValue(out, 8, 0xffffffffLL);
    // A null value pointer is refused even for a slot that holds a value.
    EXPECT_EQ(SQLGetStmtAttr(hstmt, SQL_ATTR_KEYSET_SIZE, nullptr, 0, nullptr), SQL_ERROR);
}

TEST_F(AttributesTest, RowNumberIsTheFirstRowOfTheRowset) {
    Out out;
    EXPECT_EQ(SQLGetStmtAttr(hstmt, SQL_ATTR_ROW_NUMBER, out.ptr(), 0, nullptr), SQL_SUCCESS);
    ExpectValue(out, 8, 0);
    stmt()->rowsetFirstRowNumber = 11;
    Out later;
    EXPECT_EQ(SQLGetStmtAttr(hstmt, SQL_ATTR_ROW_NUMBER, later.ptr(), 0, nullptr), SQL_SUCCESS);
    ExpectValue(later, 8, 11);
    // 2^32 + 11 = 4294967307 comes back whole, so the row number is not cut to 32 bits.
    stmt()->rowsetFirstRowNumber = (int64_t{1} << 32) + 11;  // row numbers beyond 32 bits come back whole
    Out far;
    EXPECT_EQ(SQLGetStmtAttr(hstmt, SQL_ATTR_ROW_NUMBER, far.ptr(), 0, nullptr), SQL_SUCCESS);
    ExpectValue(far, 8, (int64_t{1} << 32) + 11);
    // The row number can only be read.
    EXPECT_EQ(SQLSetStmtAttr(hstmt, SQL_ATTR_ROW_NUMBER, V(3), 0), SQL_ERROR);
}

TEST_F(AttributesTest, DescriptorHeaderAttributesTable) {
    SQLUSMALLINT statuses[4];
    SQLULEN processed = 0;
    SQLLEN offset = 0;
    struct Case {
        SQLINTEGER attribute;
        intptr_t value;
        const void* field;  // the header field the attribute names
        int fieldBytes;
    };
    // Each attribute writes straight into a descriptor header field: counts are 4 bytes, pointers
    // 8. The operation arrays go to the ARD and APD, the status arrays and processed counters to
    // the IRD and IPD.
    const Case cases[] = {
        {SQL_ATTR_ROW_ARRAY_SIZE, 10, &stmt()->ard.arraySize, 4},
        {SQL_ATTR_ROW_BIND_TYPE, 48, &stmt()->ard.bindType, 4},
        {SQL_ATTR_ROW_BIND_OFFSET_PTR, reinterpret_cast<intptr_t>(&offset), &stmt()->ard.bindOffsetPtr, 8},
        {SQL_ATTR_ROW_OPERATION_PTR, reinterpret_cast<intptr_t>(statuses), &stmt()->ard.arrayStatusPtr, 8},
        {SQL_ATTR_ROW_STATUS_PTR, reinterpret_cast<intptr_t>(statuses), &stmt()->ird.arrayStatusPtr, 8},
        {SQL_ATTR_ROWS_FETCHED_PTR, reinterpret_cast<intptr_t>(&processed), &stmt()->ird.rowsProcessedPtr, 8},
        {SQL_ATTR_PARAMSET_SIZE, 7, &stmt()->apd.arraySize, 4},
        {SQL_ATTR_PARAM_BIND_TYPE, 24, &stmt()->apd.bindType, 4},
        {SQL_ATTR_PARAM_BIND_OFFSET_PTR, reinterpret_cast<intptr_t>(&offset), &stmt()->apd.bindOffsetPtr, 8},
        {SQL_ATTR_PARAM_OPERATION_PTR, reinterpret_cast<intptr_t>(statuses), &stmt()->apd.arrayStatusPtr, 8},
        {SQL_ATTR_PARAM_STATUS_PTR, reinterpret_cast<intptr_t>(statuses), &stmt()->ipd.arrayStatusPtr, 8},
        {SQL_ATTR_PARAMS_PROCESSED_PTR, reinterpret_cast<intptr_t>(&processed), &stmt()->ipd.rowsProcessedPtr, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "attr " << c.attribute);
        EXPECT_EQ(SQLSetStmtAttr(hstmt, c.attribute, V(c.value), 0), SQL_SUCCESS);
        int64_t stored = 0;
        // The field's bytes are copied into a zeroed 64-bit value so a 4-byte field compares with
        // the case value.
        std::memcpy(&stored, c.field, c.fieldBytes);
        EXPECT_EQ(stored, c.value);
        Out out;
        EXPECT_EQ(SQLGetStmtAttr(hstmt, c.attribute, out.ptr(), 0, nullptr), SQL_SUCCESS);
        ExpectValue(out, 8, c.value);  // SQLULEN or a pointer
    }
    // The row status array is the IRD's own field.
    SQLUSMALLINT* fromDesc = nullptr;
    // Reading the IRD directly returns the array set through the statement attribute, so both
    // routes share one field.
    EXPECT_EQ(SQLGetDescField(&stmt()->ird, 0, SQL_DESC_ARRAY_STATUS_PTR, &fromDesc, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(fromDesc, statuses);
}

// SQL_ATTR_ROW_ARRAY_SIZE is the ARD's array size (SQLFetch, SQLFetchScroll); SQL_ROWSET_SIZE is
// SQLExtendedFetch's own. Setting one never changes the other.
TEST_F(AttributesTest, RowArraySizeAndRowsetSizeAreKeptApart) {
    auto rowArraySize = [&] {
        Out out;
        EXPECT_EQ(SQLGetStmtAttr(hstmt, SQL_ATTR_ROW_ARRAY_SIZE, out.ptr(), 0, nullptr), SQL_SUCCESS);
        return out;
    };
    auto rowsetSize = [&] {
        Out out;
        EXPECT_EQ(SQLGetStmtAttr(hstmt, SQL_ROWSET_SIZE, out.ptr(), 0, nullptr), SQL_SUCCESS);
        return out;
    };
    // Both sizes start at 1 on a new statement.
    ExpectValue(rowArraySize(), 8, 1);
    ExpectValue(rowsetSize(), 8, 1);
    ASSERT_EQ(SQLSetStmtAttr(hstmt, SQL_ATTR_ROW_ARRAY_SIZE, V(5), 0), SQL_SUCCESS);
    ExpectValue(rowsetSize(), 8, 1);
    ASSERT_EQ(SQLSetStmtAttr(hstmt, SQL_ROWSET_SIZE, V(2), 0), SQL_SUCCESS);
    ExpectValue(rowArraySize(), 8, 5);
    ExpectValue(rowsetSize(), 8, 2);
    EXPECT_EQ(stmt()->ard.arraySize, 5);
    EXPECT_EQ(stmt()->extendedRowsetSize, 2);
    SQLULEN fromDesc = 0;
    EXPECT_EQ(SQLGetDescField(&stmt()->ard, 0, SQL_DESC_ARRAY_SIZE, &fromDesc, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(fromDesc, 5u);
}

TEST_F(AttributesTest, RowsetSizeOutsideOneToTheLargest32BitCountIsRefused) {
    const struct {
        intptr_t value;
        bool accepted;
    } cases[] = {
        {1, true}, {INT32_MAX, true}, {0, false}, {-1, false}, {intptr_t(1) << 31, false}, {intptr_t(1) << 32, false},
    };
    for (SQLINTEGER attribute : {SQL_ATTR_ROW_ARRAY_SIZE, SQL_ROWSET_SIZE}) {
        // A reference to the field the attribute should change, so each case can check it
        // directly.
        int32_t& size = attribute == SQL_ROWSET_SIZE ? stmt()->extendedRowsetSize : stmt()->ard.arraySize;
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << "attr " << attribute << " value " << c.value);
            // Reset to 5 before each case, so a refused value shows by leaving 5 in place.
            size = 5;
            ASSERT_EQ(SQLSetStmtAttr(hstmt, attribute, V(c.value), 0), c.accepted ? SQL_SUCCESS : SQL_ERROR);
            EXPECT_EQ(size, c.accepted ? c.value : 5);
            if (c.accepted) {
                EXPECT_TRUE(stmt()->diag.rows.empty());
            } else {
                ASSERT_EQ(stmt()->diag.rows.size(), 1u);
                EXPECT_STREQ(stmt()->diag.rows[0].sqlState, "HY024");
                EXPECT_EQ(stmt()->diag.rows[0].messageText, "[Kestrova][ODBC Driver]Invalid attribute value");
            }
        }
    }
}

TEST_F(AttributesTest, RefusedAndUnknownStatementAttributes) {
    struct Case {
        SQLINTEGER attribute;
        bool getWritesZero;
        const char* state;  // of the one record each refusal leaves
    };
    // The maximum-rows and maximum-length gets write 0 before failing; the rest of the refused
    // gets write nothing.
    const Case cases[] = {
        {SQL_ATTR_MAX_ROWS, true, "HYC00"},          {SQL_ATTR_MAX_LENGTH, true, "HYC00"},
        {SQL_ATTR_SIMULATE_CURSOR, false, "HYC00"},  {SQL_ATTR_FETCH_BOOKMARK_PTR, false, "HYC00"},
        {SQL_ATTR_USE_BOOKMARKS, false, "HY092"},    {SQL_GET_BOOKMARK, false, "HY092"},
        {12345, false, "HY092"},
    };
    // Checks for exactly one record, so each refusal also clears the one before it.
    auto expectRecord = [this](const char* state) {
        ASSERT_EQ(stmt()->diag.rows.size(), 1u);
        EXPECT_STREQ(stmt()->diag.rows[0].sqlState, state);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "attr " << c.attribute);
        Out out;
        EXPECT_EQ(SQLGetStmtAttr(hstmt, c.attribute, out.ptr(), 0, nullptr), SQL_ERROR);
        expectRecord(c.state);
        if (c.getWritesZero) {
            ExpectValue(out, 8, 0);
        } else {
            EXPECT_EQ(out.Written(), 0);
        }
        EXPECT_EQ(SQLSetStmtAttr(hstmt, c.attribute, V(1), 0), SQL_ERROR);
        expectRecord(c.state);
        EXPECT_EQ(SQLSetStmtAttrW(hstmt, c.attribute, V(1), 0), SQL_ERROR);
        expectRecord(c.state);
    }
    // The wide set alone accepts three attributes of other servers' applications.
    for (SQLINTEGER a : {1226, 1227, 1228}) {
        EXPECT_EQ(SQLSetStmtAttrW(hstmt, a, V(1), 0), SQL_SUCCESS);
        EXPECT_EQ(SQLSetStmtAttr(hstmt, a, V(1), 0), SQL_ERROR);
    }
}

TEST_F(AttributesTest, DescriptorHandlesCanBeReadButNotReplaced) {
    struct Case {
        SQLINTEGER attribute;
        Desc* desc;
    };
    const Case cases[] = {
        {SQL_ATTR_APP_ROW_DESC, &stmt()->ard},
        {SQL_ATTR_APP_PARAM_DESC, &stmt()->apd},
        {SQL_ATTR_IMP_ROW_DESC, &stmt()->ird},
        {SQL_ATTR_IMP_PARAM_DESC, &stmt()->ipd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "attr " << c.attribute);
        SQLHDESC handle = nullptr;
        // The handles are the statement's own descriptors, each with no records yet on a new
        // statement.
        EXPECT_EQ(SQLGetStmtAttr(hstmt, c.attribute, &handle, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(handle, c.desc);
        SQLSMALLINT count = -1;
        EXPECT_EQ(SQLGetDescField(handle, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(count, 0);
        // Passing the statement's own descriptor back is still refused.
        EXPECT_EQ(SQLSetStmtAttr(hstmt, c.attribute, handle, 0), SQL_ERROR);
    }
}

TEST_F(AttributesTest, CursorNameIsAlwaysDefault) {
    // The name is accepted, but the cursor name read below stays "default".
    EXPECT_EQ(SQLSetCursorName(hstmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>("mine")), SQL_NTS), SQL_SUCCESS);
    struct Case {
        SQLSMALLINT bufferLength;
        const char* text;
    };
    // A buffer of 7 holds 6 characters and the terminator, one of 1 only the terminator; the
    // length is always 7 and the call still returns SQL_SUCCESS.
    const Case cases[] = {{32, "default"}, {8, "default"}, {7, "defaul"}, {1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bufferLength);
        char name[32];
        std::memset(name, 'x', sizeof name);
        SQLSMALLINT length = -1;
        EXPECT_EQ(SQLGetCursorName(hstmt, reinterpret_cast<SQLCHAR*>(name), c.bufferLength, &length), SQL_SUCCESS);
        EXPECT_STREQ(name, c.text);
        EXPECT_EQ(length, 7);
    }
    // Without a place for the length the name still arrives.
    char name[16];
    EXPECT_EQ(SQLGetCursorName(hstmt, reinterpret_cast<SQLCHAR*>(name), sizeof name, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(name, "default");
    // Cutting the name leaves no record.
    EXPECT_TRUE(stmt()->diag.rows.empty());
}

TEST_F(AttributesTest, EveryCallClearsTheRecordsOfTheHandleAndChecksIt) {
    // A record seeded on the statement must be gone after its next call.
    AppendDiagRow(stmt()->diag, "SQLFetch", "01000", -1, "earlier");
    EXPECT_EQ(SQLSetStmtAttr(hstmt, 12345, V(1), 0), SQL_ERROR);
    ASSERT_EQ(stmt()->diag.rows.size(), 1u);  // its own refusal alone
    EXPECT_STREQ(stmt()->diag.rows[0].sqlState, "HY092");
    AppendDiagRow(conn()->diag, "SQLDriverConnect", "01000", -1, "earlier");
    Out out;
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, out.ptr(), 0, nullptr), SQL_SUCCESS);
    // A successful call clears its handle's records as well.
    EXPECT_TRUE(conn()->diag.rows.empty());

    // A handle of the wrong kind, or a null one, is refused with SQL_INVALID_HANDLE before any
    // value is written.
    EXPECT_EQ(SQLGetStmtAttr(dbc, SQL_ATTR_QUERY_TIMEOUT, out.ptr(), 0, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLGetConnectAttr(hstmt, SQL_ATTR_AUTOCOMMIT, out.ptr(), 0, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLSetStmtAttr(nullptr, SQL_ATTR_QUERY_TIMEOUT, V(1), 0), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLGetCursorName(nullptr, nullptr, 0, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLSetCursorName(dbc, nullptr, 0), SQL_INVALID_HANDLE);
    // 4 bytes are the autocommit value; the invalid-handle calls after it wrote nothing.
    EXPECT_EQ(out.Written(), 4);  // only the autocommit read wrote
}

}  // namespace
