#include "client/metadata.h"

#include <cpprest/json.h>

#include "core/strings.h"

namespace {

// The value of a member, or null when the member is absent or the value is JSON null. A value that is
// not an object (and not null) raises the JSON library's exception.
const web::json::value* Member(const web::json::value& object, const char* key) {
    if (object.is_null()) return nullptr;
    const web::json::object& members = object.as_object();
    auto it = members.find(key);
    if (it == members.end() || it->second.is_null()) return nullptr;
    return &it->second;
}

// A text member: empty when absent or null, the string (as valid UTF-8) otherwise; any other kind
// raises the JSON library's exception.
std::string Text(const web::json::value& object, const char* key) {
    const web::json::value* v = Member(object, key);
    if (v == nullptr) return std::string();
    return NarrowString(WidenString(v->as_string()));
}

struct ColumnSizes {
    int32_t columnSize, bufferLength, decimalDigits, numPrecRadix, sqlDataType, datetimeSub, charOctetLength;
};

ColumnSizes SizesOf(int32_t dataType) {
    switch (dataType) {
        case -5: return {19, 8, 0, 10, -5, 0, 0};
        case -7: return {1, 1, 0, 2, -7, 0, 0};
        case -10: return {0, 0, 0, 0, -10, 0, 0};
        case 2: return {131072, 0, 4, 10, 2, 0, 0};
        case 4: return {10, 4, 0, 10, 4, 0, 0};
        case 5: return {5, 2, 0, 10, 5, 0, 0};
        case 91: return {10, 10, 0, 0, 9, 1, 0};
        case 93: return {50, 50, 6, 0, 9, 3, 0};
        default: return {10485760, 20971520, 0, 0, -9, 0, 20971520};  // -9
    }
}

}  // namespace

int32_t mapServerType(std::string_view name) {
    static const struct {
        std::string_view name;
        int32_t type;
    } kTypes[] = {
        {"bigint", -5},   {"boolean", -7},  {"character varying", -9}, {"date", 91},
        {"inet", -9},     {"integer", 4},   {"numeric", 2},            {"smallint", 5},
        {"text", -10},    {"timestamp with time zone", 93},            {"USER-DEFINED", -10},
    };
    for (const auto& t : kTypes) {
        if (t.name == name) return t.type;
    }
    return -9;
}

int32_t mapServerType(std::u16string_view name) { return mapServerType(NarrowString(name)); }

int32_t mapJdbcType(int32_t code) {
    if ((code >= 1 && code <= 8) || code == 12 || (code >= 91 && code <= 93) || (code >= -6 && code <= -1)) return code;
    if (code == -7 || code == 16) return -7;
    if (code == 2000) return -8;
    return -9;
}

MetadataTable newMetadataTable(const web::json::value& view) {
    MetadataTable table;
    table.TABLE_NAME = Text(view, "view");
    table.TABLE_TYPE = "VIEW";
    table.REMARKS = Text(view, "remarks");
    table.type_CAT = Text(view, "type_CAT");
    table.type_SCHEM = Text(view, "type_SCHEM");
    table.type_NAME = Text(view, "type_NAME");
    table.self_REFERENCING_COL_NAME = Text(view, "self_REFERENCING_COL_NAME");
    table.ref_GENERATION = Text(view, "ref_GENERATION");
    return table;
}

MetadataColumn newMetadataColumn(const web::json::value& column, const std::string& tableName, int32_t ordinal) {
    MetadataColumn c;
    c.TABLE_NAME = tableName;
    c.COLUMN_NAME = Text(column, "column");
    c.TYPE_NAME = Text(column, "data_type");
    c.REMARKS = Text(column, "description");
    const web::json::value* type = Member(column, "data_type");
    if (type == nullptr) throw web::json::json_exception("not a string");
    c.DATA_TYPE = mapServerType(std::string_view(type->as_string()));
    ColumnSizes s = SizesOf(c.DATA_TYPE);
    c.COLUMN_SIZE = s.columnSize;
    c.BUFFER_LENGTH = s.bufferLength;
    c.DECIMAL_DIGITS = s.decimalDigits;
    c.NUM_PREC_RADIX = s.numPrecRadix;
    c.NULLABLE = 1;
    c.SQL_DATA_TYPE = s.sqlDataType;
    c.SQL_DATETIME_SUB = s.datetimeSub;
    c.CHAR_OCTET_LENGTH = s.charOctetLength;
    c.ORDINAL_POSITION = ordinal;
    c.IS_NULLABLE = "YES";
    return c;
}

std::unique_ptr<Metadata> parseMetadata(const web::json::value& dictionary) {
    auto metadata = std::make_unique<Metadata>();
    const web::json::array& views = dictionary.as_array();
    metadata->metaTables.reserve(views.size());
    for (const web::json::value& view : views) {
        metadata->metaTables.push_back(newMetadataTable(view));
        const web::json::value* columns = Member(view, "columns");
        if (columns == nullptr) throw web::json::json_exception("not an array");
        int32_t ordinal = 1;
        const std::string& tableName = metadata->metaTables.back().TABLE_NAME;
        for (const web::json::value& column : columns->as_array()) {
            metadata->metaColumns.push_back(newMetadataColumn(column, tableName, ordinal++));
        }
    }
    return metadata;
}
