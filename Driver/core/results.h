// What an application learns about a result set and how it binds buffers to its columns:
// SQLNumResultCols, SQLDescribeCol(W), SQLColAttribute(W), SQLBindCol, SQLRowCount, SQLMoreResults.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

class SQLResponse;
struct Stmt;

// The bodies shared by the narrow (ansi 1) and wide (ansi 0) forms, after the entry check.
SQLRETURN SQLDescribeCol_basic(Stmt* stmt, SQLUSMALLINT column, SQLPOINTER name, SQLSMALLINT bufferLength,
                               SQLSMALLINT* nameLength, SQLSMALLINT* dataType, SQLULEN* columnSize,
                               SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable, int ansi);
SQLRETURN SQLColAttribute_basic(Stmt* stmt, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER characterAttribute,
                                SQLSMALLINT bufferLength, SQLSMALLINT* stringLength, SQLLEN* numericAttribute,
                                int ansi);
SQLRETURN BindCol(Stmt* stmt, SQLUSMALLINT column, SQLSMALLINT targetType, SQLPOINTER value, SQLLEN bufferLength,
                  SQLLEN* indicator);

// Row `number` (1-based) of the result as a 0-based index, or -1 past the last row.
int64_t GetRowByNumber(const SQLResponse* result, int64_t number);
