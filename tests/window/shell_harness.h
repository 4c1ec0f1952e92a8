#pragma once
// Drives the real window under Xvfb: builds the shell around an asset table
// (the tests' fixture page, or the real page of web/), stands in for the
// dialogs, and runs script in the page through WebKit. A test that loads the
// real page uses the same harness with web_assets().

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets.h"
#include "config.h"
#include "dialogs.h"
#include "shell_window.h"

namespace brinvel {

// tests/fixtures/shell-page with the shell's modules of web/vendor, generated at build time.
AssetTable fixture_page_assets();

namespace testing {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Answers the dialogs from queues and remembers what each was asked.
// With nothing queued a dialog is cancelled; with `hold` it stays open.
class ScriptedDialogs : public Dialogs {
public:
    struct Script {
        std::deque<std::vector<std::string>> open_answers;
        std::deque<std::optional<std::string>> save_answers;
        bool hold = false;
        std::vector<OpenDialogOptions> opened;
        std::vector<SaveDialogOptions> saved;
        std::vector<MessageDialogOptions> messages;
    };

    explicit ScriptedDialogs(std::shared_ptr<Script> script) : script_(std::move(script)) {}

    void open(const OpenDialogOptions& options, std::function<void(std::vector<std::string>)> done) override;
    void save(const SaveDialogOptions& options, std::function<void(std::optional<std::string>)> done) override;
    void message(const MessageDialogOptions& options, std::function<void()> done) override;

private:
    std::shared_ptr<Script> script_;
};

// Runs the main loop until `done` or the time limit; returns done().
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s);

// A capture of the window, released with it.
struct ShotRelease {
    void operator()(GdkPixbuf* pixels) const { g_object_unref(pixels); }
};
using Shot = std::unique_ptr<GdkPixbuf, ShotRelease>;

// A resource the web view loaded (or failed to), as WebKit reports it.
struct LoadedResource {
    std::string uri;
    bool finished = false;
    unsigned status = 0;
    std::string mime;
    std::string error;  // set when the load failed
};

class ShellHarness {
public:
    // Opens the window on `assets` and waits until its page has loaded,
    // with a recorder of content-policy violations injected at document start
    // (a user script, which the page's policy does not govern).
    explicit ShellHarness(AssetTable assets, ShellParts parts = {});
    ~ShellHarness();

    // Shuts the window down (ShellWindow::shutdown); the page is gone after.
    void close();

    ShellWindow& shell() { return *window_; }
    WebKitWebView* view() { return window_->web_view(); }
    const ShellConfig& config() const { return config_; }
    ScriptedDialogs::Script& dialogs() { return *script_; }

    // Loads the start page again and waits for it.
    void load_page();
    // Runs an async function body in the page; its JSON result. Fails the
    // test (and returns null) when the script throws.
    Json call(const std::string& body);
    // Invokes a command through the page's core.js: {"ok": value} or
    // {"error": the rejection, "type": typeof it}.
    Json invoke(const std::string& name, const Json& args);

    // The resources seen so far whose URI is `uri`, latest last.
    std::vector<LoadedResource> resources(const std::string& uri) const;
    // Waits for a finished or failed load of `uri`.
    std::optional<LoadedResource> wait_for_resource(const std::string& uri);

    // What the window shows now; null before it is mapped.
    Shot capture();
    // Waits until the window has stopped changing (the page and a PDF viewer
    // in it are done drawing, however long a busy machine takes) and `shows`
    // holds for what it shows; that still window, or null at the limit.
    Shot still_window(const std::function<bool(GdkPixbuf*)>& shows = {}, std::chrono::milliseconds limit = 90s);
    // Saves what the window shows as a PNG.
    bool screenshot(const std::string& png_path);

private:
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_resource(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer self);

    ShellConfig config_;
    std::shared_ptr<ScriptedDialogs::Script> script_ = std::make_shared<ScriptedDialogs::Script>();
    std::unique_ptr<ShellWindow> window_;
    int loads_finished_ = 0;
    bool closed_ = false;
    std::shared_ptr<std::vector<LoadedResource>> resources_ = std::make_shared<std::vector<LoadedResource>>();
};

}  // namespace testing
}  // namespace brinvel
