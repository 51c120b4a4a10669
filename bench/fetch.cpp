// Fetches a result set of 1,000,000 rows x 8 columns (bigint, integer, numeric, double, two short
// texts, date, timestamp) through the exported calls, the way applications read results: every
// column bound as SQL_C_CHAR with rowsets of 1 and of 1000 rows, every column bound to its default C
// type, and SQLFetch plus SQLGetData as SQL_C_WCHAR. Prints cells per second for each.
#include <benchmark/benchmark.h>

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/response.h"
#include "core/descriptors.h"
#include "core/handles.h"

namespace {

constexpr size_t kRows = 1000000;
constexpr size_t kColumns = 8;
constexpr double kCells = static_cast<double>(kRows * kColumns);

// Column types as the answer reader gives them: texts are SQL_WLONGVARCHAR, decimals SQL_NUMERIC.
const int kTypes[kColumns] = {SQL_BIGINT,       SQL_INTEGER,      SQL_NUMERIC,    SQL_DOUBLE,
                              SQL_WLONGVARCHAR, SQL_WLONGVARCHAR, SQL_TYPE_DATE, SQL_TYPE_TIMESTAMP};

SQLResponse* BuildResult() {
    auto* rs = new SQLResponse();
    for (size_t c = 0; c < kColumns; ++c) {
        ColumnMeta meta = newColumnMeta(u"column");
        meta.columnType = kTypes[c];
        meta.isSigned = true;
        meta.displaySize = 32;
        rs->columnMetas.push_back(meta);
    }
    rs->reserve(kRows * kColumns, kRows * 100);
    std::string cells[kColumns];
    for (size_t r = 0; r < kRows; ++r) {
        cells[0] = std::to_string(1000000000000LL + static_cast<long long>(r) * 7919);
        cells[1] = std::to_string(static_cast<long long>(r % 2000000) - 1000000);
        cells[2] = std::to_string(r % 100000) + "." + std::to_string(10 + r % 90);
        cells[3] = std::to_string(static_cast<double>(r) / 7.0);
        cells[4] = "name_" + std::to_string(r % 1000);
        cells[5] = (r % 3 == 0) ? "alpha" : (r % 3 == 1) ? "beta" : "gamma ray";
        cells[6] = "2019-05-" + std::to_string(10 + r % 20);
        cells[7] = "2019-05-31 12:34:" + std::to_string(10 + r % 50) + ".123";
        for (const std::string& cell : cells) rs->appendCell(std::string_view(cell));
        rs->endRow();
    }
    rs->shrinkToFit();
    return rs;
}

// One statement holding the result set for all the runs; reinstalling it rewinds the cursor.
struct Fixture {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    SQLResponse* result = nullptr;

    Fixture() {
        SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        result = BuildResult();
        InstallResultSet(S(), result);
    }
    Stmt* S() const { return static_cast<Stmt*>(stmt); }
    void Rewind() {
        InstallResultSet(S(), result);
        SQLFreeStmt(stmt, SQL_UNBIND);
        S()->ard.arraySize = 1;
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void ReportCells(benchmark::State& state, size_t rowsRead) {
    if (rowsRead != kRows) state.SkipWithError("not every row was fetched");
    state.counters["cells_per_s"] = benchmark::Counter(kCells, benchmark::Counter::kIsIterationInvariantRate);
}

// Fetches the whole result with every column bound column-wise to `cType`, `cellBytes` per cell, in
// rowsets of `rowset` rows.
void FetchBound(benchmark::State& state, SQLSMALLINT cType, size_t rowset, size_t cellBytes) {
    Fixture& f = Shared();
    std::vector<char> buffers(kColumns * rowset * cellBytes);
    std::vector<SQLLEN> lengths(kColumns * rowset);
    size_t rowsRead = 0;
    for (auto _ : state) {
        f.Rewind();
        f.S()->ard.arraySize = static_cast<int32_t>(rowset);
        SQLULEN fetched = 0;
        f.S()->ird.rowsProcessedPtr = &fetched;
        for (size_t c = 0; c < kColumns; ++c) {
            SQLBindCol(f.stmt, static_cast<SQLUSMALLINT>(c + 1), cType, &buffers[c * rowset * cellBytes],
                       static_cast<SQLLEN>(cellBytes), &lengths[c * rowset]);
        }
        rowsRead = 0;
        while (SQLFetch(f.stmt) != SQL_NO_DATA) rowsRead += fetched;
        f.S()->ird.rowsProcessedPtr = nullptr;
        benchmark::DoNotOptimize(buffers.data());
    }
    ReportCells(state, rowsRead);
}

// Every column bound as SQL_C_CHAR (32 bytes per cell), in rowsets of `range(0)` rows.
void BM_FetchBoundChar(benchmark::State& state) {
    FetchBound(state, SQL_C_CHAR, static_cast<size_t>(state.range(0)), 32);
}
BENCHMARK(BM_FetchBoundChar)->Arg(1)->Arg(1000)->ArgName("rowset")->Unit(benchmark::kMillisecond)->UseRealTime();

// Every column bound to its default C type (texts as UTF-16), in rowsets of 1000 rows.
void BM_FetchBoundDefault(benchmark::State& state) { FetchBound(state, SQL_C_DEFAULT, 1000, 64); }
BENCHMARK(BM_FetchBoundDefault)->Unit(benchmark::kMillisecond)->UseRealTime();

// No bindings: SQLFetch row by row, then SQLGetData of every column as SQL_C_WCHAR.
void BM_FetchGetDataWChar(benchmark::State& state) {
    Fixture& f = Shared();
    SQLWCHAR buffer[64];
    SQLLEN length = 0;
    size_t rowsRead = 0;
    for (auto _ : state) {
        f.Rewind();
        rowsRead = 0;
        while (SQLFetch(f.stmt) != SQL_NO_DATA) {
            for (SQLUSMALLINT c = 1; c <= kColumns; ++c) SQLGetData(f.stmt, c, SQL_C_WCHAR, buffer, sizeof buffer, &length);
            ++rowsRead;
        }
        benchmark::DoNotOptimize(buffer);
    }
    ReportCells(state, rowsRead);
}
BENCHMARK(BM_FetchGetDataWChar)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
