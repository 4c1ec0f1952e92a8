// Pages per second of page text on one thread: loading the document, fonts,
// interpreting and lines, for a 30-page statement made by reportlab
// (tools/make_text_fixtures.py) and for the three long corpus statements
// (reportlab, Chromium and LibreOffice; the target is 2,000 pages a second).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "font.h"
#include "pdf.h"
#include "lines.h"
#include "page_text.h"

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One pass as an analysis makes it: the document loaded, one font cache and
// one reused page result for all pages, and the lines of every page.
std::size_t read_pages(const std::string& bytes) {
    const brinvel::Document doc = brinvel::load_document(std::string_view(bytes), "");
    const auto pages = brinvel::page_list(doc);
    brinvel::FontCache cache;
    brinvel::PageText text;
    std::size_t lines = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        brinvel::page_text(doc, pages[i], cache, text);
        lines += brinvel::build_lines(text.items, i).size();
    }
    return lines;
}

void BM_PageText(benchmark::State& state, const std::string& path, std::size_t expected_pages) {
    const std::string bytes = read_all(path);
    const std::size_t pages = brinvel::page_list(brinvel::load_document(std::string_view(bytes), "")).size();
    if (pages != expected_pages) {
        state.SkipWithError((path + " should have " + std::to_string(expected_pages) + " pages").c_str());
        return;
    }
    std::size_t lines = 0;
    for (auto _ : state) lines += read_pages(bytes);
    benchmark::DoNotOptimize(lines);
    state.counters["pages_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * pages), benchmark::Counter::kIsRate);
}

const std::string kCorpus = std::string(BRINVEL_SOURCE_DIR) + "/tests/fixtures/corpus/";

BENCHMARK_CAPTURE(BM_PageText, statement_30, std::string(BRINVEL_SOURCE_DIR) + "/bench/statement-30.pdf", 30)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PageText, s22_reportlab, kCorpus + "s22_LONG_reportlab-std.pdf", 35)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PageText, s23_chromium, kCorpus + "s23_LONG_chromium-table.pdf", 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PageText, s24_libreoffice, kCorpus + "s24_LONG_lo-fodt.pdf", 37)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
