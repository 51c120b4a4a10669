// SQLTables, SQLColumns, SQLPrimaryKeys, SQLForeignKeys and the refused catalog calls. The answers
// come from the data dictionary loaded at connect time; the server is never asked.
#include "core/catalog.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "client/metadata.h"
#include "common/log.h"
#include "common/response.h"
#include "common/strings.h"
#include "core/diag.h"
#include "core/entry.h"
#include "core/handles.h"

namespace {

constexpr int16_t kWVarChar = SQL_WVARCHAR;  // -9
constexpr int16_t kSmallInt = SQL_SMALLINT;  // 5
constexpr int16_t kInteger = SQL_INTEGER;    // 4

// One column of a catalog answer: the text used as both its label and its name, its display size,
// its nullable flag (1 or 0 in these tables) and its SQL type code.
struct ColumnShape {
    const char* name;
    int32_t displaySize;
    int32_t isNullable;
    int16_t columnType;
};

// The five SQLTables columns in answer order; BuildTablesListResultSet reaches them by position (0
// for the catalog, 1 for the schema, 3 for the type), so their order must not change.
constexpr ColumnShape kTablesColumns[] = {
    {"TABLE_CAT", 63, 1, kWVarChar},   {"TABLE_SCHEM", 63, 1, kWVarChar}, {"TABLE_NAME", 63, 1, kWVarChar},
    {"TABLE_TYPE", 63, 1, kWVarChar},  {"REMARKS", 254, 1, kWVarChar},
};

// How many cells each SQLTables row must hold; a list row writes NULL in every slot but its one
// value, so that each row lines up with the five descriptions.
constexpr size_t kTablesColumnCount = sizeof kTablesColumns / sizeof kTablesColumns[0];

// Nineteen columns, whose order BuildColumnsResultSet follows cell by cell; adding, removing or
// moving a shape here needs the same change there, or the cells fall under the wrong descriptions.
constexpr ColumnShape kColumnsColumns[] = {
    {"TABLE_CAT", 63, 1, kWVarChar},       {"TABLE_SCHEM", 63, 1, kWVarChar},
    {"TABLE_NAME", 63, 1, kWVarChar},      {"COLUMN_NAME", 63, 0, kWVarChar},
    {"DATA_TYPE", 5, 0, kSmallInt},        {"TYPE_NAME", 63, 0, kWVarChar},
    {"COLUMN_SIZE", 10, 1, kInteger},      {"BUFFER_LENGTH", 10, 1, kInteger},
    {"DECIMAL_DIGITS", 5, 1, kSmallInt},   {"NUM_PREC_RADIX", 5, 1, kSmallInt},
    {"NULLABLE", 5, 0, kSmallInt},         {"REMARKS", 128, 1, kWVarChar},
    {"COLUMN_DEF", 4000, 1, kWVarChar},    {"SQL_DATA_TYPE", 5, 0, kSmallInt},
    {"SQL_DATETIME_SUB", 5, 1, kSmallInt}, {"CHAR_OCTET_LENGTH", 10, 1, kInteger},
    {"ORDINAL_POSITION", 10, 0, kInteger}, {"IS_NULLABLE", 254, 1, kWVarChar},
    {"USER_DATA_TYPE", 5, 1, kSmallInt},
};

// The key calls' columns, as ODBC defines them: the key's names, KEY_SEQ and the rules.
constexpr ColumnShape kPrimaryKeysColumns[] = {
    {"TABLE_CAT", 63, 1, kWVarChar},   {"TABLE_SCHEM", 63, 1, kWVarChar}, {"TABLE_NAME", 63, 0, kWVarChar},
    {"COLUMN_NAME", 63, 0, kWVarChar}, {"KEY_SEQ", 5, 0, kSmallInt},      {"PK_NAME", 63, 1, kWVarChar},
};

// Fourteen columns, only described: SQLForeignKeys answers with no rows.
constexpr ColumnShape kForeignKeysColumns[] = {
    {"PKTABLE_CAT", 63, 1, kWVarChar},   {"PKTABLE_SCHEM", 63, 1, kWVarChar}, {"PKTABLE_NAME", 63, 0, kWVarChar},
    {"PKCOLUMN_NAME", 63, 0, kWVarChar}, {"FKTABLE_CAT", 63, 1, kWVarChar},   {"FKTABLE_SCHEM", 63, 1, kWVarChar},
    {"FKTABLE_NAME", 63, 0, kWVarChar},  {"FKCOLUMN_NAME", 63, 0, kWVarChar}, {"KEY_SEQ", 5, 0, kSmallInt},
    {"UPDATE_RULE", 5, 1, kSmallInt},    {"DELETE_RULE", 5, 1, kSmallInt},    {"FK_NAME", 63, 1, kWVarChar},
    {"PK_NAME", 63, 1, kWVarChar},       {"DEFERRABILITY", 5, 1, kSmallInt},
};

// N is the array's length, so the reserve is exact; the shapes are appended after any descriptions
// already present, and the callers pass a fresh response.
template <size_t N>
void AppendColumns(SQLResponse& response, const ColumnShape (&shapes)[N]) {
    response.columnMetas.reserve(response.columnMetas.size() + N);
    for (const ColumnShape& shape : shapes) {
        ColumnMeta meta;  // every other number, flag and text keeps its zero start value
        meta.label = shape.name;
        meta.name = shape.name;
        meta.displaySize = shape.displaySize;
        meta.isNullable = shape.isNullable;
        meta.columnType = shape.columnType;
        // The number columns' size is their precision, the digits of the type; they are signed, as
        // type codes such as SQL_BIGINT (-5) are negative.
        meta.precision = shape.columnType == kSmallInt ? 5 : shape.columnType == kInteger ? 10 : 0;
        // For example DATA_TYPE (kSmallInt) gets precision 5 and is signed, ORDINAL_POSITION
        // (kInteger) gets 10, and TABLE_NAME gets 0 and stays unsigned.
        meta.isSigned = meta.precision != 0;
        response.columnMetas.push_back(std::move(meta));
    }
}

// A number column's value goes in as its decimal digits, a text cell like the others; 16 bytes
// hold the longest int32, "-2147483648" (11 characters), so to_chars always fits.
void AppendNumberCell(SQLResponse& response, int32_t value) {
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    response.appendCell(std::string_view(digits, static_cast<size_t>(end - digits)));
}

// For the log only: a null pointer (no name given) shows as "(null)", which an empty name does
// not.
const char* LogText(const CatalogName& name) { return name ? name->c_str() : "(null)"; }

// Folds only a to z, by subtracting 32 ('a' 97 becomes 'A' 65); every other byte, including each
// byte of a multi-byte UTF-8 character, must be equal as it is.
bool SameIgnoringAsciiCase(char x, char y) {
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    return x == y;
}

// The position after the UTF-8 character that starts at `at` (a stray continuation byte counts as
// one character).
size_t NextCharacter(std::string_view text, size_t at) {
    // Always steps at least one byte, so the matcher's loops advance even on a stray continuation
    // byte or a cut character.
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    return at;
}

// Strips spaces and tabs only, from both ends.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A name filter of a catalog call: a null pointer lets every name through.
bool PatternAllows(const CatalogName& pattern, std::string_view name) {
    // An empty string is not null: it is a pattern and matches only an empty name.
    return !pattern || MatchesSearchPattern(*pattern, name);
}

// The name lengths of a catalog call: each a count of characters or SQL_NTS. Any other negative
// length is refused with "HY090" on the statement (its name was not read).
bool NameLengthsValid(Stmt* stmt, const char* function, std::initializer_list<SQLSMALLINT> lengths) {
    // Stops at the first bad length; one record is posted however many lengths are bad.
    for (SQLSMALLINT length : lengths) {
        if (!ValidNameLength(length)) {
            AppendDiagRow(stmt->diag, function, "HY090", -1, "Invalid string or buffer length");
            return false;
        }
    }
    return true;
}

// Null when the statement has no connection or the connection holds no metadata; each builder then
// answers with the column descriptions and no rows.
const Metadata* MetadataOf(const Stmt* stmt) {
    return stmt->conn != nullptr ? stmt->conn->metadata.get() : nullptr;
}

}  // namespace

// SQL_NTS means the text runs to its terminator; a length of 0 is valid and gives an empty name,
// which is a filter, not the absence of one.
bool ValidNameLength(SQLSMALLINT length) { return length >= 0 || length == SQL_NTS; }

// Null text or a bad length gives no value, which the filters take as "no filter"; a bad length is
// refused afterwards by NameLengthsValid.
CatalogName ReadCatalogName(const SQLCHAR* text, SQLSMALLINT length) {
    if (text == nullptr || !ValidNameLength(length)) return std::nullopt;
    const char* p = reinterpret_cast<const char*>(text);
    // With a count, strnlen still stops at an earlier terminator: length 5 over "ab" followed by a
    // zero reads just "ab".
    size_t size = length >= 0 ? strnlen(p, static_cast<size_t>(length)) : std::strlen(p);
    return std::string(p, size);
}

// Counts 16-bit units, stopping at a zero unit within the given count, then converts to UTF-8, so
// the wide calls reach the same matching code as the narrow ones.
CatalogName ReadCatalogName(const SQLWCHAR* text, SQLSMALLINT length) {
    if (text == nullptr || !ValidNameLength(length)) return std::nullopt;
    // The reinterpret_cast to char16_t below reads the buffer unit by unit, which holds only when
    // the two types have the same size.
    static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "SQLWCHAR must be 16 bits");
    const char16_t* p = reinterpret_cast<const char16_t*>(text);
    size_t size = 0;
    if (length >= 0) {
        while (size < static_cast<size_t>(length) && p[size] != 0) ++size;
    } else {
        size = WideLength(p);
    }
    std::string out;
    AppendUtf16AsUtf8(p, size, out);
    return out;
}

// Lengths in bytes must agree first, so only ASCII letters can differ in case between equal
// strings.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!SameIgnoringAsciiCase(a[i], b[i])) return false;
    }
    return true;
}

// A LIKE-style match: "%" takes any run of characters, "_" one UTF-8 character, a backslash makes
// the next byte literal, and letters compare ignoring ASCII case. Only the latest "%" is kept for
// backtracking. Example, "a%c" against "abxc": "a" matches; "%" sets resumePattern 2, resumeName
// 1; "c" fails on "b", so resumeName moves to 2, fails on "x", moves to 3, then matches "c"; the
// name is used up with p at 3, the pattern's end, so it matches.
bool MatchesSearchPattern(std::string_view pattern, std::string_view name) {
    size_t p = 0;
    size_t n = 0;
    // Where to resume after the last "%": the pattern just behind it, and the name position it has
    // swallowed up to so far.
    size_t resumePattern = std::string_view::npos;
    size_t resumeName = 0;
    // The loop runs while name is left; pattern left over after the name ends is judged below the
    // loop.
    while (n < name.size()) {
        // With the pattern used up but name left, control drops to the backtrack below, so a
        // trailing "%" can take the rest.
        if (p < pattern.size()) {
            char c = pattern[p];
            if (c == '%') {
                resumePattern = ++p;
                resumeName = n;
                continue;
            }
            if (c == '_') {
                ++p;
                // The "_" takes a whole UTF-8 character, so "_" matches a two-byte letter as one.
                n = NextCharacter(name, n);
                continue;
            }
            size_t literal = p;
            if (c == '\\') literal = p + 1;  // a lone escape at the end stands for nothing and matches nothing
            // One byte compared, so an escaped "%" or "_" matches only that character in the name.
            if (literal < pattern.size() && SameIgnoringAsciiCase(pattern[literal], name[n])) {
                p = literal + 1;
                ++n;
                continue;
            }
        }
        // No "%" seen yet to take more of the name, so the mismatch is final.
        if (resumePattern == std::string_view::npos) return false;
        // Let the last "%" take one more character and try the rest again.
        resumeName = NextCharacter(name, resumeName);
        p = resumePattern;
        n = resumeName;
    }
    while (p < pattern.size() && (pattern[p] == '%' || (pattern[p] == '\\' && p + 1 == pattern.size()))) ++p;
    return p == pattern.size();
}

// A null, blank or "%" list lets every type through; otherwise the list is split on commas, each
// item is trimmed and stripped of one pair of single quotes, and compared whole, ignoring case and
// with no wildcards. Example: "'TABLE', VIEW" lets through TABLE and VIEW.
bool TableTypeListed(const CatalogName& typeList, std::string_view type) {
    if (!typeList) return true;
    std::string_view list = Trimmed(*typeList);
    if (list.empty() || list == "%") return true;
    while (!list.empty()) {
        size_t comma = list.find(',');
        std::string_view item = Trimmed(list.substr(0, comma));
        if (item.size() >= 2 && item.front() == '\'' && item.back() == '\'') item = item.substr(1, item.size() - 2);
        if (EqualsIgnoringAsciiCase(item, type)) return true;
        // The last item has no comma after it; without this break, remove_prefix(npos + 1) would
        // be reached.
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// The special forms of SQLTables. "Empty" needs a name given as an empty string; a null pointer is
// not empty, so a call that leaves the schema and table out entirely asks for tables. The checks
// run in this order, so a call that fits more than one form gets the first.
TablesRequest ClassifyTablesRequest(const CatalogName& catalog, const CatalogName& schema, const CatalogName& table,
                                    const CatalogName& type) {
    auto empty = [](const CatalogName& name) { return name && name->empty(); };
    auto all = [](const CatalogName& name) { return name && *name == "%"; };
    if (all(catalog) && empty(schema) && empty(table)) return TablesRequest::Catalogs;
    if (all(schema) && empty(catalog) && empty(table)) return TablesRequest::Schemas;
    // The type list form needs all three names empty, not only missing.
    if (all(type) && empty(catalog) && empty(schema) && empty(table)) return TablesRequest::TableTypes;
    return TablesRequest::Tables;
}

// Each Init function only writes the column descriptions; the builders use them before adding
// rows, and the key calls use them alone.
void InitTablesResultSet(SQLResponse& response) { AppendColumns(response, kTablesColumns); }

void InitColumnsResultSet(SQLResponse& response) { AppendColumns(response, kColumnsColumns); }

void InitPrimaryKeysResultSet(SQLResponse& response) { AppendColumns(response, kPrimaryKeysColumns); }

void InitForeignKeysResultSet(SQLResponse& response) { AppendColumns(response, kForeignKeysColumns); }

// Walks every loaded table in metadata order and writes one five-cell row for each that passes all
// four filters; the catalog, schema and table filters are patterns, the type filter a list.
std::unique_ptr<SQLResponse> BuildTablesResultSet(const Metadata* metadata, const TablesFilter& filter) {
    auto response = std::make_unique<SQLResponse>();
    InitTablesResultSet(*response);
    // No metadata: the descriptions only, zero rows.
    if (metadata == nullptr) return response;
    for (const MetadataTable& view : metadata->metaTables) {
        if (!PatternAllows(filter.catalog, view.TABLE_CAT) || !PatternAllows(filter.schema, view.TABLE_SCHEM) ||
            !PatternAllows(filter.table, view.TABLE_NAME) || !TableTypeListed(filter.type, view.TABLE_TYPE)) {
            continue;
        }
        response->appendCell(std::string_view(view.TABLE_CAT));
        response->appendCell(std::string_view(view.TABLE_SCHEM));
        response->appendCell(std::string_view(view.TABLE_NAME));
        response->appendCell(std::string_view(view.TABLE_TYPE));
        response->appendCell(std::string_view(view.REMARKS));
        response->endRow();
    }
    return response;
}

// Distinct non-empty values of one column, in the order first met: catalogs from column 0, schemas
// from 1, otherwise table types from 3.
std::unique_ptr<SQLResponse> BuildTablesListResultSet(const Metadata* metadata, TablesRequest request) {
    auto response = std::make_unique<SQLResponse>();
    InitTablesResultSet(*response);
    if (metadata == nullptr) return response;
    const size_t column = request == TablesRequest::Catalogs ? 0 : request == TablesRequest::Schemas ? 1 : 3;
    // Views into the metadata's own strings, which outlive this build; the linear search makes
    // each row cost one pass over the values kept so far.
    std::vector<std::string_view> seen;
    for (const MetadataTable& view : metadata->metaTables) {
        std::string_view value = column == 0 ? view.TABLE_CAT : column == 1 ? view.TABLE_SCHEM : view.TABLE_TYPE;
        if (value.empty() || std::find(seen.begin(), seen.end(), value) != seen.end()) continue;
        seen.push_back(value);
        for (size_t i = 0; i < kTablesColumnCount; ++i) {
            if (i == column) {
                response->appendCell(value);
            } else {
                response->appendNull();
            }
        }
        response->endRow();
    }
    return response;
}

// The catalog is compared whole, ignoring ASCII case, rather than as a pattern; the schema, table
// and column names are patterns.
std::unique_ptr<SQLResponse> BuildColumnsResultSet(const Metadata* metadata, const ColumnsFilter& filter) {
    auto response = std::make_unique<SQLResponse>();
    InitColumnsResultSet(*response);
    if (metadata == nullptr) return response;
    for (const MetadataColumn& c : metadata->metaColumns) {
        if ((filter.catalog && !EqualsIgnoringAsciiCase(*filter.catalog, c.TABLE_CAT)) ||
            !PatternAllows(filter.schema, c.TABLE_SCHEM) || !PatternAllows(filter.table, c.TABLE_NAME) ||
            !PatternAllows(filter.column, c.COLUMN_NAME)) {
            continue;
        }
        response->appendCell(std::string_view(c.TABLE_CAT));
        response->appendCell(std::string_view(c.TABLE_SCHEM));
        response->appendCell(std::string_view(c.TABLE_NAME));
        response->appendCell(std::string_view(c.COLUMN_NAME));
        AppendNumberCell(*response, c.DATA_TYPE);
        response->appendCell(std::string_view(c.TYPE_NAME));
        AppendNumberCell(*response, c.COLUMN_SIZE);
        AppendNumberCell(*response, c.BUFFER_LENGTH);
        AppendNumberCell(*response, c.DECIMAL_DIGITS);
        AppendNumberCell(*response, c.NUM_PREC_RADIX);
        AppendNumberCell(*response, c.NULLABLE);
        response->appendCell(std::string_view(c.REMARKS));
        response->appendCell(std::string_view(c.COLUMN_DEF));
        AppendNumberCell(*response, c.SQL_DATA_TYPE);
        AppendNumberCell(*response, c.SQL_DATETIME_SUB);
        AppendNumberCell(*response, c.CHAR_OCTET_LENGTH);
        AppendNumberCell(*response, c.ORDINAL_POSITION);
        response->appendCell(std::string_view(c.IS_NULLABLE));
        // USER_DATA_TYPE is always written as "0".
        response->appendCell(std::string_view("0"));
        response->endRow();
    }
    return response;
}

// The lengths are checked before anything else; a refused call posts "HY090" and installs no
// result set, keeping whatever the statement held.
SQLRETURN CatalogTables(Stmt* stmt, const CatalogName& catalog, SQLSMALLINT catalogLength,
                        const CatalogName& schema, SQLSMALLINT schemaLength, const CatalogName& table,
                        SQLSMALLINT tableLength, const CatalogName& type, SQLSMALLINT typeLength) {
    ODBCLog(LOG_DEBUG, "SQLTables: Ctlg: %s, %d, Schema: %s, %d, Table: %s,%d, Type: %s, %d", LogText(catalog),
            catalogLength, LogText(schema), schemaLength, LogText(table), tableLength, LogText(type), typeLength);
    if (!NameLengthsValid(stmt, "SQLTables", {catalogLength, schemaLength, tableLength, typeLength})) {
        return SQL_ERROR;
    }
    TablesRequest request = ClassifyTablesRequest(catalog, schema, table, type);
    // Only the plain table request reads the filters; the three list forms ignore them beyond the
    // classification.
    std::unique_ptr<SQLResponse> answer = request == TablesRequest::Tables
                                              ? BuildTablesResultSet(MetadataOf(stmt), {catalog, schema, table, type})
                                              : BuildTablesListResultSet(MetadataOf(stmt), request);
    // release() gives up the unique_ptr's hold, so the response is left to InstallResultSet.
    InstallResultSet(stmt, answer.release());
    return SQL_SUCCESS;
}

SQLRETURN CatalogColumns(Stmt* stmt, const CatalogName& catalog, SQLSMALLINT catalogLength,
                         const CatalogName& schema, SQLSMALLINT schemaLength, const CatalogName& table,
                         SQLSMALLINT tableLength, const CatalogName& column, SQLSMALLINT columnLength) {
    ODBCLog(LOG_DEBUG, "SQLColumns called, Ctlg: %s, %d. Schema: %s, %d, Table: %s, %d, Col: %s, %d",
            LogText(catalog), catalogLength, LogText(schema), schemaLength, LogText(table), tableLength,
            LogText(column), columnLength);
    if (!NameLengthsValid(stmt, "SQLColumns", {catalogLength, schemaLength, tableLength, columnLength})) {
        return SQL_ERROR;
    }
    InstallResultSet(stmt, BuildColumnsResultSet(MetadataOf(stmt), {catalog, schema, table, column}).release());
    return SQL_SUCCESS;
}

// Shared by the key calls: the same length check, then an answer with descriptions from `describe`
// and no rows.
SQLRETURN CatalogEmptyKeys(Stmt* stmt, const char* function, std::initializer_list<SQLSMALLINT> nameLengths,
                           void (*describe)(SQLResponse&)) {
    if (!NameLengthsValid(stmt, function, nameLengths)) return SQL_ERROR;
    auto response = std::make_unique<SQLResponse>();
    describe(*response);
    InstallResultSet(stmt, response.release());
    return SQL_SUCCESS;
}

// ---- Exported entry points ----

KV7_EXPORT SQLRETURN SQL_API SQLTables(SQLHSTMT hstmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                                       SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table,
                                       SQLSMALLINT tableLength, SQLCHAR* type, SQLSMALLINT typeLength) {
    // The names are read before CatalogTables runs; a name with a bad length reads as no value and
    // is refused by the length check inside.
    return EntryGuard<Stmt>("SQLTables", hstmt, [&](Stmt& stmt) {
        return CatalogTables(&stmt, ReadCatalogName(catalog, catalogLength), catalogLength,
                             ReadCatalogName(schema, schemaLength), schemaLength, ReadCatalogName(table, tableLength),
                             tableLength, ReadCatalogName(type, typeLength), typeLength);
    });
}

// The same path as SQLTables, with the names converted from UTF-16 to UTF-8 when read.
KV7_EXPORT SQLRETURN SQL_API SQLTablesW(SQLHSTMT hstmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                        SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                        SQLSMALLINT tableLength, SQLWCHAR* type, SQLSMALLINT typeLength) {
    return EntryGuard<Stmt>("SQLTablesW", hstmt, [&](Stmt& stmt) {
        ODBCLog(LOG_DEBUG, "SQLTablesW is called ");
        return CatalogTables(&stmt, ReadCatalogName(catalog, catalogLength), catalogLength,
                             ReadCatalogName(schema, schemaLength), schemaLength, ReadCatalogName(table, tableLength),
                             tableLength, ReadCatalogName(type, typeLength), typeLength);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLColumns(SQLHSTMT hstmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                                        SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table,
                                        SQLSMALLINT tableLength, SQLCHAR* column, SQLSMALLINT columnLength) {
    return EntryGuard<Stmt>("SQLColumns", hstmt, [&](Stmt& stmt) {
        return CatalogColumns(&stmt, ReadCatalogName(catalog, catalogLength), catalogLength,
                              ReadCatalogName(schema, schemaLength), schemaLength,
                              ReadCatalogName(table, tableLength), tableLength,
                              ReadCatalogName(column, columnLength), columnLength);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLColumnsW(SQLHSTMT hstmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                         SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                         SQLSMALLINT tableLength, SQLWCHAR* column, SQLSMALLINT columnLength) {
    return EntryGuard<Stmt>("SQLColumnsW", hstmt, [&](Stmt& stmt) {
        ODBCLog(LOG_DEBUG, "SQLColumnsW is called");
        return CatalogColumns(&stmt, ReadCatalogName(catalog, catalogLength), catalogLength,
                              ReadCatalogName(schema, schemaLength), schemaLength,
                              ReadCatalogName(table, tableLength), tableLength,
                              ReadCatalogName(column, columnLength), columnLength);
    });
}

// The names are never read; only their lengths are checked. Unlike SQLTables, the guard is given
// Records::Keep.
KV7_EXPORT SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT hstmt, SQLCHAR*, SQLSMALLINT catalogLength, SQLCHAR*,
                                            SQLSMALLINT schemaLength, SQLCHAR*, SQLSMALLINT tableLength) {
    return EntryGuard<Stmt>("SQLPrimaryKeys", hstmt, Records::Keep, [&](Stmt& stmt) {
        ODBCLog(LOG_DEBUG, "SQLPrimaryKeys called");
        return CatalogEmptyKeys(&stmt, "SQLPrimaryKeys", {catalogLength, schemaLength, tableLength},
                                InitPrimaryKeysResultSet);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT hstmt, SQLWCHAR*, SQLSMALLINT catalogLength, SQLWCHAR*,
                                             SQLSMALLINT schemaLength, SQLWCHAR*, SQLSMALLINT tableLength) {
    return EntryGuard<Stmt>("SQLPrimaryKeysW", hstmt, Records::Keep, [&](Stmt& stmt) {
        ODBCLog(LOG_DEBUG, "SQLPrimaryKeysW called");
        ODBCLog(LOG_DEBUG, "SQLPrimaryKeys called");
        return CatalogEmptyKeys(&stmt, "SQLPrimaryKeysW", {catalogLength, schemaLength, tableLength},
                                InitPrimaryKeysResultSet);
    });
}

namespace {

// The names are read only to be logged, and only when debug logging is on; the answer never
// depends on them.
template <class Char>
SQLRETURN ForeignKeys(Stmt* stmt, Char* pkCatalog, SQLSMALLINT pkCatalogLength, Char* pkSchema,
                      SQLSMALLINT pkSchemaLength, Char* pkTable, SQLSMALLINT pkTableLength, Char* fkCatalog,
                      SQLSMALLINT fkCatalogLength, Char* fkSchema, SQLSMALLINT fkSchemaLength, Char* fkTable,
                      SQLSMALLINT fkTableLength) {
    if (LogEnabled(LOG_DEBUG)) {
        ODBCLog(LOG_DEBUG,
                "SQLForeignKeys called pPKCtlgName: %s, pPKSchemaName : %s, pPKTableName: %s, pFKCtlgName: %s, "
                "pFKSchemaName: %s, pFKTableName: %s",
                LogText(ReadCatalogName(pkCatalog, pkCatalogLength)), LogText(ReadCatalogName(pkSchema, pkSchemaLength)),
                LogText(ReadCatalogName(pkTable, pkTableLength)), LogText(ReadCatalogName(fkCatalog, fkCatalogLength)),
                LogText(ReadCatalogName(fkSchema, fkSchemaLength)), LogText(ReadCatalogName(fkTable, fkTableLength)));
    }
    // The narrow and wide calls both post their record under "SQLForeignKeys".
    return CatalogEmptyKeys(stmt, "SQLForeignKeys",
                            {pkCatalogLength, pkSchemaLength, pkTableLength, fkCatalogLength, fkSchemaLength,
                             fkTableLength},
                            InitForeignKeysResultSet);
}

}  // namespace

KV7_EXPORT SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT hstmt, SQLCHAR* pkCatalog, SQLSMALLINT pkCatalogLength,
                                            SQLCHAR* pkSchema, SQLSMALLINT pkSchemaLength, SQLCHAR* pkTable,
                                            SQLSMALLINT pkTableLength, SQLCHAR* fkCatalog, SQLSMALLINT fkCatalogLength,
                                            SQLCHAR* fkSchema, SQLSMALLINT fkSchemaLength, SQLCHAR* fkTable,
                                            SQLSMALLINT fkTableLength) {
    return EntryGuard<Stmt>("SQLForeignKeys", hstmt, Records::Keep, [&](Stmt& stmt) {
        return ForeignKeys(&stmt, pkCatalog, pkCatalogLength, pkSchema, pkSchemaLength, pkTable, pkTableLength,
                           fkCatalog, fkCatalogLength, fkSchema, fkSchemaLength, fkTable, fkTableLength);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT hstmt, SQLWCHAR* pkCatalog, SQLSMALLINT pkCatalogLength,
                                             SQLWCHAR* pkSchema, SQLSMALLINT pkSchemaLength, SQLWCHAR* pkTable,
                                             SQLSMALLINT pkTableLength, SQLWCHAR* fkCatalog,
                                             SQLSMALLINT fkCatalogLength, SQLWCHAR* fkSchema,
                                             SQLSMALLINT fkSchemaLength, SQLWCHAR* fkTable,
                                             SQLSMALLINT fkTableLength) {
    return EntryGuard<Stmt>("SQLForeignKeysW", hstmt, Records::Keep, [&](Stmt& stmt) {
        ODBCLog(LOG_DEBUG, "SQLForeignKeysW called");
        return ForeignKeys(&stmt, pkCatalog, pkCatalogLength, pkSchema, pkSchemaLength, pkTable, pkTableLength,
                           fkCatalog, fkCatalogLength, fkSchema, fkSchemaLength, fkTable, fkTableLength);
    });
}

// The catalog calls this driver does not offer: a log line and the "HYC00" refusal on the statement.

KV7_EXPORT SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT handle, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                                 SQLCHAR*,
                                                 SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
    return EntryGuard<Stmt>("SQLColumnPrivileges", handle, [&](Stmt&) -> SQLRETURN {
        ODBCLog(LOG_DEBUG, "SQLColumnPrivileges called");
        RefuseFeature("SQLColumnPrivileges");
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT handle, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                                 SQLCHAR*,
                                                 SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
    return EntryGuard<Stmt>("SQLProcedureColumns", handle, [&](Stmt&) -> SQLRETURN {
        ODBCLog(LOG_DEBUG, "SQLProceduresColumns called");
        RefuseFeature("SQLProcedureColumns");
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLProcedures(SQLHSTMT handle, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                           SQLSMALLINT) {
    return EntryGuard<Stmt>("SQLProcedures", handle, [&](Stmt&) -> SQLRETURN {
        ODBCLog(LOG_DEBUG, "SQLProcedures called");
        RefuseFeature("SQLProcedures");
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT handle, SQLUSMALLINT, SQLCHAR* catalog,
                                               SQLSMALLINT catalogLength,
                                               SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table,
                                               SQLSMALLINT tableLength, SQLUSMALLINT, SQLUSMALLINT) {
    // The names are read only for the debug log; the call is refused whatever they hold.
    return EntryGuard<Stmt>("SQLSpecialColumns", handle, [&](Stmt&) -> SQLRETURN {
        if (LogEnabled(LOG_DEBUG)) {
            ODBCLog(LOG_DEBUG, "SQLSpecialColumns called, Ctlg: %s, %d. Schema: %s, %d, Table: %s, %d",
                    LogText(ReadCatalogName(catalog, catalogLength)), catalogLength,
                    LogText(ReadCatalogName(schema, schemaLength)), schemaLength,
                    LogText(ReadCatalogName(table, tableLength)), tableLength);
        }
        RefuseFeature("SQLSpecialColumns");
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLStatistics(SQLHSTMT handle, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                           SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT) {
    return EntryGuard<Stmt>("SQLStatistics", handle, [&](Stmt&) -> SQLRETURN {
        ODBCLog(LOG_DEBUG, "SQLStatistics called");
        RefuseFeature("SQLStatistics");
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT handle, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                                SQLSMALLINT) {
    return EntryGuard<Stmt>("SQLTablePrivileges", handle, [&](Stmt&) -> SQLRETURN {
        ODBCLog(LOG_DEBUG, "SQLTablePrivileges called");
        RefuseFeature("SQLTablePrivileges");
    });
}
