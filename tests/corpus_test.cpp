// End to end: every statement of the corpus, made by real PDF producers,
// converts through the command-line mode to exactly its expected CSV and grade,
// or fails with exactly the message its manifest entry calls for.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "batch.h"
#include "run_program.h"

namespace brinvel {
namespace {

namespace fs = std::filesystem;
using testing::run_program;
using testing::slurp;

// Root of the corpus: the manifest, each PDF and each expected CSV are read from here, so the file
// and expected_csv names in the manifest are relative to it.
const fs::path kCorpus = fs::path(BRINVEL_FIXTURES) / "corpus";

// One manifest entry, filled by field(). rows and pages go through std::stoull, which throws on
// the empty string, so an entry whose expected_rows or pages is missing or null stops the whole
// manifest from loading.
struct Statement {
    std::string file;
    std::string expected_csv;
    std::string password;
    std::string grade;
    std::uint64_t rows = 0;
    std::string failure;  // empty, "password", "no_text_layer", "no_table" or "no_rows"
    std::uint64_t pages = 0;
};

// Lets GoogleTest print a parameter by its file name when a test fails, instead of dumping the
// struct's bytes.
void PrintTo(const Statement& s, std::ostream* os) { *os << s.file; }

// The manifest is flat and machine-written; each entry's fields are found
// after its "file" key.
std::string field(std::string_view entry, const std::string& key) {
    // Takes the first `"key":` in the entry and skips spaces and newlines. null reads as empty, a
    // quoted value runs to the next quote, and a bare value runs to a comma, newline or closing
    // brace, so `"pages": 3,` gives "3". A missing key also gives empty.
    const std::string marker = "\"" + key + "\":";
    const auto at = entry.find(marker);
    if (at == std::string_view::npos) return {};
    auto value = entry.substr(at + marker.size());
    value.remove_prefix(std::min(value.find_first_not_of(" \n"), value.size()));
    if (value.starts_with("null")) return {};
    if (value.starts_with("\"")) return std::string(value.substr(1, value.find('"', 1) - 1));
    return std::string(value.substr(0, value.find_first_of(",\n}")));
}

std::vector<Statement> load_manifest() {
    const std::string text = slurp(kCorpus / "manifest.json");
    std::vector<Statement> statements;
    const std::string marker = "\"file\":";
    // An entry runs from its `"file":` to the next one or to the end of the text, so field() never
    // sees another entry's keys. Searching from at + 1 steps past the current marker.
    for (auto at = text.find(marker); at != std::string::npos;) {
        const auto next = text.find(marker, at + 1);
        const std::string_view entry(text.data() + at, (next == std::string::npos ? text.size() : next) - at);
        Statement s;
        s.file = field(entry, "file");
        s.expected_csv = field(entry, "expected_csv");
        s.password = field(entry, "password");
        s.grade = field(entry, "expected_grade");
        s.rows = std::stoull(field(entry, "expected_rows"));
        s.failure = field(entry, "expect_failure");
        s.pages = std::stoull(field(entry, "pages"));
        statements.push_back(s);
        at = next;
    }
    return statements;
}

const std::vector<Statement>& corpus() {
    static const std::vector<Statement> statements = load_manifest();
    return statements;
}

// Gives the exact message the program prints for an expected failure, or empty when the entry
// should convert. Any entry with a password expects the password message, whatever its
// expect_failure says.
std::string expected_failure(const Statement& s) {
    // The command-line mode always uses the empty password.
    if (s.failure == "password" || !s.password.empty()) return std::string(kPasswordMessage);
    if (s.failure == "no_text_layer")
        return "Nothing was written: no text layer (a scan or a photo) \xE2\x80\x94 Brinvel reads digital statements "
               "from your bank in this version.";
    if (s.failure == "no_table")
        return "Nothing was written: no transaction table found \xE2\x80\x94 this layout is new to Brinvel.";
    if (s.failure == "no_rows") return "Nothing was written: no transaction rows found.";
    return {};
}

fs::path stem_csv(const fs::path& out, const std::string& pdf) {
    return out / (fs::path(pdf).stem().string() + ".csv");
}

// Builds the exact stdout line for one statement. It holds the input path, then either the failure
// message or the row count, the grade and the CSV path, joined by the separators in these
// literals.
std::string expected_line(const Statement& s, const fs::path& input, const fs::path& out) {
    const std::string failure = expected_failure(s);
    if (!failure.empty()) return input.string() + ": " + failure + "\n";
    return input.string() + ": rows " + std::to_string(s.rows) + " \xC2\xB7 " + s.grade + " \xE2\x86\x92 " +
           stem_csv(out, s.file).string() + "\n";
}

// Each test gets a fresh temporary folder. out names a subfolder that is not created here, so the
// conversion must make it, and TearDown removes the folder with everything in it.
class CorpusTest : public ::testing::TestWithParam<Statement> {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "brinvel-corpus-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        out = fs::path(pattern) / "out";
    }
    void TearDown() override { fs::remove_all(out.parent_path()); }
    fs::path out;
};

// The manifest and the top-level PDFs of the folder must name the same files, compared as sorted
// lists. An unlisted PDF, an absent listed file or a file listed twice fails, and at least 21
// statements are required.
TEST(Corpus, ManifestListsEveryStatementInTheFolder) {
    std::vector<std::string> listed;
    for (const Statement& s : corpus()) listed.push_back(s.file);
    std::vector<std::string> present;
    for (const auto& entry : fs::directory_iterator(kCorpus))
        if (entry.path().extension() == ".pdf") present.push_back(entry.path().filename().string());
    std::sort(listed.begin(), listed.end());
    std::sort(present.begin(), present.end());
    EXPECT_EQ(listed, present);
    EXPECT_GE(listed.size(), 21u);
}

TEST_P(CorpusTest, ConvertsThroughTheCommandLine) {
    const Statement& s = GetParam();
    const fs::path input = kCorpus / s.file;
    // Runs the real executable on one PDF. For failures as well as successes, stderr must stay
    // empty and stdout must be exactly the one expected line.
    const auto r = run_program({BRINVEL_EXE, "--rescue-run", input.string(), out.string()});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected_line(s, input, out));
    if (expected_failure(s).empty()) {
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(slurp(stem_csv(out, s.file)), slurp(kCorpus / s.expected_csv));
    } else {
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_FALSE(fs::exists(stem_csv(out, s.file)));
    }
}

// A statement that needs a password converts when it is given.
TEST_P(CorpusTest, ConvertsWithItsPassword) {
    const Statement& s = GetParam();
    if (s.password.empty()) GTEST_SKIP() << "no password";
    const auto batch = convert_batch({kCorpus / s.file}, out, std::nullopt, s.password);
    ASSERT_TRUE(batch.ok());
    const auto* written = std::get_if<Written>(&(*batch)[0].outcome);
    // The streamed message is built only when the assertion fails, so std::get<Failed> runs only
    // when the outcome is not Written.
    ASSERT_NE(written, nullptr) << std::get<Failed>((*batch)[0].outcome).message;
    EXPECT_EQ(written->rows, s.rows);
    EXPECT_EQ(confidence_name(written->confidence), s.grade);
    EXPECT_EQ(slurp(written->output), slurp(kCorpus / s.expected_csv));
}

TEST_P(CorpusTest, AnalysisCountsPages) {
    const Statement& s = GetParam();
    // analyse_document is given the empty password below, so entries that need one are skipped.
    if (!s.password.empty() || s.failure == "password") GTEST_SKIP() << "needs a password";
    const std::string bytes = slurp(kCorpus / s.file);
    const auto analysed = analyse_document(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "");
    ASSERT_TRUE(analysed.ok());
    EXPECT_EQ(analysed->pages, s.pages);
    EXPECT_EQ(analysed->analysis.rows.size(), s.rows);
}

INSTANTIATE_TEST_SUITE_P(Statements, CorpusTest, ::testing::ValuesIn(corpus()),
                         [](const ::testing::TestParamInfo<Statement>& info) {
                             std::string name = fs::path(info.param.file).stem().string();
                             // GoogleTest names may hold only letters, digits and underscores, so
                             // any other character of the stem becomes '_', as in march-stmt.pdf
                             // running as march_stmt. The cast keeps isalnum defined for bytes
                             // with the high bit set.
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });

// The whole folder in one run: one line per statement in path order, and the
// failures among them make the exit code 1.
TEST(Corpus, WholeFolderInOneRun) {
    std::string pattern = (fs::temp_directory_path() / "brinvel-corpus-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path out = fs::path(pattern) / "out";
    std::vector<Statement> sorted = corpus();
    // Sorted by file name to match the path order the program prints in. Every line uses the same
    // out folder because all CSVs land there.
    std::sort(sorted.begin(), sorted.end(), [](const Statement& a, const Statement& b) { return a.file < b.file; });
    std::string expected;
    for (const Statement& s : sorted) expected += expected_line(s, kCorpus / s.file, out);
    const auto r = run_program({BRINVEL_EXE, "--rescue-run", kCorpus.string(), out.string()});
    EXPECT_EQ(r.out, expected);
    // An exit code of 1 here needs at least one corpus entry that is expected to fail.
    EXPECT_EQ(r.exit_code, 1);
    fs::remove_all(pattern);
}

}  // namespace
}  // namespace brinvel
