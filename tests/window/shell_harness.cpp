/*
 * Test harness that drives the shell window through GLib's main loop. ScriptedDialogs answers
 * dialogs from queues in a shared Script and records each request. wait_until spins the default
 * main context until a condition holds or time runs out. ShellHarness builds the window and hooks
 * its load and resource signals. It then injects a recorder of policy violations and loads the
 * start page, so tests begin on a loaded document. From there call, invoke, still_window and
 * screenshot run script in that page or read its pixels, sharing loads_finished_ and the
 * resources_ list that the signal handlers fill.
 */
#include "shell_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace brinvel::testing {

// The request is recorded before the hold check, so a held dialog still shows up in `opened` but
// its callback never runs. Answers are taken first-in first-out, and an empty queue yields an
// empty vector.
void ScriptedDialogs::open(const OpenDialogOptions& options, std::function<void(std::vector<std::string>)> done) {
    script_->opened.push_back(options);
    if (script_->hold) return;
    std::vector<std::string> answer;
    if (!script_->open_answers.empty()) {
        answer = std::move(script_->open_answers.front());
        script_->open_answers.pop_front();
    }
    done(std::move(answer));
}

// Same order as open: record, then hold, then the next queued answer. An empty queue answers
// std::nullopt.
void ScriptedDialogs::save(const SaveDialogOptions& options, std::function<void(std::optional<std::string>)> done) {
    script_->saved.push_back(options);
    if (script_->hold) return;
    std::optional<std::string> answer;
    if (!script_->save_answers.empty()) {
        answer = std::move(script_->save_answers.front());
        script_->save_answers.pop_front();
    }
    done(std::move(answer));
}

// There is no answer queue here; unless held, the message is acknowledged at once.
void ScriptedDialogs::message(const MessageDialogOptions& options, std::function<void()> done) {
    script_->messages.push_back(options);
    if (!script_->hold) done();
}

// A blocking iteration only returns when some source fires. The 10 ms timeout makes sure one
// fires, so the deadline is checked at least that often.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A tick keeps the blocking iteration from sleeping past the deadline.
    const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    // Without removal, the timeout would stay on the default context and keep firing after this
    // returns.
    g_source_remove(tick);
    // done() is checked once more, so a condition that became true during the last iteration still
    // counts as success.
    return done();
}

namespace {

// Each securitypolicyviolation event is pushed onto window.__violations with its directives,
// blocked URI, sample and the target's id; tests read the array back through call.
constexpr const char* kViolationRecorder = R"js(
window.__violations = [];
document.addEventListener('securitypolicyviolation', (e) => {
  window.__violations.push({ directive: e.effectiveDirective, violated: e.violatedDirective,
                             blocked: e.blockedURI, sample: e.sample, element: e.target && e.target.id });
});
)js";

// call and on_called share this. Shared ownership keeps it alive if call gives up on a timeout and
// the callback arrives later.
struct CallState {
    bool done = false;
    std::string json;
    std::string error;
};

void on_called(GObject* source, GAsyncResult* result, gpointer data) {
    // data is a heap-allocated shared_ptr handed over by call; holder deletes it on every path.
    std::unique_ptr<std::shared_ptr<CallState>> holder(static_cast<std::shared_ptr<CallState>*>(data));
    CallState* state = holder->get();
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (error) {
        state->error = error->message;
        g_error_free(error);
    } else {
        gchar* json = value ? jsc_value_to_json(value, 0) : nullptr;
        // A missing value or a failed conversion becomes "null", which parses to JSON null.
        state->json = json ? json : "null";
        g_free(json);
    }
    if (value) g_object_unref(value);
    state->done = true;
}

// There is one watch per resource. It holds the vector by shared_ptr and finds its entry by index,
// because later push_backs can reallocate and invalidate references.
struct ResourceWatch {
    std::shared_ptr<std::vector<LoadedResource>> resources;
    std::size_t index;
};

}  // namespace

ShellHarness::ShellHarness(AssetTable assets, ShellParts parts) : config_(build_shell_config(assets)) {
    // The default dialogs share script_, so whatever they record shows up through dialogs().
    if (!parts.dialogs) parts.dialogs = std::make_unique<ScriptedDialogs>(script_);
    window_ = std::make_unique<ShellWindow>(config_, std::move(parts));
    // Handlers are connected before load_page, so its finish is counted and its resources are
    // recorded.
    g_signal_connect(view(), "load-changed", G_CALLBACK(&ShellHarness::on_load_changed), this);
    g_signal_connect(view(), "resource-load-started", G_CALLBACK(&ShellHarness::on_resource), this);
    WebKitUserScript* recorder =
        webkit_user_script_new(kViolationRecorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view()), recorder);
    // The content manager keeps its own reference; this drops ours.
    webkit_user_script_unref(recorder);
    load_page();
}

ShellHarness::~ShellHarness() { close(); }

void ShellHarness::close() {
    // The guard makes close idempotent, so the destructor after an explicit close does nothing.
    if (closed_) return;
    closed_ = true;
    // Handlers are disconnected before shutdown, so no signal writes into the harness while or
    // after the window goes away.
    g_signal_handlers_disconnect_by_data(view(), this);
    window_->shutdown();
}

void ShellHarness::load_page() {
    const int before = loads_finished_;
    webkit_web_view_load_uri(view(), window_->start_url().c_str());
    // A load that the window started itself may finish first: wait for the
    // view to be done loading, then for the document's own scripts.
    ASSERT_TRUE(wait_until([&] { return loads_finished_ > before && !webkit_web_view_is_loading(view()); }))
        << "the page did not load";
    // ASSERT_TRUE returns from this void function on failure, so this wait is skipped if the load
    // never finished.
    ASSERT_TRUE(wait_until([&] { return call("return document.readyState;") == "complete"; }));
}

void ShellHarness::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_FINISHED) ++static_cast<ShellHarness*>(self)->loads_finished_;
}

void ShellHarness::on_resource(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest* request, gpointer self) {
    auto* harness = static_cast<ShellHarness*>(self);
    LoadedResource seen;
    seen.uri = webkit_uri_request_get_uri(request);
    // The entry is added at request time with only its URI. finished or failed fills it in later.
    harness->resources_->push_back(std::move(seen));
    auto* watch = new ResourceWatch{harness->resources_, harness->resources_->size() - 1};
    // Unary + turns the captureless lambda into a plain function pointer for G_CALLBACK.
    auto on_finished = +[](WebKitWebResource* res, gpointer data) {
        auto* w = static_cast<ResourceWatch*>(data);
        LoadedResource& seen = (*w->resources)[w->index];
        if (WebKitURIResponse* response = webkit_web_resource_get_response(res)) {
            seen.status = webkit_uri_response_get_status_code(response);
            const char* mime = webkit_uri_response_get_mime_type(response);
            seen.mime = mime ? mime : "";
        }
        seen.finished = true;
    };
    auto on_failed = +[](WebKitWebResource*, GError* error, gpointer data) {
        auto* w = static_cast<ResourceWatch*>(data);
        (*w->resources)[w->index].error = error ? error->message : "failed";
    };
    g_signal_connect(resource, "finished", G_CALLBACK(on_finished), watch);
    // Both handlers share one watch. Only this connection carries a destroy notify, so the watch
    // is freed once, when this closure is destroyed.
    g_signal_connect_data(resource, "failed", G_CALLBACK(on_failed), watch,
                          [](gpointer data, GClosure*) { delete static_cast<ResourceWatch*>(data); },
                          GConnectFlags{});
}

std::vector<LoadedResource> ShellHarness::resources(const std::string& uri) const {
    std::vector<LoadedResource> found;
    for (const LoadedResource& seen : *resources_)
        if (seen.uri == uri) found.push_back(seen);
    return found;
}

// settled returns the first matching entry that has finished or failed, which is the earliest such
// load, not the latest. After the default 30 s it yields std::nullopt.
std::optional<LoadedResource> ShellHarness::wait_for_resource(const std::string& uri) {
    auto settled = [&]() -> std::optional<LoadedResource> {
        for (const LoadedResource& seen : *resources_)
            if (seen.uri == uri && (seen.finished || !seen.error.empty())) return seen;
        return std::nullopt;
    };
    wait_until([&] { return settled().has_value(); });
    return settled();
}

Json ShellHarness::call(const std::string& body) {
    auto state = std::make_shared<CallState>();
    // A length of -1 means the body is NUL-terminated. No arguments, world or source URI are
    // passed.
    webkit_web_view_call_async_javascript_function(view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_called, new std::shared_ptr<CallState>(state));
    if (!wait_until([&] { return state->done; })) {
        ADD_FAILURE() << "the script did not finish: " << body;
        return nullptr;
    }
    if (!state->error.empty()) {
        ADD_FAILURE() << "the script threw: " << state->error << "\n" << body;
        return nullptr;
    }
    // Json::parse throws on malformed text.
    return Json::parse(state->json);
}

Json ShellHarness::invoke(const std::string& name, const Json& args) {
    // name and args go in through dump(), so quotes are escaped. For example, invoke("open",
    // {"a":1}) becomes invoke("open", {"a":1}). A top-level await works because call runs an async
    // function body.
    return call("const { invoke } = await import('/vendor/core.js');\n"
                "try { return { ok: await invoke(" + Json(name).dump() + ", " + args.dump() + ") }; }\n"
                "catch (e) { return { error: e, type: typeof e }; }");
}

Shot ShellHarness::capture() {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(shell().window()));
    // A widget that has not been realized has no GdkWindow, so this returns null.
    if (!window) return nullptr;
    return Shot(gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window)));
}

namespace {

bool same_pixels(GdkPixbuf* a, GdkPixbuf* b) {
    // Rowstride is compared as well, because equal sizes with different row padding lay out bytes
    // differently for memcmp.
    if (gdk_pixbuf_get_width(a) != gdk_pixbuf_get_width(b) || gdk_pixbuf_get_height(a) != gdk_pixbuf_get_height(b) ||
        gdk_pixbuf_get_rowstride(a) != gdk_pixbuf_get_rowstride(b))
        return false;
    const gsize size = gdk_pixbuf_get_byte_length(a);
    return size == gdk_pixbuf_get_byte_length(b) &&
           std::memcmp(gdk_pixbuf_read_pixels(a), gdk_pixbuf_read_pixels(b), size) == 0;
}

}  // namespace

Shot ShellHarness::still_window(const std::function<bool(GdkPixbuf*)>& shows, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    // Unchanged for this long, the window is taken as done drawing.
    constexpr auto kStillFor = 500ms;
    // Each look reads the whole window back from the X server, and a slow
    // (sanitized, busy) window spends longer on that than on anything else.
    // Looking every 50 ms starved the main loop so that WebKit's PDF viewer
    // never opened its document ("0 of 0") in most sanitized runs on a busy
    // machine; so the window gets at least four times as long as a look took.
    constexpr auto kLookEvery = 250ms;
    // The page's latest state goes to the screen with its next frames.
    call("await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));");
    Shot last;
    auto still_since = Clock::now();
    // next_look starts at the clock's epoch, so the first check captures at once.
    auto next_look = Clock::time_point{};
    bool settled = false;
    wait_until([&] {
        const auto now = Clock::now();
        // Between looks this returns without capturing; wait_until's 10 ms tick keeps rechecking.
        if (settled || now < next_look) return settled;
        Shot shot = capture();
        if (!shot) return false;
        // The first shot, or any change, restarts the still period. A window that changes every
        // 400 ms never settles.
        if (!last || !same_pixels(last.get(), shot.get())) still_since = now;
        last = std::move(shot);
        // shows is only consulted once the window has been unchanged for 500 ms.
        settled = now - still_since >= kStillFor && (!shows || shows(last.get()));
        // For example, a look that took 100 ms waits 400 ms before the next one, while a 30 ms
        // look waits 250 ms.
        next_look = Clock::now() + std::max<Clock::duration>(kLookEvery, 4 * (Clock::now() - now));
        return settled;
    }, limit);
    return settled ? std::move(last) : nullptr;
}

bool ShellHarness::screenshot(const std::string& png_path) {
    const Shot pixels = capture();
    // Returns false when the window has no pixels yet or saving fails; the GError is not
    // collected.
    return pixels && gdk_pixbuf_save(pixels.get(), png_path.c_str(), "png", nullptr, nullptr);
}

}  // namespace brinvel::testing
