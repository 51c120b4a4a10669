// The data dictionary: views and columns from the dictionary JSON, and the type maps.
// cpprestsdk's U() macro would clash with GoogleTest.
#define _TURN_OFF_PLATFORM_STRING
#include <cpprest/json.h>
#include <gtest/gtest.h>

#include <string>

#include "client/metadata.h"

namespace {

// JSON syntax errors and wrong shapes both surface as web::json::json_exception from this helper.
std::unique_ptr<Metadata> Parse(const std::string& json) { return parseMetadata(web::json::value::parse(json)); }

// Views become tables in input order with duplicates kept; their columns are appended to one flat
// list, and ordinal positions restart at 1 for every view.
TEST(Metadata, BuildsViewsAndColumnsInOrder) {
    auto md = Parse(R"([
      {"view":"orders","remarks":"all orders","type_CAT":"c","type_SCHEM":"s","type_NAME":"n",
       "self_REFERENCING_COL_NAME":"r","ref_GENERATION":"g","extra":42,
       "columns":[{"column":"id","data_type":"bigint","description":"key"},
                  {"column":"placed","data_type":"timestamp with time zone"}]},
      {"view":"empty","columns":[]},
      {"remarks":null,"columns":[{"column":null,"data_type":"text","description":null}]},
      {"view":"orders","columns":[{"column":"again","data_type":"numeric"}]}
    ])");
    ASSERT_EQ(md->metaTables.size(), 4u);
    const MetadataTable& t = md->metaTables[0];
    // Catalog and schema are always empty and the type is VIEW, whatever the JSON holds.
    EXPECT_EQ(t.TABLE_CAT, "");
    EXPECT_EQ(t.TABLE_SCHEM, "");
    EXPECT_EQ(t.TABLE_NAME, "orders");
    EXPECT_EQ(t.TABLE_TYPE, "VIEW");
    EXPECT_EQ(t.REMARKS, "all orders");
    // The five pass-through keys are joined so one check covers all of them; unknown keys such as
    // extra are ignored.
    EXPECT_EQ(t.type_CAT + t.type_SCHEM + t.type_NAME + t.self_REFERENCING_COL_NAME + t.ref_GENERATION, "csnrg");
    EXPECT_EQ(md->metaTables[1].TABLE_NAME, "empty");
    EXPECT_EQ(md->metaTables[2].TABLE_NAME, "");
    EXPECT_EQ(md->metaTables[2].REMARKS, "");
    EXPECT_EQ(md->metaTables[3].TABLE_NAME, "orders");

    ASSERT_EQ(md->metaColumns.size(), 4u);
    const MetadataColumn& id = md->metaColumns[0];
    EXPECT_EQ(id.TABLE_NAME, "orders");
    EXPECT_EQ(id.COLUMN_NAME, "id");
    // The data_type string is mapped to a number, here bigint to -5, while TYPE_NAME keeps the
    // server's text.
    EXPECT_EQ(id.DATA_TYPE, -5);
    EXPECT_EQ(id.TYPE_NAME, "bigint");
    EXPECT_EQ(id.REMARKS, "key");
    // With no nullability in the JSON, the column is reported nullable.
    EXPECT_EQ(id.NULLABLE, 1);
    EXPECT_EQ(id.COLUMN_DEF, "");
    EXPECT_EQ(id.IS_NULLABLE, "YES");
    EXPECT_EQ(id.ORDINAL_POSITION, 1);
    EXPECT_EQ(md->metaColumns[1].ORDINAL_POSITION, 2);
    // The zone-aware timestamp gets datetime subcode 3.
    EXPECT_EQ(md->metaColumns[1].SQL_DATETIME_SUB, 3);
    const MetadataColumn& unnamed = md->metaColumns[2];
    // A null or missing view, column or description becomes an empty string instead of an error.
    EXPECT_EQ(unnamed.TABLE_NAME, "");
    EXPECT_EQ(unnamed.COLUMN_NAME, "");
    EXPECT_EQ(unnamed.ORDINAL_POSITION, 1);
    EXPECT_EQ(md->metaColumns[3].COLUMN_NAME, "again");
    EXPECT_EQ(md->metaColumns[3].ORDINAL_POSITION, 1);

    // An empty array yields no tables.
    EXPECT_TRUE(Parse("[]")->metaTables.empty());
}

TEST(Metadata, NamesStayUtf8) {
    // Two views whose names differ only above U+00FF stay two views with their own names.
    auto md = Parse(R"([{"view":"\u4e2d\u6587","columns":[{"column":"caf\u00e9","data_type":"date"}]},
                        {"view":"\u4e2d\u6700","columns":[]}])");
    EXPECT_EQ(md->metaTables[0].TABLE_NAME, "\xe4\xb8\xad\xe6\x96\x87");
    EXPECT_EQ(md->metaTables[1].TABLE_NAME, "\xe4\xb8\xad\xe6\x9c\x80");
    EXPECT_EQ(md->metaColumns[0].TABLE_NAME, "\xe4\xb8\xad\xe6\x96\x87");
    EXPECT_EQ(md->metaColumns[0].COLUMN_NAME, "caf\xc3\xa9");
}

// Refused: a top level that is not an array, an element or column entry that is not an object,
// columns missing, null or not an array, remarks or view of the wrong type, and data_type missing,
// null or not a string.
TEST(Metadata, RefusesOtherShapes) {
    const char* bad[] = {
        R"({"view":"v","columns":[]})",
        R"([1])",
        R"([null])",
        R"([{"view":"v"}])",
        R"([{"view":"v","columns":null}])",
        R"([{"view":"v","columns":{}}])",
        R"([{"view":"v","remarks":5,"columns":[]}])",
        R"([{"view":["v"],"columns":[]}])",
        R"([{"view":"v","columns":[{"column":"c"}]}])",
        R"([{"view":"v","columns":[{"column":"c","data_type":null}]}])",
        R"([{"view":"v","columns":[{"column":"c","data_type":3}]}])",
        R"([{"view":"v","columns":[{"column":true,"data_type":"text"}]}])",
        R"([{"view":"v","columns":[7]}])",
    };
    for (const char* json : bad) EXPECT_THROW(Parse(json), web::json::json_exception) << json;
}

// Matching is exact and case-sensitive: Double Precision, Bigint, plain timestamp, varchar and the
// empty name all fall to -9, with size 10485760, buffer and octets 20971520, twice the size.
TEST(Metadata, ServerTypesAndTheirSizes) {
    struct {
        const char* name;
        int32_t type, size, buffer, digits, radix, sqlType, sub, octets;
    } cases[] = {
        {"bigint", -5, 19, 8, 0, 10, -5, 0, 0},
        {"boolean", -7, 1, 1, 0, 2, -7, 0, 0},
        {"character varying", -9, 10485760, 20971520, 0, 0, -9, 0, 20971520},
        {"inet", -9, 10485760, 20971520, 0, 0, -9, 0, 20971520},
        {"text", -10, 0, 0, 0, 0, -10, 0, 0},
        {"USER-DEFINED", -10, 0, 0, 0, 0, -10, 0, 0},
        {"numeric", 2, 131072, 0, 4, 10, 2, 0, 0},
        {"integer", 4, 10, 4, 0, 10, 4, 0, 0},
        {"smallint", 5, 5, 2, 0, 10, 5, 0, 0},
        {"date", 91, 10, 10, 0, 0, 9, 1, 0},
        {"timestamp with time zone", 93, 50, 50, 6, 0, 9, 3, 0},
        // Floating types and the plain timestamp: ODBC's column sizes and default C type sizes.
        {"double precision", 8, 15, 8, 0, 10, 8, 0, 0},
        {"real", 7, 7, 4, 0, 10, 7, 0, 0},
        {"timestamp without time zone", 93, 26, 16, 6, 0, 9, 3, 0},
        {"Double Precision", -9, 10485760, 20971520, 0, 0, -9, 0, 20971520},
        {"Bigint", -9, 10485760, 20971520, 0, 0, -9, 0, 20971520},
        {"timestamp", -9, 10485760, 20971520, 0, 0, -9, 0, 20971520},
        {"varchar", -9, 10485760, 20971520, 0, 0, -9, 0, 20971520},
        {"", -9, 10485760, 20971520, 0, 0, -9, 0, 20971520},
    };
    for (const auto& c : cases) {
        web::json::value column = web::json::value::object();
        column["column"] = web::json::value::string("c");
        column["data_type"] = web::json::value::string(c.name);
        // The view name and position are passed in; the position comes back as ORDINAL_POSITION.
        MetadataColumn m = newMetadataColumn(column, "v", 3);
        EXPECT_EQ(m.DATA_TYPE, c.type) << c.name;
        EXPECT_EQ(m.TYPE_NAME, c.name);
        EXPECT_EQ(m.COLUMN_SIZE, c.size) << c.name;
        EXPECT_EQ(m.BUFFER_LENGTH, c.buffer) << c.name;
        EXPECT_EQ(m.DECIMAL_DIGITS, c.digits) << c.name;
        EXPECT_EQ(m.NUM_PREC_RADIX, c.radix) << c.name;
        EXPECT_EQ(m.SQL_DATA_TYPE, c.sqlType) << c.name;
        EXPECT_EQ(m.SQL_DATETIME_SUB, c.sub) << c.name;
        EXPECT_EQ(m.CHAR_OCTET_LENGTH, c.octets) << c.name;
        EXPECT_EQ(m.ORDINAL_POSITION, 3);
        // mapServerType also takes UTF-16 text and gives numeric the same code, 2.
        EXPECT_EQ(mapServerType(std::u16string_view(u"numeric")), 2);
    }
}

// Most codes map to themselves; 16 becomes -7, 2000 becomes -8, and 0, 9 and 2001 become -9.
TEST(Metadata, JdbcTypes) {
    const std::pair<int32_t, int32_t> cases[] = {{1, 1},   {8, 8},   {12, 12}, {91, 91}, {93, 93},  {-1, -1},
                                                 {-6, -6}, {-7, -7}, {16, -7}, {2000, -8}, {0, -9}, {9, -9},
                                                 {2001, -9}};
    for (const auto& c : cases) EXPECT_EQ(mapJdbcType(c.first), c.second) << c.first;
}

}  // namespace
