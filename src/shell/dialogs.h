#pragma once
// The dialog facility that the page reaches through dialog.js: open a file
// or a folder, save a file, show a message. The window owns one Dialogs;
// tests stand in for the native one behind the same interface.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"
#include "result.h"

namespace brinvel {

inline constexpr std::string_view kDialogOpen = "dialog_open";
inline constexpr std::string_view kDialogSave = "dialog_save";
inline constexpr std::string_view kDialogMessage = "dialog_message";

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot: "pdf"
};

struct OpenDialogOptions {
    bool directory = false;
    bool multiple = false;
    std::string title;
    std::string default_path;
    std::vector<FileFilter> filters;
};

struct SaveDialogOptions {
    std::string title;
    std::string default_path;  // the proposed file name, or a path ending in one
    std::vector<FileFilter> filters;
};

enum class MessageKind { Info, Warning, Error };

struct MessageDialogOptions {
    std::string message;
    std::string title;
    MessageKind kind = MessageKind::Info;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Each call answers `done` exactly once on the main thread, unless the
    // Dialogs is destroyed first. An empty list or nothing means cancelled.
    virtual void open(const OpenDialogOptions& options, std::function<void(std::vector<std::string>)> done) = 0;
    virtual void save(const SaveDialogOptions& options, std::function<void(std::optional<std::string>)> done) = 0;
    virtual void message(const MessageDialogOptions& options, std::function<void()> done) = 0;
};

// The arguments dialog.js sends, checked key by key; an absent key takes its
// default, a mistyped one is the command's argument error.
Result<OpenDialogOptions> decode_open_options(const JsonValue& args);
Result<SaveDialogOptions> decode_save_options(const JsonValue& args);
Result<MessageDialogOptions> decode_message_options(const JsonValue& args);

// The file-name pattern of an extension in any letter case: "pdf" gives
// "*.[Pp][Dd][Ff]" (the chooser's patterns are case-sensitive).
std::string extension_pattern(std::string_view extension);

}  // namespace brinvel
