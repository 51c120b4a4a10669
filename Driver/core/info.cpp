// SQLGetInfo(W) from a fixed table of answers, the driver version text, and SQLGetTypeInfo(W) from
// the built-in type description.
#include "core/info.h"

#include <cpprest/json.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "common/log.h"
#include "common/response.h"
#include "core/text_copy.h"
#include "core/entry.h"
#include "core/handles.h"
#include "resources/typeinfo.h"

// The project version, passed in by the build. An empty part (a version of fewer than four
// numbers) reads as 0.
#ifndef KV7_VERSION_MAJOR
#define KV7_VERSION_MAJOR
#endif
#ifndef KV7_VERSION_MINOR
#define KV7_VERSION_MINOR
#endif
#ifndef KV7_VERSION_PATCH
#define KV7_VERSION_PATCH
#endif
#ifndef KV7_VERSION_TWEAK
#define KV7_VERSION_TWEAK
#endif

namespace {

// Builds table entries: Text keeps its pointer with number 0, Small and Integer keep a number with
// a null text, and Silent keeps neither. A Small entry stores its number in 32 bits, and GetInfo
// narrows it to 16 bits when it writes the answer.
constexpr InfoAnswer Text(uint16_t type, const char* text) { return {type, InfoKind::Text, 0, text}; }
constexpr InfoAnswer Small(uint16_t type, uint32_t n) { return {type, InfoKind::Small, n, nullptr}; }
constexpr InfoAnswer Integer(uint16_t type, uint32_t n) { return {type, InfoKind::Integer, n, nullptr}; }
constexpr InfoAnswer Silent(uint16_t type) { return {type, InfoKind::Silent, 0, nullptr}; }

// Every info type the driver answers. The numbers are those of the ODBC headers.
constexpr InfoAnswer kInfoAnswers[] = {
    // Identity texts.
    Text(SQL_DATA_SOURCE_NAME, "RUNEL"),
    Text(SQL_DRIVER_NAME, "kv7odbc.so"),
    {SQL_DRIVER_VER, InfoKind::DriverVersion, 0, nullptr},
    {SQL_SERVER_NAME, InfoKind::ServerName, 0, nullptr},
    Text(SQL_SEARCH_PATTERN_ESCAPE, "\\"),  // the escape of SQLTables' and SQLColumns' search patterns
    Text(SQL_DATABASE_NAME, ""),
    Text(SQL_SCHEMA_TERM, ""),
    Text(SQL_CATALOG_NAME_SEPARATOR, ""),
    Text(SQL_CATALOG_TERM, ""),
    Text(SQL_DBMS_NAME, "VRAX"),
    Text(SQL_DBMS_VER, "01.00.0000"),
    // "Y" / "N" answers.
    Text(SQL_ACCESSIBLE_TABLES, "Y"),
    Text(SQL_DATA_SOURCE_READ_ONLY, "Y"),
    Text(SQL_MULT_RESULT_SETS, "Y"),
    Text(SQL_OUTER_JOINS, "Y"),
    Text(SQL_COLUMN_ALIAS, "Y"),
    Text(SQL_ORDER_BY_COLUMNS_IN_SELECT, "Y"),
    Text(SQL_MAX_ROW_SIZE_INCLUDES_LONG, "Y"),
    Text(SQL_NEED_LONG_DATA_LEN, "Y"),
    Text(SQL_ACCESSIBLE_PROCEDURES, "N"),
    Text(SQL_PROCEDURES, "N"),
    Text(SQL_INTEGRITY, "N"),
    Text(SQL_LIKE_ESCAPE_CLAUSE, "N"),
    Text(SQL_CATALOG_NAME, "N"),
    // Other texts.
    Text(SQL_IDENTIFIER_QUOTE_CHAR, "\""),
    Text(SQL_PROCEDURE_TERM, "procedure"),
    Text(SQL_TABLE_TERM, "table"),
    Text(SQL_USER_NAME, "default"),
    Text(SQL_DRIVER_ODBC_VER, "03.00"),
    Text(SQL_SPECIAL_CHARACTERS, "_"),
    // 16-bit numbers.
    Small(SQL_MAX_DRIVER_CONNECTIONS, 0),
    Small(SQL_ODBC_API_CONFORMANCE, 0),
    Small(SQL_CONCAT_NULL_BEHAVIOR, 0),
    Small(SQL_MAX_CATALOG_NAME_LEN, 0),
    Small(SQL_TXN_CAPABLE, 0),
    Small(SQL_FILE_USAGE, 0),
    Small(SQL_NULL_COLLATION, 0),
    Small(SQL_MAX_COLUMNS_IN_GROUP_BY, 0),
    Small(SQL_MAX_COLUMNS_IN_INDEX, 0),
    Small(SQL_MAX_COLUMNS_IN_ORDER_BY, 0),
    Small(SQL_MAX_COLUMNS_IN_SELECT, 0),
    Small(SQL_MAX_COLUMNS_IN_TABLE, 0),
    Small(SQL_MAX_TABLES_IN_SELECT, 0),
    Small(SQL_CATALOG_LOCATION, 0),
    Small(SQL_ODBC_SQL_CONFORMANCE, 1),
    Small(SQL_CURSOR_COMMIT_BEHAVIOR, 1),
    Small(SQL_CURSOR_ROLLBACK_BEHAVIOR, 1),
    Small(SQL_NON_NULLABLE_COLUMNS, 1),
    Small(SQL_GROUP_BY, 1),
    Small(SQL_MAX_CONCURRENT_ACTIVITIES, 2),
    Small(SQL_IDENTIFIER_CASE, 2),
    Small(SQL_CORRELATION_NAME, 2),
    Small(SQL_QUOTED_IDENTIFIER_CASE, 3),
    Small(SQL_MAX_SCHEMA_NAME_LEN, 63),
    Small(SQL_MAX_TABLE_NAME_LEN, 63),
    Small(SQL_MAX_IDENTIFIER_LEN, 63),
    // 32-bit numbers.
    Integer(SQL_DEFAULT_TXN_ISOLATION, 0),
    Integer(SQL_NUMERIC_FUNCTIONS, 0),
    Integer(SQL_SYSTEM_FUNCTIONS, 0),
    Integer(SQL_CONVERT_BIGINT, 0),
    Integer(SQL_CONVERT_BINARY, 0),
    Integer(SQL_CONVERT_CHAR, 0),
    Integer(SQL_CONVERT_DATE, 0),
    Integer(SQL_CONVERT_DECIMAL, 0),
    Integer(SQL_CONVERT_DOUBLE, 0),
    Integer(SQL_CONVERT_FLOAT, 0),
    Integer(SQL_CONVERT_LONGVARCHAR, 0),
    Integer(SQL_CONVERT_NUMERIC, 0),
    Integer(SQL_CONVERT_REAL, 0),
    Integer(SQL_CONVERT_TIME, 0),
    Integer(SQL_CONVERT_TIMESTAMP, 0),
    Integer(SQL_CONVERT_VARBINARY, 0),
    Integer(SQL_CONVERT_LONGVARBINARY, 0),
    Integer(SQL_BOOKMARK_PERSISTENCE, 0),
    Integer(SQL_STATIC_SENSITIVITY, 0),
    Integer(SQL_CATALOG_USAGE, 0),
    Integer(SQL_MAX_INDEX_SIZE, 0),
    Integer(SQL_MAX_ROW_SIZE, 0),
    Integer(SQL_TIMEDATE_ADD_INTERVALS, 0),
    Integer(SQL_TIMEDATE_DIFF_INTERVALS, 0),
    Integer(SQL_CONVERT_WCHAR, 0),
    Integer(SQL_CONVERT_WLONGVARCHAR, 0),
    Integer(SQL_CONVERT_WVARCHAR, 0),
    Integer(SQL_SCROLL_CONCURRENCY, 1),
    // A static cursor scrolls over the result held in memory (absolute, relative, first, last, prior).
    Integer(SQL_SCROLL_OPTIONS, SQL_SO_FORWARD_ONLY | SQL_SO_STATIC),
    Integer(SQL_FETCH_DIRECTION, SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST | SQL_FD_FETCH_LAST | SQL_FD_FETCH_PRIOR |
                                     SQL_FD_FETCH_ABSOLUTE | SQL_FD_FETCH_RELATIVE),
    Integer(SQL_CONVERT_FUNCTIONS, 1),
    Integer(SQL_TIMEDATE_FUNCTIONS, 1),
    Integer(SQL_LOCK_TYPES, 1),
    Integer(SQL_POS_OPERATIONS, 1),
    Integer(SQL_GETDATA_EXTENSIONS, 1),
    Integer(SQL_SQL_CONFORMANCE, 1),
    Integer(SQL_DYNAMIC_CURSOR_ATTRIBUTES1, 1),
    Integer(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, 1),
    Integer(SQL_KEYSET_CURSOR_ATTRIBUTES1, 1),
    Integer(SQL_KEYSET_CURSOR_ATTRIBUTES2, 1),
    Integer(SQL_ODBC_INTERFACE_CONFORMANCE, 1),
    Integer(SQL_STATIC_CURSOR_ATTRIBUTES1, SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE),
    Integer(SQL_STATIC_CURSOR_ATTRIBUTES2, 1),
    Integer(SQL_SQL92_DATETIME_FUNCTIONS, 7),
    Integer(SQL_TXN_ISOLATION_OPTION, 8),
    Integer(SQL_SUBQUERIES, 0xF),
    Integer(SQL_SQL92_VALUE_EXPRESSIONS, 0xF),
    Integer(SQL_SCHEMA_USAGE, 0x1D),
    Integer(SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, 0x3F),
    Integer(SQL_AGGREGATE_FUNCTIONS, 0x40),
    Integer(SQL_OJ_CAPABILITIES, 0x7F),
    Integer(SQL_SQL92_STRING_FUNCTIONS, 0xFF),
    Integer(SQL_SQL92_RELATIONAL_JOIN_OPERATORS, 0x3FE),
    Integer(SQL_CONVERT_BIT, 0x1008),
    Integer(SQL_CONVERT_INTEGER, 0x1008),
    Integer(SQL_CONVERT_SMALLINT, 0x1008),
    Integer(SQL_CONVERT_TINYINT, 0x1008),
    Integer(SQL_CONVERT_VARCHAR, 0x1008),
    Integer(SQL_STRING_FUNCTIONS, 0x1C79),
    Integer(SQL_SQL92_PREDICATES, 0x3E87),
    // Bit masks of features the driver lacks (datetime literals, interval and GUID conversions,
    // distributed transactions): 0 says so, where writing nothing left the caller's buffer as it was.
    Integer(SQL_DATETIME_LITERALS, 0),
    Integer(SQL_CONVERT_INTERVAL_DAY_TIME, 0),
    Integer(SQL_CONVERT_INTERVAL_YEAR_MONTH, 0),
    Integer(SQL_CONVERT_GUID, 0),
    Integer(SQL_DTC_TRANSITION_COST, 0),
    // Known, answered with nothing.
    Silent(180),
};

// Gives the connection's server text, or an empty text when none is stored, so the copy always
// receives a text.
const char* ServerText(const Conn* conn) { return conn->server ? conn->server.get() : ""; }

// Copies a text answer into the application's buffer; the length is counted in bytes in both
// forms. A text cut to the buffer answers SQL_SUCCESS_WITH_INFO with the record "01004" (the wide
// copy posts it itself; the narrow copy posts nothing, so it is posted here).
SQLRETURN CopyInfoText(Conn* conn, const char* text, SQLPOINTER value, SQLSMALLINT bufferLength,
                       SQLSMALLINT* lengthPtr, bool wide) {
    // The wide copy reports a cut as 1 and posts its own "01004" record, so only the return code
    // is mapped here. Any other result counts as success.
    if (wide) {
        int rc = _SQLCopyWCharData(&conn->diag, value, bufferLength, lengthPtr, text, -1, true);
        return rc == 1 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    }
    // Without a caller's length pointer, a local one receives the length so that the cut test
    // below still has it.
    SQLSMALLINT ownLength = 0;
    SQLSMALLINT* length = lengthPtr != nullptr ? lengthPtr : &ownLength;
    _SQLCopyCharData(value, bufferLength, length, text, -1);
    // The length is the text's full length in bytes, and n bytes need n + 1 with the NUL. So a
    // length equal to or above bufferLength means the text was cut: "RUNEL" (5 bytes) into a
    // buffer of 5 is reported as cut. A null buffer only asks for the length and never counts as
    // cut.
    if (value != nullptr && *length >= bufferLength) {
        AppendDiagRow(conn->diag, "SQLGetInfo", "01004", -1, "string data, right truncated");
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

}  // namespace

// A linear search of the table: the first entry with the type is answered. An unknown type gives
// null, which GetInfo answers with "HY096".
const InfoAnswer* FindInfoAnswer(uint16_t infoType) {
    for (const InfoAnswer& answer : kInfoAnswers) {
        if (answer.infoType == infoType) return &answer;
    }
    return nullptr;
}

// Masking each part to 16 bits keeps it to at most five digits. The longest text is then 5 + 1 + 5
// + 1 + 5 + 5 = 22 characters plus the NUL, which is kDriverVersionSize (23). The build and
// revision run together: 1, 2, 3, 4 gives "01.02.0304".
void FormatDriverVersion(char* buffer, unsigned major, unsigned minor, unsigned build, unsigned revision) {
    // Each part is a 16-bit number in a version record: keep to that so the text always fits.
    std::snprintf(buffer, kDriverVersionSize, "%02u.%02u.%02u%02u", major & 0xFFFFu, minor & 0xFFFFu,
                  build & 0xFFFFu, revision & 0xFFFFu);
}

// Each "+ 0" makes an empty macro read as 0 and leaves a defined number as it is. With major 1,
// minor 4, patch 0 and an empty tweak, the text is "01.04.0000".
void GetDriverVersion(char* buffer) {
    FormatDriverVersion(buffer, KV7_VERSION_MAJOR + 0, KV7_VERSION_MINOR + 0, KV7_VERSION_PATCH + 0,
                        KV7_VERSION_TWEAK + 0);
}

// Looks the type up and answers it by its kind. Number kinds are written straight into value,
// ignoring bufferLength and lengthPtr. Text kinds go through CopyInfoText, which handles the
// length and any cut.
SQLRETURN GetInfo(Conn* conn, SQLUSMALLINT infoType, SQLPOINTER value, SQLSMALLINT bufferLength,
                  SQLSMALLINT* lengthPtr, bool wide) {
    const char* name = wide ? "SQLGetInfoW" : "SQLGetInfo";
    ODBCLog(LOG_DEBUG, "%s called: Field: %d, Length: %d", name, infoType, bufferLength);
    const InfoAnswer* answer = FindInfoAnswer(infoType);
    if (answer == nullptr) {
        // An unknown type is logged at error level before it is refused.
        ODBCLog(LOG_ERROR, "Function Missing!!! %s, Field: %d, DataPtr: %d, BufLen: %d, SizePtr: %d\n", name, infoType,
                LogId(value), bufferLength, LogId(lengthPtr));
        // Nothing was written: success would hand the caller whatever its buffer held before.
        AppendDiagRow(conn->diag, name, "HY096", -1, "Information type out of range");
        return SQL_ERROR;
    }
    switch (answer->kind) {
        case InfoKind::Small:
            // A null value pointer writes nothing and still succeeds; the same holds for the
            // 32-bit case below.
            if (value != nullptr) *static_cast<SQLUSMALLINT*>(value) = static_cast<SQLUSMALLINT>(answer->number);
            return SQL_SUCCESS;
        case InfoKind::Integer:
            if (value != nullptr) *static_cast<SQLUINTEGER*>(value) = static_cast<SQLUINTEGER>(answer->number);
            return SQL_SUCCESS;
        // For the Silent entry (type 180) nothing is written, not even a length, and the call
        // succeeds.
        case InfoKind::Silent:
            return SQL_SUCCESS;
        case InfoKind::Text:
            return CopyInfoText(conn, answer->text, value, bufferLength, lengthPtr, wide);
        case InfoKind::ServerName:
            return CopyInfoText(conn, ServerText(conn), value, bufferLength, lengthPtr, wide);
        // The version text is built on each call into a stack buffer of kDriverVersionSize, which
        // FormatDriverVersion always fits.
        case InfoKind::DriverVersion: {
            char version[kDriverVersionSize];
            GetDriverVersion(version);
            return CopyInfoText(conn, version, value, bufferLength, lengthPtr, wide);
        }
    }
    // Each InfoKind case returns inside the switch, so this line is reached only for a kind
    // outside the enumeration.
    return SQL_SUCCESS;
}

// ---- Type information ----

namespace {

using web::json::value;

// A JSON null reads as an empty string. Any other value that is not a string makes as_string
// throw, and GetTypeInfoFrom catches that.
std::string TextOf(const value& v) { return v.is_null() ? std::string() : v.as_string(); }

// Walks the object's members in any order. Unknown keys are skipped, and a missing key leaves that
// field of meta at its initial value. A member of the wrong JSON type makes as_integer or as_bool
// throw.
void ReadColumnMeta(const value& object, ColumnMeta& meta) {
    for (const auto& member : object.as_object()) {
        const std::string& key = member.first;
        const value& v = member.second;
        if (key == "isNullable") meta.isNullable = v.as_integer();
        else if (key == "displaySize") meta.displaySize = v.as_integer();
        else if (key == "label") meta.label = TextOf(v);
        else if (key == "name") meta.name = TextOf(v);
        else if (key == "schemaName") meta.schemaName = TextOf(v);
        else if (key == "catelogName") meta.catelogName = TextOf(v);
        else if (key == "tableName") meta.tableName = TextOf(v);
        else if (key == "precision") meta.precision = v.as_integer();
        else if (key == "scale") meta.scale = v.as_integer();
        else if (key == "columnType") meta.columnType = v.as_integer();
        else if (key == "columnTypeName") meta.columnTypeName = TextOf(v);
        else if (key == "readOnly") meta.readOnly = v.as_bool();
        else if (key == "writable") meta.writable = v.as_bool();
        else if (key == "caseSensitive") meta.caseSensitive = v.as_bool();
        else if (key == "searchable") meta.searchable = v.as_bool();
        else if (key == "currency") meta.currency = v.as_bool();
        else if (key == "signed") meta.isSigned = v.as_bool();
        else if (key == "autoIncrement") meta.autoIncrement = v.as_bool();
        else if (key == "definitelyWritable") meta.definitelyWritable = v.as_bool();
    }
}

}  // namespace

// "columnMetas" and "results" are required, and at throws when either is missing. The three
// exception and count fields are optional and keep SQLResponse's initial values when absent. The
// message is widened to the response's wide text.
std::unique_ptr<SQLResponse> ParseSerializedResponse(std::string_view json) {
    value root = value::parse(std::string(json));
    auto response = std::make_unique<SQLResponse>();
    for (const value& column : root.at("columnMetas").as_array()) {
        response->columnMetas.emplace_back();
        ReadColumnMeta(column, response->columnMetas.back());
    }
    // Each row's cells are appended in order, with a null cell appended as null, and endRow closes
    // the row. A cell that is neither a string nor null throws from as_string.
    for (const value& row : root.at("results").as_array()) {
        for (const value& cell : row.as_array()) {
            if (cell.is_null()) {
                response->appendNull();
            } else {
                response->appendCell(std::string_view(cell.as_string()));
            }
        }
        response->endRow();
    }
    if (root.has_field("affectedRowCount")) response->affectedRowCount = root.at("affectedRowCount").as_integer();
    if (root.has_field("isException")) response->isException = root.at("isException").as_bool();
    if (root.has_field("exceptionMessage")) response->exceptionMessage = WidenString(TextOf(root.at("exceptionMessage")));
    return response;
}

// A parse failure and a response flagged as an exception both answer "HY000" with the message.
// Either way nothing is installed, and the records name SQLGetTypeInfoW for the narrow entry too.
SQLRETURN GetTypeInfoFrom(Stmt* stmt, std::string_view json) {
    std::unique_ptr<SQLResponse> response;
    try {
        response = ParseSerializedResponse(json);
    } catch (const std::exception& e) {
        ODBCLog(LOG_ERROR, "The error message is: %s", e.what());
        AppendDiagRow(stmt->diag, "SQLGetTypeInfoW", "HY000", -1, "The error message is: %s", e.what());
        return SQL_ERROR;
    }
    if (response->isException) {
        AppendDiagRow(stmt->diag, "SQLGetTypeInfoW", "HY000", -1, "The error message is: %s",
                      NarrowString(response->exceptionMessage).c_str());
        return SQL_ERROR;
    }
    // release gives up the unique_ptr's hold, so the response is no longer destroyed here and is
    // left to InstallResultSet.
    InstallResultSet(stmt, response.release());
    return SQL_SUCCESS;
}

// dataType is not read: every call installs the whole built-in description. The length leaves out
// the array's closing NUL.
SQLRETURN SQLGetTypeInfo_basic(Stmt* stmt, SQLSMALLINT) {
    return GetTypeInfoFrom(stmt, std::string_view(kTypeInfoJson, sizeof kTypeInfoJson - 1));
}

// ---- Exported entry points ----

KV7_EXPORT SQLRETURN SQL_API SQLGetInfo(SQLHDBC hdbc, SQLUSMALLINT infoType, SQLPOINTER value,
                                        SQLSMALLINT bufferLength, SQLSMALLINT* lengthPtr) {
    // The narrow and wide entries differ only in the wide flag passed to GetInfo.
    return EntryGuard<Conn>("SQLGetInfo", hdbc, [&](Conn& conn) {
        return GetInfo(&conn, infoType, value, bufferLength, lengthPtr, false);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLGetInfoW(SQLHDBC hdbc, SQLUSMALLINT infoType, SQLPOINTER value,
                                         SQLSMALLINT bufferLength, SQLSMALLINT* lengthPtr) {
    return EntryGuard<Conn>("SQLGetInfoW", hdbc, [&](Conn& conn) {
        return GetInfo(&conn, infoType, value, bufferLength, lengthPtr, true);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT hstmt, SQLSMALLINT dataType) {
    // Both type-information entries log the handle and data type, then run the same shared work.
    return EntryGuard<Stmt>("SQLGetTypeInfo", hstmt, Records::Keep, [&](Stmt& stmt) {
        ODBCLog(LOG_DEBUG, "SQLGetTypeInfo called, Stmt: %d, DataType: %d", LogId(hstmt), dataType);
        return SQLGetTypeInfo_basic(&stmt, dataType);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT hstmt, SQLSMALLINT dataType) {
    return EntryGuard<Stmt>("SQLGetTypeInfoW", hstmt, Records::Keep, [&](Stmt& stmt) {
        ODBCLog(LOG_DEBUG, "SQLGetTypeInfoW called, Stmt: %d, DataType: %d", LogId(hstmt), dataType);
        return SQLGetTypeInfo_basic(&stmt, dataType);
    });
}
