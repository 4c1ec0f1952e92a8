#pragma once
// The shell's two custom schemes: "brinvel" serves the embedded page under
// one fixed host, "brinvel-asset" serves an admitted file whose path is the
// URL's one percent-encoded path segment (core.js encodes the path's bytes,
// also those of a name that is no UTF-8). Also which links the opener hands
// to the desktop.

#include <optional>
#include <string>
#include <string_view>

namespace brinvel {

inline constexpr std::string_view kPageScheme = "brinvel";
inline constexpr std::string_view kPageOrigin = "brinvel://app";
inline constexpr std::string_view kAssetScheme = "brinvel-asset";
inline constexpr std::string_view kAssetUrlPrefix = "brinvel-asset://localhost/";

// "brinvel://app/" followed by the start page.
std::string page_url(std::string_view start_page);

// The asset path that a page-scheme URL asks for ("/vendor/core.js"), without
// query or fragment; nothing for another scheme or host.
std::optional<std::string> page_request_path(std::string_view url);

// The file path that a local-asset URL names, percent-decoded once; nothing
// for another scheme or host, a bad escape, an empty path or a NUL byte.
std::optional<std::string> asset_request_file(std::string_view url);

// Whether the web view may go to `uri`: the page itself, or in a frame a
// local asset URL, a blob of the page, and the viewer that shows a PDF there.
// (A main-frame load of anything but the page is refused by its response.)
bool is_allowed_navigation(std::string_view start_url, std::string_view uri);

// True for the links the opener may hand to the desktop: mailto:, tel:,
// http: and https: (the scheme compared without regard to case).
bool is_openable_url(std::string_view url);

}  // namespace brinvel
