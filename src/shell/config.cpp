/*
 * Builds the fixed shell configuration: the version, the asset table, and for every HTML asset a
 * policy made from the embedded template with that page's script hashes filled in. policy_for
 * later finds a page's policy by exact path through a linear search.
 */
#include "config.h"

#include "content_policy.h"
#include "content_policy_template.h"  // generated from content-policy.txt
#include "urls.h"

namespace brinvel {

const std::string* ShellConfig::policy_for(std::string_view path) const {
    for (const PagePolicy& page : policies)
        if (page.path == path) return &page.policy;
    return nullptr;
}

std::string ShellConfig::start_url() const { return page_url(window.start_page); }

std::string_view content_policy_template() { return kContentPolicyTemplate; }

ShellConfig build_shell_config(AssetTable assets) {
    ShellConfig config;
    config.identity.version = BRINVEL_VERSION;
    config.assets = assets;
    for (const EmbeddedAsset& asset : assets) {
        if (!is_html_asset(asset.path)) continue;
        config.policies.push_back(
            PagePolicy{std::string(asset.path), policy_with_hashes(content_policy_template(), asset.script_hashes)});
    }
    return config;
}

}  // namespace brinvel
