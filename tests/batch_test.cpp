/*
 * Drives convert_batch and its helpers inside a fresh mkdtemp folder, which each BatchTest makes
 * in SetUp and removes in TearDown. fake_analyse replaces the engine, so the words in each
 * statement file decide what analysis comes back. The cases cover how folders expand while inputs
 * keep their order, which errors fail the whole batch before anything is written and which fail
 * one file only, and how output names avoid existing files and concurrent runs. They also cover
 * how a failed write leaves no partial CSV and how path bytes that are not UTF-8 are shown. The
 * filter test instead passes real PDF bytes built by hostile_pdf helpers to convert_batch without
 * an analyser.
 */
#include "batch.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <set>
#include <thread>

#include "csv.h"
#include "hostile_pdf.h"

namespace brinvel {
namespace {

namespace fs = std::filesystem;

// mkdtemp fills in the trailing XXXXXX in place, so pattern must be a writable buffer. A failure
// throws, so no test runs against a path it did not create.
fs::path make_temp_dir() {
    std::string pattern = (fs::temp_directory_path() / "brinvel-batch-XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    return made;
}

// Binary mode writes the bytes unchanged. The stream is flushed and closed when out goes out of
// scope, before the caller reads the file.
void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Copies the whole file through rdbuf.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Stands in for the engine: the statement file's text says what it holds.
// "rows N id" gives N rows whose dates carry id, "throw", "nomem", "password",
// "scan", "notable" and "norows" give the cases no real file gives on demand,
// "cut rows N id" gives rows of a file noted as cut short, and "partial rows
// N id" rows of a file whose reading stopped at a bound on work.
Result<DocumentAnalysis> fake_analyse(std::span<const std::uint8_t> bytes, std::string_view) {
    // Only the first word picks the case. The later words are read only for the row cases.
    const std::string text(bytes.begin(), bytes.end());
    std::istringstream in(text);
    std::string word;
    in >> word;
    DocumentAnalysis result;
    result.pages = 1;
    // throw and nomem raise instead of returning. Both a std::exception and bad_alloc are expected
    // to end up as kDefeatedMessage for that file alone.
    if (word == "throw") throw std::runtime_error("engine fault");
    if (word == "nomem") throw std::bad_alloc();
    if (word == "password") return Failure{std::string(kPasswordMessage)};
    // scan returns before any layout is set, with text_layer false and the no-text-layer note.
    if (word == "scan") {
        result.notes.push_back("page 3: no readable content stream (unsupported filter or none)");
        result.notes.push_back(std::string(kNoTextLayerNote));
        result.text_layer = false;
        return result;
    }
    // notable returns with no layout at all. norows below has a layout but no rows, and each gets
    // its own message.
    if (word == "notable") return result;
    if (word == "cut") {
        // The cut case still goes on to make rows, so the refusal can only come from incomplete
        // and its note, not from an empty table.
        result.incomplete = true;
        result.notes.push_back(std::string(kIncompleteNote) + ": it breaks off before its end");
    }
    result.read_in_part = word == "partial";
    if (word == "partial")
        result.notes.push_back(std::string(kReadInPartNote) +
                               ": the pages hold more drawing operations than any statement (over 33554432); "
                               "reading stopped on page 2 of 3");
    result.analysis.layout = Layout{};
    if (word == "norows") return result;
    int rows = 0;
    if (word == "cut" || word == "partial") in >> word;
    std::string id;
    in >> rows >> id;
    for (int i = 0; i < rows; ++i) {
        StatementRow row;
        // Dates "1 Jan 2024", "2 Jan 2024" and so on, with balances 100, 101 and so on, make every
        // row distinct. details carries id, so CSVs from different inputs can be told apart.
        row.date = std::to_string(i + 1) + " Jan 2024";
        row.details = id;
        row.balance = 100.0 + i;
        result.analysis.rows.push_back(row);
    }
    // checks.rows is set to the number of rows pushed, the count a written outcome is compared
    // against.
    result.analysis.checks.rows = static_cast<std::uint64_t>(rows);
    return result;
}

// Passes an empty fourth argument and fake_analyse. When single is given, it names the one output
// file in place of a name chosen inside out.
Result<std::vector<FileOutcome>> convert(const std::vector<fs::path>& inputs, const fs::path& out,
                                         const std::optional<fs::path>& single = std::nullopt) {
    return convert_batch(inputs, out, single, "", fake_analyse);
}

// Returns the failure text, or "<written>" when the file converted, so a mismatch prints something
// readable.
std::string failure_of(const FileOutcome& outcome) {
    const auto* failed = std::get_if<Failed>(&outcome.outcome);
    return failed ? failed->message : "<written>";
}

// On failure, returns a pseudo path that carries the failure text, so a path comparison shows why
// no file was written.
fs::path output_of(const FileOutcome& outcome) {
    const auto* written = std::get_if<Written>(&outcome.outcome);
    return written ? written->output : fs::path("<failed: " + failure_of(outcome) + ">");
}

// Gives the CSV that write_csv makes for the same fake statement, the expected content of a
// written file. It dereferences the result, so it suits only texts that yield an analysis.
std::string csv_for(const std::string& statement_text) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(statement_text.data()),
                                              statement_text.size());
    return write_csv(fake_analyse(bytes, "")->analysis);
}

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// Only direct entries whose extension is .pdf in any case are kept. "sub", "notes.txt",
// "report.pdf.bak", nested "sub/c.pdf" and ".pdf" (a stem with no extension) are dropped, while
// the folder "sub.pdf" stays. Sorting by code point puts "A.PDF" before "b.pdf".
TEST_F(BatchTest, FolderKeepsPdfEntriesInCodePointOrder) {
    const fs::path folder = dir / "in";
    fs::create_directories(folder / "sub");
    fs::create_directories(folder / "sub.pdf");
    for (const char* name : {"b.pdf", "A.PDF", "notes.txt", ".pdf", "report.pdf.bak", "sub/c.pdf", "x.Pdf"})
        write_file(folder / name, "rows 1 x");
    const auto batch = convert({folder}, dir / "out");
    ASSERT_TRUE(batch.ok()) << batch.error();
    ASSERT_EQ(batch->size(), 4u);
    EXPECT_EQ((*batch)[0].input, folder / "A.PDF");
    EXPECT_EQ((*batch)[1].input, folder / "b.pdf");
    EXPECT_EQ((*batch)[2].input, folder / "sub.pdf");
    EXPECT_EQ((*batch)[3].input, folder / "x.Pdf");
    EXPECT_EQ(output_of((*batch)[0]), dir / "out" / "A.csv");
    // A folder named like a PDF stays in the list and fails to open.
    EXPECT_EQ(failure_of((*batch)[2]), "Sorry \xE2\x80\x94 I can't open this file. Is a directory (os error 21)");
    EXPECT_EQ(output_of((*batch)[3]), dir / "out" / "x.csv");
}

// The folder's PDFs are placed where the folder stood, sorted so k comes before m, and the files
// on either side keep their places.
TEST_F(BatchTest, InputsKeepTheirOrderAroundAnExpandedFolder) {
    fs::create_directories(dir / "folder");
    write_file(dir / "file1.pdf", "rows 1 a");
    write_file(dir / "folder" / "m.pdf", "rows 1 b");
    write_file(dir / "folder" / "k.pdf", "rows 1 c");
    // Any other input is taken unchanged, whatever its extension.
    write_file(dir / "file2.txt", "rows 1 d");
    const auto batch = convert({dir / "file1.pdf", dir / "folder", dir / "file2.txt"}, dir / "out");
    ASSERT_TRUE(batch.ok());
    ASSERT_EQ(batch->size(), 4u);
    EXPECT_EQ((*batch)[0].input, dir / "file1.pdf");
    EXPECT_EQ((*batch)[1].input, dir / "folder" / "k.pdf");
    EXPECT_EQ((*batch)[2].input, dir / "folder" / "m.pdf");
    EXPECT_EQ((*batch)[3].input, dir / "file2.txt");
    EXPECT_EQ(output_of((*batch)[3]), dir / "out" / "file2.csv");
}

// These cases fail the whole batch: no inputs, a folder with no PDF entry, two statements for one
// chosen file, and an output folder blocked by a regular file in its path. None of them leaves out
// or mine.csv behind.
TEST_F(BatchTest, BatchFailuresWriteNothing) {
    fs::create_directories(dir / "empty");
    write_file(dir / "empty" / "notes.txt", "");
    write_file(dir / "a.pdf", "rows 1 a");
    write_file(dir / "b.pdf", "rows 1 b");
    write_file(dir / "blocker", "");
    struct Case {
        std::vector<fs::path> inputs;
        fs::path out;
        std::optional<fs::path> single;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{}, dir / "out", std::nullopt, "Choose at least one statement."},
        {{dir / "empty"}, dir / "out", std::nullopt, "Choose at least one statement."},
        {{dir / "a.pdf", dir / "b.pdf"}, dir / "out", dir / "mine.csv", "A single output file needs a single statement."},
        {{dir / "a.pdf"}, dir / "blocker" / "out", std::nullopt,
         "cannot create " + (dir / "blocker" / "out").string() + ": Not a directory (os error 20)"},
    };
    for (const Case& c : cases) {
        const auto batch = convert(c.inputs, c.out, c.single);
        ASSERT_FALSE(batch.ok());
        // batch_error_text turns the failed Result into the message shown.
        EXPECT_EQ(batch_error_text(batch), c.message);
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "mine.csv"));
}

TEST_F(BatchTest, FileFailuresAreConfinedToTheirFile) {
    struct Case {
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"password", std::string(kPasswordMessage)},
        {"scan",
         "Nothing was written: no text layer (a scan or a photo) \xE2\x80\x94 Brinvel reads digital statements "
         "from your bank in this version."},
        {"notable", "Nothing was written: no transaction table found \xE2\x80\x94 this layout is new to Brinvel."},
        {"norows", "Nothing was written: no transaction rows found."},
        {"throw", std::string(kDefeatedMessage)},
        {"nomem", std::string(kDefeatedMessage)},
    };
    // Failures sit at even indices and good files at odd ones. The checks therefore confirm that
    // each outcome keeps its input's index and that a failure never stops the files after it.
    std::vector<fs::path> inputs;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        inputs.push_back(dir / ("s" + std::to_string(i) + ".pdf"));
        write_file(inputs.back(), cases[i].text);
        // Every failing file is followed by one that converts: the batch goes on.
        inputs.push_back(dir / ("ok" + std::to_string(i) + ".pdf"));
        write_file(inputs.back(), "rows 2 ok");
    }
    // missing.pdf is never created, so its open fails with the system's text.
    inputs.push_back(dir / "missing.pdf");
    const auto batch = convert(inputs, dir / "out");
    ASSERT_TRUE(batch.ok());
    ASSERT_EQ(batch->size(), inputs.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(failure_of((*batch)[2 * i]), cases[i].message) << cases[i].text;
        EXPECT_EQ(output_of((*batch)[2 * i + 1]), dir / "out" / ("ok" + std::to_string(i) + ".csv"));
    }
    EXPECT_EQ(failure_of(batch->back()),
              "Sorry \xE2\x80\x94 I can't open this file. No such file or directory (os error 2)");
    // Only the converted files were written.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "out")) ++files;
    // One CSV for each ok file: six cases give six files.
    EXPECT_EQ(files, cases.size());
}

TEST_F(BatchTest, PipesAndOversizedFilesFailWithoutHangingOrFillingMemory) {
    // A named pipe without a writer reads as empty instead of blocking the batch.
    ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
    // Sparse, so the test costs no disk; the size alone refuses it.
    write_file(dir / "huge.pdf", "rows 1 x");
    // (256 << 20) + 1 is one byte over 256 MiB. The file is refused by its size before reading,
    // while the empty pipe is read and gives no rows.
    fs::resize_file(dir / "huge.pdf", (std::uintmax_t{256} << 20) + 1);
    const auto batch = convert({dir / "pipe.pdf", dir / "huge.pdf"}, dir / "out");
    ASSERT_TRUE(batch.ok());
    ASSERT_EQ(batch->size(), 2u);
    EXPECT_EQ(failure_of((*batch)[0]), "Nothing was written: no transaction rows found.");
    EXPECT_EQ(failure_of((*batch)[1]), "Sorry \xE2\x80\x94 I can't open this file. File too large (os error 27)");
}

// A pipe's writer may pause; the statement is what it sends up to its end.
TEST_F(BatchTest, APipeIsReadToItsEnd) {
    std::string sent;
    // The 5000 lines come to 53,890 bytes, written as 13 pieces of 4096 and one of 642 with 5 ms
    // pauses. The reader thus sees many short reads before the end.
    for (int i = 0; i < 5000; ++i) sent += "chunk " + std::to_string(i) + "\n";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        for (std::size_t at = 0; at < sent.size(); at += 4096) {
            const std::size_t n = std::min<std::size_t>(4096, sent.size() - at);
            ASSERT_EQ(::write(fds[1], sent.data() + at, n), static_cast<ssize_t>(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::close(fds[1]);
    });
    // The /proc/self/fd path opens the pipe's read end. The read must keep waiting across pauses
    // until the writer closes fds[1], not stop at the first short read.
    const auto read = read_statement_file("/proc/self/fd/" + std::to_string(fds[0]));
    // The join comes after the read, since the writer's 14 writes go past the pipe's buffer and
    // need a reader.
    writer.join();
    ::close(fds[0]);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(std::string(read->begin(), read->end()), sent);
}

// The rows of a file cut short are those of its first pages at best.
TEST_F(BatchTest, AFileNotedAsCutShortIsRefusedWhateverItsRows) {
    // Five rows come back, yet the incomplete flag alone refuses the file. out is created but
    // stays empty.
    write_file(dir / "cut.pdf", "cut rows 5 x");
    const auto batch = convert({dir / "cut.pdf"}, dir / "out");
    ASSERT_TRUE(batch.ok());
    EXPECT_EQ(failure_of((*batch)[0]),
              "Nothing was written: the file seems incomplete \xE2\x80\x94 it may have been cut short while "
              "downloading or copying; get the statement again.");
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// Nor are the rows of a file whose reading stopped at a bound on work.
TEST_F(BatchTest, AFileReadInPartIsRefusedWhateverItsRows) {
    // Same check with read_in_part in place of incomplete: five rows, refused, nothing written.
    write_file(dir / "partial.pdf", "partial rows 5 x");
    const auto batch = convert({dir / "partial.pdf"}, dir / "out");
    ASSERT_TRUE(batch.ok());
    EXPECT_EQ(failure_of((*batch)[0]),
              "Nothing was written: Brinvel stopped reading this file before its end \xE2\x80\x94 it asks for far "
              "more work than any statement, so its rows would be incomplete.");
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// The system takes a path as its part before a NUL byte: another file, so
// such a path is refused wherever it is given, and nothing is written.
TEST_F(BatchTest, APathHoldingANulByteIsRefusedEverywhere) {
    // Each case puts a NUL in a different argument: the sole input, an input after a valid one,
    // the output folder, and the chosen file. Each one must fail the whole batch.
    write_file(dir / "s.pdf", "rows 1 x");
    const std::string nul(1, '\0');
    const fs::path statement = dir / "s.pdf";
    struct Case {
        std::vector<fs::path> inputs;
        fs::path out;
        std::optional<fs::path> single;
        std::string shown;
    };
    // The message shows the NUL as U+FFFD, so the shown path stays printable text.
    const std::string fffd = "\xEF\xBF\xBD";
    const std::vector<Case> cases = {
        {{statement.string() + nul + "x"}, dir / "out", std::nullopt, statement.string() + fffd + "x"},
        {{statement, dir.string() + nul + "/s.pdf"}, dir / "out", std::nullopt, dir.string() + fffd + "/s.pdf"},
        {{statement}, (dir / "out").string() + nul + "/evil", std::nullopt, (dir / "out").string() + fffd + "/evil"},
        {{statement}, dir / "out", (dir / "mine.csv").string() + nul + ".txt",
         (dir / "mine.csv").string() + fffd + ".txt"},
    };
    for (const Case& c : cases) {
        const auto batch = convert(c.inputs, c.out, c.single);
        ASSERT_FALSE(batch.ok()) << c.shown;
        EXPECT_EQ(batch_error_text(batch), "This path holds a NUL byte, which no file name can contain: " + c.shown);
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "mine.csv"));
    // read_statement_file refuses such a path on its own as well, with the same message.
    const auto read = read_statement_file(statement.string() + nul + "x");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(),
              "This path holds a NUL byte, which no file name can contain: " + statement.string() + fffd + "x");
}

TEST_F(BatchTest, WrittenOutcomeCarriesRowsGradeAndCsv) {
    write_file(dir / "statement.pdf", "rows 3 x");
    // None of deep/er/out exists yet, so the whole chain of folders must be created.
    const auto batch = convert({dir / "statement.pdf"}, dir / "deep" / "er" / "out");
    ASSERT_TRUE(batch.ok());
    const auto& written = std::get<Written>((*batch)[0].outcome);
    EXPECT_EQ(written.output, dir / "deep" / "er" / "out" / "statement.csv");
    EXPECT_EQ(written.rows, 3u);
    const std::string text = "rows 3 x";
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    // The confidence is recomputed from the same fake analysis, so the test does not depend on how
    // confidence_of grades.
    EXPECT_EQ(written.confidence, confidence_of(fake_analyse(bytes, "")->analysis.checks));
    EXPECT_EQ(read_file(written.output), csv_for("rows 3 x"));
}

// statement.csv and statement (2).csv already exist, so the first copy takes (3) and the second
// (4). Numbering starts at 2 and skips names taken on disk, even for the same input given twice,
// and the old files keep their text.
TEST_F(BatchTest, NamesAreNeverReused) {
    write_file(dir / "statement.pdf", "rows 1 new");
    fs::create_directories(dir / "out");
    write_file(dir / "out" / "statement.csv", "old one");
    write_file(dir / "out" / "statement (2).csv", "old two");
    const auto batch = convert({dir / "statement.pdf", dir / "statement.pdf"}, dir / "out");
    ASSERT_TRUE(batch.ok());
    EXPECT_EQ(output_of((*batch)[0]), dir / "out" / "statement (3).csv");
    EXPECT_EQ(output_of((*batch)[1]), dir / "out" / "statement (4).csv");
    EXPECT_EQ(read_file(dir / "out" / "statement.csv"), "old one");
    EXPECT_EQ(read_file(dir / "out" / "statement (2).csv"), "old two");
    EXPECT_EQ(read_file(dir / "out" / "statement (4).csv"), csv_for("rows 1 new"));
}

// The number goes before the last extension ("mine (2).txt"), or after the whole name when there
// is none. A leading-dot name such as ".hidden" counts as having no extension. The out folder
// plays no part.
TEST_F(BatchTest, ChosenOutputFileGetsANumberedNameBesideIt) {
    write_file(dir / "s.pdf", "rows 1 x");
    struct Case {
        std::string chosen;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"mine.csv", "mine (2).csv"}, {"mine.txt", "mine (2).txt"}, {"mine", "mine (2)"}, {".hidden", ".hidden (2)"}};
    for (const Case& c : cases) {
        write_file(dir / c.chosen, "keep");
        const auto batch = convert({dir / "s.pdf"}, dir / "out", dir / c.chosen);
        ASSERT_TRUE(batch.ok());
        EXPECT_EQ(output_of((*batch)[0]), dir / c.expected);
        EXPECT_EQ(read_file(dir / c.chosen), "keep");
    }
    // A chosen file that does not exist yet is written under its own name.
    const auto batch = convert({dir / "s.pdf"}, dir / "out", dir / "fresh.csv");
    ASSERT_TRUE(batch.ok());
    EXPECT_EQ(output_of((*batch)[0]), dir / "fresh.csv");
}

TEST_F(BatchTest, OtherCreateErrorsAndExhaustedNamesFailTheFile) {
    write_file(dir / "s.pdf", "rows 1 x");
    // A chosen file in a missing folder fails that file with the create error, not the batch.
    auto batch = convert({dir / "s.pdf"}, dir / "out", dir / "no-such-folder" / "x.csv");
    ASSERT_TRUE(batch.ok());
    EXPECT_EQ(failure_of((*batch)[0]), "Could not write the CSV: No such file or directory (os error 2)");

    fs::create_directories(dir / "full");
    write_file(dir / "full" / "s.csv", "");
    // Fills every candidate name, s.csv and s (2) up to s (9999).csv, so the search for a free
    // name runs out and fails. The existing s.csv keeps its empty content.
    for (int n = 2; n <= 9999; ++n) write_file(dir / "full" / ("s (" + std::to_string(n) + ").csv"), "");
    batch = convert({dir / "s.pdf"}, dir / "full");
    ASSERT_TRUE(batch.ok());
    EXPECT_EQ(failure_of((*batch)[0]), "Could not find a free file name for the CSV.");
    EXPECT_EQ(read_file(dir / "full" / "s.csv"), "");
}

// A CSV is written piece by piece as it is made (some tens of kilobytes
// each): a failure at the first piece or a later one leaves no file.
TEST_F(BatchTest, AWriteErrorLeavesNoTruncatedCsv) {
    // A 16-byte limit makes the first piece fail, and a 100000-byte limit on a 10000-row CSV makes
    // a later piece fail. Each run happens in a forked child, so the limit and the ignored SIGXFSZ
    // never touch the test process, and the message comes back through a pipe.
    const std::pair<rlim_t, std::string> cases[] = {{16, "rows 50 x"}, {100000, "rows 10000 x"}};
    for (const auto& [bytes, statement] : cases) {
        SCOPED_TRACE(statement);
        write_file(dir / "s.pdf", statement);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A file size limit makes the write fail part way, as a full disk would.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{bytes, bytes};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const auto batch = convert({dir / "s.pdf"}, dir / "out");
            const std::string message = batch.ok() ? failure_of((*batch)[0]) : batch.error();
            (void)!::write(fds[1], message.data(), message.size());
            ::_exit(0);
        }
        ::close(fds[1]);
        std::string message;
        char buffer[256];
        // Reads until end of file, which comes once the child exits and its write end is closed.
        for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<std::size_t>(got));
        ::close(fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_EQ(message, "Could not write the CSV: File too large (os error 27)");
        EXPECT_FALSE(fs::exists(dir / "out" / "s.csv"));
    }
    // Without the limit, the pieces make the whole file.
    const auto batch = convert({dir / "s.pdf"}, dir / "out");
    ASSERT_TRUE(batch.ok());
    EXPECT_EQ(read_file(output_of((*batch)[0])), csv_for("rows 10000 x"));
}

// Two threads each convert 60 copies into one out folder where statement.csv already exists. Every
// output path must be unique across both runs and hold its own run's rows, so choosing a name and
// creating the file cannot be separate steps that the other run could slip between.
TEST_F(BatchTest, TwoConversionsRacingForTheSameNamesOverwriteNothing) {
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    fs::create_directories(dir / "out");
    write_file(dir / "a" / "statement.pdf", "rows 1 from-a");
    write_file(dir / "b" / "statement.pdf", "rows 1 from-b");
    write_file(dir / "out" / "statement.csv", "already there");
    constexpr int kEach = 60;
    const std::vector<fs::path> inputs_a(kEach, dir / "a" / "statement.pdf");
    const std::vector<fs::path> inputs_b(kEach, dir / "b" / "statement.pdf");
    std::optional<Result<std::vector<FileOutcome>>> batch_a;
    std::optional<Result<std::vector<FileOutcome>>> batch_b;
    std::thread ta([&] { batch_a.emplace(convert(inputs_a, dir / "out")); });
    std::thread tb([&] { batch_b.emplace(convert(inputs_b, dir / "out")); });
    ta.join();
    tb.join();
    ASSERT_TRUE(batch_a->ok());
    ASSERT_TRUE(batch_b->ok());
    std::set<fs::path> seen;
    // Each run is paired with the CSV its own rows give, so a file overwritten by the other run
    // shows up as a content mismatch.
    const std::pair<const std::vector<FileOutcome>*, std::string> runs[] = {
        {&**batch_a, csv_for("rows 1 from-a")}, {&**batch_b, csv_for("rows 1 from-b")}};
    for (const auto& [outcomes, expected] : runs) {
        for (const FileOutcome& outcome : *outcomes) {
            const fs::path out = output_of(outcome);
            EXPECT_TRUE(seen.insert(out).second) << out << " written twice";
            EXPECT_EQ(read_file(out), expected) << out;
        }
    }
    // 2 × 60 = 120 distinct files, and the file that was there before is untouched.
    EXPECT_EQ(seen.size(), 2u * kEach);
    EXPECT_EQ(read_file(dir / "out" / "statement.csv"), "already there");
}

// A statement whose pages are stored only in filters the reader does not
// decode is refused for that, not as a scan: its text may well be there.
// Each file really holds its text: pdftotext, which decodes these filters,
// reads it. A page that draws no text at all is still a scan.
TEST_F(BatchTest, PagesInFiltersTheReaderDoesNotDecodeAreRefusedForThat) {
    using namespace brinvel::testing;
    // One page that draws the text "Paid". It is encoded under each filter the reader does not
    // decode, and the last case draws only a line, with no text at all.
    const std::string content = "BT /F1 10 Tf 72 700 Td (Paid) Tj ET";
    const std::string unread =
        "Nothing was written: the statement's pages are stored in a form this version does not read (unsupported "
        "filter).";
    const std::string scan =
        "Nothing was written: no text layer (a scan or a photo) \xE2\x80\x94 Brinvel reads digital statements from "
        "your bank in this version.";
    struct Case {
        const char* name;
        std::string file;
        std::string message;
    };
    const Case cases[] = {
        {"asciihex", page_in_filter("/ASCIIHexDecode", ascii_hex_encoded(content)), unread},
        {"ascii85", page_in_filter("/ASCII85Decode", ascii85_encoded(content)), unread},
        {"lzw", page_in_filter("/LZWDecode", lzw_encoded(content)), unread},
        {"runlength", page_in_filter("[/RunLengthDecode]", run_length_encoded(content)), unread},
        {"hex before flate", page_in_filter("[/ASCIIHexDecode /FlateDecode]", ascii_hex_encoded(deflated(content))), unread},
        {"drawing only", one_page("0 0 m 100 100 l S"), scan},
    };
    // pdftotext is optional. Without it, only the batch messages are checked.
    const bool have_pdftotext = std::system("pdftotext -v > /dev/null 2>&1") == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.name) + ".pdf");
        write_file(file, c.file);
        // No fake_analyse is passed here, so convert_batch reads the built PDF bytes itself.
        const auto batch = convert_batch({file}, dir / "out", std::nullopt, "");
        ASSERT_TRUE(batch.ok());
        ASSERT_EQ(batch->size(), 1u);
        EXPECT_EQ(failure_of(batch->front()), c.message);
        // Only the refused-filter cases are expected to hold readable text. The drawing-only page
        // has none to find.
        if (have_pdftotext && c.message == unread) {
            const fs::path text = dir / (std::string(c.name) + ".txt");
            ASSERT_EQ(std::system(("pdftotext -q '" + file.string() + "' '" + text.string() + "'").c_str()), 0);
            std::ifstream in(text);
            const std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_NE(read.find("Paid"), std::string::npos) << read;
        }
    }
}

// Valid UTF-8 passes through. A truncated sequence becomes one U+FFFD, while an overlong form, an
// encoded surrogate and a value above U+10FFFF become one U+FFFD per byte: 2, 3 and 4 here.
TEST(PathText, InvalidBytesBecomeReplacementCharacters) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"plain/a.pdf", "plain/a.pdf"},
        {"caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x98\x80"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE2\x82", "\xEF\xBF\xBD"},            // truncated sequence: one replacement
        {"\xE2\x82x", "\xEF\xBF\xBDx"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong form
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
    };
    for (const Case& c : cases) EXPECT_EQ(path_text(fs::path(c.bytes)), c.text);
}

// The folder scan still finds the file by its raw bytes, but the stem byte that is not UTF-8
// becomes U+FFFD in the CSV name.
TEST_F(BatchTest, StemThatIsNoTextBecomesReplacementCharacterInTheName) {
    write_file(dir / "st\xFF.pdf", "rows 1 x");
    const auto batch = convert({dir}, dir / "out");
    ASSERT_TRUE(batch.ok());
    ASSERT_EQ(batch->size(), 1u);
    EXPECT_EQ(output_of((*batch)[0]), dir / "out" / "st\xEF\xBF\xBD.csv");
}

}  // namespace
}  // namespace brinvel
