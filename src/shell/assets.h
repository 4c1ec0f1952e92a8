#pragma once
// The page's files as compiled into the executable: each one a brotli stream
// found by its exact path, together with the hashes of an HTML page's inline
// scripts, computed when the file was embedded.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "result.h"

namespace brinvel {

struct EmbeddedAsset {
    std::string_view path;                            // "/index.html", "/vendor/core.js"
    std::span<const std::uint8_t> brotli;             // the stored stream
    std::size_t size = 0;                             // its bytes once decompressed
    std::span<const std::string_view> script_hashes;  // "'sha256-…'" of each inline script
};

using AssetTable = std::span<const EmbeddedAsset>;

// Every file of web/, generated at build time.
AssetTable web_assets();

// The asset stored under exactly `path`, or null.
const EmbeddedAsset* find_asset(AssetTable table, std::string_view path);

// The served bytes; fails when the stream is corrupt or does not hold
// exactly the recorded size.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

// The media type an asset is served as, chosen by its file extension.
std::string_view asset_content_type(std::string_view path);

// True for the pages among the assets: they travel with the content policy.
bool is_html_asset(std::string_view path);

}  // namespace brinvel
