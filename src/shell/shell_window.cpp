/*
 * Builds one GTK window holding a WebKit view on an ephemeral context, then loads the start URL.
 * Navigation is allowed only where is_allowed_navigation admits it, the main frame takes only the
 * start URL, and new windows, downloads, drops, error pages and most menu entries are refused. The
 * window owns the dialogs, opener, router and bridge. The bridge is built last because it refers
 * to the others. run drives a main loop that on_delete quits. shutdown then tears down in a fixed
 * order, so pending answers reach the page before the view goes.
 */
#include "shell_window.h"

#include <array>
#include <utility>

#include "desktop_opener.h"
#include "native_dialogs.h"
#include "urls.h"
#include "webkit_schemes.h"

namespace brinvel {

namespace {

// Developer tools, script-opened windows, swipe navigation, modal dialogs, file-URL access and
// console echo to stdout are all turned off.
WebKitSettings* locked_down_settings() {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_allow_modal_dialogs(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    return settings;
}

void refuse(WebKitPolicyDecision* decision) { webkit_policy_decision_ignore(decision); }

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    // Returning TRUE suppresses the menu, which happens when stripping left it empty.
    return strip_context_menu(menu) ? FALSE : TRUE;
}

// WebKit's own error page would take the page's place (and its address).
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) { return TRUE; }

// Every download is cancelled as soon as it starts.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

}  // namespace

ShellWindow::ShellWindow(const ShellConfig& config, ShellParts parts)
    : config_(config), start_url_(config.start_url()) {
    const WindowSettings& settings = config_.window;

    context_ = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Registers the page and asset schemes with the config and scope_, before any view loads from
    // them.
    register_shell_schemes(context_, config_, scope_);
    g_signal_connect(context_, "download-started", G_CALLBACK(on_download_started), nullptr);

    content_ = webkit_user_content_manager_new();
    WebKitSettings* web_settings = locked_down_settings();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                         content_, "settings", web_settings, nullptr));
    // The view keeps its own hold on the settings, so the local reference is dropped.
    g_object_unref(web_settings);
    // Sinking gives the window its own reference to the view; shutdown drops it only after
    // destroying the window.
    g_object_ref_sink(view_);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(window_);
    const std::string title(settings.title);
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), settings.width, settings.height);
    GdkGeometry limits{};
    limits.min_width = settings.min_width;
    limits.min_height = settings.min_height;
    // Only the minimum size is constrained; the window can still grow freely.
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
    const std::string icon(config_.identity.identifier);
    gtk_window_set_icon_name(GTK_WINDOW(window_), icon.c_str());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

    g_signal_connect(window_, "delete-event", G_CALLBACK(&ShellWindow::on_delete), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&ShellWindow::on_decide_policy), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    // A file dropped on the window must never replace the page, nor reach it.
    gtk_drag_dest_unset(GTK_WIDGET(view_));

    // The native dialogs are parented to this window, so they need window_ to exist first.
    dialogs_ = parts.dialogs ? std::move(parts.dialogs) : std::make_unique<NativeDialogs>(GTK_WINDOW(window_));
    opener_ = parts.opener ? std::move(parts.opener) : std::make_unique<DesktopOpener>();
    router_ = std::make_unique<CommandRouter>(scope_, parts.command_threads, std::move(parts.bodies));
    // The bridge refers to the router, dialogs and opener, so it is built after all three.
    bridge_ = std::make_unique<Bridge>(view_, content_, start_url_, *router_, *dialogs_, *opener_);

    gtk_widget_show_all(window_);
    // The page starts loading only after the policy, menu and load-failure handlers are connected.
    webkit_web_view_load_uri(view_, start_url_.c_str());
}

ShellWindow::~ShellWindow() { shutdown(); }

void ShellWindow::run() {
    // If the window was closed before run, no loop is started and run goes straight to shutdown.
    if (!close_requested_) {
        loop_ = g_main_loop_new(nullptr, FALSE);
        // Blocks until on_delete quits the loop.
        g_main_loop_run(loop_);
        g_main_loop_unref(loop_);
        loop_ = nullptr;
    }
    shutdown();
}

void ShellWindow::shutdown() {
    // The guard lets the destructor call shutdown again after run without repeating the teardown.
    if (shut_down_) return;
    shut_down_ = true;
    gtk_widget_hide(window_);
    // Running commands finish (no CSV is cut short) and queued ones are
    // answered as cancelled; the page is still there to receive the answers.
    bridge_->stop_routing();
    router_.reset();
    // Answers the router produced while winding down go to the page now, while the view still
    // exists.
    bridge_->deliver_router_answers();
    // Dialogs and opener are destroyed, dropping their unanswered callbacks; then the bridge
    // answers the messages it still holds open.
    dialogs_.reset();
    opener_.reset();
    bridge_->answer_open_messages();
    // The counts are kept so message_counts still answers after the bridge is gone.
    final_counts_ = bridge_->counts();
    bridge_.reset();
    // Destroying the window first, then dropping the owned references, releases the view, content
    // manager and context after nothing uses them.
    gtk_widget_destroy(window_);
    g_object_unref(window_);
    g_object_unref(view_);
    g_object_unref(content_);
    g_object_unref(context_);
    window_ = nullptr;
    view_ = nullptr;
    content_ = nullptr;
    context_ = nullptr;
}

Bridge::Counts ShellWindow::message_counts() const { return bridge_ ? bridge_->counts() : final_counts_; }

// Only marks the close and quits the loop. Returning TRUE stops GTK from destroying the window, so
// shutdown can still deliver answers through the view.
gboolean ShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    self->close_requested_ = true;
    gtk_widget_hide(self->window_);
    if (self->loop_) g_main_loop_quit(self->loop_);
    return TRUE;  // the window goes in shutdown, after the commands
}

gboolean ShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // A request with no URI is refused as well.
            if (uri && is_allowed_navigation(self->start_url_, uri)) {
                webkit_policy_decision_use(decision);
            } else {
                refuse(decision);
            }
            // Every branch decides, so the decision is always reported as handled.
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: refuse(decision); return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
            // For example, a subframe response of a supported type is used. The main frame's
            // response is refused for any URL but start_url_, and a MIME type the view cannot show
            // is refused in any frame.
            const bool main_page = webkit_response_policy_decision_is_main_frame_main_resource(response);
            // The main frame shows the page and nothing else; nothing is ever downloaded.
            if ((main_page && (!uri || self->start_url_ != uri)) ||
                !webkit_response_policy_decision_is_mime_type_supported(response)) {
                refuse(decision);
            } else {
                webkit_policy_decision_use(decision);
            }
            return TRUE;
        }
        // Any other decision type is refused.
        default: refuse(decision); return TRUE;
    }
}

bool strip_context_menu(WebKitContextMenu* menu) {
    static constexpr std::array kKept{
        WEBKIT_CONTEXT_MENU_ACTION_COPY,           WEBKIT_CONTEXT_MENU_ACTION_CUT,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE,          WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
        WEBKIT_CONTEXT_MENU_ACTION_DELETE,         WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
        WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,  WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
        WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,   WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
        WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
        WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
    };
    // Removing items changes the menu's own list, so the walk runs over a copy.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    // Starting as true drops a leading separator; it also drops every separator that follows
    // another kept separator.
    bool previous_was_separator = true;  // no separator at the top
    for (GList* node = items; node; node = node->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
        bool keep = false;
        if (webkit_context_menu_item_is_separator(item)) {
            keep = !previous_was_separator;
        } else {
            const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
            // An entry survives only if its stock action is one of kKept.
            for (WebKitContextMenuAction kept : kKept) keep = keep || action == kept;
        }
        if (keep) {
            // Example: [Back, sep, Copy, sep, sep, Paste, sep]. Back and the first sep go, Copy
            // stays, the first later sep stays, the second goes, Paste stays, and the last sep
            // stays until the bottom check below removes it.
            previous_was_separator = webkit_context_menu_item_is_separator(item);
        } else {
            webkit_context_menu_remove(menu, item);
        }
    }
    g_list_free(items);
    // Nor one at the bottom.
    GList* last = g_list_last(webkit_context_menu_get_items(menu));
    if (last && webkit_context_menu_item_is_separator(WEBKIT_CONTEXT_MENU_ITEM(last->data))) {
        webkit_context_menu_remove(menu, WEBKIT_CONTEXT_MENU_ITEM(last->data));
    }
    // The context-menu handler shows the menu only when this is true.
    return webkit_context_menu_get_n_items(menu) > 0;
}

}  // namespace brinvel
