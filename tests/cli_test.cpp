#include "cli.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "run_program.h"

namespace brinvel {
namespace {

namespace fs = std::filesystem;
using testing::run_program;
using testing::RunResult;
using testing::slurp;
using testing::Stdout;

const std::string kExe = BRINVEL_EXE;
const fs::path kCorpus = fs::path(BRINVEL_FIXTURES) / "corpus";
const std::string kUsageLine = std::string(kUsageText) + "\n";

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "brinvel-cli-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // The command line never needs a display; without one a start that
        // is not the command line ends at once instead of opening a window.
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
    }
    void TearDown() override { fs::remove_all(dir); }

    RunResult rescue(const std::vector<std::string>& args, Stdout mode = Stdout::Captured, bool close_stderr = false) {
        std::vector<std::string> argv{kExe};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, mode, close_stderr);
    }

    fs::path statement(const std::string& corpus_name, const std::string& as) {
        fs::copy_file(kCorpus / (corpus_name + ".pdf"), dir / as);
        return dir / as;
    }

    fs::path dir;
};

TEST(RescueRunArgs, DropsEveryOptionAndKeepsOtherTexts) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> positional;
        bool option;
    };
    const std::vector<Case> cases = {
        {{"--rescue-run", "a.pdf", "out"}, {"a.pdf", "out"}, true},
        {{"a.pdf", "--rescue-run", "out"}, {"a.pdf", "out"}, true},
        {{"--rescue-run", "a.pdf", "--rescue-run", "out", "--rescue-run"}, {"a.pdf", "out"}, true},
        {{"--rescue-run", "--verbose", "out"}, {"--verbose", "out"}, true},
        {{"--Rescue-Run", "a.pdf", "out"}, {"--Rescue-Run", "a.pdf", "out"}, false},
        {{"--rescue-run=1", "a.pdf"}, {"--rescue-run=1", "a.pdf"}, false},
        {{}, {}, false},
    };
    for (const Case& c : cases) {
        const auto positional = rescue_run_args(c.args);
        EXPECT_EQ(std::vector<std::string>(positional.begin(), positional.end()), c.positional);
        EXPECT_EQ(has_rescue_run_option(c.args), c.option);
    }
}

TEST(OutcomeLine, FormatsWrittenAndFailedOutcomes) {
    const FileOutcome written{"a.pdf", Written{"out/a.csv", 42, Confidence::reconciled}};
    EXPECT_EQ(outcome_line(written), "a.pdf: rows 42 \xC2\xB7 reconciled \xE2\x86\x92 out/a.csv\n");
    const FileOutcome failed{"in/b\xFF.pdf", Failed{"Nothing was written: no transaction rows found."}};
    EXPECT_EQ(outcome_line(failed), "in/b\xEF\xBF\xBD.pdf: Nothing was written: no transaction rows found.\n");
}

TEST_F(CliTest, TooFewArgumentsGiveTheUsageText) {
    const std::vector<std::vector<std::string>> cases = {
        {"--rescue-run"},
        {"--rescue-run", (dir / "a.pdf").string()},
        {(dir / "a.pdf").string(), "--rescue-run", "--rescue-run"},
    };
    for (const auto& args : cases) {
        const RunResult r = rescue(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, kUsageLine);
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(CliTest, WithoutTheOptionTheWindowStartsAndNeedsADisplay) {
    // Not the option: the arguments are ignored and the window would open,
    // which cannot happen here, where no display is set.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--Rescue-Run", (dir / "a.pdf").string(), (dir / "out").string()},
        {"--rescue-run=1", (dir / "a.pdf").string(), (dir / "out").string()},
    };
    for (const auto& args : cases) {
        const RunResult r = rescue(args);
        EXPECT_EQ(r.exit_code, 101);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "error while running Brinvel: cannot open display: no display is set\n");
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(CliTest, BatchFailureGoesToStandardErrorWithCodeTwo) {
    fs::create_directories(dir / "nopdfs");
    std::ofstream(dir / "nopdfs" / "notes.txt") << "x";
    const RunResult r = rescue({"--rescue-run", (dir / "nopdfs").string(), (dir / "out").string()});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Choose at least one statement.\n");
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(CliTest, MissingInputPrintsItsFailedLineWithCodeOne) {
    const std::string missing = (dir / "missing\xFF.pdf").string();
    const RunResult r = rescue({"--rescue-run", missing, (dir / "out").string(), "ignored"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, (dir / "missing\xEF\xBF\xBD.pdf").string() +
                         ": Sorry \xE2\x80\x94 I can't open this file. No such file or directory (os error 2)\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, ClosedOrBrokenStandardStreamsKeepTheExitCode) {
    const std::string missing = (dir / "missing.pdf").string();
    const std::string out = (dir / "out").string();
    RunResult r = rescue({"--rescue-run", missing, out}, Stdout::BrokenPipe);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 1);
    r = rescue({"--rescue-run", missing, out}, Stdout::Closed, true);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 1);
    r = rescue({"--rescue-run"}, Stdout::Closed, true);
    EXPECT_EQ(r.exit_code, 2);
}

TEST_F(CliTest, ConvertsAStatementWithTheOptionAnywhere) {
    const fs::path a = statement("s03_R3_cairo", "a.pdf");
    const RunResult r = rescue({a.string(), "--rescue-run", (dir / "out").string(), "extra"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, a.string() + ": rows 22 \xC2\xB7 reconciled \xE2\x86\x92 " + (dir / "out" / "a.csv").string() + "\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(slurp(dir / "out" / "a.csv"), slurp(kCorpus / "s03_R3_cairo.expected.csv"));
}

TEST_F(CliTest, ASecondRunNeverOverwritesTheFirst) {
    const fs::path a = statement("s03_R3_cairo", "a.pdf");
    const std::string out = (dir / "out").string();
    ASSERT_EQ(rescue({"--rescue-run", a.string(), out}).exit_code, 0);
    std::ofstream(dir / "out" / "a.csv", std::ios::app) << "edited by hand\n";
    const std::string edited = slurp(dir / "out" / "a.csv");
    const RunResult r = rescue({"--rescue-run", a.string(), out});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, a.string() + ": rows 22 \xC2\xB7 reconciled \xE2\x86\x92 " + (dir / "out" / "a (2).csv").string() + "\n");
    EXPECT_EQ(slurp(dir / "out" / "a.csv"), edited);
}

TEST_F(CliTest, FolderWithAScanPrintsEveryLineInPathOrder) {
    fs::create_directories(dir / "in");
    statement("s17_R1_reportlab-std_image", "in/b-scan.pdf");
    statement("s07_R1_pdflatex-8r", "in/a.pdf");
    statement("s03_R3_cairo", "in/C.pdf");
    const RunResult r = rescue({"--rescue-run", (dir / "in").string(), (dir / "out").string()});
    EXPECT_EQ(r.exit_code, 1);
    const std::string in = (dir / "in").string();
    const std::string out = (dir / "out").string();
    EXPECT_EQ(r.out,
              in + "/C.pdf: rows 22 \xC2\xB7 reconciled \xE2\x86\x92 " + out + "/C.csv\n" +
              in + "/a.pdf: rows 15 \xC2\xB7 reconciled \xE2\x86\x92 " + out + "/a.csv\n" +
              in + "/b-scan.pdf: Nothing was written: no text layer (a scan or a photo) \xE2\x80\x94 Brinvel reads "
                   "digital statements from your bank in this version.\n");
}

TEST_F(CliTest, ClosedStandardStreamsNeverLeakIntoTheCsv) {
    const fs::path a = statement("s03_R3_cairo", "a.pdf");
    const RunResult r = rescue({"--rescue-run", a.string(), (dir / "out").string()}, Stdout::Closed, true);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(slurp(dir / "out" / "a.csv"), slurp(kCorpus / "s03_R3_cairo.expected.csv"));
}

TEST_F(CliTest, AWriteErrorRemovesTheFileAndReportsIt) {
    const fs::path a = statement("s03_R3_cairo", "a.pdf");
    // A file size limit of 512 bytes (room for the report line, not for the
    // CSV) makes the CSV write fail part way, as a full disk would.
    const std::string script = "trap '' XFSZ; ulimit -f 1; exec \"$0\" --rescue-run \"$1\" \"$2\"";
    const RunResult r = run_program({"/bin/sh", "-c", script, kExe, a.string(), (dir / "out").string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, a.string() + ": Could not write the CSV: File too large (os error 27)\n");
    EXPECT_FALSE(fs::exists(dir / "out" / "a.csv"));
}

TEST_F(CliTest, TwoProcessesRacingForTheSameNamesBothWriteEverything) {
    fs::create_directories(dir / "in");
    for (int i = 0; i < 4; ++i) statement("s03_R3_cairo", "in/s" + std::to_string(i) + ".pdf");
    const std::string in = (dir / "in").string();
    const std::string out = (dir / "out").string();
    std::vector<RunResult> results(2);
    std::thread first([&] { results[0] = rescue({"--rescue-run", in, out}); });
    std::thread second([&] { results[1] = rescue({"--rescue-run", in, out}); });
    first.join();
    second.join();
    std::set<std::string> outputs;
    for (const RunResult& r : results) {
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            const auto arrow = line.find(" \xE2\x86\x92 ");
            ASSERT_NE(arrow, std::string::npos) << line;
            EXPECT_TRUE(outputs.insert(line.substr(arrow + 5)).second) << line;
        }
    }
    EXPECT_EQ(outputs.size(), 8u);
    const std::string expected = slurp(kCorpus / "s03_R3_cairo.expected.csv");
    for (const std::string& path : outputs) EXPECT_EQ(slurp(path), expected) << path;
}

}  // namespace
}  // namespace brinvel
