// Hostile files against the whole program: each is built here (small on
// disk, asking for far more work or memory than any statement), converted
// with `brinvel --rescue-run`, and reported with its time, peak memory and
// the program's line for it. Every file must finish within 10 s and 1 GiB;
// the aim is 2 s and 256 MiB.
// Usage: hostile_bench [name-filter]   (exit code 1 when a bound is missed)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/hostile_pdf.h"

namespace {

namespace fs = std::filesystem;
using namespace brinvel::testing;

// A file missing either of these bounds counts as failed; peaks are in KiB to match ru_maxrss.
constexpr double kMaxSeconds = 10.0;
constexpr long kMaxPeakKib = 1024L * 1024;
// Missing only these aims is printed as a note and does not change the exit code.
constexpr double kAimSeconds = 2.0;
constexpr long kAimPeakKib = 256L * 1024;
// A run that misses the bound by far is stopped rather than left to take
// the machine: this much address space and time at most.
constexpr rlim_t kAddressSpaceCap = rlim_t{4} << 30;
// SIGALRM's default action ends the child, which the report then shows as "killed by" that signal.
constexpr unsigned kTimeCapSeconds = 60;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The name is used both for the command-line filter and for the file name; build returns the PDF
// bytes and is called only for files the filter selects.
struct Hostile {
    const char* name;
    std::function<std::string()> build;
};

// Built once, on the first call; the lambdas put off making each large file until it is needed.
const std::vector<Hostile>& hostile_files() {
    static const std::vector<Hostile> files = {
        {"huge-string-shown-once", [] { return huge_string(64 * kMiB - 64); }},
        {"text-stream-shared-by-400-pages", [] { return shared_text_stream(8 * kMiB, 400); }},
        {"tiny-operators-shared-by-300-pages", [] { return tiny_operators(64 * kMiB - 64, 300); }},
        {"operands-without-operator-x300", [] { return lone_operands(64 * kMiB - 64, 300); }},
        {"contents-array-shared-by-20000-pages", [] { return shared_contents_array(1000000, 20000); }},
        {"every-character-its-own-cell", [] { return scattered_text(1000, 1000, 10); }},
        {"long-tj-array", [] { return long_tj_array(64 * kMiB - 64); }},
        {"deep-q-nesting", [] { return deep_q(16 * kMiB); }},
        {"deep-array-nesting", [] { return deep_arrays(30 * kMiB); }},
        {"form-chain-10000-deep", [] { return nested_forms(10000, 1); }},
        {"forms-doubling-60-levels", [] { return nested_forms(60, 2); }},
        {"page-tree-100000-deep", [] { return deep_page_tree(100000); }},
        {"60000-pages", [] { return many_pages(60000); }},
        {"60000-pages-inheriting-from-one-node", [] { return many_pages(60000, true); }},
        {"30000-fonts", [] { return many_fonts(30000, 256, 64); }},
        {"fonts-sharing-huge-widths-and-map", [] { return many_fonts(2000, 8 * kMiB, 16 * kMiB); }},
        {"fonts-sharing-huge-descriptor", [] { return many_fonts(4000, 256, 64, 64 * kMiB); }},
        {"huge-font-ranges", [] { return huge_font_ranges(32768, 64, 1000000); }},
        {"fonts-sharing-a-costly-program", [] { return fonts_sharing_a_costly_program(4000, 100000); }},
        {"fonts-sharing-a-program-of-all-glyphs", [] { return fonts_sharing_a_costly_program(4000, 65535, false); }},
        {"object-stream-million-members", [] { return object_stream_members(2000000); }},
        {"256-MiB-of-tiny-objects", [] { return tiny_objects(256 * kMiB - 64); }},
        {"one-page-named-36-million-times", [] { return page_named_again_and_again(36000000); }},
        {"font-resources-naming-10-million", [] { return huge_font_resources(10000000); }},
        {"fonts-sharing-a-64-MiB-row-program", [] { return fonts_sharing_a_predicted_program(300, 64 * kMiB); }},
        {"object-stream-headers-claiming-2^31", [] { return object_stream_headers(4, 64 * kMiB); }},
        {"streams-inflating-to-1-and-4-GiB", [] { return inflating_far_beyond(3, std::uint64_t{1} << 30, std::uint64_t{4} << 30); }},
        {"40-pages-inflating-to-128-MiB", [] { return inflating_far_beyond(40, 128 * kMiB, 0); }},
        {"differences-shared-by-12-fonts", [] { return fonts_sharing_huge_differences(12, 64 * kMiB - 64); }},
        {"contents-array-shared-by-4-pages", [] { return pages_sharing_huge_contents(4, 64 * kMiB - 64); }},
        {"unknown-font-selected-11-million-times",
         [] { return unknown_font_selected_again_and_again("NoSuchFontHere1", 60 * kMiB, 4); }},
        {"700-fonts-sharing-65535-cmap-records",
         [] { return fonts_sharing_a_program(700, many_cmap_records_program(65535)); }},
        {"unknown-font-named-a-million-times",
         [] { return unknown_font_selected_again_and_again("F9", 9 * 1000000, 1); }},
        {"30000-rows-of-shuffled-glyphs", [] { return shuffled_statement_page(30000); }},
        {"64-unknown-fonts-on-each-of-60000-pages", [] { return unknown_fonts_on_every_page(64, 120, 60000); }},
        {"letter-spaced-line-of-200000-glyphs", [] { return letter_spaced_line(200000); }},
        {"4160000-dated-rows-on-64-pages", [] { return dated_lines(65000, 64); }},
        {"4-lines-of-three-5-MiB-non-ASCII-cells", [] { return huge_non_ascii_cells(347000, 3, 4); }},
        {"4-million-glyphs-after-a-nan-width", [] { return glyphs_after_a_nan_width(1040000, 4); }},
        {"15-fonts-sharing-a-16-MiB-map", [] { return fonts_sharing_a_map(15, 16 * kMiB, false); }},
        {"aes-15-fonts-sharing-a-16-MiB-map", [] { return fonts_sharing_a_map(15, 16 * kMiB, true); }},
        {"aes-page-of-16-MiB", [] { return encrypted_text_page(16 * kMiB); }},
        {"object-streams-nothing-uses-4x60-MiB", [] { return object_streams_nothing_uses(4, 60 * kMiB, 4096); }},
        {"object-streams-nothing-uses-small-members", [] { return object_streams_nothing_uses(4, 60 * kMiB, 1024); }},
        {"page-in-asciihex-alone", [] { return page_in_filter("/ASCIIHexDecode", ascii_hex_encoded("BT /F1 10 Tf 72 700 Td (A) Tj ET")); }},
        {"aes-page-behind-identity-crypt-filter",
         [] { return identity_crypt_page("[/Crypt /FlateDecode]", "[<< /Name /Identity >> null]", true); }},
        {"statement-page-2-71-levels-down", [] { return statement_with_a_deep_page(8, 71); }},
        {"100000-levels-a-page-at-each", [] { return pages_down_a_deep_chain(100000); }},
        {"2000-turned-pages-inheriting-a-huge-box", [] { return turned_pages_sharing_a_huge_box(2000, 16 * kMiB); }},
        {"1500-pages-drawing-a-huge-form-dictionary",
         [] { return pages_drawing_a_form_with_a_huge_dictionary(1500, 16 * kMiB); }},
        {"2000-pages-sharing-huge-resources", [] { return pages_sharing_huge_resources(2000, 16 * kMiB); }},
        {"1500-fonts-reaching-far-widths", [] { return fonts_reaching_far_widths(1500, 16 * kMiB); }},
        {"1500-fonts-hiding-far-differences", [] { return fonts_hiding_far_differences(1500, 256, 4096); }},
        {"300-fonts-reading-a-program-again", [] { return fonts_reading_a_program_again(4, 300); }},
        {"200-pages-naming-latin1-fonts", [] { return fonts_named_in_latin1(200, 9, 64, 2 * kMiB); }},
    };
    return files;
}

// Also keeps the first line the child wrote to standard output.
struct Sample {
    double seconds = 0;
    long peak_kib = 0;
    int status = 0;
    std::string out;
};

// Forks a child that sends its stdout to the log, caps its own address space and run time, and
// execs brinvel. If the log cannot be opened, stdout stays inherited.
Sample convert(const fs::path& input, const fs::path& out_dir, const fs::path& log) {
    Sample sample;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) ::dup2(fd, 1);
        // The cap is set after the fork, so only the child is limited; allocations beyond it fail
        // inside the child instead of taking the machine.
        const rlimit as{kAddressSpaceCap, kAddressSpaceCap};
        ::setrlimit(RLIMIT_AS, &as);
        ::alarm(kTimeCapSeconds);
        ::execl(BRINVEL_EXE, BRINVEL_EXE, "--rescue-run", input.c_str(), out_dir.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // wait4 returns both the child's status and its own resource use.
    rusage usage{};
    ::wait4(pid, &sample.status, 0, &usage);
    sample.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sample.peak_kib = usage.ru_maxrss;
    std::ifstream in(log);
    // Only the first line is kept; it is empty when the log is empty or missing.
    std::getline(in, sample.out);
    return sample;
}

// Turns a wait status into "killed by <signal name>" or "exit N".
std::string status_text(int status) {
    if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
    return "exit " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

int main(int argc, char** argv) {
    // A substring of the file names to run; empty means every file.
    const std::string filter = argc > 1 ? argv[1] : "";
    const fs::path work = fs::temp_directory_path() / ("brinvel-hostile-" + std::to_string(::getpid()));
    fs::create_directories(work);
    bool ok = true;
    std::printf("%-36s %9s %9s %10s  %s\n", "file", "on disk", "seconds", "peak KiB", "outcome");
    for (const Hostile& h : hostile_files()) {
        if (!filter.empty() && std::string(h.name).find(filter) == std::string::npos) continue;
        const fs::path input = work / (std::string(h.name) + ".pdf");
        {
            const std::string bytes = h.build();
            std::ofstream(input, std::ios::binary) << bytes;
        }
        const Sample s = convert(input, work / "out", work / "log.txt");
        // Exit codes 0 to 2 count as a finished run; a signal or any higher code misses the bound.
        const bool exited = WIFEXITED(s.status) && WEXITSTATUS(s.status) <= 2;
        const bool met = exited && s.seconds <= kMaxSeconds && s.peak_kib <= kMaxPeakKib;
        const bool aimed = met && s.seconds <= kAimSeconds && s.peak_kib <= kAimPeakKib;
        ok = ok && met;
        std::string line = s.out;
        // Drops everything up to the first ": ", so a line "A: B" prints as "B".
        if (const auto colon = line.find(": "); colon != std::string::npos) line = line.substr(colon + 2);
        // The file's size on disk in KiB comes first, so it can be set against the work the file
        // asks for.
        std::printf("%-36s %8.1fK %9.2f %10ld  %s%s\n    %s\n", h.name, static_cast<double>(fs::file_size(input)) / 1024,
                    s.seconds, s.peak_kib, status_text(s.status).c_str(),
                    met ? (aimed ? "" : "  (within bounds, above the aim)") : "  MISSED", line.c_str());
        // Flushing shows each result while the next, possibly long, run goes on.
        std::fflush(stdout);
        // Each input and output is removed as soon as it has been measured, so the work directory
        // holds at most one file's data.
        fs::remove(input);
        fs::remove_all(work / "out");
    }
    fs::remove_all(work);
    std::printf("bounds: %.0f s and %ld KiB per file; aim: %.0f s and %ld KiB\n", kMaxSeconds, kMaxPeakKib,
                kAimSeconds, kAimPeakKib);
    return ok ? 0 : 1;
}
