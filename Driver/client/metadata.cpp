#include "client/metadata.h"

#include <cpprest/json.h>

#include "common/strings.h"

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

// The SQLColumns fields that follow from a column's type.
struct ColumnSizes {
    int32_t columnSize, bufferLength, decimalDigits, numPrecRadix, sqlDataType, datetimeSub, charOctetLength;
};

struct ServerType {
    std::string_view name;
    int32_t type;
    ColumnSizes sizes;
};

// Every name outside the map is a wide text of unknown length.
constexpr ServerType kOtherType = {"", -9, {10485760, 20971520, 0, 0, -9, 0, 20971520}};

// The server's type names, compared exactly. The floating types and the timestamp without time zone
// carry the sizes ODBC defines for their SQL types: column sizes in decimal digits (so the radix is
// 10), the buffer length the size of the default C type, a timestamp to the microsecond.
constexpr ServerType kServerTypes[] = {
    {"bigint", -5, {19, 8, 0, 10, -5, 0, 0}},
    {"boolean", -7, {1, 1, 0, 2, -7, 0, 0}},
    {"character varying", -9, kOtherType.sizes},
    {"date", 91, {10, 10, 0, 0, 9, 1, 0}},
    {"double precision", 8, {15, 8, 0, 10, 8, 0, 0}},
    {"inet", -9, kOtherType.sizes},
    {"integer", 4, {10, 4, 0, 10, 4, 0, 0}},
    {"numeric", 2, {131072, 0, 4, 10, 2, 0, 0}},
    {"real", 7, {7, 4, 0, 10, 7, 0, 0}},
    {"smallint", 5, {5, 2, 0, 10, 5, 0, 0}},
    {"text", -10, {0, 0, 0, 0, -10, 0, 0}},
    {"timestamp with time zone", 93, {50, 50, 6, 0, 9, 3, 0}},
    {"timestamp without time zone", 93, {26, 16, 6, 0, 9, 3, 0}},
    {"USER-DEFINED", -10, {0, 0, 0, 0, -10, 0, 0}},
};

const ServerType& LookUpServerType(std::string_view name) {
    for (const ServerType& t : kServerTypes) {
        if (t.name == name) return t;
    }
    return kOtherType;
}

}  // namespace

int32_t mapServerType(std::string_view name) { return LookUpServerType(name).type; }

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
    const ServerType& serverType = LookUpServerType(type->as_string());
    c.DATA_TYPE = serverType.type;
    const ColumnSizes& s = serverType.sizes;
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
