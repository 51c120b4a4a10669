// The JSON form of answers: an array of row objects whose members are the columns, and the server's
// error object.
#include <cpprest/json.h>

#include <string>

#include "client/answer_text.h"
#include "client/response_reader.h"
#include "common/response.h"
#include "common/strings.h"

namespace {

// A JSON member's text, normalised to valid UTF-8.
std::string JsonText(const web::json::value& v) { return NarrowString(WidenString(v.as_string())); }

}  // namespace

std::unique_ptr<SQLResponse> parseJsonResponse(const web::json::value& value) {
    auto record = std::make_unique<SQLResponse>();
    if (value.is_object()) {
        const web::json::object& object = value.as_object();
        auto error = object.find("error");
        if (error != object.end()) {
            record->isException = true;
            if (!error->second.is_null()) record->exceptionMessage = WidenString(error->second.as_string());
            return record;
        }
    }
    jsonToSqlResponse(*record, value);
    return record;
}

// JSON null leaves the record untouched, and any other non-array gets the single column "No
// Results" and no rows. The columns come from the first row's members, in the order the object
// iterates them. Each later row fills those columns by position. Example: a first row
// {"a":1,"b":"x"} makes columns a and b, and a next row {"a":2} gives cells 2 and null.
void jsonToSqlResponse(SQLResponse& record, const web::json::value& value) {
    if (value.is_null()) return;
    if (!value.is_array()) {
        record.columnMetas.push_back(newColumnMeta(u"No Results"));
        return;
    }
    const web::json::array& elements = value.as_array();
    size_t n = 0;
    std::string text;
    bool first = true;
    for (const web::json::value& element : elements) {
        // Every element must be an object; any other kind makes as_object raise the JSON library's
        // exception.
        const web::json::object& members = element.as_object();
        // Only the first row is checked against kMaxResultColumns, because later rows never add
        // columns.
        if (first && members.size() > kMaxResultColumns) ThrowTooManyColumns(members.size());
        size_t cells = 0;
        for (const auto& member : members) {
            const web::json::value& v = member.second;
            bool integral = v.is_number() && v.as_number().is_integral();
            if (first) {
                ColumnMeta meta = newColumnMeta(WidenString(member.first));
                // The type is fixed by the first row alone: integral there gives an integer
                // column, anything else a varchar, whatever later rows hold.
                meta.columnType = integral ? kTypeInteger : kTypeVarChar;
                meta.precision = 0;
                meta.scale = 5;
                meta.readOnly = true;
                meta.writable = false;
                meta.definitelyWritable = false;
                record.columnMetas.push_back(std::move(meta));
            } else if (cells >= n) {
                continue;  // more members than columns: only the first ones have a column
            }
            if (v.is_null()) {
                record.appendNull();
                ++cells;
                continue;
            }
            if (integral) {
                const web::json::number& number = v.as_number();
                // An integral number too large for int64 is printed as unsigned.
                text = number.is_int64() ? std::to_string(number.to_int64()) : std::to_string(number.to_uint64());
            } else if (v.is_boolean()) {
                text = v.as_bool() ? "true" : "false";
            } else {
                // A non-integral number, array or object makes as_string raise the JSON library's
                // exception.
                text = v.as_string();
            }
            record.appendCell(std::string_view(text));
            ++cells;
        }
        if (first) {
            // The column count is fixed here, after the first row has added its columns.
            n = record.columnMetas.size();
            first = false;
        }
        // A row with fewer members than columns is padded with nulls, so each row has exactly n
        // cells.
        for (; cells < n; ++cells) record.appendNull();
        record.endRow();
    }
}

// A null value gives an empty RestError; url and msg are set only when present and not null.
RestError parseErrorObject(const web::json::value& value) {
    RestError error;
    if (value.is_null()) return error;
    const web::json::object& object = value.as_object();
    auto url = object.find("url");
    if (url != object.end() && !url->second.is_null()) error.url = JsonText(url->second);
    auto msg = object.find("msg");
    if (msg != object.end() && !msg->second.is_null()) error.msg = JsonText(msg->second);
    return error;
}
