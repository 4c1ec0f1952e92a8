#pragma once
// The one window, "main": a GTK window around a WebKit web view that shows
// the embedded page, serves its commands through the bridge and lets it go
// nowhere else. The web data is ephemeral: nothing is written to disk.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <memory>
#include <string>

#include "asset_scope.h"
#include "bridge.h"
#include "commands.h"
#include "config.h"
#include "dialogs.h"
#include "opener.h"

namespace brinvel {

// What the window is built from besides its configuration; tests replace parts.
struct ShellParts {
    std::unique_ptr<Dialogs> dialogs;  // null: the desktop's native dialogs
    std::unique_ptr<Opener> opener;    // null: the desktop's file manager and link handlers
    std::size_t command_threads = 0;   // 0: the router picks
    CommandBodies bodies = engine_command_bodies();
};

class ShellWindow {
public:
    // Creates the window from `config` (which must outlive it), shows it and
    // starts loading the page. Needs GTK initialised.
    explicit ShellWindow(const ShellConfig& config, ShellParts parts = {});
    ~ShellWindow();

    ShellWindow(const ShellWindow&) = delete;
    ShellWindow& operator=(const ShellWindow&) = delete;

    GtkWindow* window() const { return GTK_WINDOW(window_); }
    WebKitWebView* web_view() const { return view_; }
    AssetScope& asset_scope() { return scope_; }
    const std::string& start_url() const { return start_url_; }

    // True once the user has closed the window.
    bool close_requested() const { return close_requested_; }
    // Runs the main loop until the window is closed, then shuts down.
    void run();
    // Waits for the commands that are running (queued ones are cancelled),
    // delivers every answer, then destroys the window. Runs once.
    void shutdown();

    Bridge::Counts message_counts() const;

private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);

    const ShellConfig& config_;
    std::string start_url_;
    AssetScope scope_;
    WebKitWebContext* context_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::unique_ptr<Dialogs> dialogs_;
    std::unique_ptr<Opener> opener_;
    std::unique_ptr<CommandRouter> router_;
    std::unique_ptr<Bridge> bridge_;
    Bridge::Counts final_counts_;
    GMainLoop* loop_ = nullptr;
    bool close_requested_ = false;
    bool shut_down_ = false;
};

// Keeps only the editing and copying entries of a context menu, so that
// nothing there reloads, navigates, downloads or opens a window. Returns
// false when nothing is left to show.
bool strip_context_menu(WebKitContextMenu* menu);

}  // namespace brinvel
