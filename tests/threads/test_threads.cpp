// Several threads calling on one environment and one connection at once, as an application without a
// Driver Manager (or with unixODBC's Threading=0) may do. The calls on a connection take turns, so
// the records and attributes of the connection and its statements stay whole; the ThreadSanitizer
// build checks that no two threads touch the same memory unordered.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <zlib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "client/response_reader.h"
#include "common/response.h"

namespace {

constexpr int kThreads = 6;
constexpr int kRounds = 150;

// One thread's work on the shared connection: statements allocated, used, failed and freed.
void StatementRounds(SQLHDBC dbc, std::atomic<int>& failures) {
    for (int round = 0; round < kRounds; ++round) {
        SQLHSTMT stmt = nullptr;
        if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt) != SQL_SUCCESS) {
            ++failures;
            continue;
        }
        // A refused value leaves a record on the statement, read back at once.
        if (SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN{0}), 0) !=
            SQL_ERROR) {
            ++failures;
        }
        SQLCHAR state[6] = {};
        if (SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, nullptr, nullptr, 0, nullptr) == SQL_NO_DATA ||
            std::string(reinterpret_cast<char*>(state)) != "HY024") {
            ++failures;
        }
        // A result set built by the driver itself, fetched to its end.
        if (SQLGetTypeInfo(stmt, SQL_ALL_TYPES) == SQL_SUCCESS) {
            char name[64];
            SQLLEN length = 0;
            while (SQLFetch(stmt) == SQL_SUCCESS) {
                if (SQLGetData(stmt, 1, SQL_C_CHAR, name, sizeof name, &length) == SQL_ERROR) ++failures;
            }
        } else {
            ++failures;
        }
        // The connection's own attributes and answers, read and written by every thread.
        SQLUINTEGER timeout = static_cast<SQLUINTEGER>(round);
        SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN{timeout}), 0);
        SQLGetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, &timeout, 0, nullptr);
        char text[64];
        SQLGetInfo(dbc, SQL_DRIVER_NAME, text, sizeof text, nullptr);
        SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, nullptr, nullptr, 0, nullptr);
        if (SQLFreeHandle(SQL_HANDLE_STMT, stmt) != SQL_SUCCESS) ++failures;
    }
}

TEST(Threads, CallsOnOneConnectionFromSeveralThreads) {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back([&] { StatementRounds(dbc, failures); });
    // Meanwhile connections come and go on the same environment.
    threads.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
            SQLHDBC other = nullptr;
            SQLINTEGER version = 0;
            if (SQLAllocHandle(SQL_HANDLE_DBC, env, &other) != SQL_SUCCESS) {
                ++failures;
                continue;
            }
            SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr);
            if (SQLFreeHandle(SQL_HANDLE_DBC, other) != SQL_SUCCESS) ++failures;
        }
    });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

// A statement freed by one thread while others keep calling on it: each call either runs on the live
// statement or answers SQL_INVALID_HANDLE, never reads freed memory.
TEST(Threads, AStatementFreedWhileOthersCallOnIt) {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    for (int round = 0; round < 50; ++round) {
        SQLHSTMT stmt = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
        std::atomic<int> wrong{0};
        std::vector<std::thread> callers;
        for (int t = 0; t < 3; ++t) {
            callers.emplace_back([&] {
                for (int i = 0; i < 40; ++i) {
                    SQLRETURN rc = SQLFreeStmt(stmt, SQL_CLOSE);
                    if (rc != SQL_SUCCESS && rc != SQL_INVALID_HANDLE) ++wrong;
                }
            });
        }
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
        for (auto& caller : callers) caller.join();
        EXPECT_EQ(wrong.load(), 0);
        EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_INVALID_HANDLE);
    }
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

// A large answer is inflated on the receiving thread and read on another: the result set is whole and
// the same as a small window's, whatever the window.
TEST(Threads, AnAnswerIsInflatedAndReadOnTwoThreads) {
    std::string text = "id|label|amount\n";
    for (int r = 0; r < 20000; ++r) {
        text += std::to_string(r) + "|\"row " + std::to_string(r) + "\nwith a break\"|" + std::to_string(r % 97) + ".5\n";
    }
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string zlibbed(size, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(&zlibbed[0]), &size, reinterpret_cast<const Bytef*>(text.data()),
                       static_cast<uLong>(text.size())),
              Z_OK);
    zlibbed.resize(size);
    for (size_t window : {64, 4096, 1 << 20}) {
        auto rs = readCompressedCsvAnswer(zlibbed, InflateStream::kZlibOrGzip, window, nullptr);
        ASSERT_EQ(rs->rowCount(), 20000u) << window;
        EXPECT_EQ(std::string(rs->cell(12345, 1).view()), "row 12345\nwith a break") << window;
        EXPECT_EQ(std::string(rs->cell(19999, 2).view()), "17.5") << window;
    }
}

}  // namespace
