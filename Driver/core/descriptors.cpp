/*
 * Sets up and maintains the descriptors held in a statement. Each of the four descriptors can be
 * reset to its defaults. The application row descriptor keeps its column bindings in a doubly
 * linked list, and its count follows the highest bound column number. The implementation row
 * descriptor owns the current result set and stamps each one it installs with a process-wide
 * serial. _SQLSetDataType keeps a record's type, concise type and interval code consistent, and
 * _SQLCheckDataType and IsBindableCType build on it.
 */
#include "core/descriptors.h"

#include <atomic>

#include "common/log.h"
#include "common/response.h"
#include "core/c_types.h"
#include "core/handles.h"

namespace {
// Assigning a fresh Desc puts back every default before the kind and the owning statement are set.
// That includes the SQL_HANDLE_DESC tag, arraySize 1, and null items and result.
int InitDesc(Desc& desc, int16_t type, Stmt* stmt) {
    desc = Desc{};
    desc.descType = type;
    desc.stmt = stmt;
    return 0;
}
}  // namespace

int InitARD(Desc& desc, Stmt* stmt) { return InitDesc(desc, kDescARD, stmt); }
int InitAPD(Desc& desc, Stmt* stmt) { return InitDesc(desc, kDescAPD, stmt); }
int InitIRD(Desc& desc, Stmt* stmt) { return InitDesc(desc, kDescIRD, stmt); }
int InitIPD(Desc& desc, Stmt* stmt) { return InitDesc(desc, kDescIPD, stmt); }

// The binding starts with no buffers and no cached source type, and its fetchCTypeKey matches no
// key until the first fetch.
int InitARDItem(DescItem& item, int16_t columnNumber) {
    item = DescItem{};
    item.columnNumber = columnNumber;
    return 0;
}

// A linear walk where the first item with that number wins; a null descriptor gives null, as a
// missing column does.
DescItem* FindARDItem(const Desc* ard, int16_t columnNumber) {
    if (ard == nullptr) return nullptr;
    for (DescItem* item = ard->items; item != nullptr; item = item->next) {
        if (item->columnNumber == columnNumber) return item;
    }
    return nullptr;
}

int _SQLAttachARDItem(Desc* ard, DescItem* item) {
    if (ard == nullptr || item == nullptr) {
        ErrorPopup("_SQLAttachARDItem - invalid params");
        return 1;
    }
    item->next = nullptr;
    if (ard->items == nullptr) {
        item->prev = nullptr;
        ard->items = item;
    } else {
        DescItem* last = ard->items;
        while (last->next != nullptr) last = last->next;
        last->next = item;
        item->prev = last;
    }
    // The item is appended at the tail, and count becomes the highest bound column number, not the
    // number of items. With bindings for columns 2 and 5, count is 5, and attaching column 3
    // leaves it at 5.
    if (ard->count < item->columnNumber) ard->count = item->columnNumber;
    return 0;
}

int _SQLDetachARDItem(Desc* ard, DescItem* item) {
    if (ard == nullptr || item == nullptr) {
        ErrorPopup("_SQLDetachARDItem - invalid params");
        return 1;
    }
    if (item->prev != nullptr) {
        item->prev->next = item->next;
    } else {
        ard->items = item->next;
    }
    if (item->next != nullptr) item->next->prev = item->prev;
    // Only detaching the highest column changes count. The item is already unlinked, so the rescan
    // sees only the rest: with columns 2 and 5, detaching 5 leaves 2. The item is not freed here.
    if (item->columnNumber == ard->count) {
        int16_t highest = 0;
        for (DescItem* it = ard->items; it != nullptr; it = it->next) {
            if (it->columnNumber > highest) highest = it->columnNumber;
        }
        ard->count = highest;
    }
    return 0;
}

int ResetARD(Desc& ard) {
    // Each head is unlinked and then deleted, so every item must have come from new.
    while (ard.items != nullptr) {
        DescItem* first = ard.items;
        _SQLDetachARDItem(&ard, first);
        delete first;
    }
    ard.count = 0;
    return 0;
}

int ResetAPD(Desc&) { return 0; }

int ClearIRD(Desc& ird) {
    ird.count = 0;
    // result is nulled before the delete, so the IRD never points at a response while it is being
    // destroyed.
    if (ird.result != nullptr) {
        SQLResponse* old = ird.result;
        ird.result = nullptr;
        delete old;
    }
    return 0;
}

int InstallResultSet(Stmt* stmt, SQLResponse* response) {
    // Position, last column, last row and piece state all restart, so nothing read from the
    // previous result carries over.
    stmt->rowsetFirstRowNumber = 0;
    stmt->rowOffset = 0;
    // A result set counts its rows. An answer without columns (INSERT, UPDATE, DELETE...: no result set)
    // does not say how many rows the statement changed, so the count is unknown: -1 to ODBC.
    stmt->rowCount = response == nullptr             ? 0
                     : response->columnCount() == 0 ? -1
                                                     : static_cast<int64_t>(response->rowCount());
    stmt->ird.count = response != nullptr ? static_cast<int16_t>(response->columnCount()) : 0;
    stmt->lastColumn = -1;
    stmt->lastRowNumber = -1;
    stmt->pieces = PieceState{};
    // A new result set replaces whatever a prepared text had still to deliver.
    stmt->pendingRun = PendingRun::None;
    // The counter is atomic and pre-incremented, so each install gets a distinct serial starting
    // at 1. A serial therefore never equals the 0 that a binding's sourceOf uses for none.
    static std::atomic<uint64_t> serials{0};
    stmt->ird.resultSerial = ++serials;
    SQLResponse* old = stmt->ird.result;
    stmt->ird.result = response;
    // Installing the response that is already held must not delete it. From here on the IRD owns
    // the new one.
    if (old != response) delete old;
    return 0;
}

const ColumnMeta* FindIRDColumn(const Desc* ird, int16_t columnNumber) {
    if (ird == nullptr || ird->result == nullptr) return nullptr;
    // Column numbers are 1-based: 0, negatives and numbers past the column count give null.
    if (columnNumber < 1 || static_cast<size_t>(columnNumber) > ird->result->columnCount()) return nullptr;
    return &ird->result->columnMetas[static_cast<size_t>(columnNumber) - 1];
}

int GetIRDColDescInfo(const ColumnMeta* column, int16_t* type, int16_t* precision, int16_t* scale,
                      int32_t* displaySize) {
    if (LogEnabled(LOG_DEBUG)) ODBCLog(LOG_DEBUG, "GetIRDColDescInfo called");
    // A null column returns 1 and writes nothing. Null outputs are skipped, and type, precision
    // and scale are cut to 16 bits.
    if (column == nullptr) return 1;
    if (type) *type = static_cast<int16_t>(column->columnType);
    if (precision) *precision = static_cast<int16_t>(column->precision);
    if (scale) *scale = static_cast<int16_t>(column->scale);
    if (displaySize) *displaySize = column->displaySize;
    return 0;
}

int _SQLCheckDataType(int16_t type) {
    // Every C type of the table, except the intervals, which a record takes through their concise codes.
    const CTypeInfo* row = FindCType(type);
    if (row != nullptr && row->kind != CTypeKind::kInterval) return 0;
    ErrorPopup("_SQLCheckDataType: Unknown data type: %d", type);
    return 1;
}

bool IsBindableCType(int16_t cType) {
    int16_t type = 0, concise = 0, interval = 0;
    // Runs the concise-type path on scratch zeros, so a code is bindable exactly when that path
    // would store it.
    return _SQLSetDataType(SQL_DESC_CONCISE_TYPE, cType, &type, &concise, &interval) == 0;
}

int _SQLSetDataType(int16_t fieldId, int16_t value, int16_t* typeField, int16_t* conciseTypeField,
                    int16_t* intervalCodeField) {
    if (LogEnabled(LOG_DEBUG)) ODBCLog(LOG_DEBUG, "_SQLSetDataType is called, pFldID:%d, pFldValue:%d", fieldId, value);
    // Works on copies of the three values and writes them back only after success, so a refusal
    // leaves the record unchanged.
    int16_t type = typeField ? *typeField : 0;
    int16_t concise = conciseTypeField ? *conciseTypeField : 0;
    int16_t interval = intervalCodeField ? *intervalCodeField : 0;

    switch (fieldId) {
        case SQL_DESC_CONCISE_TYPE: {
            // The ODBC 2 date, time and timestamp codes stand for their ODBC 3 types.
            if (value == SQL_C_DATE || value == SQL_C_TIME || value == SQL_C_TIMESTAMP) {
                // SQL_C_TIMESTAMP (11) becomes 11 - 9 + 91 = 93.
                value = static_cast<int16_t>(value - SQL_C_DATE + SQL_C_TYPE_DATE);
            }
            const CTypeInfo* row = FindCType(value);
            if (row != nullptr && row->kind == CTypeKind::kDateTime) {
                type = SQL_DATETIME;
                concise = value;
                // A datetime concise code is 90 plus its interval code: 93 gives type SQL_DATETIME
                // with code 3.
                interval = static_cast<int16_t>(value - 90);
            } else if (row != nullptr && row->kind == CTypeKind::kInterval) {
                type = SQL_INTERVAL;
                concise = value;
                interval = static_cast<int16_t>(value - 100);
            } else {
                if (_SQLCheckDataType(value) != 0) return 1;
                type = concise = value;
                interval = 0;
            }
            break;
        }
        case SQL_DESC_TYPE:
            // The interval code must already be stored: SQL_DATETIME takes codes 1 to 3 (concise
            // 91 to 93), and SQL_INTERVAL takes 1 to 13 (101 to 113). Here 9 always means
            // SQL_DATETIME.
            if (value == SQL_DATETIME) {
                if (interval < 1 || interval > 3) {
                    ErrorPopup("_SQLSetDataType: Interval code not yet set for SQL_DATETIME");
                    return 1;
                }
                type = value;
                concise = static_cast<int16_t>(90 + interval);
            } else if (value == SQL_INTERVAL) {
                if (interval < 1 || interval > 13) {
                    ErrorPopup("_SQLSetDataType: Interval code not yet set for SQL_INTERVAL");
                    return 1;
                }
                type = value;
                concise = static_cast<int16_t>(100 + interval);
            } else {
                if (_SQLCheckDataType(value) != 0) return 1;
                type = concise = value;
                interval = 0;
            }
            break;
        case SQL_DESC_DATETIME_INTERVAL_CODE:
            // Any value is stored; it is checked only when SQL_DESC_TYPE is set afterwards.
            interval = value;
            break;
        default:
            ErrorPopup("_SQLSetDataType: Unknown field type");
            return 1;
    }
    if (typeField) *typeField = type;
    if (conciseTypeField) *conciseTypeField = concise;
    if (intervalCodeField) *intervalCodeField = interval;
    return 0;
}
