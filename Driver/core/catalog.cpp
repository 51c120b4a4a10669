// SQLTables, SQLColumns, SQLPrimaryKeys, SQLForeignKeys and the refused catalog calls. The answers
// come from the data dictionary loaded at connect time; the server is never asked.
#include "core/catalog.h"

#include <charconv>
#include <cstring>

#include "client/metadata.h"
#include "core/entry.h"
#include "core/handles.h"
#include "core/log.h"
#include "core/response.h"
#include "core/strings.h"

namespace {

constexpr int16_t kWVarChar = SQL_WVARCHAR;  // -9
constexpr int16_t kSmallInt = SQL_SMALLINT;  // 5
constexpr int16_t kInteger = SQL_INTEGER;    // 4

struct ColumnShape {
    const char* name;
    int32_t displaySize;
    int32_t isNullable;
    int16_t columnType;
};

constexpr ColumnShape kTablesColumns[] = {
    {"TABLE_CAT", 63, 1, kWVarChar},   {"TABLE_SCHEM", 63, 1, kWVarChar}, {"TABLE_NAME", 63, 1, kWVarChar},
    {"TABLE_TYPE", 63, 1, kWVarChar},  {"REMARKS", 254, 1, kWVarChar},
};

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
        response.columnMetas.push_back(std::move(meta));
    }
}

void AppendNumberCell(SQLResponse& response, int32_t value) {
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    response.appendCell(std::string_view(digits, static_cast<size_t>(end - digits)));
}

const char* LogText(const CatalogName& name) { return name ? name->c_str() : "(null)"; }

const Metadata* MetadataOf(const Stmt* stmt) {
    return stmt->conn != nullptr ? stmt->conn->metadata.get() : nullptr;
}

}  // namespace

CatalogName ReadCatalogName(const SQLCHAR* text, SQLSMALLINT length) {
    if (text == nullptr) return std::nullopt;
    const char* p = reinterpret_cast<const char*>(text);
    size_t size = length >= 0 ? strnlen(p, static_cast<size_t>(length)) : std::strlen(p);
    return std::string(p, size);
}

CatalogName ReadCatalogName(const SQLWCHAR* text, SQLSMALLINT length) {
    if (text == nullptr) return std::nullopt;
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

void UnescapeSearchName(std::string& name) {
    size_t out = 0;
    for (size_t in = 0; in < name.size(); ++in) {
        if (name[in] == '\\') {
            if (++in == name.size()) break;  // a trailing lone escape stands for nothing
        }
        name[out++] = name[in];
    }
    name.resize(out);
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x == y) continue;
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

void InitTablesResultSet(SQLResponse& response) { AppendColumns(response, kTablesColumns); }

void InitColumnsResultSet(SQLResponse& response) { AppendColumns(response, kColumnsColumns); }

std::unique_ptr<SQLResponse> BuildTablesResultSet(const Metadata* metadata) {
    auto response = std::make_unique<SQLResponse>();
    InitTablesResultSet(*response);
    if (metadata == nullptr) return response;
    for (const MetadataTable& view : metadata->metaTables) {
        response->appendCell(std::string_view(view.TABLE_CAT));
        response->appendCell(std::string_view(view.TABLE_SCHEM));
        response->appendCell(std::string_view(view.TABLE_NAME));
        response->appendCell(std::string_view(view.TABLE_TYPE));
        response->appendCell(std::string_view(view.REMARKS));
        response->endRow();
    }
    return response;
}

std::unique_ptr<SQLResponse> BuildColumnsResultSet(const Metadata* metadata, const CatalogName& table,
                                                   const CatalogName& column) {
    auto response = std::make_unique<SQLResponse>();
    InitColumnsResultSet(*response);
    if (metadata == nullptr) return response;
    for (const MetadataColumn& c : metadata->metaColumns) {
        if (table && !EqualsIgnoringAsciiCase(*table, c.TABLE_NAME)) continue;
        if (column && !EqualsIgnoringAsciiCase(*column, c.COLUMN_NAME)) continue;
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
        response->appendCell(std::u16string_view(u"0"));
        response->endRow();
    }
    return response;
}

SQLRETURN CatalogTables(SQLHSTMT handle, const CatalogName& catalog, SQLSMALLINT catalogLength,
                        const CatalogName& schema, SQLSMALLINT schemaLength, const CatalogName& table,
                        SQLSMALLINT tableLength, const CatalogName& type, SQLSMALLINT typeLength) {
    ODBCLog(LOG_DEBUG, "SQLTables: Ctlg: %s, %d, Schema: %s, %d, Table: %s,%d, Type: %s, %d", LogText(catalog),
            catalogLength, LogText(schema), schemaLength, LogText(table), tableLength, LogText(type), typeLength);
    Stmt* stmt = EnterStmt(handle);
    if (stmt == nullptr) return SQL_ERROR;
    InstallResultSet(stmt, BuildTablesResultSet(MetadataOf(stmt)).release());
    return SQL_SUCCESS;
}

SQLRETURN CatalogColumns(SQLHSTMT handle, const CatalogName& catalog, SQLSMALLINT catalogLength,
                         const CatalogName& schema, SQLSMALLINT schemaLength, const CatalogName& table,
                         SQLSMALLINT tableLength, const CatalogName& column, SQLSMALLINT columnLength) {
    ODBCLog(LOG_DEBUG, "SQLColumns called, Ctlg: %s, %d. Schema: %s, %d, Table: %s, %d, Col: %s, %d",
            LogText(catalog), catalogLength, LogText(schema), schemaLength, LogText(table), tableLength,
            LogText(column), columnLength);
    Stmt* stmt = EnterStmt(handle);
    if (stmt == nullptr) return SQL_ERROR;
    CatalogName literalTable = table;  // the driver's own copy: the application's buffer is never written
    if (literalTable) UnescapeSearchName(*literalTable);
    InstallResultSet(stmt, BuildColumnsResultSet(MetadataOf(stmt), literalTable, column).release());
    return SQL_SUCCESS;
}

SQLRETURN CatalogEmptyKeys(SQLHSTMT handle) {
    Stmt* stmt = EnterStmt(handle, false);
    if (stmt == nullptr) return SQL_ERROR;
    InstallResultSet(stmt, new SQLResponse());
    return SQL_SUCCESS;
}

// ---- Exported entry points ----

KV7_EXPORT SQLRETURN SQL_API SQLTables(SQLHSTMT hstmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                                       SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table,
                                       SQLSMALLINT tableLength, SQLCHAR* type, SQLSMALLINT typeLength) {
    return EntryGuard("SQLTables", [&] {
        return CatalogTables(hstmt, ReadCatalogName(catalog, catalogLength), catalogLength,
                             ReadCatalogName(schema, schemaLength), schemaLength, ReadCatalogName(table, tableLength),
                             tableLength, ReadCatalogName(type, typeLength), typeLength);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLTablesW(SQLHSTMT hstmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                        SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                        SQLSMALLINT tableLength, SQLWCHAR* type, SQLSMALLINT typeLength) {
    return EntryGuard("SQLTablesW", [&] {
        ODBCLog(LOG_DEBUG, "SQLTablesW is called ");
        return CatalogTables(hstmt, ReadCatalogName(catalog, catalogLength), catalogLength,
                             ReadCatalogName(schema, schemaLength), schemaLength, ReadCatalogName(table, tableLength),
                             tableLength, ReadCatalogName(type, typeLength), typeLength);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLColumns(SQLHSTMT hstmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                                        SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table,
                                        SQLSMALLINT tableLength, SQLCHAR* column, SQLSMALLINT columnLength) {
    return EntryGuard("SQLColumns", [&] {
        return CatalogColumns(hstmt, ReadCatalogName(catalog, catalogLength), catalogLength,
                              ReadCatalogName(schema, schemaLength), schemaLength,
                              ReadCatalogName(table, tableLength), tableLength,
                              ReadCatalogName(column, columnLength), columnLength);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLColumnsW(SQLHSTMT hstmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                         SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                         SQLSMALLINT tableLength, SQLWCHAR* column, SQLSMALLINT columnLength) {
    return EntryGuard("SQLColumnsW", [&] {
        ODBCLog(LOG_DEBUG, "SQLColumnsW is called");
        return CatalogColumns(hstmt, ReadCatalogName(catalog, catalogLength), catalogLength,
                              ReadCatalogName(schema, schemaLength), schemaLength,
                              ReadCatalogName(table, tableLength), tableLength,
                              ReadCatalogName(column, columnLength), columnLength);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT hstmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                            SQLSMALLINT) {
    return EntryGuard("SQLPrimaryKeys", [&] {
        ODBCLog(LOG_DEBUG, "SQLPrimaryKeys called");
        return CatalogEmptyKeys(hstmt);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT hstmt, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                             SQLWCHAR*, SQLSMALLINT) {
    return EntryGuard("SQLPrimaryKeysW", [&] {
        ODBCLog(LOG_DEBUG, "SQLPrimaryKeysW called");
        ODBCLog(LOG_DEBUG, "SQLPrimaryKeys called");
        return CatalogEmptyKeys(hstmt);
    });
}

namespace {

template <class Char>
SQLRETURN ForeignKeys(SQLHSTMT hstmt, Char* pkCatalog, SQLSMALLINT pkCatalogLength, Char* pkSchema,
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
    return CatalogEmptyKeys(hstmt);
}

}  // namespace

KV7_EXPORT SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT hstmt, SQLCHAR* pkCatalog, SQLSMALLINT pkCatalogLength,
                                            SQLCHAR* pkSchema, SQLSMALLINT pkSchemaLength, SQLCHAR* pkTable,
                                            SQLSMALLINT pkTableLength, SQLCHAR* fkCatalog, SQLSMALLINT fkCatalogLength,
                                            SQLCHAR* fkSchema, SQLSMALLINT fkSchemaLength, SQLCHAR* fkTable,
                                            SQLSMALLINT fkTableLength) {
    return EntryGuard("SQLForeignKeys", [&] {
        return ForeignKeys(hstmt, pkCatalog, pkCatalogLength, pkSchema, pkSchemaLength, pkTable, pkTableLength,
                           fkCatalog, fkCatalogLength, fkSchema, fkSchemaLength, fkTable, fkTableLength);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT hstmt, SQLWCHAR* pkCatalog, SQLSMALLINT pkCatalogLength,
                                             SQLWCHAR* pkSchema, SQLSMALLINT pkSchemaLength, SQLWCHAR* pkTable,
                                             SQLSMALLINT pkTableLength, SQLWCHAR* fkCatalog,
                                             SQLSMALLINT fkCatalogLength, SQLWCHAR* fkSchema,
                                             SQLSMALLINT fkSchemaLength, SQLWCHAR* fkTable,
                                             SQLSMALLINT fkTableLength) {
    return EntryGuard("SQLForeignKeysW", [&] {
        ODBCLog(LOG_DEBUG, "SQLForeignKeysW called");
        return ForeignKeys(hstmt, pkCatalog, pkCatalogLength, pkSchema, pkSchemaLength, pkTable, pkTableLength,
                           fkCatalog, fkCatalogLength, fkSchema, fkSchemaLength, fkTable, fkTableLength);
    });
}

// The catalog calls this driver does not offer: a log line, the failure report, SQL_ERROR. The
// handle is not looked at and no diagnostic record is posted.

KV7_EXPORT SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                                 SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
    return EntryGuard("SQLColumnPrivileges", [&] {
        ODBCLog(LOG_DEBUG, "SQLColumnPrivileges called");
        return RefuseCall("SQLColumnPrivileges not implemented");
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                                 SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
    return EntryGuard("SQLProcedureColumns", [&] {
        ODBCLog(LOG_DEBUG, "SQLProceduresColumns called");
        return RefuseCall("SQLProceduresColumns not implemented");
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLProcedures(SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                           SQLSMALLINT) {
    return EntryGuard("SQLProcedures", [&] {
        ODBCLog(LOG_DEBUG, "SQLProcedures called");
        return RefuseCall("SQLProcedures not implemented");
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT, SQLUSMALLINT, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                                               SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table,
                                               SQLSMALLINT tableLength, SQLUSMALLINT, SQLUSMALLINT) {
    return EntryGuard("SQLSpecialColumns", [&] {
        if (LogEnabled(LOG_DEBUG)) {
            ODBCLog(LOG_DEBUG, "SQLSpecialColumns called, Ctlg: %s, %d. Schema: %s, %d, Table: %s, %d",
                    LogText(ReadCatalogName(catalog, catalogLength)), catalogLength,
                    LogText(ReadCatalogName(schema, schemaLength)), schemaLength,
                    LogText(ReadCatalogName(table, tableLength)), tableLength);
        }
        return RefuseCall("SQLSpecialColumns not implemented");
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLStatistics(SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                           SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT) {
    return EntryGuard("SQLStatistics", [&] {
        ODBCLog(LOG_DEBUG, "SQLStatistics called");
        return RefuseCall("SQLStatistics not implemented");
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                                SQLSMALLINT) {
    return EntryGuard("SQLTablePrivileges", [&] {
        ODBCLog(LOG_DEBUG, "SQLTablePrivileges called");
        return RefuseCall("SQLTablePrivileges not implemented");
    });
}
