#pragma once
// The desktop's own dialogs: GtkFileChooserNative for open, folder and save
// (through the desktop portal where there is one), a GtkMessageDialog for
// messages. All are modal to the window and answer asynchronously.

#include <gtk/gtk.h>

#include <list>
#include <memory>

#include "dialogs.h"

namespace brinvel {

class NativeDialogs : public Dialogs {
public:
    explicit NativeDialogs(GtkWindow* parent);
    // Closes the dialogs still open without answering them.
    ~NativeDialogs() override;

    NativeDialogs(const NativeDialogs&) = delete;
    NativeDialogs& operator=(const NativeDialogs&) = delete;

    void open(const OpenDialogOptions& options, std::function<void(std::vector<std::string>)> done) override;
    void save(const SaveDialogOptions& options, std::function<void(std::optional<std::string>)> done) override;
    void message(const MessageDialogOptions& options, std::function<void()> done) override;

    // The choosers that open and save show, built but not shown (full reference).
    static GtkFileChooserNative* open_chooser(GtkWindow* parent, const OpenDialogOptions& options);
    static GtkFileChooserNative* save_chooser(GtkWindow* parent, const SaveDialogOptions& options);

    // The chosen local paths of a chooser, in its order.
    static std::vector<std::string> chosen_paths(GtkFileChooser* chooser);

private:
    struct Shown;
    void show(GObject* dialog, std::function<void(GObject*, int)> on_response);
    static void on_response(GObject* dialog, int response, gpointer data);
    void forget(Shown* shown);

    GtkWindow* parent_;
    std::list<std::unique_ptr<Shown>> shown_;
};

}  // namespace brinvel
