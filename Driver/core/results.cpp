/*
 * Answers what an application asks about the columns of a statement's result, and records its
 * column bindings. Column questions go through CheckedColumn, which rejects column 0, has
 * DescribePrepared describe a prepared statement, and then reads the ColumnMeta in
 * stmt->ird.result. SQLNumResultCols takes the same DescribePrepared step, but counts a statement
 * without a result set as having zero columns. The narrow and wide entry points share one body
 * each, told apart by an ansi flag of 1 or 0 that decides how names are copied. SQLBindCol writes
 * its buffer, type, length and indicator into a record of the statement's ARD.
 */
#include "core/results.h"

#include <cinttypes>
#include <climits>

#include "common/log.h"
#include "common/response.h"
#include "core/text_copy.h"
#include "core/descfields.h"
#include "core/diag.h"
#include "core/entry.h"
#include "core/execute.h"
#include "core/handles.h"

namespace {

// Maps the column's isNullable to the ODBC code: 1 gives SQL_NULLABLE, 0 gives SQL_NO_NULLS, and
// any other value (2 or -1, say) gives SQL_NULLABLE_UNKNOWN.
SQLSMALLINT NullableCode(int32_t isNullable) {
    return isNullable == 1 ? SQL_NULLABLE : isNullable == 0 ? SQL_NO_NULLS : SQL_NULLABLE_UNKNOWN;
}

// The checks SQLDescribeCol and SQLColAttribute share; the column, or null after posting.
const ColumnMeta* CheckedColumn(Stmt* stmt, SQLUSMALLINT column, const char* function) {
    // Column numbers are 1-based here, so 0 is refused before any description work is done.
    if (column == 0) {
        AppendDiagRow(stmt->diag, function, "07009", -1, "bad params");
        return nullptr;
    }
    // A statement that returns no result set is an error for a column question (07005).
    // SQLNumResultCols instead answers 0 for it. On Failed, no diagnostic row is added here.
    switch (DescribePrepared(stmt)) {
        case Description::Ready:
            break;
        case Description::NotACursor:
            AppendDiagRow(stmt->diag, function, "07005", -1,
                          "Prepared statement returns no result set: it is run at SQLExecute and has no columns");
            return nullptr;
        case Description::Failed:
            return nullptr;
    }
    const SQLResponse* result = stmt->ird.result;
    if (result == nullptr) {
        AppendDiagRow(stmt->diag, function, "HY010", -1, "No resultset or no col descriptors");
        return nullptr;
    }
    // With 3 columns, numbers 1 to 3 pass and 4 gets 07009; the returned entry is
    // columnMetas[column - 1].
    if (column > result->columnCount()) {
        AppendDiagRow(stmt->diag, function, "07009", -1, "Invalid col num");
        return nullptr;
    }
    return &result->columnMetas[column - 1];
}

// Sorts SQLColAttribute field identifiers by the output they fill.
enum class AttributeKind { Refused, Number, Text };

// Number fields are written through `numericAttribute`, Text fields through `characterAttribute`.
// Any identifier not listed is refused with HY091.
AttributeKind KindOf(SQLUSMALLINT field) {
    switch (field) {
        case SQL_DESC_CONCISE_TYPE:
        case SQL_DESC_TYPE:
        case SQL_COLUMN_LENGTH:
        case SQL_DESC_DISPLAY_SIZE:
        case SQL_DESC_LENGTH:
        case SQL_DESC_OCTET_LENGTH:
        case SQL_COLUMN_PRECISION:
        case SQL_DESC_PRECISION:
        case SQL_COLUMN_SCALE:
        case SQL_DESC_SCALE:
        case SQL_DESC_UNSIGNED:
        case SQL_DESC_FIXED_PREC_SCALE:
        case SQL_DESC_UPDATABLE:
        case SQL_DESC_UNNAMED:
        case SQL_DESC_AUTO_UNIQUE_VALUE:
        case SQL_DESC_CASE_SENSITIVE:
        case SQL_DESC_SEARCHABLE:
        case SQL_DESC_NUM_PREC_RADIX:
        case SQL_DESC_NULLABLE:
        case SQL_DESC_COUNT:
            return AttributeKind::Number;
        case SQL_DESC_TYPE_NAME:
        case SQL_DESC_LOCAL_TYPE_NAME:
        case SQL_DESC_TABLE_NAME:
        case SQL_DESC_BASE_TABLE_NAME:
        case SQL_DESC_SCHEMA_NAME:
        case SQL_DESC_CATALOG_NAME:
        case SQL_DESC_LITERAL_PREFIX:
        case SQL_DESC_LITERAL_SUFFIX:
        case SQL_DESC_LABEL:
        case SQL_DESC_BASE_COLUMN_NAME:
        case SQL_DESC_NAME:
            return AttributeKind::Text;
        default:
            return AttributeKind::Refused;
    }
}

// Zeroes the count first, so every failing path also leaves 0 in it.
SQLRETURN NumResultCols(Stmt* stmt, SQLSMALLINT* count) {
    if (count != nullptr) *count = 0;
    switch (DescribePrepared(stmt)) {
        case Description::Ready:
            break;
        case Description::NotACursor:
            ODBCLog(LOG_DEBUG, "SQLNumResultCols called returned: 0");
            return SQL_SUCCESS;
        case Description::Failed:
            return SQL_ERROR;
    }
    // Reached only when DescribePrepared reported Ready but the IRD holds no result.
    if (stmt->ird.result == nullptr) {
        AppendDiagRow(stmt->diag, "SQLNumResultCols", "HY010", -1, "no resultset or IRD");
        return SQL_ERROR;
    }
    SQLSMALLINT n = static_cast<SQLSMALLINT>(stmt->ird.result->columnCount());
    if (count != nullptr) *count = n;
    ODBCLog(LOG_DEBUG, "SQLNumResultCols called returned: %d", n);
    return SQL_SUCCESS;
}

}  // namespace

// Turns a 1-based row number into a 0-based index. With 5 rows, 1 gives 0 and 5 gives 4, while 6,
// 0 or any negative number gives -1. `number` is known to be at least 1 before it is cast to
// unsigned for the comparison.
int64_t GetRowByNumber(const SQLResponse* result, int64_t number) {
    if (result == nullptr || number < 1 || static_cast<uint64_t>(number) > result->rowCount()) return -1;
    return number - 1;
}

// The column checks come first; on failure nothing is written to any output.
SQLRETURN SQLDescribeCol_basic(Stmt* stmt, SQLUSMALLINT column, SQLPOINTER name, SQLSMALLINT bufferLength,
                               SQLSMALLINT* nameLength, SQLSMALLINT* dataType, SQLULEN* columnSize,
                               SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable, int ansi) {
    const ColumnMeta* meta = CheckedColumn(stmt, column, "SQLDescribeCol");
    if (meta == nullptr) return SQL_ERROR;
    // The name's whole length is reported also when no buffer is given, so that the caller can size one.
    if (name != nullptr || nameLength != nullptr) {
        // The size is the UTF-8 byte count of the name in both forms.
        int32_t size = static_cast<int32_t>(meta->name.size());
        if (ansi) {
            _SQLCopyCharData(name, bufferLength, nameLength, meta->name.c_str(), size);
        } else {
            // The wide form's bufferLength counts UTF-16 units, so it is doubled to bytes: a
            // 10-unit buffer is passed as 20.
            _SQLCopyWCharData(&stmt->diag, name, 2 * static_cast<int32_t>(bufferLength), nameLength,
                              meta->name.c_str(), size, false);
        }
    }
    if (dataType != nullptr) {
        *dataType = static_cast<SQLSMALLINT>(meta->columnType);
        ODBCLog(LOG_DEBUG, "data type: %d", *dataType);
    }
    if (columnSize != nullptr) {
        *columnSize = static_cast<SQLULEN>(ColumnSize(*meta, ansi != 0));
        ODBCLog(LOG_DEBUG, "column size: %d", static_cast<int>(*columnSize));
    }
    // The decimal digits reported are the column's scale, unchanged.
    if (decimalDigits != nullptr) {
        *decimalDigits = static_cast<SQLSMALLINT>(meta->scale);
        ODBCLog(LOG_DEBUG, "decimal scale: %d", *decimalDigits);
    }
    if (nullable != nullptr) {
        *nullable = NullableCode(meta->isNullable);
        ODBCLog(LOG_DEBUG, "nullable: %d", *nullable);
    }
    ODBCLog(LOG_DEBUG, "SQLDescribeCol returned");
    return SQL_SUCCESS;
}

// Every field passes the same column check as SQLDescribeCol before it is sorted by KindOf.
SQLRETURN SQLColAttribute_basic(Stmt* stmt, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER characterAttribute,
                                SQLSMALLINT bufferLength, SQLSMALLINT* stringLength, SQLLEN* numericAttribute,
                                int ansi) {
    const ColumnMeta* meta = CheckedColumn(stmt, column, "SQLColAttribute");
    if (meta == nullptr) return SQL_ERROR;
    ODBCLog(LOG_DEBUG, "SQLColAttribute_basic called, ColNum: %d, ColName: %s, FldID: %d", column, meta->name.c_str(),
            field);
    switch (KindOf(field)) {
        // The unknown field identifier is both shown in an error popup and named in the HY091
        // diagnostic.
        case AttributeKind::Refused:
            ErrorPopup("SQLColAttribute unknown attr, ColNum: %d, FldID: %d\n", column, field);
            RaiseDiag("HY091", "Invalid descriptor field identifier: %d", field);
        case AttributeKind::Number:
            // A number field is written only when `numericAttribute` is given. It is called with a
            // zero buffer length and no string length.
            if (numericAttribute != nullptr) {
                _SQLGetIRDItemField(&stmt->ird, meta, static_cast<SQLSMALLINT>(column), static_cast<SQLSMALLINT>(field),
                                    numericAttribute, 0, nullptr, ansi, 64);
            }
            break;
        case AttributeKind::Text:
            // A null buffer still learns the text's length.
            _SQLGetIRDItemField(&stmt->ird, meta, static_cast<SQLSMALLINT>(column), static_cast<SQLSMALLINT>(field),
                                characterAttribute, bufferLength, stringLength, ansi);
            break;
    }
    return SQL_SUCCESS;
}

// Unbinds when both `value` and `indicator` are null. Otherwise it binds or rebinds `column` in
// the statement's ARD.
SQLRETURN BindCol(Stmt* stmt, SQLUSMALLINT column, SQLSMALLINT targetType, SQLPOINTER value, SQLLEN bufferLength,
                  SQLLEN* indicator) {
    int16_t number = static_cast<int16_t>(column);
    Desc* ard = &stmt->ard;
    DescItem* item = FindARDItem(ard, number);
    // Unbinding a column that has no binding is an error (HY009), not a silent success.
    if (value == nullptr && indicator == nullptr) {
        if (item == nullptr) {
            AppendDiagRow(stmt->diag, "SQLBindCol", "HY009", -1, "Bad params");
            return SQL_ERROR;
        }
        // The record is detached from the ARD before it is deleted, so the ARD never holds a freed
        // record.
        _SQLDetachARDItem(ard, item);
        delete item;
        return SQL_SUCCESS;
    }
    // Checked only when binding; the unbinding path above ignores bufferLength.
    if (bufferLength < 0) {
        AppendDiagRow(stmt->diag, "SQLBindCol", "HY090", -1, "Invalid buffer length");
        return SQL_ERROR;
    }
    // A type the driver cannot convert to would leave the binding converting to another type, whose
    // value need not fit the buffer given: the binding stays as it was.
    if (!IsBindableCType(targetType)) {
        AppendDiagRow(stmt->diag, "SQLBindCol", "HY003", -1, "Program type out of range");
        return SQL_ERROR;
    }
    // A new record is set up in full before it is attached at the end. An existing record is
    // updated in place and stays attached.
    bool fresh = item == nullptr;
    if (fresh) {
        item = new DescItem();
        InitARDItem(*item, number);
    }
    // The record keeps a 32-bit length: a larger buffer is used up to the largest length it can hold.
    intptr_t length = bufferLength > INT32_MAX ? INT32_MAX : static_cast<intptr_t>(bufferLength);
    _SQLSetARDItemField(ard, item, number, SQL_DESC_DATA_PTR, reinterpret_cast<intptr_t>(value), 0);
    _SQLSetARDItemField(ard, item, number, SQL_DESC_CONCISE_TYPE, targetType, 0);
    _SQLSetARDItemField(ard, item, number, SQL_DESC_LENGTH, length, 0);
    _SQLSetARDItemField(ard, item, number, SQL_DESC_OCTET_LENGTH_PTR, reinterpret_cast<intptr_t>(indicator), 0);
    item->sourceType = 0;
    item->sourceOf = 0;  // read again at the next fetch
    // Attached last, so a fresh record joins the ARD with all four fields already set.
    if (fresh) _SQLAttachARDItem(ard, item);
    return SQL_SUCCESS;
}

// ---- Exported entry points ----

KV7_EXPORT SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT handle, SQLSMALLINT* count) {
    // Reports the number of columns; the actual work happens in NumResultCols.
    return EntryGuard<Stmt>("SQLNumResultCols", handle, [&](Stmt& stmt) {
        ODBCLog(LOG_DEBUG, "SQLNumResultCols called");
        return NumResultCols(&stmt, count);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT handle, SQLUSMALLINT column, SQLCHAR* name,
                                            SQLSMALLINT bufferLength, SQLSMALLINT* nameLength, SQLSMALLINT* dataType,
                                            SQLULEN* columnSize, SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
    return EntryGuard<Stmt>("SQLDescribeCol", handle, [&](Stmt& stmt) {
        ODBCLog(LOG_DEBUG,
                "SQLDescribeCol. Col: %d, ColNamePtr: %d, ColNameSize: %d, ColNameSizePtr: %d, DataTypePtr: %d, "
                "ColSizePtr: %d, DecDigitsPtr: %d, NullPtr: %d",
                column, LogId(name), bufferLength, LogId(nameLength), LogId(dataType), LogId(columnSize),
                LogId(decimalDigits), LogId(nullable));
        // ansi 1: the name is copied as UTF-8 bytes, and bufferLength counts bytes.
        return SQLDescribeCol_basic(&stmt, column, name, bufferLength, nameLength, dataType, columnSize,
                                    decimalDigits, nullable, 1);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT handle, SQLUSMALLINT column, SQLWCHAR* name,
                                             SQLSMALLINT bufferLength, SQLSMALLINT* nameLength, SQLSMALLINT* dataType,
                                             SQLULEN* columnSize, SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
    return EntryGuard<Stmt>("SQLDescribeColW", handle, [&](Stmt& stmt) {
        ODBCLog(LOG_DEBUG,
                "SQLDescribeColW. Col: %d, ColNamePtr: %d, ColNameSize: %d, ColNameSizePtr: %d, DataTypePtr: %d, "
                "ColSizePtr: %d, DecDigitsPtr: %d, NullPtr: %d",
                column, LogId(name), bufferLength, LogId(nameLength), LogId(dataType), LogId(columnSize),
                LogId(decimalDigits), LogId(nullable));
        // ansi 0: the name is widened into UTF-16, and bufferLength counts units.
        return SQLDescribeCol_basic(&stmt, column, name, bufferLength, nameLength, dataType, columnSize,
                                    decimalDigits, nullable, 0);
    });
}

namespace {
// Shared by SQLColAttribute and SQLColAttributeW; it only wraps the shared body to log its return
// code.
SQLRETURN ColAttribute(Stmt* stmt, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER characterAttribute,
                       SQLSMALLINT bufferLength, SQLSMALLINT* stringLength, SQLLEN* numericAttribute, int ansi) {
    ODBCLog(LOG_DEBUG, "SQLColAttributeW called, ColNum: %d, FldID: %d", column, field);
    SQLRETURN rc = SQLColAttribute_basic(stmt, column, field, characterAttribute, bufferLength, stringLength,
                                         numericAttribute, ansi);
    ODBCLog(LOG_DEBUG, "the return code is %d", rc);
    return rc;
}
}  // namespace

// ansi 1: text fields come back as narrow text.
KV7_EXPORT SQLRETURN SQL_API SQLColAttribute(SQLHSTMT handle, SQLUSMALLINT column, SQLUSMALLINT field,
                                             SQLPOINTER characterAttribute, SQLSMALLINT bufferLength,
                                             SQLSMALLINT* stringLength, SQLLEN* numericAttribute) {
    return EntryGuard<Stmt>("SQLColAttribute", handle, [&](Stmt& stmt) {
        return ColAttribute(&stmt, column, field, characterAttribute, bufferLength, stringLength, numericAttribute,
                            1);
    });
}

// ansi 0: text fields come back as UTF-16.
KV7_EXPORT SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT handle, SQLUSMALLINT column, SQLUSMALLINT field,
                                              SQLPOINTER characterAttribute, SQLSMALLINT bufferLength,
                                              SQLSMALLINT* stringLength, SQLLEN* numericAttribute) {
    return EntryGuard<Stmt>("SQLColAttributeW", handle, [&](Stmt& stmt) {
        return ColAttribute(&stmt, column, field, characterAttribute, bufferLength, stringLength, numericAttribute,
                            0);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLBindCol(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT targetType,
                                        SQLPOINTER value, SQLLEN bufferLength, SQLLEN* indicator) {
    return EntryGuard<Stmt>("SQLBindCol", handle, [&](Stmt& stmt) {
        ODBCLog(LOG_DEBUG, "SQLBindCol called, ColNum: %d, TgtType: %d, ValuePtr: %d, Capacity: %d", column,
                targetType, LogId(value), static_cast<int>(bufferLength));
        return BindCol(&stmt, column, targetType, value, bufferLength, indicator);
    });
}

// Reports stmt.rowCount as stored, without checking what the statement last ran. A null `rowCount`
// is skipped.
KV7_EXPORT SQLRETURN SQL_API SQLRowCount(SQLHSTMT handle, SQLLEN* rowCount) {
    return EntryGuard<Stmt>("SQLRowCount", handle, [&](Stmt& stmt) {
        ODBCLog(LOG_DEBUG, "SQLRowCount called");
        if (rowCount != nullptr) *rowCount = stmt.rowCount;
        ODBCLog(LOG_DEBUG, "SQLRowCount returned: %" PRId64, stmt.rowCount);
        return SQLRETURN(SQL_SUCCESS);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLMoreResults(SQLHSTMT handle) {
    // Only reads the statement for the log; the current result set and its position are left as
    // they were.
    return EntryGuard<Stmt>("SQLMoreResults", handle, Records::Keep, [&](Stmt& stmt) {
        ODBCLog(LOG_DEBUG, "SQLMoreResults called, &stmt handle %d with start-row %" PRId64 " and end-row %" PRId64
                ", next handle is %d",
                LogId(handle), stmt.rowsetFirstRowNumber, stmt.rowIndex(), LogId(stmt.next));
        // A statement holds one result set only: there is never a further one to move to.
        return SQLRETURN(SQL_NO_DATA);
    });
}
