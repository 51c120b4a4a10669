// Catalog functions: the views and columns of the connection's data dictionary as result sets, the
// empty key result sets, and the catalog calls the driver refuses.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct Metadata;
struct Stmt;
class SQLResponse;

// A name argument of a catalog call once read: absent (a null pointer), or its UTF-8 text.
using CatalogName = std::optional<std::string>;

// True for the lengths a name argument may have: a count of characters (0 or more) or SQL_NTS.
bool ValidNameLength(SQLSMALLINT length);

// Reads a name argument. A length of 0 or more is honoured (the text is never read past it, and
// stops early at a NUL); SQL_NTS reads up to the terminating NUL. Any other negative length reads
// nothing and gives an absent name (SQLTables and SQLColumns refuse it). The wide form counts its
// length in characters and converts to UTF-8.
CatalogName ReadCatalogName(const SQLCHAR* text, SQLSMALLINT length);
CatalogName ReadCatalogName(const SQLWCHAR* text, SQLSMALLINT length);

// True when the two UTF-8 texts are equal with ASCII letters compared without regard to case.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// True when the UTF-8 name matches an ODBC search pattern: "%" stands for any run of characters,
// "_" for any one character, and a backslash makes the character after it literal. ASCII letters
// match without regard to case. An empty pattern matches only the empty name.
bool MatchesSearchPattern(std::string_view pattern, std::string_view name);

// True when SQLTables' TableType list (comma-separated, each type quoted in single quotes or not)
// names the type, letter case ignored. An absent or empty list, or "%", names every type.
bool TableTypeListed(const CatalogName& typeList, std::string_view type);

// The three SQLTables calls that ask for a list instead of tables (the ODBC rules: "%" in one
// argument and empty strings, not null pointers, in the others).
enum class TablesRequest { Tables, Catalogs, Schemas, TableTypes };
TablesRequest ClassifyTablesRequest(const CatalogName& catalog, const CatalogName& schema, const CatalogName& table,
                                    const CatalogName& type);

// The name filters of SQLTables and SQLColumns: a null pointer does not filter.
struct TablesFilter {
    CatalogName catalog, schema, table, type;
};
struct ColumnsFilter {
    CatalogName catalog, schema, table, column;
};

// Column descriptions of the SQLTables (5), SQLColumns (19), SQLPrimaryKeys (6) and SQLForeignKeys (14)
// result sets.
void InitTablesResultSet(SQLResponse& response);
void InitColumnsResultSet(SQLResponse& response);
void InitPrimaryKeysResultSet(SQLResponse& response);
void InitForeignKeysResultSet(SQLResponse& response);

// One row per matching view / column of `metadata`, in dictionary order. A missing dictionary gives
// the column descriptions and no rows. Catalog, schema, table and column names are search patterns,
// except SQLColumns' catalog, which is compared as a whole name (letter case ignored).
std::unique_ptr<SQLResponse> BuildTablesResultSet(const Metadata* metadata, const TablesFilter& filter = {});
std::unique_ptr<SQLResponse> BuildColumnsResultSet(const Metadata* metadata, const ColumnsFilter& filter = {});
// The answer to one of SQLTables' list requests: the SQLTables columns, one row per distinct
// non-empty catalog, schema or table type of the dictionary (in dictionary order), its other cells
// NULL.
std::unique_ptr<SQLResponse> BuildTablesListResultSet(const Metadata* metadata, TablesRequest request);

// The work of the exported catalog functions after their arguments are read. Each logs its line,
// checks the statement handle and installs its result set.
SQLRETURN CatalogTables(Stmt* stmt, const CatalogName& catalog, SQLSMALLINT catalogLength,
                        const CatalogName& schema, SQLSMALLINT schemaLength, const CatalogName& table,
                        SQLSMALLINT tableLength, const CatalogName& type, SQLSMALLINT typeLength);
SQLRETURN CatalogColumns(Stmt* stmt, const CatalogName& catalog, SQLSMALLINT catalogLength,
                         const CatalogName& schema, SQLSMALLINT schemaLength, const CatalogName& table,
                         SQLSMALLINT tableLength, const CatalogName& column, SQLSMALLINT columnLength);
// SQLPrimaryKeys and SQLForeignKeys: a result set without rows whose columns `describe` gives (the
// dictionary holds no keys); the statement's earlier records stay. A name length that is negative and
// not SQL_NTS is refused with "HY090", as by the other catalog calls.
SQLRETURN CatalogEmptyKeys(Stmt* stmt, const char* function, std::initializer_list<SQLSMALLINT> nameLengths,
                           void (*describe)(SQLResponse&));
