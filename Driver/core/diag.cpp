/*
 * Posts, finds and raises status records. Records are appended to a handle's DiagArea behind
 * kDiagPrefix. A DiagError thrown by RaiseDiag becomes one record through PostDiagError, and
 * DiagAreaOf maps a checked handle to its area.
 */
#include "core/diag.h"

#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "core/entry.h"
#include "core/handles.h"

int ClearDiagRows(DiagArea& area) {
    area.rows.clear();
    return 0;
}

const DiagRow* FindDiagRow(const DiagArea& area, int16_t number) {
    // Record numbers are 1-based; 0, negatives and numbers past the last record give null.
    if (number <= 0 || static_cast<size_t>(number) > area.rows.size()) return nullptr;
    return &area.rows[static_cast<size_t>(number) - 1];
}

DiagRow& AppendDiagRowV(DiagArea& area, const char* function, const char* sqlState, int32_t nativeError,
                        const char* format, va_list args) {
    if (function != nullptr) {
        // The function name is cut to 63 characters and always terminated.
        std::strncpy(area.lastFunction, function, sizeof area.lastFunction - 1);
        area.lastFunction[sizeof area.lastFunction - 1] = '\0';
    }
    char text[512];
    size_t prefix = std::strlen(kDiagPrefix);
    std::memcpy(text, kDiagPrefix, prefix + 1);
    if (format != nullptr) {
        // With size 487, vsnprintf writes at most 486 characters plus a terminator after the
        // prefix, which is the bound kDiagTextMax states.
        std::vsnprintf(text + prefix, 487, format, args);
    } else {
        std::strcpy(text + prefix, "(unknown)");
    }
    DiagRow row;
    if (sqlState != nullptr) {
        // At most five characters are kept; a null state leaves the record's SQLSTATE empty.
        std::strncpy(row.sqlState, sqlState, 5);
        row.sqlState[5] = '\0';
    }
    row.nativeError = nativeError;
    row.messageText = text;
    ODBCLog(LOG_DEBUG, "DiagMsg: %s", text);
    area.rows.push_back(std::move(row));
    // The reference points into the vector, so a later append may invalidate it.
    return area.rows.back();
}

DiagRow& AppendDiagRow(DiagArea& area, const char* function, const char* sqlState, int32_t nativeError,
                       const char* format, ...) {
    va_list args;
    va_start(args, format);
    DiagRow& row = AppendDiagRowV(area, function, sqlState, nativeError, format, args);
    va_end(args);
    return row;
}

namespace {
DiagRow& AppendDiagRowAtV(DiagArea& area, const char* function, const char* sqlState, int32_t nativeError,
                          int64_t rowNumber, int32_t columnNumber, const char* format, va_list args) {
    DiagRow& row = AppendDiagRowV(area, function, sqlState, nativeError, format, args);
    // Both are set after the base append, which leaves them at -2.
    row.rowNumber = rowNumber;
    row.columnNumber = columnNumber;
    return row;
}
}  // namespace

DiagRow& AppendDiagRow(DiagArea& area, const char* function, const char* sqlState, int32_t nativeError,
                       int64_t rowNumber, int32_t columnNumber, const char* format, ...) {
    va_list args;
    va_start(args, format);
    DiagRow& row = AppendDiagRowAtV(area, function, sqlState, nativeError, rowNumber, columnNumber, format, args);
    va_end(args);
    return row;
}

// The casts rely on the caller having checked the handle's tag; an unknown kind gives null.
DiagArea* DiagAreaOf(int16_t handleType, void* handle) {
    switch (handleType) {
        case kHandleEnv: return &static_cast<Env*>(handle)->diag;
        case kHandleConn: return &static_cast<Conn*>(handle)->diag;
        case kHandleStmt: return &static_cast<Stmt*>(handle)->diag;
        case kHandleDesc: return &static_cast<Desc*>(handle)->diag;
        default: return nullptr;
    }
}

DiagError::DiagError(const char* state, std::string message, int16_t returnCode, int32_t native)
    : text(std::move(message)), rc(returnCode), nativeError(native) {
    if (state != nullptr) {
        std::strncpy(sqlState, state, 5);
        sqlState[5] = '\0';
    }
}

void RaiseDiag(const char* sqlState, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The message is cut to 511 characters; rc and native error keep their -1 defaults.
    throw DiagError(sqlState, text);
}

void PostDiagError(DiagArea& area, const char* function, const DiagError& error) {
    // Passing the text through "%s" keeps a percent sign in the message from being read as a
    // format directive.
    AppendDiagRow(area, function, error.sqlState, error.nativeError, error.rowNumber, error.columnNumber, "%s",
                  error.text.c_str());
}
