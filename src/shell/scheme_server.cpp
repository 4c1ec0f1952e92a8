/*
 * Builds the answers of the page scheme and the local asset scheme as plain data. Every answer
 * carries nosniff, and each error is a short plain-text body with its status. A page answer is a
 * decompressed embedded asset. When the config has a policy for that asset, the answer also gets a
 * fresh style nonce, inserted into the body and into the policy header. An asset answer hands over
 * an admitted PDF file to be streamed.
 */
#include "scheme_server.h"

#include "content_policy.h"
#include "urls.h"

namespace brinvel {

// Linear search with an exact, case-sensitive name match. The first match wins; null when absent.
const std::string* SchemeResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (key == name) return &value;
    return nullptr;
}

namespace {

constexpr std::string_view kNoSniff = "X-Content-Type-Options";

SchemeResponse plain(unsigned status, std::string_view text) {
    SchemeResponse response;
    response.status = status;
    response.content_type = "text/plain; charset=utf-8";
    response.headers.emplace_back(kNoSniff, "nosniff");
    response.body = text;
    return response;
}

SchemeResponse not_found() { return plain(404, "Not found"); }

}  // namespace

SchemeResponse serve_page_request(const ShellConfig& config, std::string_view method, std::string_view url) {
    // Only GET is served; every other method gets 405.
    if (method != "GET") return plain(405, "Method not allowed");
    const std::optional<std::string> path = page_request_path(url);
    // A URL that page_request_path rejects and a path with no embedded asset both give the same
    // 404.
    if (!path) return not_found();
    const EmbeddedAsset* asset = find_asset(config.assets, *path);
    if (!asset) return not_found();
    auto bytes = decompress_asset(*asset);
    // The decompression error text becomes the 500 body.
    if (!bytes) return plain(500, bytes.error());

    SchemeResponse response;
    response.content_type = asset_content_type(asset->path);
    response.headers.emplace_back(kNoSniff, "nosniff");
    if (const std::string* policy = config.policy_for(asset->path)) {
        // A new nonce for each response, written into both the body and the policy header so the
        // two agree.
        const std::optional<std::string> nonce = new_style_nonce();
        if (!nonce) return plain(500, "no random nonce for the page's style");
        insert_style_nonce(*bytes, *nonce);
        response.headers.emplace_back("Content-Security-Policy", policy_with_nonce(*policy, *nonce));
    }
    response.body = std::move(*bytes);
    return response;
}

SchemeResponse serve_asset_request(const AssetScope& scope, std::string_view method, std::string_view url) {
    if (method != "GET") return plain(405, "Method not allowed");
    const std::optional<std::string> path = asset_request_file(url);
    // A file outside the scope gets the same 404 as one that is missing.
    if (!path || !scope.is_admitted(*path)) return not_found();
    std::optional<PdfFile> file = open_pdf_file(*path);
    if (!file) return not_found();

    SchemeResponse response;
    // Always a PDF and never sniffed: served as anything else, an admitted
    // file could run script in a frame beside the page.
    response.content_type = "application/pdf";
    response.headers.emplace_back(kNoSniff, "nosniff");
    response.file = std::move(file);
    return response;
}

}  // namespace brinvel
