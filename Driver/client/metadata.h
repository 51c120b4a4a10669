// The data dictionary of a connection: the server's views and their columns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace web {
namespace json {
class value;
}  // namespace json
}  // namespace web

// One view; the first five texts are the SQLTables columns.
struct MetadataTable {
    std::string TABLE_CAT;
    std::string TABLE_SCHEM;
    std::string TABLE_NAME;
    std::string TABLE_TYPE;
    std::string REMARKS;
    std::string type_CAT;
    std::string type_SCHEM;
    std::string type_NAME;
    std::string self_REFERENCING_COL_NAME;
    std::string ref_GENERATION;
};

// One column of one view, in the order of the SQLColumns result columns.
struct MetadataColumn {
    std::string TABLE_CAT;
    std::string TABLE_SCHEM;
    std::string TABLE_NAME;
    std::string COLUMN_NAME;
    int32_t DATA_TYPE = 0;
    std::string TYPE_NAME;
    int32_t COLUMN_SIZE = 0;
    int32_t BUFFER_LENGTH = 0;
    int32_t DECIMAL_DIGITS = 0;
    int32_t NUM_PREC_RADIX = 0;
    int32_t NULLABLE = 0;
    std::string REMARKS;
    std::string COLUMN_DEF;
    int32_t SQL_DATA_TYPE = 0;
    int32_t SQL_DATETIME_SUB = 0;
    int32_t CHAR_OCTET_LENGTH = 0;
    int32_t ORDINAL_POSITION = 0;
    std::string IS_NULLABLE;
};

struct Metadata {
    std::vector<MetadataTable> metaTables;
    std::vector<MetadataColumn> metaColumns;
};

// Builds the dictionary from the parsed JSON of a data-dictionary answer: an array of view objects,
// each with a "columns" array. Texts are kept as UTF-8. Raises the JSON library's exception
// (web::json::json_exception) when the JSON has another shape; nothing of a partial dictionary is
// kept.
std::unique_ptr<Metadata> parseMetadata(const web::json::value& dictionary);
MetadataTable newMetadataTable(const web::json::value& view);
MetadataColumn newMetadataColumn(const web::json::value& column, const std::string& tableName, int32_t ordinal);

// ODBC SQL type of a server type name (exact, case-sensitive); -9 (SQL_WVARCHAR) for any other name.
int32_t mapServerType(std::u16string_view typeName);
int32_t mapServerType(std::string_view typeName);  // the UTF-8 form
// ODBC SQL type of a JDBC type code; -9 (SQL_WVARCHAR) for a code outside the map.
int32_t mapJdbcType(int32_t jdbcType);
