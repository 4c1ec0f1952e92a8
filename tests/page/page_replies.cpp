// Prints the replies that the backend commands give the page, for the page's
// browser tests, so that what the page renders there is real backend output.
//
//   page_replies NAME ARGS_JSON [NAME ARGS_JSON ...]
//
// Each pair is one command invocation, routed exactly as the window routes
// it; they run one after the other (saves and conversions write files). The
// output is one JSON array with, per invocation, {"ok":true,"value":REPLY}
// or {"ok":false,"error":TEXT}. Exit code 2 on a usage error.

#include <future>
#include <iostream>
#include <optional>
#include <string>

#include "commands.h"
#include "json.h"

namespace {

// The tests' page cannot show files anyway, so every statement is allowed.
class AllowEverything : public brinvel::CommandShell {
public:
    std::optional<std::string> allow_asset_file(const std::string&) override { return std::nullopt; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || (argc - 1) % 2 != 0) {
        std::cerr << "usage: page_replies NAME ARGS_JSON [NAME ARGS_JSON ...]\n";
        return 2;
    }
    AllowEverything shell;
    brinvel::CommandRouter router(shell, 1);
    std::string out = "[";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::promise<brinvel::CommandReply> answered;
        auto reply = answered.get_future();
        if (!router.route_command(argv[i], argv[i + 1],
                                  [&answered](brinvel::CommandReply r) { answered.set_value(std::move(r)); })) {
            std::cerr << "page_replies: no such command: " << argv[i] << "\n";
            return 2;
        }
        const brinvel::CommandReply r = reply.get();
        if (i > 1) out += ",";
        if (r.ok) {
            out += "{\"ok\":true,\"value\":" + r.text + "}";
        } else {
            out += "{\"ok\":false,\"error\":";
            brinvel::write_json_string(out, r.text);
            out += "}";
        }
    }
    out += "]\n";
    std::cout << out;
    return 0;
}
