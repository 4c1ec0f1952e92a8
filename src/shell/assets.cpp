/*
 * Looks up embedded files by exact path, inflates their Brotli data to the recorded size, and
 * names a content type from the path's suffix. find_asset scans linearly and returns nullptr when
 * nothing matches. decompress_asset turns a bad stream or a size mismatch into a failure that
 * names the asset.
 */
#include "assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace brinvel {

const EmbeddedAsset* find_asset(AssetTable table, std::string_view path) {
    for (const EmbeddedAsset& asset : table)
        if (asset.path == path) return &asset;
    return nullptr;
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
    std::string out(asset.size, '\0');
    // Brotli reads `produced` as the room available and writes back the number of bytes it
    // produced.
    std::size_t produced = out.size();
    // One extra byte of room would hide a stream longer than recorded, so
    // the buffer is exact and a longer stream fails for lack of space.
    const BrotliDecoderResult result =
        BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &produced,
                                reinterpret_cast<std::uint8_t*>(out.data()));
    // A stream shorter than recorded succeeds with fewer bytes, so the produced size is compared
    // as well.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || produced != asset.size) {
        return Failure{"the embedded file " + std::string(asset.path) + " is damaged"};
    }
    return out;
}

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
    // The size check keeps substr in range for texts shorter than the suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string_view asset_content_type(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    // Suffixes match case-sensitively, so page.HTML falls through to application/octet-stream, as
    // any unlisted extension does.
    for (const auto& [extension, type] : kTypes)
        if (ends_with(path, extension)) return type;
    return "application/octet-stream";
}

bool is_html_asset(std::string_view path) { return ends_with(path, ".html"); }

}  // namespace brinvel
