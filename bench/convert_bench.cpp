// Whole-process comparison: converting the longest corpus statement with
// `brinvel --rescue-run` against `pdftotext -layout` extracting its text, run
// alternately several times; reports medians, pages per second and peak memory.
// Usage: convert_bench [runs]   (exit code 1 when Brinvel is the slower one)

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
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Sample {
    double seconds = 0;
    long peak_kib = 0;
    int status = 0;
};

Sample run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    Sample sample;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        sample.status = -1;
        posix_spawn_file_actions_destroy(&actions);
        return sample;
    }
    rusage usage{};
    ::wait4(pid, &sample.status, 0, &usage);
    sample.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sample.peak_kib = usage.ru_maxrss;
    posix_spawn_file_actions_destroy(&actions);
    return sample;
}

template <typename T>
T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const fs::path corpus = fs::path(BRINVEL_SOURCE_DIR) / "tests" / "fixtures" / "corpus";

    // The longest statement: the most pages, then the most bytes.
    fs::path longest;
    std::uint64_t pages = 0;
    std::uintmax_t size = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() != ".pdf") continue;
        const std::string bytes = slurp(entry.path());
        const auto analysed = brinvel::analyse_document(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "");
        if (!analysed || analysed->analysis.rows.empty()) continue;
        if (analysed->pages > pages || (analysed->pages == pages && bytes.size() > size)) {
            longest = entry.path();
            pages = analysed->pages;
            size = bytes.size();
        }
    }
    if (longest.empty()) {
        std::fprintf(stderr, "no statement in %s converts\n", corpus.c_str());
        return 1;
    }

    const fs::path work = fs::temp_directory_path() / ("brinvel-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    std::vector<Sample> ours;
    std::vector<Sample> theirs;
    for (int i = 0; i < runs; ++i) {
        const fs::path out = work / "out";
        fs::remove_all(out);
        ours.push_back(run({BRINVEL_EXE, "--rescue-run", longest.string(), out.string()}));
        theirs.push_back(run({"pdftotext", "-layout", longest.string(), (work / "layout.txt").string()}));
        if (ours.back().status != 0 || theirs.back().status != 0) {
            std::fprintf(stderr, "a run failed (brinvel status %d, pdftotext status %d)\n", ours.back().status,
                         theirs.back().status);
            fs::remove_all(work);
            return 1;
        }
    }
    fs::remove_all(work);

    auto seconds = [](const std::vector<Sample>& s) {
        std::vector<double> v;
        for (const Sample& x : s) v.push_back(x.seconds);
        return median(v);
    };
    auto peak = [](const std::vector<Sample>& s) {
        long m = 0;
        for (const Sample& x : s) m = std::max(m, x.peak_kib);
        return m;
    };
    const double ours_s = seconds(ours);
    const double theirs_s = seconds(theirs);
    std::printf("statement: %s (%llu pages, %ju bytes), %d runs each, whole process\n", longest.filename().c_str(),
                static_cast<unsigned long long>(pages), size, runs);
    std::printf("%-28s median %8.2f ms  %8.1f pages/s  peak %6ld KiB\n", "brinvel --rescue-run", ours_s * 1e3,
                static_cast<double>(pages) / ours_s, peak(ours));
    std::printf("%-28s median %8.2f ms  %8.1f pages/s  peak %6ld KiB\n", "pdftotext -layout", theirs_s * 1e3,
                static_cast<double>(pages) / theirs_s, peak(theirs));
    const bool ok = ours_s <= theirs_s;
    std::printf("conversion %s text extraction (%.2fx)\n", ok ? "no slower than" : "SLOWER than", ours_s / theirs_s);
    return ok ? 0 : 1;
}
