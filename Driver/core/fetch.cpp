#include "core/fetch.h"

#include <cstring>

#include "common/log.h"
#include "common/response.h"
#include "core/cell_convert.h"
#include "core/diag.h"
#include "core/entry.h"
#include "core/handles.h"

namespace {

// Whether SQLGetData hands the binding's value out in pieces: a text, as text or as its bytes. The
// binary form of a number, bit, date or timestamp has a fixed size and goes whole.
bool ComesInPieces(const CTypeInfo* type, const DescItem* item, bool isSigned) {
    if (type == nullptr || !type->inPieces) return false;
    return type->kind != CTypeKind::kBytes || BinaryValueCType(item->sourceType, isSigned) == 0;
}

// Reads the column's SQL type, precision, scale and display size into the binding.
void LoadSourceInfo(DescItem* item, const ColumnMeta& column) {
    GetIRDColDescInfo(&column, &item->sourceType, &item->sourcePrecision, &item->sourceScale,
                      &item->sourceDisplaySize);
}

// A column that failed without saying why still gets a general record for its row and column.
void PostColumnFailure(Stmt* stmt, int16_t column) {
    AppendDiagRow(stmt->diag, "_SQLFetchCol", "HY000", -1, stmt->rowIndex(), column,
                  "General error: column %d could not be delivered", column);
}

void PostNoData(Stmt* stmt) { AppendDiagRow(stmt->diag, "", "01000", -1, "SQLFetch - no data"); }

// Before a rowset is fetched: no rows fetched yet, every row status "no row".
void ClearRowsetOutputs(int32_t rowsetSize, SQLULEN* rowsProcessed, SQLUSMALLINT* rowStatus) {
    if (rowsProcessed != nullptr) *rowsProcessed = 0;
    if (rowStatus != nullptr) {
        for (int32_t j = 0; j < rowsetSize; ++j) rowStatus[j] = SQL_ROW_NOROW;
    }
}

int32_t RowsetSizeOf(const Stmt* stmt) { return stmt->ard.arraySize == 0 ? 1 : stmt->ard.arraySize; }

// Steps shared by fetch and SQLGetData once the buffers are known: clears them, stores SQL NULL or
// converts the cell by `type`, the binding's row of the table of C types. `wasNull` tells the caller
// that the cell was NULL.
int ConvertCell(Stmt* stmt, DescItem* item, const CTypeInfo* type, const SQLResponse* result, int64_t row, void* data,
                SQLLEN* indicator, bool forGetData, bool* wasNull) {
    if (data != nullptr && item->length > 0) *static_cast<char*>(data) = '\0';
    if (indicator != nullptr) StoreLength(indicator, 0);
    size_t column = static_cast<size_t>(item->columnNumber) - 1;
    CellText cell = result->cell(static_cast<size_t>(row), column);
    if (cell.isNull()) {
        if (LogEnabled(LOG_DEBUG)) ODBCLog(LOG_DEBUG, "srcdata is null");
        if (wasNull != nullptr) *wasNull = true;
        if (indicator != nullptr) {
            StoreLength(indicator, SQL_NULL_DATA);
            return 0;
        }
        // The buffer holds nothing of this row: the column must not count as delivered.
        AppendDiagRow(stmt->diag, "_SQLFetchCol", "22002", -1, stmt->rowIndex(), item->columnNumber,
                       "Indicator variable required but not supplied");
        return -1;
    }
    return ConvertCellAs(type, stmt, data, indicator, cell, item, result->columnMetas[column].isSigned, forGetData);
}

}  // namespace

SQLRETURN _SQLResetRowPos(Stmt* stmt) {
    const SQLResponse* result = stmt->ird.result;
    if (result == nullptr) {
        AppendDiagRow(stmt->diag, "_SQLResetRowPos", "HY010", -1, "no resultset");
        return SQL_ERROR;
    }
    // The rowset starts at the row after the one fetched last (row 1 before the first fetch); once
    // past the end the cursor stays there.
    const int64_t rows = static_cast<int64_t>(result->rowCount());
    const int64_t number = stmt->rowIndex();
    stmt->rowsetFirstRowNumber = number <= rows ? number + 1 : number;
    stmt->rowOffset = 0;
    if (stmt->rowsetFirstRowNumber > rows) {
        PostNoData(stmt);
        return SQL_NO_DATA;
    }
    return SQL_SUCCESS;
}

SQLRETURN _SQLFetchMoveNext(Stmt* stmt) {
    const SQLResponse* result = stmt->ird.result;
    if (result == nullptr) {
        AppendDiagRow(stmt->diag, "_SQLFetchMoveNext", "HY010", -1, "no resultset");
        return SQL_ERROR;
    }
    // Called within a rowset whose first row _SQLResetRowPos found, after a row that was there.
    ++stmt->rowOffset;
    if (stmt->currentRow() < 0) {
        PostNoData(stmt);
        return SQL_NO_DATA;
    }
    return SQL_SUCCESS;
}

int _SQLFetchCol(Stmt* stmt, DescItem* item, const SQLResponse* result, int64_t row) {
    if (LogEnabled(LOG_DEBUG)) ODBCLog(LOG_DEBUG, "_SQLFetchCol called");
    // A binding outside the result's columns fails alone, touching none of its buffers.
    if (item->columnNumber < 1 || static_cast<size_t>(item->columnNumber) > result->columnCount()) {
        AppendDiagRow(stmt->diag, "_SQLFetchCol", "07009", -1, stmt->rowIndex(), item->columnNumber,
                       "Dynamic SQL error-invalid descriptor index");
        return -1;
    }
    const CTypeInfo* type = CachedBindingCType(item, result->columnMetas[item->columnNumber - 1].isSigned);
    const Desc& ard = stmt->ard;
    intptr_t r = static_cast<intptr_t>(stmt->rowOffset);
    intptr_t b = ard.bindOffsetPtr != nullptr ? static_cast<intptr_t>(*ard.bindOffsetPtr) : 0;
    intptr_t dataStep;
    intptr_t indicatorStep;
    if (ard.bindType != SQL_BIND_BY_COLUMN) {
        if (LogEnabled(LOG_DEBUG)) ODBCLog(LOG_DEBUG, "ARD bindtypeorsize not equal to SQL_BIND_BY_COLUMN");
        dataStep = indicatorStep = r * ard.bindType;
    } else {
        if (LogEnabled(LOG_DEBUG)) ODBCLog(LOG_DEBUG, "ARD bindtypeorsize equal to SQL_BIND_BY_COLUMN");
        // Arrays of a fixed-size C type are laid out by the type's size, whatever BufferLength says.
        const int32_t fixed = type != nullptr ? type->fixedSize : 0;
        dataStep = r * (fixed > 0 ? fixed : item->length);
        indicatorStep = r * static_cast<intptr_t>(sizeof(SQLLEN));
    }
    void* data = nullptr;
    SQLLEN* indicator = nullptr;
    if (item->dataPtr != nullptr) {
        data = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(item->dataPtr) + static_cast<uintptr_t>(dataStep + b));
    }
    if (item->octetLengthPtr != nullptr) {
        indicator = reinterpret_cast<SQLLEN*>(reinterpret_cast<uintptr_t>(item->octetLengthPtr) +
                                              static_cast<uintptr_t>(indicatorStep + b));
    }
    return ConvertCell(stmt, item, type, result, row, data, indicator, false, nullptr);
}

SQLRETURN _SQLFetch(Stmt* stmt, int32_t rowsetSize, SQLULEN* rowsProcessed, SQLUSMALLINT* rowStatus) {
    ClearRowsetOutputs(rowsetSize, rowsProcessed, rowStatus);
    SQLRETURN position = _SQLResetRowPos(stmt);
    if (position != SQL_SUCCESS) return position;
    const SQLResponse* result = stmt->ird.result;
    // The bindings learn their column's type from the result set being fetched now, once.
    for (DescItem* item = stmt->ard.items; item != nullptr; item = item->next) {
        if (item->sourceOf == stmt->ird.resultSerial) continue;
        const ColumnMeta* column = FindIRDColumn(&stmt->ird, item->columnNumber);
        if (column != nullptr) LoadSourceInfo(item, *column);
        item->sourceOf = stmt->ird.resultSerial;
    }

    // The index of the rowset's first row, which _SQLResetRowPos found: row j of the rowset is firstRow + j.
    const int64_t firstRow = stmt->rowsetFirstRowNumber - 1;
    int32_t fetched = 0;
    int32_t failedRows = 0;
    bool warned = false;
    for (int32_t j = 0; j < rowsetSize; ++j) {
        if (LogEnabled(LOG_DEBUG)) ODBCLog(LOG_DEBUG, "Get One Row:");
        if (j > 0) {
            if (LogEnabled(LOG_DEBUG)) ODBCLog(LOG_DEBUG, "_SQLFetch MoveNext is called");
            SQLRETURN move = _SQLFetchMoveNext(stmt);
            if (move == SQL_ERROR) return SQL_ERROR;
            if (move != SQL_SUCCESS) break;
        }
        const int64_t row = firstRow + j;
        int worst = 0;  // 0 clean, 1 a column warned, -1 a column failed
        for (DescItem* item = stmt->ard.items; item != nullptr; item = item->next) {
            if (LogEnabled(LOG_DEBUG)) ODBCLog(LOG_DEBUG, "Get one column:");
            const size_t recordsBefore = stmt->diag.rows.size();
            int rc = _SQLFetchCol(stmt, item, result, row);
            if (rc < 0) {
                if (stmt->diag.rows.size() == recordsBefore) PostColumnFailure(stmt, item->columnNumber);
                worst = -1;
            } else if (rc == 1 && worst == 0) {
                worst = 1;
            }
        }
        if (rowStatus != nullptr) {
            rowStatus[j] = worst == 0 ? SQL_ROW_SUCCESS : worst == 1 ? SQL_ROW_SUCCESS_WITH_INFO : SQL_ROW_ERROR;
        }
        if (worst < 0) ++failedRows;
        if (worst > 0) warned = true;
        ++fetched;
        if (rowsProcessed != nullptr) *rowsProcessed = static_cast<SQLULEN>(j) + 1;
    }
    if (fetched == 0) return SQL_SUCCESS;
    if (failedRows == fetched) return SQL_ERROR;
    if (failedRows > 0 || warned) return SQL_SUCCESS_WITH_INFO;
    return SQL_SUCCESS;
}

SQLRETURN FetchNextRowset(Stmt* stmt) {
    SQLRETURN rc = _SQLFetch(stmt, RowsetSizeOf(stmt), stmt->ird.rowsProcessedPtr, stmt->ird.arrayStatusPtr);
    if (rc == SQL_NO_DATA) ODBCLog(LOG_INFO, "Last row of current query has been fetched");
    return rc;
}

int64_t ScrollRowsetStart(int64_t current, int64_t rows, int64_t rowsetSize, SQLSMALLINT orientation, int64_t offset,
                          bool* overlapped) {
    *overlapped = false;
    const int64_t kBeforeStart = 0;
    const int64_t afterEnd = rows + 1;
    const bool before = current <= 0;
    const bool after = current > rows;
    // Row `k` counted from the start, or from the end when negative (-1 is the last row). The
    // comparisons are written so that no offset overflows.
    auto absolute = [&](int64_t k) -> int64_t {
        if (k > 0) return k <= rows ? k : afterEnd;
        if (k == 0) return kBeforeStart;
        if (k >= -rows) return rows + k + 1;
        return k < -rowsetSize ? kBeforeStart : 1;
    };
    int64_t start = kBeforeStart;
    switch (orientation) {
        case SQL_FETCH_FIRST: start = 1; break;
        case SQL_FETCH_LAST: start = rowsetSize <= rows ? rows - rowsetSize + 1 : 1; break;
        case SQL_FETCH_ABSOLUTE: start = absolute(offset); break;
        case SQL_FETCH_PRIOR:
            if (before || current == 1) {
                start = kBeforeStart;
            } else if (after ? rows < rowsetSize : current <= rowsetSize) {
                start = 1;
                *overlapped = true;
            } else {
                start = (after ? rows + 1 : current) - rowsetSize;
            }
            break;
        case SQL_FETCH_RELATIVE:
            if ((before && offset > 0) || (after && offset < 0)) {
                start = absolute(offset);
            } else if (before) {
                start = kBeforeStart;
            } else if (after) {
                start = afterEnd;
            } else if (offset < 1 - current) {  // before the first row
                if (current == 1 || offset < -rowsetSize) {
                    start = kBeforeStart;
                } else {
                    start = 1;
                    *overlapped = true;
                }
            } else {
                start = offset > rows - current ? afterEnd : current + offset;
            }
            break;
        default: break;
    }
    if (start > rows) {  // also a first row asked of an empty result
        *overlapped = false;
        return afterEnd;
    }
    return start;
}

SQLRETURN FetchScroll(Stmt* stmt, SQLSMALLINT orientation, SQLLEN offset, int32_t rowsetSize, SQLULEN* rowsProcessed,
                      SQLUSMALLINT* rowStatus, const char* function) {
    if (orientation == SQL_FETCH_NEXT) {
        SQLRETURN rc = _SQLFetch(stmt, rowsetSize, rowsProcessed, rowStatus);
        if (rc == SQL_NO_DATA) ODBCLog(LOG_INFO, "Last row of current query has been fetched");
        return rc;
    }
    // A forward-only cursor knows the next rowset only; bookmarks are off.
    const bool scrolls = orientation == SQL_FETCH_FIRST || orientation == SQL_FETCH_LAST ||
                         orientation == SQL_FETCH_PRIOR || orientation == SQL_FETCH_ABSOLUTE ||
                         orientation == SQL_FETCH_RELATIVE;
    if (!scrolls || stmt->cursorType != SQL_CURSOR_STATIC) {
        AppendDiagRow(stmt->diag, function, "HY106", -1, "Fetch type out of range");
        return SQL_ERROR;
    }
    const SQLResponse* result = stmt->ird.result;
    if (result == nullptr) return _SQLFetch(stmt, rowsetSize, rowsProcessed, rowStatus);  // "no resultset"
    bool overlapped = false;
    const int64_t start = ScrollRowsetStart(stmt->rowsetFirstRowNumber, static_cast<int64_t>(result->rowCount()),
                                            rowsetSize, orientation, offset, &overlapped);
    // A rowset may be fetched again: SQLGetData starts each of its values afresh.
    stmt->lastColumn = -1;
    SQLRETURN rc;
    if (start == 0) {
        // Before the start: no rowset, and the next rowset is the first one.
        ClearRowsetOutputs(rowsetSize, rowsProcessed, rowStatus);
        stmt->rowsetFirstRowNumber = 0;
        stmt->rowOffset = 0;
        PostNoData(stmt);
        rc = SQL_NO_DATA;
    } else {
        // The fetch moves on from the row before the rowset; past the end it finds no row.
        stmt->rowsetFirstRowNumber = start - 1;
        stmt->rowOffset = 0;
        rc = _SQLFetch(stmt, rowsetSize, rowsProcessed, rowStatus);
    }
    if (rc == SQL_NO_DATA) {
        ODBCLog(LOG_INFO, "Last row of current query has been fetched");
    } else if (overlapped && rc != SQL_ERROR) {
        AppendDiagRow(stmt->diag, function, "01S06", -1,
                       "Attempt to fetch before the result set returned the first rowset");
        rc = SQL_SUCCESS_WITH_INFO;
    }
    return rc;
}

SQLRETURN GetData(Stmt* stmt, SQLUSMALLINT column, SQLSMALLINT targetType, SQLPOINTER value, SQLLEN bufferLength,
                  SQLLEN* indicator) {
    if (LogEnabled(LOG_DEBUG))
        ODBCLog(LOG_DEBUG, "SQLGetData called, ColNum: %d, TgtType: %d, ValuePtr: %d, Capacity: %d", column,
                targetType, LogId(value), static_cast<int>(bufferLength));
    const SQLResponse* result = stmt->ird.result;
    if (column == 0 || result == nullptr || column > stmt->ird.count || column > result->columnCount()) {
        AppendDiagRow(stmt->diag, "", "07009", -1, "Dynamic SQL error-invalid descriptor index");
        return SQL_ERROR;
    }
    // After a block fetch the current row is the first row of the rowset, a short last rowset included.
    const int64_t row = stmt->rowAt(stmt->rowsetFirstRowNumber);
    if (row < 0) {
        // Past the end the cursor is open but on no row; before the first fetch nothing was fetched yet.
        if (stmt->rowsetFirstRowNumber > 0) {
            AppendDiagRow(stmt->diag, "", "24000", -1, "Invalid cursor state");
        } else {
            AppendDiagRow(stmt->diag, "", "HY010", -1, "CLI-specific condition-function sequence error");
        }
        return SQL_ERROR;
    }
    if (value == nullptr && indicator == nullptr) {
        AppendDiagRow(stmt->diag, "SQLBindCol", "HY009", -1, "Bad params");
        return SQL_ERROR;
    }
    if (bufferLength < 0) {
        AppendDiagRow(stmt->diag, "SQLBindCol", "HY090", -1, "Invalid buffer length");
        return SQL_ERROR;
    }
    // A binding of this call only; the application's own binding of the column stays as it is.
    DescItem item;
    InitARDItem(item, static_cast<int16_t>(column));
    item.dataPtr = value;
    // A type the driver cannot convert to is refused before anything is written.
    if (_SQLSetDataType(SQL_DESC_CONCISE_TYPE, targetType, &item.type, &item.conciseType,
                        &item.intervalCode) != 0) {
        AppendDiagRow(stmt->diag, "SQLGetData", "HY003", -1, "Program type out of range");
        return SQL_ERROR;
    }
    item.length = bufferLength > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bufferLength);
    item.octetLengthPtr = indicator;
    const ColumnMeta& meta = result->columnMetas[column - 1];
    LoadSourceInfo(&item, meta);

    if (stmt->lastColumn != column || stmt->lastRowNumber != stmt->rowsetFirstRowNumber) {
        stmt->lastRowNumber = stmt->rowsetFirstRowNumber;
        stmt->lastColumn = column;
        stmt->pieces = PieceState{};
    }
    // Once a value has been handed out whole, every further call on it answers that nothing is left.
    if (stmt->pieces.returnedBytes == kPieceDone) return SQL_NO_DATA;
    bool wasNull = false;
    const CTypeInfo* type = BindingCType(&item, meta.isSigned);
    int rc = ConvertCell(stmt, &item, type, result, row, value, indicator, true, &wasNull);
    // A text marks its own last piece; a NULL and a value of a fixed size go whole in the one call.
    if (rc >= 0 && (wasNull || !ComesInPieces(type, &item, meta.isSigned))) stmt->pieces.returnedBytes = kPieceDone;
    return rc == 0 ? SQL_SUCCESS : rc == 1 ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
}

// ---- Exported entry points ----

KV7_EXPORT SQLRETURN SQL_API SQLFetch(SQLHSTMT handle) {
    return EntryGuard<Stmt>("SQLFetch", handle, [&](Stmt& stmt) {
        return FetchNextRowset(&stmt);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT handle, SQLSMALLINT orientation, SQLLEN offset) {
    return EntryGuard<Stmt>("SQLFetchScroll", handle, [&](Stmt& stmt) {
        if (LogEnabled(LOG_DEBUG))
            ODBCLog(LOG_DEBUG, "SQLFetchScroll called, FO: %d, Offset: %d", orientation, static_cast<int>(offset));
        return FetchScroll(&stmt, orientation, offset, RowsetSizeOf(&stmt), stmt.ird.rowsProcessedPtr,
                           stmt.ird.arrayStatusPtr, "SQLFetchScroll");
    });
}

// The ODBC 2 form of SQLFetchScroll (PHP's odbc extension fetches with it once the driver reports
// absolute fetching): the rows fetched and the row status go to the buffers given with the call.
KV7_EXPORT SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT handle, SQLUSMALLINT orientation, SQLLEN offset,
                                              SQLULEN* rowCountPtr, SQLUSMALLINT* rowStatus) {
    return EntryGuard<Stmt>("SQLExtendedFetch", handle, [&](Stmt& stmt) {
        ODBCLog(LOG_DEBUG, "SQLExtendedFetch called, Stmt: %d, FO: %d, Offset: %d, Rcount: %d, RowStatus: %d",
                LogId(handle), orientation, static_cast<int>(offset), LogId(rowCountPtr), LogId(rowStatus));
        return FetchScroll(&stmt, static_cast<SQLSMALLINT>(orientation), offset, stmt.extendedRowsetSize,
                           rowCountPtr, rowStatus, "SQLExtendedFetch");
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLGetData(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT targetType,
                                        SQLPOINTER value, SQLLEN bufferLength, SQLLEN* indicator) {
    return EntryGuard<Stmt>("SQLGetData", handle, [&](Stmt& stmt) {
        return GetData(&stmt, column, targetType, value, bufferLength, indicator);
    });
}
