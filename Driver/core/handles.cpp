// Allocation, disconnect and teardown of the three handle kinds.
#include "core/handles.h"

#include <memory>

#include "client/metadata.h"
#include "common/log.h"
#include "common/response.h"
#include "core/entry.h"

SQLRETURN AllocEnv(SQLHENV* output) {
    if (output == nullptr) {
        ErrorPopup("SQLAllocEnv - bad params");
        return SQL_ERROR;
    }
    *output = nullptr;
    std::unique_ptr<Env> env(new Env());
    RegisterHandle(env.get(), SQL_HANDLE_ENV, env->gate.get());
    *output = env.release();
    return SQL_SUCCESS;
}

SQLRETURN AllocConnect(Env* env, SQLHDBC* output) {
    if (output == nullptr) {
        ErrorPopup("SQLAllocConnect - bad params");
        RaiseDiag("HY009", "Invalid use of null pointer: no place for the new connection handle");
    }
    *output = nullptr;
    std::unique_ptr<Conn> owned(new Conn());
    Conn* conn = owned.get();
    conn->env = env;
    RegisterHandle(conn, SQL_HANDLE_DBC, conn->gate.get());
    owned.release();
    {
        std::lock_guard<std::mutex> lock(env->connsMutex);
        if (env->conns == nullptr) {
            env->conns = conn;
        } else {
            Conn* last = env->conns;
            while (last->next != nullptr) last = last->next;
            last->next = conn;
            conn->prev = last;
        }
    }
    *output = conn;
    return SQL_SUCCESS;
}

SQLRETURN AllocStmt(Conn* conn, SQLHSTMT* output) {
    if (output == nullptr) {
        ErrorPopup("SQLAllocStmt - bad params");
        RaiseDiag("HY009", "Invalid use of null pointer: no place for the new statement handle");
    }
    *output = nullptr;
    std::unique_ptr<Stmt> owned(new Stmt());
    Stmt* stmt = owned.get();
    InitARD(stmt->ard, stmt);
    InitAPD(stmt->apd, stmt);
    InitIRD(stmt->ird, stmt);
    InitIPD(stmt->ipd, stmt);
    stmt->conn = conn;
    // The statement and its descriptors take turns with their connection.
    try {
        RegisterHandle(stmt, SQL_HANDLE_STMT, conn->gate.get());
        for (const Desc* desc : {&stmt->ard, &stmt->ird, &stmt->apd, &stmt->ipd}) {
            RegisterHandle(desc, SQL_HANDLE_DESC, conn->gate.get());
        }
    } catch (...) {
        UnregisterHandles({stmt, &stmt->ard, &stmt->ird, &stmt->apd, &stmt->ipd});
        throw;
    }
    owned.release();
    if (conn->stmts == nullptr) {
        conn->stmts = stmt;
    } else {
        Stmt* last = conn->stmts;
        while (last->next != nullptr) last = last->next;
        last->next = stmt;
        stmt->prev = last;
    }
    *output = stmt;
    ODBCLog(LOG_DEBUG, "New stmt: %d", LogId(stmt));
    return SQL_SUCCESS;
}

SQLRETURN CloseStmt(Stmt* stmt) {
    // Every close puts the position back before the first row.
    stmt->rowsetFirstRowNumber = 0;
    stmt->rowOffset = 0;
    // Between a description of a prepared text and the SQLExecute that follows the application has no
    // cursor of its own: what the statement holds is the answer of the run that described the text,
    // and that SQLExecute hands it out. A close in between (PHP closes after describing, before
    // executing) keeps it, so that the text reaches the server once.
    if (stmt->pendingRun == PendingRun::Answered) {
        stmt->lastColumn = -1;
        return SQL_SUCCESS;
    }
    // Closing the cursor of a prepared text leaves it prepared: the application executes it again
    // (ruby-odbc closes before every execution) or describes it, which runs a query as before its first
    // execution. A text run directly goes with its cursor.
    if (!stmt->preparedText) {
        stmt->sqlText.reset();
        stmt->sqlTextLength = 0;
        stmt->prepared = 0;
    }
    stmt->pendingRun = stmt->preparedText ? PendingRun::Unsent : PendingRun::None;
    stmt->rowCount = 0;
    ClearIRD(stmt->ird);
    return SQL_SUCCESS;
}

SQLRETURN FreeStmt(Stmt* stmt) {
    ClearDiagRows(stmt->diag);
    Conn* conn = stmt->conn;
    if (conn == nullptr) return SQL_ERROR;
    if (stmt->prev != nullptr) {
        stmt->prev->next = stmt->next;
    } else {
        conn->stmts = stmt->next;
    }
    if (stmt->next != nullptr) stmt->next->prev = stmt->prev;
    UnregisterHandles({stmt, &stmt->ard, &stmt->ird, &stmt->apd, &stmt->ipd});
    stmt->pendingRun = PendingRun::None;  // nothing is kept for an execution any more
    CloseStmt(stmt);
    ResetARD(stmt->ard);
    ResetAPD(stmt->apd);
    delete stmt;
    return SQL_SUCCESS;
}

SQLRETURN DisconnectConn(Conn* conn) {
    conn->server.reset();
    conn->project.reset();
    conn->uid.reset();
    conn->pwd.reset();
    while (conn->stmts != nullptr) FreeStmt(conn->stmts);
    conn->metadata.reset();
    return SQL_SUCCESS;
}

SQLRETURN FreeConn(Conn* conn) {
    ClearDiagRows(conn->diag);
    DisconnectConn(conn);
    Env* env = conn->env;
    if (env == nullptr) return SQL_ERROR;
    {
        std::lock_guard<std::mutex> lock(env->connsMutex);
        if (conn->prev != nullptr) {
            conn->prev->next = conn->next;
        } else {
            env->conns = conn->next;
        }
        if (conn->next != nullptr) conn->next->prev = conn->prev;
    }
    UnregisterHandles({conn});
    delete conn;
    return SQL_SUCCESS;
}

SQLRETURN FreeEnv(Env* env) {
    ClearDiagRows(env->diag);
    {
        std::lock_guard<std::mutex> lock(env->connsMutex);
        if (env->conns != nullptr) {
            // Freeing it now would leave every remaining connection with a dangling owner.
            ErrorPopup("SQLFreeEnv - the environment still has connections");
            RaiseDiag("HY010", "Function sequence error: the environment still has connections");
        }
    }
    UnregisterHandles({env});
    delete env;
    return SQL_SUCCESS;
}

// ---- Exported entry points ----

Conn::Conn() = default;
Conn::~Conn() = default;

namespace {

// The record that a new handle belongs to, which the entry guard has found live and of its kind; its
// diagnostics are emptied as every call's are.
template <class Record>
Record* ParentRecord(SQLHANDLE input) {
    Record* record = static_cast<Record*>(input);
    ClearDiagRows(record->diag);
    return record;
}

SQLRETURN AllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
    ODBCLog(LOG_DEBUG, "SQLAllocHandle called");
    switch (type) {
        case SQL_HANDLE_ENV:
            ODBCLog(LOG_DEBUG, "SQLAllocEnv called");
            return AllocEnv(output);
        case SQL_HANDLE_DBC: {
            ODBCLog(LOG_DEBUG, "SQLAllocConnect called");
            return AllocConnect(ParentRecord<Env>(input), output);
        }
        case SQL_HANDLE_STMT: {
            ODBCLog(LOG_DEBUG, "SQLAllocStmt called");
            return AllocStmt(ParentRecord<Conn>(input), output);
        }
        case SQL_HANDLE_DESC:
            ErrorPopup("SQLAllocHandle - Explicit descriptor requested - not supported");
            ParentRecord<Conn>(input);
            RefuseFeature("descriptors allocated by the application",
                          "use the statement's own descriptors (SQL_ATTR_APP_ROW_DESC)");
        default:
            ParentRecord<Conn>(input);
            RaiseDiag("HY092", "Invalid attribute/option identifier: handle type %d", type);
    }
}

// The entry guard has found `handle` live and of kind `type`.
SQLRETURN FreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    ODBCLog(LOG_INFO, "SQLFreeHandle called, Handle Type: %d, Handle: %d", type, LogId(handle));
    switch (type) {
        case SQL_HANDLE_ENV: return FreeEnv(static_cast<Env*>(handle));
        case SQL_HANDLE_DBC: return FreeConn(static_cast<Conn*>(handle));
        case SQL_HANDLE_STMT: return FreeStmt(static_cast<Stmt*>(handle));
        default:
            // A descriptor handle is the address of a header embedded in its statement: never freed.
            ErrorPopup("SQLFreeHandle called for descriptor");
            RaiseDiag("HY017", "Invalid use of an automatically allocated descriptor handle: it belongs to its "
                               "statement and is freed with it");
    }
}

SQLRETURN FreeStmtOption(Stmt* stmt, SQLUSMALLINT option) {
    ODBCLog(LOG_INFO, "SQLFreeStmt called, %d with option %d", LogId(stmt), option);
    switch (option) {
        case SQL_UNBIND:
            ODBCLog(LOG_DEBUG, "SQLFreeStmt called for Col bindings");
            return static_cast<SQLRETURN>(ResetARD(stmt->ard));
        case SQL_RESET_PARAMS:
            ODBCLog(LOG_DEBUG, "SQLFreeStmt called for params");
            return static_cast<SQLRETURN>(ResetAPD(stmt->apd));
        default:
            ODBCLog(LOG_DEBUG, "SQLFreeStmt called for Result");
            return CloseStmt(stmt);
    }
}

}  // namespace

KV7_EXPORT SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
    // A failure is reported on the handle that the new one would belong to.
    const int16_t parent = type == SQL_HANDLE_DBC ? kHandleEnv : type == SQL_HANDLE_ENV ? 0 : kHandleConn;
    return EntryGuard("SQLAllocHandle", parent, input, [&] { return AllocHandle(type, input, output); });
}

KV7_EXPORT SQLRETURN SQL_API SQLAllocEnv(SQLHENV* output) {
    return EntryGuard("SQLAllocEnv", [&] {
        ODBCLog(LOG_DEBUG, "SQLAllocEnv called");
        return AllocEnv(output);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLAllocConnect(SQLHENV handle, SQLHDBC* output) {
    return EntryGuard<Env>("SQLAllocConnect", handle, [&](Env& env) {
        ODBCLog(LOG_DEBUG, "SQLAllocConnect called");
        return AllocConnect(&env, output);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLAllocStmt(SQLHDBC handle, SQLHSTMT* output) {
    return EntryGuard<Conn>("SQLAllocStmt", handle, [&](Conn& conn) {
        ODBCLog(LOG_DEBUG, "SQLAllocStmt called");
        return AllocStmt(&conn, output);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC handle) {
    return EntryGuard<Conn>("SQLDisconnect", handle, [&](Conn& conn) {
        ODBCLog(LOG_INFO, "SQLDisconnect called");
        SQLRETURN rc = DisconnectConn(&conn);
        ODBCLog(LOG_DEBUG, "SQLDisconnect exited");
        return rc;
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLFreeConnect(SQLHDBC handle) {
    return EntryGuard<Conn>("SQLFreeConnect", handle, Records::Keep, [&](Conn& conn) {
        ODBCLog(LOG_INFO, "SQLFreeConnect called");
        SQLRETURN rc = FreeConn(&conn);
        ODBCLog(LOG_DEBUG, "SQLFreeConnect Exited");
        return rc;
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLFreeEnv(SQLHENV handle) {
    return EntryGuard<Env>("SQLFreeEnv", handle, [&](Env& env) {
        ODBCLog(LOG_INFO, "SQLFreeEnv called");
        return FreeEnv(&env);
    });
}

KV7_EXPORT SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    return EntryGuard("SQLFreeHandle", type, handle, [&] { return FreeHandle(type, handle); });
}

KV7_EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT handle, SQLUSMALLINT option) {
    return EntryGuard<Stmt>("SQLFreeStmt", handle, [&](Stmt& stmt) { return FreeStmtOption(&stmt, option); });
}
