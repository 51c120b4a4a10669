// The parameter, positioned-update and descriptor-record entry points.
#include "core/params.h"

#include "common/log.h"
#include "core/descfields.h"
#include "core/descriptors.h"
#include "core/entry.h"
#include "core/handles.h"

// Statements never take parameters, so the count is always zero. A null `count` is skipped, not
// refused.
SQLRETURN NumParamsOf(SQLSMALLINT* count) {
    if (count != nullptr) *count = 0;
    return SQL_SUCCESS;
}

// Only `recNumber` reaches this body, and only for the log; the record's other fields are never
// read.
SQLRETURN SetDescRecord(Desc& desc, SQLSMALLINT recNumber) {
    ODBCLog(LOG_DEBUG, "SQLSetDescRec called Desc: %d, DescType: %d, RecNum: %d", LogId(&desc), desc.descType,
            recNumber);
    RefuseFeature("SQLSetDescRec", "bind columns with SQLBindCol");
}

// ---- Exported entry points ----

namespace {
// The hint given to the parameter and data-at-execution entry points: SQLBindParameter,
// SQLDescribeParam, SQLParamData and SQLPutData.
constexpr const char* kNoParameters = "write the values into the SQL text: statements take no parameters";
// The hint given to SQLSetPos and SQLBulkOperations.
constexpr const char* kReadOnly = "the result sets are read-only: change data with SQL statements";
}  // namespace

// Every argument but the handle is ignored. EntryGuard checks the statement handle before the
// refusal, so an invalid handle is reported as such rather than refused.
KV7_EXPORT SQLRETURN SQL_API SQLBindParameter(SQLHSTMT handle, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT,
                                              SQLULEN,
                                              SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) {
    // The lambda spells out its SQLRETURN type because its body ends in RefuseFeature and has no
    // return statement to deduce the type from.
    return EntryGuard<Stmt>("SQLBindParameter", handle, [&](Stmt&) -> SQLRETURN {
        ODBCLog(LOG_DEBUG, "SQLBindParameter called");
        RefuseFeature("SQLBindParameter", kNoParameters);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT handle, SQLUSMALLINT, SQLSMALLINT*, SQLULEN*, SQLSMALLINT*,
                                              SQLSMALLINT*) {
    return EntryGuard<Stmt>("SQLDescribeParam", handle, [&](Stmt&) -> SQLRETURN {
        ODBCLog(LOG_DEBUG, "SQLDescribeParam called");
        RefuseFeature("SQLDescribeParam", kNoParameters);
    });
}

// The only statement entry point in this file that reports success; it also passes Records::Keep
// to EntryGuard, which the refusing ones do not.
KV7_EXPORT SQLRETURN SQL_API SQLNumParams(SQLHSTMT handle, SQLSMALLINT* count) {
    return EntryGuard<Stmt>("SQLNumParams", handle, Records::Keep, [&](Stmt&) {
        ODBCLog(LOG_DEBUG, "SQLNumParams called");
        return NumParamsOf(count);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLParamData(SQLHSTMT handle, SQLPOINTER*) {
    return EntryGuard<Stmt>("SQLParamData", handle, [&](Stmt&) -> SQLRETURN {
        ODBCLog(LOG_DEBUG, "SQLParamData called");
        RefuseFeature("SQLParamData", kNoParameters);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLPutData(SQLHSTMT handle, SQLPOINTER, SQLLEN) {
    return EntryGuard<Stmt>("SQLPutData", handle, [&](Stmt&) -> SQLRETURN {
        ODBCLog(LOG_DEBUG, "SQLPutData called");
        RefuseFeature("SQLPutData", kNoParameters);
    });
}

// Refused even for plain positioning. Rows are reached only through fetching.
KV7_EXPORT SQLRETURN SQL_API SQLSetPos(SQLHSTMT handle, SQLSETPOSIROW, SQLUSMALLINT, SQLUSMALLINT) {
    return EntryGuard<Stmt>("SQLSetPos", handle, [&](Stmt&) -> SQLRETURN {
        ODBCLog(LOG_DEBUG, "SQLSetPos called");
        RefuseFeature("SQLSetPos", kReadOnly);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLBulkOperations(SQLHSTMT handle, SQLSMALLINT) {
    return EntryGuard<Stmt>("SQLBulkOperations", handle, [&](Stmt&) -> SQLRETURN {
        ODBCLog(LOG_DEBUG, "SQLBulkOperations called\n");
        RefuseFeature("SQLBulkOperations", kReadOnly);
    });
}

// Goes through EntryGuard<Desc>, so the handle is checked as a descriptor before SetDescRecord
// refuses the call.
KV7_EXPORT SQLRETURN SQL_API SQLSetDescRec(SQLHDESC handle, SQLSMALLINT recNumber, SQLSMALLINT, SQLSMALLINT, SQLLEN,
                                           SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN*, SQLLEN*) {
    return EntryGuard<Desc>("SQLSetDescRec", handle, [&](Desc& desc) { return SetDescRecord(desc, recNumber); });
}

// The one whole-record descriptor call that works. Every argument goes unchanged to
// _SQLGetDescRec, with `name` as narrow SQLCHAR text.
KV7_EXPORT SQLRETURN SQL_API SQLGetDescRec(SQLHDESC handle, SQLSMALLINT recNumber, SQLCHAR* name,
                                           SQLSMALLINT bufferLength, SQLSMALLINT* nameLengthPtr, SQLSMALLINT* typePtr,
                                           SQLSMALLINT* subTypePtr, SQLLEN* lengthPtr, SQLSMALLINT* precisionPtr,
                                           SQLSMALLINT* scalePtr, SQLSMALLINT* nullablePtr) {
    return EntryGuard<Desc>("SQLGetDescRec", handle, [&](Desc& desc) {
        return _SQLGetDescRec(desc, recNumber, name, bufferLength, nameLengthPtr, typePtr, subTypePtr, lengthPtr,
                              precisionPtr, scalePtr, nullablePtr);
    });
}
