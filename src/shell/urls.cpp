/*
 * Maps between the shell's URLs and the paths they name. It builds the page URL, strips a page or
 * asset URL's prefix and everything from its first '?' or '#', percent-decodes the asset path
 * once, and decides which navigations and outbound links pass. The functions share no state.
 */
#include "urls.h"

#include "ascii.h"

#include <array>

namespace brinvel {

namespace {

// The part of a URL's rest before its query or fragment.
std::string_view before_query(std::string_view rest) {
    // Whichever of '?' or '#' comes first ends the path, so "/a?x#y" and "/a#y?x" both give "/a".
    const std::size_t end = rest.find_first_of("?#");
    return end == std::string_view::npos ? rest : rest.substr(0, end);
}

// Accepts hex digits in either case and gives -1 for any other character, which percent_decode
// treats as a bad escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A '%' needs two characters after it. In "ab%4" the '%' sits at index 2 with only one
        // after it, so 2 + 2 >= 4 and the whole path is refused rather than kept in part.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // A decoded byte may be any value, NUL too ("%00"), which asset_request_file then checks
        // for.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

}  // namespace

std::string page_url(std::string_view start_page) {
    return std::string(kPageOrigin) + "/" + std::string(start_page);
}

std::optional<std::string> page_request_path(std::string_view url) {
    if (url.substr(0, kPageOrigin.size()) != kPageOrigin) return std::nullopt;
    const std::string_view rest = before_query(url.substr(kPageOrigin.size()));
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    return std::string(rest);
}

std::optional<std::string> asset_request_file(std::string_view url) {
    if (url.substr(0, kAssetUrlPrefix.size()) != kAssetUrlPrefix) return std::nullopt;
    auto path = percent_decode(before_query(url.substr(kAssetUrlPrefix.size())));
    if (!path || path->empty() || path->find('\0') != std::string::npos) return std::nullopt;
    return path;
}

bool is_allowed_navigation(std::string_view start_url, std::string_view uri) {
    if (uri == start_url) return true;
    const std::string page_blob = "blob:" + std::string(kPageOrigin) + "/";
    static constexpr std::string_view kPdfViewer = "webkit-pdfjs-viewer://";
    return uri.starts_with(kAssetUrlPrefix) || uri.starts_with(page_blob) || uri.starts_with(kPdfViewer);
}

bool is_openable_url(std::string_view url) {
    static constexpr std::array<std::string_view, 4> kSchemes{"mailto:", "tel:", "http:", "https:"};
    for (std::string_view scheme : kSchemes) {
        if (url.size() >= scheme.size() && equals_ascii_ignore_case(url.substr(0, scheme.size()), scheme)) return true;
    }
    return false;
}

}  // namespace brinvel
