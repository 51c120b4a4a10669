// SQLTables and SQLColumns with their search patterns, the empty key result sets and the refused
// catalog calls, answered from a small data dictionary.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <cpprest/json.h>

#include "client/metadata.h"
#include "common/response.h"
#include "common/strings.h"
#include "core/catalog.h"
#include "core/entry.h"
#include "core/handles.h"
#include "handle_fixture.h"

namespace {

// Column builds one extra dictionary column in catalog "kv7" and schema "main", which the JSON
// views lack, so tests can push it onto conn()->metadata->metaColumns and filter on catalog or
// schema. One size fills COLUMN_SIZE, BUFFER_LENGTH and CHAR_OCTET_LENGTH alike. SQL_DATA_TYPE
// copies DATA_TYPE, and NULLABLE 1 agrees with IS_NULLABLE "YES".
MetadataColumn Column(std::string view, std::string name, int32_t ordinal, int32_t dataType = SQL_WVARCHAR,
                      std::string typeName = "varchar", int32_t size = 10485760) {
    MetadataColumn c;
    c.TABLE_CAT = "kv7";
    c.TABLE_SCHEM = "main";
    c.TABLE_NAME = std::move(view);
    c.COLUMN_NAME = std::move(name);
    c.DATA_TYPE = dataType;
    c.TYPE_NAME = std::move(typeName);
    c.COLUMN_SIZE = size;
    c.BUFFER_LENGTH = size;
    c.DECIMAL_DIGITS = 0;
    c.NUM_PREC_RADIX = 10;
    c.NULLABLE = 1;
    c.REMARKS = "";
    c.COLUMN_DEF = "";
    c.SQL_DATA_TYPE = dataType;
    c.SQL_DATETIME_SUB = 0;
    c.CHAR_OCTET_LENGTH = size;
    c.ORDINAL_POSITION = ordinal;
    c.IS_NULLABLE = "YES";
    return c;
}

// The data dictionary the tests answer from, in the server's JSON form: views in mixed case, names
// with "_" and "\", a view without columns, and non-ASCII names (the dictionary holds UTF-8).
constexpr const char kDictionaryJson[] = R"json([
  {"view": "Orders", "remarks": "null", "columns": [
     {"column": "ID", "data_type": "bigint", "description": "key"},
     {"column": "Amount", "data_type": "numeric"}]},
  {"view": "my_view", "remarks": "first view", "columns": [{"column": "x", "data_type": "character varying"}]},
  {"view": "a\\b", "columns": [{"column": "y", "data_type": "integer"}]},
  {"view": "ab", "columns": [{"column": "z", "data_type": "integer"}]},
  {"view": "empty_view", "columns": []},
  {"view": "Stra\u00dfe", "columns": [{"column": "Gr\u00f6\u00dfe", "data_type": "text"}]},
  {"view": "\u00c9clair", "columns": [{"column": "cr\u00e8me", "data_type": "date"}]}
])json";

// Parses kDictionaryJson anew on every call, so each test, and each reset inside a test, starts
// from an unedited dictionary; the parse result is dereferenced, so parseMetadata must yield a
// value for this JSON.
Metadata Dictionary() { return *parseMetadata(web::json::value::parse(std::string(kDictionaryJson))); }

// Copies the cell's view into an owned string, so EXPECT_EQ compares and prints plain text.
std::string Cell(const SQLResponse& rs, size_t row, size_t column) { return std::string(rs.cell(row, column).view()); }

// (TABLE_NAME, COLUMN_NAME) of every row of an SQLColumns answer.
std::vector<std::pair<std::string, std::string>> Names(const SQLResponse& rs) {
    std::vector<std::pair<std::string, std::string>> out;
    // Zero-based columns 2 and 3 are TABLE_NAME and COLUMN_NAME in the 19-column SQLColumns
    // layout; rows keep the order the call produced them in.
    for (size_t r = 0; r < rs.rowCount(); ++r) out.emplace_back(Cell(rs, r, 2), Cell(rs, r, 3));
    return out;
}

// CatalogTest adds to HandleFixture's hstmt, dbc, stmt() and conn() a per-test dictionary on the
// connection, which every catalog call in these tests answers from.
struct CatalogTest : HandleFixture {
    void SetUp() override {
        HandleFixture::SetUp();
        // After a fatal failure in the base SetUp there is no usable connection, so conn() must
        // not be touched.
        if (HasFatalFailure()) return;
        // A fresh Metadata per test, so tests that edit metaTables or metaColumns leave the other
        // tests unaffected.
        conn()->metadata.reset(new Metadata(Dictionary()));
    }
    // The result set the last catalog call installed in the statement's row descriptor; it is
    // dereferenced unchecked, so call this only after a call that installed one.
    const SQLResponse& result() { return *stmt()->ird.result; }
    // Installs a one-row result set so that a test can see whether a call replaced it.
    SQLResponse* InstallMarker() {
        // One column "marker" with one row "m" matches none of the catalog layouts (5, 6, 14 or 19
        // columns). Tests compare stmt()->ird.result with the returned pointer to see whether a
        // call put in a set of its own.
        auto* rs = new SQLResponse();
        rs->columnMetas.push_back(newColumnMeta(u"marker"));
        rs->appendRow({"m"});
        InstallResultSet(stmt(), rs);
        return rs;
    }
    // Runs narrow SQLColumns with no catalog or schema and NUL-terminated table and column
    // patterns; a null pointer leaves that filter off. EXPECT rather than ASSERT lets a looping
    // test go on to its next case.
    std::vector<std::pair<std::string, std::string>> Columns(const char* table, const char* column) {
        EXPECT_EQ(SQLColumns(hstmt, nullptr, 0, nullptr, 0, (SQLCHAR*)table, SQL_NTS, (SQLCHAR*)column, SQL_NTS),
                  SQL_SUCCESS);
        return Names(result());
    }
};

// The expected name, display size, nullable flag and SQL type of one result-set column;
// ExpectShapes derives precision and sign from the type.
struct Shape {
    const char* name;
    int32_t displaySize;
    int32_t isNullable;
    int32_t columnType;
};

// ExpectShapes checks every ColumnMeta against its Shape in order. Name and label must both equal
// the shape name, every capability flag is false, and no origin schema, catalog, table or type
// name is set.
void ExpectShapes(const SQLResponse& rs, const std::vector<Shape>& shapes) {
    // An ASSERT here returns from this helper only, but it keeps the loop from indexing past
    // columnMetas when the counts differ.
    ASSERT_EQ(rs.columnCount(), shapes.size());
    for (size_t i = 0; i < shapes.size(); ++i) {
        const ColumnMeta& m = rs.columnMetas[i];
        SCOPED_TRACE(shapes[i].name);
        EXPECT_EQ(m.name, shapes[i].name);
        EXPECT_EQ(m.label, shapes[i].name);
        EXPECT_EQ(m.displaySize, shapes[i].displaySize);
        EXPECT_EQ(m.isNullable, shapes[i].isNullable);
        EXPECT_EQ(m.columnType, shapes[i].columnType);
        // For example, DATA_TYPE has type 5 (SQL_SMALLINT) and so precision 5, COLUMN_SIZE has
        // type 4 (SQL_INTEGER) and so 10, and any -9 (SQL_WVARCHAR) text column has 0.
        EXPECT_EQ(m.precision, m.columnType == SQL_SMALLINT ? 5 : m.columnType == SQL_INTEGER ? 10 : 0);
        EXPECT_EQ(m.scale, 0);
        // So only the numeric columns are signed.
        EXPECT_EQ(m.isSigned, m.precision != 0);
        EXPECT_FALSE(m.autoIncrement || m.caseSensitive || m.searchable || m.currency || m.readOnly ||
                     m.writable || m.definitelyWritable);
        EXPECT_TRUE(m.schemaName.empty() && m.catelogName.empty() && m.tableName.empty() &&
                    m.columnTypeName.empty());
    }
}

// The SQLTables layout is five wide-text columns, all nullable, 63 wide except REMARKS at 254.
TEST(CatalogResultSets, TablesColumnDescriptions) {
    SQLResponse rs;
    InitTablesResultSet(rs);
    ExpectShapes(rs, {{"TABLE_CAT", 63, 1, -9},
                      {"TABLE_SCHEM", 63, 1, -9},
                      {"TABLE_NAME", 63, 1, -9},
                      {"TABLE_TYPE", 63, 1, -9},
                      {"REMARKS", 254, 1, -9}});
}

// The SQLColumns layout has 19 columns, ending with USER_DATA_TYPE. COLUMN_NAME, DATA_TYPE,
// TYPE_NAME, NULLABLE, SQL_DATA_TYPE and ORDINAL_POSITION are the ones marked not nullable, and
// the 5 and 4 types make numeric columns read back as integers.
TEST(CatalogResultSets, ColumnsColumnDescriptions) {
    SQLResponse rs;
    InitColumnsResultSet(rs);
    ExpectShapes(rs, {{"TABLE_CAT", 63, 1, -9},       {"TABLE_SCHEM", 63, 1, -9},      {"TABLE_NAME", 63, 1, -9},
                      {"COLUMN_NAME", 63, 0, -9},     {"DATA_TYPE", 5, 0, 5},          {"TYPE_NAME", 63, 0, -9},
                      {"COLUMN_SIZE", 10, 1, 4},      {"BUFFER_LENGTH", 10, 1, 4},     {"DECIMAL_DIGITS", 5, 1, 5},
                      {"NUM_PREC_RADIX", 5, 1, 5},    {"NULLABLE", 5, 0, 5},           {"REMARKS", 128, 1, -9},
                      {"COLUMN_DEF", 4000, 1, -9},    {"SQL_DATA_TYPE", 5, 0, 5},      {"SQL_DATETIME_SUB", 5, 1, 5},
                      {"CHAR_OCTET_LENGTH", 10, 1, 4}, {"ORDINAL_POSITION", 10, 0, 4}, {"IS_NULLABLE", 254, 1, -9},
                      {"USER_DATA_TYPE", 5, 1, 5}});
}

// ODBC's columns of the key calls: names are texts, KEY_SEQ and the rules small integers; the table and
// column names and KEY_SEQ are never NULL.
TEST(CatalogResultSets, KeysColumnDescriptions) {
    SQLResponse primary;
    InitPrimaryKeysResultSet(primary);
    // Six columns; KEY_SEQ is the fifth in one-based numbering, which the key-call test passes to
    // SQLDescribeCol.
    ExpectShapes(primary, {{"TABLE_CAT", 63, 1, -9},   {"TABLE_SCHEM", 63, 1, -9}, {"TABLE_NAME", 63, 0, -9},
                           {"COLUMN_NAME", 63, 0, -9}, {"KEY_SEQ", 5, 0, 5},       {"PK_NAME", 63, 1, -9}});
    SQLResponse foreign;
    InitForeignKeysResultSet(foreign);
    // Fourteen columns; KEY_SEQ is the ninth.
    ExpectShapes(foreign, {{"PKTABLE_CAT", 63, 1, -9},   {"PKTABLE_SCHEM", 63, 1, -9}, {"PKTABLE_NAME", 63, 0, -9},
                           {"PKCOLUMN_NAME", 63, 0, -9}, {"FKTABLE_CAT", 63, 1, -9},   {"FKTABLE_SCHEM", 63, 1, -9},
                           {"FKTABLE_NAME", 63, 0, -9},  {"FKCOLUMN_NAME", 63, 0, -9}, {"KEY_SEQ", 5, 0, 5},
                           {"UPDATE_RULE", 5, 1, 5},     {"DELETE_RULE", 5, 1, 5},     {"FK_NAME", 63, 1, -9},
                           {"PK_NAME", 63, 1, -9},       {"DEFERRABILITY", 5, 1, 5}});
}

// With no dictionary at all the builders still return a described set: the layout's column count
// and no rows.
TEST(CatalogResultSets, MissingDictionaryGivesDescribedEmptySets) {
    auto tables = BuildTablesResultSet(nullptr);
    EXPECT_EQ(tables->columnCount(), 5u);
    EXPECT_EQ(tables->rowCount(), 0u);
    // The filter names "Orders", but with no dictionary there is nothing to match, so the set
    // stays empty.
    auto columns = BuildColumnsResultSet(nullptr, {std::nullopt, std::nullopt, std::string("Orders"), std::nullopt});
    EXPECT_EQ(columns->columnCount(), 19u);
    EXPECT_EQ(columns->rowCount(), 0u);
}

// MatchesSearchPattern takes "%" as any run, empty included, "_" as exactly one character and "\"
// as an escape for the next one. Letters compare with ASCII case folded. "Stra_e" matching
// "Straße" shows that "_" takes the two UTF-8 bytes of "ß" as one character. An empty pattern
// matches only the empty name.
TEST(CatalogNames, SearchPatterns) {
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"%", "", true},           {"%", "anything", true},     {"", "", true},
        {"", "a", false},          {"ord%", "Orders", true},    {"%ERS", "orders", true},
        {"o%d%s", "orders", true}, {"o%x%s", "orders", false},  {"%%", "ab", true},
        {"_", "a", true},          {"_", "", false},            {"_", "ab", false},
        {"a_c", "abc", true},      {"Stra_e", "Straße", true},  {"_clair", "Éclair", true},   // "_" is one character
        {"%e", "Straße", true},    {"%ß%", "STRAßE", true},     {"éclair", "Éclair", false},  // ASCII letters fold only
        {"my\\_view", "my_view", true}, {"my\\_view", "myXview", false}, {"a\\%", "a%", true},
        {"a\\%", "ab", false},    {"a\\\\b", "a\\b", true},   {"a\\b", "ab", true},  // a lone escape makes "b" literal
        {"ab\\", "ab", true},      {"%b\\", "ab", true},        {"a%b", "a%b", true},        // a trailing escape is nothing
        {"%a%a%a%b", "aaaaaaaaaaaaaaaaaaaa", false},                                        // backtracking ends
    };
    // The message names the pattern and the name, so a failing row of the table is identifiable.
    for (const auto& c : cases) {
        EXPECT_EQ(MatchesSearchPattern(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
    }
}

// TableTypeListed treats null, empty and "%" as every type. Otherwise it reads a comma-separated
// list whose entries may be single-quoted and space-padded and compare ignoring ASCII case. A
// whole entry must match, so "VIEWS" fails, and an unclosed quote as in "'VIEW" fails too.
TEST(CatalogNames, TableTypeLists) {
    const struct {
        const char* list;
        bool viewListed;
    } cases[] = {
        {nullptr, true},       {"", true},          {"%", true},        {"VIEW", true},
        {"view", true},        {"'VIEW'", true},    {"TABLE", false},   {"'TABLE','VIEW'", true},
        {"TABLE, VIEW", true}, {" 'view' ", true},  {"TABLE,", false},  {"VIEWS", false},
        {"'VIEW", false},      {"SYSTEM TABLE,TABLE", false},
    };
    for (const auto& c : cases) {
        // A null list pointer becomes std::nullopt, a state apart from the empty string, although
        // both list every type here.
        CatalogName list = c.list ? CatalogName(c.list) : std::nullopt;
        EXPECT_EQ(TableTypeListed(list, "VIEW"), c.viewListed) << (c.list ? c.list : "(null)");
    }
}

// Lengths must agree ("ord" against "orders" fails), and bytes outside ASCII compare exactly, so
// "ß" only matches itself, and "é" and "É" stay different.
TEST(CatalogNames, ComparisonFoldsAsciiLettersOnly) {
    EXPECT_TRUE(EqualsIgnoringAsciiCase("orders", "ORDERS"));
    EXPECT_TRUE(EqualsIgnoringAsciiCase("STRAßE", "Straße"));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("éclair", "Éclair"));  // U+00E9 and U+00C9 are not folded
    EXPECT_FALSE(EqualsIgnoringAsciiCase("ord", "orders"));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("[", "{"));           // 0x5B and 0x7B differ by 0x20 too
    EXPECT_TRUE(EqualsIgnoringAsciiCase("", ""));
}

// ReadCatalogName turns an ODBC (pointer, length) pair into an optional UTF-8 name. A positive
// length reads that many units but stops at an earlier NUL, SQL_NTS reads to the NUL, and 0 gives
// an empty name. A null pointer gives std::nullopt. The wide overload counts SQLWCHAR units and
// converts UTF-16 to UTF-8.
TEST(CatalogNames, ExplicitLengthsAreHonoured) {
    // This array has no terminator, so only explicit lengths may be used on it.
    const SQLCHAR unterminated[6] = {'O', 'r', 'd', 'e', 'r', 's'};
    EXPECT_EQ(ReadCatalogName(unterminated, 6), std::string("Orders"));
    // Length 6 cuts "Orders_x" to its first six bytes, "Orders".
    EXPECT_EQ(ReadCatalogName((const SQLCHAR*)"Orders_x", 6), std::string("Orders"));
    EXPECT_EQ(ReadCatalogName((const SQLCHAR*)"ab", 10), std::string("ab"));  // stops at the NUL
    EXPECT_EQ(ReadCatalogName((const SQLCHAR*)"Orders", SQL_NTS), std::string("Orders"));
    // Zero gives an empty name, not an absent one; as a table pattern the empty name matches no
    // view.
    EXPECT_EQ(ReadCatalogName((const SQLCHAR*)"Orders", 0), std::string());
    EXPECT_EQ(ReadCatalogName(static_cast<const SQLCHAR*>(nullptr), 5), std::nullopt);
    EXPECT_EQ(ReadCatalogName(unterminated, -5), std::nullopt);  // neither a length nor SQL_NTS: not read
    const SQLWCHAR wide[] = {0x00C9, 'c', 'l', 'a', 'i', 'r', 'X'};  // unterminated
    // Six units stop before the seventh, 'X'; U+00C9 becomes two UTF-8 bytes.
    EXPECT_EQ(ReadCatalogName(wide, 6), std::string("Éclair"));
    const SQLWCHAR pair[] = {0xD83D, 0xDE00, 0};  // a surrogate pair becomes one 4-byte character
    EXPECT_EQ(ReadCatalogName(pair, SQL_NTS), std::string("\xF0\x9F\x98\x80"));
}

// Each case passes the four SQLTables arguments as NUL-terminated narrow strings, with a null
// pointer meaning the argument is absent, and lists the expected TABLE_NAMEs in dictionary order.
// The table is a search pattern and the type a list. A catalog or schema that is given must equal
// the view's, which here is empty, so "kv7" and "main" yield nothing.
TEST_F(CatalogTest, TablesFilters) {
    struct Case {
        const char *catalog, *schema, *table, *type;
        std::vector<std::string> names;
    };
    // The dictionary's order, which the result rows keep.
    const std::vector<std::string> all = {"Orders", "my_view", "a\\b", "ab", "empty_view", "Straße", "Éclair"};
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, all},
        {"%", nullptr, nullptr, nullptr, all},       // not a list request: the other names are null, not empty
        {"", "", "%", "", all},                      // the views have neither catalog nor schema
        {nullptr, nullptr, "orders", nullptr, {"Orders"}},
        {nullptr, nullptr, "x", nullptr, {}},
        {nullptr, nullptr, "%view", nullptr, {"my_view", "empty_view"}},
        {nullptr, nullptr, "a_b", nullptr, {"a\\b"}},
        {nullptr, nullptr, "my\\_view", nullptr, {"my_view"}},
        {nullptr, nullptr, "", nullptr, {}},
        {"kv7", nullptr, nullptr, nullptr, {}},
        {nullptr, "main", nullptr, nullptr, {}},
        {nullptr, nullptr, nullptr, "TABLE", {}},
        {nullptr, nullptr, "ORD%", "'TABLE','VIEW'", {"Orders"}},
        {nullptr, nullptr, nullptr, "view", all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.catalog ? c.catalog : "(null)") + " / " + (c.schema ? c.schema : "(null)") + " / " +
                     (c.table ? c.table : "(null)") + " / " + (c.type ? c.type : "(null)"));
        // ASSERT ends the test at the first refused call, since result() would then show a stale
        // set.
        ASSERT_EQ(SQLTables(hstmt, (SQLCHAR*)c.catalog, SQL_NTS, (SQLCHAR*)c.schema, SQL_NTS, (SQLCHAR*)c.table,
                            SQL_NTS, (SQLCHAR*)c.type, SQL_NTS),
                  SQL_SUCCESS);
        const SQLResponse& rs = result();
        // The descriptor records the five-column layout even when no row matched.
        EXPECT_EQ(stmt()->ird.count, 5);
        // For example, "%view" keeps "my_view" and "empty_view", so 2; "a_b" keeps only "a\b",
        // since "ab" has one character too few for the "_".
        EXPECT_EQ(stmt()->rowCount, static_cast<int32_t>(c.names.size()));  // what SQLRowCount reports
        std::vector<std::string> names;
        for (size_t r = 0; r < rs.rowCount(); ++r) names.push_back(Cell(rs, r, 2));
        EXPECT_EQ(names, c.names);
    }
    // Null pointers with zero lengths are absent arguments, so all seven views come back. Row 0 is
    // "Orders", row 1 "my_view", row 2 "a\b" (no remarks key) and row 5 "Straße". Columns 0, 1, 3
    // and 4 are TABLE_CAT, TABLE_SCHEM, TABLE_TYPE and REMARKS.
    ASSERT_EQ(SQLTables(hstmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    const SQLResponse& rs = result();
    EXPECT_EQ(Cell(rs, 1, 0), "");  // the server names no catalog or schema
    EXPECT_EQ(Cell(rs, 1, 1), "");
    EXPECT_EQ(Cell(rs, 1, 3), "VIEW");
    EXPECT_EQ(Cell(rs, 1, 4), "first view");
    EXPECT_EQ(rs.cell(0, 4).view(), "null");  // the remark "null" is a text
    EXPECT_FALSE(rs.cell(0, 4).isNull());
    EXPECT_FALSE(rs.cell(2, 4).isNull());  // an empty text stays an empty text
    EXPECT_EQ(rs.cell(5, 2).view(), "Straße");
}

// The three list requests of SQLTables: "%" in one argument, empty strings in the others.
TEST_F(CatalogTest, TablesListRequests) {
    // Two views get catalog "kv7", one gets "other" and one gets schema "main". The catalog list
    // then has two rows although three views carry a catalog: a repeated value gives one row, and
    // empty catalogs give none.
    Metadata& dictionary = *conn()->metadata;
    dictionary.metaTables[0].TABLE_CAT = "kv7";
    dictionary.metaTables[1].TABLE_CAT = "kv7";
    dictionary.metaTables[2].TABLE_CAT = "other";
    dictionary.metaTables[3].TABLE_SCHEM = "main";
    struct Case {
        const char *catalog, *schema, *table, *type;
        size_t column;
        std::vector<std::string> values;
    };
    // Each case names the zero-based column that carries the listed values, in the order expected.
    const Case cases[] = {
        {"%", "", "", nullptr, 0, {"kv7", "other"}},  // catalogs
        {"%", "", "", "TABLE", 0, {"kv7", "other"}},  // the type list plays no part
        {"", "%", "", nullptr, 1, {"main"}},          // schemas
        {"", "", "", "%", 3, {"VIEW"}},               // table types
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        ASSERT_EQ(SQLTables(hstmt, (SQLCHAR*)c.catalog, SQL_NTS, (SQLCHAR*)c.schema, SQL_NTS, (SQLCHAR*)c.table,
                            SQL_NTS, (SQLCHAR*)c.type, SQL_NTS),
                  SQL_SUCCESS);
        const SQLResponse& rs = result();
        ASSERT_EQ(rs.columnCount(), 5u);
        ASSERT_EQ(rs.rowCount(), c.values.size());
        for (size_t r = 0; r < rs.rowCount(); ++r) {
            EXPECT_EQ(Cell(rs, r, c.column), c.values[r]);
            // In a list request only the listed column holds a value and every other cell is NULL,
            // unlike ordinary rows, where an absent name is an empty text.
            for (size_t i = 0; i < 5; ++i) EXPECT_EQ(rs.cell(r, i).isNull(), i != c.column) << r << "," << i;
        }
    }
    // A dictionary without catalogs answers the catalog request with no row.
    conn()->metadata.reset(new Metadata(Dictionary()));
    // The wide entry point reads "%" and "" the same way the narrow one does; the type argument is
    // absent here.
    ASSERT_EQ(SQLTablesW(hstmt, (SQLWCHAR*)u"%", SQL_NTS, (SQLWCHAR*)u"", SQL_NTS, (SQLWCHAR*)u"", SQL_NTS, nullptr, 0),
              SQL_SUCCESS);
    EXPECT_EQ(result().rowCount(), 0u);
}

// An empty Metadata and no Metadata answer alike, through narrow and wide entry points: described
// sets of 5 or 19 columns and no rows.
TEST_F(CatalogTest, TablesOnEmptyOrMissingDictionary) {
    conn()->metadata.reset(new Metadata());
    ASSERT_EQ(SQLTables(hstmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(result().columnCount(), 5u);
    EXPECT_EQ(result().rowCount(), 0u);
    conn()->metadata.reset();
    ASSERT_EQ(SQLTablesW(hstmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(result().columnCount(), 5u);
    EXPECT_EQ(result().rowCount(), 0u);
    ASSERT_EQ(SQLColumns(hstmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(result().columnCount(), 19u);
    EXPECT_EQ(result().rowCount(), 0u);
}

// Table and column are both search patterns. Rows follow dictionary order, each view's columns in
// their JSON order, and "empty_view" adds no row even when matched. For example, "%m%" keeps
// "Amount" and "crème", but not "ID", "x" or "Größe".
TEST_F(CatalogTest, ColumnsFilters) {
    using Rows = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* table;
        const char* column;
        Rows expected;
    };
    const Case cases[] = {
        {nullptr, nullptr,
         {{"Orders", "ID"}, {"Orders", "Amount"}, {"my_view", "x"}, {"a\\b", "y"}, {"ab", "z"}, {"Straße", "Größe"},
          {"Éclair", "crème"}}},
        {"orders", nullptr, {{"Orders", "ID"}, {"Orders", "Amount"}}},
        {"ORDERS", "amount", {{"Orders", "Amount"}}},
        {nullptr, "X", {{"my_view", "x"}}},
        {"ord%", nullptr, {{"Orders", "ID"}, {"Orders", "Amount"}}},
        {"Orders", "%", {{"Orders", "ID"}, {"Orders", "Amount"}}},
        {"%", "%m%", {{"Orders", "Amount"}, {"Éclair", "crème"}}},
        {"my\\_view", nullptr, {{"my_view", "x"}}},  // an escaped "_" is literal
        {"a_b", nullptr, {{"a\\b", "y"}}},
        {"a\\\\b", nullptr, {{"a\\b", "y"}}},      // an escaped backslash names the view "a\b"
        {"a\\b", nullptr, {{"ab", "z"}}},          // a lone backslash escapes the "b"
        {"", nullptr, {}},                         // an empty name matches no view
        {"empty_view", nullptr, {}},
        {"STRAßE", nullptr, {{"Straße", "Größe"}}},
        {"Stra_e", "Gr__e", {{"Straße", "Größe"}}},  // "_" is one character, also beyond ASCII
        {"éclair", nullptr, {}},                   // only ASCII letters are folded
        {"Éclair", "CRèME", {{"Éclair", "crème"}}},
        {"my_view", "my\\_x", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table ? c.table : "(none)") + " / " + (c.column ? c.column : "(none)"));
        EXPECT_EQ(Columns(c.table, c.column), c.expected);
    }
}

TEST_F(CatalogTest, ColumnsCatalogAndSchemaFilters) {
    // Only this row carries a catalog and schema; the JSON columns of "Orders" have empty ones.
    conn()->metadata->metaColumns.push_back(Column("Orders", "Neg", 3));  // in catalog "kv7", schema "main"
    using Rows = std::vector<std::pair<std::string, std::string>>;
    const struct {
        const char *catalog, *schema;
        Rows expected;
    } cases[] = {
        {"KV7", nullptr, {{"Orders", "Neg"}}},  // the catalog is a name, letter case ignored
        {"kv%", nullptr, {}},                   // ... and not a pattern
        {nullptr, "m_in", {{"Orders", "Neg"}}},
        {"", "", {{"Orders", "ID"}, {"Orders", "Amount"}}},
        {nullptr, "other", {}},
    };
    // Every case filters on table "Orders" with no column filter. The catalog compares as a name
    // ignoring ASCII case, while the schema is a pattern ("m_in" matches "main"). Empty strings
    // keep only the columns with empty catalog and schema, the two JSON ones.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.catalog ? c.catalog : "(null)") + " / " + (c.schema ? c.schema : "(null)"));
        ASSERT_EQ(SQLColumns(hstmt, (SQLCHAR*)c.catalog, SQL_NTS, (SQLCHAR*)c.schema, SQL_NTS, (SQLCHAR*)"Orders",
                             SQL_NTS, nullptr, 0),
                  SQL_SUCCESS);
        EXPECT_EQ(Names(result()), c.expected);
    }
}

TEST_F(CatalogTest, ColumnsRowCells) {
    // Odd values check that each of the 19 cells is its field written as text, negatives and a
    // remark that spells null included.
    MetadataColumn odd = Column("Orders", "Neg", 3, -9, "nvarchar", 10485760);
    odd.DECIMAL_DIGITS = -3;
    odd.NULLABLE = 0;
    odd.REMARKS = "NuLl";
    odd.COLUMN_DEF = "'x'";
    odd.IS_NULLABLE = "NO";
    conn()->metadata->metaColumns.push_back(odd);
    // "orders" and "neg" find "Orders" and "Neg" by folding ASCII case.
    ASSERT_EQ(SQLColumns(hstmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"orders", SQL_NTS, (SQLCHAR*)"neg", SQL_NTS),
              SQL_SUCCESS);
    const SQLResponse& rs = result();
    ASSERT_EQ(rs.rowCount(), 1u);
    // The row has a cell for each column, USER_DATA_TYPE included, which the dictionary does not
    // hold.
    ASSERT_EQ(rs.rowWidth(0), 19u);
    const char* expected[] = {"kv7", "main", "Orders", "Neg", "-9", "nvarchar", "10485760", "10485760", "-3", "10",
                              "0",   "NuLl", "'x'",    "-9",  "0",  "10485760", "3",       "NO",       "0"};
    // expected[13] is SQL_DATA_TYPE, which copies DATA_TYPE (-9); expected[16] is the ordinal 3;
    // the last is USER_DATA_TYPE 0. Messages count columns from 1, as ODBC does.
    for (size_t c = 0; c < 19; ++c) EXPECT_EQ(Cell(rs, 0, c), expected[c]) << "column " << c + 1;
    EXPECT_FALSE(rs.cell(0, 11).isNull());  // a remark that spells null is a text
    EXPECT_EQ(stmt()->rowCount, 1);
}

// The escape must be resolved in the driver's own copy of the name. The test checks both that the
// match was found and that the caller's array is unchanged.
TEST_F(CatalogTest, ApplicationBufferIsNeverWritten) {
    char table[] = "my\\_view";
    ASSERT_EQ(SQLColumns(hstmt, nullptr, 0, nullptr, 0, (SQLCHAR*)table, SQL_NTS, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(result().rowCount(), 1u);
    EXPECT_STREQ(table, "my\\_view");
}

TEST_F(CatalogTest, WideCallsDecodeUtf16AndHonourLengths) {
    std::u16string table = u"STRAßE-and-more";
    std::u16string column = u"Größe";
    // Length 6 cuts the table to "STRAßE", since "ß" is one UTF-16 unit, and it matches "Straße"
    // ignoring ASCII case; the column name is read to its NUL.
    ASSERT_EQ(SQLColumnsW(hstmt, nullptr, 0, nullptr, 0, (SQLWCHAR*)table.data(), 6, (SQLWCHAR*)column.c_str(),
                          SQL_NTS),
              SQL_SUCCESS);
    const SQLResponse& rs = result();
    ASSERT_EQ(rs.rowCount(), 1u);
    EXPECT_EQ(rs.cell(0, 2).view(), "Straße");
    EXPECT_EQ(rs.cell(0, 3).view(), "Größe");

    // The escaped wide pattern finds only "my_view", and the string passed in is unchanged
    // afterwards.
    std::u16string escaped = u"my\\_view";
    ASSERT_EQ(SQLColumnsW(hstmt, nullptr, 0, nullptr, 0, (SQLWCHAR*)escaped.c_str(), SQL_NTS, nullptr, 0),
              SQL_SUCCESS);
    EXPECT_EQ(Names(result()), (std::vector<std::pair<std::string, std::string>>{{"my_view", "x"}}));
    EXPECT_EQ(escaped, u"my\\_view");

    // "%" as catalog with the other three arguments absent, not empty, is no list request, so all
    // seven views come back; row 6 is "Éclair".
    std::u16string percent = u"%";
    ASSERT_EQ(SQLTablesW(hstmt, (SQLWCHAR*)percent.c_str(), SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(result().rowCount(), 7u);
    EXPECT_EQ(result().cell(6, 2).view(), "Éclair");
}

// Sets a marker set, a prepared flag and an earlier diagnostic. A successful SQLTables drops the
// record, puts in its own five-column set and puts the cursor before the first row; SQLColumns
// clears records the same way.
TEST_F(CatalogTest, CatalogCallReplacesResultSetAndClearsRecords) {
    InstallMarker();
    stmt()->prepared = 1;
    AppendDiagRow(stmt()->diag, "SQLExecDirect", "01000", -1, "earlier");
    ASSERT_EQ(SQLTables(hstmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_TRUE(stmt()->diag.rows.empty());
    EXPECT_EQ(result().columnCount(), 5u);
    EXPECT_EQ(stmt()->currentRow(), -1);
    EXPECT_EQ(stmt()->prepared, 1);  // the statement's text and prepared flag are not touched
    AppendDiagRow(stmt()->diag, "SQLExecDirect", "01000", -1, "earlier");
    ASSERT_EQ(SQLColumns(hstmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_TRUE(stmt()->diag.rows.empty());
}

// The dictionary holds no keys: the key calls answer a result set of ODBC's columns without rows, which
// clients describe and bind like any other.
TEST_F(CatalogTest, KeyCallsInstallAnEmptyDescribedSetAndKeepRecords) {
    using Call = SQLRETURN (*)(SQLHSTMT);
    // Each case gives the entry point, its column count and the one-based KEY_SEQ position: 5 of 6
    // for primary keys, 9 of 14 for foreign keys.
    const struct {
        const char* name;
        Call call;
        SQLSMALLINT columns;
        SQLUSMALLINT keySeq;  // the KEY_SEQ column
    } cases[] = {
        {"SQLPrimaryKeys",
         [](SQLHSTMT h) { return SQLPrimaryKeys(h, nullptr, 0, nullptr, 0, (SQLCHAR*)"Orders", SQL_NTS); }, 6, 5},
        {"SQLPrimaryKeysW",
         [](SQLHSTMT h) { return SQLPrimaryKeysW(h, nullptr, 0, nullptr, 0, nullptr, 0); }, 6, 5},
        {"SQLForeignKeys",
         [](SQLHSTMT h) {
             // The last name, "my_view", is read with length 3, as "my_".
             return SQLForeignKeys(h, nullptr, 0, nullptr, 0, (SQLCHAR*)"Orders", SQL_NTS, nullptr, 0, nullptr, 0,
                                   (SQLCHAR*)"my_view", 3);
         },
         14, 9},
        {"SQLForeignKeysW",
         [](SQLHSTMT h) {
             SQLWCHAR name[] = {'a', 'b'};  // unterminated, read to its length only
             return SQLForeignKeysW(h, nullptr, 0, nullptr, 0, name, 2, nullptr, 0, nullptr, 0, nullptr, 0);
         },
         14, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing first leaves exactly the one "earlier" record, so the count after the call
        // shows whether the key call kept or dropped it.
        ClearDiagRows(stmt()->diag);
        AppendDiagRow(stmt()->diag, "SQLExecDirect", "01000", -1, "earlier");
        InstallMarker();
        ASSERT_EQ(c.call(hstmt), SQL_SUCCESS);
        EXPECT_EQ(stmt()->diag.rows.size(), 1u);
        ASSERT_NE(stmt()->ird.result, nullptr);
        EXPECT_EQ(result().rowCount(), 0u);
        // Sentinels the successful calls must overwrite.
        SQLSMALLINT count = -1;
        ASSERT_EQ(SQLNumResultCols(hstmt, &count), SQL_SUCCESS);
        EXPECT_EQ(count, c.columns);
        SQLLEN rows = -2;
        ASSERT_EQ(SQLRowCount(hstmt, &rows), SQL_SUCCESS);
        EXPECT_EQ(rows, 0);  // a result set without rows, not an answer without a result set (-1)
        char name[32];
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = -1;
        SQLULEN size = 0;
        // A 32-byte buffer holds "KEY_SEQ" with its terminator; SQL_NO_NULLS agrees with the
        // non-nullable KEY_SEQ shape checked above.
        ASSERT_EQ(SQLDescribeCol(hstmt, c.keySeq, (SQLCHAR*)name, sizeof name, &nameLength, &type, &size, &digits,
                                 &nullable),
                  SQL_SUCCESS);
        EXPECT_STREQ(name, "KEY_SEQ");
        EXPECT_EQ(type, SQL_SMALLINT);
        EXPECT_EQ(nullable, SQL_NO_NULLS);
        // With no rows, the first fetch already returns SQL_NO_DATA.
        EXPECT_EQ(SQLFetch(hstmt), SQL_NO_DATA);
    }
}

// Reads catalog results back through the ODBC calls an application would use, not through the
// SQLResponse.
TEST_F(CatalogTest, ResultsReadBackThroughTheFetchFunctions) {
    ASSERT_EQ(SQLTablesW(hstmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    SQLSMALLINT columns = 0;
    ASSERT_EQ(SQLNumResultCols(hstmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 5);
    SQLLEN rows = 0;
    ASSERT_EQ(SQLRowCount(hstmt, &rows), SQL_SUCCESS);
    EXPECT_EQ(rows, 7);
    std::vector<std::u16string> names;
    std::vector<SQLLEN> remarks;
    SQLRETURN rc;
    while ((rc = SQLFetch(hstmt)) == SQL_SUCCESS) {
        char16_t name[64];
        SQLLEN length = 0;
        // For SQL_C_WCHAR the length is in bytes, so dividing by 2 gives char16_t units: "Orders"
        // gives 12 bytes and so 6 units. The 128-byte buffer holds the longest name, "empty_view".
        ASSERT_EQ(SQLGetData(hstmt, 3, SQL_C_WCHAR, name, sizeof name, &length), SQL_SUCCESS);
        names.emplace_back(name, static_cast<size_t>(length) / 2);
        char remark[64];
        // SQL_SUCCEEDED also accepts SQL_SUCCESS_WITH_INFO; the length recorded is the remark's
        // byte count, not SQL_NULL_DATA.
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(hstmt, 5, SQL_C_CHAR, remark, sizeof remark, &length)));
        remarks.push_back(length);
    }
    EXPECT_EQ(rc, SQL_NO_DATA);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Orders", u"my_view", u"a\\b", u"ab", u"empty_view", u"Straße",
                                                  u"Éclair"}));
    ASSERT_EQ(remarks.size(), 7u);
    EXPECT_EQ(remarks[0], 4);              // the remark "null" is a text
    EXPECT_EQ(remarks[1], 10);             // "first view"
    EXPECT_EQ(remarks[2], 0);              // no remarks: an empty text, not NULL

    ASSERT_EQ(SQLColumns(hstmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"ORDERS", SQL_NTS, nullptr, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
    SQLSMALLINT dataType = 0, ordinal = 0, userType = -1;
    SQLLEN length = 0;
    // A fixed-size SQL_C_SSHORT target ignores the buffer length, so 0 is passed. Column 5 of "ID"
    // holds DATA_TYPE: the dictionary's "bigint" comes back as SQL_BIGINT.
    ASSERT_EQ(SQLGetData(hstmt, 5, SQL_C_SSHORT, &dataType, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(dataType, SQL_BIGINT);
    // Column 17 is ORDINAL_POSITION, which counts from 1 in JSON order: 1 for "ID", 2 for
    // "Amount".
    ASSERT_EQ(SQLGetData(hstmt, 17, SQL_C_SSHORT, &ordinal, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(ordinal, 1);
    ASSERT_EQ(SQLGetData(hstmt, 19, SQL_C_SSHORT, &userType, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(userType, 0);
    ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(hstmt, 17, SQL_C_SSHORT, &ordinal, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(ordinal, 2);
    EXPECT_EQ(SQLFetch(hstmt), SQL_NO_DATA);

    // A key call replaces the columns result, so the count becomes the primary-key layout's 6.
    ASSERT_EQ(SQLPrimaryKeys(hstmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"Orders", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLNumResultCols(hstmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 6);
}

TEST_F(CatalogTest, NegativeNameLengthsOtherThanNtsAreRefusedUnread) {
    // Unterminated names: reading one to a terminator would run past it.
    SQLCHAR name[2] = {'a', 'b'};
    // Each lambda passes a into one name argument and c into another; every pair holds one
    // negative length other than SQL_NTS (-5, -1, and -4, one below SQL_NTS).
    SQLWCHAR wide[2] = {'a', 'b'};
    struct Case {
        const char* function;
        std::function<SQLRETURN(SQLSMALLINT, SQLSMALLINT)> call;  // lengths of the first and the third name
    };
    const Case cases[] = {
        {"SQLTables", [&](SQLSMALLINT a, SQLSMALLINT c) {
             return SQLTables(hstmt, name, a, nullptr, 0, name, c, name, 2);
         }},
        {"SQLTables", [&](SQLSMALLINT a, SQLSMALLINT c) {
             return SQLTablesW(hstmt, wide, 2, wide, a, nullptr, 0, wide, c);
         }},
        {"SQLColumns", [&](SQLSMALLINT a, SQLSMALLINT c) {
             return SQLColumns(hstmt, nullptr, 0, name, 2, name, a, name, c);
         }},
        {"SQLColumns", [&](SQLSMALLINT a, SQLSMALLINT c) {
             return SQLColumnsW(hstmt, wide, a, wide, 2, nullptr, c, wide, 2);
         }},
        {"SQLPrimaryKeys", [&](SQLSMALLINT a, SQLSMALLINT c) {
             return SQLPrimaryKeys(hstmt, name, a, nullptr, 0, name, c);
         }},
        {"SQLPrimaryKeysW", [&](SQLSMALLINT a, SQLSMALLINT c) {
             return SQLPrimaryKeysW(hstmt, wide, a, nullptr, 0, wide, c);
         }},
        {"SQLForeignKeys", [&](SQLSMALLINT a, SQLSMALLINT c) {
             return SQLForeignKeys(hstmt, name, a, nullptr, 0, name, 2, nullptr, 0, nullptr, 0, name, c);
         }},
        {"SQLForeignKeys", [&](SQLSMALLINT a, SQLSMALLINT c) {
             return SQLForeignKeysW(hstmt, nullptr, 0, wide, a, nullptr, 0, wide, c, nullptr, 0, nullptr, 0);
         }},
    };
    for (const Case& c : cases) {
        for (auto lengths : {std::pair<SQLSMALLINT, SQLSMALLINT>{-5, 2}, {2, -1}, {SQL_NTS - 1, 0}}) {
            SCOPED_TRACE(::testing::Message() << c.function << " " << lengths.first << " " << lengths.second);
            ClearDiagRows(stmt()->diag);  // the key calls keep the records of earlier calls
            SQLResponse* marker = InstallMarker();
            // Each bad length gives SQL_ERROR with exactly one HY090 record, the function name
            // each case lists, and no change to the result set.
            EXPECT_EQ(c.call(lengths.first, lengths.second), SQL_ERROR);
            ASSERT_EQ(stmt()->diag.rows.size(), 1u);
            EXPECT_STREQ(stmt()->diag.rows[0].sqlState, "HY090");
            EXPECT_STREQ(stmt()->diag.lastFunction, c.function);
            EXPECT_EQ(stmt()->ird.result, marker);  // nothing installed
        }
    }
    // A length is refused whether or not its name is given (the SQLColumnsW case above); SQL_NTS is a length.
    const char* terminated = "Orders";
    // SQL_NTS is accepted and reads "Orders", whose two JSON columns come back.
    EXPECT_EQ(SQLColumns(hstmt, nullptr, 0, nullptr, 0, (SQLCHAR*)terminated, SQL_NTS, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(Names(result()).size(), 2u);
}

// Passes null and the connection handle where a statement handle belongs. Each of the eight entry
// points answers SQL_INVALID_HANDLE, the marker set stays, and the connection gets no diagnostic.
TEST_F(CatalogTest, BadHandlesAreRefused) {
    SQLResponse* marker = InstallMarker();
    for (SQLHANDLE bad : {static_cast<SQLHANDLE>(nullptr), static_cast<SQLHANDLE>(dbc)}) {
        EXPECT_EQ(SQLTables(bad, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_INVALID_HANDLE);
        EXPECT_EQ(SQLTablesW(bad, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_INVALID_HANDLE);
        EXPECT_EQ(SQLColumns(bad, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_INVALID_HANDLE);
        EXPECT_EQ(SQLColumnsW(bad, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_INVALID_HANDLE);
        EXPECT_EQ(SQLPrimaryKeys(bad, nullptr, 0, nullptr, 0, nullptr, 0), SQL_INVALID_HANDLE);
        EXPECT_EQ(SQLPrimaryKeysW(bad, nullptr, 0, nullptr, 0, nullptr, 0), SQL_INVALID_HANDLE);
        EXPECT_EQ(SQLForeignKeys(bad, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0),
                  SQL_INVALID_HANDLE);
        EXPECT_EQ(SQLForeignKeysW(bad, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0),
                  SQL_INVALID_HANDLE);
    }
    EXPECT_EQ(stmt()->ird.result, marker);
    EXPECT_TRUE(conn()->diag.rows.empty());
}

TEST_F(CatalogTest, RefusedCatalogCallsChangeNothingAndSayWhy) {
    // Six catalog calls have no implementation; each must return SQL_ERROR and leave the marker
    // set in place.
    SQLResponse* marker = InstallMarker();
    SQLCHAR name[] = "Orders";
    const struct {
        const char* function;
        std::function<SQLRETURN()> call;
    } cases[] = {
        {"SQLColumnPrivileges",
         [&] { return SQLColumnPrivileges(hstmt, nullptr, 0, nullptr, 0, name, SQL_NTS, nullptr, 0); }},
        {"SQLProcedureColumns",
         [&] { return SQLProcedureColumns(hstmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); }},
        {"SQLProcedures", [&] { return SQLProcedures(hstmt, nullptr, 0, nullptr, 0, nullptr, 0); }},
        {"SQLSpecialColumns",
         [&] {
             return SQLSpecialColumns(hstmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, name, 3, SQL_SCOPE_SESSION,
                                      SQL_NULLABLE);
         }},
        {"SQLStatistics",
         [&] { return SQLStatistics(hstmt, nullptr, 0, nullptr, 0, name, SQL_NTS, SQL_INDEX_ALL, SQL_QUICK); }},
        {"SQLTablePrivileges", [&] { return SQLTablePrivileges(hstmt, nullptr, 0, nullptr, 0, name, SQL_NTS); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        // A record appended before every call shows that the refusal replaces earlier records,
        // since exactly one record is left after it.
        AppendDiagRow(stmt()->diag, "SQLExecDirect", "01000", -1, "earlier");
        EXPECT_EQ(c.call(), SQL_ERROR);
        ASSERT_EQ(stmt()->diag.rows.size(), 1u);
        EXPECT_STREQ(stmt()->diag.rows[0].sqlState, "HYC00");
        // The message is the driver's fixed prefix, "Optional feature not implemented: " and the
        // function's name.
        EXPECT_EQ(stmt()->diag.rows[0].messageText,
                  std::string("[Kestrova][ODBC Driver]Optional feature not implemented: ") + c.function);
    }
    // A null handle gets SQL_INVALID_HANDLE, not the HYC00 refusal, even for a call with no
    // implementation.
    EXPECT_EQ(SQLStatistics(nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0), SQL_INVALID_HANDLE);
    EXPECT_EQ(stmt()->ird.result, marker);
}

}  // namespace
