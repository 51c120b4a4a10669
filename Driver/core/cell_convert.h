// Turning a result cell into the C type an application asked for: the dispatch through the table of C
// types, and the converters it names.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include "common/log.h"
#include "common/response.h"
#include "core/c_types.h"
#include "core/descriptors.h"
#include "core/handles.h"

// Converts one cell into the column's binding: `item` gives the C type (conciseType), the buffer
// length and the column's SQL type (sourceType); `isSigned` is the column's signed flag. `data` and
// `lengthPtr` may each be null. `forGetData` selects the piece-by-piece delivery of texts. A value that
// cannot be written as it is posts its record, naming the row and the column.
CopyStatus _SQLColConvert(Stmt* stmt, void* data, SQLLEN* lengthPtr, CellText cell, const DescItem* item,
                          bool isSigned, bool forGetData);

// The row of the C type a binding converts to: its own, or the one SQL_C_DEFAULT stands for on its
// column (null when there is none).
inline const CTypeInfo* BindingCType(const DescItem* item, bool isSigned) {
    return FindCType(item->conciseType == SQL_C_DEFAULT ? DefaultCType(item->sourceType, isSigned) : item->conciseType);
}

// BindingCType kept in the binding for the fetch, which asks it for every cell: found again only when
// the binding's concise type, its column's SQL type or the column's sign is not what it was found for.
inline const CTypeInfo* CachedBindingCType(DescItem* item, bool isSigned) {
    const uint64_t key = static_cast<uint64_t>(static_cast<uint16_t>(item->conciseType)) |
                         static_cast<uint64_t>(static_cast<uint16_t>(item->sourceType)) << 16 |
                         static_cast<uint64_t>(isSigned) << 32;
    if (item->fetchCTypeKey != key) {
        item->fetchCType = BindingCType(item, isSigned);
        item->fetchCTypeKey = key;
    }
    return item->fetchCType;
}


// The converters of the table. Texts: the narrow form (a bit column as "1" or "0"), the wide form, and
// SQL_C_BINARY (a text's UTF-8 bytes, or the bytes of the fixed-size C type of a number, bit, date or
// timestamp column, whole or not at all). Fixed-size values: integers of each width and sign (read
// exactly: sign, digits, fraction, exponent; a bit column's T and F are 1 and 0), the floating types
// (as strtod reads the whole text), the bit, the date and the timestamp; each stores its size as the
// length.
CopyStatus ConvertToChar(const CellTarget& target, CellText cell, ConversionFault& fault);
CopyStatus ConvertToWChar(const CellTarget& target, CellText cell, ConversionFault& fault);
CopyStatus ConvertToBinary(const CellTarget& target, CellText cell, ConversionFault& fault);
template <class T>
CopyStatus ConvertToInteger(const CellTarget& target, CellText cell, ConversionFault& fault);
CopyStatus ConvertToFloat(const CellTarget& target, CellText cell, ConversionFault& fault);
CopyStatus ConvertToDouble(const CellTarget& target, CellText cell, ConversionFault& fault);
CopyStatus ConvertToBit(const CellTarget& target, CellText cell, ConversionFault& fault);
CopyStatus ConvertToDate(const CellTarget& target, CellText cell, ConversionFault& fault);
CopyStatus ConvertToTimestamp(const CellTarget& target, CellText cell, ConversionFault& fault);

extern template CopyStatus ConvertToInteger<int8_t>(const CellTarget&, CellText, ConversionFault&);
extern template CopyStatus ConvertToInteger<uint8_t>(const CellTarget&, CellText, ConversionFault&);
extern template CopyStatus ConvertToInteger<int16_t>(const CellTarget&, CellText, ConversionFault&);
extern template CopyStatus ConvertToInteger<uint16_t>(const CellTarget&, CellText, ConversionFault&);
extern template CopyStatus ConvertToInteger<int32_t>(const CellTarget&, CellText, ConversionFault&);
extern template CopyStatus ConvertToInteger<uint32_t>(const CellTarget&, CellText, ConversionFault&);
extern template CopyStatus ConvertToInteger<int64_t>(const CellTarget&, CellText, ConversionFault&);
extern template CopyStatus ConvertToInteger<uint64_t>(const CellTarget&, CellText, ConversionFault&);

// The debug log lines of a cell's conversion: the column's SQL type, the binding's C type and length.
void LogCellConversion(const DescItem* item);
// _SQLColConvert past its log lines, through the table: the converter of `type` (the binding's row, as
// BindingCType finds it), or the refusal of a binding that has none.
CopyStatus ConvertCellByTable(const CTypeInfo* type, Stmt* stmt, void* data, SQLLEN* lengthPtr, CellText cell,
                              const DescItem* item, bool isSigned, bool forGetData);

// _SQLColConvert once the binding's row of the table is known (`type`, as BindingCType finds it). The
// texts, which most cells are fetched as, go straight to their copy; every other type through the
// table's converter.
inline CopyStatus ConvertCellAs(const CTypeInfo* type, Stmt* stmt, void* data, SQLLEN* lengthPtr, CellText cell,
                                const DescItem* item, bool isSigned, bool forGetData) {
    if (LogEnabled(LOG_DEBUG)) LogCellConversion(item);
    // A bit column's text is "1" or "0", which ConvertToChar writes.
    if (type != nullptr && item->sourceType != SQL_BIT) {
        PieceState* pieces = forGetData ? &stmt->pieces : nullptr;
        if (type->convert == ConvertToChar) {
            return CopyCellAsChar(&stmt->diag, data, item->length, lengthPtr, cell, pieces);
        }
        if (type->convert == ConvertToWChar) {
            return CopyCellAsWChar(&stmt->diag, data, item->length, lengthPtr, cell, pieces);
        }
    }
    return ConvertCellByTable(type, stmt, data, lengthPtr, cell, item, isSigned, forGetData);
}
