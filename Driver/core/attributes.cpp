// Attribute slots of the handle records, the statement attributes that are descriptor header fields,
// the descriptor handles and the cursor name.
#include "core/attributes.h"

#include "common/log.h"
#include "core/text_copy.h"
#include "core/descfields.h"
#include "core/entry.h"
#include "core/handles.h"

namespace {

// These are the byte widths given to StoreInteger: the 32-bit and 64-bit forms of an attribute
// value.
constexpr int kW32 = 4;
constexpr int kW64 = 8;

// A 32-bit slot handed out at `width` bytes, widened without sign.
void StoreSlot(SQLPOINTER value, int width, int32_t slot) {
    // Widening through uint32_t means a slot of -1 stored at 8 bytes becomes 4294967295, not all
    // ones.
    StoreInteger(value, width, static_cast<int64_t>(static_cast<uint32_t>(slot)));
}

// Rows per fetch: the rowset size is a 32-bit count of at least one row; anything else would wrap
// into a rowset that fetches nothing and skips rows.
constexpr intptr_t kMaxRowsetSize = INT32_MAX;
// For example, 0 is rejected here, and so is any value above INT32_MAX.
bool IsRowsetSize(intptr_t value) { return value >= 1 && value <= kMaxRowsetSize; }

// The low 32 bits of a value that arrived in the pointer argument.
int32_t Low32(SQLPOINTER value) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(value)); }

// Statement attributes with a slot of their own in the Stmt.
int32_t* StmtSlot(Stmt* stmt, SQLINTEGER attribute) {
    // Both Get and Set use this list. SetStmtAttribute handles the cursor type and the scrollable
    // attribute before it reaches this list, so those two slots change only together.
    switch (attribute) {
        case SQL_ATTR_QUERY_TIMEOUT: return &stmt->queryTimeout;
        case SQL_ATTR_NOSCAN: return &stmt->noscan;
        case SQL_ATTR_ASYNC_ENABLE: return &stmt->asyncEnable;
        case SQL_ATTR_CURSOR_TYPE: return &stmt->cursorType;
        case SQL_ATTR_CONCURRENCY: return &stmt->concurrency;
        case SQL_ATTR_KEYSET_SIZE: return &stmt->keysetSize;
        case SQL_ATTR_RETRIEVE_DATA: return &stmt->retrieveData;
        case SQL_ATTR_ENABLE_AUTO_IPD: return &stmt->enableAutoIpd;
        case SQL_ATTR_METADATA_ID: return &stmt->metadataId;
        case SQL_ATTR_CURSOR_SCROLLABLE: return &stmt->cursorScrollable;
        case SQL_ATTR_CURSOR_SENSITIVITY: return &stmt->cursorSensitivity;
        default: return nullptr;
    }
}

// Statement attributes that name a descriptor header field.
struct DescAttr {
    // This is the descriptor the field lives in, one of the kDesc constants.
    int16_t descType = 0;
    SQLSMALLINT field = 0;
};

// The statement attribute and the descriptor field are one stored value. Get and Set both go
// through the descriptor field functions.
bool DescFieldOf(SQLINTEGER attribute, DescAttr& out) {
    switch (attribute) {
        case SQL_ATTR_ROW_BIND_TYPE: out = {kDescARD, SQL_DESC_BIND_TYPE}; return true;
        case SQL_ATTR_ROW_ARRAY_SIZE: out = {kDescARD, SQL_DESC_ARRAY_SIZE}; return true;
        case SQL_ATTR_PARAM_BIND_OFFSET_PTR: out = {kDescAPD, SQL_DESC_BIND_OFFSET_PTR}; return true;
        case SQL_ATTR_PARAM_BIND_TYPE: out = {kDescAPD, SQL_DESC_BIND_TYPE}; return true;
        case SQL_ATTR_PARAM_OPERATION_PTR: out = {kDescAPD, SQL_DESC_ARRAY_STATUS_PTR}; return true;
        case SQL_ATTR_PARAM_STATUS_PTR: out = {kDescIPD, SQL_DESC_ARRAY_STATUS_PTR}; return true;
        case SQL_ATTR_PARAMS_PROCESSED_PTR: out = {kDescIPD, SQL_DESC_ROWS_PROCESSED_PTR}; return true;
        case SQL_ATTR_PARAMSET_SIZE: out = {kDescAPD, SQL_DESC_ARRAY_SIZE}; return true;
        case SQL_ATTR_ROW_BIND_OFFSET_PTR: out = {kDescARD, SQL_DESC_BIND_OFFSET_PTR}; return true;
        case SQL_ATTR_ROW_OPERATION_PTR: out = {kDescARD, SQL_DESC_ARRAY_STATUS_PTR}; return true;
        case SQL_ATTR_ROW_STATUS_PTR: out = {kDescIRD, SQL_DESC_ARRAY_STATUS_PTR}; return true;
        case SQL_ATTR_ROWS_FETCHED_PTR: out = {kDescIRD, SQL_DESC_ROWS_PROCESSED_PTR}; return true;
        default: return false;
    }
}

Desc* DescOf(Stmt* stmt, int16_t descType) {
    switch (descType) {
        case kDescARD: return &stmt->ard;
        case kDescIRD: return &stmt->ird;
        case kDescAPD: return &stmt->apd;
        // Covers kDescIPD and any other value.
        default: return &stmt->ipd;
    }
}

// The four descriptor handles and the texts that refuse replacing them.
Desc* DescHandleOf(Stmt* stmt, SQLINTEGER attribute, const char** refusal) {
    // The refusal text is set for all four handles. Get ignores it, while Set puts it into its
    // diagnostic.
    switch (attribute) {
        case SQL_ATTR_APP_ROW_DESC:
            *refusal = "SQL_ATTR_APP_ROW_DESC - Cannot set descriptor";
            return &stmt->ard;
        case SQL_ATTR_APP_PARAM_DESC:
            *refusal = "SQL_ATTR_APP_PARAM_DESC - Cannot set descriptor";
            return &stmt->apd;
        case SQL_ATTR_IMP_ROW_DESC:
            *refusal = "SQL_ATTR_IMP_ROW_DESC - Cannot set descriptor";
            return &stmt->ird;
        case SQL_ATTR_IMP_PARAM_DESC:
            *refusal = "SQL_ATTR_IMP_PARAM_DESC - Cannot set descriptor";
            return &stmt->ipd;
        default: return nullptr;
    }
}

// Statement attributes the driver refuses on get and on set.
const char* RefusedStmtAttr(SQLINTEGER attribute) {
    // Get and Set both refuse these. Get first writes 0 for the two size limits when a buffer is
    // given.
    switch (attribute) {
        case SQL_ATTR_MAX_ROWS: return "SQL_ATTR_MAX_ROWS - option not implemented";
        case SQL_ATTR_MAX_LENGTH: return "SQL_ATTR_MAX_LENGTH - option not implemented";
        case SQL_ATTR_SIMULATE_CURSOR: return "SQL_ATTR_SIMULATE_CURSOR - option not implemented";
        case SQL_ATTR_FETCH_BOOKMARK_PTR: return "SQL_ATTR_FETCH_BOOKMARK_PTR - option not implemented";
        default: return nullptr;
    }
}

// The result set is held in memory, so a static cursor scrolls over it at no cost. The cursor type and
// the scrollable attribute follow each other; a keyset-driven or dynamic cursor, which would show
// changes made after the statement ran, becomes static ("01S02"). Other values are kept as given.
SQLRETURN SetCursorKind(Stmt* stmt, SQLINTEGER attribute, int32_t value, bool wide) {
    // Scrollable turns a forward-only cursor into a static one and leaves other types as they are.
    // Non-scrollable always forces forward-only.
    if (attribute == SQL_ATTR_CURSOR_SCROLLABLE) {
        stmt->cursorScrollable = value;
        if (value == SQL_NONSCROLLABLE) {
            stmt->cursorType = SQL_CURSOR_FORWARD_ONLY;
        } else if (value == SQL_SCROLLABLE && stmt->cursorType == SQL_CURSOR_FORWARD_ONLY) {
            stmt->cursorType = SQL_CURSOR_STATIC;
        }
        return SQL_SUCCESS;
    }
    // For example, asking for a keyset-driven cursor stores a static, scrollable cursor, records
    // 01S02 and returns success with info.
    const bool changed = value == SQL_CURSOR_KEYSET_DRIVEN || value == SQL_CURSOR_DYNAMIC;
    stmt->cursorType = changed ? SQL_CURSOR_STATIC : value;
    if (stmt->cursorType == SQL_CURSOR_FORWARD_ONLY) stmt->cursorScrollable = SQL_NONSCROLLABLE;
    if (stmt->cursorType == SQL_CURSOR_STATIC) stmt->cursorScrollable = SQL_SCROLLABLE;
    if (!changed) return SQL_SUCCESS;
    // The row is only appended, not raised, so the call still returns normally.
    AppendDiagRow(stmt->diag, wide ? "SQLSetStmtAttrW" : "SQLSetStmtAttr", "01S02", -1,
                  "Option value changed: the cursor is static (cursor type %d asked for)", static_cast<int>(value));
    return SQL_SUCCESS_WITH_INFO;
}

// Logs the error, then raises HY009. Because it is [[noreturn]], `return NoValueBuffer(...)` only
// satisfies the return type.
[[noreturn]] SQLRETURN NoValueBuffer(const char* function, SQLINTEGER attribute) {
    ErrorPopup("%s - no value buffer, Attr: %d", function, attribute);
    RaiseDiag("HY009", "Invalid use of null pointer: no value buffer for attribute %d", static_cast<int>(attribute));
}

[[noreturn]] void UnknownAttribute(SQLINTEGER attribute) {
    RaiseDiag("HY092", "Invalid attribute/option identifier: %d", static_cast<int>(attribute));
}

}  // namespace

// ---- Environment ----

SQLRETURN GetEnvAttribute(Env* env, SQLINTEGER attribute, SQLPOINTER value) {
    // The slot is chosen before the buffer is checked. An unknown attribute therefore gives HY092
    // even with a null buffer, and a known one gives HY009.
    int32_t slot;
    switch (attribute) {
        case SQL_ATTR_ODBC_VERSION: slot = env->odbcVersion; break;
        case SQL_ATTR_CONNECTION_POOLING: slot = env->connectionPooling; break;
        case SQL_ATTR_CP_MATCH: slot = env->cpMatch; break;
        case SQL_ATTR_OUTPUT_NTS: slot = env->outputNts; break;
        default: UnknownAttribute(attribute);
    }
    if (value == nullptr) return NoValueBuffer("SQLGetEnvAttr", attribute);
    // Every environment value is handed out at four bytes.
    StoreSlot(value, kW32, slot);
    return SQL_SUCCESS;
}

SQLRETURN SetEnvAttribute(Env* env, SQLINTEGER attribute, SQLPOINTER value) {
    switch (attribute) {
        // The integer arrives in the pointer argument itself. Its low 32 bits are kept without any
        // range check.
        case SQL_ATTR_ODBC_VERSION: env->odbcVersion = Low32(value); return SQL_SUCCESS;
        case SQL_ATTR_CONNECTION_POOLING: env->connectionPooling = Low32(value); return SQL_SUCCESS;
        case SQL_ATTR_CP_MATCH: env->cpMatch = Low32(value); return SQL_SUCCESS;
        case SQL_ATTR_OUTPUT_NTS: env->outputNts = Low32(value); return SQL_SUCCESS;
        default: UnknownAttribute(attribute);
    }
}

// ---- Connection ----

SQLRETURN GetConnAttribute(Conn* conn, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                           SQLINTEGER* lengthPtr, bool wide) {
    // The function name is used only in the HY009 text.
    const char* function = wide ? "SQLGetConnectAttrW" : "SQLGetConnectAttr";
    int32_t slot = 0;
    int width = kW32;
    switch (attribute) {
        case SQL_QUERY_TIMEOUT: slot = conn->queryTimeout; break;
        case SQL_MAX_ROWS: slot = conn->maxRows; break;
        // This value, the cursor library setting and quiet mode are written as eight bytes; the
        // others are written as four.
        case SQL_ATTR_ASYNC_ENABLE: slot = conn->asyncEnable; width = kW64; break;
        case SQL_ATTR_ACCESS_MODE: slot = conn->accessMode; break;
        case SQL_ATTR_AUTOCOMMIT: slot = conn->autocommit; break;
        case SQL_ATTR_LOGIN_TIMEOUT: slot = conn->loginTimeout; break;
        case SQL_ATTR_TRACE:
        case SQL_ATTR_TRACEFILE:
        case SQL_ATTR_TRANSLATE_LIB:
        case SQL_ATTR_TRANSLATE_OPTION:
            // Returns success without writing to value or lengthPtr.
            return SQL_SUCCESS;  // the Driver Manager keeps these; nothing to report here
        case SQL_ATTR_TXN_ISOLATION: slot = conn->txnIsolation; break;
        case SQL_ATTR_CURRENT_CATALOG:
            // The catalog is always the fixed text "default". Only the wide copy is given the
            // connection's diagnostics.
            if (wide) {
                return static_cast<SQLRETURN>(
                    _SQLCopyWCharData(&conn->diag, value, bufferLength, LengthOut(lengthPtr), "default", -1, true));
            }
            return static_cast<SQLRETURN>(
                _SQLCopyCharData(value, bufferLength, LengthOut(lengthPtr), "default", -1));
        case SQL_ATTR_ODBC_CURSORS: slot = conn->odbcCursors; width = kW64; break;
        case SQL_ATTR_QUIET_MODE: slot = conn->quietMode; width = kW64; break;
        case SQL_ATTR_PACKET_SIZE: RefuseFeature("SQL_ATTR_PACKET_SIZE");
        case SQL_ATTR_CONNECTION_TIMEOUT: slot = conn->connectionTimeout; break;
        // A connection is alive once a login has loaded its data dictionary; a pooling Driver Manager
        // asks before it hands a pooled connection out again.
        case SQL_ATTR_CONNECTION_DEAD: slot = conn->metadata ? SQL_CD_FALSE : SQL_CD_TRUE; break;
        case SQL_ATTR_AUTO_IPD: slot = conn->autoIpd; break;
        case SQL_ATTR_METADATA_ID: slot = conn->metadataId; break;
        default:
            // An unknown connection attribute is only shown through ErrorPopup and succeeds with
            // nothing written, unlike unknown environment and statement attributes, which raise
            // HY092.
            ErrorPopup(wide ? "SQLGetConnectAttrW, Attr: %d, DataPtr: %d, DataSize: %d"
                            : "SQLGetConnectAttr not recognized, Attr: %d, DataPtr: %d, DataSize: %d",
                       attribute, LogId(value), bufferLength);
            return SQL_SUCCESS;
    }
    // This check comes after the switch, so the text and no-op attributes succeed with a null
    // buffer.
    if (value == nullptr) return NoValueBuffer(function, attribute);
    StoreSlot(value, width, slot);
    return SQL_SUCCESS;
}

SQLRETURN SetConnAttribute(Conn* conn, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    // Taken for every attribute but stored only by the integer cases. For the catalog, value is a
    // text pointer.
    const int32_t v = Low32(value);
    switch (attribute) {
        case SQL_QUERY_TIMEOUT: conn->queryTimeout = v; break;
        case SQL_MAX_ROWS: conn->maxRows = v; break;
        case SQL_ATTR_ASYNC_ENABLE: conn->asyncEnable = v; break;
        case SQL_ATTR_ACCESS_MODE: conn->accessMode = v; break;
        case SQL_ATTR_AUTOCOMMIT: conn->autocommit = v; break;
        // Seconds that a login may wait for the server (0: the request's own limit).
        case SQL_ATTR_LOGIN_TIMEOUT: conn->loginTimeout = v; break;
        case SQL_ATTR_CONNECTION_TIMEOUT: conn->connectionTimeout = v; break;
        case SQL_ATTR_TRACE:
        case SQL_ATTR_TRACEFILE:
        case SQL_ATTR_TRANSLATE_LIB:
        case SQL_ATTR_TRANSLATE_OPTION:
        case SQL_ATTR_CONNECTION_DEAD:
            break;  // accepted, not kept
        case SQL_ATTR_CURRENT_CATALOG:  // a text: its length is a count or SQL_NTS; accepted, not kept
            // For example, a length of 7 or SQL_NTS is accepted, and -1 raises HY090.
            if (length < 0 && length != SQL_NTS) {
                RaiseDiag("HY090", "Invalid string or buffer length: the length of SQL_ATTR_CURRENT_CATALOG is %d",
                          static_cast<int>(length));
            }
            break;
        case SQL_ATTR_TXN_ISOLATION: conn->txnIsolation = v; break;
        case SQL_ATTR_ODBC_CURSORS: conn->odbcCursors = v; break;
        case SQL_ATTR_QUIET_MODE: conn->quietMode = v; break;
        case SQL_ATTR_PACKET_SIZE: RefuseFeature("SQL_ATTR_PACKET_SIZE");
        // ODBC's answer for a driver that treats ANSI and Unicode applications alike.
        case SQL_ATTR_ANSI_APP: RefuseFeature("SQL_ATTR_ANSI_APP");
        case SQL_ATTR_METADATA_ID: conn->metadataId = v; break;
        default:
            // Unknown attributes succeed after the popup, without a diagnostic row.
            ErrorPopup("SQLSetConnectAttr is not recognized, Attr: %d, DataPtr: %d, DataSize: %d", attribute,
                       LogId(value), length);
            return SQL_SUCCESS;
    }
    // Logged only on the paths that kept or accepted the value.
    ODBCLog(LOG_DEBUG, "SQLSetConnectAttr, Attr: %d, DataPtr: %d, DataSize: %d is done!", attribute, LogId(value),
            length);
    return SQL_SUCCESS;
}

// ---- Statement ----

SQLRETURN GetStmtAttribute(Stmt* stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                           SQLINTEGER* lengthPtr) {
    if (int32_t* slot = StmtSlot(stmt, attribute)) {
        if (value == nullptr) return NoValueBuffer("SQLGetStmtAttr", attribute);
        // Every per-statement slot is handed out at eight bytes, widened without sign.
        StoreSlot(value, kW64, *slot);
        return SQL_SUCCESS;
    }
    if (attribute == SQL_ATTR_ROW_NUMBER) {
        if (value == nullptr) return NoValueBuffer("SQLGetStmtAttr", attribute);
        // The row number is stored at eight bytes as a signed value, not through StoreSlot.
        StoreInteger(value, kW64, stmt->rowsetFirstRowNumber);
        return SQL_SUCCESS;
    }
    if (attribute == SQL_ROWSET_SIZE) {
        if (value == nullptr) return NoValueBuffer("SQLGetStmtAttr", attribute);
        // This is the SQLExtendedFetch rowset size, which is separate from the ARD array size.
        StoreSlot(value, kW64, stmt->extendedRowsetSize);
        return SQL_SUCCESS;
    }
    DescAttr descAttr;
    if (DescFieldOf(attribute, descAttr)) {
        if (value == nullptr) return NoValueBuffer("SQLGetStmtAttr", attribute);
        Desc* desc = DescOf(stmt, descAttr.descType);
        // Reading into a local SQLINTEGER and widening afterwards fills all eight bytes of the
        // caller's SQLULEN.
        if (descAttr.field == SQL_DESC_BIND_TYPE) {
            // The descriptor field is an SQLINTEGER; the statement attribute is an SQLULEN.
            SQLINTEGER bindType = 0;
            SQLRETURN rc = descAttr.descType == kDescARD
                               ? _SQLGetARDField(desc, descAttr.field, &bindType, bufferLength, lengthPtr)
                               : _SQLGetAPDField(desc, descAttr.field, &bindType, bufferLength, lengthPtr);
            // The caller's buffer is written only when the field getter succeeds.
            if (rc == SQL_SUCCESS) StoreSlot(value, kW64, bindType);
            return SQL_SUCCESS;
        }
        // Other fields go straight into the caller's buffer in the descriptor's own width.
        switch (descAttr.descType) {
            case kDescARD: _SQLGetARDField(desc, descAttr.field, value, bufferLength, lengthPtr); break;
            case kDescAPD: _SQLGetAPDField(desc, descAttr.field, value, bufferLength, lengthPtr); break;
            case kDescIRD: _SQLGetIRDField(desc, descAttr.field, value, bufferLength, lengthPtr); break;
            default: _SQLGetIPDField(desc, descAttr.field, value, bufferLength, lengthPtr); break;
        }
        return SQL_SUCCESS;
    }
    if (const char* refusal = RefusedStmtAttr(attribute)) {
        if (value != nullptr && (attribute == SQL_ATTR_MAX_ROWS || attribute == SQL_ATTR_MAX_LENGTH)) {
            StoreInteger(value, kW64, 0);
        }
        ErrorPopup("%s", refusal);
        RefuseFeature(refusal);
    }
    const char* refusal = nullptr;
    // The handle is the address of a descriptor embedded in the Stmt, so it is valid only as long
    // as the Stmt.
    if (Desc* desc = DescHandleOf(stmt, attribute, &refusal)) {
        if (value == nullptr) return NoValueBuffer("SQLGetStmtAttr", attribute);
        StorePointer(value, desc);
        return SQL_SUCCESS;
    }
    // Reached when no list matched; raises HY092.
    ErrorPopup("SQLGetStmtAttr: Stmt attr - unknown %d", attribute);
    UnknownAttribute(attribute);
}

SQLRETURN SetStmtAttribute(Stmt* stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length, bool wide) {
    // These must come before StmtSlot, because both have slots there and must be set together.
    if (attribute == SQL_ATTR_CURSOR_TYPE || attribute == SQL_ATTR_CURSOR_SCROLLABLE) {
        return SetCursorKind(stmt, attribute, Low32(value), wide);
    }
    if (int32_t* slot = StmtSlot(stmt, attribute)) {
        // A query time-out of 0 takes the limit away again.
        *slot = Low32(value);
        return SQL_SUCCESS;
    }
    // The full pointer-width value is kept, since the descriptor fields include pointer attributes
    // such as the status and offset pointers.
    const intptr_t v = reinterpret_cast<intptr_t>(value);
    DescAttr descAttr;
    const bool isDescField = DescFieldOf(attribute, descAttr);
    // Both the SQLExtendedFetch rowset size and the ARD array size are range-checked. The
    // parameter set size, the APD array size, is not.
    const bool isRowsetSize = attribute == SQL_ROWSET_SIZE ||
                              (isDescField && descAttr.descType == kDescARD && descAttr.field == SQL_DESC_ARRAY_SIZE);
    // For example, a value of 0 appends HY024 and returns SQL_ERROR with nothing changed.
    if (isRowsetSize && !IsRowsetSize(v)) {
        AppendDiagRow(stmt->diag, wide ? "SQLSetStmtAttrW" : "SQLSetStmtAttr", "HY024", -1,
                      "Invalid attribute value");
        return SQL_ERROR;
    }
    // SQLExtendedFetch's rowset size is the statement's own; the ARD's array size is SQLFetch's.
    if (attribute == SQL_ROWSET_SIZE) {
        // The value fits int32_t because IsRowsetSize capped it at INT32_MAX.
        stmt->extendedRowsetSize = static_cast<int32_t>(v);
        return SQL_SUCCESS;
    }
    if (isDescField) {
        Desc* desc = DescOf(stmt, descAttr.descType);
        switch (descAttr.descType) {
            // Pointer fields receive the whole intptr_t value, and length is passed on unchanged.
            case kDescARD: _SQLSetARDField(desc, descAttr.field, v, length); break;
            case kDescAPD: _SQLSetAPDField(desc, descAttr.field, v, length); break;
            case kDescIRD: _SQLSetIRDField(desc, descAttr.field, v, length); break;
            default: _SQLSetIPDField(desc, descAttr.field, v, length); break;
        }
        return SQL_SUCCESS;
    }
    if (const char* refusal = RefusedStmtAttr(attribute)) {
        ErrorPopup("%s", refusal);
        RefuseFeature(refusal);
    }
    const char* refusal = nullptr;
    // Setting any descriptor handle is refused. The implicit row and parameter descriptors give
    // HY017, and the application descriptors give HY024.
    if (DescHandleOf(stmt, attribute, &refusal) != nullptr) {
        ErrorPopup("%s", refusal);
        if (attribute == SQL_ATTR_IMP_ROW_DESC || attribute == SQL_ATTR_IMP_PARAM_DESC) {
            RaiseDiag("HY017", "Invalid use of an automatically allocated descriptor handle: %s", refusal);
        }
        RaiseDiag("HY024", "Invalid attribute value: %s (the driver allocates no descriptors)", refusal);
    }
    // Attributes that applications written for another server's driver set on every statement.
    if (wide && (attribute == 1226 || attribute == 1227 || attribute == 1228)) return SQL_SUCCESS;
    if (wide) {
        ErrorPopup("SQLSetStmtAttrW : Stmt attr - unknown %d", attribute);
    } else {
        ErrorPopup("SQLSetStmtAttr: Stmt attr - unknown %d", attribute);
    }
    UnknownAttribute(attribute);
}

// The statement is unused. The name is always the fixed text "default".
SQLRETURN GetCursorNameText(Stmt*, SQLCHAR* name, SQLSMALLINT bufferLength, SQLSMALLINT* nameLengthPtr) {
    _SQLCopyCharData(name, bufferLength, LengthOut(nameLengthPtr), "default", -1);
    // This overwrites the length stored by the copy, so the reported length is always the 7
    // characters of "default", even when the buffer truncated it.
    if (nameLengthPtr != nullptr) *nameLengthPtr = 7;
    return SQL_SUCCESS;
}

// ---- Exported entry points ----

namespace {

// Logs under the caller's name and then runs the shared implementation. The narrow and wide entry
// points differ only here.
SQLRETURN GetConnectAttrEntry(Conn* conn, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                              SQLINTEGER* lengthPtr, bool wide) {
    ODBCLog(LOG_DEBUG,
            wide ? "SQLGetConnectAttrW, Attr: %d, DataPtr: %d, DataSize: %d"
                 : "SQLGetConnectAttr, Attr: %d, DataPtr: %d, DataSize: %d",
            attribute, LogId(value), bufferLength);
    return GetConnAttribute(conn, attribute, value, bufferLength, lengthPtr, wide);
}

// The wide flag is not passed on, so both forms store values identically.
SQLRETURN SetConnectAttrEntry(Conn* conn, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    ODBCLog(LOG_DEBUG, "SQLSetConnectAttr, Attr: %d, DataPtr: %d, DataSize: %d", attribute, LogId(value), length);
    return SetConnAttribute(conn, attribute, value, length);
}

SQLRETURN GetStmtAttrEntry(Stmt* stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                           SQLINTEGER* lengthPtr) {
    ODBCLog(LOG_DEBUG, "SQLGetStmtAttr, Attr: %d, DataPtr: %d, DataSize: %d", attribute, LogId(value),
            bufferLength);
    return GetStmtAttribute(stmt, attribute, value, bufferLength, lengthPtr);
}

SQLRETURN SetStmtAttrEntry(Stmt* stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length, bool wide) {
    ODBCLog(LOG_DEBUG,
            wide ? "SQLSetStmtAttrW, Attr: %d, DataPtr: %d, DataSize: %d"
                 : "SQLSetStmtAttr, Attr: %d, DataPtr: %d, DataSize: %d",
            attribute, LogId(value), length);
    return SetStmtAttribute(stmt, attribute, value, length, wide);
}

}  // namespace

// The buffer length and length pointer are unused because every environment value is a fixed-width
// integer.
KV7_EXPORT SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                                           SQLINTEGER*) {
    return EntryGuard<Env>("SQLGetEnvAttr", handle, [&](Env& env) {
        ODBCLog(LOG_DEBUG, "SQLGetEnvAttr called");
        return GetEnvAttribute(&env, attribute, value);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
    return EntryGuard<Env>("SQLSetEnvAttr", handle, [&](Env& env) {
        ODBCLog(LOG_DEBUG, "SQLSetEnvAttr called");
        return SetEnvAttribute(&env, attribute, value);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value,
                                               SQLINTEGER bufferLength, SQLINTEGER* lengthPtr) {
    return EntryGuard<Conn>("SQLGetConnectAttr", handle, [&](Conn& conn) {
        return GetConnectAttrEntry(&conn, attribute, value, bufferLength, lengthPtr, false);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value,
                                                SQLINTEGER bufferLength, SQLINTEGER* lengthPtr) {
    return EntryGuard<Conn>("SQLGetConnectAttrW", handle, [&](Conn& conn) {
        return GetConnectAttrEntry(&conn, attribute, value, bufferLength, lengthPtr, true);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value,
                                               SQLINTEGER length) {
    return EntryGuard<Conn>("SQLSetConnectAttr", handle, [&](Conn& conn) {
        return SetConnectAttrEntry(&conn, attribute, value, length);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value,
                                                SQLINTEGER length) {
    return EntryGuard<Conn>("SQLSetConnectAttrW", handle, [&](Conn& conn) {
        // The wide form logs its own line before the shared entry logs the narrow-named one.
        ODBCLog(LOG_DEBUG, "SQLSetConnectAttrW, Attr: %d, DataPtr: %d, DataSize: %d", attribute, LogId(value),
                length);
        return SetConnectAttrEntry(&conn, attribute, value, length);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value,
                                            SQLINTEGER bufferLength, SQLINTEGER* lengthPtr) {
    // Statement gets have no text attributes, so the narrow and wide forms share one path.
    return EntryGuard<Stmt>("SQLGetStmtAttr", handle, [&](Stmt& stmt) {
        return GetStmtAttrEntry(&stmt, attribute, value, bufferLength, lengthPtr);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value,
                                             SQLINTEGER bufferLength, SQLINTEGER* lengthPtr) {
    return EntryGuard<Stmt>("SQLGetStmtAttrW", handle, [&](Stmt& stmt) {
        ODBCLog(LOG_DEBUG, "SQLGetStmtAttrW, Attr: %d, DataPtr: %d, DataSize: %d", attribute, LogId(value),
                bufferLength);
        return GetStmtAttrEntry(&stmt, attribute, value, bufferLength, lengthPtr);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value,
                                            SQLINTEGER length) {
    return EntryGuard<Stmt>("SQLSetStmtAttr", handle, [&](Stmt& stmt) {
        return SetStmtAttrEntry(&stmt, attribute, value, length, false);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value,
                                             SQLINTEGER length) {
    return EntryGuard<Stmt>("SQLSetStmtAttrW", handle, [&](Stmt& stmt) {
        return SetStmtAttrEntry(&stmt, attribute, value, length, true);
    });
}

// The name and its length come from GetCursorNameText; the statement is only resolved by
// EntryGuard.
KV7_EXPORT SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT handle, SQLCHAR* name, SQLSMALLINT bufferLength,
                                              SQLSMALLINT* nameLengthPtr) {
    return EntryGuard<Stmt>("SQLGetCursorName", handle, [&](Stmt& stmt) {
        ODBCLog(LOG_DEBUG, "SQLGetCursorName called");
        return GetCursorNameText(&stmt, name, bufferLength, nameLengthPtr);
    });
}

// The name and its length are ignored.
KV7_EXPORT SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT handle, SQLCHAR*, SQLSMALLINT) {
    return EntryGuard<Stmt>("SQLSetCursorName", handle, [&](Stmt&) {
        ODBCLog(LOG_DEBUG, "SQLSetCursorName called");
        // The driver keeps one fixed cursor name; a new one is accepted and not kept.
        return SQLRETURN(SQL_SUCCESS);
    });
}
