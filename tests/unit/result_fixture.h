// A statement holding a result set built from a small table of texts, for driving the result-set
// calls exactly as an application does.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/response.h"
#include "core/descriptors.h"
#include "core/diag.h"
#include "core/handles.h"
#include "handle_fixture.h"

struct ColumnShape {
    std::string name;
    int type = SQL_VARCHAR;
    bool isSigned = true;
    int displaySize = 10;
    int isNullable = 1;
};

struct ResultFixture : ::testing::Test {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;

    void SetUp() override { AllocHandles(env, dbc, stmt); }
    void TearDown() override {
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

    Stmt* S() const { return static_cast<Stmt*>(stmt); }

    // Installs a result set on the statement: one column per spec, one row per list of cell texts. As in
    // an answer, the text NULL (in capitals) stands for an SQL NULL.
    void Install(const std::vector<ColumnShape>& columns, const std::vector<std::vector<std::string>>& rows) {
        auto* response = new SQLResponse();
        for (const ColumnShape& c : columns) {
            ColumnMeta meta;
            meta.name = c.name;
            meta.columnType = c.type;
            meta.isSigned = c.isSigned;
            meta.displaySize = c.displaySize;
            meta.isNullable = c.isNullable;
            response->columnMetas.push_back(meta);
        }
        for (const auto& row : rows) {
            for (const std::string& cell : row) {
                if (cell == "NULL") {
                    response->appendNull();
                } else {
                    response->appendCell(std::string_view(cell));
                }
            }
            response->endRow();
        }
        InstallResultSet(S(), response);
    }

    const std::vector<DiagRow>& Records() const { return S()->diag.rows; }
    std::string State(size_t i = 0) const { return i < Records().size() ? Records()[i].sqlState : ""; }
    std::string Message(size_t i = 0) const {
        return i < Records().size() ? Records()[i].messageText : "";
    }
};

// The bytes of a value, for comparing buffers.
template <class T>
std::string BytesOf(const T& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}
inline std::string Prefixed(const char* message) { return std::string("[Kestrova][ODBC Driver]") + message; }
