// Turning a result cell into the C type an application asked for: the dispatch through the table of C
// types, and the converters it names.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include "common/response.h"
#include "core/c_types.h"
#include "core/descriptors.h"

struct Stmt;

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
