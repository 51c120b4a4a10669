// Header and record fields of the four descriptors, and the exported descriptor-field calls.
#include "core/descfields.h"

#include "common/log.h"
#include "common/response.h"
#include "core/entry.h"
#include "core/handles.h"
#include "resources/typeinfo.h"

namespace {

// Widths of the values SQLGetDescField hands out.
constexpr int kW16 = 2;
constexpr int kW32 = 4;
// These are byte counts: _SQLGetIRDItemField puts numberBits / 8 in their place, so a request for
// 64 bits matches kW64.
constexpr int kW64 = 8;

// Header sends a field to a header getter and Record to a record getter. Nothing makes
// SQLGetDescField_basic succeed without writing the buffer. Invalid marks a field that other
// descriptor types carry, and Unknown marks a field no type carries; both raise HY091, each with
// its own text.
enum class Cell { Header, Record, Nothing, Invalid, Unknown };

// Which routine answers a field for each descriptor type (ARD, IRD, APD, IPD).
Cell Dispatch(SQLSMALLINT field, int16_t descType) {
    // descType must be 1 to 4 for column to index pick's four-entry table. Example:
    // SQL_DESC_ROWS_PROCESSED_PTR on an IRD (descType 2) gives column 1, and so Cell::Header.
    const int column = descType - 1;  // 0 ARD, 1 IRD, 2 APD, 3 IPD
    // pick takes one cell per descriptor type, in the order ARD, IRD, APD, IPD, and returns the
    // one for this descriptor. Cases that answer alike for every type return a Cell directly
    // instead.
    auto pick = [column](Cell ard, Cell ird, Cell apd, Cell ipd) {
        const Cell cells[4] = {ard, ird, apd, ipd};
        return cells[column];
    };
    switch (field) {
        // Array and binding layout fields belong to the application descriptors only. On the
        // implementation descriptors the call succeeds with nothing written.
        case SQL_DESC_ARRAY_SIZE:
        case SQL_DESC_BIND_OFFSET_PTR:
        case SQL_DESC_BIND_TYPE:
            return pick(Cell::Header, Cell::Nothing, Cell::Header, Cell::Nothing);
        case SQL_DESC_ARRAY_STATUS_PTR:
        case SQL_DESC_COUNT:
        case SQL_DESC_ALLOC_TYPE:
            return Cell::Header;
        // The rows-processed pointer lives on the implementation descriptors. On the ARD and APD
        // the call succeeds without writing.
        case SQL_DESC_ROWS_PROCESSED_PTR:
            return pick(Cell::Nothing, Cell::Header, Cell::Nothing, Cell::Header);
        // Type and size fields are record fields on every descriptor type.
        case SQL_DESC_CONCISE_TYPE:
        case SQL_DESC_DATETIME_INTERVAL_PRECISION:
        case SQL_DESC_NUM_PREC_RADIX:
        case SQL_DESC_TYPE:
        case SQL_DESC_LENGTH:
        case SQL_DESC_PRECISION:
        case SQL_DESC_SCALE:
        case SQL_DESC_DATETIME_INTERVAL_CODE:
        case SQL_DESC_OCTET_LENGTH:
            return Cell::Record;
        // Buffer pointers exist only on application records, so asking an IRD or IPD for one is an
        // invalid field.
        case SQL_DESC_OCTET_LENGTH_PTR:
        case SQL_DESC_INDICATOR_PTR:
        case SQL_DESC_DATA_PTR:
            return pick(Cell::Record, Cell::Invalid, Cell::Record, Cell::Invalid);
        // Column attributes that the IRD and the IPD both carry and the application descriptors
        // lack.
        case SQL_DESC_UNSIGNED:
        case SQL_DESC_FIXED_PREC_SCALE:
        case SQL_DESC_CASE_SENSITIVE:
        case SQL_DESC_TYPE_NAME:
        case SQL_DESC_LOCAL_TYPE_NAME:
        case SQL_DESC_ROWVER:
        case SQL_DESC_NULLABLE:
        case SQL_DESC_NAME:
        case SQL_DESC_UNNAMED:
            return pick(Cell::Invalid, Cell::Record, Cell::Invalid, Cell::Record);
        // Display and catalogue fields that only the IRD carries.
        case SQL_DESC_DISPLAY_SIZE:
        case SQL_DESC_AUTO_UNIQUE_VALUE:
        case SQL_DESC_SEARCHABLE:
        case SQL_DESC_TABLE_NAME:
        case SQL_DESC_SCHEMA_NAME:
        case SQL_DESC_CATALOG_NAME:
        case SQL_DESC_LABEL:
        case SQL_DESC_BASE_COLUMN_NAME:
        case SQL_DESC_BASE_TABLE_NAME:
        case SQL_DESC_LITERAL_PREFIX:
        case SQL_DESC_LITERAL_SUFFIX:
            return pick(Cell::Invalid, Cell::Record, Cell::Invalid, Cell::Invalid);
        // Parameter direction is a record field of the IPD alone.
        case SQL_DESC_PARAMETER_TYPE:
            return pick(Cell::Invalid, Cell::Invalid, Cell::Invalid, Cell::Record);
        default:
            return Cell::Unknown;
    }
}

// Each pointer is logged through LogId. The header getters log bufferLength and lengthPtr but
// never read them otherwise.
void LogHeaderCall(const char* name, const Desc* desc, SQLSMALLINT field, const void* value,
                   SQLINTEGER bufferLength, const void* lengthPtr) {
    ODBCLog(LOG_DEBUG, "%s called, pDesc: %d, Fld: %d, DataPtr: %d, DataSize: %d, DataSizePtr: %d", name,
            LogId(desc), field, LogId(value), bufferLength, LogId(lengthPtr));
}

void LogRecordCall(const char* name, const Desc* desc, const void* item, SQLSMALLINT recNumber,
                   SQLSMALLINT field, const void* value, SQLINTEGER bufferLength, const void* lengthPtr) {
    ODBCLog(LOG_DEBUG,
            "%s called, pDesc: %d, pDescItem: %d, Recnum: %d, Fld: %d, DataPtr: %d, DataSize: %d, DataSizePtr: %d",
            name, LogId(desc), LogId(item), recNumber, field, LogId(value), bufferLength, LogId(lengthPtr));
}

// value is narrowed to int for the log line only. The setters read the full intptr_t themselves.
void LogHeaderSet(const char* name, const Desc* desc, SQLSMALLINT field, intptr_t value, SQLINTEGER length) {
    ODBCLog(LOG_DEBUG, "%s called, pDesc: %d, Fld: %d, DataPtr: %d, DataSize: %d", name, LogId(desc), field,
            static_cast<int>(value), length);
}

// The header getter shared by the ARD and the APD (row and parameter application descriptors).
SQLRETURN GetAppHeader(const char* name, const char* paramsText, Desc* desc, SQLSMALLINT field, SQLPOINTER value,
                       SQLINTEGER bufferLength, SQLINTEGER* lengthPtr) {
    LogHeaderCall(name, desc, field, value, bufferLength, lengthPtr);
    // A null target is refused for every field. paramsText lets each caller word its own popup for
    // this case.
    if (value == nullptr) {
        ErrorPopup("%s", paramsText);
        return SQL_ERROR;
    }
    // The array size is written as 8 bytes, the bind type as 4, and the count and allocation type
    // as 2. The pointer fields go through StorePointer, so the caller's buffer must be as wide as
    // the field it asks for.
    switch (field) {
        case SQL_DESC_ARRAY_SIZE: StoreInteger(value, kW64, desc->arraySize); break;
        case SQL_DESC_ARRAY_STATUS_PTR: StorePointer(value, desc->arrayStatusPtr); break;
        case SQL_DESC_BIND_OFFSET_PTR: StorePointer(value, desc->bindOffsetPtr); break;
        case SQL_DESC_BIND_TYPE: StoreInteger(value, kW32, desc->bindType); break;
        case SQL_DESC_COUNT: StoreInteger(value, kW16, desc->count); break;
        case SQL_DESC_ALLOC_TYPE: StoreInteger(value, kW16, desc->allocType); break;
        // SQL_DESC_ROWS_PROCESSED_PTR lands here. Dispatch already answers it as Nothing for the
        // ARD and APD, so only direct callers reach this error with it.
        default:
            ErrorPopup("%s - unknown field (%d)", name, field);
            return SQL_ERROR;
    }
    return SQL_SUCCESS;
}

// The header getter shared by the IRD and the IPD.
SQLRETURN GetImpHeader(const char* name, Desc* desc, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER bufferLength,
                       SQLINTEGER* lengthPtr) {
    LogHeaderCall(name, desc, field, value, bufferLength, lengthPtr);
    if (value == nullptr) {
        ErrorPopup("%s - invalid params", name);
        return SQL_ERROR;
    }
    switch (field) {
        case SQL_DESC_ARRAY_STATUS_PTR: StorePointer(value, desc->arrayStatusPtr); break;
        case SQL_DESC_ROWS_PROCESSED_PTR: StorePointer(value, desc->rowsProcessedPtr); break;
        case SQL_DESC_COUNT: StoreInteger(value, kW16, desc->count); break;
        // The allocation type is always reported as SQL_DESC_ALLOC_AUTO, whatever desc->allocType
        // holds.
        case SQL_DESC_ALLOC_TYPE: StoreInteger(value, kW16, SQL_DESC_ALLOC_AUTO); break;
        // Dispatch answers the array size, bind type and bind offset as Nothing for these
        // descriptors, so they reach this error only through direct calls.
        default:
            ErrorPopup("%s - unknown field (%d)", name, field);
            return SQL_ERROR;
    }
    return SQL_SUCCESS;
}

// The header setter shared by the ARD and the APD.
SQLRETURN SetAppHeader(const char* name, Desc* desc, SQLSMALLINT field, intptr_t value, SQLINTEGER length) {
    LogHeaderSet(name, desc, field, value, length);
    switch (field) {
        // The array size is kept as 32 bits, so 2^32 + 5 is stored as 5. The extra log line is
        // written only when the ARD's row array size changes.
        case SQL_DESC_ARRAY_SIZE:
            if (desc->descType == kDescARD) {
                ODBCLog(LOG_DEBUG, "ARD RowArraySize is set to %d", static_cast<int32_t>(value));
            }
            desc->arraySize = static_cast<int32_t>(value);
            return SQL_SUCCESS;
        case SQL_DESC_ARRAY_STATUS_PTR:
            desc->arrayStatusPtr = reinterpret_cast<SQLUSMALLINT*>(value);
            return SQL_SUCCESS;
        case SQL_DESC_BIND_OFFSET_PTR:
            desc->bindOffsetPtr = reinterpret_cast<SQLLEN*>(value);
            return SQL_SUCCESS;
        // The bind type is narrowed to 32 bits, like the array size.
        case SQL_DESC_BIND_TYPE:
            desc->bindType = static_cast<int32_t>(value);
            return SQL_SUCCESS;
        // Setting the record count is refused with SQL_ERROR. SQL_DESC_ALLOC_TYPE is not listed,
        // so it falls to the unknown-field error below.
        case SQL_DESC_COUNT:
            ErrorPopup("%s - SQL_DESC_COUNT not implemented", name);
            return SQL_ERROR;
        default:
            ErrorPopup("%s - unknown field (%d)", name, field);
            return SQL_ERROR;
    }
}

// An ARD record field at the width SQLGetDescField gives it.
bool AnswerARDItem(const DescItem& item, SQLSMALLINT field, SQLPOINTER value) {
    // Returns false for any field not listed, which includes SQL_DESC_NAME and SQL_DESC_NULLABLE.
    // The callers turn false into an unknown-field error.
    switch (field) {
        case SQL_DESC_CONCISE_TYPE: StoreInteger(value, kW16, item.conciseType); return true;
        case SQL_DESC_DATETIME_INTERVAL_PRECISION: StoreInteger(value, kW32, item.intervalPrecision); return true;
        case SQL_DESC_NUM_PREC_RADIX: StoreInteger(value, kW32, item.numPrecRadix); return true;
        case SQL_DESC_TYPE: StoreInteger(value, kW16, item.type); return true;
        // Length and octet length both read item.length at 8 bytes, so the two fields always agree
        // for an ARD record.
        case SQL_DESC_LENGTH: StoreInteger(value, kW64, item.length); return true;
        case SQL_DESC_OCTET_LENGTH_PTR: StorePointer(value, item.octetLengthPtr); return true;
        // Precision has no field of its own: it is the low 16 bits of item.length, so a length of
        // 70000 reads back as precision 4464. _SQLSetARDItemField writes precision into the same
        // field.
        case SQL_DESC_PRECISION: StoreInteger(value, kW16, static_cast<int16_t>(item.length & 0xffff)); return true;
        case SQL_DESC_SCALE: StoreInteger(value, kW16, item.scale); return true;
        case SQL_DESC_DATETIME_INTERVAL_CODE: StoreInteger(value, kW16, item.intervalCode); return true;
        case SQL_DESC_INDICATOR_PTR: StorePointer(value, item.indicatorPtr); return true;
        case SQL_DESC_DATA_PTR: StorePointer(value, item.dataPtr); return true;
        case SQL_DESC_OCTET_LENGTH: StoreInteger(value, kW64, item.length); return true;
        default: return false;
    }
}

// DECIMAL and NUMERIC are not counted here. In AnswerIRDItem they therefore answer radix 10 and
// fixed precision 1.
bool IsFloating(int32_t columnType) {
    return columnType == SQL_FLOAT || columnType == SQL_REAL || columnType == SQL_DOUBLE;
}

// The ARD record of column `recNumber`: its binding, or for a column inside the count that is not bound,
// `unbound` filled with the fields of a fresh record.
DescItem* ARDRecord(const Desc& ard, SQLSMALLINT recNumber, DescItem& unbound) {
    // A bound record is returned as it is. Otherwise the caller-owned unbound is filled in and
    // returned, so the pointer stays valid only while the caller's local lives. Checking recNumber
    // against the count is left to the caller.
    DescItem* item = FindARDItem(&ard, recNumber);
    if (item != nullptr) return item;
    InitARDItem(unbound, recNumber);
    return &unbound;
}

// Any value other than 1 or 0, such as -1, reports SQL_NULLABLE_UNKNOWN.
int16_t NullableCode(int32_t isNullable) {
    if (isNullable == 1) return SQL_NULLABLE;
    if (isNullable == 0) return SQL_NO_NULLS;
    return SQL_NULLABLE_UNKNOWN;
}

}  // namespace

// ---- Header getters and setters ----

SQLRETURN _SQLGetARDField(Desc* desc, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER bufferLength,
                          SQLINTEGER* lengthPtr) {
    // The ARD and APD share one getter. Only the names used in the log and in the null-target
    // popup differ.
    return GetAppHeader("_SQLGetARDField", "_SQLGetARDField - invalid params", desc, field, value, bufferLength,
                        lengthPtr);
}

SQLRETURN _SQLGetAPDField(Desc* desc, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER bufferLength,
                          SQLINTEGER* lengthPtr) {
    return GetAppHeader("_SQLGetAPDField", "SQLGetAPDField - invalid params", desc, field, value, bufferLength,
                        lengthPtr);
}

// The IRD and IPD share GetImpHeader, which uses the given name both in the log and in its popups.
SQLRETURN _SQLGetIRDField(Desc* desc, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER bufferLength,
                          SQLINTEGER* lengthPtr) {
    return GetImpHeader("_SQLGetIRDField", desc, field, value, bufferLength, lengthPtr);
}

SQLRETURN _SQLGetIPDField(Desc* desc, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER bufferLength,
                          SQLINTEGER* lengthPtr) {
    return GetImpHeader("_SQLGetIPDField", desc, field, value, bufferLength, lengthPtr);
}

// Header setters receive the value already as an integer. SetAppHeader casts pointer fields back
// from it and narrows numeric ones to 32 bits.
SQLRETURN _SQLSetARDField(Desc* desc, SQLSMALLINT field, intptr_t value, SQLINTEGER length) {
    return SetAppHeader("_SQLSetARDField", desc, field, value, length);
}

SQLRETURN _SQLSetAPDField(Desc* desc, SQLSMALLINT field, intptr_t value, SQLINTEGER length) {
    return SetAppHeader("_SQLSetAPDField", desc, field, value, length);
}

namespace {
// The two status pointers of an implementation descriptor; the IPD also takes its allocation type
// and refuses a count.
SQLRETURN SetImpHeader(const char* function, bool ipd, Desc* desc, SQLSMALLINT field, intptr_t value,
                       SQLINTEGER length) {
    // For the IRD only the two status pointers are accepted. SQL_DESC_ALLOC_TYPE and
    // SQL_DESC_COUNT break out of the switch to the same unknown-field error as any other field.
    LogHeaderSet(function, desc, field, value, length);
    switch (field) {
        case SQL_DESC_ARRAY_STATUS_PTR:
            desc->arrayStatusPtr = reinterpret_cast<SQLUSMALLINT*>(value);
            return SQL_SUCCESS;
        case SQL_DESC_ROWS_PROCESSED_PTR:
            desc->rowsProcessedPtr = reinterpret_cast<SQLULEN*>(value);
            return SQL_SUCCESS;
        // Nothing is stored, and GetImpHeader answers SQL_DESC_ALLOC_AUTO whatever was set.
        case SQL_DESC_ALLOC_TYPE:
            if (!ipd) break;
            return SQL_SUCCESS;  // accepted; every descriptor here is allocated automatically
        case SQL_DESC_COUNT:
            if (!ipd) break;
            ErrorPopup("%s - SQL_DESC_COUNT not implemented", function);
            return SQL_ERROR;
        default:
            break;
    }
    ErrorPopup("%s - unknown field (%d)", function, field);
    return SQL_ERROR;
}
}  // namespace

// The flag decides whether the IPD-only cases in SetImpHeader apply.
SQLRETURN _SQLSetIRDField(Desc* desc, SQLSMALLINT field, intptr_t value, SQLINTEGER length) {
    return SetImpHeader("_SQLSetIRDField", false, desc, field, value, length);
}

SQLRETURN _SQLSetIPDField(Desc* desc, SQLSMALLINT field, intptr_t value, SQLINTEGER length) {
    return SetImpHeader("_SQLSetIPDField", true, desc, field, value, length);
}

// ---- Record getters and the ARD record setter ----

SQLRETURN _SQLGetARDItemField(Desc* desc, DescItem* item, SQLSMALLINT recNumber, SQLSMALLINT field,
                              SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* lengthPtr) {
    // bufferLength and lengthPtr are only logged: every ARD record field is a fixed-width number
    // or pointer, so no length is reported back.
    LogRecordCall("_SQLGetARDItemField", desc, item, recNumber, field, value, bufferLength, lengthPtr);
    if (value == nullptr) {
        ErrorPopup("_SQLGetARDItemField - invalid params");
        return SQL_ERROR;
    }
    // A caller may pass the record it already holds; otherwise the record is looked up by
    // recNumber. Only a bound column is found this way, whereas SQLGetDescField_basic supplies a
    // fresh record for an unbound column inside the count.
    if (item == nullptr) item = FindARDItem(desc, recNumber);
    if (item == nullptr) {
        ErrorPopup("_SQLGetARDField - invalid item");
        return SQL_ERROR;
    }
    if (!AnswerARDItem(*item, field, value)) {
        ErrorPopup("_SQLGetARDItemField - unknown field (%d)", field);
        return SQL_ERROR;
    }
    return SQL_SUCCESS;
}

SQLRETURN _SQLGetAPDItemField(Desc* desc, DescItem* item, SQLSMALLINT recNumber, SQLSMALLINT field,
                              SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* lengthPtr) {
    LogRecordCall("_SQLGetAPDItemField", desc, item, recNumber, field, value, bufferLength, lengthPtr);
    // Only the null target is checked. The function then returns SQL_SUCCESS without writing
    // value, so the caller's buffer keeps what it held.
    if (value == nullptr) {
        ErrorPopup("_SQLGetAPDItemField - invalid params");
        return SQL_ERROR;
    }
    // The APD never holds a parameter record.
    ODBCLog(LOG_DEBUG, "_SQLGetAPDItemField - invalid item");
    return SQL_SUCCESS;
}

SQLRETURN _SQLGetIPDItemField(Desc* desc, DescItem* item, SQLSMALLINT recNumber, SQLSMALLINT field,
                              SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* lengthPtr) {
    // Every call with a target ends in SQL_ERROR, because there is no IPD record to read.
    LogRecordCall("_SQLGetIPDItemField", desc, item, recNumber, field, value, bufferLength, lengthPtr);
    if (value == nullptr) {
        ErrorPopup("_SQLGetIPDItemField - invalid params");
        return SQL_ERROR;
    }
    // The IPD never holds a parameter record.
    ErrorPopup("_SQLGetIPDItemField - invalid item");
    return SQL_ERROR;
}

SQLRETURN _SQLSetARDItemField(Desc* desc, DescItem* item, SQLSMALLINT recNumber, SQLSMALLINT field,
                              intptr_t value, SQLINTEGER length) {
    // value carries the new content itself, so there is no buffer to check here; only the record
    // must exist.
    ODBCLog(LOG_DEBUG, "_SQLSetARDItemField called, pDesc: %d, pDescItem: %d, Recnum: %d, Fld: %d, DataPtr: %d, "
            "DataSize: %d", LogId(desc), LogId(item), recNumber, field, static_cast<int>(value), length);
    // Only a record that is already bound is changed. An unbound column gets the invalid-item
    // error.
    if (item == nullptr) item = FindARDItem(desc, recNumber);
    if (item == nullptr) {
        ErrorPopup("_SQLSetARDItemField - invalid item");
        return SQL_ERROR;
    }
    switch (field) {
        // The three type fields are set together through _SQLSetDataType, which receives pointers
        // to all three. Its result is not checked, so this case always returns SQL_SUCCESS.
        case SQL_DESC_CONCISE_TYPE:
        case SQL_DESC_TYPE:
        case SQL_DESC_DATETIME_INTERVAL_CODE:
            // A refused type keeps the record's three type fields; the binding itself still stands.
            _SQLSetDataType(field, static_cast<int16_t>(value), &item->type, &item->conciseType, &item->intervalCode);
            return SQL_SUCCESS;
        case SQL_DESC_DATETIME_INTERVAL_PRECISION:
            item->intervalPrecision = static_cast<int32_t>(value);
            return SQL_SUCCESS;
        case SQL_DESC_NUM_PREC_RADIX:
            item->numPrecRadix = static_cast<int32_t>(value);
            return SQL_SUCCESS;
        // Length and octet length share item.length, narrowed to 32 bits, so setting either one
        // changes both when they are read back.
        case SQL_DESC_LENGTH:
        case SQL_DESC_OCTET_LENGTH:
            item->length = static_cast<int32_t>(value);
            return SQL_SUCCESS;
        // Precision also writes item.length, narrowed to 16 bits first. A value of 70000 becomes
        // 4464, and a later SQL_DESC_LENGTH read answers 4464 as well.
        case SQL_DESC_PRECISION:
            item->length = static_cast<int16_t>(value);
            return SQL_SUCCESS;
        case SQL_DESC_SCALE:
            item->scale = static_cast<int16_t>(value);
            return SQL_SUCCESS;
        // The three pointer fields are stored as given, null included; nothing is checked or
        // copied here.
        case SQL_DESC_OCTET_LENGTH_PTR:
            item->octetLengthPtr = reinterpret_cast<SQLLEN*>(value);
            return SQL_SUCCESS;
        case SQL_DESC_INDICATOR_PTR:
            item->indicatorPtr = reinterpret_cast<SQLLEN*>(value);
            return SQL_SUCCESS;
        case SQL_DESC_DATA_PTR:
            item->dataPtr = reinterpret_cast<void*>(value);
            return SQL_SUCCESS;
        default:
            ErrorPopup("_SQLSetARDItemField - unknown field (%d)", field);
            return SQL_ERROR;
    }
}

// ---- The result column reader ----

namespace {

// What a result column answers for one field: a number with its SQLGetDescField width, or a text.
struct IRDAnswer {
    // isText chooses which half is read: number with width, or text with textSize.
    bool isText = false;
    int64_t number = 0;
    // width is a byte count of 2, 4 or 8, and _SQLGetIRDItemField may replace it from numberBits.
    int width = kW16;
    // text borrows characters it does not own. textSize gives their count in bytes, and the copy
    // routines are handed that size instead of relying on a terminator.
    const char* text = nullptr;
    size_t textSize = 0;
};

// For a known field it fills out and returns true. For any other field it returns false, leaving
// out untouched, and the caller reports an unknown field. A nonzero ansi, passed by the narrow
// entry points, chooses the character form that sizes are counted in.
bool AnswerIRDItem(const Desc* ird, const ColumnMeta& column, SQLSMALLINT field, int ansi, IRDAnswer& out) {
    // Both helpers return true, so each case can end with a single return.
    auto number = [&out](int64_t v, int width) {
        out.number = v;
        out.width = width;
        return true;
    };
    auto text = [&out](std::string_view s) {
        out.isText = true;
        out.text = s.data();
        out.textSize = s.size();
        return true;
    };
    switch (field) {
        case SQL_DESC_CONCISE_TYPE:
        // Type and concise type answer the same value, the column's SQL type, at 2 bytes.
        case SQL_DESC_TYPE: return number(column.columnType, kW16);
        // Sizes count the characters of the form asked for (UTF-16 units wide, bytes of UTF-8 narrow);
        // octet lengths count its bytes. The ODBC 2 fields mean what they meant there: the length is
        // the transfer octet length, the precision the column size.
        case SQL_DESC_DISPLAY_SIZE: return number(DisplaySize(column, ansi != 0), kW64);
        case SQL_DESC_LENGTH: return number(ColumnSize(column, ansi != 0), kW64);
        case SQL_COLUMN_PRECISION: return number(ColumnSize(column, ansi != 0), kW64);
        case SQL_COLUMN_LENGTH:
        case SQL_DESC_OCTET_LENGTH: return number(ColumnOctetLength(column, ansi != 0), kW64);
        // The ODBC 3 precision is the column's own precision field. It is not the column size that
        // SQL_COLUMN_PRECISION answers above.
        case SQL_DESC_PRECISION:
            ODBCLog(LOG_DEBUG, "precision is returned as %i ", column.precision);
            return number(column.precision, kW16);
        case SQL_COLUMN_SCALE:
        case SQL_DESC_SCALE:
            ODBCLog(LOG_DEBUG, "scale is returned as %i ", column.scale);
            return number(column.scale, kW16);
        // The sign flag is inverted: a signed column answers 0 and an unsigned one answers 1.
        case SQL_DESC_UNSIGNED: return number(column.isSigned ? 0 : 1, kW16);
        // Only FLOAT, REAL and DOUBLE answer 0 here; every other type, text included, answers 1.
        case SQL_DESC_FIXED_PREC_SCALE: return number(IsFloating(column.columnType) ? 0 : 1, kW16);
        case SQL_DESC_AUTO_UNIQUE_VALUE: return number(column.autoIncrement ? 1 : 0, kW32);
        case SQL_DESC_CASE_SENSITIVE: return number(column.caseSensitive ? 1 : 0, kW32);
        // Every column is reported as searchable with any predicate.
        case SQL_DESC_SEARCHABLE: return number(SQL_PRED_SEARCHABLE, kW16);
        case SQL_DESC_DATETIME_INTERVAL_PRECISION: return number(0, kW32);
        // Radix 2 for floating types makes the precision a count of bits, and radix 10 for the
        // rest makes it a count of digits.
        case SQL_DESC_NUM_PREC_RADIX: return number(IsFloating(column.columnType) ? 2 : 10, kW32);
        // Row versioning, interval code, the unnamed flag and updatability all answer 0 for every
        // column.
        case SQL_DESC_ROWVER:
        case SQL_DESC_DATETIME_INTERVAL_CODE:
        case SQL_DESC_UNNAMED:
        case SQL_DESC_UPDATABLE: return number(0, kW16);
        case SQL_DESC_NULLABLE: return number(NullableCode(column.isNullable), kW16);
        // The count comes from the descriptor rather than the column, so any existing column
        // answers it.
        case SQL_DESC_COUNT: return number(ird->count, kW16);
        // A column without a type name of its own is named by its SQL type, in the words of the type
        // information.
        case SQL_DESC_TYPE_NAME:
        case SQL_DESC_LOCAL_TYPE_NAME:
            // Type name and local type name always give the same text.
            return column.columnTypeName.empty() ? text(SqlTypeName(column.columnType)) : text(column.columnTypeName);
        case SQL_DESC_TABLE_NAME:
        // Table name and base table name both come from tableName.
        case SQL_DESC_BASE_TABLE_NAME: return text(column.tableName);
        case SQL_DESC_SCHEMA_NAME: return text(column.schemaName);
        case SQL_DESC_CATALOG_NAME: return text(column.catelogName);
        // A column without a label of its own is labelled by its name, as ODBC defines the field;
        // clients print column headings from it.
        case SQL_DESC_LABEL: return text(column.label.empty() ? column.name : column.label);
        case SQL_DESC_BASE_COLUMN_NAME:
        case SQL_DESC_NAME: return text(column.name);
        // Prefix and suffix both answer one double-quote character, a single byte, whatever the
        // column type.
        case SQL_DESC_LITERAL_PREFIX:
        case SQL_DESC_LITERAL_SUFFIX:
            out.isText = true;
            out.text = "\"";
            out.textSize = 1;
            return true;
        default: return false;
    }
}

}  // namespace

SQLRETURN _SQLGetIRDItemField(Desc* desc, const ColumnMeta* column, SQLSMALLINT recNumber, SQLSMALLINT field,
                              SQLPOINTER value, SQLINTEGER bufferLength, LengthOut length, int ansi,
                              int numberBits) {
    ODBCLog(LOG_DEBUG,
            "_SQLGetIRDItemField called, pDesc: %d, pDescItem: %d, Recnum: %d, Fld: %d, DataPtr: %d, DataSize: %d, "
            "DataSizePtr: %d, isANSI: %d",
            LogId(desc), LogId(column), recNumber, field, LogId(value), bufferLength, LogId(length.ptr), ansi);
    // An explicit column skips the lookup. SQLGetDescField_basic passes null, so there the record
    // number chooses the column.
    if (column == nullptr) column = FindIRDColumn(desc, recNumber);
    if (column == nullptr) {
        ErrorPopup("_SQLGetIRDItemField - invalid item");
        return SQL_ERROR;
    }
    IRDAnswer answer;
    if (!AnswerIRDItem(desc, *column, field, ansi, answer)) {
        ErrorPopup("_SQLGetIRDItemField - unknown field (%d)", field);
        return SQL_ERROR;
    }
    if (answer.isText) {
        // A null buffer still learns the text's length. Whatever the copy reports, the field is answered.
        DiagArea* diag = desc->stmt != nullptr ? &desc->stmt->diag : nullptr;
        if (ansi) {
            _SQLCopyCharData(value, bufferLength, length, answer.text, static_cast<int32_t>(answer.textSize));
        } else {
            _SQLCopyWCharData(diag, value, bufferLength, length, answer.text, static_cast<int32_t>(answer.textSize),
                              true);
        }
    } else {
        if (value == nullptr) {
            ErrorPopup("_SQLGetIRDItemField - invalid params");
            return SQL_ERROR;
        }
        int width = answer.width;
        // numberBits lets a caller force the width: 16, 32 or 64 become 2, 4 or 8 bytes, and any
        // other value, such as 0, keeps the field's own width. Example: SQL_DESC_DISPLAY_SIZE is 8
        // bytes, but with numberBits 32 it is stored in 4.
        if (numberBits == 16 || numberBits == 32 || numberBits == 64) width = numberBits / 8;
        StoreInteger(value, width, answer.number);
    }
    ODBCLog(LOG_DEBUG, "get item returned");
    return SQL_SUCCESS;
}

// ---- SQLGetDescField and SQLGetDescRec bodies ----

SQLRETURN SQLGetDescField_basic(Desc& desc, SQLSMALLINT recNumber, SQLSMALLINT field, SQLPOINTER value,
                                SQLINTEGER bufferLength, SQLINTEGER* lengthPtr, int ansi) {
    // A null target raises HY009 whatever the field.
    if (value == nullptr) {
        ErrorPopup("SQLGetDescField - invalid params");
        RaiseDiag("HY009", "Invalid use of null pointer: no value buffer for descriptor field %d", field);
    }
    // Earlier diagnostic rows of the owning statement are cleared before the field is examined.
    ClearDiagRows(desc.stmt->diag);
    const Cell cell = Dispatch(field, desc.descType);
    switch (cell) {
        // Fields that exist but do not apply to this descriptor type succeed with the buffer
        // untouched.
        case Cell::Nothing:
            return SQL_SUCCESS;
        // Both errors use SQLSTATE HY091. Their texts tell a field of another descriptor type
        // apart from a field Dispatch does not know.
        case Cell::Invalid:
            ErrorPopup("SQLGetDescField - Invalid field %d for descriptor %d", field, desc.descType);
            RaiseDiag("HY091", "Invalid descriptor field identifier: field %d is not one of this descriptor's", field);
        case Cell::Unknown:
            ErrorPopup("SQLGetDescField - Unknown field %d", field);
            RaiseDiag("HY091", "Invalid descriptor field identifier: %d", field);
        default:
            break;
    }
    // Records are numbered from 1 up to the descriptor's count: past it there is nothing to answer.
    if (cell == Cell::Record && recNumber > desc.count) return SQL_NO_DATA;
    // A record number below 1, or a result column that is not there (the APD answers nothing instead).
    const bool noRecord = cell == Cell::Record &&
                          ((desc.descType == kDescARD && recNumber < 1) ||
                           (desc.descType == kDescIRD && FindIRDColumn(&desc, recNumber) == nullptr) ||
                           desc.descType == kDescIPD);
    // Example: on an ARD with count 3, record 5 returns SQL_NO_DATA before this check, and record
    // 0 raises 07009. An IPD record field inside the count always raises 07009, while the APD goes
    // on to its own getter.
    if (noRecord) {
        ErrorPopup("SQLGetDescField - no record %d in descriptor %d", recNumber, desc.descType);
        RaiseDiag("07009", "Invalid descriptor index: the descriptor has no record %d", recNumber);
    }
    switch (cell) {
        case Cell::Header:
            // Header fields are routed by type; any type other than ARD, IRD and APD is handled as
            // the IPD.
            switch (desc.descType) {
                case kDescARD: return _SQLGetARDField(&desc, field, value, bufferLength, lengthPtr);
                case kDescIRD: return _SQLGetIRDField(&desc, field, value, bufferLength, lengthPtr);
                case kDescAPD: return _SQLGetAPDField(&desc, field, value, bufferLength, lengthPtr);
                default: return _SQLGetIPDField(&desc, field, value, bufferLength, lengthPtr);
            }
        case Cell::Record:
            switch (desc.descType) {
                // unbound lives in this block, so the pointer ARDRecord returns stays valid
                // through the getter call.
                case kDescARD: {
                    DescItem unbound;
                    return _SQLGetARDItemField(&desc, ARDRecord(desc, recNumber, unbound), recNumber, field, value,
                                               bufferLength, lengthPtr);
                }
                case kDescIRD:
                    // ansi matters only on this path: header fields and application records carry
                    // no text.
                    return _SQLGetIRDItemField(&desc, nullptr, recNumber, field, value, bufferLength, lengthPtr, ansi);
                case kDescAPD:
                    return _SQLGetAPDItemField(&desc, nullptr, recNumber, field, value, bufferLength, lengthPtr);
                default:
                    return _SQLGetIPDItemField(&desc, nullptr, recNumber, field, value, bufferLength, lengthPtr);
            }
        default:
            break;
    }
    // Only a cell other than Header or Record can reach this return.
    return SQL_ERROR;
}

SQLRETURN _SQLGetDescRec(Desc& desc, SQLSMALLINT recNumber, SQLCHAR* name, SQLSMALLINT bufferLength,
                         SQLSMALLINT* nameLengthPtr, SQLSMALLINT* typePtr, SQLSMALLINT* subTypePtr,
                         SQLLEN* lengthPtr, SQLSMALLINT* precisionPtr, SQLSMALLINT* scalePtr,
                         SQLSMALLINT* nullablePtr) {
    ODBCLog(LOG_DEBUG, "SQLGetDescRec called Desc: %d, DescType: %d, RecNum: %d", LogId(&desc), desc.descType,
            recNumber);
    using Getter = SQLRETURN (*)(Desc*, DescItem*, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER, SQLINTEGER*);
    // Getter matches the signature shared by the ARD, APD and IPD record getters. The IRD getter
    // takes different arguments and is not used through it.
    Getter getter = nullptr;
    const char* missing = nullptr;
    switch (desc.descType) {
        case kDescARD:
            getter = _SQLGetARDItemField;
            missing = "_SQLGetDescRec - invalid ARD item";
            break;
        case kDescAPD:
            getter = _SQLGetAPDItemField;
            missing = "_SQLGetDescRec - invalid APD item";
            break;
        case kDescIRD:
            ClearDiagRows(desc.stmt->diag);
            return recNumber > desc.count ? SQL_NO_DATA : SQL_ERROR;
        default:  // kDescIPD
            getter = _SQLGetIPDItemField;
            missing = "_SQLGetDescRec - invalid IPD item";
            break;
    }
    // Diagnostics are cleared before the count check, so a SQL_NO_DATA answer carries none left
    // over from earlier calls.
    ClearDiagRows(desc.stmt->diag);
    if (recNumber > desc.count) return SQL_NO_DATA;
    // Only the ARD ever holds records; the parameter descriptors' lists stay empty.
    DescItem unbound;
    // For the APD and the IPD, or a record number below 1, item stays null and 07009 is raised.
    DescItem* item = desc.descType == kDescARD && recNumber >= 1 ? ARDRecord(desc, recNumber, unbound) : nullptr;
    if (item == nullptr) {
        ErrorPopup("%s", missing);
        RaiseDiag("07009", "Invalid descriptor index: the descriptor has no record %d", recNumber);
    }
    SQLINTEGER nameLength = 0;
    // The reported name length is taken only from a successful getter call; otherwise 0 is
    // written.
    bool nameAnswered = getter(&desc, item, recNumber, SQL_DESC_NAME, name, bufferLength, &nameLength) == SQL_SUCCESS;
    if (nameLengthPtr != nullptr) *nameLengthPtr = static_cast<SQLSMALLINT>(nameAnswered ? nameLength : 0);
    // The return codes of these getters are ignored. A null out-pointer makes its getter fail with
    // a popup and leaves that field unwritten, while the call as a whole still returns
    // SQL_SUCCESS. For the ARD, type, subtype, precision and scale are written as 2 bytes and the
    // length as 8.
    getter(&desc, item, recNumber, SQL_DESC_TYPE, typePtr, 0, nullptr);
    getter(&desc, item, recNumber, SQL_DESC_DATETIME_INTERVAL_CODE, subTypePtr, 0, nullptr);
    getter(&desc, item, recNumber, SQL_DESC_OCTET_LENGTH, lengthPtr, 0, nullptr);
    getter(&desc, item, recNumber, SQL_DESC_PRECISION, precisionPtr, 0, nullptr);
    getter(&desc, item, recNumber, SQL_DESC_SCALE, scalePtr, 0, nullptr);
    getter(&desc, item, recNumber, SQL_DESC_NULLABLE, nullablePtr, 0, nullptr);
    return SQL_SUCCESS;
}

// ---- Exported entry points ----

namespace {

SQLRETURN GetDescField(const char* format, Desc& desc, SQLSMALLINT recNumber, SQLSMALLINT field, SQLPOINTER value,
                       SQLINTEGER bufferLength, SQLINTEGER* lengthPtr, int ansi) {
    // The exported get functions share this body and differ only in the log format and the ansi
    // flag.
    ODBCLog(LOG_DEBUG, format, LogId(&desc), desc.descType, recNumber, field, LogId(value), bufferLength,
            LogId(lengthPtr));
    return SQLGetDescField_basic(desc, recNumber, field, value, bufferLength, lengthPtr, ansi);
}

SQLRETURN SetDescField(const char* format, const char* refusal, Desc& desc, SQLSMALLINT recNumber,
                       SQLSMALLINT field, SQLPOINTER value, SQLINTEGER bufferLength) {
    // Nothing is stored. Every call logs, shows the refusal text and ends in RefuseFeature, whose
    // text points callers to SQLBindCol and SQLSetStmtAttr.
    ODBCLog(LOG_DEBUG, format, LogId(&desc), desc.descType, recNumber, field, LogId(value), bufferLength);
    ErrorPopup("%s", refusal);
    RefuseFeature("SQLSetDescField", "bind columns with SQLBindCol and set the array fields with SQLSetStmtAttr");
}

}  // namespace

KV7_EXPORT SQLRETURN SQL_API SQLGetDescField(SQLHDESC handle, SQLSMALLINT recNumber, SQLSMALLINT field,
                                             SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* lengthPtr) {
    return EntryGuard<Desc>("SQLGetDescField", handle, [&](Desc& desc) {
        // ansi is 1 here, so IRD text goes through the narrow copy and its sizes count bytes.
        return GetDescField("SQLGetDescField called, Desc: %d, Type: %d, Recnum: %d, Fld: %d, DataPtr: %d, "
                            "DataSize: %d, DataSizePtr: %d",
                            desc, recNumber, field, value, bufferLength, lengthPtr, 1);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC handle, SQLSMALLINT recNumber, SQLSMALLINT field,
                                              SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* lengthPtr) {
    return EntryGuard<Desc>("SQLGetDescFieldW", handle, [&](Desc& desc) {
        // ansi is 0 here, which selects the wide copy and UTF-16 unit counts for IRD text.
        return GetDescField("SQLGetDescFieldW called, Desc: %d, Type: %d, Recnum: %d, Fld: %d, DataPtr: %d, "
                            "DataSize: %d, DataSizePtr: %d",
                            desc, recNumber, field, value, bufferLength, lengthPtr, 0);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLSetDescField(SQLHDESC handle, SQLSMALLINT recNumber, SQLSMALLINT field,
                                             SQLPOINTER value, SQLINTEGER bufferLength) {
    return EntryGuard<Desc>("SQLSetDescField", handle, [&](Desc& desc) {
        // Both set entry points refuse in the same way; only the logged name and the popup text
        // differ.
        return SetDescField("SQLSetDescField called, Desc: %d, Type: %d, Recnum: %d, Fld: %d, DataPtr: %d, "
                            "DataSize: %d",
                            "SQLSetDescField Not implemented", desc, recNumber, field, value, bufferLength);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC handle, SQLSMALLINT recNumber, SQLSMALLINT field,
                                              SQLPOINTER value, SQLINTEGER bufferLength) {
    return EntryGuard<Desc>("SQLSetDescFieldW", handle, [&](Desc& desc) {
        return SetDescField("SQLSetDescFieldW called, Desc: %d, Type: %d, Recnum: %d, Fld: %d, DataPtr: %d, "
                            "DataSize: %d",
                            "SQLSetDescFieldW Not implemented", desc, recNumber, field, value, bufferLength);
    });
}

// ODBC reports on the target descriptor, and the call holds the turn of the target's connection. The
// refusal never reads the source handle, so a source of any kind ends the same way.
KV7_EXPORT SQLRETURN SQL_API SQLCopyDesc(SQLHDESC, SQLHDESC target) {
    // The explicit return type is needed: the body has no return statement, so the lambda's return
    // type would otherwise be deduced as void.
    return EntryGuard<Desc>("SQLCopyDesc", target, [&](Desc&) -> SQLRETURN {
        ODBCLog(LOG_DEBUG, "SQLCopyDesc called");
        RefuseFeature("SQLCopyDesc", "bind columns with SQLBindCol");
    });
}
