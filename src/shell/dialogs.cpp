/*
 * Decodes the JSON arguments of the three dialog commands into option structs, and turns filter
 * extensions into glob patterns that ignore letter case. Each decoder calls its readers in a fixed
 * order. A reader runs only while no earlier one has failed, so the first bad key is the only
 * error reported. An absent key leaves the struct's default in place. checked then wraps either
 * that first error or the filled options as the Result.
 */
#include "dialogs.h"

#include <cctype>

#include "commands.h"

namespace brinvel {

namespace {

// Reads an optional argument of one kind into `out`; the error text when it is mistyped.
std::optional<std::string> read_bool(const JsonValue& args, std::string_view command, std::string_view key,
                                     bool& out) {
    const JsonValue* value = args.find(key);
    if (!value) return std::nullopt;
    if (value->kind != JsonValue::Kind::Bool) return argument_error(command, key, "expected a boolean");
    out = value->boolean;
    return std::nullopt;
}

// Works like read_bool, but for a string: an absent key leaves `out` untouched, and any other kind
// of value is an argument error.
std::optional<std::string> read_string(const JsonValue& args, std::string_view command, std::string_view key,
                                       std::string& out) {
    const JsonValue* value = args.find(key);
    if (!value) return std::nullopt;
    if (value->kind != JsonValue::Kind::String) return argument_error(command, key, "expected a string");
    out = value->text;
    return std::nullopt;
}

// Appends one FileFilter per array item. Each item needs a string `name` and an array `extensions`
// holding only strings. One bad item fails the whole key; filters appended before it stay in
// `out`, but the decoder then returns the failure instead of the options. An empty array adds
// nothing.
std::optional<std::string> read_filters(const JsonValue& args, std::string_view command,
                                        std::vector<FileFilter>& out) {
    const JsonValue* value = args.find("filters");
    if (!value) return std::nullopt;
    const std::string expected = "expected a list of {name, extensions}";
    if (value->kind != JsonValue::Kind::Array) return argument_error(command, "filters", expected);
    for (const JsonValue& item : value->items) {
        const JsonValue* name = item.find("name");
        const JsonValue* extensions = item.find("extensions");
        if (!name || name->kind != JsonValue::Kind::String || !extensions ||
            extensions->kind != JsonValue::Kind::Array) {
            return argument_error(command, "filters", expected);
        }
        FileFilter filter{name->text, {}};
        for (const JsonValue& extension : extensions->items) {
            if (extension.kind != JsonValue::Kind::String) return argument_error(command, "filters", expected);
            filter.extensions.push_back(extension.text);
        }
        out.push_back(std::move(filter));
    }
    return std::nullopt;
}

// Turns a reader chain's first error into a Failure; with no error, the decoded value is returned.
template <typename T>
Result<T> checked(std::optional<std::string> error, T value) {
    if (error) return Failure{std::move(*error)};
    return value;
}

}  // namespace

Result<OpenDialogOptions> decode_open_options(const JsonValue& args) {
    OpenDialogOptions options;
    // Each later reader runs only while `error` is empty. So a mistyped "directory" is reported
    // even if "multiple" is mistyped too.
    std::optional<std::string> error = read_bool(args, kDialogOpen, "directory", options.directory);
    if (!error) error = read_bool(args, kDialogOpen, "multiple", options.multiple);
    if (!error) error = read_string(args, kDialogOpen, "title", options.title);
    if (!error) error = read_string(args, kDialogOpen, "defaultPath", options.default_path);
    if (!error) error = read_filters(args, kDialogOpen, options.filters);
    return checked(std::move(error), std::move(options));
}

Result<SaveDialogOptions> decode_save_options(const JsonValue& args) {
    SaveDialogOptions options;
    std::optional<std::string> error = read_string(args, kDialogSave, "title", options.title);
    if (!error) error = read_string(args, kDialogSave, "defaultPath", options.default_path);
    if (!error) error = read_filters(args, kDialogSave, options.filters);
    return checked(std::move(error), std::move(options));
}

Result<MessageDialogOptions> decode_message_options(const JsonValue& args) {
    MessageDialogOptions options;
    // The kind is read as text and mapped afterwards. When the key is absent, "info" stands,
    // giving MessageKind::Info.
    std::string kind = "info";
    std::optional<std::string> error;
    // read_string accepts an absent key, so the one required key is checked for presence first.
    if (!args.find("message")) error = argument_error(kDialogMessage, "message", "missing required key message");
    if (!error) error = read_string(args, kDialogMessage, "message", options.message);
    if (!error) error = read_string(args, kDialogMessage, "title", options.title);
    if (!error) error = read_string(args, kDialogMessage, "kind", kind);
    if (!error) {
        if (kind == "info") {
            options.kind = MessageKind::Info;
        } else if (kind == "warning") {
            options.kind = MessageKind::Warning;
        } else if (kind == "error") {
            options.kind = MessageKind::Error;
        } else {
            // The match is exact and case-sensitive, so "Info" or "warn" fails here.
            error = argument_error(kDialogMessage, "kind", "expected info, warning or error");
        }
    }
    return checked(std::move(error), std::move(options));
}

// Letters become bracketed upper/lower pairs, and glob characters are bracketed so they match only
// themselves. For example, "tar.gz" gives "*.[Tt][Aa][Rr].[Gg][Zz]", and "mp3" gives
// "*.[Mm][Pp]3". An empty extension gives "*.".
std::string extension_pattern(std::string_view extension) {
    std::string pattern = "*.";
    for (const char c : extension) {
        // Bytes above 127, as in UTF-8 text, would be negative as char. Passing them to isalpha,
        // toupper or tolower would be undefined, so they are cast first.
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            pattern += '[';
            pattern += static_cast<char>(std::toupper(u));
            pattern += static_cast<char>(std::tolower(u));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
            // A glob character would widen the filter; match it literally.
            pattern += '[';
            pattern += c;
            pattern += ']';
        } else {
            // Dots, digits and other characters are copied unchanged.
            pattern += c;
        }
    }
    return pattern;
}

}  // namespace brinvel
