// SQLGetInfo's table of answers, the driver version text and SQLGetTypeInfo's result set.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/response.h"
#include "common/strings.h"
#include "core/entry.h"
#include "core/handles.h"
#include "core/info.h"
#include "handle_fixture.h"

namespace {

// The project version as the build passes it in, formatted independently of the driver.
std::string Version() {
    // 32 bytes cover the longest text, 22 characters for four 65535 parts; %02d pads each part to
    // at least two digits, with dots after the first two and the last two run together, so 2, 5,
    // 17, 3 give "02.05.1703".
    char text[32];
    std::snprintf(text, sizeof text, "%02d.%02d.%02d%02d", KV7_VERSION_MAJOR + 0, KV7_VERSION_MINOR + 0,
                  KV7_VERSION_PATCH + 0, KV7_VERSION_TWEAK + 0);
    return text;
}

// The form of a SQLGetInfo answer: a string, a 16-bit or a 32-bit integer, or a success that
// writes nothing.
enum class Kind { Text, U16, U32, Nothing };

// One expected answer; number is read only for the U16 and U32 kinds and text only for Text.
struct InfoCase {
    SQLUSMALLINT infoType;
    Kind kind;
    uint32_t number;
    std::string text;
};

// Every info type the driver answers (besides SQL_SERVER_NAME, which depends on the connection),
// by number.
const std::vector<InfoCase>& InfoCases() {
    // The static vector is built once, on first use, so Version() runs once. Both
    // EveryAnswerOfTheTable and HoldsExactlyTheKnownInfoTypes read this table, so an answer added
    // to the driver needs its row here or the scan test fails.
    static const std::vector<InfoCase> cases = {
        {2, Kind::Text, 0, "RUNEL"},
        {6, Kind::Text, 0, "kv7odbc.so"},
        {7, Kind::Text, 0, Version()},
        {14, Kind::Text, 0, "\\"},
        {16, Kind::Text, 0, ""},
        {39, Kind::Text, 0, ""},
        {41, Kind::Text, 0, ""},
        {42, Kind::Text, 0, ""},
        {17, Kind::Text, 0, "VRAX"},
        {18, Kind::Text, 0, "01.00.0000"},
        {19, Kind::Text, 0, "Y"},
        {25, Kind::Text, 0, "Y"},
        {36, Kind::Text, 0, "Y"},
        {38, Kind::Text, 0, "Y"},
        {87, Kind::Text, 0, "Y"},
        {90, Kind::Text, 0, "Y"},
        {103, Kind::Text, 0, "Y"},
        {111, Kind::Text, 0, "Y"},
        {20, Kind::Text, 0, "N"},
        {21, Kind::Text, 0, "N"},
        {73, Kind::Text, 0, "N"},
        {113, Kind::Text, 0, "N"},
        {10003, Kind::Text, 0, "N"},
        {29, Kind::Text, 0, "\""},
        {40, Kind::Text, 0, "procedure"},
        {45, Kind::Text, 0, "table"},
        {47, Kind::Text, 0, "default"},
        {77, Kind::Text, 0, "03.00"},
        {94, Kind::Text, 0, "_"},
        {0, Kind::U16, 0, ""},
        {9, Kind::U16, 0, ""},
        {22, Kind::U16, 0, ""},
        {34, Kind::U16, 0, ""},
        {46, Kind::U16, 0, ""},
        {84, Kind::U16, 0, ""},
        {85, Kind::U16, 0, ""},
        {97, Kind::U16, 0, ""},
        {98, Kind::U16, 0, ""},
        {99, Kind::U16, 0, ""},
        {100, Kind::U16, 0, ""},
        {101, Kind::U16, 0, ""},
        {106, Kind::U16, 0, ""},
        {114, Kind::U16, 0, ""},
        {15, Kind::U16, 1, ""},
        {23, Kind::U16, 1, ""},
        {24, Kind::U16, 1, ""},
        {75, Kind::U16, 1, ""},
        {88, Kind::U16, 1, ""},
        {1, Kind::U16, 2, ""},
        {28, Kind::U16, 2, ""},
        {74, Kind::U16, 2, ""},
        {93, Kind::U16, 3, ""},
        {32, Kind::U16, 63, ""},
        {35, Kind::U16, 63, ""},
        {10005, Kind::U16, 63, ""},
        {26, Kind::U32, 0, ""},
        {49, Kind::U32, 0, ""},
        {51, Kind::U32, 0, ""},
        {53, Kind::U32, 0, ""},
        {54, Kind::U32, 0, ""},
        {56, Kind::U32, 0, ""},
        {57, Kind::U32, 0, ""},
        {58, Kind::U32, 0, ""},
        {59, Kind::U32, 0, ""},
        {60, Kind::U32, 0, ""},
        {62, Kind::U32, 0, ""},
        {63, Kind::U32, 0, ""},
        {64, Kind::U32, 0, ""},
        {66, Kind::U32, 0, ""},
        {67, Kind::U32, 0, ""},
        {69, Kind::U32, 0, ""},
        {71, Kind::U32, 0, ""},
        {82, Kind::U32, 0, ""},
        {83, Kind::U32, 0, ""},
        {92, Kind::U32, 0, ""},
        {102, Kind::U32, 0, ""},
        {104, Kind::U32, 0, ""},
        {109, Kind::U32, 0, ""},
        {110, Kind::U32, 0, ""},
        {122, Kind::U32, 0, ""},
        {125, Kind::U32, 0, ""},
        {126, Kind::U32, 0, ""},
        {43, Kind::U32, 1, ""},
        {44, Kind::U32, SQL_SO_FORWARD_ONLY | SQL_SO_STATIC, ""},  // a static cursor scrolls
        {8, Kind::U32, 0x3F, ""},                                  // SQL_FETCH_DIRECTION: all but bookmarks
        {48, Kind::U32, 1, ""},
        {52, Kind::U32, 1, ""},
        {78, Kind::U32, 1, ""},
        {79, Kind::U32, 1, ""},
        {81, Kind::U32, 1, ""},
        {118, Kind::U32, 1, ""},
        {144, Kind::U32, 1, ""},
        {146, Kind::U32, 1, ""},
        {150, Kind::U32, 1, ""},
        {151, Kind::U32, 1, ""},
        {152, Kind::U32, 1, ""},
        {167, Kind::U32, SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE, ""},
        {168, Kind::U32, 1, ""},
        {155, Kind::U32, 7, ""},
        {72, Kind::U32, 8, ""},
        {95, Kind::U32, 15, ""},
        {165, Kind::U32, 15, ""},
        {91, Kind::U32, 29, ""},
        {159, Kind::U32, 63, ""},
        {169, Kind::U32, 64, ""},
        {115, Kind::U32, 127, ""},
        {164, Kind::U32, 255, ""},
        {161, Kind::U32, 1022, ""},
        {55, Kind::U32, 4104, ""},
        {61, Kind::U32, 4104, ""},
        {65, Kind::U32, 4104, ""},
        {68, Kind::U32, 4104, ""},
        {70, Kind::U32, 4104, ""},
        {50, Kind::U32, 7289, ""},
        {160, Kind::U32, 16007, ""},
        {119, Kind::U32, 0, ""},
        {123, Kind::U32, 0, ""},
        {124, Kind::U32, 0, ""},
        {173, Kind::U32, 0, ""},
        {180, Kind::Nothing, 0, ""},
        {1750, Kind::U32, 0, ""},
    };
    return cases;
}

struct InfoTest : HandleFixture {
    // Filling with 'Z' first means a missing terminator shows as trailing Zs in the returned
    // string. When the caller passes no length pointer, a local one is given, so the narrow call
    // always receives one.
    std::string NarrowInfo(SQLUSMALLINT type, SQLSMALLINT* length = nullptr) {
        char buffer[128];
        std::memset(buffer, 'Z', sizeof buffer);
        SQLSMALLINT own = -1;
        EXPECT_EQ(SQLGetInfo(dbc, type, buffer, sizeof buffer, length ? length : &own), SQL_SUCCESS);
        return buffer;
    }
    // sizeof buffer is 128 bytes for 64 char16_t, the byte count the wide call expects; the length
    // it reports is also in bytes.
    std::u16string WideInfo(SQLUSMALLINT type, SQLSMALLINT* length) {
        char16_t buffer[64];
        std::fill(std::begin(buffer), std::end(buffer), u'Z');
        EXPECT_EQ(SQLGetInfoW(dbc, type, buffer, sizeof buffer, length), SQL_SUCCESS);
        return buffer;
    }
};

// Reads each table row in the form its kind dictates. Text answers go through both the narrow and
// wide entries, with the wide length in bytes, so "Y" gives 1 and then 2.
TEST_F(InfoTest, EveryAnswerOfTheTable) {
    for (const InfoCase& c : InfoCases()) {
        SCOPED_TRACE("info type " + std::to_string(c.infoType));
        // Eight bytes preset to 0xAB reveal any write wider than the answer's type.
        unsigned char value[8];
        std::memset(value, 0xAB, sizeof value);
        // -7 is not a length any call should produce, so an untouched length can be recognized.
        SQLSMALLINT length = -7;
        switch (c.kind) {
            case Kind::Text: {
                EXPECT_EQ(NarrowInfo(c.infoType, &length), c.text);
                EXPECT_EQ(length, static_cast<SQLSMALLINT>(c.text.size()));
                EXPECT_EQ(WideInfo(c.infoType, &length), WidenString(c.text));
                EXPECT_EQ(length, static_cast<SQLSMALLINT>(2 * c.text.size()));  // bytes
                break;
            }
            case Kind::U16: {
                for (bool wide : {false, true}) {
                    std::memset(value, 0xAB, sizeof value);
                    // A buffer length of zero is passed on purpose: integer answers ignore it and
                    // must still be written in full.
                    EXPECT_EQ((wide ? SQLGetInfoW : SQLGetInfo)(dbc, c.infoType, value, 0, &length), SQL_SUCCESS);
                    SQLUSMALLINT n;
                    std::memcpy(&n, value, sizeof n);
                    EXPECT_EQ(n, c.number);
                    EXPECT_EQ(value[2], 0xAB);  // 16 bits written, no more
                    EXPECT_EQ(length, -7);      // the length is not touched
                }
                break;
            }
            case Kind::U32: {
                for (bool wide : {false, true}) {
                    std::memset(value, 0xAB, sizeof value);
                    EXPECT_EQ((wide ? SQLGetInfoW : SQLGetInfo)(dbc, c.infoType, value, 0, &length), SQL_SUCCESS);
                    SQLUINTEGER n;
                    std::memcpy(&n, value, sizeof n);
                    EXPECT_EQ(n, c.number);
                    // value[4] still holding 0xAB shows exactly four bytes were written.
                    EXPECT_EQ(value[4], 0xAB);
                    EXPECT_EQ(length, -7);
                }
                break;
            }
            case Kind::Nothing: {
                // This row's type succeeds without writing a byte or a length.
                EXPECT_EQ(SQLGetInfo(dbc, c.infoType, value, sizeof value, &length), SQL_SUCCESS);
                EXPECT_EQ(value[0], 0xAB);
                EXPECT_EQ(length, -7);
                break;
            }
        }
    }
    // None of the table's calls leave a diagnostic row behind.
    EXPECT_TRUE(conn()->diag.rows.empty());
}

// Tries all 65536 info type values with FindInfoAnswer and requires the answered set to equal the
// table plus SQL_SERVER_NAME, so any answer added to or removed from the driver without a table
// update fails here.
TEST(InfoTable, HoldsExactlyTheKnownInfoTypes) {
    std::set<unsigned> expected{SQL_SERVER_NAME};
    for (const InfoCase& c : InfoCases()) expected.insert(c.infoType);
    std::set<unsigned> found;
    for (unsigned type = 0; type <= 0xFFFF; ++type) {
        if (FindInfoAnswer(static_cast<uint16_t>(type)) != nullptr) found.insert(type);
    }
    EXPECT_EQ(found, expected);
}

// Reads some answers by their symbolic names, tying the table's numbers to the ODBC constants; the
// wide "N" for SQL_CATALOG_NAME is 2 bytes long.
TEST_F(InfoTest, IdentityTexts) {
    EXPECT_EQ(NarrowInfo(SQL_DBMS_NAME), "VRAX");
    EXPECT_EQ(NarrowInfo(SQL_DRIVER_NAME), "kv7odbc.so");
    EXPECT_EQ(NarrowInfo(SQL_DRIVER_ODBC_VER), "03.00");
    EXPECT_EQ(NarrowInfo(SQL_DRIVER_VER), Version());
    SQLSMALLINT length = 0;
    EXPECT_EQ(WideInfo(SQL_CATALOG_NAME, &length), u"N");
    EXPECT_EQ(length, 2);
}

// The server name is read from the connection at call time. It is empty while none is set and the
// stored text once one is set, and the wide call widens it from UTF-8: the two-byte "ô" sequence
// becomes one UTF-16 unit, so four characters give 8 bytes.
TEST_F(InfoTest, ServerNameComesFromTheConnection) {
    EXPECT_EQ(NarrowInfo(SQL_SERVER_NAME), "");
    conn()->server = DupNarrow("kv7.example.org");
    EXPECT_EQ(NarrowInfo(SQL_SERVER_NAME), "kv7.example.org");
    conn()->server = DupNarrow("h\xC3\xB4te");  // UTF-8 "hôte"
    SQLSMALLINT length = 0;
    EXPECT_EQ(WideInfo(SQL_SERVER_NAME, &length), u"h\u00F4te");
    EXPECT_EQ(length, 8);
}

// With a null buffer, an integer answer still succeeds and leaves the length untouched; a null
// length pointer is accepted too.
TEST_F(InfoTest, NumericAnswerWithoutBuffer) {
    SQLSMALLINT length = -7;
    EXPECT_EQ(SQLGetInfo(dbc, SQL_MAX_CONCURRENT_ACTIVITIES, nullptr, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(SQLGetInfo(dbc, SQL_STRING_FUNCTIONS, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(length, -7);
}

// Each refused type returns SQL_ERROR, writes neither buffer nor length, and leaves one HY096 row;
// that the count is one on every pass shows each call clears the earlier row first.
TEST_F(InfoTest, UnknownInfoTypeWritesNothingAndFails) {
    // SQL_MAX_COLUMN_NAME_LEN (30) and SQL_KEYWORDS (89) have no answer: a success would leave the caller
    // reading whatever its buffer held.
    for (SQLUSMALLINT type : {SQLUSMALLINT{3}, SQLUSMALLINT{30}, SQLUSMALLINT{89}, SQLUSMALLINT{65535}}) {
        for (bool wide : {false, true}) {
            char buffer[8];
            std::memset(buffer, 'Z', sizeof buffer);
            SQLSMALLINT length = -7;
            EXPECT_EQ((wide ? SQLGetInfoW : SQLGetInfo)(dbc, type, buffer, sizeof buffer, &length), SQL_ERROR);
            EXPECT_EQ(buffer[0], 'Z');
            EXPECT_EQ(length, -7);
            ASSERT_EQ(conn()->diag.rows.size(), 1u);
            EXPECT_STREQ(conn()->diag.rows[0].sqlState, "HY096");
        }
    }
    // The next call starts with a clean list.
    EXPECT_EQ(NarrowInfo(SQL_DBMS_NAME), "VRAX");
    EXPECT_TRUE(conn()->diag.rows.empty());
}

// "procedure" is 9 characters: a 4-byte buffer takes "pro" and the terminator, the call returns
// SQL_SUCCESS_WITH_INFO with state 01004, and length reports the full 9 so the caller can size a
// second call.
TEST_F(InfoTest, TextCutToTheBufferIsReported) {
    char narrow[4];
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLGetInfo(dbc, SQL_PROCEDURE_TERM, narrow, sizeof narrow, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(narrow, "pro");
    EXPECT_EQ(length, 9);  // the whole length
    ASSERT_EQ(conn()->diag.rows.size(), 1u);
    EXPECT_STREQ(conn()->diag.rows[0].sqlState, "01004");

    char16_t wide[4];
    // The wide call counts bytes: 4 char16_t hold "pro" and the terminator, and the full length is
    // 9 × 2 = 18.
    EXPECT_EQ(SQLGetInfoW(dbc, SQL_PROCEDURE_TERM, wide, sizeof wide, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::u16string(wide), u"pro");
    EXPECT_EQ(length, 18);
    ASSERT_EQ(conn()->diag.rows.size(), 1u);  // the earlier record was cleared by this call
    EXPECT_STREQ(conn()->diag.rows[0].sqlState, "01004");

    // Exactly enough room: no cut.
    char fits[10];
    // Ten bytes fit the 9 characters and the terminator, so there is no cut, and this successful
    // call clears the earlier 01004 row.
    EXPECT_EQ(SQLGetInfo(dbc, SQL_PROCEDURE_TERM, fits, sizeof fits, &length), SQL_SUCCESS);
    EXPECT_STREQ(fits, "procedure");
    EXPECT_TRUE(conn()->diag.rows.empty());
    // Only the length asked for: no cut either.
    EXPECT_EQ(SQLGetInfo(dbc, SQL_PROCEDURE_TERM, nullptr, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 9);
}

// A null length pointer does not stop the text from being written and terminated, narrow or wide.
TEST_F(InfoTest, TextArrivesWithoutLengthPointer) {
    char narrow[16] = "ZZZZ";
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DBMS_NAME, narrow, sizeof narrow, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(narrow, "VRAX");
    char16_t wide[16] = u"ZZZZ";
    EXPECT_EQ(SQLGetInfoW(dbc, SQL_DBMS_NAME, wide, sizeof wide, nullptr), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(wide), u"VRAX");
}

// A null handle, or a statement passed as the connection, returns SQL_INVALID_HANDLE before buffer
// or length are touched, and the statement gets no row; a later valid call on the connection
// clears a row appended beforehand.
TEST_F(InfoTest, BadHandlesAndClearedRecords) {
    char buffer[16] = "ZZ";
    SQLSMALLINT length = -7;
    EXPECT_EQ(SQLGetInfo(nullptr, SQL_DBMS_NAME, buffer, sizeof buffer, &length), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLGetInfoW(hstmt, SQL_DBMS_NAME, buffer, sizeof buffer, &length), SQL_INVALID_HANDLE);
    EXPECT_STREQ(buffer, "ZZ");
    EXPECT_EQ(length, -7);
    EXPECT_TRUE(stmt()->diag.rows.empty());
    AppendDiagRow(conn()->diag, "SQLDriverConnect", "01000", -1, "earlier");
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DBMS_NAME, buffer, sizeof buffer, &length), SQL_SUCCESS);
    EXPECT_TRUE(conn()->diag.rows.empty());
}

// Checks the format on ordinary parts and on the largest 16-bit values, whose 22 characters must
// fit kDriverVersionSize, and checks that GetDriverVersion matches the separately formatted
// Version().
TEST(DriverVersion, Format) {
    char text[kDriverVersionSize];
    FormatDriverVersion(text, 2, 5, 17, 3);
    EXPECT_STREQ(text, "02.05.1703");
    FormatDriverVersion(text, 1, 0, 3, 0);
    EXPECT_STREQ(text, "01.00.0300");
    FormatDriverVersion(text, 65535, 65535, 65535, 65535);
    EXPECT_STREQ(text, "65535.65535.6553565535");  // the longest text: 22 characters
    GetDriverVersion(text);
    EXPECT_EQ(std::string(text), Version());
}

// Expected metadata for one column of the type-information result; columnType and precision come
// as 12 and 128 for VARCHAR(128), 5 and 5 for SMALLINT, and 4 and 10 for INTEGER.
struct TypeColumn {
    const char* name;
    int32_t displaySize;
    int32_t isNullable;
    int32_t precision;
    int32_t columnType;
    const char* columnTypeName;
};

// The 19 columns in result order; the test reads this array and the result's columns with the same
// index.
const TypeColumn kTypeColumns[] = {
    {"TYPE_NAME", 10, 0, 128, 12, "VARCHAR(128)"},     {"DATA_TYPE", 5, 0, 5, 5, "SMALLINT"},
    {"COLUMN_SIZE", 10, 1, 10, 4, "INTEGER"},          {"LITERAL_PREFIX", 10, 1, 128, 12, "VARCHAR(128)"},
    {"LITERAL_SUFFIX", 10, 1, 128, 12, "VARCHAR(128)"}, {"CREATE_PARAMS", 10, 1, 128, 12, "VARCHAR(128)"},
    {"NULLABLE", 5, 0, 5, 5, "SMALLINT"},              {"CASE_SENSITIVE", 5, 0, 5, 5, "SMALLINT"},
    {"SEARCHABLE", 5, 0, 5, 5, "SMALLINT"},            {"UNSIGNED_ATTRIBUTE", 5, 1, 5, 5, "SMALLINT"},
    {"FIXED_PREC_SCALE", 5, 0, 5, 5, "SMALLINT"},      {"AUTO_UNIQUE_VALUE", 5, 1, 5, 5, "SMALLINT"},
    {"LOCAL_TYPE_NAME", 5, 1, 128, 12, "VARCHAR(128)"}, {"MINIMUM_SCALE", 5, 1, 5, 5, "SMALLINT"},
    {"MAXIMUM_SCALE", 5, 1, 5, 5, "SMALLINT"},         {"SQL_DATA_TYPE", 5, 0, 5, 5, "SMALLINT"},
    {"SQL_DATETIME_SUB", 5, 1, 5, 5, "SMALLINT"},      {"NUM_PREC_RADIX", 10, 1, 10, 4, "INTEGER"},
    {"INTERVAL_PRECISION", 5, 1, 5, 5, "SMALLINT"},
};

// Whether SQL_ALL_TYPES, SQL_INTEGER or SQL_WVARCHAR is asked for, the result is the same single
// row for "char". Each pass first installs a two-row result and a diagnostic row, to show the call
// replaces the result but keeps earlier records.
TEST_F(InfoTest, TypeInformationIsTheOneCharRowForAnyType) {
    for (SQLSMALLINT type : {SQLSMALLINT{SQL_ALL_TYPES}, SQLSMALLINT{SQL_INTEGER}, SQLSMALLINT{SQL_WVARCHAR}}) {
        SCOPED_TRACE(type);
        auto* previous = new SQLResponse();
        previous->columnMetas.push_back(newColumnMeta(u"old"));
        previous->appendRow({"x"});
        previous->appendRow({"y"});
        InstallResultSet(stmt(), previous);
        AppendDiagRow(stmt()->diag, "SQLExecDirect", "01000", -1, "earlier");
        // Only SQL_INTEGER uses the wide entry, so both entries are exercised.
        ASSERT_EQ((type == SQL_INTEGER ? SQLGetTypeInfoW : SQLGetTypeInfo)(hstmt, type), SQL_SUCCESS);
        EXPECT_EQ(stmt()->diag.rows.size(), 1u);  // earlier records stay
        // Clearing here keeps the next pass's expected count at one.
        stmt()->diag.rows.clear();

        const SQLResponse& rs = *stmt()->ird.result;
        ASSERT_EQ(rs.columnCount(), 19u);
        // The statement's IRD count and row count are taken from the new result: 19 and 1.
        EXPECT_EQ(stmt()->ird.count, 19);
        for (size_t i = 0; i < 19; ++i) {
            const ColumnMeta& m = rs.columnMetas[i];
            const TypeColumn& e = kTypeColumns[i];
            SCOPED_TRACE(e.name);
            EXPECT_EQ(m.name, e.name);
            EXPECT_EQ(m.label, e.name);
            EXPECT_EQ(m.displaySize, e.displaySize);
            EXPECT_EQ(m.isNullable, e.isNullable);
            EXPECT_EQ(m.precision, e.precision);
            EXPECT_EQ(m.columnType, e.columnType);
            EXPECT_EQ(m.columnTypeName, e.columnTypeName);
            EXPECT_EQ(m.scale, 0);
            EXPECT_TRUE(m.schemaName.empty() && m.catelogName.empty() && m.tableName.empty());
            EXPECT_TRUE(m.readOnly && m.caseSensitive && m.isSigned);
            EXPECT_FALSE(m.writable || m.searchable || m.currency || m.autoIncrement || m.definitelyWritable);
        }
        ASSERT_EQ(rs.rowCount(), 1u);
        EXPECT_EQ(stmt()->rowCount, 1);
        // Expected cells of the single row, with nullptr for SQL NULL; cells[c] is ODBC column c +
        // 1.
        const char* cells[] = {"char", "1",    "255", "'",    "'",    nullptr, "1",     "0",     "3",    nullptr,
                               "0",    nullptr, "char", nullptr, nullptr, "1",   nullptr, nullptr, nullptr};
        for (size_t c = 0; c < 19; ++c) {
            if (cells[c] == nullptr) {
                EXPECT_TRUE(rs.cell(0, c).isNull()) << "column " << c + 1;
            } else {
                EXPECT_EQ(std::string(rs.cell(0, c).view()), cells[c]) << "column " << c + 1;
            }
        }
        // A generated result is not flagged as an exception and reports no affected rows.
        EXPECT_EQ(rs.affectedRowCount, 0);
        EXPECT_FALSE(rs.isException);
        EXPECT_TRUE(rs.exceptionMessage.empty());
    }
}

// Takes the fetch path: one SQLFetch yields the row, SQLGetData reads the text name, COLUMN_SIZE
// as a 32-bit 255 and the null CREATE_PARAMS as SQL_NULL_DATA, and a second fetch gives
// SQL_NO_DATA.
TEST_F(InfoTest, TypeInformationFetchesOneRowWithNulls) {
    ASSERT_EQ(SQLGetTypeInfo(hstmt, SQL_ALL_TYPES), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
    char name[16];
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(hstmt, 1, SQL_C_CHAR, name, sizeof name, &length), SQL_SUCCESS);
    EXPECT_STREQ(name, "char");
    SQLINTEGER size = 0;
    ASSERT_EQ(SQLGetData(hstmt, 3, SQL_C_SLONG, &size, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(size, 255);
    ASSERT_EQ(SQLGetData(hstmt, 6, SQL_C_CHAR, name, sizeof name, &length), SQL_SUCCESS);
    EXPECT_EQ(length, SQL_NULL_DATA);  // no creation parameters
    EXPECT_EQ(SQLFetch(hstmt), SQL_NO_DATA);
}

// Bad handles return SQL_INVALID_HANDLE with no row on the connection. Then GetTypeInfoFrom gets
// texts that are not the expected result: an unterminated object, an array, a non-array
// columnMetas, and a row with a cell but no columns.
TEST_F(InfoTest, TypeInformationFailures) {
    EXPECT_EQ(SQLGetTypeInfo(nullptr, SQL_ALL_TYPES), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLGetTypeInfoW(dbc, SQL_ALL_TYPES), SQL_INVALID_HANDLE);
    EXPECT_TRUE(conn()->diag.rows.empty());

    auto* previous = new SQLResponse();
    InstallResultSet(stmt(), previous);
    for (const char* broken : {"{", "[]", R"({"columnMetas": 5, "results": []})",
                               R"({"columnMetas": [], "results": [[7]]})"}) {
        SCOPED_TRACE(broken);
        stmt()->diag.rows.clear();
        // Each failure adds one HY000 row with native error -1 and a message starting with the
        // fixed driver prefix, and leaves the previous result installed.
        EXPECT_EQ(GetTypeInfoFrom(stmt(), broken), SQL_ERROR);
        ASSERT_EQ(stmt()->diag.rows.size(), 1u);
        const DiagRow& row = stmt()->diag.rows[0];
        EXPECT_STREQ(row.sqlState, "HY000");
        EXPECT_EQ(row.nativeError, -1);
        EXPECT_EQ(row.messageText.rfind("[Kestrova][ODBC Driver]The error message is: ", 0), 0u) << row.messageText;
        // The last function reads "SQLGetTypeInfoW" even though GetTypeInfoFrom is called
        // directly.
        EXPECT_STREQ(stmt()->diag.lastFunction, "SQLGetTypeInfoW");
        EXPECT_EQ(stmt()->ird.result, previous);  // nothing installed
    }

    // A result that reports an exception is dropped, its message told.
    stmt()->diag.rows.clear();
    // A well-formed result flagged as an exception also fails: its exceptionMessage follows the
    // same prefix, so "boom" gives the full text checked below, and the previous result stays.
    EXPECT_EQ(GetTypeInfoFrom(stmt(), R"({"columnMetas": [], "results": [], "isException": true,
                                        "exceptionMessage": "boom"})"),
              SQL_ERROR);
    ASSERT_EQ(stmt()->diag.rows.size(), 1u);
    EXPECT_EQ(stmt()->diag.rows[0].messageText, "[Kestrova][ODBC Driver]The error message is: boom");
    EXPECT_EQ(stmt()->ird.result, previous);
}

}  // namespace
