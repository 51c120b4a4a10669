// The environment, connection and statement records whose addresses are the ODBC handles, and the
// steps that allocate and tear them down.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/strings.h"
#include "core/text_copy.h"
#include "core/descriptors.h"
#include "core/diag.h"
#include "core/live_handles.h"

struct Conn;
struct Metadata;  // the connection's data dictionary, held by the server client
struct Stmt;

// The state of a prepared text. It is Unsent while the statement has no result set to describe: after
// SQLPrepare, which sends nothing, and after a cursor close. A result-description call then runs a text
// that only reads (a text that may change data is described without a request, as one without result
// columns); a successful answer is kept (Answered) and the SQLExecute that follows hands it out instead
// of running the text again, as long as the connection has sent no other request since the answer came.
// A failure keeps it Unsent. None: SQLExecute runs the text.
enum class PendingRun : uint8_t { None, Unsent, Answered };

struct Env {
    uint16_t handleType = 1;
    Conn* conns = nullptr;      // connections in allocation order, linked through Conn::next/prev
    // Guards the list: a connection is freed under its own gate, not the environment's, so two
    // connections of one environment may leave it at the same time.
    std::mutex connsMutex;
    DiagArea diag;
    int32_t odbcVersion = 3;
    int32_t connectionPooling = 0;
    int32_t cpMatch = 0;
    int32_t outputNts = 1;
    OwnedGate gate;             // the calls on the environment take turns on it
};

struct Conn {
    uint16_t handleType = 2;
    int32_t accessMode = SQL_MODE_READ_ONLY;
    int32_t autoIpd = 0;
    int32_t asyncEnable = 0;
    int32_t autocommit = SQL_AUTOCOMMIT_ON;
    int32_t connectionTimeout = 0;
    int32_t loginTimeout = 0;
    int32_t metadataId = 0;
    int32_t odbcCursors = SQL_CUR_USE_DRIVER;
    int32_t quietMode = 0;
    int32_t txnIsolation = 0;
    int32_t maxRows = 0;
    int32_t queryTimeout = 0;
    NarrowText server;
    int32_t port = 0;
    NarrowText project;
    NarrowText uid;
    NarrowText pwd;
    // Statements in allocation order, linked through Stmt::next/prev. Every call that allocates or
    // frees one, or disconnects, holds the connection's gate (a statement's calls take that gate too),
    // so the list needs no lock of its own.
    Stmt* stmts = nullptr;
    DiagArea diag;
    Env* env = nullptr;         // null for a connection built without an environment
    Conn* next = nullptr;
    Conn* prev = nullptr;
    std::unique_ptr<Metadata> metadata;
    // Query requests that the connection's statements have sent: an answer kept for a later SQLExecute
    // is still that execution's answer only while no other request has gone out since it came.
    std::atomic<uint64_t> queriesSent{0};
    OwnedGate gate;             // the calls on the connection, its statements and their descriptors take turns on it
    // Built and destroyed where Metadata is complete. Every member has its own initial value.
    Conn();
    ~Conn();
};

struct Stmt {
    uint16_t handleType = 3;
    int32_t asyncEnable = 0;
    int32_t concurrency = SQL_CONCUR_READ_ONLY;
    int32_t cursorScrollable = 0;
    int32_t cursorSensitivity = 0;
    int32_t cursorType = SQL_CURSOR_FORWARD_ONLY;
    int32_t enableAutoIpd = 0;
    int32_t keysetSize = 0;
    int32_t metadataId = 0;
    int32_t noscan = 0;
    int32_t queryTimeout = 0;
    int32_t retrieveData = SQL_RD_ON;
    // SQLExtendedFetch's rowset size (SQL_ROWSET_SIZE), apart from the ARD's array size that SQLFetch and
    // SQLFetchScroll use (SQL_ATTR_ROW_ARRAY_SIZE): setting one never changes the other, so neither widens
    // the rowset written into buffers that the application sized for the other call.
    int32_t extendedRowsetSize = 1;
    // SQLGetData piece state.
    int32_t lastColumn = -1;
    int64_t lastRowNumber = -1;
    PieceState pieces;
    WideText sqlText;
    int32_t sqlTextLength = 0;
    uint8_t prepared = 0;
    bool preparedText = false;  // stored by SQLPrepare: it outlives a cursor close
    // Where the stored text stands between SQLPrepare and SQLExecute, so that it reaches the server once.
    PendingRun pendingRun = PendingRun::None;
    uint64_t keptAnswerStamp = 0;  // the connection's queriesSent when the kept (Answered) answer came
    // Row position: the 1-based number of the current rowset's first row (0 before the first fetch)
    // and the offset within that rowset of the row being fetched. The row's number and its index
    // into the installed result set follow from the two (rowIndex, currentRow).
    int64_t rowsetFirstRowNumber = 0;
    int64_t rowOffset = 0;
    int64_t rowCount = 0;
    Desc ard;
    Desc ird;
    Desc apd;
    Desc ipd;
    DiagArea diag;
    Conn* conn = nullptr;
    Stmt* next = nullptr;
    Stmt* prev = nullptr;

    // 1-based number of the row being fetched: 0 before the first fetch, one past the last row once
    // the cursor ran past the end.
    int64_t rowIndex() const { return rowsetFirstRowNumber + rowOffset; }
    // The 0-based index of row `number` (1-based) in the installed result set, -1 when it has no such row.
    int64_t rowAt(int64_t number) const {
        const int64_t index = number - 1;  // below 0 it compares as too large
        return ird.result != nullptr && static_cast<uint64_t>(index) < ird.result->rowCount() ? index : -1;
    }
    // The row being fetched, as an index into the installed result set; -1 when there is none.
    int64_t currentRow() const { return rowAt(rowIndex()); }
};

// Internal steps of allocation and teardown.
SQLRETURN AllocEnv(SQLHENV* output);
SQLRETURN AllocConnect(Env* env, SQLHDBC* output);
SQLRETURN AllocStmt(Conn* conn, SQLHSTMT* output);
SQLRETURN DisconnectConn(Conn* conn);
SQLRETURN FreeConn(Conn* conn);
SQLRETURN FreeStmt(Stmt* stmt);
SQLRETURN CloseStmt(Stmt* stmt);
SQLRETURN FreeEnv(Env* env);
