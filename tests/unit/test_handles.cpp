// Allocation, linking and teardown of environment, connection and statement handles.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "client/metadata.h"
#include "common/response.h"
#include "core/entry.h"
#include "core/handles.h"

namespace {

// Fixture that allocates an environment and one connection on it before each test and frees both
// after; statements made through NewStmt are mostly left for the connection's free to release, as
// the freed-connection case below shows it takes its statements with it.
struct HandlesTest : ::testing::Test {
    // dbc starts null so TearDown skips the connection free when SetUp fails before the connection
    // exists.
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    void SetUp() override {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    }
    // The connection is freed before the environment because an environment that still lists a
    // connection is refused, as EnvironmentWithConnectionsIsKept checks.
    void TearDown() override {
        if (dbc) {
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
        }
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    }
    // A handle is the driver's record pointer, so a static_cast reaches its fields directly; the
    // tests use this to inspect list links and attributes that the API does not expose.
    Conn* conn() { return static_cast<Conn*>(dbc); }
    // EXPECT rather than ASSERT because the helper returns a value; on failure it returns null and
    // the calling test goes on.
    SQLHSTMT NewStmt() {
        SQLHSTMT s = nullptr;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s), SQL_SUCCESS);
        return s;
    }
};

// Pins the initial state of each record kind: the tags 1, 2 and 3 on environment, connection and
// statement, the default version, access mode and cursor use, and the back pointers from statement
// to connection and from connection to environment.
TEST_F(HandlesTest, NewRecordsCarryTheirTagsAndInitialValues) {
    Env* e = static_cast<Env*>(env);
    EXPECT_EQ(e->handleType, 1);
    EXPECT_EQ(e->odbcVersion, 3);
    EXPECT_EQ(e->outputNts, 1);
    // With one connection allocated, the environment's list head is that connection.
    EXPECT_EQ(e->conns, conn());
    EXPECT_EQ(conn()->handleType, 2);
    EXPECT_EQ(conn()->accessMode, SQL_MODE_READ_ONLY);
    EXPECT_EQ(conn()->odbcCursors, SQL_CUR_USE_DRIVER);
    EXPECT_EQ(conn()->env, e);
    Stmt* s = static_cast<Stmt*>(NewStmt());
    EXPECT_EQ(s->handleType, 3);
    EXPECT_EQ(s->concurrency, SQL_CONCUR_READ_ONLY);
    EXPECT_EQ(s->retrieveData, SQL_RD_ON);
    EXPECT_EQ(s->lastColumn, -1);
    // Each statement holds its four descriptors by value, each tagged with its own kind and
    // pointing back at the statement; the ARD starts with an array size of 1 and automatic
    // allocation.
    EXPECT_EQ(s->ard.descType, kDescARD);
    EXPECT_EQ(s->ird.descType, kDescIRD);
    EXPECT_EQ(s->apd.descType, kDescAPD);
    EXPECT_EQ(s->ipd.descType, kDescIPD);
    EXPECT_EQ(s->ard.arraySize, 1);
    EXPECT_EQ(s->ard.allocType, SQL_DESC_ALLOC_AUTO);
    EXPECT_EQ(s->ard.stmt, s);
    EXPECT_EQ(s->conn, conn());
}

// Statements form a doubly linked list in allocation order, with the head held by the connection;
// freeing from the middle must splice the neighbours, and freeing the head must move the
// connection's head and clear the new head's prev link.
TEST_F(HandlesTest, StatementListKeepsAllocationOrderAcrossFrees) {
    Stmt* a = static_cast<Stmt*>(NewStmt());
    Stmt* b = static_cast<Stmt*>(NewStmt());
    Stmt* c = static_cast<Stmt*>(NewStmt());
    EXPECT_EQ(conn()->stmts, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    // Removing b from a→b→c leaves a→c, with c's prev pointing back at a.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, b), SQL_SUCCESS);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->prev, a);
    // Removing a, the head, leaves c as the head with no prev.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, a), SQL_SUCCESS);
    EXPECT_EQ(conn()->stmts, c);
    EXPECT_EQ(c->prev, nullptr);
}

// Walks SQLFreeStmt's options on a statement holding one ARD item and a one-row result set,
// checking what each option clears and what it leaves.
TEST_F(HandlesTest, FreeStmtOptions) {
    Stmt* s = static_cast<Stmt*>(NewStmt());
    // The ARD item is built and attached by hand so that SQL_UNBIND has something to remove.
    auto* item = new DescItem();
    InitARDItem(*item, 2);
    _SQLAttachARDItem(&s->ard, item);
    auto* rs = new SQLResponse();
    rs->columnMetas.push_back(newColumnMeta(u"a"));
    rs->appendRow({"1"});
    // The test never deletes rs after installing it; the SQL_DROP below is what clears it from the
    // IRD.
    InstallResultSet(s, rs);

    // SQL_RESET_PARAMS succeeds even with no parameters bound.
    EXPECT_EQ(SQLFreeStmt(s, SQL_RESET_PARAMS), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeStmt(s, SQL_UNBIND), SQL_SUCCESS);
    // Unbinding empties the ARD item list and resets its count to zero.
    EXPECT_EQ(s->ard.items, nullptr);
    EXPECT_EQ(s->ard.count, 0);
    EXPECT_NE(s->ird.result, nullptr);  // unbinding keeps the result set
    EXPECT_EQ(SQLFreeStmt(s, SQL_DROP), SQL_SUCCESS);  // closes, the statement stays allocated
    EXPECT_EQ(s->ird.result, nullptr);
    EXPECT_EQ(s->rowCount, 0);
    EXPECT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);  // nothing to close is fine
    // The handle is freed explicitly because SQL_DROP left it allocated.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s), SQL_SUCCESS);
}

// Disconnecting frees every statement and drops per-session state (server text and metadata),
// while the port and login timeout set by the caller survive for the next connect; a statement
// allocated afterwards becomes the only list head.
TEST_F(HandlesTest, DisconnectFreesStatementsAndKeepsAttributes) {
    NewStmt();
    NewStmt();
    conn()->port = 8080;
    // DupNarrow makes a heap copy, which the disconnect must release and set to null.
    conn()->server = DupNarrow("host");
    conn()->metadata.reset(new Metadata());
    conn()->loginTimeout = 7;
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(conn()->stmts, nullptr);
    EXPECT_EQ(conn()->server, nullptr);
    EXPECT_EQ(conn()->metadata, nullptr);
    EXPECT_EQ(conn()->port, 8080);
    EXPECT_EQ(conn()->loginTimeout, 7);
    Stmt* fresh = static_cast<Stmt*>(NewStmt());
    EXPECT_EQ(conn()->stmts, fresh);
}

// Each call passes a null handle, a handle of the wrong kind or an unknown handle type, or a null
// output pointer with no owner; none of them may append a diagnostic row to the valid connection.
TEST_F(HandlesTest, BadHandlesAreRefusedWithoutRecords) {
    SQLHANDLE out = reinterpret_cast<SQLHANDLE>(0x1);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, nullptr, &out), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, env, &out), SQL_INVALID_HANDLE);      // an Env is no connection
    // With no owning handle that could carry a record, a null output pointer for a new environment
    // gives SQL_ERROR instead of SQL_INVALID_HANDLE.
    EXPECT_EQ(SQLAllocEnv(nullptr), SQL_ERROR);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, env), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, nullptr), SQL_INVALID_HANDLE);
    // The unknown type 99 is refused even though dbc itself is valid.
    EXPECT_EQ(SQLFreeHandle(99, dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeStmt(dbc, SQL_CLOSE), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLDisconnect(nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeConnect(env), SQL_INVALID_HANDLE);
    EXPECT_TRUE(conn()->diag.rows.empty());
}

// When the input handle is valid but the request is not, the error goes on that input handle as
// one row with the listed state. The cases are an unsupported descriptor allocation, the unknown
// type 42, and a null output pointer for a connection or a statement.
TEST_F(HandlesTest, RefusedAllocationsSayWhyOnTheOwningHandle) {
    SQLHANDLE out = reinterpret_cast<SQLHANDLE>(0x1);
    const struct {
        SQLSMALLINT type;
        SQLHANDLE input;
        SQLHANDLE* output;
        DiagArea* area;
        const char* state;
    } cases[] = {
        {SQL_HANDLE_DESC, dbc, &out, &conn()->diag, "HYC00"},
        {42, dbc, &out, &conn()->diag, "HY092"},
        {SQL_HANDLE_DBC, env, nullptr, &static_cast<Env*>(env)->diag, "HY009"},
        {SQL_HANDLE_STMT, dbc, nullptr, &conn()->diag, "HY009"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(SQLAllocHandle(c.type, c.input, c.output), SQL_ERROR);
        // Three cases share the connection's area yet each expects exactly one row, so every
        // SQLAllocHandle call clears earlier rows before adding its own; ASSERT stops before
        // indexing an empty list.
        ASSERT_EQ(c.area->rows.size(), 1u);
        EXPECT_STREQ(c.area->rows[0].sqlState, c.state);
    }
}

// Descriptors live inside their statement, so freeing one through SQLFreeHandle fails with
// SQL_ERROR and leaves its tag intact.
TEST_F(HandlesTest, DescriptorHandlesAreNeverFreed) {
    Stmt* s = static_cast<Stmt*>(NewStmt());
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, &s->ipd), SQL_ERROR);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, &s->ard), SQL_ERROR);
    EXPECT_EQ(s->ipd.descType, kDescIPD);
}

// SQLFreeEnv refuses while the connection list is non-empty and leaves the list unchanged;
// TearDown then frees the connection first, so the environment can go.
TEST_F(HandlesTest, EnvironmentWithConnectionsIsKept) {
    EXPECT_EQ(SQLFreeEnv(env), SQL_ERROR);
    EXPECT_EQ(static_cast<Env*>(env)->conns, conn());
}

// A Conn built on the stack has no environment; FreeConn still runs its disconnect step, releasing
// the server text, and then returns SQL_ERROR, so the object ends at scope exit as usual.
TEST(Handles, ConnectionWithoutEnvironmentStaysAllocated) {
    Conn conn;
    conn.server = DupNarrow("x");
    EXPECT_EQ(FreeConn(&conn), SQL_ERROR);
    EXPECT_EQ(conn.server, nullptr);  // the disconnect work was done
}

// Four threads each make 200 connection and statement pairs on one environment and free the
// connection, which takes its statement with it. The environment's list must then be empty and the
// environment freeable, which holds only if concurrent linking and unlinking keep the list
// consistent.
TEST(Handles, ConcurrentAllocationKeepsTheListsWhole) {
    SQLHENV env;
    ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([env] {
            for (int i = 0; i < 200; ++i) {
                SQLHDBC dbc;
                SQLHSTMT stmt;
                // An ASSERT failure here returns from the lambda only, ending that thread's loop
                // while the others run on.
                ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
                ASSERT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
                ASSERT_EQ(SQLFreeConnect(dbc), SQL_SUCCESS);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(static_cast<Env*>(env)->conns, nullptr);
    EXPECT_EQ(SQLFreeEnv(env), SQL_SUCCESS);
}

}  // namespace

namespace {

// A caller without a Driver Manager may pass a handle that it has freed, or one of another kind (a
// descriptor where a statement belongs, a statement where a connection belongs): every entry answers
// SQL_INVALID_HANDLE without reading or writing through it (the sanitizer build proves that nothing
// is touched, freed memory included).
TEST(HostileHandles, FreedAndForeignHandlesAreInvalidEverywhere) {
    SQLHENV env = nullptr, goneEnv = nullptr;
    SQLHDBC dbc = nullptr, goneDbc = nullptr;
    SQLHSTMT hstmt = nullptr, goneStmt = nullptr, stmtOfGoneDbc = nullptr;
    // Every kind is made live, plus spares that are freed below: goneStmt is freed directly and
    // stmtOfGoneDbc goes away with its connection, so both ways a statement can die are covered.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &hstmt), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &goneStmt), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &goneDbc), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, goneDbc, &stmtOfGoneDbc), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &goneEnv), SQL_SUCCESS);
    Stmt* s = static_cast<Stmt*>(hstmt);
    // The IRD address is taken before its statement is freed, giving a descriptor pointer into
    // freed memory.
    SQLHDESC goneDesc = &static_cast<Stmt*>(goneStmt)->ird;
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, goneStmt), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, goneDbc), SQL_SUCCESS);  // frees its statement too
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, goneEnv), SQL_SUCCESS);

    // Each handle is tagged with the kind it is valid as; the freed handles and null get 0, which
    // matches no entry, so every entry is tried on them.
    const struct {
        const char* name;
        SQLHANDLE handle;
        int16_t kind;  // the kind it is valid as, 0 for none
    } handles[] = {
        {"ARD", &s->ard, kHandleDesc},
        {"IRD", &s->ird, kHandleDesc},
        {"APD", &s->apd, kHandleDesc},
        {"IPD", &s->ipd, kHandleDesc},
        {"statement", hstmt, kHandleStmt},
        {"connection", dbc, kHandleConn},
        {"environment", env, kHandleEnv},
        {"freed statement", goneStmt, 0},
        {"statement of a freed connection", stmtOfGoneDbc, 0},
        {"freed connection", goneDbc, 0},
        {"freed environment", goneEnv, 0},
        {"descriptor of a freed statement", goneDesc, 0},
        {"null", nullptr, 0},
    };
    // Output targets for the entries that need them; the lambdas capture them by reference, and
    // they outlive every call.
    SQLINTEGER value = 0;
    SQLCHAR state[6];
    SQLCHAR text[64];
    SQLSMALLINT length = 0;
    SQLSMALLINT columns = 0;
    // Each entry names the one handle kind it accepts, so live handles are also tried on
    // wrong-kind entries, such as SQLFetch on the connection or SQLDisconnect on a statement.
    const struct {
        const char* name;
        int16_t kind;  // the kind of handle it takes
        std::function<SQLRETURN(SQLHANDLE)> call;
    } entries[] = {
        {"SQLFreeHandle(ENV)", kHandleEnv, [](SQLHANDLE h) { return SQLFreeHandle(SQL_HANDLE_ENV, h); }},
        {"SQLFreeHandle(DBC)", kHandleConn, [](SQLHANDLE h) { return SQLFreeHandle(SQL_HANDLE_DBC, h); }},
        {"SQLFreeHandle(STMT)", kHandleStmt, [](SQLHANDLE h) { return SQLFreeHandle(SQL_HANDLE_STMT, h); }},
        {"SQLFreeHandle(DESC)", kHandleDesc, [](SQLHANDLE h) { return SQLFreeHandle(SQL_HANDLE_DESC, h); }},
        {"SQLFreeEnv", kHandleEnv, [](SQLHANDLE h) { return SQLFreeEnv(h); }},
        {"SQLFreeConnect", kHandleConn, [](SQLHANDLE h) { return SQLFreeConnect(h); }},
        {"SQLAllocHandle(DBC)", kHandleEnv,
         [](SQLHANDLE h) { SQLHANDLE out; return SQLAllocHandle(SQL_HANDLE_DBC, h, &out); }},
        {"SQLAllocHandle(STMT)", kHandleConn,
         [](SQLHANDLE h) { SQLHANDLE out; return SQLAllocHandle(SQL_HANDLE_STMT, h, &out); }},
        {"SQLGetEnvAttr", kHandleEnv,
         [&](SQLHANDLE h) { return SQLGetEnvAttr(h, SQL_ATTR_ODBC_VERSION, &value, 0, nullptr); }},
        {"SQLSetConnectAttr", kHandleConn,
         [](SQLHANDLE h) { return SQLSetConnectAttr(h, SQL_ATTR_AUTOCOMMIT, nullptr, 0); }},
        {"SQLDisconnect", kHandleConn, [](SQLHANDLE h) { return SQLDisconnect(h); }},
        {"SQLEndTran", kHandleConn, [](SQLHANDLE h) { return SQLEndTran(SQL_HANDLE_DBC, h, SQL_COMMIT); }},
        {"SQLFreeStmt", kHandleStmt, [](SQLHANDLE h) { return SQLFreeStmt(h, SQL_CLOSE); }},
        {"SQLExecDirect", kHandleStmt,
         [](SQLHANDLE h) { return SQLExecDirect(h, (SQLCHAR*)"SELECT 1", SQL_NTS); }},
        {"SQLNumResultCols", kHandleStmt, [&](SQLHANDLE h) { return SQLNumResultCols(h, &columns); }},
        {"SQLFetch", kHandleStmt, [](SQLHANDLE h) { return SQLFetch(h); }},
        {"SQLMoreResults", kHandleStmt, [](SQLHANDLE h) { return SQLMoreResults(h); }},
        {"SQLCancel", kHandleStmt, [](SQLHANDLE h) { return SQLCancel(h); }},
        {"SQLGetDescField", kHandleDesc,
         [&](SQLHANDLE h) { return SQLGetDescField(h, 0, SQL_DESC_COUNT, &columns, 0, nullptr); }},
        {"SQLGetDiagRec(ENV)", kHandleEnv,
         [&](SQLHANDLE h) { return SQLGetDiagRec(SQL_HANDLE_ENV, h, 1, state, &value, text, 64, &length); }},
        {"SQLGetDiagRec(DBC)", kHandleConn,
         [&](SQLHANDLE h) { return SQLGetDiagRec(SQL_HANDLE_DBC, h, 1, state, &value, text, 64, &length); }},
        {"SQLGetDiagRec(STMT)", kHandleStmt,
         [&](SQLHANDLE h) { return SQLGetDiagRec(SQL_HANDLE_STMT, h, 1, state, &value, text, 64, &length); }},
        {"SQLGetDiagField(DESC)", kHandleDesc,
         [&](SQLHANDLE h) { return SQLGetDiagField(SQL_HANDLE_DESC, h, 0, SQL_DIAG_NUMBER, &value, 0, nullptr); }},
    };
    // A matching kind is skipped because a valid call would change live state; SQLFreeHandle(DBC)
    // on dbc, for one, would free it. Of the 23 entries, each descriptor meets 20, the statement
    // 15, the connection 16, the environment 18, and the six kind-0 handles all 23.
    for (const auto& bad : handles) {
        for (const auto& entry : entries) {
            if (entry.kind == bad.kind) continue;  // a valid call, not a hostile one
            EXPECT_EQ(entry.call(bad.handle), SQL_INVALID_HANDLE) << entry.name << " on " << bad.name;
        }
    }
    // The live handles are as they were.
    EXPECT_EQ(static_cast<Conn*>(dbc)->stmts, s);
    // Only hstmt remains on dbc once goneStmt was unlinked, so it has no successor; a wrong-kind
    // call that linked or freed anything would show here.
    EXPECT_EQ(s->next, nullptr);
    EXPECT_EQ(static_cast<Env*>(env)->conns, dbc);
    EXPECT_EQ(s->ard.descType, kDescARD);
    // Freeing dbc releases hstmt with it, after which env has no connections and can be freed.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

}  // namespace
