// The real page (web/) in the real window under Xvfb, with the real backend:
// a user's flows driven through the page's own buttons, the dialogs answered
// by a stand-in with chosen paths, the file manager by a stub on the private
// session bus. Each flow waits on the page's state, never on the clock. The
// screenshots of the window land in <build>/window-screenshots/.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "batch.h"  // path_text, how a path is shown
#include "csv.h"
#include "file_manager_stub.h"
#include "rows.h"
#include "run_program.h"
#include "shell_harness.h"
#include "statement_frame.h"
#include "temp_dir.h"
#include "urls.h"

namespace brinvel {
namespace {

namespace fs = std::filesystem;
using testing::BlankFrame;
using testing::blank_frame;
using testing::Json;
using testing::ShellHarness;
using testing::Shot;
using testing::slurp;
using testing::TempDir;
using testing::wait_for_statement;
using testing::wait_until;
using namespace std::chrono_literals;

const fs::path kFixtures = BRINVEL_FIXTURES;
const fs::path kCorpus = kFixtures / "corpus";
const fs::path kShots = fs::path(BRINVEL_ARTIFACTS) / "window-screenshots";

const std::string kPasswordPrompt =
    "This statement is password-protected. Enter its password to open it here \xE2\x80\x94 it stays on this computer.";

std::string expected_csv(const std::string& corpus_name) { return slurp(kCorpus / (corpus_name + ".expected.csv")); }

// A shown amount ("1,234.50", or empty) as a number; the grouping and the
// two decimals are checked on the way.
std::optional<double> shown_amount(const std::string& text) {
    if (text.empty()) return std::nullopt;
    std::string digits;
    for (char c : text)
        if (c != ',') digits += c;
    const std::size_t point = digits.find('.');
    EXPECT_TRUE(point != std::string::npos && point + 3 == digits.size()) << "two decimals: " << text;
    return std::stod(digits);
}

class PageWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { harness_ = new ShellHarness(web_assets()); }
    static void TearDownTestSuite() {
        delete harness_;
        harness_ = nullptr;
    }

    // Every flow starts from the page as it loads.
    void SetUp() override {
        page().dialogs() = testing::ScriptedDialogs::Script{};
        page().load_page();
    }
    // The page ran under its content policy without a single violation.
    void TearDown() override { EXPECT_EQ(js("window.__violations"), Json::array()); }

    ShellHarness& page() { return *harness_; }

    Json js(const std::string& expression) { return page().call("return " + expression + ";"); }
    std::string text(const std::string& id) { return js("document.getElementById('" + id + "').textContent"); }
    bool hidden(const std::string& id) { return js("document.getElementById('" + id + "').hidden") == true; }
    bool disabled(const std::string& id) { return js("document.getElementById('" + id + "').disabled") == true; }
    void click(const std::string& id) { page().call("document.getElementById('" + id + "').click();"); }

    // Waits until `condition` (a script expression) holds in the page.
    ::testing::AssertionResult wait_for(const std::string& condition, std::chrono::milliseconds limit = 30s) {
        if (wait_until([&] { return js(condition) == true; }, limit)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the page never reached: " << condition << "\nmessage line: "
                                             << text("msg") << "\nfile label: " << text("fileLabel");
    }

    // A copy of a corpus statement, named as a user's file would be.
    fs::path statement(const std::string& corpus_name, const std::string& as, const fs::path& folder = {}) {
        const fs::path to = (folder.empty() ? dir.path() : folder) / as;
        fs::copy_file(kCorpus / (corpus_name + ".pdf"), to);
        return to;
    }

    // Chooses `pdf` through "Choose a statement PDF…".
    void choose(const fs::path& pdf) {
        page().dialogs().open_answers.push_back({pdf.string()});
        click("pick");
    }

    // Chooses `pdf` and waits for its rows under the file label `label`.
    ::testing::AssertionResult choose_and_show(const fs::path& pdf, const std::string& label) {
        choose(pdf);
        return wait_for("document.getElementById('fileLabel').textContent === " + Json(label).dump());
    }

    // Saves through "Save as CSV…" to `chosen`, and waits for the message
    // naming the file actually written.
    ::testing::AssertionResult save(const fs::path& chosen, const fs::path& written) {
        page().dialogs().save_answers.push_back(chosen.string());
        click("save");
        return wait_for("document.getElementById('msg').textContent === " + Json("Saved: " + written.string()).dump());
    }

    // The rows as the table shows them, written as CSV by the engine's own writer.
    std::string table_as_csv() {
        const Json cells = js("[...document.querySelectorAll('#tbl tbody tr')]"
                              ".map((tr) => [...tr.cells].map((td) => td.textContent))");
        Analysis shown;
        for (const Json& row : cells) {
            EXPECT_EQ(row.size(), 6u);
            if (row.size() != 6) break;
            shown.rows.push_back(StatementRow{row[0], row[1], row[2], shown_amount(row[3]), shown_amount(row[4]),
                                              shown_amount(row[5])});
        }
        return write_csv(shown);
    }

    // The rows heading, the table against the statement's expected CSV, and the verdict's colour and headline.
    void expect_rows_and_verdict(const std::string& corpus_name, const std::string& rows_title,
                                 const std::string& colour, const std::string& headline) {
        EXPECT_EQ(text("rowsTitle"), rows_title);
        EXPECT_EQ(table_as_csv(), expected_csv(corpus_name));
        EXPECT_EQ(js("document.getElementById('verdict').className"), "verdict " + colour);
        EXPECT_EQ(js("document.querySelector('#verdict strong').textContent"), headline);
    }

    void resize(int width, int height) {
        gtk_window_resize(page().shell().window(), width, height);
        ASSERT_TRUE(wait_for("innerWidth === " + std::to_string(width) + " && innerHeight === " +
                             std::to_string(height)));
    }

    TempDir dir;

private:
    static ShellHarness* harness_;
};

ShellHarness* PageWindowTest::harness_ = nullptr;

TEST_F(PageWindowTest, ReconciledStatementIsSavedAndSavedAgainBesideItself) {
    const fs::path pdf = statement("s01_R1_reportlab-std", "May statement.pdf");
    ASSERT_TRUE(choose_and_show(pdf, "May statement.pdf"));
    expect_rows_and_verdict("s01_R1_reportlab-std", "12 rows read from it", "green",
                            "Every row checks out against the statement's own arithmetic.");
    EXPECT_TRUE(hidden("confirmRow"));
    EXPECT_FALSE(disabled("save"));
    EXPECT_TRUE(hidden("reveal"));

    const fs::path chosen = dir / "May statement.csv";
    ASSERT_TRUE(save(chosen, chosen));
    ASSERT_EQ(page().dialogs().saved.size(), 1u);
    EXPECT_EQ(page().dialogs().saved[0].default_path, "May statement.csv");
    EXPECT_EQ(slurp(chosen), expected_csv("s01_R1_reportlab-std"));
    EXPECT_FALSE(hidden("reveal"));
    EXPECT_FALSE(disabled("save"));

    // The same name again: the file there stays, a numbered one beside it is written, and the message names it.
    std::ofstream(chosen, std::ios::app) << "kept\n";
    const fs::path numbered = dir / "May statement (2).csv";
    ASSERT_TRUE(save(chosen, numbered));
    EXPECT_EQ(slurp(numbered), expected_csv("s01_R1_reportlab-std"));
    EXPECT_EQ(slurp(chosen), expected_csv("s01_R1_reportlab-std") + "kept\n");
}

TEST_F(PageWindowTest, StatementThatNeedsConfirmationIsSavedOnceTicked) {
    const fs::path pdf = statement("s06_D1_chromium-table", "November.pdf");
    ASSERT_TRUE(choose_and_show(pdf, "November.pdf"));
    expect_rows_and_verdict("s06_D1_chromium-table", "16 rows read from it", "amber",
                            "The dates are in order, but I couldn't confirm the amounts against a totals line.");
    EXPECT_FALSE(hidden("confirmRow"));
    EXPECT_TRUE(disabled("save"));

    click("confirm");
    EXPECT_FALSE(disabled("save"));
    click("confirm");
    EXPECT_TRUE(disabled("save"));
    click("confirm");
    const fs::path chosen = dir / "November.csv";
    ASSERT_TRUE(save(chosen, chosen));
    EXPECT_EQ(slurp(chosen), expected_csv("s06_D1_chromium-table"));
    // Still confirmed after the save, so Save stays on.
    EXPECT_FALSE(disabled("save"));
}

TEST_F(PageWindowTest, PasswordProtectedStatementOpensWithItsPassword) {
    const fs::path pdf = statement("s15_R3_chromium-table_userpw-r6", "locked.pdf");
    choose(pdf);
    ASSERT_TRUE(wait_for("!document.getElementById('pwRow').hidden"));
    EXPECT_EQ(text("msg"), kPasswordPrompt);
    EXPECT_EQ(js("document.activeElement.id"), "pw");
    EXPECT_EQ(text("fileLabel"), "No statement chosen yet.");

    // A wrong password: the prompt goes as soon as Open is clicked, then comes back with the field emptied.
    EXPECT_EQ(page().call("document.getElementById('pw').value = 'wrong';\n"
                          "document.getElementById('pwGo').click();\n"
                          "return document.getElementById('pwRow').hidden;"),
              true);
    ASSERT_TRUE(wait_for("!document.getElementById('pwRow').hidden"));
    EXPECT_EQ(text("msg"), kPasswordPrompt);
    EXPECT_EQ(js("document.getElementById('pw').value"), "");
    EXPECT_TRUE(hidden("tbl"));

    page().call("document.getElementById('pw').value = 's3cret';");
    click("pwGo");
    ASSERT_TRUE(wait_for("document.getElementById('fileLabel').textContent === 'locked.pdf \xC2\xB7 opened from its password'"));
    EXPECT_TRUE(hidden("pwRow"));
    // The report's one note, on how the statement was opened.
    EXPECT_EQ(text("msg"), "encrypted (revision 6, streams AesV3) \xE2\x80\x94 opened locally");
    expect_rows_and_verdict("s15_R3_chromium-table_userpw-r6", "12 rows read from it", "green",
                            "Every row checks out against the statement's own arithmetic.");

    // Saving reads the statement again, with the password the page kept.
    const fs::path chosen = dir / "locked.csv";
    ASSERT_TRUE(save(chosen, chosen));
    EXPECT_EQ(slurp(chosen), expected_csv("s15_R3_chromium-table_userpw-r6"));
}

TEST_F(PageWindowTest, FolderOfThreeStatementsIsConverted) {
    const fs::path folder = dir / "statements";
    const fs::path out = dir / "csv";
    fs::create_directories(folder);
    const std::vector<std::string> names = {"s01_R1_reportlab-std", "s04_C1_lo-html", "s06_D1_chromium-table"};
    for (const std::string& name : names) statement(name, name + ".pdf", folder);
    page().dialogs().open_answers = {{folder.string()}, {out.string()}};

    click("pickFolder");
    ASSERT_TRUE(wait_for("document.querySelectorAll('#batchLog .result').length === 3"));
    EXPECT_EQ(js("[...document.querySelectorAll('#batchLog .result')].map((line) => [line.className, line.textContent])"),
              Json::array({Json::array({"result ok", "\xE2\x9C\x93 s01_R1_reportlab-std.pdf \xE2\x80\x94 12 rows \xC2\xB7 reconciled"}),
                           Json::array({"result ok", "\xE2\x9C\x93 s04_C1_lo-html.pdf \xE2\x80\x94 15 rows \xC2\xB7 chain_only"}),
                           Json::array({"result ok", "\xE2\x9C\x93 s06_D1_chromium-table.pdf \xE2\x80\x94 16 rows \xC2\xB7 dates_only"})}));
    ASSERT_EQ(page().dialogs().opened.size(), 2u);
    EXPECT_EQ(page().dialogs().opened[0].title, "Folder of statement PDFs");
    EXPECT_EQ(page().dialogs().opened[1].title, "Where to save the CSVs");
    EXPECT_TRUE(page().dialogs().opened[0].directory && page().dialogs().opened[1].directory);

    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 3);
    for (const std::string& name : names) EXPECT_EQ(slurp(out / (name + ".csv")), expected_csv(name)) << name;
    // The folder touched nothing else on the page.
    EXPECT_EQ(text("fileLabel"), "No statement chosen yet.");
    EXPECT_EQ(text("msg"), "");
}

TEST_F(PageWindowTest, ShowTheCsvReachesTheFileManager) {
    testing::FileManagerStub stub;
    ASSERT_TRUE(wait_until([&] { return stub.owned; }));
    const fs::path pdf = statement("s01_R1_reportlab-std", "June statement.pdf");
    ASSERT_TRUE(choose_and_show(pdf, "June statement.pdf"));
    const fs::path saved = dir / "June statement.csv";
    ASSERT_TRUE(save(saved, saved));

    click("reveal");
    ASSERT_TRUE(wait_until([&] { return !stub.calls.empty(); }));
    gchar* uri = g_filename_to_uri(saved.c_str(), nullptr, nullptr);
    EXPECT_EQ(stub.calls[0].first, std::vector<std::string>{uri});
    g_free(uri);
    EXPECT_EQ(stub.calls.size(), 1u);
}

TEST_F(PageWindowTest, StatementShowsInTheFrameThroughTheAssetScheme) {
    const fs::path pdf = statement("s03_R3_cairo", "June & July #1.pdf");
    const BlankFrame blank = blank_frame(page(), pdf, dir.path());
    ASSERT_TRUE(choose_and_show(pdf, "June & July #1.pdf"));
    gchar* escaped = g_uri_escape_string(pdf.c_str(), nullptr, FALSE);
    const std::string url = std::string(kAssetUrlPrefix) + escaped;
    g_free(escaped);
    EXPECT_EQ(js("document.getElementById('pdf').getAttribute('src')"), url);
    EXPECT_TRUE(hidden("pdfEmpty"));
    EXPECT_FALSE(hidden("pdf"));

    // WebKit loaded the file from the scheme, as a PDF, and its viewer drew it.
    const auto loaded = page().wait_for_resource(url);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->status, 200u);
    EXPECT_EQ(loaded->mime, "application/pdf");
    EXPECT_EQ(loaded->error, "");
    EXPECT_TRUE(wait_for_statement(page(), blank));
}

// ---- File names that are no UTF-8 ----

// A statement from an old archive, its name and its folder's name in Latin-1.
// The page once got U+FFFD for those bytes and sent that back: the statement
// could not be opened, and a save wrote into a new folder named with U+FFFD.
TEST_F(PageWindowTest, Latin1NamedStatementIsReadShownSavedAndRevealedWhereChosen) {
    testing::FileManagerStub stub;
    ASSERT_TRUE(wait_until([&] { return stub.owned; }));
    const fs::path folder = dir / "archives \xE9t\xE9";
    fs::create_directories(folder);
    const fs::path pdf = statement("s01_R1_reportlab-std", "relev\xE9 ao\xFBt.pdf", folder);
    // Each byte that is no UTF-8 is shown as U+FFFD.
    ASSERT_TRUE(choose_and_show(pdf, "relev\xEF\xBF\xBD ao\xEF\xBF\xBDt.pdf"));
    expect_rows_and_verdict("s01_R1_reportlab-std", "12 rows read from it", "green",
                            "Every row checks out against the statement's own arithmetic.");
    gchar* escaped = g_uri_escape_string(pdf.c_str(), nullptr, FALSE);
    const std::string url = std::string(kAssetUrlPrefix) + escaped;
    g_free(escaped);
    EXPECT_EQ(js("document.getElementById('pdf').getAttribute('src')"), url);
    const auto loaded = page().wait_for_resource(url);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->status, 200u);
    EXPECT_EQ(loaded->mime, "application/pdf");

    const fs::path chosen = folder / "relev\xE9 ao\xFBt.csv";
    const fs::path numbered = folder / "relev\xE9 ao\xFBt (2).csv";
    for (const fs::path& written : {chosen, numbered}) {
        page().dialogs().save_answers.push_back(chosen.string());
        click("save");
        ASSERT_TRUE(wait_for("document.getElementById('msg').textContent === " +
                             Json("Saved: " + path_text(written)).dump()));
        EXPECT_EQ(slurp(written), expected_csv("s01_R1_reportlab-std"));
    }
    ASSERT_EQ(page().dialogs().saved.size(), 2u);
    EXPECT_EQ(page().dialogs().saved[0].default_path, "relev\xE9 ao\xFBt.csv");

    click("reveal");
    ASSERT_TRUE(wait_until([&] { return !stub.calls.empty(); }));
    gchar* uri = g_filename_to_uri(numbered.c_str(), nullptr, nullptr);
    EXPECT_EQ(stub.calls[0].first, std::vector<std::string>{uri});
    g_free(uri);
    EXPECT_EQ(testing::tree_of(dir.path()),
              (std::set<std::string>{"archives \xE9t\xE9", "archives \xE9t\xE9/relev\xE9 ao\xFBt.pdf",
                                     "archives \xE9t\xE9/relev\xE9 ao\xFBt.csv",
                                     "archives \xE9t\xE9/relev\xE9 ao\xFBt (2).csv"}));
}

TEST_F(PageWindowTest, FolderWithALatin1NameIsConvertedIntoAnother) {
    const fs::path folder = dir / "relev\xE9s";
    const fs::path out = dir / "sorties \xE9t\xE9";
    fs::create_directories(folder);
    fs::create_directories(out);
    statement("s01_R1_reportlab-std", "ao\xFBt.pdf", folder);
    statement("s04_C1_lo-html", "juin.pdf", folder);
    statement("s06_D1_chromium-table", "d\xC3\xA9" "cembre.pdf", folder);
    page().dialogs().open_answers = {{folder.string()}, {out.string()}};

    click("pickFolder");
    ASSERT_TRUE(wait_for("document.querySelectorAll('#batchLog .result').length === 3"));
    EXPECT_EQ(js("[...document.querySelectorAll('#batchLog .result')].map((line) => [line.className, line.textContent])"),
              Json::array({Json::array({"result ok", "\xE2\x9C\x93 ao\xEF\xBF\xBDt.pdf \xE2\x80\x94 12 rows \xC2\xB7 reconciled"}),
                           Json::array({"result ok", "\xE2\x9C\x93 d\xC3\xA9" "cembre.pdf \xE2\x80\x94 16 rows \xC2\xB7 dates_only"}),
                           Json::array({"result ok", "\xE2\x9C\x93 juin.pdf \xE2\x80\x94 15 rows \xC2\xB7 chain_only"})}));
    // A CSV is named after its statement; a name that is no text gets U+FFFD, as on the command line.
    EXPECT_EQ(slurp(out / "ao\xEF\xBF\xBDt.csv"), expected_csv("s01_R1_reportlab-std"));
    EXPECT_EQ(slurp(out / "juin.csv"), expected_csv("s04_C1_lo-html"));
    EXPECT_EQ(slurp(out / "d\xC3\xA9" "cembre.csv"), expected_csv("s06_D1_chromium-table"));
    EXPECT_EQ(testing::tree_of(dir.path()),
              (std::set<std::string>{"relev\xE9s", "relev\xE9s/ao\xFBt.pdf", "relev\xE9s/juin.pdf",
                                     "relev\xE9s/d\xC3\xA9" "cembre.pdf", "sorties \xE9t\xE9",
                                     "sorties \xE9t\xE9/ao\xEF\xBF\xBDt.csv", "sorties \xE9t\xE9/juin.csv",
                                     "sorties \xE9t\xE9/d\xC3\xA9" "cembre.csv"}));
}

// The layout in the real engine, as the user sees it after load and with a long statement.
TEST_F(PageWindowTest, LayoutHoldsAtTheWindowsSizesAndLooksRight) {
    fs::create_directories(kShots);
    const fs::path pdf = statement("s22_LONG_reportlab-std", "Year statement.pdf");
    const char* kGeometry = R"js((() => {
        const main = document.querySelector('main');
        const style = getComputedStyle(main);
        const inner = main.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        const [statement, rows] = [...document.querySelectorAll('main > .pane')].map((el) => el.getBoundingClientRect());
        const root = document.documentElement;
        const scroll = document.querySelector('.scroll');
        return { inner, statement: statement.width, gap: rows.left - statement.right,
                 rowsRight: rows.right, mainRight: main.getBoundingClientRect().right - parseFloat(style.paddingRight),
                 privacyBottom: document.querySelector('p.private').getBoundingClientRect().bottom,
                 pageScrolls: root.scrollHeight > innerHeight || root.scrollWidth > innerWidth,
                 tableScrolls: scroll.scrollHeight > scroll.clientHeight };
    })())js";
    const auto check_layout = [&](const std::string& when) {
        SCOPED_TRACE(when);
        const Json g = js(kGeometry);
        const double inner = g["inner"];
        EXPECT_NEAR(double(g["statement"]), std::max(320.0, 0.45 * inner), 1.0);
        EXPECT_NEAR(double(g["gap"]), 14.0, 0.5);
        EXPECT_NEAR(double(g["rowsRight"]), double(g["mainRight"]), 0.5);
        EXPECT_EQ(g["pageScrolls"], false);
        EXPECT_LE(double(g["privacyBottom"]), double(js("innerHeight")) + 0.5);
        return g;
    };

    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{1100, 720}, {820, 540}}) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        SCOPED_TRACE(size);
        ASSERT_NO_FATAL_FAILURE(resize(width, height));
        page().load_page();
        const BlankFrame blank = blank_frame(page(), pdf, dir.path());
        check_layout("after load");
        const Shot loaded = page().still_window();
        ASSERT_TRUE(loaded) << "the window kept changing";
        EXPECT_TRUE(page().screenshot((kShots / (size + "-load.png")).string()));
        // The placeholder that stands in the frame's place is no statement.
        EXPECT_FALSE(blank.compare(loaded.get()).shows_statement());

        choose(pdf);
        ASSERT_TRUE(wait_for("document.getElementById('rowsTitle').textContent === '1000 rows read from it'", 120s));
        EXPECT_EQ(text("fileLabel"), "Year statement.pdf \xC2\xB7 35 pages");
        EXPECT_TRUE(wait_for_statement(page(), blank));
        EXPECT_EQ(check_layout("long statement")["tableScrolls"], true);
        EXPECT_TRUE(page().screenshot((kShots / (size + "-long.png")).string()));

        // Scrolled to its end, the table keeps its header row at the top of its box; the page stays put.
        const Json scrolled = js(R"js((() => {
            const scroll = document.querySelector('.scroll');
            scroll.scrollTop = scroll.scrollHeight;
            const th = document.querySelector('#tbl thead th').getBoundingClientRect();
            const last = document.querySelector('#tbl tbody tr:last-child').getBoundingClientRect();
            const box = scroll.getBoundingClientRect();
            return { scrollTop: scroll.scrollTop, thTop: th.top, boxTop: box.top, lastBottom: last.bottom,
                     boxBottom: box.bottom, pageY: scrollY };
        })())js");
        EXPECT_GT(double(scrolled["scrollTop"]), 0.0);
        EXPECT_NEAR(double(scrolled["thTop"]), double(scrolled["boxTop"]), 1.0);
        EXPECT_NEAR(double(scrolled["lastBottom"]), double(scrolled["boxBottom"]), 2.0);
        EXPECT_EQ(scrolled["pageY"], 0);
        check_layout("scrolled");
        EXPECT_TRUE(wait_for_statement(page(), blank));
        EXPECT_TRUE(page().screenshot((kShots / (size + "-long-scrolled.png")).string()));
        // The next load starts afresh, so look now.
        EXPECT_EQ(js("window.__violations"), Json::array());
    }
    resize(1100, 720);
}

}  // namespace
}  // namespace brinvel

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "page_window_test needs a display: run it under xvfb-run and dbus-run-session\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
