/*
 * Shows GTK file choosers and message dialogs, and turns each response into one call of the
 * caller's callback. open, save and message build a dialog, and show registers it as a Shown
 * record in shown_ with a "response" handler. on_response runs the stored callback once, then
 * forget disconnects the handler, destroys the dialog, drops the record's reference and erases the
 * record. The destructor forgets every remaining record without running its callback, so no answer
 * arrives after the NativeDialogs is gone.
 */
#include "native_dialogs.h"

#include <string>
#include <utility>

namespace brinvel {

// One dialog on screen: the owner that must forget it, the dialog, the callback for its response,
// and the handler id needed to disconnect before the dialog is destroyed.
struct NativeDialogs::Shown {
    NativeDialogs* owner;
    GObject* dialog;  // a GtkNativeDialog or a GtkWidget, one reference held
    // Moved out when the response arrives, so it runs at most once.
    std::function<void(GObject*, int)> on_response;
    gulong handler = 0;
};

namespace {

// An empty title takes the fallback. The returned pointer is valid only while `title` lives.
const char* title_or(const std::string& title, const char* fallback) {
    return title.empty() ? fallback : title.c_str();
}

// Each FileFilter becomes a GtkFileFilter with one case-insensitive pattern per extension, in the
// given order.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const FileFilter& filter : filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const std::string& extension : filter.extensions)
            gtk_file_filter_add_pattern(gtk_filter, extension_pattern(extension).c_str());
        gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
    }
}

// A stored dialog is either a native chooser or a message-dialog widget, and each kind has its own
// destroy call. Anything else is left alone.
void destroy_dialog(GObject* dialog) {
    if (GTK_IS_NATIVE_DIALOG(dialog)) {
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
    } else if (GTK_IS_WIDGET(dialog)) {
        gtk_widget_destroy(GTK_WIDGET(dialog));
    }
}

}  // namespace

NativeDialogs::NativeDialogs(GtkWindow* parent) : parent_(parent) {}

// Each pass erases one record, so the loop ends once all are gone. Their callbacks are dropped
// unanswered.
NativeDialogs::~NativeDialogs() {
    while (!shown_.empty()) forget(shown_.front().get());
}

GtkFileChooserNative* NativeDialogs::open_chooser(GtkWindow* parent, const OpenDialogOptions& options) {
    const GtkFileChooserAction action =
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        title_or(options.title, options.directory ? "Select Folder" : "Open File"), parent, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple);
    // Local files only, so every choice has a file-system path that chosen_paths can read.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // Filters narrow files, so a folder chooser gets none.
    if (!options.directory) add_filters(chooser, options.filters);
    if (!options.default_path.empty()) {
        // When choosing folders, or when the path is an existing directory, the chooser starts in
        // that folder. Otherwise the path is preselected as a file: "/home/u/a.pdf" opens /home/u
        // with a.pdf selected.
        if (options.directory || g_file_test(options.default_path.c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(chooser, options.default_path.c_str());
        } else {
            gtk_file_chooser_set_filename(chooser, options.default_path.c_str());
        }
    }
    return native;
}

GtkFileChooserNative* NativeDialogs::save_chooser(GtkWindow* parent, const SaveDialogOptions& options) {
    GtkFileChooserNative* native = gtk_file_chooser_native_new(title_or(options.title, "Save File"), parent,
                                                               GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // Saving never overwrites (a free numbered name is written instead), so
    // asking "Replace?" would be untrue.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
    add_filters(chooser, options.filters);
    if (!options.default_path.empty()) {
        // For example, "reports/q1.csv" gives folder "reports" and name "q1.csv". A bare "q1.csv"
        // gives folder ".", which is skipped so the chooser keeps its own starting folder.
        gchar* folder = g_path_get_dirname(options.default_path.c_str());
        gchar* name = g_path_get_basename(options.default_path.c_str());
        // A folder that does not exist is ignored; the proposed name is still set.
        if (std::string(folder) != "." && g_file_test(folder, G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(chooser, folder);
        }
        // The chooser takes the proposed name as text; a name that is no
        // UTF-8 is shown as the system's file names are shown.
        gchar* shown = g_filename_display_name(name);
        gtk_file_chooser_set_current_name(chooser, shown);
        g_free(shown);
        // All three strings come from GLib and are freed here, after their last use.
        g_free(folder);
        g_free(name);
    }
    return native;
}

// Copies each name out of the GSList, skipping null entries, then frees the list and its strings.
// The returned strings stay valid after the dialog is gone.
std::vector<std::string> NativeDialogs::chosen_paths(GtkFileChooser* chooser) {
    std::vector<std::string> paths;
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = files; item; item = item->next) {
        if (item->data) paths.emplace_back(static_cast<const char*>(item->data));
    }
    g_slist_free_full(files, g_free);
    return paths;
}

void NativeDialogs::open(const OpenDialogOptions& options, std::function<void(std::vector<std::string>)> done) {
    GtkFileChooserNative* native = open_chooser(parent_, options);
    show(G_OBJECT(native), [done = std::move(done)](GObject* dialog, int response) {
        // Any response but accept, including dismissing the chooser, answers with an empty list,
        // which callers read as cancelled.
        done(response == GTK_RESPONSE_ACCEPT ? chosen_paths(GTK_FILE_CHOOSER(dialog)) : std::vector<std::string>{});
    });
}

void NativeDialogs::save(const SaveDialogOptions& options, std::function<void(std::optional<std::string>)> done) {
    GtkFileChooserNative* native = save_chooser(parent_, options);
    show(G_OBJECT(native), [done = std::move(done)](GObject* dialog, int response) {
        std::vector<std::string> paths;
        if (response == GTK_RESPONSE_ACCEPT) paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
        // Only the first chosen path counts. An accept that yields no path still answers nullopt,
        // the same as cancelling.
        done(paths.empty() ? std::nullopt : std::optional<std::string>(std::move(paths.front())));
    });
}

void NativeDialogs::message(const MessageDialogOptions& options, std::function<void()> done) {
    GtkMessageType type = GTK_MESSAGE_INFO;
    if (options.kind == MessageKind::Warning) type = GTK_MESSAGE_WARNING;
    if (options.kind == MessageKind::Error) type = GTK_MESSAGE_ERROR;
    // Passing the message through "%s" keeps a percent sign in it from being read as a format
    // directive.
    GtkWidget* dialog = gtk_message_dialog_new(parent_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                               GTK_BUTTONS_OK, "%s", options.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title_or(options.title, "Brinvel"));
    // Gives the Shown record its own reference to the dialog; forget releases it.
    g_object_ref_sink(dialog);
    // Every response, OK or the dialog being closed, answers the same way.
    show(G_OBJECT(dialog), [done = std::move(done)](GObject*, int) { done(); });
}

void NativeDialogs::show(GObject* dialog, std::function<void(GObject*, int)> on_response_fn) {
    // The record's address is the signal handler's data. Keeping it behind a unique_ptr in a list
    // keeps that address fixed until forget erases it.
    auto shown = std::make_unique<Shown>(Shown{this, dialog, std::move(on_response_fn)});
    shown->handler = g_signal_connect(dialog, "response", G_CALLBACK(&NativeDialogs::on_response), shown.get());
    shown_.push_back(std::move(shown));
    if (GTK_IS_NATIVE_DIALOG(dialog)) {
        // Native choosers are made modal here; the message dialog already is, through its flags.
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    } else {
        gtk_widget_show(GTK_WIDGET(dialog));
    }
}

void NativeDialogs::on_response(GObject* dialog, int response, gpointer data) {
    auto* shown = static_cast<Shown*>(data);
    // Moving the callback out leaves the record's copy empty, so a second response would run
    // nothing.
    std::function<void(GObject*, int)> answer = std::move(shown->on_response);
    // The choice is read before the dialog goes.
    g_object_ref(dialog);
    if (answer) answer(dialog, response);
    // forget frees `shown`, so it is not touched after this line.
    shown->owner->forget(shown);
    g_object_unref(dialog);
}

// Looks the record up by address; an unknown pointer changes nothing. The handler is disconnected
// before the destroy, so no later response can reach the record once it is freed.
void NativeDialogs::forget(Shown* shown) {
    for (auto it = shown_.begin(); it != shown_.end(); ++it) {
        if (it->get() != shown) continue;
        g_signal_handler_disconnect(shown->dialog, shown->handler);
        destroy_dialog(shown->dialog);
        g_object_unref(shown->dialog);
        shown_.erase(it);
        return;
    }
}

}  // namespace brinvel
