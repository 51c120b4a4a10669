// Descriptor fields: SQLGetDescField(W) over the four descriptors, the header setters behind the
// statement attributes, the ARD record setter that column binding uses, and the result column reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/response.h"
#include "common/strings.h"
#include "core/descfields.h"
#include "core/entry.h"
#include "core/handles.h"
#include "handle_fixture.h"

namespace {

// Every read buffer is preset to this byte so that Written and ExpectWidth can tell which bytes a
// getter changed.
constexpr unsigned char kFill = 0xAB;

struct DescFieldsTest : HandleFixture {
    // Any type other than the first three is taken as the IPD.
    Desc* desc(int16_t type) {
        switch (type) {
            case kDescARD: return &stmt()->ard;
            case kDescIRD: return &stmt()->ird;
            case kDescAPD: return &stmt()->apd;
            default: return &stmt()->ipd;
        }
    }

    // Four columns: a signed BIGINT, a DOUBLE, a VARCHAR of unknown nullability and a column named
    // "null" (a name like any other).
    void InstallColumns() {
        // The third column sets no type and has an isNullable of 5, outside 0 and 1; the tests
        // below expect SQL_VARCHAR and SQL_NULLABLE_UNKNOWN for it.
        auto* rs = new SQLResponse();
        ColumnMeta id = newColumnMeta(u"id");
        id.columnType = SQL_BIGINT;
        id.isSigned = true;
        id.displaySize = 20;
        id.precision = 19;
        id.isNullable = 0;
        id.columnTypeName = "BIGINT";
        id.tableName = "orders";
        id.autoIncrement = true;
        ColumnMeta price = newColumnMeta(u"price");
        price.columnType = SQL_DOUBLE;
        price.isSigned = true;
        price.displaySize = 24;
        price.precision = 15;
        price.scale = 3;
        price.isNullable = 1;
        ColumnMeta note = newColumnMeta(u"n\u00f6te");
        note.displaySize = 100;
        note.isNullable = 5;
        note.caseSensitive = true;
        ColumnMeta odd = newColumnMeta(u"null");
        rs->columnMetas = {id, price, note, odd};
        // One row so the result set has data; the descriptor tests read only the column metadata.
        rs->appendRow({"1", "2.5", "x", "y"});
        InstallResultSet(stmt(), rs);
    }

    // Binds a column the way SQLBindCol does: a new ARD record filled through the record setter.
    DescItem* Bind(int16_t column, SQLSMALLINT cType, void* buffer, SQLLEN bufferLength, SQLLEN* indicator) {
        // Setting the fields through the item pointer works before the item is attached; later
        // calls pass a null item and reach the record by column number.
        auto* item = new DescItem();
        InitARDItem(*item, column);
        Desc* ard = &stmt()->ard;
        _SQLSetARDItemField(ard, item, column, SQL_DESC_DATA_PTR, reinterpret_cast<intptr_t>(buffer), 0);
        _SQLSetARDItemField(ard, item, column, SQL_DESC_CONCISE_TYPE, cType, 0);
        _SQLSetARDItemField(ard, item, column, SQL_DESC_LENGTH, static_cast<intptr_t>(bufferLength), 0);
        _SQLSetARDItemField(ard, item, column, SQL_DESC_OCTET_LENGTH_PTR, reinterpret_cast<intptr_t>(indicator), 0);
        _SQLAttachARDItem(ard, item);
        return item;
    }
};

// Reads a field into a filled 8-byte buffer, so that the bytes a getter writes show its width.
struct Read {
    SQLRETURN rc;
    unsigned char bytes[16];
    // Reads the first width bytes as a signed value of that width, so a two-byte -1 comes back as
    // -1 and not 65535.
    int64_t As(int width) const {
        if (width == 2) {
            int16_t v;
            std::memcpy(&v, bytes, 2);
            return v;
        }
        if (width == 4) {
            int32_t v;
            std::memcpy(&v, bytes, 4);
            return v;
        }
        int64_t v;
        std::memcpy(&v, bytes, 8);
        return v;
    }
    // The number of leading bytes the getter changed (0 when it wrote nothing).
    int Written() const {
        int n = 0;
        for (int i = 0; i < 16; ++i) {
            if (bytes[i] != kFill) n = i + 1;
        }
        return n;
    }
};

// The SQLSTATE of a descriptor's first record.
std::string DescState(SQLHDESC d) {
    SQLCHAR state[6] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // Only the state is wanted, so no message buffer is passed; SQL_NO_DATA means no record was
    // posted.
    if (SQLGetDiagRec(SQL_HANDLE_DESC, d, 1, state, &native, nullptr, 0, &length) == SQL_NO_DATA) return "none";
    return reinterpret_cast<const char*>(state);
}

Read GetField(SQLHDESC d, SQLSMALLINT rec, SQLSMALLINT field, bool wide = false) {
    Read r;
    std::memset(r.bytes, kFill, sizeof r.bytes);
    // The length is preset but never checked here; the width checks rely on the fill bytes
    // instead.
    SQLINTEGER length = -7;
    r.rc = wide ? SQLGetDescFieldW(d, rec, field, r.bytes, sizeof r.bytes, &length)
                : SQLGetDescField(d, rec, field, r.bytes, sizeof r.bytes, &length);
    return r;
}

// Bytes a field written as `width` changes for `value` (a zero high part stays zero, so all width
// bytes differ from the fill).
void ExpectWidth(const Read& r, int width, int64_t value) {
    EXPECT_EQ(r.rc, SQL_SUCCESS);
    EXPECT_EQ(r.As(width), value);
    // Bytes past the width must keep the fill, so an 8-byte write for a 2-byte field fails even
    // when the value matches.
    for (int i = width; i < 16; ++i) EXPECT_EQ(r.bytes[i], kFill) << "byte " << i << " past the width " << width;
}

TEST_F(DescFieldsTest, NewHeadersAnswerTheirInitialValuesAtTheirWidths) {
    struct Case {
        int16_t desc;
        SQLSMALLINT field;
        int64_t value;
        int width;
    };
    // Widths follow the field types: two bytes for SQLSMALLINT fields such as COUNT and
    // ALLOC_TYPE, four for BIND_TYPE, eight for ARRAY_SIZE and every pointer. Fresh ARD and APD
    // hold an array size of 1, and every descriptor starts with count 0.
    const Case cases[] = {
        {kDescARD, SQL_DESC_ARRAY_SIZE, 1, 8},  {kDescARD, SQL_DESC_BIND_TYPE, 0, 4},
        {kDescARD, SQL_DESC_COUNT, 0, 2},       {kDescARD, SQL_DESC_ALLOC_TYPE, 1, 2},
        {kDescARD, SQL_DESC_ARRAY_STATUS_PTR, 0, 8}, {kDescARD, SQL_DESC_BIND_OFFSET_PTR, 0, 8},
        {kDescAPD, SQL_DESC_ARRAY_SIZE, 1, 8},  {kDescAPD, SQL_DESC_COUNT, 0, 2},
        {kDescIRD, SQL_DESC_COUNT, 0, 2},       {kDescIRD, SQL_DESC_ALLOC_TYPE, 1, 2},
        {kDescIRD, SQL_DESC_ROWS_PROCESSED_PTR, 0, 8}, {kDescIPD, SQL_DESC_COUNT, 0, 2},
        {kDescIPD, SQL_DESC_ALLOC_TYPE, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "desc " << c.desc << " field " << c.field);
        ExpectWidth(GetField(desc(c.desc), 0, c.field), c.width, c.value);
    }
}

TEST_F(DescFieldsTest, DispatchTableRefusesOrIgnoresFieldsOutsideADescriptor) {
    InstallColumns();
    struct Case {
        int16_t desc;
        SQLSMALLINT rec;
        SQLSMALLINT field;
        const char* state;  // null: SQL_SUCCESS
        bool writes;
    };
    // A header field that a descriptor lacks succeeds and writes nothing. A record field that its
    // descriptor lacks, or an unknown field, is HY091. A record field asked at record 0 is 07009.
    const Case cases[] = {
        {kDescIRD, 0, SQL_DESC_ARRAY_SIZE, nullptr, false},          // nothing
        {kDescIPD, 0, SQL_DESC_BIND_TYPE, nullptr, false},           // nothing
        {kDescARD, 0, SQL_DESC_ROWS_PROCESSED_PTR, nullptr, false},  // nothing
        {kDescARD, 1, SQL_DESC_NAME, "HY091", false},                // invalid field
        {kDescIRD, 1, SQL_DESC_DATA_PTR, "HY091", false},            // invalid field
        {kDescIPD, 1, SQL_DESC_LABEL, "HY091", false},               // invalid field
        {kDescARD, 1, SQL_DESC_PARAMETER_TYPE, "HY091", false},      // invalid field
        {kDescARD, 0, SQL_DESC_UPDATABLE, "HY091", false},           // unknown field
        {kDescIRD, 1, SQL_DESC_MAXIMUM_SCALE, "HY091", false},       // unknown field
        {kDescIRD, 0, SQL_DESC_NAME, "07009", false},                // record 0
        {kDescIRD, 4, SQL_DESC_TYPE, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "desc " << c.desc << " rec " << c.rec << " field " << c.field);
        Read r = GetField(desc(c.desc), c.rec, c.field);
        EXPECT_EQ(r.rc, c.state == nullptr ? SQL_SUCCESS : SQL_ERROR);
        // Checks only whether anything was written, since the one written value here is tested
        // elsewhere.
        EXPECT_EQ(r.Written() > 0, c.writes);
        if (c.state != nullptr) {
            EXPECT_EQ(DescState(desc(c.desc)), c.state);
        }
    }
}

// Records run from 1 to SQL_DESC_COUNT: one inside the count answers its fields, a bound column its
// binding and a column that is not bound those of a fresh record; past the count there is no record
// (SQL_NO_DATA). Record 0 and fields that a descriptor does not have are refused whatever the count.
TEST_F(DescFieldsTest, RecordsInsideTheCountAnswerAndPastItThereAreNone) {
    InstallColumns();
    // Binding columns 1 and 3 leaves column 2 unbound but inside the ARD count.
    int32_t first = 0, third = 0;
    SQLLEN indicator = 0;
    Bind(1, SQL_C_LONG, &first, 4, &indicator);
    Bind(3, SQL_C_LONG, &third, 4, nullptr);
    struct Case {
        int16_t desc;
        SQLSMALLINT rec;
        SQLSMALLINT field;
        SQLRETURN rc;
        const char* state;  // for SQL_ERROR
        int64_t value;      // for SQL_SUCCESS, at `width` bytes
        int width;
    };
    // The ARD count is the highest bound column, 3, and the IRD count is the four result columns.
    // The field check comes first: ARD record 5 with NAME is HY091, not SQL_NO_DATA. IRD record 5
    // with NAME is SQL_NO_DATA because NAME is an IRD field. Record 0 or -1 is 07009 before any
    // count check.
    const Case cases[] = {
        {kDescARD, 0, SQL_DESC_COUNT, SQL_SUCCESS, nullptr, 3, 2},
        {kDescARD, 1, SQL_DESC_CONCISE_TYPE, SQL_SUCCESS, nullptr, SQL_C_LONG, 2},
        {kDescARD, 2, SQL_DESC_CONCISE_TYPE, SQL_SUCCESS, nullptr, SQL_C_DEFAULT, 2},  // not bound
        {kDescARD, 2, SQL_DESC_TYPE, SQL_SUCCESS, nullptr, SQL_C_DEFAULT, 2},
        {kDescARD, 2, SQL_DESC_DATA_PTR, SQL_SUCCESS, nullptr, 0, 8},
        {kDescARD, 2, SQL_DESC_OCTET_LENGTH_PTR, SQL_SUCCESS, nullptr, 0, 8},
        {kDescARD, 2, SQL_DESC_INDICATOR_PTR, SQL_SUCCESS, nullptr, 0, 8},
        {kDescARD, 2, SQL_DESC_OCTET_LENGTH, SQL_SUCCESS, nullptr, 0, 8},
        {kDescARD, 3, SQL_DESC_DATA_PTR, SQL_SUCCESS, nullptr, reinterpret_cast<int64_t>(&third), 8},
        {kDescARD, 4, SQL_DESC_TYPE, SQL_NO_DATA, nullptr, 0, 0},  // past the count
        {kDescARD, 5, SQL_DESC_DATA_PTR, SQL_NO_DATA, nullptr, 0, 0},
        {kDescARD, 0, SQL_DESC_TYPE, SQL_ERROR, "07009", 0, 0},
        {kDescARD, -1, SQL_DESC_TYPE, SQL_ERROR, "07009", 0, 0},
        {kDescARD, 2, SQL_DESC_NAME, SQL_ERROR, "HY091", 0, 0},
        {kDescARD, 5, SQL_DESC_NAME, SQL_ERROR, "HY091", 0, 0},
        {kDescIRD, 4, SQL_DESC_TYPE, SQL_SUCCESS, nullptr, SQL_VARCHAR, 2},
        {kDescIRD, 5, SQL_DESC_TYPE, SQL_NO_DATA, nullptr, 0, 0},  // one past the last column
        {kDescIRD, 5, SQL_DESC_NAME, SQL_NO_DATA, nullptr, 0, 0},
        {kDescIRD, 0, SQL_DESC_TYPE, SQL_ERROR, "07009", 0, 0},
        {kDescIRD, 5, SQL_DESC_DATA_PTR, SQL_ERROR, "HY091", 0, 0},
        {kDescAPD, 1, SQL_DESC_TYPE, SQL_NO_DATA, nullptr, 0, 0},  // the parameter descriptors hold none
        {kDescIPD, 1, SQL_DESC_TYPE, SQL_NO_DATA, nullptr, 0, 0},
        {kDescIPD, 0, SQL_DESC_TYPE, SQL_ERROR, "07009", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "desc " << c.desc << " rec " << c.rec << " field " << c.field);
        Read r = GetField(desc(c.desc), c.rec, c.field);
        EXPECT_EQ(r.rc, c.rc);
        if (c.rc == SQL_SUCCESS) {
            ExpectWidth(r, c.width, c.value);
        } else {
            // A refused or missing record writes nothing, and SQL_NO_DATA posts no diagnostic
            // record.
            EXPECT_EQ(r.Written(), 0);
            EXPECT_EQ(DescState(desc(c.desc)), c.state == nullptr ? "none" : c.state);
        }
    }
    // Without a result set the result descriptor counts no column.
    ClearIRD(stmt()->ird);
    EXPECT_EQ(GetField(&stmt()->ird, 1, SQL_DESC_TYPE).rc, SQL_NO_DATA);
}

TEST_F(DescFieldsTest, ResultColumnFieldsNarrowAndWide) {
    InstallColumns();
    struct Case {
        SQLSMALLINT rec;
        SQLSMALLINT field;
        int64_t narrow;
        int64_t wide;
        int width;
    };
    // Narrow and wide answers match except for the octet length of a text column. Display size 100
    // gives 300 bytes narrow (three per character) and 200 wide (two per unit); BIGINT's octet
    // length is its 8 bytes. The DOUBLE column's radix is 2 and the others' 10.
    const Case cases[] = {
        {1, SQL_DESC_CONCISE_TYPE, SQL_BIGINT, SQL_BIGINT, 2},
        {1, SQL_DESC_TYPE, SQL_BIGINT, SQL_BIGINT, 2},
        {1, SQL_DESC_DISPLAY_SIZE, 20, 20, 8},
        {1, SQL_DESC_LENGTH, 19, 19, 8},
        {1, SQL_DESC_OCTET_LENGTH, 8, 8, 8},
        {3, SQL_DESC_LENGTH, 100, 100, 8},
        {3, SQL_DESC_OCTET_LENGTH, 300, 200, 8},
        {2, SQL_DESC_PRECISION, 15, 15, 2},
        {2, SQL_DESC_SCALE, 3, 3, 2},
        {1, SQL_DESC_UNSIGNED, 0, 0, 2},
        {3, SQL_DESC_UNSIGNED, 1, 1, 2},
        {2, SQL_DESC_FIXED_PREC_SCALE, 0, 0, 2},
        {1, SQL_DESC_FIXED_PREC_SCALE, 1, 1, 2},
        {2, SQL_DESC_NUM_PREC_RADIX, 2, 2, 4},
        {1, SQL_DESC_NUM_PREC_RADIX, 10, 10, 4},
        {3, SQL_DESC_NUM_PREC_RADIX, 10, 10, 4},
        {1, SQL_DESC_AUTO_UNIQUE_VALUE, 1, 1, 4},
        {3, SQL_DESC_CASE_SENSITIVE, 1, 1, 4},
        {1, SQL_DESC_SEARCHABLE, SQL_PRED_SEARCHABLE, SQL_PRED_SEARCHABLE, 2},
        {1, SQL_DESC_NULLABLE, SQL_NO_NULLS, SQL_NO_NULLS, 2},
        {2, SQL_DESC_NULLABLE, SQL_NULLABLE, SQL_NULLABLE, 2},
        {3, SQL_DESC_NULLABLE, SQL_NULLABLE_UNKNOWN, SQL_NULLABLE_UNKNOWN, 2},
        {1, SQL_DESC_DATETIME_INTERVAL_PRECISION, 0, 0, 4},
        {1, SQL_DESC_DATETIME_INTERVAL_CODE, 0, 0, 2},
        {1, SQL_DESC_ROWVER, 0, 0, 2},
        {1, SQL_DESC_UNNAMED, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "rec " << c.rec << " field " << c.field);
        ExpectWidth(GetField(&stmt()->ird, c.rec, c.field), c.width, c.narrow);
        ExpectWidth(GetField(&stmt()->ird, c.rec, c.field, true), c.width, c.wide);
    }
    // The result count is the four installed columns, answered at two bytes.
    ExpectWidth(GetField(&stmt()->ird, 0, SQL_DESC_COUNT), 2, 4);
}

TEST_F(DescFieldsTest, ResultColumnTextsNarrowAndWide) {
    InstallColumns();
    struct Case {
        SQLSMALLINT rec;
        SQLSMALLINT field;
        std::string text;  // UTF-8
    };
    const Case cases[] = {
        {1, SQL_DESC_NAME, "id"},           {1, SQL_DESC_BASE_COLUMN_NAME, "id"},
        {3, SQL_DESC_NAME, "n\xc3\xb6te"},  {4, SQL_DESC_NAME, "null"},
        {1, SQL_DESC_TYPE_NAME, "BIGINT"},  {1, SQL_DESC_LOCAL_TYPE_NAME, "BIGINT"},
        {1, SQL_DESC_TABLE_NAME, "orders"}, {1, SQL_DESC_BASE_TABLE_NAME, "orders"},
        {1, SQL_DESC_SCHEMA_NAME, ""},      {1, SQL_DESC_CATALOG_NAME, ""},
        {1, SQL_DESC_LABEL, "id"},          {2, SQL_DESC_LITERAL_PREFIX, "\""},
        {2, SQL_DESC_LITERAL_SUFFIX, "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "rec " << c.rec << " field " << c.field);
        char narrow[64];
        SQLINTEGER length = -1;
        // The narrow length counts the UTF-8 bytes without the terminator; the third column's name
        // takes 5 bytes for 4 characters.
        EXPECT_EQ(SQLGetDescField(&stmt()->ird, c.rec, c.field, narrow, sizeof narrow, &length), SQL_SUCCESS);
        EXPECT_EQ(std::string(narrow), c.text);
        EXPECT_EQ(length, static_cast<SQLINTEGER>(c.text.size()));

        char16_t wide[64];
        length = -1;
        EXPECT_EQ(SQLGetDescFieldW(&stmt()->ird, c.rec, c.field, wide, sizeof wide, &length), SQL_SUCCESS);
        std::u16string expected = WidenString(c.text);
        EXPECT_EQ(std::u16string(wide), expected);
        // Twice the number of UTF-16 units, terminator excluded.
        EXPECT_EQ(length, static_cast<SQLINTEGER>(2 * expected.size()));  // bytes
    }
}

TEST_F(DescFieldsTest, ResultColumnTextCutToTheBufferKeepsItsWholeLength) {
    InstallColumns();
    // Four bytes hold three characters and the terminator, so "price" is cut to "pri" while the
    // length still reports all 5.
    char narrow[4];
    SQLINTEGER length = 0;
    EXPECT_EQ(SQLGetDescField(&stmt()->ird, 2, SQL_DESC_NAME, narrow, sizeof narrow, &length), SQL_SUCCESS);
    EXPECT_STREQ(narrow, "pri");
    EXPECT_EQ(length, 5);
    // The narrow copy reports no cut: SQL_SUCCESS and no diagnostic record.
    EXPECT_TRUE(stmt()->diag.rows.empty());

    char16_t wide[4];
    // Four units hold three and the terminator; the full length is 5 units times 2 bytes, 10.
    EXPECT_EQ(SQLGetDescFieldW(&stmt()->ird, 2, SQL_DESC_NAME, wide, sizeof wide, &length), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(wide), u"pri");
    EXPECT_EQ(length, 10);
    ASSERT_EQ(stmt()->diag.rows.size(), 1u);  // the wide copy reports the cut on the statement
    EXPECT_STREQ(stmt()->diag.rows[0].sqlState, "01004");
}

TEST_F(DescFieldsTest, ColumnAttributeFormWritesEveryNumberAsSqllenAndLengthsAs16Bits) {
    InstallColumns();
    stmt()->ird.result->columnMetas[2].columnType = SQL_WVARCHAR;  // a negative type code
    // The pattern fills every byte of number, so an exact match shows each answer wrote all eight
    // bytes, negative type codes sign-extended.
    SQLLEN number = 0x5555555555555555;
    // The argument before the last picks the text encoding of the answer: with 1, lengths are
    // UTF-8 bytes; with 0, UTF-16 bytes.
    EXPECT_EQ(_SQLGetIRDItemField(&stmt()->ird, nullptr, 3, SQL_DESC_CONCISE_TYPE, &number, 0, nullptr, 1, 64),
              SQL_SUCCESS);
    EXPECT_EQ(number, SQL_WVARCHAR);
    EXPECT_EQ(_SQLGetIRDItemField(&stmt()->ird, nullptr, 3, SQL_DESC_COUNT, &number, 0, nullptr, 1, 64),
              SQL_SUCCESS);
    EXPECT_EQ(number, 4);
    // With 0 the column length is 200, the UTF-16 octet length of the 100-character column.
    EXPECT_EQ(_SQLGetIRDItemField(&stmt()->ird, nullptr, 3, SQL_COLUMN_LENGTH, &number, 0, nullptr, 0, 64),
              SQL_SUCCESS);
    EXPECT_EQ(number, 200);

    // A text asked without a buffer still reports its length, here in bytes of UTF-16.
    SQLSMALLINT length = -1;
    // The four-character name takes 8 bytes of UTF-16 but 5 of UTF-8 because of its one two-byte
    // character.
    EXPECT_EQ(_SQLGetIRDItemField(&stmt()->ird, nullptr, 3, SQL_DESC_NAME, nullptr, 0, &length, 0), SQL_SUCCESS);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(_SQLGetIRDItemField(&stmt()->ird, nullptr, 3, SQL_DESC_NAME, nullptr, 0, &length, 1), SQL_SUCCESS);
    EXPECT_EQ(length, 5);  // UTF-8 bytes
    // A number has nowhere to go without a buffer.
    EXPECT_EQ(_SQLGetIRDItemField(&stmt()->ird, nullptr, 3, SQL_DESC_TYPE, nullptr, 0, &length, 1), SQL_ERROR);
    // PARAMETER_TYPE is no field of the result descriptor, so it fails even with a buffer.
    EXPECT_EQ(_SQLGetIRDItemField(&stmt()->ird, nullptr, 3, SQL_DESC_PARAMETER_TYPE, &number, 0, &length, 1),
              SQL_ERROR);
}

TEST_F(DescFieldsTest, BoundRecordAnswersItsBindingAtTheFieldWidths) {
    // A length above 65535 shows which fields keep the full value and which are cut to 16 bits.
    std::vector<char> buffer(70000);
    SQLLEN indicator = 0;
    Bind(2, SQL_C_CHAR, buffer.data(), 70000, &indicator);
    Read r = GetField(&stmt()->ard, 2, SQL_DESC_DATA_PTR);
    EXPECT_EQ(r.rc, SQL_SUCCESS);
    EXPECT_EQ(r.As(8), reinterpret_cast<int64_t>(buffer.data()));
    r = GetField(&stmt()->ard, 2, SQL_DESC_OCTET_LENGTH_PTR);
    EXPECT_EQ(r.As(8), reinterpret_cast<int64_t>(&indicator));
    ExpectWidth(GetField(&stmt()->ard, 2, SQL_DESC_INDICATOR_PTR), 8, 0);  // SQLBindCol leaves it null
    ExpectWidth(GetField(&stmt()->ard, 2, SQL_DESC_OCTET_LENGTH), 8, 70000);
    ExpectWidth(GetField(&stmt()->ard, 2, SQL_DESC_LENGTH), 8, 70000);
    // The two-byte PRECISION answers the low 16 bits of the length: 70000 minus 65536 is 4464.
    ExpectWidth(GetField(&stmt()->ard, 2, SQL_DESC_PRECISION), 2, static_cast<int16_t>(70000 & 0xffff));
    ExpectWidth(GetField(&stmt()->ard, 2, SQL_DESC_CONCISE_TYPE), 2, SQL_C_CHAR);
    ExpectWidth(GetField(&stmt()->ard, 2, SQL_DESC_TYPE), 2, SQL_C_CHAR);
    ExpectWidth(GetField(&stmt()->ard, 2, SQL_DESC_DATETIME_INTERVAL_CODE), 2, 0);
    ExpectWidth(GetField(&stmt()->ard, 2, SQL_DESC_SCALE), 2, 0);
    ExpectWidth(GetField(&stmt()->ard, 2, SQL_DESC_NUM_PREC_RADIX), 4, 0);
    // The count follows the highest bound column, here 2.
    ExpectWidth(GetField(&stmt()->ard, 0, SQL_DESC_COUNT), 2, 2);
}

TEST_F(DescFieldsTest, RecordSetterKeepsTheTypeFieldsConsistent) {
    // The item bound to column 1; the setter calls below pass a null item and reach it by record
    // number, changing this same object.
    DescItem* item = Bind(1, SQL_C_DEFAULT, nullptr, 0, nullptr);
    Desc* ard = &stmt()->ard;
    struct Case {
        SQLSMALLINT field;
        intptr_t value;
        int16_t type, concise, code;
    };
    // The cases run in order, each starting from what the one before left. A concise datetime or
    // interval type sets the verbose type and its code; the old SQL_C_DATE becomes
    // SQL_C_TYPE_DATE. A verbose type with a code yields the concise type. A refused value still
    // returns SQL_SUCCESS and changes nothing.
    const Case cases[] = {
        {SQL_DESC_CONCISE_TYPE, SQL_C_TYPE_TIMESTAMP, SQL_DATETIME, SQL_C_TYPE_TIMESTAMP, 3},
        {SQL_DESC_CONCISE_TYPE, SQL_C_INTERVAL_MONTH, SQL_INTERVAL, SQL_C_INTERVAL_MONTH, 2},
        {SQL_DESC_CONCISE_TYPE, SQL_C_SLONG, SQL_C_SLONG, SQL_C_SLONG, 0},
        {SQL_DESC_CONCISE_TYPE, SQL_C_GUID, SQL_C_SLONG, SQL_C_SLONG, 0},  // refused: unchanged
        {SQL_DESC_CONCISE_TYPE, SQL_C_BINARY, SQL_C_BINARY, SQL_C_BINARY, 0},
        {SQL_DESC_CONCISE_TYPE, SQL_C_DATE, SQL_DATETIME, SQL_C_TYPE_DATE, 1},
        {SQL_DESC_CONCISE_TYPE, SQL_C_SLONG, SQL_C_SLONG, SQL_C_SLONG, 0},
        {SQL_DESC_DATETIME_INTERVAL_CODE, 2, SQL_C_SLONG, SQL_C_SLONG, 2},
        {SQL_DESC_TYPE, SQL_DATETIME, SQL_DATETIME, SQL_C_TYPE_TIME, 2},
        {SQL_DESC_DATETIME_INTERVAL_CODE, 0, SQL_DATETIME, SQL_C_TYPE_TIME, 0},
        {SQL_DESC_TYPE, SQL_INTERVAL, SQL_DATETIME, SQL_C_TYPE_TIME, 0},  // refused: no interval code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "field " << c.field << " value " << c.value);
        EXPECT_EQ(_SQLSetARDItemField(ard, nullptr, 1, c.field, c.value, 0), SQL_SUCCESS);
        EXPECT_EQ(item->type, c.type);
        EXPECT_EQ(item->conciseType, c.concise);
        EXPECT_EQ(item->intervalCode, c.code);
    }
    // A new binding with a refused C type keeps SQL_C_DEFAULT.
    DescItem* guid = Bind(2, SQL_C_GUID, nullptr, 0, nullptr);
    EXPECT_EQ(guid->conciseType, SQL_C_DEFAULT);

    // The low 16 bits are 0x8005, 32773, which as a signed 16-bit value is 32773 minus 65536,
    // -32763.
    EXPECT_EQ(_SQLSetARDItemField(ard, nullptr, 1, SQL_DESC_PRECISION, 0x18005, 0), SQL_SUCCESS);
    EXPECT_EQ(item->length, -32763);  // the low 16 bits, sign-extended
    // PRECISION and OCTET_LENGTH both land in the length field, each cut to its own width.
    EXPECT_EQ(_SQLSetARDItemField(ard, nullptr, 1, SQL_DESC_OCTET_LENGTH, 0x100000010LL, 0), SQL_SUCCESS);
    EXPECT_EQ(item->length, 16);  // the low 32 bits
    EXPECT_EQ(_SQLSetARDItemField(ard, nullptr, 1, SQL_DESC_SCALE, 4, 0), SQL_SUCCESS);
    EXPECT_EQ(item->scale, 4);
    // NAME and NULLABLE cannot be set on an ARD record, and record 9 has no binding.
    EXPECT_EQ(_SQLSetARDItemField(ard, nullptr, 1, SQL_DESC_NAME, 0, 0), SQL_ERROR);
    EXPECT_EQ(_SQLSetARDItemField(ard, nullptr, 1, SQL_DESC_NULLABLE, 0, 0), SQL_ERROR);
    EXPECT_EQ(_SQLSetARDItemField(ard, nullptr, 9, SQL_DESC_SCALE, 4, 0), SQL_ERROR);  // no such record
}

TEST_F(DescFieldsTest, HeaderSettersTable) {
    struct Case {
        int16_t desc;
        SQLSMALLINT field;
        SQLRETURN rc;
    };
    // Each setter takes 16 for every field. COUNT is refused on all four. The ARD takes the array,
    // status, offset and bind-type fields; the IRD only the status and rows-processed pointers;
    // the IPD rows-processed and alloc type.
    const Case cases[] = {
        {kDescARD, SQL_DESC_ARRAY_SIZE, SQL_SUCCESS},        {kDescARD, SQL_DESC_ARRAY_STATUS_PTR, SQL_SUCCESS},
        {kDescARD, SQL_DESC_BIND_OFFSET_PTR, SQL_SUCCESS},   {kDescARD, SQL_DESC_BIND_TYPE, SQL_SUCCESS},
        {kDescARD, SQL_DESC_COUNT, SQL_ERROR},               {kDescARD, SQL_DESC_ROWS_PROCESSED_PTR, SQL_ERROR},
        {kDescAPD, SQL_DESC_ARRAY_SIZE, SQL_SUCCESS},        {kDescAPD, SQL_DESC_COUNT, SQL_ERROR},
        {kDescIRD, SQL_DESC_ARRAY_STATUS_PTR, SQL_SUCCESS},  {kDescIRD, SQL_DESC_ROWS_PROCESSED_PTR, SQL_SUCCESS},
        {kDescIRD, SQL_DESC_ARRAY_SIZE, SQL_ERROR},          {kDescIRD, SQL_DESC_COUNT, SQL_ERROR},
        {kDescIPD, SQL_DESC_ROWS_PROCESSED_PTR, SQL_SUCCESS}, {kDescIPD, SQL_DESC_ALLOC_TYPE, SQL_SUCCESS},
        {kDescIPD, SQL_DESC_COUNT, SQL_ERROR},               {kDescIPD, SQL_DESC_BIND_TYPE, SQL_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "desc " << c.desc << " field " << c.field);
        Desc* d = desc(c.desc);
        SQLRETURN rc;
        switch (c.desc) {
            case kDescARD: rc = _SQLSetARDField(d, c.field, 16, 0); break;
            case kDescAPD: rc = _SQLSetAPDField(d, c.field, 16, 0); break;
            case kDescIRD: rc = _SQLSetIRDField(d, c.field, 16, 0); break;
            default: rc = _SQLSetIPDField(d, c.field, 16, 0); break;
        }
        EXPECT_EQ(rc, c.rc);
    }
    EXPECT_EQ(stmt()->ard.arraySize, 16);
    EXPECT_EQ(stmt()->ard.bindType, 16);
    EXPECT_EQ(stmt()->ard.count, 0);
    // A pointer field keeps the given value as the address itself; nothing is read through it.
    EXPECT_EQ(stmt()->ipd.rowsProcessedPtr, reinterpret_cast<SQLULEN*>(16));
    // Reading a header field with no value buffer fails.
    EXPECT_EQ(_SQLGetARDField(&stmt()->ard, SQL_DESC_ARRAY_SIZE, nullptr, 0, nullptr), SQL_ERROR);
}

TEST_F(DescFieldsTest, GetDescFieldClearsTheStatementsRecordsAndRefusesBadHandles) {
    // A diagnostic record left on the statement by an earlier call.
    AppendDiagRow(stmt()->diag, "SQLFetch", "01000", -1, "earlier");
    ExpectWidth(GetField(&stmt()->ard, 0, SQL_DESC_COUNT), 2, 0);
    // A successful read clears the statement's earlier records.
    EXPECT_TRUE(stmt()->diag.rows.empty());

    SQLINTEGER value = 0;
    EXPECT_EQ(SQLGetDescField(nullptr, 0, SQL_DESC_COUNT, &value, 0, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLGetDescField(&stmt()->ard, 0, SQL_DESC_COUNT, nullptr, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(DescState(&stmt()->ard), "HY009");  // no value buffer
    // A statement or connection handle is not a descriptor, whatever its first bytes say.
    EXPECT_EQ(SQLGetDescField(hstmt, 0, SQL_DESC_COUNT, &value, 0, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLGetDescField(dbc, 0, SQL_DESC_COUNT, &value, 0, nullptr), SQL_INVALID_HANDLE);
    // A descriptor that belongs to no statement is refused even with a valid descType, so the type
    // field alone does not make a handle valid.
    Desc loose;
    loose.descType = kDescARD;
    EXPECT_EQ(SQLGetDescField(&loose, 0, SQL_DESC_COUNT, &value, 0, nullptr), SQL_INVALID_HANDLE);
}

TEST_F(DescFieldsTest, SettingAndCopyingDescriptorsIsRefused) {
    // Descriptor fields cannot be set directly in either form, and the refused call leaves the
    // array size at its initial 1.
    EXPECT_EQ(SQLSetDescField(&stmt()->ard, 0, SQL_DESC_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(5), 0), SQL_ERROR);
    EXPECT_EQ(SQLSetDescFieldW(&stmt()->ard, 0, SQL_DESC_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(5), 0),
              SQL_ERROR);
    EXPECT_EQ(stmt()->ard.arraySize, 1);
    // Copying between descriptors is refused, and null handles give SQL_INVALID_HANDLE instead.
    EXPECT_EQ(SQLCopyDesc(&stmt()->ard, &stmt()->apd), SQL_ERROR);
    EXPECT_EQ(SQLCopyDesc(nullptr, nullptr), SQL_INVALID_HANDLE);
}

}  // namespace
