#pragma once
// The fixed configuration of the window: identity, the one window, and the
// content policy of each page among the embedded assets. Built once at
// start-up from the asset table; nothing of it is read from disk.

#include <string>
#include <string_view>
#include <vector>

#include "assets.h"

namespace brinvel {

struct ShellIdentity {
    std::string_view product_name = "Brinvel";
    std::string_view short_name = "brinvel";
    std::string_view version;
    std::string_view identifier = "com.quenmoor.brinvel";
    std::string_view authors = "Quenmoor";
    std::string_view description =
        "Brinvel — PDF bank statement to CSV, read and checked on your own computer, by Quenmoor.";
};

struct WindowSettings {
    std::string_view label = "main";
    std::string_view start_page = "index.html";
    std::string_view title = "Brinvel";
    int width = 1100;
    int height = 720;
    int min_width = 820;
    int min_height = 540;
};

// The policy of one page, with its script hashes in place and the style
// nonce still to be filled in when the page is served.
struct PagePolicy {
    std::string path;
    std::string policy;
};

struct ShellConfig {
    ShellIdentity identity;
    WindowSettings window;
    AssetTable assets;
    std::vector<PagePolicy> policies;

    // The policy of the page at `path`, or null when it is no page.
    const std::string* policy_for(std::string_view path) const;
    // "brinvel://app/index.html"
    std::string start_url() const;
};

// The policy template as the build embedded it (src/shell/content-policy.txt).
std::string_view content_policy_template();

ShellConfig build_shell_config(AssetTable assets);

}  // namespace brinvel
