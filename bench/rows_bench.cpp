// build_rows over statements of 1,000 to 100,000 lines in which every third
// line carries a summary label; the time per line should stay flat.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rows.h"

namespace {

using brinvel::Cell;
using brinvel::Line;

// Pages of `per_page` lines: a header, then rows; every third row's details
// start with a summary phrase and have no amount beside them, so each label
// searches the lines below it.
std::vector<Line> statement(std::size_t count, std::size_t per_page) {
    std::vector<Line> lines;
    lines.reserve(count);
    double balance = 1000.0;
    for (std::size_t i = 0; lines.size() < count; ++i) {
        const std::uint64_t page = i / per_page;
        const std::size_t at = i % per_page;
        const double y = 780.0 - 12.0 * static_cast<double>(at);
        if (at == 0) {
            lines.push_back(Line{{{"Date", 40}, {"Description", 100}, {"Paid out", 350}, {"Paid in", 420},
                                  {"Balance", 500}},
                                 page,
                                 y});
            continue;
        }
        if (i % 3 == 0) {
            lines.push_back(Line{{{"Money in from savings, balance brought forward", 100}}, page, y});
            continue;
        }
        balance -= 1.25;
        const std::string day = std::to_string(1 + i % 28) + "/01/2024";
        lines.push_back(Line{{{day, 40}, {"Card payment", 100}, {"1.25", 352}, {std::to_string(balance), 502}},
                             page,
                             y});
    }
    return lines;
}

void run(benchmark::State& state, std::size_t per_page) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<Line> lines = statement(count, per_page);
    for (auto _ : state) {
        brinvel::Analysis analysis = brinvel::build_rows(lines);
        benchmark::DoNotOptimize(analysis);
    }
    state.SetComplexityN(static_cast<std::int64_t>(count));
    state.counters["per_line"] = benchmark::Counter(static_cast<double>(count),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_BuildRowsPages(benchmark::State& state) { run(state, 60); }
// Everything on one page: the search below a label must still stop at its reach.
void BM_BuildRowsOnePage(benchmark::State& state) { run(state, static_cast<std::size_t>(1) << 40); }

}  // namespace

BENCHMARK(BM_BuildRowsPages)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildRowsOnePage)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
