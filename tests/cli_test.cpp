/*
 * Drives the built executable as a child process and checks its exit code, standard output,
 * standard error and the CSV files it writes, alongside direct tests of the argument, report-line
 * and terminal-line helpers. CliTest gives each test a fresh temporary folder, removes it
 * afterwards, and copies corpus statements into it under chosen names. Written files are compared
 * byte for byte with each corpus statement's expected CSV. The cases cover usage errors, reruns,
 * folders, concurrent runs, closed streams, write failures, truncated or partial PDFs, hostile
 * file names and formula-like text.
 */
#include "cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "hostile_pdf.h"
#include "run_program.h"

namespace brinvel {
namespace {

namespace fs = std::filesystem;
using testing::run_program;
using testing::RunResult;
using testing::slurp;
using testing::Stdout;

// Both paths come from build definitions, so the tests run whatever executable and fixtures the
// build points at.
const std::string kExe = BRINVEL_EXE;
const fs::path kCorpus = fs::path(BRINVEL_FIXTURES) / "corpus";
// The usage text reaches standard error with one trailing line feed.
const std::string kUsageLine = std::string(kUsageText) + "\n";

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test writes only under this folder; TearDown deletes it with all its output.
        dir = testing::make_temp_dir("brinvel-cli");
        // The command line never needs a display; without one a start that
        // is not the command line ends at once instead of opening a window.
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Prepends the executable path; mode picks how standard output is wired, and close_stderr
    // shuts standard error too.
    RunResult rescue(const std::vector<std::string>& args, Stdout mode = Stdout::Captured, bool close_stderr = false) {
        std::vector<std::string> argv{kExe};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, mode, close_stderr);
    }

    // copy_file with default options fails if the target exists, and a subfolder in as must
    // already exist, as the folder tests create first.
    fs::path statement(const std::string& corpus_name, const std::string& as) {
        fs::copy_file(kCorpus / (corpus_name + ".pdf"), dir / as);
        return dir / as;
    }

    fs::path dir;
};

// Only the exact, case-sensitive "--rescue-run" counts as the option and every copy is dropped;
// "--Rescue-Run", "--rescue-run=1" and other dashed texts stay positional.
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
        // The returned range is copied into a vector so it compares with the expected list.
        const auto positional = rescue_run_args(c.args);
        EXPECT_EQ(std::vector<std::string>(positional.begin(), positional.end()), c.positional);
        EXPECT_EQ(has_rescue_run_option(c.args), c.option);
    }
}

TEST(OutcomeLine, FormatsWrittenAndFailedOutcomes) {
    const FileOutcome written{"a.pdf", Written{"out/a.csv", 42, Confidence::Reconciled}};
    EXPECT_EQ(outcome_line(written), "a.pdf: rows 42 \xC2\xB7 reconciled \xE2\x86\x92 out/a.csv\n");
    // The undecodable byte in the input name is shown as a replacement character in the report.
    const FileOutcome failed{"in/b\xFF.pdf", Failed{"Nothing was written: no transaction rows found."}};
    EXPECT_EQ(outcome_line(failed), "in/b\xEF\xBF\xBD.pdf: Nothing was written: no transaction rows found.\n");
}

TEST_F(CliTest, TooFewArgumentsGiveTheUsageText) {
    // Each case leaves fewer than two positional texts, so usage is printed with code 2 and no
    // output folder appears.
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
        // Code 101 with the display error shows the window path was taken, not the command line.
        EXPECT_EQ(r.exit_code, 101);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "error while running Brinvel: cannot open display: no display is set\n");
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// Loading the toolkit takes longer than converting a long statement; only
// the window module may link it.
TEST(Executable, LinksNoToolkit) {
    // readelf -d lists the dynamic section; the NEEDED check makes sure a blank listing cannot
    // pass the absence checks below.
    const RunResult r = testing::run_program({"/usr/bin/readelf", "-d", kExe});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("(NEEDED)"), std::string::npos);
    for (const char* library : {"libgtk", "libgdk", "libwebkit", "libjavascriptcore", "libsoup", "libglib", "libbrotli"})
        EXPECT_EQ(r.out.find(library), std::string::npos) << library;
}

TEST_F(CliTest, BatchFailureGoesToStandardErrorWithCodeTwo) {
    // A folder whose only file is not a PDF is a failure of the whole batch, reported on standard
    // error, not a per-file line.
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
    // The third positional text is ignored; the missing file gives a per-file line on standard
    // output and code 1.
    const RunResult r = rescue({"--rescue-run", missing, (dir / "out").string(), "ignored"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, (dir / "missing\xEF\xBF\xBD.pdf").string() +
                         ": Sorry \xE2\x80\x94 I can't open this file. No such file or directory (os error 2)\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, ClosedOrBrokenStandardStreamsKeepTheExitCode) {
    const std::string missing = (dir / "missing.pdf").string();
    const std::string out = (dir / "out").string();
    // signal 0 means the process was not killed, for instance by a broken-pipe signal, and still
    // exits with its own code.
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
    // The option may sit between or before positionals: the first is the input, the second the
    // output folder, and the rest is ignored.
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
    // The existing, hand-edited a.csv is kept and the new file takes the next free name, a
    // (2).csv.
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
    // Lines follow byte order of the paths, so C sorts before a and b-scan; one failed file makes
    // the exit code 1 though two CSVs were written.
    EXPECT_EQ(r.out,
              in + "/C.pdf: rows 22 \xC2\xB7 reconciled \xE2\x86\x92 " + out + "/C.csv\n" +
              in + "/a.pdf: rows 15 \xC2\xB7 reconciled \xE2\x86\x92 " + out + "/a.csv\n" +
              in + "/b-scan.pdf: Nothing was written: no text layer (a scan or a photo) \xE2\x80\x94 Brinvel reads "
                   "digital statements from your bank in this version.\n");
}

TEST_F(CliTest, ClosedStandardStreamsNeverLeakIntoTheCsv) {
    const fs::path a = statement("s03_R3_cairo", "a.pdf");
    // With descriptors 1 and 2 closed, a newly opened file can receive one of those numbers, so
    // report text could land in the CSV; the exact match rules that out.
    const RunResult r = rescue({"--rescue-run", a.string(), (dir / "out").string()}, Stdout::Closed, true);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(slurp(dir / "out" / "a.csv"), slurp(kCorpus / "s03_R3_cairo.expected.csv"));
}

TEST_F(CliTest, AWriteErrorRemovesTheFileAndReportsIt) {
    const fs::path a = statement("s03_R3_cairo", "a.pdf");
    // A file size limit of 512 bytes (room for the report line, not for the
    // CSV) makes the CSV write fail part way, as a full disk would.
    const std::string script = "trap '' XFSZ; ulimit -f 1; exec \"$0\" --rescue-run \"$1\" \"$2\"";
    // sh -c makes kExe $0, the statement $1 and the folder $2; ignoring XFSZ turns the size limit
    // into a write error instead of a kill.
    const RunResult r = run_program({"/bin/sh", "-c", script, kExe, a.string(), (dir / "out").string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, a.string() + ": Could not write the CSV: File too large (os error 27)\n");
    // The part-written CSV must be deleted, not left behind.
    EXPECT_FALSE(fs::exists(dir / "out" / "a.csv"));
}

TEST_F(CliTest, TwoProcessesRacingForTheSameNamesBothWriteEverything) {
    fs::create_directories(dir / "in");
    for (int i = 0; i < 4; ++i) statement("s03_R3_cairo", "in/s" + std::to_string(i) + ".pdf");
    const std::string in = (dir / "in").string();
    const std::string out = (dir / "out").string();
    std::vector<RunResult> results(2);
    // Both processes read the same four inputs into the same folder at once, so each must claim
    // different names.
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
            // The separator is a space, a three-byte sequence and a space, so arrow + 5 is where
            // the output path starts; a failed insert means two runs reported the same file.
            EXPECT_TRUE(outputs.insert(line.substr(arrow + 5)).second) << line;
        }
    }
    // Four inputs times two runs gives eight distinct files, each with the whole expected CSV.
    EXPECT_EQ(outputs.size(), 8u);
    const std::string expected = slurp(kCorpus / "s03_R3_cairo.expected.csv");
    for (const std::string& path : outputs) EXPECT_EQ(slurp(path), expected) << path;
}

// ---- Damaged and hostile input ----

// A statement given through a pipe is read to its end, however its writer
// paces it; the first part alone would pass for a shorter statement.
TEST_F(CliTest, AStatementThroughAPipeIsReadWhole) {
    const fs::path s09 = kCorpus / "s09_R4_reportlab-std.pdf";
    const fs::path out = dir / "out";
    // The first 3000 bytes arrive, then a pause, then the rest, so a reader that stopped at the
    // first short read would see a truncated file.
    const std::string script =
        "(head -c 3000 \"$1\"; sleep 0.3; tail -c +3001 \"$1\") | \"$0\" --rescue-run /dev/stdin \"$2\"";
    const RunResult r = run_program({"/bin/sh", "-c", script, kExe, s09.string(), out.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The output name is taken from the input's stem, giving stdin.csv.
    EXPECT_EQ(r.out, "/dev/stdin: rows 72 \xC2\xB7 reconciled \xE2\x86\x92 " + (out / "stdin.csv").string() + "\n");
    EXPECT_EQ(slurp(out / "stdin.csv"), slurp(kCorpus / "s09_R4_reportlab-std.expected.csv"));
}

// A statement cut short on disk is refused with that reason: neither the
// rows of its first pages nor "a scan or a photo".
TEST_F(CliTest, ACutShortStatementIsRefusedAsIncomplete) {
    struct Case {
        std::string corpus_name;
        double fraction;
    };
    const Case cases[] = {{"s09_R4_reportlab-std", 0.5}, {"s09_R4_reportlab-std", 0.9}, {"s20_R4_chromium-table", 0.6},
                          {"s01_R1_reportlab-std", 0.3}, {"s19_R2_cairo_objstm", 0.95}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string whole = slurp(kCorpus / (c.corpus_name + ".pdf"));
        const fs::path cut = dir / ("cut" + std::to_string(n++) + ".pdf");
        // The prefix length is the size times the fraction, truncated, so each case cuts at a
        // different point in the file.
        std::ofstream(cut, std::ios::binary) << whole.substr(0, static_cast<std::size_t>(whole.size() * c.fraction));
        const RunResult r = rescue({"--rescue-run", cut.string(), (dir / "out").string()});
        EXPECT_EQ(r.exit_code, 1) << cut;
        EXPECT_EQ(r.out, cut.string() + ": " + std::string(kIncompleteMessage) + "\n");
    }
    // Refused files may leave an empty output folder, never a file in it.
    EXPECT_FALSE(fs::exists(dir / "out") && !fs::is_empty(dir / "out"));
}

// A statement whose reading stopped at a bound on work (here its second
// page shows more characters than any page holds) is refused, whole rows on
// its first page or not; the same statement without that page converts.
TEST_F(CliTest, AStatementReadInPartIsRefused) {
    const fs::path plain = fs::path(BRINVEL_FIXTURES) / "text" / "statement-plain.pdf";
    const fs::path partial = dir / "partial.pdf";
    // The appended page shows 2^21, that is 2,097,152, characters in one text string.
    std::ofstream(partial, std::ios::binary) << testing::with_page_appended(
        slurp(plain), "BT /F1 10 Tf 50 400 Td (" + std::string(std::size_t{1} << 21, 'x') + ") Tj ET");
    const RunResult refused = rescue({"--rescue-run", partial.string(), (dir / "out").string()});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, partial.string() + ": " + std::string(kReadInPartMessage) + "\n");
    // The output folder is expected to exist yet hold nothing.
    EXPECT_TRUE(fs::is_empty(dir / "out"));

    const RunResult whole = rescue({"--rescue-run", plain.string(), (dir / "out").string()});
    EXPECT_EQ(whole.exit_code, 0);
    EXPECT_TRUE(fs::exists(dir / "out" / "statement-plain.csv"));
}

TEST_F(CliTest, AFileWithoutAnyPdfObjectIsSaidNotToBeAPdf) {
    std::ofstream(dir / "notes.pdf") << "Dear customer, your statement is attached.\n";
    // Both a plain text file and a zero-byte file get the not-a-PDF message; empty.pdf is reported
    // first by path order.
    std::ofstream(dir / "empty.pdf");
    const RunResult r = rescue({"--rescue-run", dir.string(), (dir / "out").string()});
    EXPECT_EQ(r.exit_code, 1);
    const std::string message = ": " + std::string(kNotPdfMessage) + "\n";
    EXPECT_EQ(r.out, (dir / "empty.pdf").string() + message + (dir / "notes.pdf").string() + message);
}

// A file name is outside input: a line feed or an escape sequence in it must
// not split the report or drive the terminal.
TEST_F(CliTest, ControlCharactersInPathsAreShownAsReplacementCharacters) {
    // The name mixes a line feed, escape sequences, a bell, a carriage return, DEL and the
    // two-byte \xC2\x9B control.
    const std::string name = "a\nb\x1B]0;owned\x07\x1B[2J\rc\x7F\xC2\x9B.pdf";
    const fs::path a = statement("s03_R3_cairo", name);
    const RunResult r = rescue({"--rescue-run", a.string(), (dir / "out").string()});
    EXPECT_EQ(r.exit_code, 0);
    const std::string fffd = "\xEF\xBF\xBD";
    // Each control character, including the two-byte \xC2\x9B, becomes exactly one replacement
    // character; ordinary text between them is kept.
    const std::string shown = "a" + fffd + "b" + fffd + "]0;owned" + fffd + fffd + "[2J" + fffd + "c" + fffd + fffd;
    EXPECT_EQ(r.out, (dir / shown).string() + ".pdf: rows 22 \xC2\xB7 reconciled \xE2\x86\x92 " +
                         (dir / "out" / shown).string() + ".csv\n");
    // The file itself keeps the name it was given.
    EXPECT_EQ(slurp(dir / "out" / (name.substr(0, name.size() - 4) + ".csv")),
              slurp(kCorpus / "s03_R3_cairo.expected.csv"));
    // The batch's own failures reach standard error as one line too.
    const fs::path folder = dir / "in\nnew line\x1B[31m";
    // The folder holds no PDF, so the batch fails, and its message does not repeat the hostile
    // folder name.
    fs::create_directories(folder);
    const RunResult failed = rescue({"--rescue-run", folder.string(), (dir / "out").string()});
    EXPECT_EQ(failed.exit_code, 2);
    EXPECT_EQ(failed.err, "Choose at least one statement.\n");
    // The output folder would sit under a regular file, so it cannot be made; the error must stay
    // on one line with no escape byte.
    const RunResult blocked = rescue({"--rescue-run", a.string(), (a / "x\ny").string()});
    EXPECT_EQ(blocked.exit_code, 2);
    EXPECT_EQ(std::count(blocked.err.begin(), blocked.err.end(), '\n'), 1) << blocked.err;
    EXPECT_EQ(blocked.err.find('\x1B'), std::string::npos) << blocked.err;
}

TEST(TerminalLine, ReplacesEveryControlCharacterAndEndsTheLine) {
    struct Case {
        std::string text;
        std::string line;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain caf\xC3\xA9 \xE2\x86\x92 x", "plain caf\xC3\xA9 \xE2\x86\x92 x\n"},
        {std::string("a\0b", 3), "a" + fffd + "b\n"},
        {"\t\n\r\x1B\x1F", fffd + fffd + fffd + fffd + fffd + "\n"},
        {"\x7F\xC2\x80\xC2\x9F\xC2\xA0", fffd + fffd + fffd + "\xC2\xA0\n"},
        {"bad\xFF", "bad" + fffd + "\n"},
        {"", "\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(terminal_line(c.text), c.line);
}

// A payer's reference text that a spreadsheet would run as a formula reaches
// the CSV behind an apostrophe; the statement still reconciles.
TEST_F(CliTest, FormulaTextsReachTheCsvAsText) {
    const fs::path input = fs::path(BRINVEL_FIXTURES) / "hostile" / "formula-in-details.pdf";
    const RunResult r = rescue({"--rescue-run", input.string(), (dir / "out").string()});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, input.string() + ": rows 12 \xC2\xB7 reconciled \xE2\x86\x92 " +
                         (dir / "out" / "formula-in-details.csv").string() + "\n");
    std::string expected = slurp(kCorpus / "s01_R1_reportlab-std.expected.csv");
    // The expected CSV is the s01 one with three fields edited: each text starting with =, +, @ or
    // - gets a leading apostrophe, and a field holding quotes is itself quoted with its quotes
    // doubled.
    const std::pair<std::string, std::string> edits[] = {
        {",BGC,HMRC Tax Refund,", ",BGC,\"'=HYPERLINK(\"\"http://x.test\"\",\"\"Refund\"\")\","},
        {",CARD,Uber Trip London,", ",'+CARD,'@SUM(A1:A9) Uber,"},
        {",CARD,Odeon Cinemas Bath,", ",CARD,'-2+3 Odeon,"},
    };
    for (const auto& [from, to] : edits) {
        const auto at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    }
    EXPECT_EQ(slurp(dir / "out" / "formula-in-details.csv"), expected);
}

}  // namespace
}  // namespace brinvel
