// Moving a statement's cursor through its result set and delivering cells: SQLFetch and SQLFetchScroll
// (forward only) fill the bound columns of one rowset, SQLGetData converts one column of the current
// row (long texts in pieces).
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
// The body of SQLFetchScroll after the entry check: SQL_FETCH_NEXT fetches as SQLFetch does; any
// other orientation fails with "HY106" (the cursor is forward-only).
SQLRETURN FetchScroll(Stmt* stmt, SQLSMALLINT orientation);

// The body of SQLGetData after the entry check.
SQLRETURN GetData(Stmt* stmt, SQLUSMALLINT column, SQLSMALLINT targetType, SQLPOINTER value, SQLLEN bufferLength,
                  SQLLEN* indicator);

// Bytes one value of a C type takes when the type has a fixed size, else 0 (texts).
int32_t FixedCTypeSize(int16_t cType);
