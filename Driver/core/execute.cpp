#include "core/execute.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "client/client_error.h"
#include "client/query_request.h"
#include "client/request_stop.h"
#include "client/response_reader.h"
#include "common/log.h"
#include "common/response.h"
#include "core/descriptors.h"
#include "core/diag.h"
#include "core/entry.h"
#include "core/handles.h"
#include "core/running_requests.h"

namespace {

bool BadText(const void* text, int32_t length) { return text == nullptr || (length <= 0 && length != SQL_NTS); }

// Posts why a text was refused, naming the argument: no text at all ("HY009"), or a length that
// cannot be ("HY090"). `prefix` starts the message.
void PostTextFault(Stmt* stmt, const char* function, const char* prefix, const void* text, int32_t length) {
    if (text == nullptr) {
        AppendDiagRow(stmt->diag, function, "HY009", -1, "%sbad params: StatementText is a null pointer",
                      prefix);
    } else {
        AppendDiagRow(stmt->diag, function, "HY090", -1,
                      "%sbad params: TextLength is %d, neither above 0 nor SQL_NTS", prefix, static_cast<int>(length));
    }
}

// A text given with its length may hold a NUL unit, which the stored text (read up to its first NUL)
// would silently end at: refused with its 1-based position. False after posting the record.
bool CheckNoNul(Stmt* stmt, const char16_t* text, int32_t length, const char* function) {
    if (length <= 0) return true;  // SQL_NTS: the text ends at its first NUL by definition
    const char16_t* end = text + length;
    const char16_t* nul = std::find(text, end, u'\0');
    if (nul == end) return true;
    AppendDiagRow(stmt->diag, function, "42000", -1,
                  "Syntax error or access violation: the SQL text holds a NUL character at position %d",
                  static_cast<int>(nul - text) + 1);
    return false;
}

// Stores a copy of the text as the statement's SQL after closing its cursor; `byPrepare` marks a
// prepared text, which is sent later. False (with an "HY001" record, the statement untouched) when the
// copy cannot be made.
bool StoreSQLText(Stmt* stmt, const char16_t* text, int32_t length, bool byPrepare) {
    WideText copy;
    try {
        CopySQLText(text, length, copy);
    } catch (const std::bad_alloc&) {
        AppendDiagRow(stmt->diag, "CopySQLText", "HY001", -1, "Memory allocation error");
        return false;
    }
    // The new text replaces whatever the old one still had to deliver to its SQLExecute.
    stmt->pendingRun = PendingRun::None;
    CloseStmt(stmt);
    stmt->sqlText = std::move(copy);
    stmt->sqlTextLength = length;
    stmt->prepared = 1;
    stmt->preparedText = byPrepare;
    stmt->pendingRun = byPrepare ? PendingRun::Unsent : PendingRun::None;
    return true;
}

// The record of a failed query: "HY008" when SQLCancel stopped it, "HYT00" when the application's query
// time-out expired, else the failure's text with its class: "08S01" when the connection to the server
// failed (refused, reset or closed before the whole answer had come), "28000" when the server refused the
// credentials, "HY001" when the answer did not fit in memory, "HY000" otherwise.
SQLRETURN PostQueryFailure(Stmt* stmt, const std::exception& failure, StopReason stopped) {
    const auto* client = dynamic_cast<const ClientError*>(&failure);
    if (stopped == StopReason::Canceled || (client != nullptr && client->kind == ClientFailure::Canceled)) {
        ODBCLog(LOG_ERROR, "The query was canceled: %s", failure.what());
        AppendDiagRow(stmt->diag, "_SQLExecStmtFromReq", "HY008", -1, "Operation canceled");
        return SQL_ERROR;
    }
    const bool timedOut =
        stopped == StopReason::TimedOut || (client != nullptr && client->kind == ClientFailure::TimedOut);
    if (timedOut && stmt->queryTimeout > 0) {
        ODBCLog(LOG_ERROR, "The query timed out: %s", failure.what());
        AppendDiagRow(stmt->diag, "_SQLExecStmtFromReq", "HYT00", -1,
                      "Timeout expired: the query did not finish within %d seconds",
                      static_cast<int>(stmt->queryTimeout));
        return SQL_ERROR;
    }
    if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) {
        ODBCLog(LOG_ERROR, "The answer to the query does not fit in memory");
        AppendDiagRow(stmt->diag, "_SQLExecStmtFromReq", "HY001", -1,
                      "Memory allocation error: the answer to the query does not fit in memory");
        return SQL_ERROR;
    }
    const char* state = "HY000";
    if (client != nullptr && client->kind == ClientFailure::Unreachable) state = "08S01";
    if (client != nullptr && client->kind == ClientFailure::LoginRefused) state = "28000";
    std::string text = std::string("The REST query request failed, the error message is: ") + failure.what();
    ODBCLog(LOG_ERROR, "%s", text.c_str());
    AppendDiagRow(stmt->diag, "_SQLExecStmtFromReq", state, -1, "%s", text.c_str());
    return SQL_ERROR;
}

}  // namespace

void CopySQLText(const char16_t* text, int32_t length, WideText& copy) {
    size_t n = 0;
    if (text != nullptr) n = length > 0 ? static_cast<size_t>(length) : WideLength(text);
    copy.reset(new char16_t[n + 1]);
    if (n > 0) std::memcpy(copy.get(), text, n * sizeof(char16_t));
    copy[n] = 0;
}

SQLRETURN _SQLExecStmtFromReq(Stmt* stmt) {
    ODBCLog(LOG_INFO, "================================================================");
    ODBCLog(LOG_INFO, "start exec the query: ");
    ODBCLogWide(LOG_INFO, stmt->sqlText.get());
    ODBCLog(LOG_DEBUG, "start to call rest api");
    // The query time-out bounds the whole call from here; SQLCancel from another thread stops it too.
    std::shared_ptr<RequestStop> stop;
    try {
        stop = std::make_shared<RequestStop>(stmt->queryTimeout);
        RunningRequest running(stmt, stop);
        Conn* conn = stmt->conn;
        conn->queriesSent.fetch_add(1, std::memory_order_relaxed);
        std::u16string_view sql = stmt->sqlText ? std::u16string_view(stmt->sqlText.get()) : std::u16string_view();
        int32_t ok = 0;
        // The answer is inflated and read while it is received, so neither the compressed body nor the
        // whole text nor a UTF-16 copy of it is ever held beside the result set.
        std::unique_ptr<SQLResponse> result =
            restQueryResult(sql, PropertyText(conn->server), conn->port, PropertyText(conn->uid),
                            PropertyText(conn->pwd), ok, *stop);
        ODBCLog(LOG_DEBUG, "received and uncompressed rest response:");
        ODBCLog(LOG_DEBUG, "parsed to SQLResponse");
        if (!result) throw std::runtime_error("the answer holds no result set");
        if (result->isException) throw std::runtime_error(NarrowString(result->exceptionMessage));
        InstallResultSet(stmt, result.release());
        ODBCLog(LOG_INFO, "Successfully done executing the query");
        return SQL_SUCCESS;
    } catch (const std::exception& e) {
        return PostQueryFailure(stmt, e, stop ? stop->reason() : StopReason::None);
    }
}

Description DescribePrepared(Stmt* stmt) {
    if (stmt->pendingRun != PendingRun::Unsent) return Description::Ready;
    // A text that may change data must not change it before it is executed: it is described as a
    // statement without result columns, and its SQLExecute runs it.
    if (!isReadingQuery(stmt->sqlText ? std::u16string_view(stmt->sqlText.get()) : std::u16string_view())) {
        ODBCLog(LOG_DEBUG, "The prepared statement is not a query: it is described without running it");
        return Description::NotACursor;
    }
    CancelableCall call(stmt);
    ODBCLog(LOG_DEBUG, "The prepared query runs now: its result is being described");
    // Only an answer is kept for the next SQLExecute. After a failure the text stays unsent: what failed
    // (a table not created yet, a server out of reach) may hold no longer when it is executed.
    if (_SQLExecStmtFromReq(stmt) != SQL_SUCCESS) return Description::Failed;
    stmt->pendingRun = PendingRun::Answered;
    stmt->keptAnswerStamp = stmt->conn->queriesSent.load(std::memory_order_relaxed);
    return Description::Ready;
}

SQLRETURN Execute(Stmt* stmt) {
    ODBCLog(LOG_DEBUG, "SQLExecute called on: %d", LogId(stmt));
    if (stmt->prepared != 1) {
        AppendDiagRow(stmt->diag, "SQLExecute", "HY010", -1, "No prepared stmt");
        return SQL_ERROR;
    }
    // The text already ran for a description call: that run is this execution, unless the connection
    // has sent another request since (which may have changed what the text reads). A stale answer is
    // dropped first, so that a failed run leaves none of it behind.
    PendingRun pending = stmt->pendingRun;
    stmt->pendingRun = PendingRun::None;
    if (pending == PendingRun::Answered) {
        if (stmt->conn->queriesSent.load(std::memory_order_relaxed) == stmt->keptAnswerStamp) return SQL_SUCCESS;
        ODBCLog(LOG_DEBUG, "The connection sent other requests since the prepared query was described: it runs again");
        stmt->rowsetFirstRowNumber = 0;
        stmt->rowOffset = 0;
        stmt->rowCount = 0;
        ClearIRD(stmt->ird);
    }
    return _SQLExecStmtFromReq(stmt);
}

SQLRETURN ExecDirectWide(Stmt* stmt, const char16_t* text, int32_t length) {
    ODBCLog(LOG_DEBUG, "SQLExecDirectW called on: %d", LogId(stmt));
    if (BadText(text, length)) {
        ErrorPopup("SQLExecDirect - bad params");
        PostTextFault(stmt, "SQLExecDirectW", "", text, length);
        return SQL_ERROR;
    }
    if (!CheckNoNul(stmt, text, length, "SQLExecDirectW")) return SQL_ERROR;
    if (!StoreSQLText(stmt, text, length, false)) return SQL_ERROR;
    // The run starts with empty diagnostics, as SQLExecute does.
    ClearDiagRows(stmt->diag);
    SQLRETURN rc = Execute(stmt);
    ODBCLog(LOG_DEBUG, "SQLExecDirectW exited on with %d", rc);
    return rc;
}

SQLRETURN PrepareWide(Stmt* stmt, const char16_t* text, int32_t length) {
    ODBCLog(LOG_DEBUG, "SQLPrepareW called on: %d", LogId(stmt));
    if (BadText(text, length)) {
        ErrorPopup("SQLPrepare - bad params");
        PostTextFault(stmt, "SQLPrepare", "SQLPrepare - ", text, length);
        return SQL_ERROR;
    }
    if (!CheckNoNul(stmt, text, length, "SQLPrepare")) return SQL_ERROR;
    if (!StoreSQLText(stmt, text, length, true)) return SQL_ERROR;
    ODBCLog(LOG_DEBUG, "The query being prepared is :");
    ODBCLogWide(LOG_DEBUG, stmt->sqlText.get());
    // Nothing is sent yet: SQLExecute runs the text, or a description call asked for before it.
    return SQL_SUCCESS;
}

SQLRETURN CloseCursor(Stmt* stmt) {
    ODBCLog(LOG_DEBUG, "SQLCloseCursor called");
    if (stmt->ird.result != nullptr) return CloseStmt(stmt);
    AppendDiagRow(stmt->diag, "SQLCloseCursor", "24000", -1, "Invalid cursor state");
    return SQL_ERROR;
}

WideText WidenSQLText(const char* text, int32_t length, int32_t& wideLength) {
    wideLength = length;
    if (text == nullptr) return nullptr;
    if (length <= 0 && length != SQL_NTS) return WideText(new char16_t[1]{0});  // not read: refused as given
    size_t bytes = length > 0 ? static_cast<size_t>(length) : std::strlen(text);
    size_t units = Utf8SizeAsUtf16(text, bytes);
    WideText wide(new char16_t[units + 1]);
    Utf8ToUtf16(text, bytes, wide.get(), units);
    wide[units] = 0;
    if (length > 0) wideLength = static_cast<int32_t>(units);
    return wide;
}

// ---- Exported entry points ----

// The calls that run a query count as running from their entry, before they wait for the statement's
// turn: SQLCancel from another thread meanwhile stops the request that they go on to send.
KV7_EXPORT SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT handle, SQLWCHAR* text, SQLINTEGER length) {
    CancelableCall call(handle);
    return EntryGuard<Stmt>("SQLExecDirectW", handle, [&](Stmt& stmt) {
        return ExecDirectWide(&stmt, reinterpret_cast<const char16_t*>(text), length);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLExecDirect(SQLHSTMT handle, SQLCHAR* text, SQLINTEGER length) {
    CancelableCall call(handle);
    return EntryGuard<Stmt>("SQLExecDirect", handle, [&](Stmt& stmt) {
        const char* narrow = reinterpret_cast<const char*>(text);
        ODBCLog(LOG_DEBUG, "SQLExecDirect called, strlen is %d, pTextLength is %d",
                narrow == nullptr ? 0
                : length == SQL_NTS ? static_cast<int>(std::strlen(narrow))
                                    : static_cast<int>(length > 0 ? length : 0),
                static_cast<int>(length));
        int32_t wideLength = length;
        WideText wide = WidenSQLText(narrow, length, wideLength);
        return ExecDirectWide(&stmt, wide.get(), wideLength);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLPrepareW(SQLHSTMT handle, SQLWCHAR* text, SQLINTEGER length) {
    return EntryGuard<Stmt>("SQLPrepareW", handle, [&](Stmt& stmt) {
        return PrepareWide(&stmt, reinterpret_cast<const char16_t*>(text), length);
    });
}

// Narrow clients (isql among them) prepare before they execute: the text is decoded and prepared as
// the wide call does.
KV7_EXPORT SQLRETURN SQL_API SQLPrepare(SQLHSTMT handle, SQLCHAR* text, SQLINTEGER length) {
    return EntryGuard<Stmt>("SQLPrepare", handle, [&](Stmt& stmt) {
        ODBCLog(LOG_DEBUG, "SQLPrepare called");
        int32_t wideLength = length;
        WideText wide = WidenSQLText(reinterpret_cast<const char*>(text), length, wideLength);
        return PrepareWide(&stmt, wide.get(), wideLength);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLExecute(SQLHSTMT handle) {
    CancelableCall call(handle);
    return EntryGuard<Stmt>("SQLExecute", handle, [&](Stmt& stmt) { return Execute(&stmt); });
}

KV7_EXPORT SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT handle) {
    return EntryGuard<Stmt>("SQLCloseCursor", handle, [&](Stmt& stmt) { return CloseCursor(&stmt); });
}

// Runs while another thread may be inside a call on the same statement, so it checks the handle
// without waiting for its turn and touches nothing of the statement: it stops the request that the
// statement is running, or the one that its running call sends next, and that call ends with "HY008".
// With no call running it does nothing.
KV7_EXPORT SQLRETURN SQL_API SQLCancel(SQLHSTMT handle) {
    return EntryGuard("SQLCancel", [&] {
        ODBCLog(LOG_INFO, "SQLCancel called");
        if (!IsLiveHandle(handle, kHandleStmt)) return entry::InvalidHandle("SQLCancel", handle);
        if (CancelRunningRequest(handle)) ODBCLog(LOG_INFO, "SQLCancel stopped the statement's running call");
        return SQLRETURN(SQL_SUCCESS);
    });
}

// The server runs every statement on its own and has no transactions, so a commit or a rollback has
// nothing to do and succeeds, as ODBC expects of such a driver (pyodbc commits when a connection
// used as a context manager closes).
KV7_EXPORT SQLRETURN SQL_API SQLEndTran(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT) {
    // Only an environment or a connection ends transactions.
    const int16_t kind = handleType == SQL_HANDLE_ENV || handleType == SQL_HANDLE_DBC ? handleType : -1;
    return EntryGuard("SQLEndTran", kind, handle, [&] {
        ODBCLog(LOG_DEBUG, "SQLEndTran called");
        return SQLRETURN(SQL_SUCCESS);
    });
}
