// SQLGetDiagRec(W) and SQLGetDiagField(W): reading the status records of a handle.
#include "core/diagread.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/log.h"
#include "common/strings.h"
#include "core/text_copy.h"
#include "core/descfields.h"
#include "core/diag.h"
#include "core/entry.h"
#include "core/handles.h"

namespace {

// A copy routine's 0, 1 or -1 is the ODBC return code of the same meaning.
SQLRETURN CopyResult(int rc) { return static_cast<SQLRETURN>(rc); }

SQLRETURN CopyText(SQLPOINTER info, SQLSMALLINT bufferLength, SQLSMALLINT* lengthPtr, const char* text,
                   size_t size, bool wide) {
    // No diagnostics area: reading records never adds one.
    if (wide) {
        // The wide copy converts the narrow text to UTF-16, and the copy routine's 0, 1 or -1 is
        // returned as is.
        return CopyResult(_SQLCopyWCharData(nullptr, info, bufferLength, LengthOut(lengthPtr), text,
                                            static_cast<int32_t>(size), true));
    }
    return CopyResult(_SQLCopyCharData(info, bufferLength, LengthOut(lengthPtr), text,
                                       static_cast<int32_t>(size)));
}

// SQL_DIAG_DYNAMIC_FUNCTION: the statement's SQL text, at most sqlTextLength characters of it.
void CopyStatementText(const Stmt* stmt, SQLPOINTER info, SQLSMALLINT bufferLength, SQLSMALLINT* lengthPtr,
                       bool wide) {
    const char16_t* text = stmt->sqlText.get();
    size_t units = WideLength(text);
    // A non-negative sqlTextLength caps the units taken; a negative one leaves the whole
    // terminated text.
    if (stmt->sqlTextLength >= 0) units = std::min(units, static_cast<size_t>(stmt->sqlTextLength));
    if (text == nullptr) {
        CopyText(info, bufferLength, lengthPtr, "", 0, wide);
        return;
    }
    if (wide) {
        // The wide form copies the stored UTF-16 directly, while the narrow one converts the
        // capped units first. The return codes of both are dropped, and the caller answers
        // SQL_SUCCESS.
        _SQLCopyWCharDataW(nullptr, info, bufferLength, LengthOut(lengthPtr), text, static_cast<int32_t>(units),
                           true);
        return;
    }
    std::string narrow = NarrowString(std::u16string_view(text, units));
    CopyText(info, bufferLength, lengthPtr, narrow.c_str(), narrow.size(), false);
}

const char* ServerNameOf(const DiagSource& source) {
    const Conn* conn = nullptr;
    // Only connection and statement handles lead to a server. Other kinds, and a connection
    // without a server name, give an empty text.
    if (source.kind == SQL_HANDLE_DBC) conn = static_cast<const Conn*>(source.handle);
    if (source.kind == SQL_HANDLE_STMT) conn = static_cast<const Stmt*>(source.handle)->conn;
    if (conn == nullptr || conn->server == nullptr) return "";
    return conn->server.get();
}

}  // namespace

SQLRETURN GetDiagRecord(const DiagSource& source, SQLSMALLINT recNumber, void* sqlState, SQLINTEGER* nativeError,
                        void* messageText, SQLSMALLINT bufferLength, SQLSMALLINT* textLengthPtr, bool wide) {
    ODBCLog(LOG_DEBUG,
            wide ? "SQLGetDiagRecW called, HandleType: %d, RecNum: %d, BufLen: %d"
                 : "SQLGetDiagRec called, HandleType: %d, RecNum: %d, BufLen: %d",
            source.kind, recNumber, bufferLength);
    const DiagRow* row = FindDiagRow(source.diag, recNumber);
    // A missing record returns SQL_NO_DATA before any output is written.
    if (row == nullptr) {
        if (wide) ODBCLog(LOG_DEBUG, "sql no data");
        return SQL_NO_DATA;
    }
    if (sqlState != nullptr) {
        if (wide) {
            char16_t* out = static_cast<char16_t*>(sqlState);
            // All six bytes, terminator included, are widened one by one into six UTF-16 units.
            for (size_t i = 0; i < sizeof row->sqlState; ++i) {
                out[i] = static_cast<char16_t>(static_cast<unsigned char>(row->sqlState[i]));
            }
        } else {
            std::memcpy(sqlState, row->sqlState, sizeof row->sqlState);
        }
    }
    if (nativeError != nullptr) *nativeError = row->nativeError;

    // The whole length is reported even when the caller gave no place for it.
    SQLSMALLINT holder = 0;
    // The holder makes sure the length always exists for the return-code test below.
    SQLSMALLINT* lengthPtr = textLengthPtr != nullptr ? textLengthPtr : &holder;
    const std::string& message = row->messageText;
    int32_t length;
    if (wide) {
        ODBCLog(LOG_DEBUG, "The message is %s", message.c_str());
        // In the wide form bufferLength counts characters, so the copy gets twice as many bytes
        // and the byte length it reports is halved. For example, 100 characters pass as 200 bytes,
        // and a 60-character message reports 120, then 60.
        _SQLCopyWCharData(nullptr, messageText, 2 * static_cast<int32_t>(bufferLength), LengthOut(lengthPtr),
                          message.c_str(), static_cast<int32_t>(message.size()), true);
        *lengthPtr = static_cast<SQLSMALLINT>(*lengthPtr / 2);
    } else {
        _SQLCopyCharData(messageText, bufferLength, LengthOut(lengthPtr), message.c_str(),
                         static_cast<int32_t>(message.size()));
        // The buffer is read for the log only when the copy could have written into it.
        bool written = messageText != nullptr && bufferLength >= 1;
        ODBCLog(LOG_DEBUG, "SQLGetDiagRec msg: %s", written ? static_cast<const char*>(messageText) : "(unknown)");
    }
    length = *lengthPtr;
    // A message of bufferLength characters or more cannot fit with its terminator. A 40-character
    // message in a 40-character buffer therefore returns SQL_SUCCESS_WITH_INFO. The copy routines'
    // own codes are not used.
    SQLRETURN rc = length >= bufferLength ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    if (wide) ODBCLog(LOG_DEBUG, "The SQLGetDiagRecW return code is %d", rc);
    return rc;
}

SQLRETURN GetDiagFieldValue(const DiagSource& source, SQLSMALLINT recNumber, SQLSMALLINT identifier,
                            SQLPOINTER info, SQLSMALLINT bufferLength, SQLSMALLINT* stringLengthPtr, bool wide) {
    ODBCLog(LOG_DEBUG,
            wide ? "SQLGetDiagFieldW called, HandleType: %d, RecNum: %d, InfoType: %d, BufLen: %d"
                 : "SQLGetDiagField called, HandleType: %d, RecNum: %d, InfoType: %d, BufLen: %d",
            source.kind, recNumber, identifier, bufferLength);
    SQLSMALLINT holder = 0;
    SQLSMALLINT* lengthPtr = stringLengthPtr != nullptr ? stringLengthPtr : &holder;
    // The statement fields are answered by statements only.
    const Stmt* stmt = source.kind == SQL_HANDLE_STMT ? static_cast<const Stmt*>(source.handle) : nullptr;

    // Header fields: the record number is not looked at.
    switch (identifier) {
        // The number of records, written as 4 bytes, whatever the record number.
        case SQL_DIAG_NUMBER:
            if (info != nullptr) StoreInteger(info, 4, static_cast<int64_t>(source.diag.rows.size()));
            return SQL_SUCCESS;
        // Both counts come from the statement's rowCount, written as 8 bytes, which is -1 after a
        // statement without a result set. Other handle kinds get SQL_ERROR, and no record is
        // posted.
        case SQL_DIAG_ROW_COUNT:
        case SQL_DIAG_CURSOR_ROW_COUNT:
            if (stmt == nullptr) return SQL_ERROR;
            if (info != nullptr) StoreInteger(info, 8, stmt->rowCount);
            return SQL_SUCCESS;
        case SQL_DIAG_DYNAMIC_FUNCTION:
            if (stmt == nullptr) return SQL_ERROR;
            CopyStatementText(stmt, info, bufferLength, lengthPtr, wide);
            return SQL_SUCCESS;
        case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
            if (stmt == nullptr) return SQL_ERROR;
            // Writes 1 for any statement.
            if (info != nullptr) StoreInteger(info, 4, 1);
            return SQL_SUCCESS;
        default:
            break;
    }

    // Record fields.
    if (recNumber <= 0 || bufferLength < 0) {
        // ErrorPopup writes a log line, not a record; the caller sees only SQL_ERROR.
        ErrorPopup("GetDiagField  xxx1");
        return SQL_ERROR;
    }
    const DiagRow* row = FindDiagRow(source.diag, recNumber);
    // A valid but missing record number gives SQL_NO_DATA.
    if (row == nullptr) return SQL_NO_DATA;
    switch (identifier) {
        case SQL_DIAG_SQLSTATE:
        case SQL_DIAG_SUBCLASS_ORIGIN:
            // The subclass origin is answered with the record's SQLSTATE text.
            return CopyText(info, bufferLength, lengthPtr, row->sqlState, std::strlen(row->sqlState), wide);
        case SQL_DIAG_NATIVE:
            // Written as 4 bytes, with the string length set to 0.
            if (info != nullptr) StoreInteger(info, 4, row->nativeError);
            *lengthPtr = 0;
            return SQL_SUCCESS;
        case SQL_DIAG_MESSAGE_TEXT:
            return CopyText(info, bufferLength, lengthPtr, row->messageText.c_str(), row->messageText.size(), wide);
        case SQL_DIAG_CLASS_ORIGIN:
            // The copy's return code is dropped, so even a truncated class origin returns
            // SQL_SUCCESS.
            CopyText(info, bufferLength, lengthPtr, "ODBC 3.0", 8, wide);
            return SQL_SUCCESS;
        case SQL_DIAG_CONNECTION_NAME:
            // An empty name; a buffer too small for even the terminator receives nothing.
            if (info != nullptr && bufferLength >= (wide ? 2 : 1)) {
                if (wide) {
                    const char16_t nul = 0;
                    std::memcpy(info, &nul, sizeof nul);
                } else {
                    *static_cast<char*>(info) = '\0';
                }
            }
            *lengthPtr = 0;
            return SQL_SUCCESS;
        case SQL_DIAG_SERVER_NAME: {
            const char* server = ServerNameOf(source);
            return CopyText(info, bufferLength, lengthPtr, server, std::strlen(server), wide);
        }
        case SQL_DIAG_ROW_NUMBER:
            // Row and column numbers are written as 8 and 4 bytes and read -2 unless the poster
            // set them. No string length is written for either.
            if (info != nullptr) StoreInteger(info, 8, row->rowNumber);
            return SQL_SUCCESS;
        case SQL_DIAG_COLUMN_NUMBER:
            if (info != nullptr) StoreInteger(info, 4, row->columnNumber);
            return SQL_SUCCESS;
        default:
            // An unknown identifier is logged and refused with SQL_ERROR.
            ErrorPopup("SQLGetDiagField called, HandleType: %d, RecNum: %d, InfoType: %d, BufLen: %d", source.kind,
                       recNumber, identifier, bufferLength);
            return SQL_ERROR;
    }
}

// ---- Exported entry points ----

KV7_EXPORT SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT recNumber,
                                           SQLCHAR* sqlState, SQLINTEGER* nativeError, SQLCHAR* messageText,
                                           SQLSMALLINT bufferLength, SQLSMALLINT* textLengthPtr) {
    // ReaderGuard checks the handle and passes its DiagSource to the lambda, which captures the
    // arguments by reference. The four entry points differ only in the name they report and the
    // wide flag.
    return ReaderGuard("SQLGetDiagRec", handleType, handle, [&](const DiagSource& source) {
        return GetDiagRecord(source, recNumber, sqlState, nativeError, messageText, bufferLength, textLengthPtr,
                             false);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT recNumber,
                                            SQLWCHAR* sqlState, SQLINTEGER* nativeError, SQLWCHAR* messageText,
                                            SQLSMALLINT bufferLength, SQLSMALLINT* textLengthPtr) {
    return ReaderGuard("SQLGetDiagRecW", handleType, handle, [&](const DiagSource& source) {
        return GetDiagRecord(source, recNumber, sqlState, nativeError, messageText, bufferLength, textLengthPtr,
                             true);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT recNumber,
                                             SQLSMALLINT identifier, SQLPOINTER info, SQLSMALLINT bufferLength,
                                             SQLSMALLINT* stringLengthPtr) {
    return ReaderGuard("SQLGetDiagField", handleType, handle, [&](const DiagSource& source) {
        return GetDiagFieldValue(source, recNumber, identifier, info, bufferLength, stringLengthPtr, false);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT recNumber,
                                              SQLSMALLINT identifier, SQLPOINTER info, SQLSMALLINT bufferLength,
                                              SQLSMALLINT* stringLengthPtr) {
    return ReaderGuard("SQLGetDiagFieldW", handleType, handle, [&](const DiagSource& source) {
        return GetDiagFieldValue(source, recNumber, identifier, info, bufferLength, stringLengthPtr, true);
    });
}
