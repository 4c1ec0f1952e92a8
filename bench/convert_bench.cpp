// Whole-process comparison: converting each long corpus statement (reportlab,
// Chromium and LibreOffice) with `brinvel --rescue-run` against
// `pdftotext -layout` extracting its text, the two run alternately several
// times; reports medians, their ratio, pages per second and peak memory.
// The targets: at most half of pdftotext's time and 16 MiB on each.
// Usage: convert_bench [runs]   (exit code 1 when a target is missed)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// The children get this process's environment, which posix_spawnp must be given explicitly.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The result of one child process: wall time from just before the spawn until it is reaped, its
// peak resident size as wait4 reports it, and its wait status, or -1 when it could not be spawned.
struct Sample {
    double seconds = 0;
    long peak_kib = 0;
    int status = 0;
};

// Spawns argv[0], looked up on PATH, with standard output sent to /dev/null and standard error
// left to the terminal, then waits for it. The measured time includes the cost of spawning.
Sample run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Discarding stdout keeps terminal output out of both tools' times.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    Sample sample;
    // A nonzero status, including this -1, counts as a failed run in main.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        sample.status = -1;
        posix_spawn_file_actions_destroy(&actions);
        return sample;
    }
    rusage usage{};
    ::wait4(pid, &sample.status, 0, &usage);
    sample.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // ru_maxrss is in kilobytes on Linux, which is why it is compared with the KiB limit.
    sample.peak_kib = usage.ru_maxrss;
    posix_spawn_file_actions_destroy(&actions);
    return sample;
}

// Sorts a copy and, for an even count, averages the two middle values, e.g. {3, 1, 4, 2} sorts to
// 1 2 3 4 and gives (2 + 3) / 2 = 2.5. main always passes at least one sample.
template <typename T>
T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Whole-process time may be at most this share of pdftotext's.
constexpr double kMaxRatio = 0.5;
// 16 MiB as 16384 KiB, compared with brinvel's peak only; pdftotext's peak is printed but not
// checked.
constexpr long kMaxPeakKib = 16 * 1024;

struct Statement {
    const char* file;
    std::uint64_t pages;
};

// The page counts are used only to work out pages per second; nothing checks them against the
// files.
constexpr Statement kStatements[] = {
    {"s22_LONG_reportlab-std.pdf", 35},
    {"s23_LONG_chromium-table.pdf", 20},
    {"s24_LONG_lo-fodt.pdf", 37},
};

double median_seconds(const std::vector<Sample>& samples) {
    std::vector<double> v;
    for (const Sample& x : samples) v.push_back(x.seconds);
    return median(v);
}

// The largest peak over all runs rather than a median, so one heavy run is enough to miss the
// memory target.
long peak_kib(const std::vector<Sample>& samples) {
    long m = 0;
    for (const Sample& x : samples) m = std::max(m, x.peak_kib);
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    // 21 runs by default; an argument that is not a number reads as 0 and is raised to 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const fs::path corpus = fs::path(BRINVEL_SOURCE_DIR) / "tests" / "fixtures" / "corpus";
    // The pid in the name keeps two benchmarks running at once from sharing a directory.
    const fs::path work = fs::temp_directory_path() / ("brinvel-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    bool ok = true;
    std::printf("%d alternating runs of each whole process; medians\n", runs);
    for (const Statement& statement : kStatements) {
        const fs::path input = corpus / statement.file;
        std::vector<Sample> ours;
        std::vector<Sample> theirs;
        // Alternating the two tools spreads any change in machine load over both of them.
        for (int i = 0; i < runs; ++i) {
            const fs::path out = work / "out";
            // Each brinvel run starts with no output left from the previous run.
            fs::remove_all(out);
            ours.push_back(run({BRINVEL_EXE, "--rescue-run", input.string(), out.string()}));
            theirs.push_back(run({"pdftotext", "-layout", input.string(), (work / "layout.txt").string()}));
            // One failed run of either tool ends the whole benchmark with exit code 1, after
            // removing the work directory.
            if (ours.back().status != 0 || theirs.back().status != 0) {
                std::fprintf(stderr, "%s: a run failed (brinvel status %d, pdftotext status %d)\n", statement.file,
                             ours.back().status, theirs.back().status);
                fs::remove_all(work);
                return 1;
            }
        }
        const double ours_s = median_seconds(ours);
        const double theirs_s = median_seconds(theirs);
        // For example, medians of 10 ms against 25 ms give 0.4, which meets the 0.5 target.
        const double ratio = ours_s / theirs_s;
        const long peak = peak_kib(ours);
        const bool met = ratio <= kMaxRatio && peak <= kMaxPeakKib;
        ok = ok && met;
        std::printf("%s (%llu pages)\n", statement.file, static_cast<unsigned long long>(statement.pages));
        std::printf("  %-22s median %7.2f ms  %7.1f pages/s  peak %6ld KiB\n", "brinvel --rescue-run", ours_s * 1e3,
                    static_cast<double>(statement.pages) / ours_s, peak);
        std::printf("  %-22s median %7.2f ms  %7.1f pages/s  peak %6ld KiB\n", "pdftotext -layout", theirs_s * 1e3,
                    static_cast<double>(statement.pages) / theirs_s, peak_kib(theirs));
        std::printf("  ratio %.2f (target at most %.2f, peak at most %ld KiB)%s\n", ratio, kMaxRatio, kMaxPeakKib,
                    met ? "" : "  MISSED");
    }
    fs::remove_all(work);
    return ok ? 0 : 1;
}
