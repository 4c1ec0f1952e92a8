// Pages per second of page text (interpreter, fonts and lines) on a 30-page
// statement made by reportlab (tools/make_text_fixtures.py).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "font.h"
#include "pdf.h"
#include "text.h"

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_PageText(benchmark::State& state) {
    const std::string bytes = read_all(std::string(BRINVEL_SOURCE_DIR) + "/bench/statement-30.pdf");
    const brinvel::Document doc = brinvel::load_document(std::string_view(bytes), "");
    const auto pages = brinvel::page_list(doc);
    if (pages.size() != 30) {
        state.SkipWithError("bench/statement-30.pdf should have 30 pages");
        return;
    }
    std::size_t lines = 0;
    for (auto _ : state) {
        brinvel::FontCache cache;  // one per document, as an analysis makes it
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const brinvel::PageText text = brinvel::page_text(doc, pages[i], cache);
            lines += brinvel::build_lines(text.items, i).size();
        }
    }
    benchmark::DoNotOptimize(lines);
    state.counters["pages_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * pages.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PageText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
