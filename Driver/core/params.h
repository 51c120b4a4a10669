// Parameters, data at execution, positioning in a rowset, positioned updates, bulk operations and
// whole descriptor records. The driver runs SQL without parameters and its result sets are read-only
// (they scroll, through SQLFetchScroll, but are never changed through the driver): every one of these
// entry points refuses, except SQLNumParams (no parameters) and SQLGetDescRec.
#pragma once

#include <sql.h>
#include <sqlext.h>

struct Desc;

// Writes the 16-bit count 0 when a place is given; always SQL_SUCCESS.
SQLRETURN NumParamsOf(SQLSMALLINT* count);
// The body of SQLSetDescRec: logs the call and refuses it, leaving the descriptor unchanged.
SQLRETURN SetDescRecord(Desc& desc, SQLSMALLINT recNumber);
