// The readers of a handle's status records: the bodies of SQLGetDiagRec(W) and SQLGetDiagField(W).
// They never clear the records and never add one. `source` is a live handle that the entry guard
// (ReaderGuard) has checked, with its kind and records.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include "core/diag.h"

// One whole record. Narrow: BufferLength and the reported length in bytes of UTF-8. Wide: MessageText
// receives UTF-16, BufferLength and the reported length count characters.
SQLRETURN GetDiagRecord(const DiagSource& source, SQLSMALLINT recNumber, void* sqlState, SQLINTEGER* nativeError,
                        void* messageText, SQLSMALLINT bufferLength, SQLSMALLINT* textLengthPtr, bool wide);

// One header or record field. Text fields of the wide form are UTF-16, with BufferLength and the
// reported length in bytes.
SQLRETURN GetDiagFieldValue(const DiagSource& source, SQLSMALLINT recNumber, SQLSMALLINT identifier,
                            SQLPOINTER info, SQLSMALLINT bufferLength, SQLSMALLINT* stringLengthPtr, bool wide);
