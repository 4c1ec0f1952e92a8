/*
 * Carries out the page's reveal and open-URL requests. reveal turns a path into a file URI and
 * asks the session bus file manager service to show it; open_url launches the default handler for
 * a URL. Each request travels as a heap Call holding its target and done callback, passed from one
 * asynchronous step to the next until finish. One cancellable is shared by all requests and is
 * cancelled by the destructor, so callbacks that run after that skip done.
 */
#include "desktop_opener.h"

#include <memory>
#include <string>
#include <utility>

namespace brinvel {

namespace {

// Long enough for a file manager that is started by the call itself.
constexpr int kRevealTimeoutMs = 10000;

struct Call {
    std::string target;
    std::function<void()> done;
};

// Answers a finished call unless the opener that started it is gone.
void finish(std::unique_ptr<Call> call, GError* error) {
    // Cancellation comes only from the destructor, so done is skipped in that case; any other
    // error still calls done.
    const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error) g_error_free(error);
    if (!cancelled && call->done) call->done();
}

void on_show_items(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) g_variant_unref(reply);
    finish(std::move(call), error);
}

struct BusCall {
    std::unique_ptr<Call> call;
    GCancellable* cancellable;
};

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<BusCall> bus_call(static_cast<BusCall*>(data));
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
        // Drops the reference taken in reveal; on success that reference is dropped only after the
        // call below has been started with it.
        g_object_unref(bus_call->cancellable);
        finish(std::move(bus_call->call), error);
        return;
    }
    // ShowItems takes an array of URIs and a startup id, which is left empty here.
    const char* uris[] = {bus_call->call->target.c_str(), nullptr};
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, kRevealTimeoutMs, bus_call->cancellable, on_show_items,
                           bus_call->call.release());
    g_object_unref(bus_call->cancellable);
    g_object_unref(bus);
}

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* error = nullptr;
    g_app_info_launch_default_for_uri_finish(result, &error);
    finish(std::move(call), error);
}

}  // namespace

DesktopOpener::DesktopOpener() : cancellable_(g_cancellable_new()) {}

DesktopOpener::~DesktopOpener() {
    // Cancelling first makes pending operations end with G_IO_ERROR_CANCELLED, so finish skips
    // their done callbacks.
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
}

void DesktopOpener::reveal(const std::string& path, std::function<void()> done) {
    // Empty paths, and paths containing a NUL that c_str would cut short, are answered at once and
    // nothing is shown.
    if (path.empty() || path.find('\0') != std::string::npos) {
        done();
        return;
    }
    // The file manager needs a file URI, which needs an absolute path.
    gchar* absolute = g_canonicalize_filename(path.c_str(), nullptr);
    gchar* uri = g_filename_to_uri(absolute, nullptr, nullptr);
    g_free(absolute);
    if (!uri) {
        done();
        return;
    }
    auto call = std::make_unique<Call>(Call{uri, std::move(done)});
    g_free(uri);
    auto* bus_call = new BusCall{std::move(call), G_CANCELLABLE(g_object_ref(cancellable_))};
    g_bus_get(G_BUS_TYPE_SESSION, cancellable_, on_bus, bus_call);
}

void DesktopOpener::open_url(const std::string& url, std::function<void()> done) {
    if (url.find('\0') != std::string::npos) {
        done();
        return;
    }
    auto* call = new Call{url, std::move(done)};
    // The URL's bytes stay in the Call until on_launched takes ownership of it back.
    g_app_info_launch_default_for_uri_async(call->target.c_str(), nullptr, cancellable_, on_launched, call);
}

}  // namespace brinvel
