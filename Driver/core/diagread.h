// The readers of a handle's status records: the bodies of SQLGetDiagRec(W) and SQLGetDiagField(W).
// They never clear the records and never add one. `handle` is a live handle of kind `handleType`
// (the entry guard has checked it).
#pragma once

#include <sql.h>
#include <sqlext.h>

// One whole record. Narrow: BufferLength and the reported length in bytes of UTF-8. Wide: MessageText
// receives UTF-16, BufferLength and the reported length count characters.
SQLRETURN GetDiagRecord(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT recNumber, void* sqlState,
                        SQLINTEGER* nativeError, void* messageText, SQLSMALLINT bufferLength,
                        SQLSMALLINT* textLengthPtr, bool wide);

// One header or record field. Text fields of the wide form are UTF-16, with BufferLength and the
// reported length in bytes.
SQLRETURN GetDiagFieldValue(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT recNumber,
                            SQLSMALLINT identifier, SQLPOINTER info, SQLSMALLINT bufferLength,
                            SQLSMALLINT* stringLengthPtr, bool wide);
