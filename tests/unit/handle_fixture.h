// A test fixture holding an environment, a connection and a statement, freed after each test.
#pragma once

#include <gtest/gtest.h>

#include "core/handles.h"

// Allocates an environment, a connection on it and a statement on that, as a fixture's SetUp does; a
// fatal failure when one is refused. Freeing the connection frees the statement.
inline void AllocHandles(SQLHENV& env, SQLHDBC& dbc, SQLHSTMT& stmt) {
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
}

struct HandleFixture : ::testing::Test {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT hstmt = nullptr;
    void SetUp() override { AllocHandles(env, dbc, hstmt); }
    void TearDown() override {
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    }
    Stmt* stmt() { return static_cast<Stmt*>(hstmt); }
    Conn* conn() { return static_cast<Conn*>(dbc); }
};
