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
DiagRow& AppendDiagRowV(DiagArea& area, const char* function, const char* sqlState, int32_t nativeError,
                        const char* format, va_list args);
DiagRow& AppendDiagRow(DiagArea& area, const char* function, const char* sqlState, int32_t nativeError,
                       const char* format, ...) __attribute__((format(printf, 5, 6)));

// Posts a record on an Env (1), Conn (2) or Stmt (3) handle: 0 when posted, 1 when the handle is
// missing or of another kind.
int _SQLPutDiagRow(int16_t handleType, void* handle, const char* function, const char* sqlState,
                   int32_t nativeError, const char* format, ...) __attribute__((format(printf, 6, 7)));
// The same, with the record's row and column numbers.
int _SQLPutDiagRow(int16_t handleType, void* handle, const char* function, const char* sqlState,
                   int32_t nativeError, int64_t rowNumber, int32_t columnNumber, const char* format, ...)
    __attribute__((format(printf, 8, 9)));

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
