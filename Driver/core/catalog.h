// Catalog functions: the views and columns of the connection's data dictionary as result sets, the
// empty key result sets, and the catalog calls the driver refuses.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct Metadata;
class SQLResponse;

// A name argument of a catalog call once read: absent (a null pointer), or its UTF-8 text.
using CatalogName = std::optional<std::string>;

// Reads a name argument. A length of 0 or more is honoured (the text is never read past it, and
// stops early at a NUL); any negative length (SQL_NTS) reads up to the terminating NUL. The wide
// form counts its length in characters and converts to UTF-8.
CatalogName ReadCatalogName(const SQLCHAR* text, SQLSMALLINT length);
CatalogName ReadCatalogName(const SQLWCHAR* text, SQLSMALLINT length);

// Turns a search-pattern name into the literal name it stands for: every backslash escape is
// dropped and the character after it is kept as it is ("a\_b" reads "a_b", "a\\b" reads "a\b").
void UnescapeSearchName(std::string& name);

// True when the two UTF-8 texts are equal with ASCII letters compared without regard to case.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Column descriptions of the SQLTables (5) and SQLColumns (19) result sets.
void InitTablesResultSet(SQLResponse& response);
void InitColumnsResultSet(SQLResponse& response);

// One row per view / per matching column of `metadata`, in dictionary order. A missing dictionary
// gives the column descriptions and no rows. `table` is compared as given (already unescaped).
std::unique_ptr<SQLResponse> BuildTablesResultSet(const Metadata* metadata);
std::unique_ptr<SQLResponse> BuildColumnsResultSet(const Metadata* metadata, const CatalogName& table,
                                                   const CatalogName& column);

// The work of the exported catalog functions after their arguments are read. Each logs its line,
// checks the statement handle and installs its result set.
SQLRETURN CatalogTables(SQLHSTMT handle, const CatalogName& catalog, SQLSMALLINT catalogLength,
                        const CatalogName& schema, SQLSMALLINT schemaLength, const CatalogName& table,
                        SQLSMALLINT tableLength, const CatalogName& type, SQLSMALLINT typeLength);
SQLRETURN CatalogColumns(SQLHSTMT handle, const CatalogName& catalog, SQLSMALLINT catalogLength,
                         const CatalogName& schema, SQLSMALLINT schemaLength, const CatalogName& table,
                         SQLSMALLINT tableLength, const CatalogName& column, SQLSMALLINT columnLength);
// SQLPrimaryKeys and SQLForeignKeys: an empty result set; the statement's earlier records stay.
SQLRETURN CatalogEmptyKeys(SQLHSTMT handle);
