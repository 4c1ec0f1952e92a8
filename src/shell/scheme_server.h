#pragma once
// What the two custom schemes answer, apart from WebKit: the page scheme
// serves the embedded assets by exact path (a page with its content policy
// and a fresh style nonce), the local asset scheme serves an admitted PDF
// file. Anything else gets a plain "Not found".

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asset_scope.h"
#include "config.h"

namespace brinvel {

struct SchemeResponse {
    unsigned status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;             // the body, unless `file` holds it
    std::optional<PdfFile> file;  // a file streamed as the body

    const std::string* header(std::string_view name) const;
};

SchemeResponse serve_page_request(const ShellConfig& config, std::string_view method, std::string_view url);
SchemeResponse serve_asset_request(const AssetScope& scope, std::string_view method, std::string_view url);

}  // namespace brinvel
