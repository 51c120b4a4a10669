// Builds and destroys a result set of 1,000,000 rows x 8 columns of 10-character cells, and compares
// the time with copying the same text twice. Prints the bytes the cell storage holds per cell.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/response.h"

namespace {

constexpr size_t kRows = 1000000;
constexpr size_t kColumns = 8;
constexpr size_t kCellUnits = 10;
constexpr size_t kCells = kRows * kColumns;

const std::vector<char>& SourceText() {
    static std::vector<char> text = [] {
        std::vector<char> t(kCells * kCellUnits);
        for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<char>('a' + i % 26);
        return t;
    }();
    return text;
}

void BM_BuildResultSet(benchmark::State& state) {
    const std::vector<char>& text = SourceText();
    size_t bytes = 0;
    for (auto _ : state) {
        auto rs = std::make_unique<SQLResponse>();
        for (size_t c = 0; c < kColumns; ++c) rs->columnMetas.push_back(newColumnMeta(u"column"));
        if (state.range(0)) rs->reserve(kCells, text.size());
        const char* p = text.data();
        for (size_t r = 0; r < kRows; ++r) {
            for (size_t c = 0; c < kColumns; ++c, p += kCellUnits) rs->appendCell(std::string_view(p, kCellUnits));
            rs->endRow();
        }
        bytes = rs->storageBytes();
        benchmark::DoNotOptimize(rs.get());
    }
    state.counters["bytes_per_cell"] = static_cast<double>(bytes) / kCells;
    state.counters["budget_per_cell"] = 2.0 * kCellUnits + 8;
    state.counters["cells_per_s"] = benchmark::Counter(static_cast<double>(kCells), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BuildResultSet)->Arg(0)->Arg(1)->ArgName("reserved")->Unit(benchmark::kMillisecond);

// The yardstick: the same text copied twice into fresh buffers.
void BM_CopyTextTwice(benchmark::State& state) {
    const std::vector<char>& text = SourceText();
    for (auto _ : state) {
        std::unique_ptr<char[]> a(new char[text.size()]);
        std::memcpy(a.get(), text.data(), text.size());
        std::unique_ptr<char[]> b(new char[text.size()]);
        std::memcpy(b.get(), a.get(), text.size());
        benchmark::DoNotOptimize(b.get());
    }
}
BENCHMARK(BM_CopyTextTwice)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
