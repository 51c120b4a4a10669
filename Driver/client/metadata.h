// The data dictionary of a connection: the server's views and their columns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
