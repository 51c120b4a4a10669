// The one error path: whatever fails below an entry point reaches the application as a status record
// on the handle of the call.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <new>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/entry.h"
#include "core/handles.h"
#include "handle_fixture.h"

namespace {

// Runs each test body through EntryGuard on the fixture's statement handle, so every check reads
// the records that the guard leaves in that statement's diagnostic area.
struct EntryTest : HandleFixture {
    // The area where the guard posts for calls made on hstmt; each test inspects it after the
    // guarded call.
    DiagArea& Area() { return stmt()->diag; }
    // Wraps any body as the entry point "SQLTestCall". That name is what the tests expect both in
    // lastFunction and in the general "SQLTestCall failed" text.
    SQLRETURN Guarded(const std::function<SQLRETURN()>& body) {
        // The lambda ignores the Stmt& the guard passes and captures body by reference, which
        // holds because EntryGuard returns before Guarded does.
        return EntryGuard<Stmt>("SQLTestCall", hstmt, [&](Stmt&) { return body(); });
    }
};

// Each way a body can fail maps to one record. A std::runtime_error("disk on fire") becomes HY000
// carrying its own text, while std::bad_alloc becomes HY001 with a fixed text. A DiagError keeps
// its own return code, so 01004 comes back as SQL_SUCCESS_WITH_INFO, not SQL_ERROR.
TEST_F(EntryTest, EveryFailureBelowTheEntryBecomesOneRecord) {
    // rc is the code the guard must return. state and text are the single record's SQLSTATE and
    // its message after kDiagPrefix.
    const struct {
        const char* what;
        std::function<SQLRETURN()> body;
        SQLRETURN rc;
        const char* state;
        const char* text;
    } cases[] = {
        {"raised", [] () -> SQLRETURN { RaiseDiag("22018", "Invalid character value: %s", "x1"); },
         SQL_ERROR, "22018", "Invalid character value: x1"},
        {"raised with its own code",
         [] () -> SQLRETURN { throw DiagError("01004", "String data, right truncated", SQL_SUCCESS_WITH_INFO); },
         SQL_SUCCESS_WITH_INFO, "01004", "String data, right truncated"},
        {"refused", [] () -> SQLRETURN { RefuseFeature("this", "do that"); }, SQL_ERROR, "HYC00",
         "Optional feature not implemented: this; do that"},
        {"out of memory", [] () -> SQLRETURN { throw std::bad_alloc(); }, SQL_ERROR, "HY001",
         "Memory allocation error"},
        {"other exception", [] () -> SQLRETURN { throw std::runtime_error("disk on fire"); }, SQL_ERROR, "HY000",
         "disk on fire"},
        // A log line is no record: the failure that only logs gets the general record.
        {"logged only",
         [] {
             // ErrorPopup only logs. The guard sees SQL_ERROR with no record posted and supplies
             // the general HY000 one.
             ErrorPopup("SQLTestCall - bad params");
             return SQLRETURN(SQL_ERROR);
         },
         SQL_ERROR, "HY000", "General error: SQLTestCall failed"},
        {"no reason at all", [] { return SQLRETURN(SQL_ERROR); }, SQL_ERROR, "HY000",
         "General error: SQLTestCall failed"},
    };
    // Every case runs on the same statement, so each round starts by putting a stale row back.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A warning row from an earlier call. The one-row check below shows the guard drops it
        // instead of appending after it.
        AppendDiagRow(Area(), "SQLFetch", "01000", -1, "earlier");
        EXPECT_EQ(Guarded(c.body), c.rc);
        ASSERT_EQ(Area().rows.size(), 1u);
        EXPECT_STREQ(Area().rows[0].sqlState, c.state);
        // The message is kDiagPrefix followed by the case text. For example, RaiseDiag's "%s"
        // format with "x1" gives "Invalid character value: x1".
        EXPECT_EQ(Area().rows[0].messageText, std::string(kDiagPrefix) + c.text);
        // The guard records the entry name it was given, even when the body raised before doing
        // anything.
        EXPECT_STREQ(Area().lastFunction, "SQLTestCall");
    }
}

// The guard adds the general record only when the call fails and no record was posted. A success
// after a log line stays recordless, and a body's own 24000 record is not joined by HY000.
TEST_F(EntryTest, ASuccessAndARecordedFailureGetNothingMore) {
    EXPECT_EQ(Guarded([] {
                  ErrorPopup("logged only");
                  return SQLRETURN(SQL_SUCCESS);
              }),
              SQL_SUCCESS);
    // A log line alone does not post, so the area stays empty on success.
    EXPECT_TRUE(Area().rows.empty());
    EXPECT_EQ(Guarded([this] {
                  ErrorPopup("logged only");
                  // The body posts on the statement's area itself, which is what keeps the guard
                  // from adding its fallback.
                  AppendDiagRow(Area(), "SQLTestCall", "24000", -1, "Invalid cursor state");
                  return SQLRETURN(SQL_ERROR);
              }),
              SQL_ERROR);
    // Exactly one row: the body's own, with nothing added after it.
    ASSERT_EQ(Area().rows.size(), 1u);
    EXPECT_STREQ(Area().rows[0].sqlState, "24000");
}

// A null handle, a connection passed as a statement, and a statement passed as a descriptor all
// return SQL_INVALID_HANDLE. The body's RaiseDiag is never posted anywhere, since no handle of the
// right kind exists to carry it.
TEST_F(EntryTest, AMissingOrForeignHandleGetsNoRecord) {
    auto fail = [] () -> SQLRETURN { RaiseDiag("HY000", "never posted"); };
    EXPECT_EQ(EntryGuard("SQLTestCall", kHandleStmt, nullptr, fail), SQL_INVALID_HANDLE);
    // dbc is a live handle but not a statement, so the kind check rejects it just as it rejects
    // null.
    EXPECT_EQ(EntryGuard("SQLTestCall", kHandleStmt, dbc, fail), SQL_INVALID_HANDLE);
    EXPECT_EQ(EntryGuard("SQLTestCall", kHandleDesc, hstmt, fail), SQL_INVALID_HANDLE);
    EXPECT_TRUE(conn()->diag.rows.empty());
    EXPECT_TRUE(Area().rows.empty());
}

// Every export that fails on a live handle says why on that handle. The table names each export of
// the library once; those that cannot fail on a live handle are listed apart.
TEST_F(EntryTest, EveryExportThatFailsLeavesARecord) {
    // The statement's own row descriptor, used as a descriptor handle. Its failures post to
    // ard.diag, not to the statement's area.
    SQLHDESC ard = &stmt()->ard;
    SQLCHAR name[] = "t";
    SQLCHAR buffer[64];
    SQLWCHAR wbuffer[64];
    SQLSMALLINT shortValue = 0;
    SQLINTEGER intValue = 0;
    SQLLEN lenValue = 0;
    SQLHANDLE out = nullptr;
    // env is cast to Env to reach its diagnostic area directly.
    DiagArea* envArea = &static_cast<Env*>(env)->diag;
    DiagArea* connArea = &conn()->diag;
    DiagArea* stmtArea = &stmt()->diag;
    DiagArea* ardArea = &stmt()->ard.diag;
    // area names the handle that must carry the record. SQLCopyDesc, for instance, reads the IRD
    // but posts on the target ARD. SQLFreeHandle on the statement's own ARD also posts on that
    // ARD, with HY017.
    const struct {
        const char* function;
        std::function<SQLRETURN()> call;
        DiagArea* area;
        const char* state;  // null: any state
    } cases[] = {
        {"SQLAllocConnect", [&] { return SQLAllocConnect(env, nullptr); }, envArea, "HY009"},
        {"SQLAllocHandle", [&] { return SQLAllocHandle(SQL_HANDLE_DESC, dbc, &out); }, connArea, "HYC00"},
        {"SQLAllocStmt", [&] { return SQLAllocStmt(dbc, nullptr); }, connArea, "HY009"},
        {"SQLBindCol", [&] { return SQLBindCol(hstmt, 1, SQL_C_CHAR, buffer, -1, nullptr); }, stmtArea, nullptr},
        {"SQLBindParameter",
         [&] { return SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 1, 0, buffer, 1, nullptr); },
         stmtArea, "HYC00"},
        {"SQLBrowseConnect", [&] { return SQLBrowseConnect(dbc, name, SQL_NTS, buffer, 64, &shortValue); },
         connArea, "HYC00"},
        {"SQLBulkOperations", [&] { return SQLBulkOperations(hstmt, SQL_ADD); }, stmtArea, "HYC00"},
        {"SQLCloseCursor", [&] { return SQLCloseCursor(hstmt); }, stmtArea, "24000"},
        {"SQLColAttribute", [&] { return SQLColAttribute(hstmt, 1, SQL_DESC_NAME, buffer, 64, nullptr, nullptr); },
         stmtArea, nullptr},
        {"SQLColAttributeW",
         [&] { return SQLColAttributeW(hstmt, 1, SQL_DESC_NAME, wbuffer, 64, nullptr, nullptr); }, stmtArea,
         nullptr},
        {"SQLColumnPrivileges",
         [&] { return SQLColumnPrivileges(hstmt, nullptr, 0, nullptr, 0, name, SQL_NTS, nullptr, 0); }, stmtArea,
         "HYC00"},
        {"SQLConnect", [&] { return SQLConnect(dbc, name, SQL_NTS, nullptr, 0, nullptr, 0); }, connArea, "HY000"},
        {"SQLConnectW", [&] { return SQLConnectW(dbc, nullptr, 0, nullptr, 0, nullptr, 0); }, connArea, "HY000"},
        {"SQLCopyDesc", [&] { return SQLCopyDesc(&stmt()->ird, ard); }, ardArea, "HYC00"},
        {"SQLDescribeCol",
         [&] { return SQLDescribeCol(hstmt, 1, buffer, 64, nullptr, nullptr, nullptr, nullptr, nullptr); },
         stmtArea, nullptr},
        {"SQLDescribeColW",
         [&] { return SQLDescribeColW(hstmt, 1, wbuffer, 64, nullptr, nullptr, nullptr, nullptr, nullptr); },
         stmtArea, nullptr},
        {"SQLDescribeParam", [&] { return SQLDescribeParam(hstmt, 1, nullptr, nullptr, nullptr, nullptr); },
         stmtArea, "HYC00"},
        {"SQLDriverConnect",
         [&] { return SQLDriverConnect(dbc, nullptr, name, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT); },
         connArea, "HY000"},
        {"SQLDriverConnectW",
         [&] { return SQLDriverConnectW(dbc, nullptr, nullptr, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT); },
         connArea, "HY009"},
        {"SQLExecDirect", [&] { return SQLExecDirect(hstmt, nullptr, SQL_NTS); }, stmtArea, nullptr},
        {"SQLExecDirectW", [&] { return SQLExecDirectW(hstmt, nullptr, SQL_NTS); }, stmtArea, nullptr},
        {"SQLExecute", [&] { return SQLExecute(hstmt); }, stmtArea, nullptr},
        {"SQLExtendedFetch", [&] { return SQLExtendedFetch(hstmt, SQL_FETCH_PRIOR, 0, nullptr, nullptr); },
         stmtArea, "HY106"},
        {"SQLFetch", [&] { return SQLFetch(hstmt); }, stmtArea, nullptr},
        {"SQLFetchScroll", [&] { return SQLFetchScroll(hstmt, SQL_FETCH_PRIOR, 0); }, stmtArea, nullptr},
        {"SQLFreeEnv", [&] { return SQLFreeEnv(env); }, envArea, "HY010"},
        {"SQLFreeHandle", [&] { return SQLFreeHandle(SQL_HANDLE_DESC, ard); }, ardArea, "HY017"},
        {"SQLGetConnectAttr", [&] { return SQLGetConnectAttr(dbc, SQL_ATTR_PACKET_SIZE, &intValue, 0, nullptr); },
         connArea, "HYC00"},
        {"SQLGetConnectAttrW", [&] { return SQLGetConnectAttrW(dbc, SQL_ATTR_AUTOCOMMIT, nullptr, 0, nullptr); },
         connArea, "HY009"},
        {"SQLGetData", [&] { return SQLGetData(hstmt, 0, SQL_C_CHAR, buffer, 64, &lenValue); }, stmtArea, "07009"},
        {"SQLGetDescField", [&] { return SQLGetDescField(ard, 0, 9999, &intValue, 0, nullptr); }, ardArea,
         nullptr},
        {"SQLGetDescFieldW", [&] { return SQLGetDescFieldW(ard, 0, 9999, &intValue, 0, nullptr); }, ardArea,
         nullptr},
        {"SQLGetDescRec",
         [&] {
             // Record 0 of the ARD is asked for. The case accepts any state, because only the
             // presence of a specific record is checked.
             return SQLGetDescRec(ard, 0, buffer, 64, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         ardArea, nullptr},
        {"SQLGetEnvAttr", [&] { return SQLGetEnvAttr(env, 9999, &intValue, 0, nullptr); }, envArea, "HY092"},
        {"SQLGetInfo", [&] { return SQLGetInfo(dbc, 9999, buffer, 64, nullptr); }, connArea, "HY096"},
        {"SQLGetInfoW", [&] { return SQLGetInfoW(dbc, 9999, wbuffer, 64, nullptr); }, connArea, "HY096"},
        {"SQLGetStmtAttr", [&] { return SQLGetStmtAttr(hstmt, 12345, &intValue, 0, nullptr); }, stmtArea, "HY092"},
        {"SQLGetStmtAttrW", [&] { return SQLGetStmtAttrW(hstmt, SQL_ATTR_MAX_ROWS, &lenValue, 0, nullptr); },
         stmtArea, "HYC00"},
        {"SQLNativeSql", [&] { return SQLNativeSql(dbc, nullptr, SQL_NTS, buffer, 64, &intValue); }, connArea,
         "HY009"},
        {"SQLNativeSqlW", [&] { return SQLNativeSqlW(dbc, nullptr, SQL_NTS, wbuffer, 64, &intValue); }, connArea,
         "HY009"},
        {"SQLNumResultCols", [&] { return SQLNumResultCols(hstmt, &shortValue); }, stmtArea, nullptr},
        {"SQLParamData", [&] { return SQLParamData(hstmt, nullptr); }, stmtArea, "HYC00"},
        {"SQLPrepare", [&] { return SQLPrepare(hstmt, nullptr, SQL_NTS); }, stmtArea, nullptr},
        {"SQLPrepareW", [&] { return SQLPrepareW(hstmt, nullptr, SQL_NTS); }, stmtArea, nullptr},
        {"SQLProcedureColumns",
         [&] { return SQLProcedureColumns(hstmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); }, stmtArea,
         "HYC00"},
        {"SQLProcedures", [&] { return SQLProcedures(hstmt, nullptr, 0, nullptr, 0, nullptr, 0); }, stmtArea,
         "HYC00"},
        {"SQLPutData", [&] { return SQLPutData(hstmt, buffer, 1); }, stmtArea, "HYC00"},
        {"SQLSetConnectAttr",
         [&] { return SQLSetConnectAttr(dbc, SQL_ATTR_PACKET_SIZE, reinterpret_cast<SQLPOINTER>(512), 0); },
         connArea, "HYC00"},
        {"SQLSetConnectAttrW",
         [&] { return SQLSetConnectAttrW(dbc, SQL_ATTR_PACKET_SIZE, reinterpret_cast<SQLPOINTER>(512), 0); },
         connArea, "HYC00"},
        {"SQLSetDescField",
         [&] { return SQLSetDescField(ard, 0, SQL_DESC_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(5), 0); }, ardArea,
         "HYC00"},
        {"SQLSetDescFieldW",
         [&] { return SQLSetDescFieldW(ard, 0, SQL_DESC_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(5), 0); },
         ardArea, "HYC00"},
        {"SQLSetDescRec",
         [&] { return SQLSetDescRec(ard, 1, SQL_C_CHAR, 0, 8, 0, 0, buffer, nullptr, nullptr); }, ardArea,
         "HYC00"},
        {"SQLSetEnvAttr", [&] { return SQLSetEnvAttr(env, 9999, nullptr, 0); }, envArea, "HY092"},
        {"SQLSetPos", [&] { return SQLSetPos(hstmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE); }, stmtArea, "HYC00"},
        {"SQLSetStmtAttr", [&] { return SQLSetStmtAttr(hstmt, 12345, nullptr, 0); }, stmtArea, "HY092"},
        {"SQLSetStmtAttrW",
         [&] { return SQLSetStmtAttrW(hstmt, SQL_ATTR_IMP_ROW_DESC, &stmt()->ird, 0); }, stmtArea, "HY017"},
        {"SQLSpecialColumns",
         [&] {
             // Only the table name is passed, with catalog and schema null. The refusal is HYC00,
             // feature not implemented, rather than an argument error.
             return SQLSpecialColumns(hstmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, name, SQL_NTS,
                                      SQL_SCOPE_SESSION, SQL_NULLABLE);
         },
         stmtArea, "HYC00"},
        {"SQLStatistics",
         [&] { return SQLStatistics(hstmt, nullptr, 0, nullptr, 0, name, SQL_NTS, SQL_INDEX_ALL, SQL_QUICK); },
         stmtArea, "HYC00"},
        {"SQLTablePrivileges", [&] { return SQLTablePrivileges(hstmt, nullptr, 0, nullptr, 0, name, SQL_NTS); },
         stmtArea, "HYC00"},
    };
    // Exports that answer every call on a live handle, or that must not post (the diagnostic readers),
    // or whose failures need a server (the catalog and type calls, checked where they run).
    const std::set<std::string> neverFailing = {
        "ConfigDSN",       "SQLAllocEnv",      "SQLCancel",        "SQLColumns",       "SQLColumnsW",
        "SQLDisconnect",   "SQLEndTran",       "SQLForeignKeys",   "SQLForeignKeysW",  "SQLFreeConnect",
        "SQLFreeStmt",     "SQLGetCursorName", "SQLGetDiagField",  "SQLGetDiagFieldW", "SQLGetDiagRec",
        "SQLGetDiagRecW",  "SQLGetTypeInfo",   "SQLGetTypeInfoW",  "SQLMoreResults",   "SQLNumParams",
        "SQLPrimaryKeys",  "SQLPrimaryKeysW",  "SQLRowCount",      "SQLSetCursorName", "SQLTables",
        "SQLTablesW",
    };
    // Starts from the exports listed as never failing; each table entry is added below. The
    // export-map check at the end then finds every name in one of the two lists.
    std::set<std::string> covered(neverFailing);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        covered.insert(c.function);
        // Seeds a stale row on all four areas. The one-row check then shows that the failing call
        // cleared its own area before posting.
        for (DiagArea* area : {envArea, connArea, stmtArea, ardArea}) {
            AppendDiagRow(*area, "SQLFetch", "01000", -1, "earlier");
        }
        // Every case is built to fail on a live handle, so anything other than SQL_ERROR fails the
        // test.
        EXPECT_EQ(c.call(), SQL_ERROR);
        EXPECT_EQ(c.area->rows.size(), 1u) << "its own record, and no earlier one";
        // Skips reading rows[0] when nothing was posted. The check above has already failed, and
        // indexing an empty vector would be undefined.
        if (c.area->rows.empty()) continue;
        const DiagRow& row = c.area->rows[0];
        if (c.state != nullptr) {
            EXPECT_STREQ(row.sqlState, c.state) << row.messageText;
        }
        // "General error" would mean the export failed without a reason of its own and fell back
        // to the guard's record.
        EXPECT_EQ(row.messageText.find("General error"), std::string::npos) << row.messageText;
        // SQLSTATE class 01 marks warnings, so a failure posted under it would tell the
        // application that the call had succeeded.
        EXPECT_NE(std::string(row.sqlState).substr(0, 2), "01") << "a warning class for a failure";
    }
    // The export map is read from the source tree through KV7_SOURCE_DIR. Without it, the test
    // stops here.
    std::ifstream map(std::string(KV7_SOURCE_DIR) + "/Driver/resources/kv7odbc.map");
    ASSERT_TRUE(map.is_open());
    std::string word;
    while (map >> word) {
        // Keeps only tokens ending in ';' that hold no ':', '*', '{' or '}'. Scope labels,
        // wildcards and braces are skipped, and plain symbol entries such as "SQLFetch;" remain.
        if (word.size() < 2 || word.back() != ';' || word.find_first_of(":*{}") != std::string::npos) continue;
        // Removes the ';' to leave the exported name.
        word.pop_back();
        // covered is a set, so a count of 1 only shows the export appears somewhere. A duplicate
        // row in the table would go unnoticed.
        EXPECT_EQ(covered.count(word), 1u) << word << " is missing from the table";
    }
}

}  // namespace
