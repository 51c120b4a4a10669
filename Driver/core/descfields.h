// Field-level access to the four descriptors of a statement: the header and record getters and
// setters behind SQLGetDescField, SQLSetStmtAttr / SQLGetStmtAttr, SQLBindCol, SQLColAttribute and
// SQLGetDescRec.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstring>

#include "core/text_copy.h"
#include "core/descriptors.h"

struct ColumnMeta;

// Writes an integer at the width of the application's field (2, 4 or 8 bytes), whatever the
// alignment of the target. Narrower values are cut to their low bits; 8-byte writes sign-extend.
inline void StoreInteger(void* target, int width, int64_t value) {
    switch (width) {
        case 2: {
            int16_t v = static_cast<int16_t>(value);
            std::memcpy(target, &v, sizeof v);
            break;
        }
        case 4: {
            int32_t v = static_cast<int32_t>(value);
            std::memcpy(target, &v, sizeof v);
            break;
        }
        default: std::memcpy(target, &value, sizeof value); break;
    }
}
inline void StorePointer(void* target, const void* pointer) { std::memcpy(target, &pointer, sizeof pointer); }

// SQLGetDescField(W) on a descriptor that the entry guard has found live: ansi is 1 for the narrow
// form, 0 for the wide one.
SQLRETURN SQLGetDescField_basic(Desc& desc, SQLSMALLINT recNumber, SQLSMALLINT field, SQLPOINTER value,
                                SQLINTEGER bufferLength, SQLINTEGER* lengthPtr, int ansi);

// Header getters: every value is written at the width SQLGetDescField gives the field.
SQLRETURN _SQLGetARDField(Desc* desc, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER bufferLength,
                          SQLINTEGER* lengthPtr);
SQLRETURN _SQLGetAPDField(Desc* desc, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER bufferLength,
                          SQLINTEGER* lengthPtr);
SQLRETURN _SQLGetIRDField(Desc* desc, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER bufferLength,
                          SQLINTEGER* lengthPtr);
SQLRETURN _SQLGetIPDField(Desc* desc, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER bufferLength,
                          SQLINTEGER* lengthPtr);

// Header setters: the value arrives as a pointer-sized integer; integer fields keep its low 32 bits.
SQLRETURN _SQLSetARDField(Desc* desc, SQLSMALLINT field, intptr_t value, SQLINTEGER length);
SQLRETURN _SQLSetAPDField(Desc* desc, SQLSMALLINT field, intptr_t value, SQLINTEGER length);
SQLRETURN _SQLSetIRDField(Desc* desc, SQLSMALLINT field, intptr_t value, SQLINTEGER length);
SQLRETURN _SQLSetIPDField(Desc* desc, SQLSMALLINT field, intptr_t value, SQLINTEGER length);

// Record getters. Without a record the getter looks it up by its number.
SQLRETURN _SQLGetARDItemField(Desc* desc, DescItem* item, SQLSMALLINT recNumber, SQLSMALLINT field,
                              SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* lengthPtr);
SQLRETURN _SQLGetAPDItemField(Desc* desc, DescItem* item, SQLSMALLINT recNumber, SQLSMALLINT field,
                              SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* lengthPtr);
SQLRETURN _SQLGetIPDItemField(Desc* desc, DescItem* item, SQLSMALLINT recNumber, SQLSMALLINT field,
                              SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* lengthPtr);

// The result column reader. Answers from the column's ColumnMeta (looked up by number when none is
// given). Texts are copied narrow (ansi 1) or as UTF-16 (ansi 0) with the text copy routines, their
// lengths in bytes written through `length` at its own width (32 bits for SQLGetDescField, 16 for
// SQLColAttribute); a null value pointer is accepted for text fields and then only the length is
// reported. Numbers are written at the width SQLGetDescField gives the field, or, when numberBits is
// 16, 32 or 64, at that width for every numeric field (64 for SQLColAttribute's SQLLEN). Besides the
// descriptor fields it answers the ODBC 2 column attributes 3, 4 and 5, SQL_DESC_UPDATABLE (10) and
// SQL_DESC_COUNT (1001, the number of result columns).
SQLRETURN _SQLGetIRDItemField(Desc* desc, const ColumnMeta* column, SQLSMALLINT recNumber, SQLSMALLINT field,
                              SQLPOINTER value, SQLINTEGER bufferLength, LengthOut length, int ansi,
                              int numberBits = 0);

// The ARD record setter that SQLBindCol uses (fields 1010, 2, 1003 and 1004).
SQLRETURN _SQLSetARDItemField(Desc* desc, DescItem* item, SQLSMALLINT recNumber, SQLSMALLINT field,
                              intptr_t value, SQLINTEGER length);

// The body of SQLGetDescRec, on a descriptor that the entry guard has found live.
SQLRETURN _SQLGetDescRec(Desc& desc, SQLSMALLINT recNumber, SQLCHAR* name, SQLSMALLINT bufferLength,
                         SQLSMALLINT* nameLengthPtr, SQLSMALLINT* typePtr, SQLSMALLINT* subTypePtr,
                         SQLLEN* lengthPtr, SQLSMALLINT* precisionPtr, SQLSMALLINT* scalePtr,
                         SQLSMALLINT* nullablePtr);
