/*
 * Receives the page's script messages, checks their sender and shape, and sends each one either to
 * a dialog or opener facility on the main thread or to the command router. Each message gets an id
 * and an entry in open_ that holds references to its reply and its JavaScript context. answer() is
 * the only place that removes that entry, turns the reply text from JSON into a page value and
 * drops both references. Router answers can come from any thread, so they go through the shared
 * Mailbox, which posts them to the main loop and counts them. Facility callbacks also hold the
 * Mailbox rather than the Bridge, so any that fire after the Bridge is gone do nothing.
 */
#include "bridge.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "json.h"
#include "urls.h"

namespace brinvel {

namespace {

// Answer for a message that is not a plain object, whose name is not a string, whose args is not a
// plain object, or whose args cannot be turned into JSON.
constexpr std::string_view kBadMessage =
    "a message to Brinvel must be an object with a string `name` and an object `args`";
// Answer when the view's current URI is not exactly page_url_, for example after the view has
// navigated to another address.
constexpr std::string_view kNotOurPage = "Brinvel serves its commands only to its own page";

CommandReply json_reply(std::string json) { return CommandReply{true, std::move(json)}; }
CommandReply null_reply() { return json_reply("null"); }

std::string json_path(std::string_view path) {
    std::string out;
    write_json_path(out, path);
    return out;
}

// The facilities' arguments that name files or folders, kept byte for byte
// (write_json_path): the proposed name or folder of a dialog, the file to reveal.
constexpr std::string_view kPathArguments[] = {"defaultPath", "path"};

// The object member `key` of a message, or null (a new reference).
JSCValue* member(JSCValue* object, const char* key) {
    // Checking first gives null for an absent key; the getter returns a new reference that the
    // caller must unref, as receive does.
    if (!jsc_value_object_has_property(object, key)) return nullptr;
    return jsc_value_object_get_property(object, key);
}

bool is_plain_object(JSCValue* value) {
    // Arrays and functions are JavaScript objects too, so they are excluded explicitly; a null
    // value never counts as a plain object.
    return value && jsc_value_is_object(value) && !jsc_value_is_array(value) && !jsc_value_is_function(value);
}

}  // namespace

// Shared with the answer functions handed to the router and the facilities,
// which may outlive the bridge.
struct Bridge::Mailbox {
    Bridge* bridge = nullptr;  // read and written on the main thread only
    // post increments this on whatever thread the router answers from, and deliver increments
    // delivered on the main thread after answering; equal counts mean no posted answer is still
    // waiting.
    std::atomic<std::uint64_t> posted{0};
    std::atomic<std::uint64_t> delivered{0};

    struct Delivery {
        std::shared_ptr<Mailbox> mailbox;
        std::uint64_t id;
        CommandReply reply;
    };

    // Main thread: answers at once.
    void answer_now(std::uint64_t id, CommandReply reply) {
        if (bridge) bridge->answer(id, std::move(reply));
    }

    // Any thread: an idle source of the main loop answers, never the calling
    // thread (g_main_context_invoke would run it here when the loop is idle).
    static void post(const std::shared_ptr<Mailbox>& mailbox, std::uint64_t id, CommandReply reply) {
        ++mailbox->posted;
        // The destroy callback deletes the Delivery once deliver returns G_SOURCE_REMOVE, or if
        // the source is removed before it runs; until then the Delivery's shared_ptr keeps the
        // Mailbox alive.
        g_idle_add_full(G_PRIORITY_DEFAULT, &Mailbox::deliver, new Delivery{mailbox, id, std::move(reply)},
                         [](gpointer data) { delete static_cast<Delivery*>(data); });
    }

    static gboolean deliver(gpointer data) {
        auto* delivery = static_cast<Delivery*>(data);
        delivery->mailbox->answer_now(delivery->id, std::move(delivery->reply));
        // Counted only after answer_now, so deliver_router_answers stops waiting only once the
        // answer has been handed to the bridge, or dropped if the bridge is gone.
        ++delivery->mailbox->delivered;
        return G_SOURCE_REMOVE;
    }
};

Bridge::Bridge(WebKitWebView* view, WebKitUserContentManager* content, std::string page_url, CommandRouter& router,
               Dialogs& dialogs, Opener& opener)
    : view_(view),
      content_(content),
      page_url_(std::move(page_url)),
      router_(&router),
      dialogs_(dialogs),
      opener_(opener),
      mailbox_(std::make_shared<Mailbox>()) {
    mailbox_->bridge = this;
    const std::string name(kBridgeName);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, name.c_str(), nullptr);
    const std::string signal = "script-message-with-reply-received::" + name;
    // The detailed signal name carries the handler name, so only messages sent to this handler
    // reach on_message.
    handler_ = g_signal_connect(content_, signal.c_str(), G_CALLBACK(&Bridge::on_message), this);
}

Bridge::~Bridge() {
    // Open messages are answered while the handler is still registered; only after that is the
    // signal disconnected and the mailbox cut off, so later router or dialog answers are dropped.
    answer_open_messages();
    g_signal_handler_disconnect(content_, handler_);
    const std::string name(kBridgeName);
    webkit_user_content_manager_unregister_script_message_handler(content_, name.c_str());
    mailbox_->bridge = nullptr;
}

void Bridge::stop_routing() { router_ = nullptr; }

void Bridge::answer_open_messages() {
    // Clearing router_ first makes any later message get kWindowClosedError too; answer() erases
    // each entry it answers, so the loop ends, and begin() is taken anew because erasing
    // invalidates the old iterator.
    router_ = nullptr;
    while (!open_.empty()) answer(open_.begin()->first, CommandReply{false, std::string(kWindowClosedError)});
}

// Each blocking iteration of the default main context runs pending sources, including the idle
// sources that post added; answers posted during the wait raise posted and are waited for as well.
void Bridge::deliver_router_answers() {
    while (mailbox_->delivered.load() != mailbox_->posted.load()) g_main_context_iteration(nullptr, TRUE);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer self) {
    static_cast<Bridge*>(self)->receive(message, reply);
    return TRUE;  // answered now or later, always exactly once
}

void Bridge::receive(JSCValue* message, WebKitScriptMessageReply* reply) {
    ++counts_.received;
    const std::uint64_t id = next_id_++;
    // The entry is recorded before any check, so every early return below goes through answer(),
    // which releases the two references taken here.
    open_.emplace(id, Open{webkit_script_message_reply_ref(reply),
                           JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))});

    if (!router_) return answer(id, CommandReply{false, std::string(kWindowClosedError)});
    const char* uri = webkit_web_view_get_uri(view_);
    // The URI is compared as a whole string, so a different page, or the same page with a fragment
    // added, is refused.
    if (!uri || page_url_ != uri) return answer(id, CommandReply{false, std::string(kNotOurPage)});
    if (!is_plain_object(message)) return answer(id, CommandReply{false, std::string(kBadMessage)});

    JSCValue* name = member(message, "name");
    JSCValue* args = member(message, "args");
    std::string name_text;
    std::string args_json;
    bool readable = name && jsc_value_is_string(name) && is_plain_object(args);
    if (readable) {
        gchar* text = jsc_value_to_string(name);
        name_text = text ? text : "";
        g_free(text);
        // The arguments may carry a password: the copy JavaScriptCore made is wiped.
        gchar* json = jsc_value_to_json(args, 0);
        if (json) {
            args_json = json;
            std::memset(json, 0, std::strlen(json));
            g_free(json);
        } else {
            readable = false;  // a cycle, for one
            // The failed conversion leaves an exception pending in the message's context; it is
            // cleared here so it does not stay there.
            jsc_context_clear_exception(jsc_value_get_context(message));
        }
    }
    if (name) g_object_unref(name);
    if (args) g_object_unref(args);
    if (!readable) return answer(id, CommandReply{false, std::string(kBadMessage)});

    dispatch(id, name_text, args_json);
    // args_json is wiped after dispatch returns, as the JavaScriptCore copy was, since it may hold
    // a password.
    wipe_string(args_json);
}

void Bridge::dispatch(std::uint64_t id, const std::string& name, std::string& args_json) {
    // The dialog and opener names are checked before the router, so the router never sees them.
    if (run_facility(id, name, args_json)) return;
    std::shared_ptr<Mailbox> mailbox = mailbox_;
    // The callback captures the shared Mailbox, not this, so the router may call it from any
    // thread and even after the Bridge is gone; post hands the answer to the main loop.
    const bool routed = router_->route_command(
        name, args_json, [mailbox, id](CommandReply reply) { Mailbox::post(mailbox, id, std::move(reply)); });
    // A name that neither a facility nor the router knows is answered as, for example, "command
    // foo not found".
    if (!routed) answer(id, CommandReply{false, "command " + name + " not found"});
}

bool Bridge::run_facility(std::uint64_t id, const std::string& name, const std::string& args_json) {
    const bool known = name == kDialogOpen || name == kDialogSave || name == kDialogMessage ||
                       name == kOpenerReveal || name == kOpenerOpenUrl;
    if (!known) return false;
    if (std::optional<std::string> error = start_facility(id, name, args_json)) {
        answer(id, CommandReply{false, std::move(*error)});
    }
    return true;
}

std::optional<std::string> Bridge::start_facility(std::uint64_t id, const std::string& name,
                                                  const std::string& args_json) {
    auto parsed = parse_json(args_json, kPathArguments);
    if (!parsed) return "invalid args for command `" + name + "`: " + parsed.error();
    const JsonValue& args = parsed.value();
    std::shared_ptr<Mailbox> mailbox = mailbox_;

    if (name == kDialogOpen) {
        auto options = decode_open_options(args);
        if (!options) return options.error();
        const bool multiple = options->multiple;
        dialogs_.open(*options, [mailbox, id, multiple](std::vector<std::string> paths) {
            // No paths means the dialog was dismissed, and the answer is null; otherwise the first
            // path is answered as a JSON string, or every path as an array when multiple was asked
            // for.
            if (paths.empty()) return mailbox->answer_now(id, null_reply());
            if (!multiple) return mailbox->answer_now(id, json_reply(json_path(paths.front())));
            std::string out;
            JsonArrayWriter list(out);
            for (const std::string& path : paths) write_json_path(list.element(), path);
            list.close();
            mailbox->answer_now(id, json_reply(std::move(out)));
        });
        return std::nullopt;
    }
    if (name == kDialogSave) {
        auto options = decode_save_options(args);
        if (!options) return options.error();
        dialogs_.save(*options, [mailbox, id](std::optional<std::string> path) {
            mailbox->answer_now(id, path ? json_reply(json_path(*path)) : null_reply());
        });
        return std::nullopt;
    }
    if (name == kDialogMessage) {
        auto options = decode_message_options(args);
        if (!options) return options.error();
        dialogs_.message(*options, [mailbox, id] { mailbox->answer_now(id, null_reply()); });
        return std::nullopt;
    }

    // A reveal reads its target from "path" and an open_url from "url"; either one must be present
    // and must be a string.
    const std::string key = name == kOpenerReveal ? "path" : "url";
    const JsonValue* target = args.find(key);
    if (!target) return argument_error(name, key, "missing required key " + key);
    if (target->kind != JsonValue::Kind::String) return argument_error(name, key, "expected a string");
    auto done = [mailbox, id] { mailbox->answer_now(id, null_reply()); };
    // A URL that is_openable_url rejects is answered with an error and never reaches the opener.
    if (name == kOpenerReveal) {
        opener_.reveal(target->text, done);
    } else if (is_openable_url(target->text)) {
        opener_.open_url(target->text, done);
    } else {
        return "only mailto:, tel:, http: and https: links are opened";
    }
    return std::nullopt;
}

void Bridge::answer(std::uint64_t id, CommandReply reply) {
    const auto it = open_.find(id);
    // An unknown id means the message was already answered or never existed, which keeps each
    // message to one answer.
    if (it == open_.end()) return;
    Open open = it->second;
    open_.erase(it);
    ++counts_.answered;
    // An ok reply is parsed as JSON in the message's own context; an error reply skips parsing and
    // becomes an error message.
    JSCValue* value = reply.ok ? jsc_value_new_from_json(open.context, reply.text.c_str()) : nullptr;
    if (value) {
        webkit_script_message_reply_return_value(open.reply, value);
        g_object_unref(value);
    } else {
        // Ok text that fails to parse becomes an error, and the exception the parse raised is
        // cleared from the context.
        const std::string text = reply.ok ? "the answer is not valid JSON" : reply.text;
        if (reply.ok) jsc_context_clear_exception(open.context);
        webkit_script_message_reply_return_error_message(open.reply, text.c_str());
    }
    webkit_script_message_reply_unref(open.reply);
    g_object_unref(open.context);
}

}  // namespace brinvel
