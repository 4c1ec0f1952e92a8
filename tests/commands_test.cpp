/*
 * Exercises the command layer of the statement reader: the JSON writers for reports, checks and
 * batch results, analyse_file's mapping of file-system and engine outcomes to the sentences a user
 * sees, the CommandRouter that parses argument text, asks a CommandShell to admit a statement and
 * runs the analyse, save and convert bodies off the caller's thread, and the save and
 * batch-conversion bodies themselves. Most tests inject an AnalyseFn that returns a fixed
 * DocumentAnalysis or Failure, so everything after the engine is checked without parsing a PDF;
 * the Corpus tests and one AnalyseFile test run the real engine on fixtures under
 * BRINVEL_FIXTURES. Router tests give every command an integer id, collect replies per id in
 * Replies and wait on its counter. Most let the router go out of scope before checking that each
 * command got exactly one reply, while FakeShell records every path it is asked to admit.
 */
#include "commands.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "csv.h"
#include "hostile_pdf.h"
#include "json.h"
#include "temp_dir.h"

namespace brinvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// ---- Helpers ----

class TempDir {
public:
    // Builds a fresh folder under the system temporary directory whose name joins the process id
    // and a counter, so test processes running side by side, and several TempDirs in one process,
    // get different folders; remove_all first clears a leftover folder from an earlier process
    // that had the same id.
    TempDir() {
        // Static and atomic so that TempDirs built on different threads still draw distinct
        // numbers.
        static std::atomic<int> counter{0};
        path_ = fs::temp_directory_path() /
                ("brinvel-commands-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    // Uses the error_code overload so a failure to delete is ignored instead of throwing out of a
    // destructor, which would terminate the test program.
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    // Writes content in binary mode so no newline is translated; the default content is a bare PDF
    // header line, enough for tests whose engine is faked. The unnamed ofstream is closed at the
    // end of its statement, so the bytes are on disk before the path is returned.
    std::string file(const std::string& name, const std::string& content = "%PDF-1.4\n") const {
        const fs::path p = path_ / name;
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }

private:
    fs::path path_;
};

// Reads the whole file byte for byte; tests use it to compare written CSV files exactly with the
// output of write_csv.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A statement as the engine would analyse it, for tests of everything after the analysis.
DocumentAnalysis sample_analysis() {
    // The figures agree with each other: opening 100 less the single paid-out of 10 gives the
    // closing and last balance of 90, and total_out is that 10. The Checks value lists 2 rows, 1
    // complete, 1 of 1 chain pair matching and true for all five outcomes, which a router test
    // later sees graded reconciled.
    DocumentAnalysis doc;
    doc.pages = 2;
    doc.analysis.opening = 100.0;
    doc.analysis.closing = 90.0;
    doc.analysis.total_in = 0.0;
    doc.analysis.total_out = 10.0;
    StatementRow first{"1 Jan 2024", "", "Opening", std::nullopt, std::nullopt, 100.0};
    // The quotes inside the details make the JSON and CSV writers handle a character that needs
    // escaping.
    StatementRow second{"2 Jan 2024", "DD", "Gas \"Co\"", std::nullopt, 10.0, 90.0};
    doc.analysis.rows = {first, second};
    doc.analysis.layout = Layout{{{"Date", 40.0, ColumnKind::Date}, {"Balance", 500.0, ColumnKind::Balance}},
                                 700.0,
                                 RowOrder::OldestFirst};
    doc.analysis.checks = Checks{2, 1, 1, 1, true, true, true, true, true, {}};
    return doc;
}

// Copies result into the lambda, which ignores the bytes and password and returns a copy of it on
// every call, so one AnalyseFn can be called repeatedly, from several router threads, and give the
// same answer each time.
AnalyseFn fixed_analysis(Result<DocumentAnalysis> result) {
    return [result](std::span<const std::uint8_t>, std::string_view) { return result; };
}

// Wraps the message in a Failure so the faked engine fails with exactly that text, letting tests
// see how each caller rewords it or passes it on.
AnalyseFn fixed_failure(std::string message) { return fixed_analysis(Failure{std::move(message)}); }

// ---- JSON of the records ----

TEST(ReportJson, RowWithPaidInAndNoBalance) {
    // Shows the row format: keys in a fixed order, an empty kind kept as an empty string, a
    // present amount written with a fraction (100 as 100.0) and each absent optional as null.
    std::string out;
    serialize_statement_row(out, StatementRow{"5 Jan 2024", "", "Salary", 100.0, std::nullopt, std::nullopt});
    EXPECT_EQ(out,
              R"({"date":"5 Jan 2024","kind":"","details":"Salary","paid_in":100.0,"paid_out":null,"balance":null})");
}

// A default Checks has no outcomes: the four counts are written as 0, never null, the five outcome
// fields become null, and the confidence string given as the third argument is written unchanged
// as the last key.
TEST(ReportJson, ChecksWithoutOutcomeAreNullAndCountsNever) {
    std::string out;
    serialize_checks(out, Checks{}, "unverified");
    EXPECT_EQ(out,
              R"({"rows":0,"rows_complete":0,"chain_pairs_ok":0,"chain_pairs":0,"totals_in_match":null,)"
              R"("totals_out_match":null,"header_arithmetic":null,"ends_meet_header":null,"dates_in_order":null,)"
              R"("confidence":"unverified"})");
}

// Pins several edges of number and string writing at once: the path's backslashes and quotes are
// escaped, the tab becomes \t, 1e16 is written as 1e+16, 0.00000015 as 1.5e-7, NaN as null and
// -0.0 keeps its sign. With no layout, layout_found is false and layout null; unset opening and
// totals are null, encrypted defaults to false and empty notes give [].
TEST(ReportJson, ReportWithoutLayoutOrNotesByteForByte) {
    AnalysisReport report;
    report.path = "C:\\Statements\\May \"24\".pdf";
    report.pages = 3;
    report.rows.push_back(StatementRow{"1 May", "CR", "Pay\ttab", 1234.56, std::nullopt, 1e16});
    report.rows.push_back(
        StatementRow{"2 May", "", "", std::nullopt, std::numeric_limits<double>::quiet_NaN(), -0.0});
    report.closing = 0.00000015;
    report.checks = Checks{2, 1, 0, 1, std::nullopt, false, std::nullopt, std::nullopt, true, {}};
    report.confidence = Confidence::DatesOnly;
    report.text_layer = true;
    EXPECT_EQ(serialize_analysis_report(report),
              R"({"path":"C:\\Statements\\May \"24\".pdf","pages":3,"layout_found":false,"layout":null,)"
              R"("rows":[{"date":"1 May","kind":"CR","details":"Pay\ttab","paid_in":1234.56,"paid_out":null,)"
              R"("balance":1e+16},{"date":"2 May","kind":"","details":"","paid_in":null,"paid_out":null,)"
              R"("balance":-0.0}],"opening":null,"closing":1.5e-7,"total_in":null,"total_out":null,)"
              R"("checks":{"rows":2,"rows_complete":1,"chain_pairs_ok":0,"chain_pairs":1,"totals_in_match":null,)"
              R"("totals_out_match":false,"header_arithmetic":null,"ends_meet_header":null,"dates_in_order":true,)"
              R"("confidence":"dates_only"},"encrypted":false,"text_layer":true,"notes":[]})");
}

TEST(ReportJson, KeysInOrderAndStringsReadBack) {
    AnalysisReport report;
    // The length argument keeps the first 14 bytes, embedded control bytes included; the string
    // mixes a quote, a backslash, control bytes, a slash and 0x7f so that the parse round-trip
    // shows each one survives escaping.
    report.path = std::string("odd \"\\\x01\x1f/\x7f path", 14);
    report.layout_found = true;
    report.layout = "columns: Date | Balance";
    // The first note carries a multi-byte non-ASCII sequence and the second a newline, and both
    // must read back unchanged after parsing.
    report.notes = {"encrypted (revision 4, streams AesV2) \xE2\x80\x94 opened locally", "line\nbreak"};
    report.encrypted = true;
    report.text_layer = false;
    const json parsed = json::parse(serialize_analysis_report(report));
    EXPECT_EQ(parsed["path"].get<std::string>(), report.path);
    EXPECT_EQ(parsed["layout"].get<std::string>(), *report.layout);
    EXPECT_EQ(parsed["notes"][1].get<std::string>(), "line\nbreak");
    std::vector<std::string> keys;
    const std::string text = serialize_analysis_report(report);
    // Top-level keys in order: every "key": at depth 1.
    int depth = 0;
    // nlohmann::json keeps object members in a std::map, so parsed keys come back sorted; the
    // order the writer used is visible only in the raw text, which this loop scans by hand.
    bool in_string = false;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                // Copies the character after a backslash and skips past it, so an escaped quote
                // inside a string does not end the string.
                current += text[++i];
            } else if (c == '"') {
                in_string = false;
                // A string counts as a key only at depth 1 and when a colon follows at once, which
                // relies on the writer putting no space before the colon. For
                // {"path":"x","checks":{"rows":2}} this yields path and checks: rows sits at depth
                // 2 and "x" has no colon after it.
                if (depth == 1 && i + 1 < text.size() && text[i + 1] == ':') keys.push_back(current);
            } else {
                current += c;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
            current.clear();
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    // Thirteen top-level keys in writing order; the confidence is not among them because it is
    // written inside checks.
    const std::vector<std::string> expected = {"path",    "pages",     "layout_found", "layout",    "rows",
                                               "opening", "closing",   "total_in",     "total_out", "checks",
                                               "encrypted", "text_layer", "notes"};
    EXPECT_EQ(keys, expected);
}

TEST(BatchJson, MapsOutcomesToItems) {
    std::vector<FileOutcome> outcomes;
    // Written items become ok with the message "<rows> rows · <confidence>" and their output path;
    // Failed items keep their text verbatim and get a null output.
    outcomes.push_back({"in/a.pdf", Written{"out/a.csv", 1, Confidence::Reconciled}});
    outcomes.push_back({"in/b.pdf", Failed{"Nothing was written: no transaction rows found."}});
    outcomes.push_back({"in/c.pdf", Written{"out/c.csv", 42, Confidence::ChainOnly}});
    outcomes.push_back({fs::path(std::string("in/\xFF.pdf")), Failed{"x"}});
    const std::vector<BatchItem> items = map_batch_items(std::move(outcomes));
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(serialize_batch_result(BatchResult{items}),
              R"({"results":[{"input":"in/a.pdf","ok":true,"message":"1 rows · reconciled","output":"out/a.csv"},)"
              R"({"input":"in/b.pdf","ok":false,"message":"Nothing was written: no transaction rows found.",)"
              R"("output":null},{"input":"in/c.pdf","ok":true,"message":"42 rows · chain_only",)"
              R"("output":"out/c.csv"},{"input":"in/\udcff.pdf","ok":false,"message":"x","output":null}]})");
    // An empty batch still writes the results key, with an empty array.
    EXPECT_EQ(serialize_batch_result(BatchResult{}), R"({"results":[]})");
}

// ---- The analysis command's messages ----

TEST(AnalyseFile, MissingFileGivesTheSystemsNotFoundText) {
    // The message is a fixed prefix followed by the system's error text and number for the failed
    // open, here the no-such-file error, errno 2.
    TempDir dir;
    const auto result = analyse_file((dir.path() / "absent.pdf").string(), "");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Sorry — I can't open this file. No such file or directory (os error 2)");
}

TEST(AnalyseFile, FolderCannotBeOpened) {
    // Opening a folder fails with the is-a-directory error, errno 21, reported in the same form
    // rather than read as an empty file.
    TempDir dir;
    const auto result = analyse_file(dir.path().string(), "");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Sorry — I can't open this file. Is a directory (os error 21)");
}

TEST(AnalyseFile, HostileFilesCostBoundedTimeAndMemory) {
    TempDir dir;
    // A named pipe without a writer must not hold the thread.
    const fs::path pipe = dir.path() / "pipe.pdf";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Starts at 1 so that reading 0 afterwards proves the engine ran and was handed an empty span:
    // the pipe has to be opened without waiting for a writer and read as empty.
    std::uint64_t seen = 1;
    const AnalyseFn size_of = [&](std::span<const std::uint8_t> bytes, std::string_view) -> Result<DocumentAnalysis> {
        seen = bytes.size();
        return DocumentAnalysis{};
    };
    EXPECT_TRUE(analyse_file(pipe.string(), "", size_of));
    EXPECT_EQ(seen, 0u);
    // A sparse file far beyond any statement is refused before it is read.
    const fs::path huge = dir.path() / "huge.pdf";
    std::ofstream(huge) << "%PDF";
    // 1 << 33 bytes is 8 GiB; resize_file extends the file without writing its contents, and the
    // refusal reuses the open-error form with the file-too-large error, errno 27.
    fs::resize_file(huge, std::uint64_t{1} << 33);
    const auto result = analyse_file(huge.string(), "", size_of);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Sorry — I can't open this file. File too large (os error 27)");
}

TEST(AnalyseFile, EngineMessagesBecomeTheCommandsMessages) {
    // Only an engine message that starts with the exact, case-sensitive token PASSWORD-PROTECTED
    // is reduced to that token, whatever follows it. Every other message, including one a
    // character short, a lower-case one, one with the token later in the text and the empty
    // string, keeps its text behind the can't-read prefix.
    TempDir dir;
    const std::string file = dir.file("s.pdf");
    struct Case {
        std::string engine;
        std::string reply;
    };
    const Case cases[] = {
        {std::string(kPasswordMessage), "PASSWORD-PROTECTED"},
        {"PASSWORD-PROTECTED", "PASSWORD-PROTECTED"},
        {"PASSWORD-PROTECTEDX and more", "PASSWORD-PROTECTED"},
        {"PASSWORD-PROTECTE", "Sorry — I can't read this one yet. PASSWORD-PROTECTE"},
        {"password-protected", "Sorry — I can't read this one yet. password-protected"},
        {"file is PASSWORD-PROTECTED", "Sorry — I can't read this one yet. file is PASSWORD-PROTECTED"},
        {"", "Sorry — I can't read this one yet. "},
    };
    for (const auto& c : cases) {
        const auto result = analyse_file(file, "", fixed_failure(c.engine));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.reply) << c.engine;
    }
}

TEST(AnalyseFile, GuardTurnsAnEngineFailureIntoASentenceAndTheNextCallWorks) {
    // Both a std::exception and std::bad_alloc thrown by the engine become the same fixed
    // sentence, so the exception's own text never reaches the user; the last call, with a working
    // engine, shows a thrown failure leaves nothing behind that breaks the next call.
    TempDir dir;
    const std::string file = dir.file("s.pdf");
    const AnalyseFn throwing = [](std::span<const std::uint8_t>, std::string_view) -> Result<DocumentAnalysis> {
        throw std::runtime_error("index out of range");
    };
    const AnalyseFn out_of_memory = [](std::span<const std::uint8_t>, std::string_view) -> Result<DocumentAnalysis> {
        throw std::bad_alloc();
    };
    // Iterates over pointers so the two std::function objects are not copied.
    for (const AnalyseFn* fn : {&throwing, &out_of_memory}) {
        const auto result = analyse_file(file, "", *fn);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(),
                  "Sorry — this file defeated the reader. Your statement is untouched and nothing was written.");
    }
    EXPECT_TRUE(analyse_file(file, "", fixed_analysis(sample_analysis())));
}

TEST(AnalyseFile, BuildsTheReportFromTheAnalysisFields) {
    // The notes dropped from the report are picked by index through font_notes, not by wording:
    // indices 1 and 3 remove the two font messages, while "fonts are fine" and "font" at indices 4
    // and 5 stay although they also begin with font. The font_issues entry adds no note of its
    // own.
    TempDir dir;
    const std::string file = dir.file("s.pdf");
    DocumentAnalysis doc = sample_analysis();
    doc.notes = {"encrypted (revision 4, streams AesV2) — opened locally", "font /F9 not in the page's resources",
                 "page 1: something", "font 12 (Arial): no ToUnicode", "fonts are fine", "font"};
    doc.font_notes = {1, 3};
    doc.font_issues = {FontIssues{12, "Arial", {"no ToUnicode"}}};
    doc.encrypted = true;
    const auto result = analyse_file(file, "pw", fixed_analysis(doc));
    ASSERT_TRUE(result) << result.error();
    const AnalysisReport& r = *result;
    EXPECT_EQ(r.path, file);
    // Each copied field is compared with the analysis, and layout and confidence with
    // describe_layout and confidence_of applied to it, so the report builder adds no wording of
    // its own.
    EXPECT_EQ(r.pages, 2u);
    EXPECT_TRUE(r.layout_found);
    EXPECT_EQ(r.layout, describe_layout(*doc.analysis.layout));
    EXPECT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.opening, 100.0);
    EXPECT_EQ(r.total_out, 10.0);
    EXPECT_EQ(r.confidence, confidence_of(doc.analysis.checks));
    EXPECT_TRUE(r.encrypted);
    EXPECT_TRUE(r.text_layer);
    const std::vector<std::string> kept = {"encrypted (revision 4, streams AesV2) — opened locally",
                                           "page 1: something", "fonts are fine", "font"};
    EXPECT_EQ(r.notes, kept);
}

// The flags are the analysis's fields; the wording of the notes plays no part.
TEST(AnalyseFile, EncryptedAndTextLayerFlagsComeFromTheFields) {
    // With font_notes empty the notes pass through untouched, even one shaped like a font message,
    // and the encrypted and text_layer flags come straight from the fields in each combination. A
    // default DocumentAnalysis has no layout, so layout_found stays false.
    TempDir dir;
    const std::string file = dir.file("s.pdf");
    struct Case {
        std::vector<std::string> notes;
        bool encrypted;
        bool text_layer;
    };
    const Case cases[] = {
        {{"encrypted"}, false, true},
        {{}, true, true},
        {{"no text layer"}, false, true},
        {{}, false, false},
        {{"no text layer", "font 3 (): x"}, true, false},
        {{}, false, true},
    };
    for (const auto& c : cases) {
        DocumentAnalysis doc;
        doc.pages = 1;
        doc.notes = c.notes;
        doc.encrypted = c.encrypted;
        doc.text_layer = c.text_layer;
        const auto result = analyse_file(file, "", fixed_analysis(doc));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->encrypted, c.encrypted);
        EXPECT_EQ(result->text_layer, c.text_layer);
        EXPECT_EQ(result->notes, c.notes);
        EXPECT_FALSE(result->layout_found);
        EXPECT_FALSE(result->layout.has_value());
    }
}

// ---- The router ----

class FakeShell : public CommandShell {
public:
    // Records each path the router asks to admit and returns refusal: nullopt admits it, a string
    // refuses it with that text. The mutex is there because the router calls this from its worker
    // threads while the test may read the list.
    std::optional<std::string> allow_asset_file(const std::string& path) override {
        std::lock_guard lock(mutex);
        admitted.push_back(path);
        return refusal;
    }
    // Returns a copy taken under the lock, so the caller can inspect it while commands still run.
    std::vector<std::string> admitted_paths() {
        std::lock_guard lock(mutex);
        return admitted;
    }
    std::mutex mutex;
    std::vector<std::string> admitted;
    std::optional<std::string> refusal;
};

// Collects replies, counting how often each invocation was answered.
class Replies {
public:
    // The returned ReplyFn captures this, so a Replies must outlive every router holding its
    // callbacks, which is why tests declare it before the router. Replies are appended under their
    // id, never replaced, so a second answer to one command shows up as a list of size two.
    ReplyFn make(int id) {
        return [this, id](CommandReply reply) {
            std::lock_guard lock(mutex_);
            got_[id].push_back(std::move(reply));
            ++count_;
            changed_.notify_all();
        };
    }
    // The predicate form rechecks the count after every wake-up, spurious ones included. It
    // returns false once the limit passes, so a lost reply fails an assertion instead of hanging
    // the test run.
    bool wait_for(std::size_t n, std::chrono::seconds limit = std::chrono::seconds(120)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return count_ >= n; });
    }
    // Returns a copy; operator[] inserts an empty list for an id never answered, so such ids read
    // as empty instead of throwing.
    std::vector<CommandReply> of(int id) {
        std::lock_guard lock(mutex_);
        return got_[id];
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, std::vector<CommandReply>> got_;
    std::size_t count_ = 0;
};

// nlohmann's dump throws on a string that is not valid UTF-8, so tests whose paths hold raw
// non-UTF-8 bytes build their argument text with write_json_path instead of this helper.
std::string args(const json& value) { return value.dump(); }

TEST(Router, OnlyTheThreeNamesAreHandled) {
    // Names are matched exactly: a different case, a trailing space or newline, an unrelated name
    // and a prefixed one all make route_command return false, with no reply sent and no body run.
    FakeShell shell;
    Replies replies;
    std::atomic<int> ran{0};
    CommandBodies bodies;
    bodies.analyse = [&](const std::string&, std::string_view) -> Result<AnalysisReport> {
        ++ran;
        return Failure{"x"};
    };
    bodies.save = [&](const std::string&, std::string_view, const std::string&) -> Result<std::string> {
        ++ran;
        return Failure{"x"};
    };
    bodies.convert = [&](const std::vector<std::string>&, const std::string&,
                         std::string_view) -> Result<BatchResult> {
        ++ran;
        return Failure{"x"};
    };
    {
        CommandRouter router(shell, 2, bodies);
        const char* others[] = {"", "Analyse_statement", "analyse_statement ", "save", "convert_many\n", "plugin:x"};
        int id = 0;
        for (const char* name : others) EXPECT_FALSE(router.route_command(name, "{}", replies.make(id++)));
        // A nine-byte view whose last byte is NUL; the whole view is compared, so the trailing NUL
        // makes it differ from save_csv.
        EXPECT_FALSE(router.route_command(std::string_view("save_csv\0", 9), "{}", replies.make(id++)));
    }
    // Checked after the router is gone, so no late reply from a worker can slip in afterwards.
    EXPECT_EQ(replies.count(), 0u);
    EXPECT_EQ(ran.load(), 0);
}

TEST(Router, ArgumentErrorsNameTheFirstFaultyArgumentAndRunNothing) {
    // Argument text is checked before any body runs or any path is admitted, and the reply names
    // only the first faulty argument, in a fixed order: path, then password, then outPath, or
    // inputs before outDir. Keys are camelCase, so out_path counts as missing, and a fault in a
    // later key is not mentioned while an earlier one is faulty.
    FakeShell shell;
    Replies replies;
    std::atomic<int> ran{0};
    CommandBodies bodies = engine_command_bodies();
    bodies.analyse = [&](const std::string&, std::string_view) -> Result<AnalysisReport> {
        ++ran;
        return Failure{"x"};
    };
    struct Case {
        const char* command;
        std::string args;
        const char* error;
    };
    // Parse errors carry a byte offset: for "{" it is 1, the end of the text where a key was
    // expected; in the trailing-text case the object closes at offset 54, the space at 55 is
    // skipped and the stray text starts at 56. No error repeats the password.
    const Case cases[] = {
        {"analyse_statement", "{}", "invalid args `path` for command `analyse_statement`: missing required key path"},
        {"analyse_statement", R"({"path":1,"password":""})",
         "invalid args `path` for command `analyse_statement`: expected a string"},
        {"analyse_statement", R"({"path":"a.pdf"})",
         "invalid args `password` for command `analyse_statement`: missing required key password"},
        {"analyse_statement", R"({"path":"a.pdf","password":null})",
         "invalid args `password` for command `analyse_statement`: expected a string"},
        {"save_csv", R"({"path":"a.pdf","password":""})",
         "invalid args `outPath` for command `save_csv`: missing required key outPath"},
        {"save_csv", R"({"path":"a.pdf","password":"","out_path":"x.csv"})",
         "invalid args `outPath` for command `save_csv`: missing required key outPath"},
        {"convert_many", R"({"outDir":"o","password":""})",
         "invalid args `inputs` for command `convert_many`: missing required key inputs"},
        {"convert_many", R"({"inputs":["a",2],"outDir":"o","password":""})",
         "invalid args `inputs` for command `convert_many`: expected an array of strings"},
        {"convert_many", R"({"inputs":"a","outDir":7})",
         "invalid args `inputs` for command `convert_many`: expected an array of strings"},
        {"convert_many", R"({"inputs":[],"outDir":7})",
         "invalid args `outDir` for command `convert_many`: expected a string"},
        {"save_csv", R"({"path":"a.pdf","password":"hunter2","outPath":["x"]})",
         "invalid args `outPath` for command `save_csv`: expected a string"},
        {"save_csv", R"({"path":"a.pdf","password":"hunter2","outPath":"x.csv"} trailing)",
         "invalid args for command `save_csv`: unexpected text after the value at byte 56"},
        {"save_csv", "[]", "invalid args for command `save_csv`: expected an object"},
        {"save_csv", "{", "invalid args for command `save_csv`: expected a key at byte 1"},
    };
    {
        CommandRouter router(shell, 3, bodies);
        int id = 0;
        // route_command returns true for a known name even when its arguments are bad; the
        // argument error comes back as that command's reply.
        for (const auto& c : cases) ASSERT_TRUE(router.route_command(c.command, c.args, replies.make(id++)));
        ASSERT_TRUE(replies.wait_for(std::size(cases)));
    }
    int id = 0;
    for (const auto& c : cases) {
        const auto got = replies.of(id++);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_FALSE(got[0].ok);
        EXPECT_EQ(got[0].text, c.error);
    }
    EXPECT_EQ(ran.load(), 0);
    EXPECT_TRUE(shell.admitted_paths().empty());
}

TEST(Router, AnalysisAdmitsOnlyAnExistingRegularFile) {
    TempDir dir;
    const std::string file = dir.file("s.pdf");
    FakeShell shell;
    Replies replies;
    {
        CommandRouter router(shell, 2);
        // Four analyses with the default bodies: an existing file, a missing one, the folder
        // itself and a path with a NUL byte in it. Only the first is handed to the shell; the
        // other three are answered with open errors before admission.
        router.route_command("analyse_statement", args({{"path", file}, {"password", ""}}), replies.make(0));
        router.route_command("analyse_statement",
                             args({{"path", (dir.path() / "gone.pdf").string()}, {"password", ""}}),
                             replies.make(1));
        router.route_command("analyse_statement", args({{"path", dir.path().string()}, {"password", ""}}),
                             replies.make(2));
        router.route_command("analyse_statement", args({{"path", file + std::string(1, '\0') + "x"}, {"password", ""}}),
                             replies.make(3));
        ASSERT_TRUE(replies.wait_for(4));
    }
    EXPECT_EQ(shell.admitted_paths(), std::vector<std::string>{file});
    const auto missing = replies.of(1);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_FALSE(missing[0].ok);
    EXPECT_EQ(missing[0].text, "Sorry — I can't open this file. No such file or directory (os error 2)");
    EXPECT_EQ(replies.of(2).at(0).text, "Sorry — I can't open this file. Is a directory (os error 21)");
    EXPECT_EQ(replies.of(3).at(0).text, "Sorry — I can't open this file. This path holds a NUL byte, which no file "
                                        "name can contain: " + file + "\xEF\xBF\xBDx");
}

TEST(Router, AnyArgumentTextGetsExactlyOneReply) {
    FakeShell shell;
    Replies replies;
    CommandBodies bodies;
    bodies.analyse = [](const std::string&, std::string_view) -> Result<AnalysisReport> { return AnalysisReport{}; };
    bodies.save = [](const std::string&, std::string_view, const std::string&) -> Result<std::string> {
        return std::string("x.csv");
    };
    bodies.convert = [](const std::vector<std::string>&, const std::string&,
                        std::string_view) -> Result<BatchResult> { return BatchResult{}; };
    const char* names[] = {"analyse_statement", "save_csv", "convert_many"};
    // Each seed is valid argument text for the name at the same index, and id % 3 keeps them
    // paired.
    const std::string seeds[] = {
        R"({"path":"/no/such.pdf","password":"pw"})",
        R"({"path":"a","password":"","outPath":"b"})",
        R"({"inputs":["a","b"],"outDir":"o","password":""})",
    };
    // The alphabet holds JSON punctuation, an escape start, letters, a NUL byte and the byte 0xFF;
    // sizeof minus one drops only the literal's terminating NUL, so the embedded one can still be
    // chosen.
    const char alphabet[] = "{}[]\":,\\u0aZ \x00\xff";
    // A fixed seed makes the 600 mutated texts the same on every run, so a failure can be
    // reproduced.
    std::mt19937 rng(5);
    constexpr int kCalls = 600;
    {
        CommandRouter router(shell, 4, bodies);
        for (int id = 0; id < kCalls; ++id) {
            std::string text = seeds[id % 3];
            for (int e = 0; e < 3; ++e) {
                const std::size_t at = rng() % text.size();
                // Three single-byte replacements per text: some leave it valid, many break the
                // JSON or its UTF-8, and every one must still be answered exactly once.
                text[at] = alphabet[rng() % (sizeof alphabet - 1)];
            }
            ASSERT_TRUE(router.route_command(names[id % 3], text, replies.make(id)));
        }
        ASSERT_TRUE(replies.wait_for(kCalls));
    }
    EXPECT_EQ(replies.count(), static_cast<std::size_t>(kCalls));
    for (int id = 0; id < kCalls; ++id) EXPECT_EQ(replies.of(id).size(), 1u);
}

TEST(Router, RefusedAdmissionStopsTheAnalysis) {
    // A refusal from the shell is put after a fixed prefix and ends the command before the analyse
    // body runs, as ran staying 0 shows.
    TempDir dir;
    const std::string file = dir.file("s.pdf");
    FakeShell shell;
    shell.refusal = "path is not allowed by the scope";
    Replies replies;
    std::atomic<int> ran{0};
    CommandBodies bodies = engine_command_bodies();
    bodies.analyse = [&](const std::string&, std::string_view) -> Result<AnalysisReport> {
        ++ran;
        return Failure{"x"};
    };
    {
        CommandRouter router(shell, 1, bodies);
        router.route_command("analyse_statement", args({{"path", file}, {"password", ""}}), replies.make(0));
        ASSERT_TRUE(replies.wait_for(1));
    }
    EXPECT_EQ(replies.of(0).at(0).text,
              "could not allow the statement to be shown: path is not allowed by the scope");
    EXPECT_EQ(ran.load(), 0);
}

TEST(Router, ASuccessfulAnalysisRepliesWithTheReportJson) {
    // The password reaches the body unchanged but must not appear anywhere in the reply, which is
    // the report serialised as JSON and, parsed, shows the fixed analysis graded reconciled.
    TempDir dir;
    const std::string file = dir.file("s.pdf");
    FakeShell shell;
    Replies replies;
    CommandBodies bodies = engine_command_bodies();
    std::string seen_password;
    bodies.analyse = [&](const std::string& path, std::string_view password) {
        seen_password = std::string(password);
        return analyse_file(path, password, fixed_analysis(sample_analysis()));
    };
    {
        CommandRouter router(shell, 1, bodies);
        router.route_command("analyse_statement", args({{"path", file}, {"password", "s3cret"}}), replies.make(0));
        ASSERT_TRUE(replies.wait_for(1));
    }
    const auto got = replies.of(0).at(0);
    ASSERT_TRUE(got.ok) << got.text;
    EXPECT_EQ(seen_password, "s3cret");
    EXPECT_EQ(got.text.find("s3cret"), std::string::npos);
    const json report = json::parse(got.text);
    EXPECT_EQ(report["path"], file);
    EXPECT_EQ(report["rows"].size(), 2u);
    EXPECT_EQ(report["checks"]["confidence"], "reconciled");
}

TEST(Router, FailedBlockingTasksReplyWithTheirCommandsText) {
    // A body that throws is answered with "<command word> task failed: blocking task
    // <name>_blocking failed: " and the exception's what() text; a thrown value that is no
    // std::exception, like the int here, gives unknown error. Each command still gets exactly one
    // reply.
    FakeShell shell;
    Replies replies;
    CommandBodies bodies;
    bodies.analyse = [](const std::string&, std::string_view) -> Result<AnalysisReport> {
        throw std::runtime_error("boom");
    };
    bodies.save = [](const std::string&, std::string_view, const std::string&) -> Result<std::string> {
        throw std::runtime_error("disk on fire");
    };
    bodies.convert = [](const std::vector<std::string>&, const std::string&,
                        std::string_view) -> Result<BatchResult> { throw 42; };
    {
        CommandRouter router(shell, 2, bodies);
        router.route_command("analyse_statement", R"({"path":"x","password":""})", replies.make(0));
        router.route_command("save_csv", R"({"path":"x","password":"","outPath":"y"})", replies.make(1));
        router.route_command("convert_many", R"({"inputs":[],"outDir":"o","password":""})", replies.make(2));
        ASSERT_TRUE(replies.wait_for(3));
    }
    EXPECT_EQ(replies.of(0).at(0).text, "analysis task failed: blocking task analyse_statement_blocking failed: boom");
    EXPECT_EQ(replies.of(1).at(0).text, "save task failed: blocking task save_csv_blocking failed: disk on fire");
    EXPECT_EQ(replies.of(2).at(0).text,
              "conversion task failed: blocking task convert_many_blocking failed: unknown error");
    for (int id = 0; id < 3; ++id) EXPECT_EQ(replies.of(id).size(), 1u);
}

TEST(Router, CommandsStillQueuedAtShutdownAreAnsweredAsCancelled) {
    // The first save blocks on the gate, so the other nine are still queued when the router's
    // block ends. Shutdown is expected to let the running save finish with its normal reply and
    // answer every queued one as cancelled: one success and nine cancellations.
    FakeShell shell;
    Replies replies;
    std::promise<void> open_gate;
    std::shared_future<void> gate = open_gate.get_future().share();
    std::promise<void> started;
    CommandBodies bodies;
    bodies.save = [&](const std::string&, std::string_view, const std::string&) -> Result<std::string> {
        // A promise's second set_value throws, so a second save running its body would fail with a
        // thrown error and match neither expected reply.
        started.set_value();
        gate.wait();
        return std::string("done.csv");
    };
    constexpr int kCommands = 10;
    // Declared outside the router's block so the thread outlives the router and can open the gate
    // while shutdown waits; it is joined afterwards.
    std::thread opener;
    {
        CommandRouter router(shell, 1, bodies);
        for (int id = 0; id < kCommands; ++id) {
            router.route_command("save_csv", R"({"path":"x","password":"","outPath":"y"})", replies.make(id));
        }
        // Waits until the first save is inside its body, so exactly that one is running when
        // shutdown begins.
        started.get_future().wait();
        // Let the running command finish only once shutdown has begun.
        opener = std::thread([&] {
            // The delay lets shutdown begin before the gate opens; if the gate opened first, a
            // queued save could start, and the count of one success would fail.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            open_gate.set_value();
        });
    }
    opener.join();
    EXPECT_EQ(replies.count(), static_cast<std::size_t>(kCommands));
    int done = 0;
    for (int id = 0; id < kCommands; ++id) {
        const auto got = replies.of(id);
        ASSERT_EQ(got.size(), 1u) << id;
        if (got[0].ok) {
            // A successful save replies with its output path as a JSON string, hence the quotes.
            EXPECT_EQ(got[0].text, "\"done.csv\"");
            ++done;
        } else {
            EXPECT_EQ(got[0].text, "save task failed: blocking task save_csv_blocking was cancelled");
        }
    }
    EXPECT_EQ(done, 1);
}

TEST(Router, TheRouterDoesNotWaitForTheWork) {
    // The test thread holds gate from the start, so every convert body blocks on it, yet
    // route_command must return for all five and no reply may exist yet. Unlocking then lets the
    // bodies finish; the router is declared last, so it is destroyed first, while gate still
    // exists.
    FakeShell shell;
    Replies replies;
    std::mutex gate;
    std::unique_lock hold(gate);
    CommandBodies bodies;
    bodies.convert = [&](const std::vector<std::string>&, const std::string&,
                         std::string_view) -> Result<BatchResult> {
        std::lock_guard wait(gate);
        return BatchResult{};
    };
    CommandRouter router(shell, 2, bodies);
    for (int id = 0; id < 5; ++id) {
        EXPECT_TRUE(router.route_command("convert_many", R"({"inputs":[],"outDir":"o","password":""})",
                                         replies.make(id)));
    }
    EXPECT_EQ(replies.count(), 0u);
    hold.unlock();
    ASSERT_TRUE(replies.wait_for(5));
    // A successful conversion replies with the serialised BatchResult, here the empty one.
    EXPECT_EQ(replies.of(4).at(0).text, R"({"results":[]})");
}

// ---- Saving and converting through the batch conversion ----

CommandBodies bodies_with_analysis(const AnalyseFn& analyse) {
    // Wires the real analyse, save and convert code to one injected engine; each lambda holds its
    // own copy of analyse, so the returned bodies do not depend on the caller's AnalyseFn staying
    // alive.
    CommandBodies bodies;
    bodies.analyse = [analyse](const std::string& path, std::string_view password) {
        return analyse_file(path, password, analyse);
    };
    bodies.save = [analyse](const std::string& path, std::string_view password, const std::string& out_path) {
        return save_csv_blocking(path, password, out_path, analyse);
    };
    bodies.convert = [analyse](const std::vector<std::string>& inputs, const std::string& out_dir,
                               std::string_view password) {
        return convert_many_blocking(inputs, out_dir, password, analyse);
    };
    return bodies;
}

TEST(SaveCsv, AnExistingChoiceGetsANumberedNameBesideIt) {
    // An existing file at the chosen path keeps its content; the save goes to the first free
    // numbered name beside it, here mine (2).csv, and returns that path. The CSV written equals
    // write_csv of the analysis.
    TempDir dir;
    const std::string statement = dir.file("statement.pdf");
    const std::string chosen = dir.file("mine.csv", "keep me");
    const auto result = save_csv_blocking(statement, "", chosen, fixed_analysis(sample_analysis()));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, (dir.path() / "mine (2).csv").string());
    EXPECT_EQ(read_text(chosen), "keep me");
    EXPECT_EQ(read_text(*result), write_csv(sample_analysis().analysis));
}

TEST(SaveCsv, FailuresComeBackAsTheBatchWordsThem) {
    // Three failures, none of which creates the output: an analysis without rows gives the
    // no-table sentence, a password failure from the engine comes back as the same message, and a
    // missing input gives the open error.
    TempDir dir;
    const std::string statement = dir.file("statement.pdf");
    DocumentAnalysis no_rows;
    no_rows.pages = 1;
    const std::string out = (dir.path() / "out.csv").string();
    auto result = save_csv_blocking(statement, "", out, fixed_analysis(no_rows));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Nothing was written: no transaction table found — this layout is new to Brinvel.");
    result = save_csv_blocking(statement, "", out, fixed_failure(std::string(kPasswordMessage)));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kPasswordMessage);
    result = save_csv_blocking((dir.path() / "gone.pdf").string(), "", out, fixed_analysis(sample_analysis()));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Sorry — I can't open this file. No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(out));
}

TEST(SaveCsv, ABareFileNameIsWrittenInTheCurrentFolder) {
    // A bare outPath is resolved against the current directory, and a second save of the same name
    // is numbered. The current directory is shared by the whole process, so it is restored before
    // any ASSERT can return early and leave it changed for later tests.
    TempDir dir;
    const std::string statement = dir.file("statement.pdf");
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const auto first = save_csv_blocking(statement, "", "bare.csv", fixed_analysis(sample_analysis()));
    const auto second = save_csv_blocking(statement, "", "bare.csv", fixed_analysis(sample_analysis()));
    fs::current_path(before);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    // Joining onto dir.path() works whether the returned path is relative or absolute, since
    // appending an absolute path replaces the left side; equivalent then compares the actual
    // files.
    EXPECT_TRUE(fs::equivalent(dir.path() / *first, dir.path() / "bare.csv"));
    EXPECT_TRUE(fs::equivalent(dir.path() / *second, dir.path() / "bare (2).csv"));
}

// The system takes a path as its part before a NUL byte; saving once wrote
// to that shorter path and replied with the other.
TEST(Router, APathHoldingANulByteIsRefusedByEveryCommandAndNothingIsWritten) {
    // Every path argument is checked for NUL bytes before anything is read, admitted or written:
    // the outPath, the save input, one of two batch inputs, the output folder and the analysis
    // path. The reply repeats the path with the NUL shown as the sequence in fffd, and only the
    // analysis adds its open-error prefix. One bad input refuses the whole batch, so even the
    // valid statement is not converted.
    TempDir dir;
    const std::string statement = dir.file("statement.pdf");
    const std::string nul(1, '\0');
    const std::string fffd = "\xEF\xBF\xBD";
    const std::string chosen = (dir.path() / "mine.csv").string();
    const std::string out_dir = (dir.path() / "out").string();
    const std::string refused = "This path holds a NUL byte, which no file name can contain: ";
    FakeShell shell;
    Replies replies;
    {
        CommandRouter router(shell, 0, bodies_with_analysis(fixed_analysis(sample_analysis())));
        router.route_command("save_csv",
                             args({{"path", statement}, {"password", ""}, {"outPath", chosen + nul + ".txt"}}),
                             replies.make(0));
        router.route_command("save_csv", args({{"path", statement + nul + "x"}, {"password", ""}, {"outPath", chosen}}),
                             replies.make(1));
        router.route_command(
            "convert_many",
            args({{"inputs", {statement, statement + nul + "x"}}, {"outDir", out_dir}, {"password", ""}}),
            replies.make(2));
        router.route_command("convert_many",
                             args({{"inputs", {statement}}, {"outDir", out_dir + nul + "/x"}, {"password", ""}}),
                             replies.make(3));
        router.route_command("analyse_statement", args({{"path", statement + nul + "x"}, {"password", ""}}),
                             replies.make(4));
        ASSERT_TRUE(replies.wait_for(5));
    }
    const std::string expected[] = {
        refused + chosen + fffd + ".txt",
        refused + statement + fffd + "x",
        refused + statement + fffd + "x",
        refused + out_dir + fffd + "/x",
        "Sorry — I can't open this file. " + refused + statement + fffd + "x",
    };
    for (int id = 0; id < 5; ++id) {
        const auto got = replies.of(id);
        ASSERT_EQ(got.size(), 1u) << id;
        EXPECT_FALSE(got[0].ok) << id;
        EXPECT_EQ(got[0].text, expected[id]) << id;
    }
    EXPECT_FALSE(fs::exists(chosen));
    EXPECT_FALSE(fs::exists(out_dir));
    EXPECT_TRUE(shell.admitted_paths().empty());
}

// A file name from an old archive is Latin-1: the page once got U+FFFD for
// its bytes and sent that back, so the statement could not be opened and a
// save went to a new folder named with U+FFFD.
TEST(Router, PathsThatAreNoUtf8ComeAndGoByteForByte) {
    // Folder and file names hold single bytes above 0x7F that are not valid UTF-8, so args cannot
    // serialise them; json_path writes them with write_json_path, the form the router reads back
    // into the same bytes.
    TempDir dir;
    const fs::path folder = dir.path() / "archiv\xE9";
    const fs::path out = dir.path() / "sorties \xE9t\xE9";
    fs::create_directories(folder);
    const std::string statement = (folder / "relev\xE9 ao\xFBt.pdf").string();
    std::ofstream(statement) << "%PDF-1.4\n";
    const std::string chosen = (folder / "relev\xE9 ao\xFBt.csv").string();
    const auto json_path = [](const std::string& bytes) {
        std::string text;
        write_json_path(text, bytes);
        return text;
    };
    // The same fragment is later searched for in the analysis reply, which shows the report writes
    // the path exactly as it was given.
    const std::string path_arg = R"("path":)" + json_path(statement);
    FakeShell shell;
    Replies replies;
    {
        CommandRouter router(shell, 0, bodies_with_analysis(fixed_analysis(sample_analysis())));
        router.route_command("analyse_statement", "{" + path_arg + R"(,"password":""})", replies.make(0));
        ASSERT_TRUE(replies.wait_for(1));
        const std::string save_args = "{" + path_arg + R"(,"password":"","outPath":)" + json_path(chosen) + "}";
        // The two saves to one chosen name run one after the other, so the second is numbered
        // beside the first, and both replies carry byte-exact paths.
        router.route_command("save_csv", save_args, replies.make(1));
        ASSERT_TRUE(replies.wait_for(2));
        router.route_command("save_csv", save_args, replies.make(2));
        ASSERT_TRUE(replies.wait_for(3));
        // The conversion is given the folder and expands it to its PDF files only: the two CSV
        // files saved there earlier are not taken as inputs, so the batch has one item.
        router.route_command("convert_many",
                             R"({"inputs":[)" + json_path(folder.string()) + R"(],"outDir":)" + json_path(out.string()) +
                                 R"(,"password":""})",
                             replies.make(3));
        ASSERT_TRUE(replies.wait_for(4));
    }
    for (int id = 0; id < 4; ++id) ASSERT_TRUE(replies.of(id).at(0).ok) << id << ": " << replies.of(id).at(0).text;
    // Only the analysis asks the shell to admit a path; the saves and the conversion did not.
    EXPECT_EQ(shell.admitted_paths(), std::vector<std::string>{statement});
    EXPECT_NE(replies.of(0)[0].text.find(path_arg + ","), std::string::npos) << replies.of(0)[0].text;
    EXPECT_EQ(replies.of(1)[0].text, json_path(chosen));
    const std::string numbered = (folder / "relev\xE9 ao\xFBt (2).csv").string();
    EXPECT_EQ(replies.of(2)[0].text, json_path(numbered));
    // The stem that is no text is named with U+FFFD in the output folder, as the command line names it.
    const std::string converted = (out / "relev\xEF\xBF\xBD ao\xEF\xBF\xBDt.csv").string();
    EXPECT_EQ(replies.of(3)[0].text, R"({"results":[{"input":)" + json_path(statement) +
                                         R"(,"ok":true,"message":"2 rows · reconciled","output":)" +
                                         json_path(converted) + "}]}");
    const std::string csv = write_csv(sample_analysis().analysis);
    EXPECT_EQ(read_text(chosen), csv);
    EXPECT_EQ(read_text(numbered), csv);
    EXPECT_EQ(read_text(converted), csv);
    // Nothing else was written anywhere.
    EXPECT_EQ(testing::tree_of(dir.path()), (std::set<std::string>{
                                    "archiv\xE9",
                                    "archiv\xE9/relev\xE9 ao\xFBt.pdf",
                                    "archiv\xE9/relev\xE9 ao\xFBt.csv",
                                    "archiv\xE9/relev\xE9 ao\xFBt (2).csv",
                                    "sorties \xE9t\xE9",
                                    "sorties \xE9t\xE9/relev\xEF\xBF\xBD ao\xEF\xBF\xBDt.csv",
                                }));
}

// A path arrives only as write_json_path writes it; any other surrogate, or
// escapes outside the path arguments, are refused before anything is read or written.
TEST(Router, SurrogatesThatAreNoPathBytesAreRefusedAndNothingIsWritten) {
    TempDir dir;
    const std::string statement = dir.file("s.pdf");
    const std::string folder = (dir.path() / "out").string();
    struct Case {
        const char* command;
        std::string args;
        std::string error;
    };
    const std::string path_arg = R"({"path":")" + statement + R"(",)";
    const Case cases[] = {
        {"save_csv", path_arg + R"("password":"","outPath":")" + folder + R"(/\ud800.csv"})", "lone surrogate"},
        {"save_csv", path_arg + R"("password":"","outPath":")" + folder + R"(/\udc7f.csv"})", "lone surrogate"},
        {"save_csv", path_arg + R"("password":"","outPath":")" + folder + R"(/\udd00.csv"})", "lone surrogate"},
        {"save_csv", path_arg + R"("password":"","outPath":")" + folder + R"(/\udcc3\udca9.csv"})",
         "path escapes that spell UTF-8 text"},
        {"save_csv", path_arg + R"("password":"\udce9","outPath":")" + folder + R"(/a.csv"})", "lone surrogate"},
        {"convert_many", R"({"inputs":[")" + statement + R"("],"outDir":")" + folder + R"(\udfff","password":""})",
         "lone surrogate"},
        {"analyse_statement", R"({"path":")" + statement + R"(\ud83d","password":""})", "lone surrogate"},
    };
    FakeShell shell;
    Replies replies;
    {
        CommandRouter router(shell, 0, bodies_with_analysis(fixed_analysis(sample_analysis())));
        int id = 0;
        for (const Case& c : cases) router.route_command(c.command, c.args, replies.make(id++));
        ASSERT_TRUE(replies.wait_for(std::size(cases)));
    }
    int id = 0;
    for (const Case& c : cases) {
        const auto got = replies.of(id++);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_FALSE(got[0].ok) << c.args;
        EXPECT_TRUE(got[0].text.starts_with("invalid args for command `" + std::string(c.command) + "`: " + c.error +
                                            " at byte "))
            << got[0].text;
    }
    EXPECT_EQ(testing::tree_of(dir.path()), std::set<std::string>{"s.pdf"});
    EXPECT_TRUE(shell.admitted_paths().empty());
}

// Running conversions must not hold up an analysis or a save: the pool for
// blocking work grows as commands arrive.
TEST(Router, AnalysesAndSavesDoNotWaitBehindRunningConversions) {
    // Each conversion blocks on the gate once started; the analysis and the save arriving after
    // all of them are running must still be answered within 30 seconds, which needs threads beyond
    // those the conversions hold.
    FakeShell shell;
    Replies replies;
    std::promise<void> open_gate;
    const std::shared_future<void> gate = open_gate.get_future().share();
    std::atomic<int> converting{0};
    CommandBodies bodies;
    bodies.convert = [&](const std::vector<std::string>&, const std::string&, std::string_view) -> Result<BatchResult> {
        ++converting;
        gate.wait();
        return BatchResult{};
    };
    bodies.analyse = [](const std::string&, std::string_view) -> Result<AnalysisReport> { return Failure{"analysed"}; };
    bodies.save = [](const std::string&, std::string_view, const std::string&) -> Result<std::string> {
        return std::string("saved.csv");
    };
    // At least one per core, which filled the pool it once had, and room under the bound.
    const int conversions = static_cast<int>(
        std::min<std::size_t>(std::max(8u, std::thread::hardware_concurrency()), kMaxBlockingThreads - 2));
    CommandRouter router(shell, 0, bodies);
    for (int id = 0; id < conversions; ++id)
        router.route_command("convert_many", R"({"inputs":["a"],"outDir":"o","password":""})", replies.make(id));
    // Every conversion is running before the analysis and the save arrive.
    while (converting.load() < conversions) std::this_thread::yield();
    router.route_command("analyse_statement", R"({"path":"a.pdf","password":""})", replies.make(1000));
    router.route_command("save_csv", R"({"path":"a.pdf","password":"","outPath":"b.csv"})", replies.make(1001));
    // Kept so that, if the two replies never came, the text checks below are skipped instead of
    // calling at() on empty lists.
    const bool answered = replies.wait_for(2, std::chrono::seconds(30));
    EXPECT_TRUE(answered);
    EXPECT_EQ(replies.of(1000).size(), 1u);
    EXPECT_EQ(replies.of(1001).size(), 1u);
    EXPECT_EQ(replies.count(), 2u);
    // Opens the gate so the blocked conversions can finish and be answered before the router is
    // destroyed at the end of the test.
    open_gate.set_value();
    ASSERT_TRUE(replies.wait_for(static_cast<std::size_t>(conversions) + 2));
    if (answered) {
        EXPECT_EQ(replies.of(1000).at(0).text, "analysed");
        EXPECT_EQ(replies.of(1001).at(0).text, "\"saved.csv\"");
    }
}

// What reaches the page for damaged and hostile statements, through the real engine.
TEST(AnalyseFile, DamagedAndHostileStatementsThroughTheEngine) {
    TempDir dir;
    // No PDF object at all: said plainly, not behind "can't read this one yet".
    for (const std::string& content : {std::string("Dear customer, see attached."), std::string()}) {
        // Runs the real engine: text that is no PDF and an empty file both get kNotPdfMessage.
        const auto result = analyse_file(dir.file("notes.pdf", content), "");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), kNotPdfMessage);
    }
    // A statement cut short: the page is told in a note, and saving it is refused.
    const std::string whole = read_text(fs::path(BRINVEL_FIXTURES) / "corpus" / "s09_R4_reportlab-std.pdf");
    // Keeps the first two thirds of a real statement's bytes; the analysis still succeeds with a
    // note in first place, but save_csv_blocking refuses with kIncompleteMessage and creates no
    // file.
    const std::string cut = dir.file("cut.pdf", whole.substr(0, whole.size() * 2 / 3));
    const auto report = analyse_file(cut, "");
    ASSERT_TRUE(report) << report.error();
    ASSERT_FALSE(report->notes.empty());
    EXPECT_EQ(report->notes.front(), "file seems incomplete: it breaks off before its end");
    const auto saved = save_csv_blocking(cut, "", (dir.path() / "cut.csv").string());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), kIncompleteMessage);
    EXPECT_FALSE(fs::exists(dir.path() / "cut.csv"));
    // Pages stored only in a filter the reader does not decode: refused for
    // that, not shown as a scan.
    const auto hex = analyse_file(
        dir.file("hex.pdf", testing::page_in_filter("/ASCIIHexDecode",
                                                     testing::ascii_hex_encoded("BT /F1 10 Tf 72 700 Td (A) Tj ET"))),
        "");
    // A page whose content is stored only in an ASCIIHex filter is refused with the cannot-read
    // prefix and the unsupported-filter sentence instead of being reported as a page without text.
    ASSERT_FALSE(hex);
    EXPECT_EQ(hex.error(), std::string(kCannotReadPrefix) +
                               "Nothing was read: the statement's pages are stored in a form this version does not "
                               "read (unsupported filter).");
    // Formula-like statement text: the page's rows keep it as it stands.
    const auto formula = analyse_file((fs::path(BRINVEL_FIXTURES) / "hostile" / "formula-in-details.pdf").string(), "");
    // Details and kind that begin with = or + are kept in the rows exactly as printed, the
    // statement is still graded reconciled, and the JSON escapes only the quotes.
    ASSERT_TRUE(formula) << formula.error();
    EXPECT_EQ(formula->confidence, Confidence::Reconciled);
    ASSERT_GE(formula->rows.size(), 3u);
    EXPECT_EQ(formula->rows[1].details, "=HYPERLINK(\"http://x.test\",\"Refund\")");
    EXPECT_EQ(formula->rows[2].kind, "+CARD");
    EXPECT_NE(serialize_analysis_report(*formula).find(R"x("details":"=HYPERLINK(\"http://x.test\",\"Refund\")")x"),
              std::string::npos);
}

TEST(ConvertMany, EmptyInputsAndFoldersGiveTheBatchResult) {
    TempDir dir;
    const auto analyse = fixed_analysis(sample_analysis());
    // No inputs at all is an error for the whole command, not an empty batch.
    auto empty = convert_many_blocking({}, (dir.path() / "out").string(), "", analyse);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "Choose at least one statement.");

    fs::create_directories(dir.path() / "in");
    const fs::path in = dir.path() / "in";
    std::ofstream(in / "b.pdf") << "x";
    std::ofstream(in / "A.PDF") << "x";
    std::ofstream(in / "c.pdf") << "x";
    std::ofstream(in / "notes.txt") << "x";
    // Counts engine calls and fails the second; inputs come back ordered A.PDF, b.pdf, c.pdf, so
    // the failure falls on b.pdf.
    int calls = 0;
    const AnalyseFn second_fails = [&](std::span<const std::uint8_t>, std::string_view) -> Result<DocumentAnalysis> {
        if (++calls == 2) return Failure{"PASSWORD-PROTECTED — nope"};
        return sample_analysis();
    };
    // The folder expands to its PDF files with the extension matched regardless of case, so A.PDF
    // is taken and notes.txt is not. One failed item does not stop the batch: c.pdf is still
    // converted, the failure text is kept verbatim rather than reduced to the password token, and
    // A.PDF becomes A.csv in the out folder.
    auto result = convert_many_blocking({in.string()}, (dir.path() / "out").string(), "", second_fails);
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(result->results.size(), 3u);
    EXPECT_EQ(result->results[0].input, (in / "A.PDF").string());
    EXPECT_EQ(result->results[1].input, (in / "b.pdf").string());
    EXPECT_EQ(result->results[2].input, (in / "c.pdf").string());
    EXPECT_TRUE(result->results[0].ok);
    EXPECT_EQ(result->results[0].message, "2 rows · reconciled");
    EXPECT_EQ(result->results[0].output, (dir.path() / "out" / "A.csv").string());
    EXPECT_FALSE(result->results[1].ok);
    EXPECT_EQ(result->results[1].message, "PASSWORD-PROTECTED — nope");
    EXPECT_FALSE(result->results[1].output.has_value());
    EXPECT_TRUE(result->results[2].ok);
}

TEST(Concurrency, DozensOfAnalysesAndSavesOfOneStatementEachGetOneReplyAndTheirOwnFile) {
    // The saves all choose out/statement.csv, and each conversion also names its output
    // statement.csv in that folder, so 48 writers compete for one name; each must end with a file
    // of its own holding the whole CSV.
    TempDir dir;
    const std::string statement = dir.file("statement.pdf");
    const fs::path out_dir = dir.path() / "out";
    fs::create_directories(out_dir);
    const std::string chosen = (out_dir / "statement.csv").string();
    const DocumentAnalysis doc = sample_analysis();
    const std::string csv = write_csv(doc.analysis);
    FakeShell shell;
    Replies replies;
    constexpr int kEach = 24;
    {
        CommandRouter router(shell, 8, bodies_with_analysis(fixed_analysis(doc)));
        for (int i = 0; i < kEach; ++i) {
            router.route_command("save_csv", args({{"path", statement}, {"password", ""}, {"outPath", chosen}}),
                                 replies.make(3 * i));
            router.route_command("analyse_statement", args({{"path", statement}, {"password", ""}}),
                                 replies.make(3 * i + 1));
            router.route_command("convert_many",
                                 args({{"inputs", {statement}}, {"outDir", out_dir.string()}, {"password", ""}}),
                                 replies.make(3 * i + 2));
        }
        ASSERT_TRUE(replies.wait_for(3 * kEach));
    }
    EXPECT_EQ(replies.count(), static_cast<std::size_t>(3 * kEach));
    std::set<std::string> written;
    for (int i = 0; i < kEach; ++i) {
        const auto save = replies.of(3 * i);
        ASSERT_EQ(save.size(), 1u);
        ASSERT_TRUE(save[0].ok) << save[0].text;
        // insert's second member is false for a path already seen, so two commands sharing an
        // output file fail here.
        EXPECT_TRUE(written.insert(json::parse(save[0].text).get<std::string>()).second);

        const auto analysis = replies.of(3 * i + 1);
        ASSERT_EQ(analysis.size(), 1u);
        ASSERT_TRUE(analysis[0].ok) << analysis[0].text;
        EXPECT_EQ(json::parse(analysis[0].text)["checks"]["rows"], 2);

        const auto convert = replies.of(3 * i + 2);
        ASSERT_EQ(convert.size(), 1u);
        ASSERT_TRUE(convert[0].ok) << convert[0].text;
        const json items = json::parse(convert[0].text)["results"];
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0]["message"], "2 rows · reconciled");
        EXPECT_TRUE(written.insert(items[0]["output"].get<std::string>()).second);
    }
    // Every command wrote a file of its own, all with the whole CSV text.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(out_dir)) {
        ++files;
        EXPECT_TRUE(written.count(entry.path().string())) << entry.path();
        EXPECT_EQ(read_text(entry.path()), csv) << entry.path();
    }
    // 24 saves plus 24 conversions; the analyses write nothing.
    EXPECT_EQ(files, static_cast<std::size_t>(2 * kEach));
    // Only the 24 analyses ask the shell to admit the statement.
    EXPECT_EQ(shell.admitted_paths().size(), static_cast<std::size_t>(kEach));
}

// ---- Real statements through the commands ----

namespace corpus {

// BRINVEL_FIXTURES is a macro naming the fixtures folder.
const fs::path kCorpus = fs::path(BRINVEL_FIXTURES) / "corpus";

json manifest() {
    // Reads the statements array; each entry gives a fixture's file, password, expected figures
    // and any expected failure kind.
    std::ifstream in(kCorpus / "manifest.json");
    return json::parse(in)["statements"];
}

std::optional<double> stated(const json& entry, const char* key) {
    // Expected header figures are held as strings in expected_stated and converted with stod; a
    // missing or null object, or a null figure, means the report should have none. stod throws on
    // text that is no number, which would fail the test.
    if (!entry.contains("expected_stated") || entry["expected_stated"].is_null()) return std::nullopt;
    const json& value = entry["expected_stated"][key];
    if (value.is_null()) return std::nullopt;
    return std::stod(value.get<std::string>());
}

std::optional<double> number_or_null(const json& value) {
    if (value.is_null()) return std::nullopt;
    return value.get<double>();
}

// The CSV text of the report's rows, to hold against the expected CSV.
std::string csv_of(const json& report) {
    // Rebuilds an Analysis from the report's rows only and writes it with write_csv, so comparing
    // with the fixture's expected CSV checks the rows and their amounts as they came through the
    // JSON.
    Analysis analysis;
    for (const json& row : report["rows"]) {
        analysis.rows.push_back(StatementRow{row["date"], row["kind"], row["details"], number_or_null(row["paid_in"]),
                                             number_or_null(row["paid_out"]), number_or_null(row["balance"])});
    }
    return write_csv(analysis);
}

}  // namespace corpus

TEST(Corpus, EveryStatementAnalysedAtOnceGivesItsExpectedReport) {
    const json statements = corpus::manifest();
    // Fails if the manifest lists fewer than twenty statements.
    ASSERT_GE(statements.size(), 20u);
    FakeShell shell;
    Replies replies;
    // Each statement twice at once, and the password-protected ones also
    // without their password, all in flight together.
    std::vector<std::pair<int, json>> sent;
    {
        // Every request is sent before any reply is awaited, so analyses of one file with the
        // right, empty and wrong passwords overlap.
        CommandRouter router(shell, 8);
        int id = 0;
        for (int round = 0; round < 2; ++round) {
            for (const json& entry : statements) {
                const std::string path = (corpus::kCorpus / entry["file"].get<std::string>()).string();
                // A non-empty password also sends two locked requests for the same file.
                const std::string password = entry["password"];
                router.route_command("analyse_statement", args({{"path", path}, {"password", password}}),
                                     replies.make(id));
                sent.emplace_back(id++, entry);
                if (!password.empty()) {
                    json locked = entry;
                    locked["password"] = "";
                    // The copies carry expect_failure set to password, so the check expects the
                    // bare password token for both the empty and the wrong password.
                    locked["expect_failure"] = "password";
                    router.route_command("analyse_statement", args({{"path", path}, {"password", ""}}),
                                         replies.make(id));
                    sent.emplace_back(id++, locked);
                    locked["password"] = "wrong";
                    router.route_command("analyse_statement", args({{"path", path}, {"password", "wrong"}}),
                                         replies.make(id));
                    sent.emplace_back(id++, locked);
                }
            }
        }
        ASSERT_TRUE(replies.wait_for(sent.size()));
    }
    EXPECT_EQ(replies.count(), sent.size());
    // Every request is admitted, including the ones with missing or wrong passwords, since
    // admission comes before the engine sees the password.
    EXPECT_EQ(shell.admitted_paths().size(), sent.size());

    // One statement's checks; a fatal failure ends only that statement's checks.
    const auto check = [&](int id, const json& entry) {
        const std::string file = entry["file"];
        // SCOPED_TRACE adds the file and password to every failure reported while this check runs.
        SCOPED_TRACE(file + " password '" + entry["password"].get<std::string>() + "'");
        const auto got = replies.of(id);
        ASSERT_EQ(got.size(), 1u);
        const json failure = entry["expect_failure"];
        // expect_failure may be null, password, no_text_layer or no_table; a null json compared
        // with a string is false, so statements without it run every check.
        if (failure == "password") {
            EXPECT_FALSE(got[0].ok);
            EXPECT_EQ(got[0].text, "PASSWORD-PROTECTED");
            return;
        }
        ASSERT_TRUE(got[0].ok) << got[0].text;
        const json report = json::parse(got[0].text);
        EXPECT_EQ(report["path"], (corpus::kCorpus / file).string());
        EXPECT_EQ(report["pages"], entry["pages"]);
        EXPECT_EQ(report["encrypted"], !entry["encryption"].is_null());
        // Each stated figure is compared exactly: the report's number, if any, against the
        // manifest string converted with stod.
        EXPECT_EQ(report["opening"].is_null() ? std::nullopt : std::optional<double>(report["opening"]),
                  corpus::stated(entry, "opening"));
        EXPECT_EQ(report["closing"].is_null() ? std::nullopt : std::optional<double>(report["closing"]),
                  corpus::stated(entry, "closing"));
        EXPECT_EQ(report["total_in"].is_null() ? std::nullopt : std::optional<double>(report["total_in"]),
                  corpus::stated(entry, "total_in"));
        EXPECT_EQ(report["total_out"].is_null() ? std::nullopt : std::optional<double>(report["total_out"]),
                  corpus::stated(entry, "total_out"));
        // Font notes are dropped from the report, so no remaining note may start with "font ".
        for (const json& note : report["notes"]) {
            EXPECT_FALSE(note.get<std::string>().starts_with("font ")) << note;
        }
        const bool has_no_text_note =
            std::find(report["notes"].begin(), report["notes"].end(), "no text layer") != report["notes"].end();
        if (failure == "no_text_layer") {
            EXPECT_EQ(report["text_layer"], false);
            EXPECT_TRUE(has_no_text_note);
            EXPECT_EQ(report["layout_found"], false);
            EXPECT_TRUE(report["layout"].is_null());
            EXPECT_TRUE(report["rows"].empty());
            return;
        }
        EXPECT_EQ(report["text_layer"], true);
        EXPECT_FALSE(has_no_text_note);
        if (failure == "no_table") {
            EXPECT_EQ(report["layout_found"], false);
            EXPECT_TRUE(report["layout"].is_null());
            EXPECT_TRUE(report["rows"].empty());
            return;
        }
        EXPECT_EQ(report["layout_found"], true);
        ASSERT_TRUE(report["layout"].is_string());
        // The layout description ends with the row order, which must match the manifest's
        // expected_order.
        EXPECT_TRUE(report["layout"].get<std::string>().ends_with("order: " + entry["expected_order"].get<std::string>()))
            << report["layout"];
        EXPECT_EQ(report["rows"].size(), entry["expected_rows"].get<std::size_t>());
        EXPECT_EQ(report["checks"]["rows"], entry["expected_rows"]);
        EXPECT_EQ(report["checks"]["confidence"], entry["expected_grade"]);
        EXPECT_EQ(corpus::csv_of(report), read_text(corpus::kCorpus / entry["expected_csv"].get<std::string>()));
        // For an encrypted fixture the encryption note comes first.
        if (!entry["encryption"].is_null()) {
            ASSERT_FALSE(report["notes"].empty());
            EXPECT_TRUE(report["notes"][0].get<std::string>().starts_with("encrypted (revision ")) << report["notes"][0];
        }
    };
    for (const auto& [id, entry] : sent) check(id, entry);
}

TEST(Corpus, ConcurrentSavesOfOneStatementNeverOverwriteAndAllHoldItsCsv) {
    // Sixteen saves of one encrypted corpus statement all choose mine.csv; each must get its own
    // file holding the expected CSV, with mine.csv and mine (2).csv among them. The same statement
    // without a password is refused and writes nothing, and a batch of the statement and a missing
    // file converts the first and reports the second as an open error.
    TempDir dir;
    const fs::path statement = corpus::kCorpus / "s15_R3_chromium-table_userpw-r6.pdf";
    const std::string expected = read_text(corpus::kCorpus / "s15_R3_chromium-table_userpw-r6.expected.csv");
    const std::string chosen = (dir.path() / "mine.csv").string();
    FakeShell shell;
    Replies replies;
    constexpr int kSaves = 16;
    {
        CommandRouter router(shell, 8);
        for (int i = 0; i < kSaves; ++i) {
            router.route_command("save_csv",
                                 args({{"path", statement.string()}, {"password", "s3cret"}, {"outPath", chosen}}),
                                 replies.make(i));
        }
        router.route_command("save_csv", args({{"path", statement.string()}, {"password", ""}, {"outPath", chosen}}),
                             replies.make(kSaves));
        router.route_command("convert_many",
                             args({{"inputs", {statement.string(), (dir.path() / "none.pdf").string()}},
                                   {"outDir", dir.path().string()},
                                   {"password", "s3cret"}}),
                             replies.make(kSaves + 1));
        ASSERT_TRUE(replies.wait_for(kSaves + 2));
    }
    std::set<std::string> paths;
    for (int i = 0; i < kSaves; ++i) {
        const auto got = replies.of(i);
        ASSERT_EQ(got.size(), 1u);
        ASSERT_TRUE(got[0].ok) << got[0].text;
        // The reply is a JSON string; converting the parsed value to std::string gives the path.
        const std::string path = json::parse(got[0].text);
        EXPECT_TRUE(paths.insert(path).second) << path;
        EXPECT_EQ(read_text(path), expected) << path;
    }
    EXPECT_TRUE(paths.count(chosen));
    EXPECT_TRUE(paths.count((dir.path() / "mine (2).csv").string()));
    EXPECT_EQ(replies.of(kSaves).at(0).text, kPasswordMessage);

    const auto converted = replies.of(kSaves + 1);
    ASSERT_EQ(converted.size(), 1u);
    ASSERT_TRUE(converted[0].ok) << converted[0].text;
    const json items = json::parse(converted[0].text)["results"];
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["ok"], true);
    EXPECT_EQ(items[0]["message"], "12 rows · reconciled");
    // The converted file is named from the statement's stem, so it does not collide with the mine
    // files and is the seventeenth entry in the folder.
    EXPECT_EQ(read_text(items[0]["output"].get<std::string>()), expected);
    EXPECT_EQ(items[1]["ok"], false);
    EXPECT_EQ(items[1]["message"], "Sorry — I can't open this file. No such file or directory (os error 2)");
    EXPECT_TRUE(items[1]["output"].is_null());
    // Nothing else appeared: the sixteen saves and the one conversion.
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator())),
              static_cast<std::size_t>(kSaves + 1));
}

}  // namespace
}  // namespace brinvel
