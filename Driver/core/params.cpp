// The parameter, positioned-update and descriptor-record entry points.
#include "core/params.h"

#include "core/descfields.h"
#include "core/descriptors.h"
#include "core/entry.h"
#include "core/log.h"

SQLRETURN NumParamsOf(SQLSMALLINT* count) {
    if (count != nullptr) *count = 0;
    return SQL_SUCCESS;
}

SQLRETURN SetDescRecord(const Desc* desc, SQLSMALLINT recNumber) {
    ODBCLog(LOG_DEBUG, "SQLSetDescRec called Desc: %d, DescType: %d, RecNum: %d", LogId(desc),
            desc != nullptr ? desc->descType : 0, recNumber);
    return SQL_ERROR;
}

// ---- Exported entry points ----

KV7_EXPORT SQLRETURN SQL_API SQLBindParameter(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN,
                                              SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) {
    return EntryGuard("SQLBindParameter", [] {
        ODBCLog(LOG_DEBUG, "SQLBindParameter called");
        return RefuseCall("SQLBindParameter not implemented");
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT*, SQLULEN*, SQLSMALLINT*,
                                              SQLSMALLINT*) {
    return EntryGuard("SQLDescribeParam", [] {
        ODBCLog(LOG_DEBUG, "SQLDescribeParam called");
        return RefuseCall("SQLDescribeParam not implemented");
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLNumParams(SQLHSTMT, SQLSMALLINT* count) {
    return EntryGuard("SQLNumParams", [&] {
        ODBCLog(LOG_DEBUG, "SQLNumParams called");
        return NumParamsOf(count);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLParamData(SQLHSTMT, SQLPOINTER*) {
    return EntryGuard("SQLParamData", [] {
        ODBCLog(LOG_DEBUG, "SQLParamData called");
        return RefuseCall("SQLParamData not implemented");
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLPutData(SQLHSTMT, SQLPOINTER, SQLLEN) {
    return EntryGuard("SQLPutData", [] {
        ODBCLog(LOG_DEBUG, "SQLPutData called");
        return RefuseCall("SQLPutData not implemented");
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT handle, SQLUSMALLINT orientation, SQLLEN offset,
                                              SQLULEN* rowCountPtr, SQLUSMALLINT* rowStatus) {
    return EntryGuard("SQLExtendedFetch", [&] {
        ODBCLog(LOG_DEBUG, "SQLExtendedFetch called, Stmt: %d, FO: %d, Offset: %d, Rcount: %d, RowStatus: %d",
                LogId(handle), orientation, static_cast<int>(offset), LogId(rowCountPtr), LogId(rowStatus));
        return RefuseCall("SQLExtendedFetch is not implemented   ");
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLSetPos(SQLHSTMT, SQLSETPOSIROW, SQLUSMALLINT, SQLUSMALLINT) {
    return EntryGuard("SQLSetPos", [] {
        ODBCLog(LOG_DEBUG, "SQLSetPos called");
        return RefuseCall("SQLSetPos not implemented");
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLBulkOperations(SQLHSTMT, SQLSMALLINT) {
    return EntryGuard("SQLBulkOperations", [] {
        ODBCLog(LOG_DEBUG, "SQLBulkOperations called\n");
        return RefuseCall("SQLBulkOperations not implemented");
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLSetDescRec(SQLHDESC handle, SQLSMALLINT recNumber, SQLSMALLINT, SQLSMALLINT, SQLLEN,
                                           SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN*, SQLLEN*) {
    return EntryGuard("SQLSetDescRec", [&] { return SetDescRecord(static_cast<const Desc*>(handle), recNumber); });
}

KV7_EXPORT SQLRETURN SQL_API SQLGetDescRec(SQLHDESC handle, SQLSMALLINT recNumber, SQLCHAR* name,
                                           SQLSMALLINT bufferLength, SQLSMALLINT* nameLengthPtr, SQLSMALLINT* typePtr,
                                           SQLSMALLINT* subTypePtr, SQLLEN* lengthPtr, SQLSMALLINT* precisionPtr,
                                           SQLSMALLINT* scalePtr, SQLSMALLINT* nullablePtr) {
    return EntryGuard("SQLGetDescRec", [&] {
        return _SQLGetDescRec(static_cast<Desc*>(handle), recNumber, name, bufferLength, nameLengthPtr, typePtr,
                              subTypePtr, lengthPtr, precisionPtr, scalePtr, nullablePtr);
    });
}
