// The real window under Xvfb with a private session bus: the shell built
// around the fixture page, driven through WebKit, and the brinvel program
// started and closed as a user would.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "analysis.h"
#include "bridge.h"
#include "content_policy.h"
#include "csv.h"
#include "desktop_opener.h"
#include "file_manager_stub.h"
#include "native_dialogs.h"
#include "pdf.h"
#include "rows.h"
#include "run_program.h"
#include "shell_harness.h"
#include "statement_frame.h"
#include "temp_dir.h"
#include "urls.h"
#include "x11_windows.h"

namespace brinvel {
namespace {

namespace fs = std::filesystem;
using testing::Json;
using testing::ScriptedDialogs;
using testing::ShellHarness;
using testing::slurp;
using testing::TempDir;
using testing::wait_until;
using namespace std::chrono_literals;

// kCorpus holds statements by stem: statement() adds ".pdf", and each expected CSV sits beside its
// PDF as "<stem>.expected.csv".
const fs::path kFixtures = BRINVEL_FIXTURES;
const fs::path kCorpus = kFixtures / "corpus";


// Where GIO finds the desktop's link handlers during these tests: "tel:"
// links go to a script that writes the link into a file.
struct TestDesktop {
    // dir is declared before dialled because members are built in order and dialled is made from
    // dir.
    TempDir dir;
    fs::path dialled = dir / "dialled.txt";

    TestDesktop() {
        fs::create_directories(dir / "data/applications");
        fs::create_directories(dir / "config");
        const fs::path dialer = dir / "dial.sh";
        // The script writes the link to a ".part" file and renames it into place, so a test
        // waiting for dialled to exist never reads it half written.
        std::ofstream(dialer) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << dialled.string() << ".part'\nmv '"
                              << dialled.string() << ".part' '" << dialled.string() << "'\n";
        // owner_all replaces the mode with read, write and execute for the owner alone, which is
        // enough for GIO to run the script.
        fs::permissions(dialer, fs::perms::owner_all);
        // %u hands the link to the script as its one argument; NoDisplay keeps the entry out of
        // application lists.
        std::ofstream(dir / "data/applications/brinvel-test-dialer.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test dialer\nNoDisplay=true\nExec=" << dialer.string()
            << " %u\nMimeType=x-scheme-handler/tel;\n";
        // Makes the test dialer the default handler for tel: links, found through XDG_CONFIG_HOME
        // set below.
        std::ofstream(dir / "config/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/tel=brinvel-test-dialer.desktop\n";
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    }
};

// Set by main before any test runs; read by the link test to find the dialled file.
TestDesktop* g_desktop = nullptr;

// ---- The fixture page in one window, shared by the tests that only look ----

class WindowTest : public ::testing::Test {
protected:
    // One ShellHarness serves the whole suite, so the tests share one window and page. Tests that
    // depend on a fresh document call load_page first, and a test that uses shared state such as
    // the scripted dialogs resets it itself.
    static void SetUpTestSuite() { harness_ = new ShellHarness(fixture_page_assets()); }
    static void TearDownTestSuite() {
        delete harness_;
        harness_ = nullptr;
    }
    ShellHarness& page() { return *harness_; }

    // A copy of a corpus statement in the test's own folder.
    fs::path statement(const std::string& corpus_name, const std::string& as) {
        // copy_file throws when the target exists, so each name may be used once per test; dir is
        // fresh for each test.
        fs::copy_file(kCorpus / (corpus_name + ".pdf"), dir / as);
        return dir / as;
    }

    // Points the page's frame at `url` and waits for WebKit's verdict on it.
    testing::LoadedResource frame_load(const std::string& url) {
        page().call("document.getElementById('pdf').src = " + Json(url).dump() + ";");
        // When no verdict comes, the expectation fails and an empty LoadedResource is returned, so
        // the test goes on and its own checks fail too.
        auto seen = page().wait_for_resource(url);
        EXPECT_TRUE(seen.has_value()) << url;
        return seen.value_or(testing::LoadedResource{});
    }

    // Marks the document, so that a test can tell it is still the same one.
    void mark_document(const std::string& mark) { page().call("window.__mark = " + Json(mark).dump() + ";"); }
    Json document_mark() { return page().call("return window.__mark ?? null;"); }

    TempDir dir;
    static ShellHarness* harness_;
};

ShellHarness* WindowTest::harness_ = nullptr;

TEST_F(WindowTest, WindowIsTitledSizedCentredAndNeverSmallerThanItsMinimum) {
    GtkWindow* window = page().shell().window();
    // The geometry is read only once the window is mapped.
    ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    EXPECT_STREQ(gtk_window_get_title(window), "Brinvel");
    EXPECT_TRUE(gtk_window_get_resizable(window));
    EXPECT_TRUE(gtk_window_get_decorated(window));
    // The window's only child is the web view.
    EXPECT_EQ(gtk_bin_get_child(GTK_BIN(window)), GTK_WIDGET(page().view()));

    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    EXPECT_EQ(width, 1100);
    EXPECT_EQ(height, 720);

    // Centred on the screen (no window manager runs here to move it).
    GdkRectangle screen{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window)), &x, &y);
    // Centred means half the spare room on each side: on a 1920 by 1080 screen the window sits at
    // (410, 180).
    EXPECT_EQ(x, screen.x + (screen.width - 1100) / 2);
    EXPECT_EQ(y, screen.y + (screen.height - 720) / 2);

    // The minimum goes to the window manager with the window...
    int min_width = 0;
    int min_height = 0;
    ASSERT_TRUE(testing::x11_minimum_size(testing::x11_window_of(GTK_WIDGET(window)), min_width, min_height));
    EXPECT_EQ(min_width, 820);
    EXPECT_EQ(min_height, 540);

    // ...and holds against a request to shrink further.
    gtk_window_resize(window, 600, 400);
    // wait_until's result is not asserted: if the size never changes, the expectations below fail
    // with the size seen.
    wait_until([&] {
        gtk_window_get_size(window, &width, &height);
        return width != 1100;
    });
    // The request for 600 by 400 ends at the minimum, 820 by 540.
    EXPECT_EQ(width, 820);
    EXPECT_EQ(height, 540);
    // The default size is restored for the tests that share this window after this one.
    gtk_window_resize(window, 1100, 720);
    wait_until([&] {
        gtk_window_get_size(window, &width, &height);
        return width == 1100 && height == 720;
    });
}

// Rows of the report against the statement's expected CSV, through the engine's own CSV writer.
std::string csv_of_report(const Json& report) {
    // A JSON null amount becomes nullopt; anything else is read as a double.
    auto amount = [](const Json& value) { return value.is_null() ? std::nullopt : std::optional<double>(value); };
    Analysis analysis;
    for (const Json& row : report["rows"]) {
        // Fields go in StatementRow's order: date, kind, details, paid in, paid out, balance.
        analysis.rows.push_back(StatementRow{row["date"], row["kind"], row["details"], amount(row["paid_in"]),
                                             amount(row["paid_out"]), amount(row["balance"])});
    }
    // Going through write_csv means only the rows' values decide the comparison with the expected
    // file, not any formatting of the page's own.
    return write_csv(analysis);
}

TEST_F(WindowTest, AnalysisCommandRunsThroughTheRealRouterAndGivesTheRows) {
    const fs::path pdf = statement("s01_R1_reportlab-std", "May statement.pdf");
    // A reply holds either "ok" with the result or "error" with its text and a "type".
    const Json reply = page().invoke("analyse_statement", {{"path", pdf.string()}, {"password", ""}});
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    const Json& report = reply["ok"];
    ASSERT_TRUE(report.is_object()) << "the page receives an object, not text";
    EXPECT_EQ(report["path"], pdf.string());
    EXPECT_EQ(report["rows"].size(), 12u);
    EXPECT_EQ(report["checks"]["confidence"], "reconciled");
    // The CSV of the rows the page received must match the corpus's expected CSV byte for byte.
    EXPECT_EQ(csv_of_report(report), slurp(kCorpus / "s01_R1_reportlab-std.expected.csv"));

    // A password-protected statement: first the one text the page reads, then with its password.
    const fs::path locked = statement("s15_R3_chromium-table_userpw-r6", "locked.pdf");
    // With the empty password, a locked statement yields only the PASSWORD-PROTECTED error, which
    // the page can test for.
    EXPECT_EQ(page().invoke("analyse_statement", {{"path", locked.string()}, {"password", ""}}),
              (Json{{"error", "PASSWORD-PROTECTED"}, {"type", "string"}}));
    const Json opened = page().invoke("analyse_statement", {{"path", locked.string()}, {"password", "s3cret"}});
    ASSERT_TRUE(opened.contains("ok")) << opened.dump();
    EXPECT_EQ(opened["ok"]["rows"].size(), 12u);
    // Once opened, the report marks the statement as encrypted.
    EXPECT_EQ(opened["ok"]["encrypted"], true);

    // Saving through the bridge writes the CSV and answers with its path as a string.
    const Json saved = page().invoke(
        "save_csv", {{"path", pdf.string()}, {"password", ""}, {"outPath", (dir / "May.csv").string()}});
    // save_csv analyses the statement at path again and writes the CSV to outPath; its answer is
    // the written path.
    EXPECT_EQ(saved, (Json{{"ok", (dir / "May.csv").string()}}));
    EXPECT_EQ(slurp(dir / "May.csv"), slurp(kCorpus / "s01_R1_reportlab-std.expected.csv"));
}

TEST_F(WindowTest, FailuresReachThePageAsTheirPlainText) {
    struct Case {
        std::string name;
        Json args;
        std::string error;
    };
    const std::string missing = (dir / "missing.pdf").string();
    // The cases cover a missing file (with the system's error text), a wrong argument type, an
    // empty list of inputs, unknown names, a name differing only in case, a missing key, and link
    // schemes outside the four allowed.
    const std::vector<Case> cases = {
        {"analyse_statement", {{"path", missing}, {"password", ""}},
         "Sorry \xE2\x80\x94 I can't open this file. No such file or directory (os error 2)"},
        {"analyse_statement", {{"path", 5}, {"password", ""}},
         "invalid args `path` for command `analyse_statement`: expected a string"},
        {"convert_many", {{"inputs", Json::array()}, {"outDir", (dir / "out").string()}, {"password", ""}},
         "Choose at least one statement."},
        {"no_such_command", Json::object(), "command no_such_command not found"},
        {"Analyse_Statement", {{"path", missing}, {"password", ""}}, "command Analyse_Statement not found"},
        {"dialog_open", {{"title", 3}}, "invalid args `title` for command `dialog_open`: expected a string"},
        {"dialog_message", Json::object(),
         "invalid args `message` for command `dialog_message`: missing required key message"},
        {"opener_reveal", {{"path", false}}, "invalid args `path` for command `opener_reveal`: expected a string"},
        {"opener_open_url", {{"url", "javascript:alert(1)"}}, "only mailto:, tel:, http: and https: links are opened"},
        {"opener_open_url", {{"url", "file:///etc/passwd"}}, "only mailto:, tel:, http: and https: links are opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.args.dump());
        // Every failure has the same shape: the plain message under "error" and "type" set to
        // "string".
        EXPECT_EQ(page().invoke(c.name, c.args), (Json{{"error", c.error}, {"type", "string"}}));
    }
    // None of the faulty dialog calls may have reached the dialogs.
    EXPECT_TRUE(page().dialogs().opened.empty()) << "a faulty call opened no dialog";
}

TEST_F(WindowTest, MessagesThatAreNotCommandsGetOneClearError) {
    const std::vector<std::string> messages = {
        "'analyse_statement'",
        "42",
        "null",
        "[]",
        "{}",
        "{ name: 'analyse_statement' }",
        "{ name: 7, args: {} }",
        "{ name: 'dialog_open', args: 'title' }",
        "{ name: 'dialog_open', args: [] }",
        "{ name: 'dialog_open', args: null }",
        "(() => { const args = {}; args.self = args; return { name: 'dialog_open', args }; })()",
    };
    for (const std::string& message : messages) {
        SCOPED_TRACE(message);
        // The message goes straight to the script message handler, past the page's helpers; the
        // rejection's message is returned, so each case compares text.
        const Json got = page().call(
            "try { await window.webkit.messageHandlers.brinvel.postMessage(" + message +
            "); return 'answered'; }\ncatch (e) { return e.message; }");
        // Each of these gets this one message: a string, a number, null, an array, an object
        // without name or args, a number as name, and args that are text, an array, null or an
        // object holding itself.
        EXPECT_EQ(got, "a message to Brinvel must be an object with a string `name` and an object `args`");
    }
    EXPECT_TRUE(page().dialogs().opened.empty());
}

TEST_F(WindowTest, DialogCommandsReachTheDialogsWithTheirOptions) {
    ScriptedDialogs::Script& dialogs = page().dialogs();
    // Assigning a fresh Script drops what earlier tests recorded and left unanswered, since the
    // harness is shared.
    dialogs = ScriptedDialogs::Script{};
    // Answers are used in call order: the four opens get one path, none (a cancel), two paths and
    // a folder.
    dialogs.open_answers = {{"/home/user/March.pdf"}, {}, {"/a.pdf", "/b.pdf"}, {"/home/user/statements"}};
    // The second save is cancelled.
    dialogs.save_answers = {"/home/user/March.csv", std::nullopt};

    const auto run = [&](const std::string& call) {
        return page().call("const dialog = await import('/vendor/dialog.js');\nreturn await " + call + ";");
    };
    // The filters pass through as a name and a list of extensions, checked on the recorded call
    // below.
    EXPECT_EQ(run("dialog.open({ filters: [{ name: 'PDF statements', extensions: ['pdf'] }] })"),
              "/home/user/March.pdf");
    // An empty answer reaches the page as null.
    EXPECT_EQ(run("dialog.open({})"), nullptr);  // cancelled
    EXPECT_EQ(run("dialog.open({ multiple: true })"), (Json{"/a.pdf", "/b.pdf"}));
    EXPECT_EQ(run("dialog.open({ directory: true, title: 'Folder of statement PDFs' })"), "/home/user/statements");
    EXPECT_EQ(run("dialog.save({ defaultPath: 'March.csv', filters: [{ name: 'CSV', extensions: ['csv'] }] })"),
              "/home/user/March.csv");
    EXPECT_EQ(run("dialog.save({ defaultPath: 'March.csv' })"), nullptr);
    EXPECT_EQ(run("dialog.message('Saved \xE2\x80\x94 twice', { title: 'Brinvel', kind: 'warning' })"), nullptr);

    // Each call that opened a dialog is recorded: four opens, two saves and one message.
    ASSERT_EQ(dialogs.opened.size(), 4u);
    EXPECT_FALSE(dialogs.opened[0].directory);
    EXPECT_FALSE(dialogs.opened[0].multiple);
    ASSERT_EQ(dialogs.opened[0].filters.size(), 1u);
    EXPECT_EQ(dialogs.opened[0].filters[0].name, "PDF statements");
    EXPECT_EQ(dialogs.opened[0].filters[0].extensions, std::vector<std::string>{"pdf"});
    EXPECT_TRUE(dialogs.opened[2].multiple);
    EXPECT_TRUE(dialogs.opened[3].directory);
    EXPECT_EQ(dialogs.opened[3].title, "Folder of statement PDFs");
    ASSERT_EQ(dialogs.saved.size(), 2u);
    EXPECT_EQ(dialogs.saved[0].default_path, "March.csv");
    ASSERT_EQ(dialogs.saved[0].filters.size(), 1u);
    EXPECT_EQ(dialogs.saved[0].filters[0].name, "CSV");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].message, "Saved \xE2\x80\x94 twice");
    EXPECT_EQ(dialogs.messages[0].title, "Brinvel");
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
}

TEST_F(WindowTest, RevealAsksTheFileManagerAndFailsSilently) {
    // The stub takes a name on the private session bus; reveal is only tried once the stub owns
    // it.
    testing::FileManagerStub stub;
    ASSERT_TRUE(wait_until([&] { return stub.owned; }));
    const fs::path csv = dir / "May statement.csv";
    std::ofstream(csv) << "date\n";
    EXPECT_EQ(page().invoke("opener_reveal", {{"path", csv.string()}}), (Json{{"ok", nullptr}}));
    ASSERT_EQ(stub.calls.size(), 1u);
    // The expected item is the file's URI as GLib writes it, with the space escaped.
    gchar* uri = g_filename_to_uri(csv.c_str(), nullptr, nullptr);
    // The file goes to the stub as a one-item list of URIs.
    EXPECT_EQ(stub.calls[0].first, std::vector<std::string>{uri});
    EXPECT_NE(stub.calls[0].first[0].find("May%20statement.csv"), std::string::npos);
    EXPECT_EQ(stub.calls[0].second, "");
    g_free(uri);

    // With no file manager on the bus the page hears nothing of it.
    stub.leave();
    // With the stub gone from the bus, the reveal still answers ok with null, and the stub records
    // no further call.
    EXPECT_EQ(page().invoke("opener_reveal", {{"path", csv.string()}}), (Json{{"ok", nullptr}}));
    EXPECT_EQ(stub.calls.size(), 1u);
}

TEST_F(WindowTest, LinksOfTheFourSchemesGoToTheDesktopHandler) {
    // The handler set up by TestDesktop receives the link, so the test waits for the file its
    // script renames into place.
    EXPECT_EQ(page().invoke("opener_open_url", {{"url", "tel:+441632960961"}}), (Json{{"ok", nullptr}}));
    ASSERT_TRUE(wait_until([] { return fs::exists(g_desktop->dialled); }));
    EXPECT_EQ(slurp(g_desktop->dialled), "tel:+441632960961");
    // A scheme without a handler here fails, silently.
    EXPECT_EQ(page().invoke("opener_open_url", {{"url", "mailto:nobody@example.invalid"}}), (Json{{"ok", nullptr}}));
}

TEST_F(WindowTest, AssetSchemeServesOnlyAdmittedPdfFiles) {
    const fs::path never = statement("s01_R1_reportlab-std", "never admitted.pdf");
    // assetUrl escapes the whole path, slashes included, the same way g_uri_escape_string does
    // with no reserved characters allowed.
    const std::string never_url = page().call("return window.fixture.assetUrl(" + Json(never.string()).dump() + ");");
    gchar* escaped = g_uri_escape_string(never.c_str(), nullptr, FALSE);  // as encodeURIComponent does
    EXPECT_EQ(never_url, std::string(kAssetUrlPrefix) + escaped);
    g_free(escaped);
    testing::LoadedResource seen = frame_load(never_url);
    // A file that was never analysed is not served: it gets a 404 with a plain-text body.
    EXPECT_EQ(seen.status, 404u);
    EXPECT_EQ(seen.mime, "text/plain");

    // The analysis admits the file it reads; the frame then shows it.
    const fs::path pdf = statement("s01_R1_reportlab-std", "admitted.pdf");
    ASSERT_TRUE(page().invoke("analyse_statement", {{"path", pdf.string()}, {"password", ""}}).contains("ok"));
    const std::string url = page().call("return window.fixture.assetUrl(" + Json(pdf.string()).dump() + ");");
    seen = frame_load(url);
    EXPECT_EQ(seen.status, 200u);
    EXPECT_EQ(seen.mime, "application/pdf");
    EXPECT_TRUE(seen.error.empty()) << seen.error;

    // "%PDF-" anywhere in its first 1,024 bytes, as the reader takes it,
    // makes an admitted file a PDF: a statement behind junk is served, one
    // whose header lies beyond them is not.
    struct Case {
        std::string name;
        std::string junk;
        unsigned status;
    };
    // kPdfHeaderWindow - 5 spaces make the five bytes of "%PDF-" end on the window's last byte,
    // and kPdfHeaderWindow spaces push its first byte just past the window. With a 1,024-byte
    // window, a header at bytes 1019 to 1023 is served, and one starting at byte 1024 is not.
    const std::vector<Case> cases = {
        {"junk first.pdf", "Content-Type: application/pdf\r\n\r\n", 200},
        {"header at the end of the window.pdf", std::string(kPdfHeaderWindow - 5, ' '), 200},
        {"header beyond the window.pdf", std::string(kPdfHeaderWindow, ' '), 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Junk first, then the whole statement, so only the header's position changes between
        // cases.
        std::ofstream(dir / c.name, std::ios::binary) << c.junk << slurp(kCorpus / "s01_R1_reportlab-std.pdf");
        // Each file is analysed first so it is admitted; the analysis succeeds even where the
        // frame is then refused.
        ASSERT_TRUE(page().invoke("analyse_statement", {{"path", (dir / c.name).string()}, {"password", ""}})
                        .contains("ok"));
        seen = frame_load(page().call("return window.fixture.assetUrl(" + Json((dir / c.name).string()).dump() + ");"));
        EXPECT_EQ(seen.status, c.status);
        // A refused file gets the plain-text 404, a served one its PDF type.
        EXPECT_EQ(seen.mime, c.status == 200 ? "application/pdf" : "text/plain");
    }

    // An admitted path whose file is no longer a PDF is not served.
    std::ofstream(pdf, std::ios::trunc) << "<html><script>alert(1)</script></html>";
    // The admitted file now holds markup, and the check is made when it is requested, not at
    // admission. The query gives a new URL, so the frame loads again and the wait is for this
    // load.
    seen = frame_load(url + "?again");
    EXPECT_EQ(seen.status, 404u);

    // The analysis admits a path before it reads it, so an admitted path may
    // name any file; one that is no PDF is never served.
    const fs::path plain = dir / "plain.txt";
    std::ofstream(plain) << "plain text";
    // Its reply is not checked; only what the asset scheme does with the admitted path matters.
    page().invoke("analyse_statement", {{"path", plain.string()}, {"password", ""}});
    seen = frame_load(page().call("return window.fixture.assetUrl(" + Json(plain.string()).dump() + ");"));
    EXPECT_EQ(seen.status, 404u);
}

TEST_F(WindowTest, PageSchemeServesExactPathsAndThePolicyAsBuilt) {
    // A fresh page, so the nonce of the document shown belongs to a serve made in this test.
    page().load_page();
    const Json fetched = page().call(R"js(
        const get = async (path) => {
          const r = await fetch(path);
          return { status: r.status, type: r.headers.get('content-type'), nosniff: r.headers.get('x-content-type-options'),
                   policy: r.headers.get('content-security-policy'), text: await r.text() };
        };
        return { page1: await get('/index.html'), page2: await get('/index.html'), core: await get('/vendor/core.js'),
                 missing: await get('/nope.js'), upper: await get('/INDEX.HTML'), folder: await get('/vendor/'),
                 root: await get('/'), query: await get('/vendor/dialog.js?v=1') };
    )js");
    ASSERT_TRUE(fetched.is_object());
    // Paths are matched exactly: a missing file, the same name in capitals, a directory and the
    // root all get 404 with "Not found".
    for (const char* key : {"missing", "upper", "folder", "root"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(fetched[key]["status"], 404);
        EXPECT_EQ(fetched[key]["text"], "Not found");
    }
    EXPECT_EQ(fetched["core"]["status"], 200);
    EXPECT_EQ(fetched["core"]["type"], "text/javascript; charset=utf-8");
    // The script is served byte for byte as in the source tree, with its JavaScript type and
    // nosniff.
    EXPECT_EQ(fetched["core"]["text"], slurp(fs::path(BRINVEL_SOURCE_DIR) / "web/vendor/core.js"));
    EXPECT_EQ(fetched["core"]["nosniff"], "nosniff");
    // Only the page's HTML carries the policy header; scripts do not.
    EXPECT_TRUE(fetched["core"]["policy"].is_null());
    // A query string does not keep a file from being found.
    EXPECT_EQ(fetched["query"]["status"], 200);

    // The policy: the template of src/shell/content-policy.txt with the
    // SHA-256 of the page's one inline module, computed here by GLib, and
    // the nonce that the same response wrote into the style element.
    const std::string source = slurp(kFixtures / "shell-page/index.html");
    // 22 is the length of the opening tag, so the script text starts right after it and runs to
    // the first closing tag; the hash covers exactly those bytes.
    const std::size_t open = source.find("<script type=\"module\">") + 22;
    const std::string script = source.substr(open, source.find("</script>", open) - open);
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(script.data()), static_cast<gssize>(script.size()));
    guint8 digest[32];
    gsize digest_size = sizeof digest;
    g_checksum_get_digest(checksum, digest, &digest_size);
    g_checksum_free(checksum);
    gchar* digest64 = g_base64_encode(digest, digest_size);
    // A policy hash source is 'sha256-' followed by the base64 of the 32-byte digest, in single
    // quotes.
    const std::string hash = "'sha256-" + std::string(digest64) + "'";
    g_free(digest64);

    std::string policy_template = slurp(fs::path(BRINVEL_SOURCE_DIR) / "src/shell/content-policy.txt");
    while (!policy_template.empty() && policy_template.back() == '\n') policy_template.pop_back();
    std::set<std::string> nonces;
    for (const char* key : {"page1", "page2"}) {
        SCOPED_TRACE(key);
        const Json& served = fetched[key];
        EXPECT_EQ(served["status"], 200);
        EXPECT_EQ(served["type"], "text/html; charset=utf-8");
        const std::string html = served["text"];
        // 14 is the length of the opening <style nonce=" text, so the nonce runs from there to the
        // next quote.
        const std::size_t at = html.find("<style nonce=\"") + 14;
        const std::string nonce = html.substr(at, html.find('"', at) - at);
        EXPECT_EQ(nonce.size(), 24u);  // 16 random bytes in base64
        nonces.insert(nonce);
        std::string expected = policy_template;
        // 15 and 13 are the lengths of the two placeholders. Each must be in the template,
        // otherwise find gives npos and replace throws.
        expected.replace(expected.find("{script-hashes}"), 15, hash);
        expected.replace(expected.find("{style-nonce}"), 13, "'nonce-" + nonce + "'");
        EXPECT_EQ(served["policy"], expected);
        // Everything else of the page is served as written.
        std::string unchanged = source;
        // 19 is the length of BRINVEL_STYLE_NONCE; the served page differs from its source only in
        // that placeholder becoming the nonce.
        unchanged.replace(unchanged.find("BRINVEL_STYLE_NONCE"), 19, nonce);
        EXPECT_EQ(html, unchanged);
    }
    // Directives in their order, then a fresh nonce per serve, also for the page itself.
    std::vector<std::string> directives;
    std::istringstream parts(fetched["page1"]["policy"].get<std::string>());
    // Each part of the policy between semicolons yields its first word, the directive's name.
    for (std::string part; std::getline(parts, part, ';');) {
        const std::size_t start = part.find_first_not_of(' ');
        directives.push_back(part.substr(start, part.find(' ', start) - start));
    }
    EXPECT_EQ(directives, (std::vector<std::string>{"default-src", "script-src", "style-src", "img-src", "font-src",
                                                    "frame-src", "connect-src", "object-src", "base-uri",
                                                    "frame-ancestors"}));
    // The document shown in the view was served once more, so its nonce makes a third.
    const std::string document_nonce = page().call("return document.querySelector('style').nonce;");
    nonces.insert(document_nonce);
    // Three distinct nonces: the two fetches and the loaded document each got their own.
    EXPECT_EQ(nonces.size(), 3u);

    // WebKit itself held the page to that policy: the inline module ran
    // because its hash matched, and the nonced style applies.
    EXPECT_EQ(page().call("return document.getElementById('state').textContent;"), "Ready: the inline module ran.");
    EXPECT_EQ(page().call("return getComputedStyle(document.getElementById('styled')).color;"), "rgb(31, 111, 80)");
}

TEST_F(WindowTest, PolicyBlocksTheStyleAttributeAndNothingElse) {
    page().load_page();
    const fs::path pdf = statement("s01_R1_reportlab-std", "shown.pdf");
    ASSERT_TRUE(page().invoke("analyse_statement", {{"path", pdf.string()}, {"password", ""}}).contains("ok"));
    EXPECT_EQ(frame_load(page().call("return window.fixture.assetUrl(" + Json(pdf.string()).dump() + ");")).status,
              200u);
    // Violation reports are queued as tasks: wait for the first, then give
    // any other a moment to follow.
    ASSERT_TRUE(wait_until([&] { return !page().call("return window.__violations;").empty(); }));
    // wait_until with a predicate that is never true is a fixed pause that keeps the main loop
    // running, here for 500 ms.
    wait_until([] { return false; }, 500ms);
    const Json violations = page().call("return window.__violations;");
    // Exactly one report, for the style attribute on the element with id attr; loading the
    // statement into the frame reports nothing.
    ASSERT_EQ(violations.size(), 1u) << violations.dump();
    EXPECT_EQ(violations[0]["directive"], "style-src-attr");
    EXPECT_EQ(violations[0]["element"], "attr");
    // The element keeps a colour other than the one its attribute sets, so the attribute was not
    // applied.
    EXPECT_EQ(page().call("return getComputedStyle(document.getElementById('attr')).color;"), "rgb(28, 28, 26)");
}

TEST_F(WindowTest, PageCannotNavigateAwayOrOpenWindows) {
    page().load_page();
    const fs::path pdf = statement("s01_R1_reportlab-std", "elsewhere.pdf");
    ASSERT_TRUE(page().invoke("analyse_statement", {{"path", pdf.string()}, {"password", ""}}).contains("ok"));
    const std::string asset = page().call("return window.fixture.assetUrl(" + Json(pdf.string()).dump() + ");");
    // The toplevels before the attempts, to show afterwards that no window was opened.
    const std::set<GtkWindow*> windows_before = [] {
        std::set<GtkWindow*> all;
        GList* list = gtk_window_list_toplevels();
        for (GList* item = list; item; item = item->next) all.insert(GTK_WINDOW(item->data));
        g_list_free(list);
        return all;
    }();

    // The attempts cover another site, about:blank, the admitted asset, another page of the app's
    // scheme, a local file, a data URL, a link that opens a new window, and a download of the page
    // itself.
    const std::vector<std::string> attempts = {
        "location.href = 'https://example.com/';",
        "location.href = 'about:blank';",
        "location.href = " + Json(asset).dump() + ";",
        "location.href = 'brinvel://app/other.html';",
        "location.href = 'file:///etc/hostname';",
        "location.href = 'data:text/html,<p>elsewhere</p>';",
        "const a = document.createElement('a'); a.href = 'https://example.com/'; a.target = '_blank';"
        " document.body.append(a); a.click();",
        "const a = document.createElement('a'); a.href = 'brinvel://app/index.html'; a.download = 'page.html';"
        " document.body.append(a); a.click();",
    };
    for (const std::string& attempt : attempts) {
        SCOPED_TRACE(attempt);
        // Marked before each attempt, because a reload or a new document would lose window.__mark.
        mark_document("still here");
        page().call(attempt);
        // A pause so that any navigation takes effect before the checks.
        wait_until([] { return false; }, 300ms);
        // After each attempt, the view still shows the shell's start URL.
        EXPECT_EQ(webkit_web_view_get_uri(page().view()), page().shell().start_url());
        EXPECT_EQ(document_mark(), "still here");
    }
    // window.open gives null, so the page gets no window object to drive.
    EXPECT_EQ(page().call("return String(window.open('https://example.com/'));"), "null");
    EXPECT_EQ(page().call("return String(window.open('brinvel://app/index.html'));"), "null");

    // A load the shell did not start, such as a file dropped on a browser.
    mark_document("still here");
    const std::string file_uri = "file://" + (dir / "elsewhere.pdf").string();
    // This load comes from the shell's side through the web view, not from the page, and is
    // refused too.
    webkit_web_view_load_uri(page().view(), file_uri.c_str());
    wait_until([] { return false; }, 300ms);
    EXPECT_EQ(webkit_web_view_get_uri(page().view()), page().shell().start_url());
    EXPECT_EQ(document_mark(), "still here");

    GList* list = gtk_window_list_toplevels();
    // Only the number of toplevels is compared with the set taken before.
    EXPECT_EQ(g_list_length(list), windows_before.size());
    g_list_free(list);
}

// A started program whose end the main loop notices.
class Child {
public:
    bool start(std::vector<std::string> argv, char** envp = nullptr) {
        std::vector<char*> args;
        // argv is taken by value so its strings stay alive and writable while g_spawn_async uses
        // their pointers.
        for (std::string& arg : argv) args.push_back(arg.data());
        args.push_back(nullptr);
        GError* error = nullptr;
        // DO_NOT_REAP_CHILD leaves the process for g_child_watch_add to reap, and SEARCH_PATH lets
        // a bare name such as xdotool be found. A null envp passes on this process's environment.
        if (!g_spawn_async(nullptr, args.data(), envp,
                           static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                           nullptr, &pid_, &error)) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return false;
        }
        // The watch fires on the main loop, so ended_ only changes while wait_until spins it. The
        // callback holds this, hence the destructor below.
        g_child_watch_add(pid_, +[](GPid pid, gint status, gpointer self) {
            auto* child = static_cast<Child*>(self);
            child->status_ = status;
            child->ended_ = true;
            g_spawn_close_pid(pid);
        }, this);
        return true;
    }
    ~Child() {
        // A process still running is killed and the loop spun until the watch has fired, so the
        // callback never reaches a destroyed Child.
        if (pid_ && !ended_) {
            ::kill(pid_, SIGKILL);
            wait_until([&] { return ended_; });
        }
    }
    GPid pid() const { return pid_; }
    // Its exit code once it has ended by itself within `limit`, else -1.
    int wait(std::chrono::milliseconds limit = 60s) {
        wait_until([&] { return ended_; }, limit);
        // Gives -1 both when the limit passes first and when the process died of a signal, since
        // WIFEXITED is false then.
        return ended_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

private:
    GPid pid_ = 0;
    bool ended_ = false;
    int status_ = -1;
};

// Returns the exit code, or -1 when the program could not start or did not end by itself within 60
// s.
int run_and_wait(const std::vector<std::string>& argv) {
    Child child;
    return child.start(argv) ? child.wait() : -1;
}

TEST_F(WindowTest, AFileDroppedOnTheWindowLeavesThePageAsItWas) {
    page().load_page();
    // Any drag event that reached the document would be recorded here.
    page().call(R"js(
        window.__drags = [];
        for (const name of ['dragenter', 'dragover', 'drop']) document.addEventListener(name, () => window.__drags.push(name));
    )js");
    mark_document("before the drop");

    // A file manager stand-in: a small window that offers a file URL to drag.
    const fs::path pdf = statement("s01_R1_reportlab-std", "dropped.pdf");
    // The source window sits at (10, 10), 160 by 100, with no window manager to move it, so the
    // drag's start at (90, 60) falls on it.
    GtkWidget* source_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* source = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(source), gtk_label_new("dropped.pdf"));
    gtk_container_add(GTK_CONTAINER(source_window), source);
    gtk_window_set_default_size(GTK_WINDOW(source_window), 160, 100);
    gtk_window_move(GTK_WINDOW(source_window), 10, 10);
    // It offers only text/uri-list, the type of a file dropped from a file manager.
    GtkTargetEntry target = {const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(source, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    struct DragLog {
        bool began = false;
        bool delivered = false;
        bool ended = false;
        std::string uri;
    } log;
    log.uri = "file://" + pdf.string();
    // The + turns each captureless lambda into the plain function pointer that G_CALLBACK needs.
    auto on_begin = +[](GtkWidget*, GdkDragContext*, gpointer data) { static_cast<DragLog*>(data)->began = true; };
    // drag-data-get runs only when a drop target asks for the data, so delivered tells whether the
    // window took the drop.
    auto on_get = +[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer self) {
        auto* drag = static_cast<DragLog*>(self);
        drag->delivered = true;
        gchar* uris[] = {drag->uri.data(), nullptr};
        gtk_selection_data_set_uris(data, uris);
    };
    auto on_end = +[](GtkWidget*, GdkDragContext*, gpointer data) { static_cast<DragLog*>(data)->ended = true; };
    g_signal_connect(source, "drag-begin", G_CALLBACK(on_begin), &log);
    g_signal_connect(source, "drag-data-get", G_CALLBACK(on_get), &log);
    g_signal_connect(source, "drag-end", G_CALLBACK(on_end), &log);
    gtk_widget_show_all(source_window);
    ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(source_window); }));
    // A pause so the source window is drawn and ready before the pointer moves.
    wait_until([] { return false; }, 300ms);

    // The pointer drags from the stand-in to the middle of the page and lets go.
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(page().shell().window())), &x, &y);
    // 550 and 360 put the drop near the middle of the 1100 by 720 window.
    const std::string to_x = std::to_string(x + 550);
    const std::string to_y = std::to_string(y + 360);
    // Press on the source window, move 50 by 20 to start the drag, move onto the page, move 10
    // pixels more there, then release; the sleeps let GTK see each step.
    const int rc = run_and_wait({"xdotool", "mousemove", "--sync", "90", "60", "mousedown", "1", "sleep", "0.2",
                                 "mousemove", "--sync", "140", "80", "sleep", "0.2", "mousemove", "--sync", to_x,
                                 to_y, "sleep", "0.3", "mousemove", "--sync", std::to_string(x + 560), to_y,
                                 "sleep", "0.3", "mouseup", "1"});
    EXPECT_EQ(rc, 0);
    // drag-end fires whether the drop was taken or refused, so it marks the end of the attempt.
    ASSERT_TRUE(wait_until([&] { return log.ended; }));
    EXPECT_TRUE(log.began) << "the drag never started, so nothing was tested";
    EXPECT_FALSE(log.delivered) << "the window took the dropped file";
    wait_until([] { return false; }, 300ms);
    EXPECT_EQ(page().call("return window.__drags;"), Json::array());
    EXPECT_EQ(document_mark(), "before the drop");
    EXPECT_EQ(webkit_web_view_get_uri(page().view()), page().shell().start_url());
    gtk_widget_destroy(source_window);
}

TEST_F(WindowTest, ZoomKeysLeaveThePageAtItsSize) {
    page().load_page();
    // Presented and focused so the keys reach the web view.
    gtk_window_present(page().shell().window());
    gtk_widget_grab_focus(GTK_WIDGET(page().view()));
    const std::string xid = std::to_string(testing::x11_window_of(GTK_WIDGET(page().shell().window())));
    EXPECT_EQ(run_and_wait({"xdotool", "key", "--window", xid, "ctrl+plus", "ctrl+equal", "ctrl+minus", "ctrl+0"}), 0);
    wait_until([] { return false; }, 300ms);
    EXPECT_EQ(webkit_web_view_get_zoom_level(page().view()), 1.0);
}

// The labels of the context menu on screen, or nothing when none is shown.
std::optional<std::vector<std::string>> shown_context_menu() {
    std::optional<std::vector<std::string>> labels;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
        // A shown context menu is a visible toplevel whose child is a GtkMenu; other toplevels are
        // skipped.
        if (!gtk_widget_get_visible(GTK_WIDGET(item->data)) || !child || !GTK_IS_MENU(child)) continue;
        // emplace resets the list for each menu found, so with several menus only the last one's
        // labels remain. A menu without labelled items gives an empty list rather than nothing.
        labels.emplace();
        GList* entries = gtk_container_get_children(GTK_CONTAINER(child));
        for (GList* entry = entries; entry; entry = entry->next) {
            // Separators and other unlabelled items are skipped.
            if (GTK_IS_MENU_ITEM(entry->data) && gtk_menu_item_get_label(GTK_MENU_ITEM(entry->data)))
                labels->push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(entry->data)));
        }
        g_list_free(entries);
    }
    g_list_free(windows);
    return labels;
}

TEST_F(WindowTest, ContextMenuNeverOffersToReloadOrGoBack) {
    page().load_page();
    gtk_window_present(page().shell().window());
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(page().shell().window())), &x, &y);

    // On the page's background the menu would hold only back, forward and reload: none is shown.
    EXPECT_EQ(run_and_wait({"xdotool", "mousemove", "--sync", std::to_string(x + 900), std::to_string(y + 110),
                            "click", "3"}),
              0);
    // Up to one second for a menu to appear; the check after it wants none.
    wait_until([] { return shown_context_menu().has_value(); }, 1s);
    EXPECT_EQ(shown_context_menu(), std::nullopt);

    // On selected text it offers copying, and nothing that leaves the page.
    page().call(R"js(
        const range = document.createRange();
        range.selectNodeContents(document.getElementById('styled'));
        getSelection().removeAllRanges();
        getSelection().addRange(range);
    )js");
    EXPECT_EQ(run_and_wait({"xdotool", "mousemove", "--sync", std::to_string(x + 80), std::to_string(y + 60),
                            "click", "3"}),
              0);
    ASSERT_TRUE(wait_until([] { return shown_context_menu().has_value(); })) << "no menu on selected text";
    // Read once more, now that the menu is shown.
    const std::vector<std::string> labels = *shown_context_menu();
    EXPECT_FALSE(labels.empty());
    for (const std::string& label : labels) {
        EXPECT_EQ(label.find("Reload"), std::string::npos) << label;
        EXPECT_EQ(label.find("Back"), std::string::npos) << label;
        EXPECT_EQ(label.find("Forward"), std::string::npos) << label;
        EXPECT_EQ(label.find("Inspect"), std::string::npos) << label;
    }
    // Escape closes the menu before the next test.
    EXPECT_EQ(run_and_wait({"xdotool", "key", "Escape"}), 0);
    EXPECT_TRUE(wait_until([] { return !shown_context_menu().has_value(); }));
    EXPECT_EQ(webkit_web_view_get_uri(page().view()), page().shell().start_url());
}

TEST_F(WindowTest, ScreenshotOfTheWindowShowsThePageAndTheStatement) {
    page().load_page();
    const fs::path pdf = statement("s01_R1_reportlab-std", "screenshot.pdf");
    // The blank twin comes first, since blank_frame reloads the page when it is done.
    const testing::BlankFrame blank = testing::blank_frame(page(), pdf, dir.path());
    ASSERT_TRUE(page().invoke("analyse_statement", {{"path", pdf.string()}, {"password", ""}}).contains("ok"));
    EXPECT_EQ(frame_load(page().call("return window.fixture.assetUrl(" + Json(pdf.string()).dump() + ");")).status,
              200u);
    // Waits until the frame shows the statement's text, so the screenshot below has it.
    ASSERT_TRUE(testing::wait_for_statement(page(), blank));
    const fs::path png = fs::path(BRINVEL_ARTIFACTS) / "window.png";
    // screenshot writes a PNG of the window into the artifacts folder, read back here to check its
    // size.
    ASSERT_TRUE(page().screenshot(png.string()));
    GdkPixbuf* shot = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
    ASSERT_NE(shot, nullptr);
    // The screenshot covers the window at its default size.
    EXPECT_EQ(gdk_pixbuf_get_width(shot), 1100);
    EXPECT_EQ(gdk_pixbuf_get_height(shot), 720);
    // The page's own background colour fills the window's corner.
    const guchar* pixel = gdk_pixbuf_get_pixels(shot);
    EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2]}), (std::vector<int>{0xf6, 0xf5, 0xf2}));
    g_object_unref(shot);
}

// ---- Context menu, native dialogs ----

// ---- File names that are no UTF-8 ----

// A file name from an old archive is Latin-1. The page gets a lone surrogate
// U+DC80-U+DCFF for each byte that is no UTF-8, keeps it, and every path it
// sends back reaches the shell with the bytes that the dialog gave.
TEST_F(WindowTest, PathsThatAreNoUtf8CrossTheBridgeByteForByte) {
    testing::FileManagerStub stub;
    ASSERT_TRUE(wait_until([&] { return stub.owned; }));
    // The folder and file names hold bytes that are no UTF-8.
    const fs::path folder = dir / "archiv\xE9";
    fs::create_directories(folder);
    const fs::path pdf = folder / "relev\xE9 ao\xFBt.pdf";
    fs::copy_file(kCorpus / "s01_R1_reportlab-std.pdf", pdf);
    const fs::path chosen = folder / "relev\xE9 ao\xFBt.csv";
    ScriptedDialogs::Script& dialogs = page().dialogs();
    dialogs = ScriptedDialogs::Script{};
    // The first open answers with the statement, the second with the statement and its folder.
    dialogs.open_answers = {{pdf.string()}, {pdf.string(), folder.string()}};
    dialogs.save_answers = {chosen.string()};

    // The same paths as JavaScript writes them, for the page to compare with what it received.
    const Json got = page().call(
        "const f = window.fixture;\n"
        "const folder = " + Json(dir.path().string()).dump() + " + '/archiv\\udce9';\n"
        "const pdf = folder + '/relev\\udce9 ao\\udcfbt.pdf';\n"
        "const chosen = await f.open({});\n"
        "const both = await f.open({ multiple: true });\n"
        "const report = await f.invoke('analyse_statement', { path: chosen, password: '' });\n"
        "const out = await f.save({ defaultPath: 'relev\\udce9 ao\\udcfbt.csv' });\n"
        "const saved = await f.invoke('save_csv', { path: chosen, password: '', outPath: out });\n"
        "await f.revealItemInDir(saved);\n"
        "return { chosen: chosen === pdf, both: both.length === 2 && both[0] === pdf && both[1] === folder,\n"
        "         report: report.path === pdf, rows: report.rows.length,\n"
        "         out: out === folder + '/relev\\udce9 ao\\udcfbt.csv', saved: saved === out, url: f.assetUrl(chosen) };");
    // Escaping the raw bytes gives the URL that the page's assetUrl made from surrogates: each
    // byte that is no UTF-8 becomes its own percent escape.
    gchar* escaped = g_uri_escape_string(pdf.c_str(), nullptr, FALSE);
    const std::string url = std::string(kAssetUrlPrefix) + escaped;
    g_free(escaped);
    EXPECT_EQ(got, (Json{{"chosen", true}, {"both", true}, {"report", true}, {"rows", 12}, {"out", true},
                         {"saved", true}, {"url", url}}));
    ASSERT_EQ(dialogs.saved.size(), 1u);
    // The proposed name that the page sent with surrogates arrives as raw bytes.
    EXPECT_EQ(dialogs.saved[0].default_path, "relev\xE9 ao\xFBt.csv");
    // The CSV was written under the name the save dialog returned.
    EXPECT_EQ(slurp(chosen), slurp(kCorpus / "s01_R1_reportlab-std.expected.csv"));
    ASSERT_EQ(stub.calls.size(), 1u);
    gchar* uri = g_filename_to_uri(chosen.c_str(), nullptr, nullptr);
    EXPECT_EQ(stub.calls[0].first, std::vector<std::string>{uri});
    g_free(uri);

    // The URL of the statement's bytes names the file the analysis admitted.
    const testing::LoadedResource seen = frame_load(url);
    EXPECT_EQ(seen.status, 200u);
    EXPECT_EQ(seen.mime, "application/pdf");
    // Nothing else appeared: only the folder, the statement and its CSV.
    EXPECT_EQ(testing::tree_of(dir.path()),
              (std::set<std::string>{"archiv\xE9", "archiv\xE9/relev\xE9 ao\xFBt.pdf", "archiv\xE9/relev\xE9 ao\xFBt.csv"}));
}

// Only the bytes of a path travel as lone surrogates: any other surrogate, or
// one in a text that is no path, is refused, and nothing is opened or written.
TEST_F(WindowTest, SurrogatesThatStandForNoPathBytesAreRefused) {
    testing::FileManagerStub stub;
    ASSERT_TRUE(wait_until([&] { return stub.owned; }));
    const fs::path pdf = statement("s01_R1_reportlab-std", "s.pdf");
    page().dialogs() = ScriptedDialogs::Script{};
    struct Case {
        std::string call;
        std::string error;
    };
    const std::string folder = Json(dir.path().string()).dump();
    const std::string statement_path = Json(pdf.string()).dump();
    const std::vector<Case> cases = {
        {"f.open({ title: 'caf\\udce9' })", "invalid args for command `dialog_open`: lone surrogate"},
        {"f.save({ defaultPath: 'a\\udc7f.csv' })", "invalid args for command `dialog_save`: lone surrogate"},
        {"f.revealItemInDir(" + folder + " + '/\\ud800.csv')", "invalid args for command `opener_reveal`: lone surrogate"},
        {"f.invoke('save_csv', { path: " + statement_path + ", password: '', outPath: " + folder + " + '/\\udd00.csv' })",
         "invalid args for command `save_csv`: lone surrogate"},
        {"f.invoke('save_csv', { path: " + statement_path + ", password: '', outPath: " + folder +
             " + '/\\udcc3\\udca9.csv' })",
         "invalid args for command `save_csv`: path escapes that spell UTF-8 text"},
        {"f.invoke('convert_many', { inputs: [" + statement_path + "], outDir: " + folder + " + '/\\udce9',"
             " password: '\\udce9' })",
         "invalid args for command `convert_many`: lone surrogate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const Json got = page().call("const f = window.fixture;\ntry { await " + c.call +
                                     "; return 'answered'; } catch (e) { return String(e); }");
        ASSERT_TRUE(got.is_string()) << got.dump();
        // Each message is followed by " at byte " and a position.
        EXPECT_TRUE(got.get<std::string>().starts_with(c.error + " at byte ")) << got.get<std::string>();
    }
    // The refusals came before any dialog, reveal or write.
    EXPECT_TRUE(page().dialogs().opened.empty());
    EXPECT_TRUE(page().dialogs().saved.empty());
    EXPECT_TRUE(stub.calls.empty());
    EXPECT_EQ(testing::tree_of(dir.path()), std::set<std::string>{"s.pdf"});
}

TEST(ContextMenu, KeepsOnlyEditingAndCopyingEntries) {
    WebKitContextMenu* menu = webkit_context_menu_new();
    // NO_ACTION marks a separator in this list: back, forward, stop, reload, separator, copy, open
    // link, download, separator, select all, inspect, open frame, separator.
    for (WebKitContextMenuAction action :
         {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
          WEBKIT_CONTEXT_MENU_ACTION_RELOAD, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION, WEBKIT_CONTEXT_MENU_ACTION_COPY,
          WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
          WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
          WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
          WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION}) {
        webkit_context_menu_append(menu, action == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION
                                             ? webkit_context_menu_item_new_separator()
                                             : webkit_context_menu_item_new_from_stock_action(action));
    }
    EXPECT_TRUE(strip_context_menu(menu));
    std::vector<WebKitContextMenuAction> left;
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next)
        left.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data)));
    // With the other items gone, the list would read separator, copy, separator, select all,
    // separator; the leading and trailing separators go too, leaving three items.
    EXPECT_EQ(left, (std::vector<WebKitContextMenuAction>{WEBKIT_CONTEXT_MENU_ACTION_COPY,
                                                          WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
                                                          WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}));
    g_object_unref(menu);

    // A page's background menu (back, forward, reload) is not shown at all.
    WebKitContextMenu* background = webkit_context_menu_new();
    for (WebKitContextMenuAction action : {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                                           WEBKIT_CONTEXT_MENU_ACTION_RELOAD})
        webkit_context_menu_append(background, webkit_context_menu_item_new_from_stock_action(action));
    // False when nothing remains, so no menu is shown.
    EXPECT_FALSE(strip_context_menu(background));
    g_object_unref(background);
}

bool filter_accepts(GtkFileFilter* filter, const char* name) {
    GtkFileFilterInfo info{};
    // Both the display name and the file name are filled in, so the filter matches whichever kind
    // of rule it was built with.
    info.contains = static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_DISPLAY_NAME | GTK_FILE_FILTER_FILENAME);
    info.display_name = name;
    info.filename = name;
    return gtk_file_filter_filter(filter, &info);
}

TEST(NativeDialogs, ChoosersCarryTheirKindTitleFilterAndProposedName) {
    TempDir dir;
    OpenDialogOptions pick;
    pick.filters = {{"PDF statements", {"pdf"}}};
    GtkFileChooserNative* open = NativeDialogs::open_chooser(nullptr, pick);
    // The open chooser uses the open action and single selection when neither directory nor
    // multiple is set.
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(open)), GTK_FILE_CHOOSER_ACTION_OPEN);
    EXPECT_FALSE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(open)));
    GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(open));
    ASSERT_EQ(g_slist_length(filters), 1u);
    auto* pdf = GTK_FILE_FILTER(filters->data);
    EXPECT_STREQ(gtk_file_filter_get_name(pdf), "PDF statements");
    // The extension matches in any case, and only at the end of the name.
    for (const char* name : {"March.pdf", "March.PDF", "March.Pdf", "a.pdf.pdf"}) EXPECT_TRUE(filter_accepts(pdf, name)) << name;
    for (const char* name : {"March.csv", "pdf", "March.pdf.txt", "Marchpdf"}) EXPECT_FALSE(filter_accepts(pdf, name)) << name;
    g_slist_free(filters);
    g_object_unref(open);

    OpenDialogOptions folder;
    folder.directory = true;
    folder.title = "Where to save the CSVs";
    GtkFileChooserNative* choose_folder = NativeDialogs::open_chooser(nullptr, folder);
    // directory: true turns the open chooser into a folder chooser with the given title.
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(choose_folder)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    EXPECT_STREQ(gtk_native_dialog_get_title(GTK_NATIVE_DIALOG(choose_folder)), "Where to save the CSVs");
    g_object_unref(choose_folder);

    SaveDialogOptions save;
    save.default_path = (dir.path() / "March.csv").string();
    save.filters = {{"CSV", {"csv"}}};
    GtkFileChooserNative* save_as = NativeDialogs::save_chooser(nullptr, save);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(save_as);
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
    // The chooser does not ask before overwriting.
    EXPECT_FALSE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
    // The proposed name is the base name of default_path; its folder is not part of it.
    gchar* name = gtk_file_chooser_get_current_name(chooser);
    EXPECT_STREQ(name, "March.csv");
    g_free(name);
    filters = gtk_file_chooser_list_filters(chooser);
    ASSERT_EQ(g_slist_length(filters), 1u);
    EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "CSV");
    EXPECT_TRUE(filter_accepts(GTK_FILE_FILTER(filters->data), "March.CSV"));
    g_slist_free(filters);
    g_object_unref(save_as);
}

// The chooser takes its proposed name as text; one that is no UTF-8 (a
// statement's Latin-1 name) is proposed as the system shows such a name.
TEST(NativeDialogs, AProposedNameThatIsNoUtf8IsProposedAsText) {
    TempDir dir;
    const fs::path folder = dir / "archiv\xE9";
    fs::create_directories(folder);
    SaveDialogOptions save;
    save.default_path = (folder / "relev\xE9.csv").string();
    GtkFileChooserNative* save_as = NativeDialogs::save_chooser(nullptr, save);
    gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(save_as));
    // The byte that is no UTF-8 is replaced by U+FFFD, which takes three bytes.
    EXPECT_STREQ(name, "relev\xEF\xBF\xBD.csv");
    g_free(name);
    g_object_unref(save_as);
}

// The dialog that NativeDialogs shows, found among the toplevels.
template <typename Match>
GtkWidget* shown_dialog(Match match) {
    GtkWidget* found = nullptr;
    wait_until([&] {
        GList* list = gtk_window_list_toplevels();
        for (GList* item = list; item; item = item->next)
            if (gtk_widget_get_visible(GTK_WIDGET(item->data)) && match(GTK_WIDGET(item->data))) found = GTK_WIDGET(item->data);
        g_list_free(list);
        return found != nullptr;
    });
    return found;
}

TEST(NativeDialogs, AnswerWithWhatTheUserChoseOrNothing) {
    TempDir dir;
    GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(parent);
    {
        // Scoped, so dialogs is destroyed at the closing brace while a message is still open.
        NativeDialogs dialogs(GTK_WINDOW(parent));

        // Saving: the proposed name in its folder, accepted as it stands.
        SaveDialogOptions save;
        save.default_path = (dir.path() / "March.csv").string();
        std::optional<std::optional<std::string>> saved;
        dialogs.save(save, [&](std::optional<std::string> path) { saved = std::move(path); });
        GtkWidget* chooser = shown_dialog([](GtkWidget* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); });
        ASSERT_NE(chooser, nullptr);
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Save File");
        // As a user would: once the chooser shows its folder, accept.
        ASSERT_TRUE(wait_until([&] {
            gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
            // Before accepting, the chooser's current folder must be dir, the folder of the
            // proposed path.
            const bool shown = gtk_widget_get_mapped(chooser) && folder && dir.path() == folder;
            g_free(folder);
            return shown;
        }));
        wait_until([] { return false; }, 300ms);
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
        ASSERT_TRUE(wait_until([&] { return saved.has_value(); }));
        // The answer is the proposed name joined to its folder.
        EXPECT_EQ(*saved, (dir.path() / "March.csv").string());

        // Opening, cancelled.
        std::optional<std::vector<std::string>> opened;
        dialogs.open(OpenDialogOptions{}, [&](std::vector<std::string> paths) { opened = std::move(paths); });
        chooser = shown_dialog([](GtkWidget* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); });
        ASSERT_NE(chooser, nullptr);
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        ASSERT_TRUE(wait_until([&] { return opened.has_value(); }));
        // A cancelled open answers with an empty list, not with nothing.
        EXPECT_TRUE(opened->empty());

        // A message, with its text, title and kind, closed with OK.
        bool closed = false;
        dialogs.message({"Nothing was written.", "Brinvel", MessageKind::Error}, [&] { closed = true; });
        GtkWidget* box = shown_dialog([](GtkWidget* w) { return GTK_IS_MESSAGE_DIALOG(w); });
        ASSERT_NE(box, nullptr);
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Brinvel");
        // The message is transient for the window given to NativeDialogs.
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(box)), GTK_WINDOW(parent));
        GtkMessageType type = GTK_MESSAGE_OTHER;
        gchar* text = nullptr;
        g_object_get(box, "message-type", &type, "text", &text, nullptr);
        EXPECT_EQ(type, GTK_MESSAGE_ERROR);
        EXPECT_STREQ(text, "Nothing was written.");
        g_free(text);
        // OK closes the message and calls its callback.
        gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
        EXPECT_TRUE(wait_until([&] { return closed; }));

        // A dialog still open when the window goes is closed without an answer.
        bool answered = false;
        dialogs.message({"left open", "", MessageKind::Info}, [&] { answered = true; });
        ASSERT_NE(shown_dialog([](GtkWidget* w) { return GTK_IS_MESSAGE_DIALOG(w); }), nullptr);
    }
    // A short pause so the destruction takes effect.
    wait_until([] { return false; }, 100ms);
    GList* left = gtk_window_list_toplevels();
    for (GList* item = left; item; item = item->next) {
        GtkWidget* widget = GTK_WIDGET(item->data);
        // No message or file chooser may stay visible once NativeDialogs is gone.
        EXPECT_FALSE(gtk_widget_get_visible(widget) && (GTK_IS_MESSAGE_DIALOG(widget) || GTK_IS_FILE_CHOOSER_DIALOG(widget)));
    }
    g_list_free(left);
    gtk_widget_destroy(parent);
}

// ---- Closing with commands in flight ----

TEST(Closing, EveryMessageIsAnsweredOnceAndRunningCommandsFinish) {
    TempDir dir;
    struct Work {
        std::atomic<int> started{0};
        std::atomic<bool> release{false};
    };
    auto work = std::make_shared<Work>();
    ShellParts parts;
    // One command thread, so the three saves run one at a time: the first blocks and the other two
    // wait behind it.
    parts.command_threads = 1;
    parts.bodies = engine_command_bodies();
    // The save waits until released, then writes 50 lines with 2 ms between them, about 100 ms in
    // all.
    parts.bodies.save = [work](const std::string&, std::string_view, const std::string& out_path) -> Result<std::string> {
        ++work->started;
        while (!work->release) std::this_thread::sleep_for(5ms);
        // Written slowly, so that a process ending under it would cut it short.
        std::ofstream out(out_path);
        for (int i = 0; i < 50; ++i) {
            out << "row " << i << "\n";
            std::this_thread::sleep_for(2ms);
        }
        return out_path;
    };
    auto script = std::make_shared<ScriptedDialogs::Script>();
    // hold keeps the open dialog unanswered, a message still in flight when the window closes.
    script->hold = true;
    parts.dialogs = std::make_unique<ScriptedDialogs>(script);
    ShellHarness harness(fixture_page_assets(), std::move(parts));
    // Lets the held save go however the test ends, so that closing cannot hang.
    struct Release {
        // Release holds a shared_ptr to work, so the flag outlives this scope even while the save
        // thread still polls it.
        std::shared_ptr<Work> work;
        ~Release() { work->release = true; }
    } release_on_exit{work};

    // One save runs, two wait in the queue, and a dialog stays open.
    for (int i = 0; i < 3; ++i) {
        harness.call("window.fixture.invoke('save_csv', { path: 'a.pdf', password: '', outPath: " +
                     Json((dir.path() / ("out" + std::to_string(i) + ".csv")).string()).dump() + " });");
    }
    harness.call("window.fixture.open({});");
    // Four messages, three saves and one open, are received before any is answered.
    ASSERT_TRUE(wait_until([&] { return work->started == 1 && harness.shell().message_counts().received == 4; }));
    EXPECT_EQ(harness.shell().message_counts().answered, 0u);

    // The user closes the window; the running save is let go a moment later.
    gtk_window_close(harness.shell().window());
    // Waits until the shell has seen the close request before letting the save go.
    ASSERT_TRUE(wait_until([&] { return harness.shell().close_requested(); }));
    // Released 200 ms later, while harness.close() is already running.
    std::thread releaser([work] {
        std::this_thread::sleep_for(200ms);
        work->release = true;
    });
    // The checks below require close to let the running save write all its lines.
    harness.close();
    releaser.join();

    const Bridge::Counts counts = harness.shell().message_counts();
    EXPECT_EQ(counts.received, 4u);
    // The running save, both queued ones and the dialog each got one answer.
    EXPECT_EQ(counts.answered, 4u);
    EXPECT_EQ(work->started, 1) << "queued commands were cancelled, not run";
    std::string written = slurp(dir.path() / "out0.csv");
    // All 50 lines were written, so the running save was not cut short.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 50);
    // The first queued save never wrote its file.
    EXPECT_FALSE(fs::exists(dir.path() / "out1.csv"));
}

// ---- The program itself ----

// The web engine calls its own copies of libstdc++'s functions (the
// shared_ptr release among them) through the dynamic linker. Were an
// executable to export its copies, they would take those calls, and under
// the sanitizers check the engine's objects against type information that
// the engine is built without: a report that stops the program.
TEST(Program, OffersTheLibrariesItLoadsNoneOfItsFunctions) {
    // Both the program and this test executable, which loads the same web engine.
    for (const std::string& exe : {std::string(BRINVEL_EXE), fs::read_symlink("/proc/self/exe").string()}) {
        SCOPED_TRACE(exe);
        // Lists the dynamic symbols that each file defines.
        const testing::RunResult listed = testing::run_program({"/usr/bin/nm", "-D", "--defined-only", exe});
        ASSERT_EQ(listed.exit_code, 0) << listed.err;
        std::vector<std::string> functions;
        std::istringstream lines(listed.out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string address, type, name;
            // Each line reads address, type and name.
            fields >> address >> type >> name;
            // T and W are defined text and weak symbols and i an indirect function: the kinds that
            // are functions.
            if (type == "T" || type == "W" || type == "i") functions.push_back(name);
        }
        // The message, with functions.front(), is only built when the expectation fails, so the
        // list is never empty there.
        EXPECT_TRUE(functions.empty()) << functions.size() << " exported, the first " << functions.front();
    }
    // So the engine's release of its shared_ptrs, which it exports, stays its own.
    const char* kRelease = "_ZNSt16_Sp_counted_baseILN9__gnu_cxx12_Lock_policyE2EE24_M_release_last_use_coldEv";
    // Checked only if some loaded object exports the symbol; dladdr tells which object holds it.
    if (void* release = dlsym(RTLD_DEFAULT, kRelease)) {
        Dl_info found{};
        Dl_info ours{};
        ASSERT_NE(dladdr(release, &found), 0);
        ASSERT_NE(dladdr(reinterpret_cast<void*>(&csv_of_report), &ours), 0);
        // Its object must differ from this executable, which is found through one of its own
        // functions.
        EXPECT_NE(found.dli_fbase, ours.dli_fbase) << found.dli_fname;
    }
}

TEST(Program, WithoutADisplayItEndsWith101AndTheReason) {
    TempDir dir;
    // env -u removes both display variables; the extra arguments are passed along, and standard
    // error goes to a file.
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(BRINVEL_EXE) + " ignored --args 2>" +
                                (dir / "err.txt").string();
    // system returns a wait status, hence WIFEXITED and WEXITSTATUS.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 101);
    EXPECT_EQ(slurp(dir / "err.txt"), "error while running Brinvel: cannot open display: no display is set\n");
}

TEST(Program, OpensItsWindowAndEndsWith0WhenTheUserClosesIt) {
    TempDir home;
    for (const char* sub : {"data", "cache", "config"}) fs::create_directories(home / sub);
    // A fresh home and fresh XDG folders, so anything the program writes there can be found.
    const std::vector<std::string> env = {"HOME=" + home.path().string(),
                                          "XDG_DATA_HOME=" + (home / "data").string(),
                                          "XDG_CACHE_HOME=" + (home / "cache").string(),
                                          "XDG_CONFIG_HOME=" + (home / "config").string()};
    std::vector<char*> envp;
    // Copies the environment except the four variables set anew below; all the pointers stay valid
    // until the spawn.
    for (char** var = environ; *var; ++var) {
        const std::string text = *var;
        const bool replaced = text.starts_with("HOME=") || text.starts_with("XDG_DATA_HOME=") ||
                              text.starts_with("XDG_CACHE_HOME=") || text.starts_with("XDG_CONFIG_HOME=");
        if (!replaced) envp.push_back(*var);
    }
    for (const std::string& var : env) envp.push_back(const_cast<char*>(var.c_str()));
    envp.push_back(nullptr);
    Child brinvel;
    ASSERT_TRUE(brinvel.start({BRINVEL_EXE, "--some-argument", "ignored.pdf"}, envp.data()));

    testing::XWindowId window = 0;
    // Up to 90 s for the program to show a window.
    ASSERT_TRUE(wait_until([&] {
        window = testing::x11_window_of_process(brinvel.pid());
        return window != 0;
    }, 90s)) << "brinvel showed no window";
    EXPECT_EQ(testing::x11_window_title(window), "Brinvel");
    EXPECT_EQ(testing::x11_window_instance(window), "com.quenmoor.brinvel");
    // A pause so the page has loaded before the window closes.
    wait_until([] { return false; }, 1s);  // let it load its page

    // Asks the window to close, as a window manager's close button would.
    testing::x11_close_window(window);
    EXPECT_EQ(brinvel.wait(90s), 0) << "brinvel did not end with 0 when its window closed";

    // Its web data lived in memory only.
    for (const char* sub : {"data", "cache", "config"}) {
        // No file or folder under the new home may have brinvel or webkit in its path.
        for (const auto& entry : fs::recursive_directory_iterator(home / sub)) {
            const std::string path = fs::relative(entry.path(), home.path()).string();
            EXPECT_EQ(path.find("brinvel"), std::string::npos) << path;
            EXPECT_EQ(path.find("webkit"), std::string::npos) << path;
        }
    }
}

}  // namespace
}  // namespace brinvel

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Before GIO reads the desktop's handlers for the first time.
    brinvel::TestDesktop desktop;
    // desktop lives until main returns, after every test, and g_desktop lets the link test reach
    // it.
    brinvel::g_desktop = &desktop;
    // gtk_init_check returns false instead of aborting when no display can be opened.
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "window_test needs a display: run it under xvfb-run and dbus-run-session\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
