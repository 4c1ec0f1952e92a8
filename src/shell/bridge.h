#pragma once
// The page's one way in: a script message handler with reply named
// "brinvel". Every message is {name, args}; the three backend commands go to
// the command router (which answers from a pool thread: the answer crosses
// back to the main loop here, in one place), the dialog and opener commands
// run on the main thread, anything else is answered as not found. Every
// message gets exactly one answer, also when the window closes first.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "commands.h"
#include "dialogs.h"
#include "opener.h"

namespace brinvel {

inline constexpr std::string_view kBridgeName = "brinvel";
inline constexpr std::string_view kWindowClosedError = "the window was closed before the command finished";

class Bridge {
public:
    // Registers the handler on `content`. The page at `page_url` in `view` is
    // the only one served. Nothing here owns the router, dialogs or opener.
    Bridge(WebKitWebView* view, WebKitUserContentManager* content, std::string page_url, CommandRouter& router,
           Dialogs& dialogs, Opener& opener);
    // Answers every message still open (answer_open_messages).
    ~Bridge();

    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // From now on messages are answered with kWindowClosedError; call before
    // the router goes.
    void stop_routing();
    // Runs the main loop until every answer the router has handed over has
    // been delivered to the page.
    void deliver_router_answers();
    // Answers every message still open with kWindowClosedError (a dialog the
    // window took with it, say) and stops routing.
    void answer_open_messages();

    struct Counts {
        std::uint64_t received = 0;
        std::uint64_t answered = 0;
    };
    Counts counts() const { return counts_; }

private:
    struct Mailbox;
    struct Open {
        WebKitScriptMessageReply* reply;
        JSCContext* context;
    };

    static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self);
    void receive(JSCValue* message, WebKitScriptMessageReply* reply);
    void dispatch(std::uint64_t id, const std::string& name, std::string& args_json);
    bool run_facility(std::uint64_t id, const std::string& name, const std::string& args_json);
    // Starts a dialog or opener command; the error text when its arguments are faulty.
    std::optional<std::string> start_facility(std::uint64_t id, const std::string& name,
                                              const std::string& args_json);
    void answer(std::uint64_t id, CommandReply reply);

    WebKitWebView* view_;
    WebKitUserContentManager* content_;
    gulong handler_ = 0;
    std::string page_url_;
    CommandRouter* router_;
    Dialogs& dialogs_;
    Opener& opener_;
    std::shared_ptr<Mailbox> mailbox_;
    std::unordered_map<std::uint64_t, Open> open_;
    std::uint64_t next_id_ = 1;
    Counts counts_;
};

}  // namespace brinvel
