// Status records of a handle: what the calls on it report to the application.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

// One status record.
struct DiagRow {
    int32_t nativeError = 0;
    int64_t rowNumber = -2;     // SQL_ROW_NUMBER_UNKNOWN unless the poster sets it
    int32_t columnNumber = -2;  // SQL_COLUMN_NUMBER_UNKNOWN unless the poster sets it
    char sqlState[6] = {0};
    std::string messageText;    // the full text, "[Kestrova][ODBC Driver]" prefix included
};

// The records of one handle, in posting order (record 1 first).
struct DiagArea {
    char lastFunction[64] = {0};
    std::vector<DiagRow> rows;
};

constexpr const char* kDiagPrefix = "[Kestrova][ODBC Driver]";
constexpr size_t kDiagTextMax = 509;  // prefix plus at most 486 formatted characters

int ClearDiagRows(DiagArea& area);
// Record `number` (1-based), or null when there is none.
const DiagRow* FindDiagRow(const DiagArea& area, int16_t number);

// Posting. A record reaches a handle's area one way: AppendDiagRow, called where the failure or
// warning is found, or by the entry point (EntryGuard) for a DiagError raised below it. The message
// is formatted from `format` after the driver prefix and cut at kDiagTextMax; `function`, when not
// null, becomes the area's last function. A log line (ODBCLog, ErrorPopup) is written apart and
// never becomes a record by itself.
DiagRow& AppendDiagRowV(DiagArea& area, const char* function, const char* sqlState, int32_t nativeError,
                        const char* format, va_list args);
DiagRow& AppendDiagRow(DiagArea& area, const char* function, const char* sqlState, int32_t nativeError,
                       const char* format, ...) __attribute__((format(printf, 5, 6)));
// The same, with the row and column the record is about (SQL_DIAG_ROW_NUMBER, SQL_DIAG_COLUMN_NUMBER).
DiagRow& AppendDiagRow(DiagArea& area, const char* function, const char* sqlState, int32_t nativeError,
                       int64_t rowNumber, int32_t columnNumber, const char* format, ...)
    __attribute__((format(printf, 7, 8)));

// The diagnostics area of an Env (1), Conn (2), Stmt (3) or descriptor (4) handle whose tag has been
// checked.
DiagArea* DiagAreaOf(int16_t handleType, void* handle);

// What a reader of status records works on, as its entry guard hands it over: a live handle, its
// kind (1 to 4, as DiagAreaOf) and its records.
struct DiagSource {
    int16_t kind;
    void* handle;
    DiagArea& diag;
};

// A failure raised anywhere below an entry point, carrying what the application is told: the entry
// point that runs the failing code (EntryGuard) posts it as one status record on its handle and
// returns its return code.
struct DiagError : std::exception {
    DiagError(const char* state, std::string message, int16_t returnCode = -1 /* SQL_ERROR */,
              int32_t native = -1);
    const char* what() const noexcept override { return text.c_str(); }

    char sqlState[6] = {0};
    std::string text;          // the message after the driver prefix
    int16_t rc = -1;           // SQL_ERROR unless the raiser says otherwise
    int32_t nativeError = -1;
    int64_t rowNumber = -2;    // SQL_ROW_NUMBER_UNKNOWN unless the raiser sets it
    int32_t columnNumber = -2; // SQL_COLUMN_NUMBER_UNKNOWN unless the raiser sets it
};

// Raises a DiagError with SQL_ERROR and the formatted message.
[[noreturn]] void RaiseDiag(const char* sqlState, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Posts a raised failure on an area as one record under the name of `function`.
void PostDiagError(DiagArea& area, const char* function, const DiagError& error);
