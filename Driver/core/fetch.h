// Moving a statement's cursor through its result set and delivering cells: SQLFetch, SQLFetchScroll and
// SQLExtendedFetch fill the bound columns of one rowset (forward, or anywhere on a static cursor),
// SQLGetData converts one column of the current row (long texts in pieces).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

class SQLResponse;
struct DescItem;
struct Stmt;

// One rowset: converts the bound columns of up to `rowsetSize` rows, fills the rows-fetched count and
// the row status array (either may be null).
SQLRETURN _SQLFetch(Stmt* stmt, int32_t rowsetSize, SQLULEN* rowsProcessed, SQLUSMALLINT* rowStatus);
// The position step at the start of each fetch.
SQLRETURN _SQLResetRowPos(Stmt* stmt);
// The step to the next row inside a rowset.
SQLRETURN _SQLFetchMoveNext(Stmt* stmt);
// Converts one bound column of `row` (0-based) into the binding's buffers for the row's place in the
// rowset: 0 converted or NULL stored, 1 converted with a warning, -1 failed.
int _SQLFetchCol(Stmt* stmt, DescItem* item, const SQLResponse* result, int64_t row);

// The body of SQLFetch after the entry check: the next rowset, by the statement's rowset size, row
// status array and rows-fetched pointer.
SQLRETURN FetchNextRowset(Stmt* stmt);
// Where a scrolling fetch starts its new rowset, by ODBC's cursor positioning rules, over a result of
// `rows` rows whose current rowset starts at row `current` (0: before the start; above `rows`: after
// the end), in rowsets of `rowsetSize` rows: a row number from 1 to `rows`, 0 for before the start or
// `rows` + 1 for after the end. `overlapped` tells that a rowset asked for partly before the first row
// starts at row 1 instead ("01S06"). For SQL_FETCH_FIRST, LAST, PRIOR, ABSOLUTE and RELATIVE.
int64_t ScrollRowsetStart(int64_t current, int64_t rows, int64_t rowsetSize, SQLSMALLINT orientation, int64_t offset,
                          bool* overlapped);
// The body of SQLFetchScroll and SQLExtendedFetch after the entry check, with the rowset size and the
// rows-fetched count and row status array to fill (either may be null): SQL_FETCH_NEXT fetches as SQLFetch does; on a
// static cursor FIRST, LAST, PRIOR, ABSOLUTE and RELATIVE fetch the rowset that `offset` and the
// positioning rules name; any other orientation, and any but NEXT on a forward-only cursor, fails with
// "HY106" (posted under `function`).
SQLRETURN FetchScroll(Stmt* stmt, SQLSMALLINT orientation, SQLLEN offset, int32_t rowsetSize, SQLULEN* rowsProcessed,
                      SQLUSMALLINT* rowStatus, const char* function);

// The body of SQLGetData after the entry check.
SQLRETURN GetData(Stmt* stmt, SQLUSMALLINT column, SQLSMALLINT targetType, SQLPOINTER value, SQLLEN bufferLength,
                  SQLLEN* indicator);

