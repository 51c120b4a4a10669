/*
 * Converts the text of one result cell into the C type an application bound or asked for:
 * character, wide character, binary, every integer width, float, double, bit, date and timestamp.
 * Each converter receives a CellTarget (buffer, its length, the length pointer, piece state,
 * diagnostic area, source SQL type and signedness) and reports trouble through a ConversionFault
 * reference instead of posting records itself. ConvertCellByTable resolves SQL_C_DEFAULT, calls
 * the converter of the chosen CTypeInfo, then turns a fault into a diagnostic naming the row and
 * column. Fixed-size converters all end in StoreFixed.
 */
#include "core/cell_convert.h"

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "common/log.h"
#include "core/descriptors.h"
#include "core/entry.h"
#include "core/diag.h"
#include "core/handles.h"

namespace {

// Logs the cell a number converter reads.
void LogNumberSource(CellText cell) {
    // The check spares building the std::string copy of the cell when debug logging is off.
    if (LogEnabled(LOG_DEBUG)) {
        ODBCLog(LOG_DEBUG, "_SQLCopyNumData called");
        ODBCLog(LOG_DEBUG, "The src is %s", std::string(cell.view()).c_str());
    }
}

// The name of an integer C type at the end of its log line.
template <class T>
constexpr const char* IntegerLogName() {
    // Each branch is chosen at compile time; int64_t, the one instantiated type not listed, falls
    // through to the last return.
    if constexpr (std::is_same_v<T, uint8_t>) return " (unsigned char)";
    if constexpr (std::is_same_v<T, int8_t>) return "  (signed char)";
    if constexpr (std::is_same_v<T, uint16_t> || std::is_same_v<T, int16_t>) return " (signed short)";
    if constexpr (std::is_same_v<T, uint32_t>) return " (unsigned int)";
    if constexpr (std::is_same_v<T, int32_t>) return " (signed int)";
    if constexpr (std::is_same_v<T, uint64_t>) return " (unsigned big int)";
    return " (signed big int)";
}

// A cell as a NUL-terminated text for the date parsers: on the stack when short, as date texts are.
class TerminatedCell {
public:
    // local_ holds up to 63 characters plus the NUL; a cell of 64 bytes or more gets a heap buffer
    // of size + 1 (64 bytes → 65).
    explicit TerminatedCell(CellText cell) {
        text_ = local_;
        if (cell.size >= sizeof local_) {
            heap_.reset(new char[cell.size + 1]);
            text_ = heap_.get();
        }
        // A size of 0 skips the copy and gives the empty text.
        if (cell.size != 0) std::memcpy(text_, cell.data, cell.size);
        text_[cell.size] = '\0';
    }
    const char* get() const { return text_; }

private:
    char local_[64];
    std::unique_ptr<char[]> heap_;
    char* text_;
};

// The end of every fixed-size converter once `value` is read: writes it and its size, unless `fault`
// says it cannot be written.
template <class T>
CopyStatus StoreFixed(const CellTarget& target, const T& value, ConversionFault fault) {
    // Faults ordered at or below kFaultFraction (none, fractional truncation) still write the
    // value; any later fault returns kCopyFailed with the buffer and length untouched.
    if (fault > kFaultFraction) return kCopyFailed;
    std::memcpy(target.data, &value, sizeof value);
    // The length is the value's own size, for example 4 for int32_t and 16 for
    // SQL_TIMESTAMP_STRUCT.
    if (target.lengthPtr != nullptr) StoreLength(target.lengthPtr, static_cast<SQLLEN>(sizeof value));
    return kCopyDone;
}

// Refuses a C type that no cell converts to, naming it and the column's SQL type.
CopyStatus RefuseUnknownType(DiagArea& diag, int16_t target, int16_t source) {
    ErrorPopup("_SQLColConvert - Unknown data type, Target: %d, Source: %d", target, source);
    AppendDiagRow(diag, "_SQLColConvert", "07006", -1, "Unknown data type, Target: %d, Source: %d", target, source);
    return kCopyFailed;
}

// Posts the record of a value that could not be written as it is; the record names the row and the
// column. kCopyFailed for a failed column, kCopyWarned for a value written with a warning.
CopyStatus PostConversionFault(Stmt* stmt, const DescItem* item, ConversionFault fault) {
    // Faults without a case of their own, such as text that is no number, keep this 22018 default.
    const char* state = "22018";
    const char* message = "Invalid character value for this C type";
    switch (fault) {
        case kFaultFraction:
            state = "01S07";
            message = "Fractional truncation";
            break;
        case kFaultRange:
            state = "22003";
            message = "Numeric value out of range";
            break;
        case kFaultNotADate:
        case kFaultBadDate:
            state = "22007";
            message = "Invalid datetime format";
            break;
        default:
            break;
    }
    AppendDiagRow(stmt->diag, "_SQLColConvert", state, -1, stmt->rowIndex(), item->columnNumber, "%s", message);
    // Only fractional truncation is a warning; the value was already written by StoreFixed.
    return fault == kFaultFraction ? kCopyWarned : kCopyFailed;
}

}  // namespace

CopyStatus ConvertToChar(const CellTarget& target, CellText cell, ConversionFault&) {
    // A bit column's text is reduced to "1" or "0" before it is copied as characters.
    if (target.sourceType == SQL_BIT) {
        const char* bit = FirstIsTrue(cell.data, cell.data + cell.size) ? "1" : "0";
        cell = CellText{bit, 1};
    }
    // pieces is set only for SQLGetData (see ConvertCellByTable), so long text can be returned in
    // parts over several calls.
    return CopyCellAsChar(target.diag, target.data, target.bufferLength, target.lengthPtr, cell, target.pieces);
}

CopyStatus ConvertToWChar(const CellTarget& target, CellText cell, ConversionFault&) {
    return CopyCellAsWChar(target.diag, target.data, target.bufferLength, target.lengthPtr, cell, target.pieces);
}

CopyStatus ConvertToBinary(const CellTarget& target, CellText cell, ConversionFault& fault) {
    // A type of 0 means the cell's bytes are copied as they are; otherwise the cell is first
    // converted to that fixed C type and its bytes returned.
    int16_t valueType = BinaryValueCType(target.sourceType, target.isSigned);
    if (valueType == 0) {
        return CopyCellAsBinary(target.diag, target.data, target.bufferLength, target.lengthPtr, cell, target.pieces);
    }
    // A fixed-size value is written whole, or not at all when the buffer cannot hold it.
    if (target.data == nullptr) return kCopyFailed;
    const CTypeInfo* value = FindCType(valueType);
    if (value == nullptr || value->convert == nullptr) {
        return RefuseUnknownType(*target.diag, SQL_C_BINARY, target.sourceType);
    }
    // Sized to SQL_TIMESTAMP_STRUCT and aligned to 8 so 8-byte integers and doubles can be written
    // into it directly.
    alignas(8) unsigned char bytes[sizeof(SQL_TIMESTAMP_STRUCT)];
    SQLLEN width = 0;
    CellTarget local = target;
    local.data = bytes;
    local.bufferLength = static_cast<int32_t>(sizeof bytes);
    local.lengthPtr = &width;
    // The inner converter writes the whole value here and reports its size through width, with no
    // piece state.
    local.pieces = nullptr;
    CopyStatus rc = value->convert(local, cell, fault);
    // A warned or failed inner conversion returns at once, its fault left for the caller to post.
    if (rc != kCopyDone) return rc;
    // A value wider than the buffer is refused whole, e.g. width 8 for a 4-byte buffer gives
    // kFaultRange, which becomes 22003.
    if (width > target.bufferLength) {
        fault = kFaultRange;
        return kCopyFailed;
    }
    std::memcpy(target.data, bytes, static_cast<size_t>(width));
    if (target.lengthPtr != nullptr) StoreLength(target.lengthPtr, width);
    return kCopyDone;
}

template <class T>
CopyStatus ConvertToInteger(const CellTarget& target, CellText cell, ConversionFault& fault) {
    LogNumberSource(cell);
    if (target.data == nullptr) return kCopyFailed;
    using Limits = std::numeric_limits<T>;
    constexpr uint64_t kPositiveLimit = static_cast<uint64_t>(Limits::max());
    // The largest magnitude accepted for each sign: int8_t allows 127 and 128, int32_t 2147483647
    // and 2147483648, and unsigned types pass 0 as the negative limit.
    constexpr uint64_t kNegativeLimit = Limits::is_signed ? kPositiveLimit + 1 : 0;
    IntegerValue v;
    // A null cell is not read, so v keeps its default and fault its incoming value.
    if (!cell.isNull()) {
        v = ReadInteger(cell.data, cell.data + cell.size, target.sourceType == SQL_BIT, kNegativeLimit,
                        kPositiveLimit);
        fault = v.fault;
    }
    if (fault > kFaultFraction) return kCopyFailed;
    T value;
    if constexpr (Limits::is_signed) {
        // Signed combines the read sign and magnitude; the limits above keep the result within T.
        value = static_cast<T>(Signed(v));
        if (LogEnabled(LOG_DEBUG)) {
            ODBCLog(LOG_DEBUG, "The num is set to %" PRId64 "%s", static_cast<int64_t>(value), IntegerLogName<T>());
        }
    } else {
        value = static_cast<T>(v.magnitude);
        if (LogEnabled(LOG_DEBUG)) {
            ODBCLog(LOG_DEBUG, "The num is set to %" PRIu64 "%s", static_cast<uint64_t>(value), IntegerLogName<T>());
        }
    }
    return StoreFixed(target, value, fault);
}

// Explicit instantiations make these eight widths available to other translation units, since the
// template body lives only here.
template CopyStatus ConvertToInteger<int8_t>(const CellTarget&, CellText, ConversionFault&);
template CopyStatus ConvertToInteger<uint8_t>(const CellTarget&, CellText, ConversionFault&);
template CopyStatus ConvertToInteger<int16_t>(const CellTarget&, CellText, ConversionFault&);
template CopyStatus ConvertToInteger<uint16_t>(const CellTarget&, CellText, ConversionFault&);
template CopyStatus ConvertToInteger<int32_t>(const CellTarget&, CellText, ConversionFault&);
template CopyStatus ConvertToInteger<uint32_t>(const CellTarget&, CellText, ConversionFault&);
template CopyStatus ConvertToInteger<int64_t>(const CellTarget&, CellText, ConversionFault&);
template CopyStatus ConvertToInteger<uint64_t>(const CellTarget&, CellText, ConversionFault&);

namespace {

// The double a floating converter starts from: a bit column's truth, or the whole text as strtod reads it.
ConversionFault ReadFloating(const CellTarget& target, CellText cell, double& d) {
    d = 0.0;
    // A bit column gives 1.0 or 0.0 from its truth value; a null cell of any other type gives 0.0
    // without a fault.
    if (target.sourceType == SQL_BIT) {
        d = FirstIsTrue(cell.data, cell.data + cell.size) ? 1.0 : 0.0;
        return kFaultNone;
    }
    if (cell.isNull()) return kFaultNone;
    return ReadDouble(cell.data, cell.data + cell.size, d);
}

}  // namespace

CopyStatus ConvertToFloat(const CellTarget& target, CellText cell, ConversionFault& fault) {
    LogNumberSource(cell);
    if (target.data == nullptr) return kCopyFailed;
    double d = 0.0;
    fault = ReadFloating(target, cell, d);
    // Only finite values beyond FLT_MAX are out of range (1e39 → 22003); infinities pass and
    // become float infinities.
    if (fault == kFaultNone && std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) {
        fault = kFaultRange;
    }
    // Here every fault, fractional truncation included, fails, so StoreFixed only ever sees
    // kFaultNone.
    if (fault != kFaultNone) return kCopyFailed;
    auto v = static_cast<float>(d);
    if (LogEnabled(LOG_DEBUG)) ODBCLog(LOG_DEBUG, "The num is set to %9.9f (float)", static_cast<double>(v));
    return StoreFixed(target, v, fault);
}

CopyStatus ConvertToDouble(const CellTarget& target, CellText cell, ConversionFault& fault) {
    LogNumberSource(cell);
    if (target.data == nullptr) return kCopyFailed;
    double d = 0.0;
    fault = ReadFloating(target, cell, d);
    if (fault != kFaultNone) return kCopyFailed;
    // The logged size is the constant 8, the size of a double.
    if (LogEnabled(LOG_DEBUG)) ODBCLog(LOG_DEBUG, "The num is set to %9.9f (double), with the pTgtDataSizePtr %d", d, 8);
    return StoreFixed(target, d, fault);
}

CopyStatus ConvertToBit(const CellTarget& target, CellText cell, ConversionFault& fault) {
    LogNumberSource(cell);
    if (target.data == nullptr) return kCopyFailed;
    ODBCLog(LOG_DEBUG, "the target data type is SQL_C_BIT");
    unsigned char bit = 0;
    fault = ReadBit(cell.data, cell.data + cell.size, target.sourceType == SQL_BIT, bit);
    return StoreFixed(target, bit, fault);
}

namespace {

// A date or timestamp structure read from the cell's text by `read`.
template <class Struct, ConversionFault (*read)(const char*, Struct&)>
CopyStatus ConvertToDateStructure(const CellTarget& target, CellText cell, ConversionFault& fault) {
    // The text is NUL-terminated because the date readers take a plain C string.
    if (target.data == nullptr) return kCopyFailed;
    TerminatedCell text(cell);
    if (LogEnabled(LOG_DEBUG)) ODBCLog(LOG_DEBUG, "_SQLCopyDateTimeData called, with the src : %s", text.get());
    // The structure starts zeroed before the reader fills it.
    Struct value{};
    fault = read(text.get(), value);
    return StoreFixed(target, value, fault);
}

}  // namespace

CopyStatus ConvertToDate(const CellTarget& target, CellText cell, ConversionFault& fault) {
    return ConvertToDateStructure<SQL_DATE_STRUCT, ReadDateText>(target, cell, fault);
}

CopyStatus ConvertToTimestamp(const CellTarget& target, CellText cell, ConversionFault& fault) {
    return ConvertToDateStructure<SQL_TIMESTAMP_STRUCT, ReadTimestampText>(target, cell, fault);
}

void LogCellConversion(const DescItem* item) {
    int16_t target = item->conciseType;
    ODBCLog(LOG_DEBUG, "_SQLColConvert called");
    ODBCLog(LOG_DEBUG, "The SrcDataType is %d, the TgtDataType is %d, the TgtDataSize is %d", item->sourceType, target,
            item->length);
    if (target == SQL_C_DEFAULT) {
        ODBCLog(LOG_DEBUG, "pTgtDataType is SQL_DEFAULT, use default type mapping.");
    } else {
        ODBCLog(LOG_DEBUG, "pTgtDataType is NOT SQL_DEFAULT, it is %d", target);
    }
}

CopyStatus ConvertCellByTable(const CTypeInfo* type, Stmt* stmt, void* data, SQLLEN* lengthPtr, CellText cell,
                              const DescItem* item, bool isSigned, bool forGetData) {
    int16_t source = item->sourceType;
    int16_t target = item->conciseType;
    // SQL_C_DEFAULT becomes the table entry's code, or DefaultCType's choice when no entry is
    // given; 0 means no mapping exists and is refused with 07006.
    if (target == SQL_C_DEFAULT) {
        target = type != nullptr ? type->code : DefaultCType(source, isSigned);
        if (target == 0) {
            ErrorPopup("The data type %d not implemented", source);
            AppendDiagRow(stmt->diag, "_SQLColConvert", "07006", -1, "The data type %d not implemented", source);
            return kCopyFailed;
        }
    }
    // With no converter a null buffer fails silently; otherwise 07006 is posted naming both types.
    if (type == nullptr || type->convert == nullptr) {
        // Like every value of a fixed size, it needs a buffer before anything else is said of it.
        if (data == nullptr) return kCopyFailed;
        return RefuseUnknownType(stmt->diag, target, source);
    }
    // Piece state is passed only for SQLGetData; bound columns get none.
    const CellTarget to{data, item->length, lengthPtr, forGetData ? &stmt->pieces : nullptr, &stmt->diag, source,
                        isSigned};
    ConversionFault fault = kFaultNone;
    CopyStatus rc = type->convert(to, cell, fault);
    // Any fault replaces the converter's status: fractional truncation becomes kCopyWarned, every
    // other fault kCopyFailed, each with its record. Converters that leave the fault untouched,
    // such as ConvertToChar, keep their own status.
    return fault != kFaultNone ? PostConversionFault(stmt, item, fault) : rc;
}

CopyStatus _SQLColConvert(Stmt* stmt, void* data, SQLLEN* lengthPtr, CellText cell, const DescItem* item,
                          bool isSigned, bool forGetData) {
    // BindingCType picks the C type from the descriptor item and signedness before ConvertCellAs
    // takes over.
    return ConvertCellAs(BindingCType(item, isSigned), stmt, data, lengthPtr, cell, item, isSigned, forGetData);
}
